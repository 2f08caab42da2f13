/*
 * Checks the imaging library's calls end to end: pictures are written to a scratch directory,
 * loaded, saved or transformed by the library, and compared with the pixels that ImageMagick,
 * netpbm or a formula gives. An Image owns one descriptor, and its RgbBytes yields the same
 * unpadded, top-down red-green-blue order that the outside programs are told to write, so both
 * sides compare as plain byte vectors. Comparisons use either the largest difference per byte or a
 * PSNR bound. Where a program is absent, a test skips itself or leaves out just the part that
 * needs it. Scratch file names are fixed and reused, so tests sharing one scratch directory must
 * not run at the same time.
 */
#include "imaging/imaging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imaging/bmp_file.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path Scratch(const std::string& name) {
  return zun::testing::ScratchDir() / name;
}
// The single quotes keep spaces and most special characters from the shell; the path itself must
// not contain a single quote.
std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}
// The parentheses make the redirection cover a whole pipeline, not just its last command. The
// status of a pipeline is that of its last command, so an earlier stage that fails shows up only
// through what it does to the later one.
bool RunShell(const std::string& command) {
  return zun::testing::RunCommandStatus("(" + command + ") >/dev/null 2>&1").status == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; the comparisons
// below treat an empty reference as a mismatch.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Debian's ImageMagick 6 (a `convert` elsewhere on PATH may be something else).
std::optional<std::string> ImageMagick() {
  const char* program = "/usr/bin/convert";
  if (!fs::exists(program)) return std::nullopt;
  // The result is the start of a shell command, with a variable assignment in front of the
  // program, so callers paste it in unquoted and must run it through a shell.
  return std::string("MAGICK_THREAD_LIMIT=1 ") + program;
}

// An image made and freed with the library.
struct Image {
  // Zeroed at the start, so the destructor hands freeimage an empty descriptor when nothing was
  // ever allocated. Copying is deleted because two owners would free the same buffer twice.
  ImageDescriptor d{};
  Image() = default;
  // A failed allocation is recorded as a test failure but does not stop the constructor, so the
  // test goes on with whatever descriptor allocimage left.
  Image(int width, int height, int bits) { EXPECT_EQ(allocimage(&d, width, height, bits), IMAGE_OK); }
  ~Image() { freeimage(&d); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  // Reads through the header pointer, so the size may be asked for only once an allocation or a
  // load has filled the descriptor.
  int Width() const { return d.header->biWidth; }
  int Height() const { return d.header->biHeight; }
  // The colour of pixel (x, y), y from the top, as r, g, b.
  std::array<int, 3> Rgb(int x, int y) const {
    // Rows lie bottom first in the buffer: in a picture 57 high, y = 0 is the row at index 56 and
    // y = 56 the one at index 0.
    const BYTE* row = d.buffer + static_cast<std::size_t>(Height() - 1 - y) * d.bytes_per_row;
    const int bits = d.header->biBitCount;
    // 24-bit pixels are stored blue, green, red, so the three bytes are turned round here.
    if (bits == 24) return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    int index = 0;
    if (bits == 8) index = row[x];
    // Two pixels share a byte with the left one in the high half: x = 6 is the high four bits of
    // row[3], x = 7 its low four.
    if (bits == 4) index = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
    // The leftmost pixel is the highest bit: x = 10 lies in row[1] and is shifted down by 7 - 2 =
    // 5.
    if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
    const ImageColour& c = d.palette[index];
    return {c.red, c.green, c.blue};
  }
  // Always gives width * height * 3 bytes whatever the depth, with palette indices already turned
  // into colours and no row padding. A palette picture can therefore be compared directly with a
  // 24-bit one.
  Bytes RgbBytes() const {
    Bytes out;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x)
        for (const int v : Rgb(x, y)) out.push_back(static_cast<std::uint8_t>(v));
    return out;
  }
};

// A picture with gradients, edges and noise, written as a 24-bit BMP by our saver.
fs::path SyntheticPicture(const std::string& name, int width, int height) {
  Image image(width, height, 24);
  // The fixed seed makes each call with the same size draw the same noise, so a failure can be
  // repeated. The order of the draws, red before green at each pixel, is part of that.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < height; ++y) {
    BYTE* row = image.d.buffer + static_cast<std::size_t>(height - 1 - y) * image.d.bytes_per_row;
    for (int x = 0; x < width; ++x) {
      const int r = 255 * x / width;
      const int g = 255 * y / height;
      // Squares of 16 pixels give hard edges in blue, which gets no noise and so takes just two
      // values.
      const int b = ((x / 16 + y / 16) % 2) ? 200 : 40;
      // The clamp matters at the ends of the gradient: at x = 82 of 83 the red is 255 * 82 / 83 =
      // 251, and noise of 12 would make 263, which would wrap to 7 in a byte.
      row[3 * x + 2] = static_cast<BYTE>(std::clamp(r + noise(rng), 0, 255));
      row[3 * x + 1] = static_cast<BYTE>(std::clamp(g + noise(rng), 0, 255));
      row[3 * x] = static_cast<BYTE>(b);
    }
  }
  const fs::path path = Scratch(name + ".bmp");
  EXPECT_EQ(savebmp(path.c_str(), &image.d, 0), IMAGE_OK);
  return path;
}

// A frame of the broadcast capture: a natural picture.
std::optional<fs::path> NaturalPicture() {
  const fs::path path = Scratch("natural.bmp");
  // The frame is kept in the scratch directory, so later calls reuse it without running ffmpeg
  // again.
  if (fs::exists(path)) return path;
  if (!zun::testing::HaveProgram("ffmpeg")) return std::nullopt;
  if (!RunShell("ffmpeg -nostdin -v error -y -i " + Quote(zun::testing::TestData("streams/sd-mpeg2-mp2.ts")) +
                " -frames:v 1 -pix_fmt bgr24 " + Quote(path))) {
    return std::nullopt;
  }
  return path;
}

// The options come after the input file, so they act on the picture already read; this is how the
// resize and rotate tests pass their operations. The output is raw 8-bit red, green, blue from the
// top row down, with no header.
Bytes MagickRgb(const std::string& magick, const fs::path& file, const std::string& options = "") {
  const fs::path out = Scratch("magick.rgb");
  // The output name is shared by all calls. Removing the old file first keeps a failed run from
  // being answered with the previous picture's pixels.
  fs::remove(out);
  if (!RunShell(magick + " " + Quote(file) + " " + options + " -depth 8 rgb:" + Quote(out))) return {};
  return ReadAll(out);
}

// netpbm's reading of a PCX file (ImageMagick 6 reads 1-bit PCX inverted).
Bytes NetpbmRgb(const std::string& magick, const fs::path& file) {
  const fs::path out = Scratch("netpbm.rgb");
  fs::remove(out);
  if (!RunShell("pcxtoppm " + Quote(file) + " | " + magick + " ppm:- -depth 8 rgb:" + Quote(out))) return {};
  return ReadAll(out);
}

// Peak signal-to-noise ratio in decibels over all bytes. A mean squared error of 65.025 gives 10 *
// log10(65025 / 65.025) = 30 dB.
double Psnr(const Bytes& a, const Bytes& b) {
  // Zero lies below every bound the tests set, so a size mismatch or an oracle that produced
  // nothing fails the comparison.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  // Equal pictures would divide by zero; 99 stands for a perfect match.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

int MaxDifference(const Bytes& a, const Bytes& b) {
  // One more than two bytes can differ by, so a mismatch in size fails every tolerance used here.
  // Two empty vectors count as equal, so one side has to be known to hold pixels.
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

using InfoCall = int (*)(const char*, ImageFileInfo*);
using LoadCall = int (*)(const char*, ImageDescriptor*);

struct Format {
  // Without the dot, which is added where the file name is built.
  const char* extension;
  InfoCall info;  // null for BMP (the album reads BMP headers itself)
  LoadCall load;
};
constexpr Format kBmp{"bmp", bmpinfo, loadbmp};
constexpr Format kJpeg{"jpg", jpeginfo, loadjpg};
constexpr Format kTiff{"tif", tiffinfo, loadtif};
constexpr Format kPcx{"pcx", pcxinfo, loadpcx};

// Loads a file as the album does: information, allocation, load.
std::unique_ptr<Image> Load(const Format& format, const fs::path& path, int bmp_bits = 24, int* result = nullptr) {
  ImageFileInfo info{};
  if (format.info != nullptr) {
    if (const int r = format.info(path.c_str(), &info); r != IMAGE_OK) {
      if (result) *result = r;
      return nullptr;
    }
  } else {
    // BMP: the header's own fields.
    const Bytes bytes = ReadAll(path);
    if (bytes.size() < 30) return nullptr;
    info.width = bytes[18] | bytes[19] << 8;
    info.length = std::abs(static_cast<int32_t>(bytes[22] | bytes[23] << 8 | bytes[24] << 16 | bytes[25] << 24));
    info.bits_per_pixel = bmp_bits;
  }
  // Starts empty and is allocated in the next step, so that a refused size comes back as null and
  // not as a failure recorded by the Image constructor.
  auto image = std::make_unique<Image>();
  if (allocimage(&image->d, info.width, info.length, info.bits_per_pixel) != IMAGE_OK) return nullptr;
  const int r = format.load(path.c_str(), &image->d);
  if (result) *result = r;
  // The move is needed because the conditional expression makes a new pointer and a unique_ptr
  // cannot be copied. When the load failed, the local pointer still owns the image and frees it on
  // return.
  return r == IMAGE_OK ? std::move(image) : nullptr;
}

// ---- Loaders against ImageMagick's files ------------------------------------------------

struct LoaderCase {
  // Serves as the scratch file's name and as the test's name, so it must be unique in the list and
  // hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  Format format;
  // Two forms are special: text ending in a colon is a format prefix joined directly to the output
  // path, and the word netpbm selects the netpbm tools for both writing and reading.
  const char* options;  // how ImageMagick writes the file
  int bits;             // the depth the loader must give
  int tolerance;        // largest difference to ImageMagick's own reading
};

// GoogleTest finds this by argument lookup and uses it to show the parameter; otherwise it would
// print the struct's raw bytes.
void PrintTo(const LoaderCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadsImageMagickFiles : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoadsImageMagickFiles, ToTheSamePixels) {
  const LoaderCase& c = GetParam();
  const auto magick = ImageMagick();
  if (!magick) GTEST_SKIP() << "ImageMagick is the oracle";
  // The odd size reaches the awkward ends of rows: 83 pixels leave 3 bits in the last byte at 1
  // bit, half a byte at 4 bits, and 249 bytes to be padded to 252 in a 24-bit BMP. Strips of 5
  // rows leave 2 over from 57, and tiles of 32 leave 19 columns.
  const fs::path source = SyntheticPicture("source", 83, 57);
  const fs::path file = Scratch(std::string(c.name) + "." + c.format.extension);
  const std::string options = c.options;
  std::string command = *magick + " " + Quote(source) + " " + options + " " + Quote(file);
  // With no space, the shell joins the prefix and the quoted path into one word, such as
  // BMP3:'/dir/bmp1.bmp'. A space would make the prefix an argument of its own.
  if (options.ends_with(":")) command = *magick + " " + Quote(source) + " " + options + Quote(file);
  // ImageMagick 6 writes no 1-bit PCX: netpbm writes and reads that one.
  if (options == "netpbm") command = *magick + " " + Quote(source) + " -type bilevel ppm:- | ppmtopcx > " + Quote(file);
  ASSERT_TRUE(RunShell(command)) << command;
  ImageFileInfo info{};
  if (c.format.info != nullptr) {
    // The information call must agree with the loader on size and depth, since Load allocates the
    // image from its answer.
    ASSERT_EQ(c.format.info(file.c_str(), &info), IMAGE_OK);
    EXPECT_EQ(info.width, 83);
    EXPECT_EQ(info.length, 57);
    EXPECT_EQ(info.bits_per_pixel, c.bits);
  }
  const auto image = Load(c.format, file, c.bits);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->d.header->biBitCount, c.bits);
  const Bytes theirs = options == "netpbm" ? NetpbmRgb(*magick, file) : MagickRgb(*magick, file);
  // The reference is ImageMagick's reading of the written file, not the source picture, so colours
  // lost in writing do not count against the loader.
  EXPECT_LE(MaxDifference(image->RgbBytes(), theirs), c.tolerance);
}

// The number after the options is the depth expected from the loader, which can differ from the
// file's: 16-bit and 32-bit BMPs are expected as 24-bit images. Lossless formats must match
// exactly, apart from the cases noted for rounding, while JPEG may differ by 2 levels because
// decoders can round differently.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadsImageMagickFiles,
    ::testing::Values(LoaderCase{"bmp1", kBmp, "-type bilevel BMP3:", 1, 0},
                      LoaderCase{"bmp4", kBmp, "-colors 16 -type palette BMP3:", 4, 0},
                      LoaderCase{"bmp8", kBmp, "-colors 200 -type palette BMP3:", 8, 0},
                      LoaderCase{"bmp24", kBmp, "-type truecolor BMP3:", 24, 0},
                      // ImageMagick's own default: 108 and 124-byte headers, bit fields at 16 and 32 bits.
                      LoaderCase{"bmp_default24", kBmp, "-type truecolor BMP:", 24, 0},
                      LoaderCase{"bmp_default4", kBmp, "-colors 16 -type palette BMP:", 4, 0},
                      LoaderCase{"bmp_default_grey", kBmp, "-type grayscale BMP:", 24, 0},
                      LoaderCase{"bmp_alpha32", kBmp, "-alpha on BMP:", 24, 0},
                      // 5 and 6-bit channels: ImageMagick and the loader may round a level apart.
                      LoaderCase{"bmp_565", kBmp, "-define bmp:subtype=RGB565 BMP:", 24, 1},
                      LoaderCase{"bmp_bgr555", kBmp, "-define bmp:subtype=RGB555 BMP:", 24, 1},
                      LoaderCase{"jpeg_baseline", kJpeg, "-quality 90", 24, 2},
                      LoaderCase{"jpeg_progressive", kJpeg, "-quality 85 -interlace Plane", 24, 2},
                      LoaderCase{"jpeg_grey", kJpeg, "-colorspace Gray -quality 90", 8, 2},
                      LoaderCase{"tiff_none", kTiff, "-type truecolor -compress None", 24, 0},
                      LoaderCase{"tiff_lzw", kTiff, "-type truecolor -compress LZW", 24, 0},
                      LoaderCase{"tiff_packbits", kTiff, "-type truecolor -compress RLE", 24, 0},
                      LoaderCase{"tiff_strips", kTiff, "-type truecolor -define tiff:rows-per-strip=5", 24, 0},
                      LoaderCase{"tiff_tiles", kTiff, "-type truecolor -define tiff:tile-geometry=32x32", 24, 0},
                      LoaderCase{"tiff_bilevel", kTiff, "-type bilevel -depth 1", 1, 0},
                      LoaderCase{"tiff_group4", kTiff, "-monochrome -compress Group4", 1, 0},
                      LoaderCase{"tiff_palette4", kTiff, "-colors 16 -type palette -depth 4", 4, 0},
                      // A 16-bit colour map: ImageMagick and the loader may round a level apart.
                      LoaderCase{"tiff_palette8", kTiff, "-colors 200 -type palette", 8, 1},
                      LoaderCase{"tiff_grey8", kTiff, "-type grayscale", 8, 0},
                      LoaderCase{"pcx1", kPcx, "netpbm", 1, 0},
                      LoaderCase{"pcx8", kPcx, "-colors 200 -type palette", 8, 0},
                      LoaderCase{"pcx24", kPcx, "-type truecolor", 24, 0}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

// ---- Savers read back by ImageMagick ------------------------------------------------------

TEST(ImagingTest, SaversWriteFilesImageMagickReadsBack) {
  const auto magick = ImageMagick();
  if (!magick) GTEST_SKIP() << "ImageMagick is the oracle";
  const auto original = Load(kBmp, SyntheticPicture("save", 91, 47));
  ASSERT_TRUE(original);
  Image eight(91, 47, 8);
  // Files saved from this image are compared with it and not with the 24-bit original, so the loss
  // from reducing to 256 colours plays no part.
  ASSERT_EQ(convertrgbtopalex(256, &original->d, &eight.d, 0), IMAGE_OK);
  Image one(91, 47, 1);  // black and white halves
  // 91 pixels at 1 bit need 12 bytes, the last holding 3 pixels. Rows count from the bottom in the
  // buffer, so the first 20 are the lowest in the picture; the pattern flips there, which would
  // reveal a saver that writes rows upside down.
  for (int y = 0; y < 47; ++y) std::memset(one.d.buffer + y * one.d.bytes_per_row, y < 20 ? 0xF0 : 0x0F, 12);
  struct Case {
    const char* name;
    // Borrowed from the images declared above, which outlive the list.
    const Image* image;
    // The savers take different extra arguments, so each is wrapped to share one signature.
    std::function<int(const char*, const ImageDescriptor*)> save;
    int tolerance;  // largest difference; -1: JPEG, held to a PSNR of 35 dB
  };
  const std::vector<Case> cases = {
      {"bmp24.bmp", original.get(), [](const char* p, const ImageDescriptor* i) { return savebmp(p, i, 0); }, 0},
      {"bmp8.bmp", &eight, [](const char* p, const ImageDescriptor* i) { return savebmp(p, i, 0); }, 0},
      {"bmp1.bmp", &one, [](const char* p, const ImageDescriptor* i) { return savebmp(p, i, 0); }, 0},
      {"tif24.tif", original.get(), [](const char* p, const ImageDescriptor* i) { return savetif(p, i, 0); }, 0},
      {"tif24lzw.tif", original.get(), [](const char* p, const ImageDescriptor* i) { return savetif(p, i, 1); }, 0},
      {"tif8packbits.tif", &eight, [](const char* p, const ImageDescriptor* i) { return savetif(p, i, 2); }, 0},
      {"pcx8.pcx", &eight, [](const char* p, const ImageDescriptor* i) { return savepcx(p, i); }, 0},
      {"pcx24.pcx", original.get(), [](const char* p, const ImageDescriptor* i) { return savepcx(p, i); }, 0},
      {"pcx1.pcx", &one, [](const char* p, const ImageDescriptor* i) { return savepcx(p, i); }, 0},
      {"jpg100.jpg", original.get(), [](const char* p, const ImageDescriptor* i) { return savejpg(p, i, 100); }, -1},
      {"jpg8.jpg", &eight, [](const char* p, const ImageDescriptor* i) { return savejpg(p, i, 100); }, -1},
  };
  for (const Case& c : cases) {
    const fs::path path = Scratch(c.name);
    ASSERT_EQ(c.save(path.c_str(), &c.image->d), IMAGE_OK) << c.name;
    const std::string name = c.name;
    // The 1-bit PCX goes through netpbm for the same reason as in the loader tests.
    const Bytes theirs = name == "pcx1.pcx" ? NetpbmRgb(*magick, path) : MagickRgb(*magick, path);
    if (c.tolerance < 0) {
      EXPECT_GE(Psnr(theirs, c.image->RgbBytes()), 35.0) << c.name;
    } else {
      EXPECT_LE(MaxDifference(theirs, c.image->RgbBytes()), c.tolerance) << c.name;
    }
  }
  // Our own loaders read our files back exactly (JPEG aside).
  const auto tiff = Load(kTiff, Scratch("tif8packbits.tif"));
  // These files were written by the loop above, so the checks have to follow it. The depth is
  // compared too, since equal colours alone would not show an 8-bit picture coming back as 24-bit.
  ASSERT_TRUE(tiff);
  EXPECT_EQ(tiff->d.header->biBitCount, 8);
  EXPECT_EQ(tiff->RgbBytes(), eight.RgbBytes());
  const auto pcx = Load(kPcx, Scratch("pcx24.pcx"));
  ASSERT_TRUE(pcx);
  EXPECT_EQ(pcx->RgbBytes(), original->RgbBytes());
}

// ---- Scaling, rotation, palette ------------------------------------------------------------

TEST(ImagingTest, ResizeAgreesWithImageMagick) {
  const auto magick = ImageMagick();
  const auto natural = NaturalPicture();
  if (!magick || !natural) GTEST_SKIP() << "ImageMagick and ffmpeg make the reference";
  const auto source = Load(kBmp, *natural);
  ASSERT_TRUE(source);
  struct Case {
    int width;
    int height;
    const char* operation;  // ImageMagick's: area averaging to shrink, a triangle filter to enlarge
  };
  for (const Case c :
       {Case{160, 120, "-scale"}, Case{353, 288, "-scale"}, Case{1000, 800, "-filter Triangle -resize"}}) {
    // The target's own size sets the scale, as resize takes no numbers. On ImageMagick's side the
    // exclamation mark drops the aspect ratio, which gives exactly the same size; otherwise the
    // byte counts would differ and Psnr would return 0.
    Image target(c.width, c.height, 24);
    ASSERT_EQ(resize(&source->d, &target.d), IMAGE_OK);
    const Bytes theirs =
        MagickRgb(*magick, *natural,
                  std::string(c.operation) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + "!");
    const double psnr = Psnr(target.RgbBytes(), theirs);
    std::printf("resize to %dx%d: PSNR %.1f dB against ImageMagick %s\n", c.width, c.height, psnr, c.operation);
    // 35 dB allows a root mean square error of about 4.5 levels.
    EXPECT_GE(psnr, 35.0) << c.width << "x" << c.height;
  }
  // A palette picture converts to 24 bits at its own size.
  Image eight(source->Width(), source->Height(), 8);
  ASSERT_EQ(convertrgbtopalex(256, &source->d, &eight.d, 0), IMAGE_OK);
  Image back(source->Width(), source->Height(), 24);
  // At equal size nothing is interpolated, so each pixel must be exactly its palette colour.
  ASSERT_EQ(resize(&eight.d, &back.d), IMAGE_OK);
  EXPECT_EQ(back.RgbBytes(), eight.RgbBytes());
}

TEST(ImagingTest, RotationIsExactForQuarterTurnsAndCloseAtThirtyDegrees) {
  const auto magick = ImageMagick();
  if (!magick) GTEST_SKIP() << "ImageMagick is the oracle";
  const fs::path file = SyntheticPicture("turn", 64, 40);
  const auto source = Load(kBmp, file);
  ASSERT_TRUE(source);
  for (const int angle : {90, 180, 270}) {
    const bool swap = angle != 180;
    // A quarter turn exchanges the sides, so 64 x 40 needs a target of 40 x 64; a half turn keeps
    // them.
    Image target(swap ? 40 : 64, swap ? 64 : 40, 24);
    ASSERT_EQ(rotate(angle, &source->d, &target.d), IMAGE_OK);
    // Our angles turn counter-clockwise, ImageMagick's clockwise.
    EXPECT_EQ(target.RgbBytes(), MagickRgb(*magick, file, "-rotate " + std::to_string(-angle))) << angle;
  }
  // 30 degrees into the whole bounding box, against ImageMagick's centre.
  const auto natural = NaturalPicture();
  // A plain return and not a skip, because the quarter turns have already been checked.
  if (!natural) return;
  const auto picture = Load(kBmp, *natural);
  ASSERT_TRUE(picture);
  const double radians = 30 * 3.14159265358979 / 180;
  const int w = picture->Width();
  const int h = picture->Height();
  // The sides of the box around the turned picture, rounded up so that no corner is cut. A 100 x
  // 50 picture at 30 degrees needs 86.6 + 25 = 111.6, so 112 across, and 50 + 43.3 = 93.3, so 94
  // down.
  const int bw = static_cast<int>(std::ceil(w * std::cos(radians) + h * std::sin(radians)));
  const int bh = static_cast<int>(std::ceil(w * std::sin(radians) + h * std::cos(radians)));
  Image turned(bw, bh, 24);
  ASSERT_EQ(rotate(30, &picture->d, &turned.d), IMAGE_OK);
  // The whole picture is kept: its corners land inside the box.
  const Bytes theirs = MagickRgb(
      *magick, *natural,
      "-background black -rotate -30 -gravity center -extent " + std::to_string(bw) + "x" + std::to_string(bh));
  // Must hold before the loop below, which uses offsets worked out from our size to index both
  // vectors.
  ASSERT_EQ(theirs.size(), turned.RgbBytes().size());
  // Compare the middle half, away from the edges where interpolation differs most.
  Bytes ours_middle, theirs_middle;
  const Bytes ours = turned.RgbBytes();
  // From one quarter to three quarters in each direction, which is about a quarter of the pixels.
  // Both vectors are top-down with 3 bytes a pixel, so one offset serves for both.
  for (int y = bh / 4; y < 3 * bh / 4; ++y)
    for (int x = bw / 4; x < 3 * bw / 4; ++x)
      for (int c = 0; c < 3; ++c) {
        ours_middle.push_back(ours[(static_cast<std::size_t>(y) * bw + x) * 3 + c]);
        theirs_middle.push_back(theirs[(static_cast<std::size_t>(y) * bw + x) * 3 + c]);
      }
  const double psnr = Psnr(ours_middle, theirs_middle);
  std::printf("rotate 30 degrees: PSNR %.1f dB against ImageMagick in the middle\n", psnr);
  EXPECT_GE(psnr, 25.0);
}

TEST(ImagingTest, PaletteReductionKeepsAGoodPicture) {
  const auto natural = NaturalPicture();
  if (!natural) GTEST_SKIP() << "ffmpeg gives the natural picture";
  const auto source = Load(kBmp, *natural);
  ASSERT_TRUE(source);
  for (const int mode : {0, 3}) {
    Image eight(source->Width(), source->Height(), 8);
    ASSERT_EQ(convertrgbtopalex(256, &source->d, &eight.d, mode), IMAGE_OK);
    const double psnr = Psnr(eight.RgbBytes(), source->RgbBytes());
    std::printf("256 colours, mode %d: PSNR %.1f dB\n", mode, psnr);
    EXPECT_GE(psnr, 30.0) << "mode " << mode;
  }
  Image small(source->Width(), source->Height(), 8);
  // Fewer colours than the target's depth can hold are accepted.
  EXPECT_EQ(convertrgbtopalex(16, &source->d, &small.d, 0), IMAGE_OK);
  Image wrong(source->Width(), source->Height(), 24);
  // The target must be a palette image; a 24-bit one is refused.
  EXPECT_NE(convertrgbtopalex(256, &source->d, &wrong.d, 0), IMAGE_OK);
}

// ---- Bad input ----------------------------------------------------------------------------

TEST(ImagingTest, BadInputGivesAFailureAndNoCrash) {
  // The file and the image are both 40 x 30 at 24 bits, so the refusals that follow come from the
  // file's contents and not from a size that does not fit.
  const fs::path good = SyntheticPicture("good", 40, 30);
  Image image(40, 30, 24);
  // Unreadable paths.
  EXPECT_EQ(loadbmp("c:\\no\\such\\file.bmp", &image.d), IMAGE_FILE_ERROR);
  ImageFileInfo info{};
  EXPECT_EQ(jpeginfo("c:\\no\\such\\file.jpg", &info), IMAGE_FILE_ERROR);
  EXPECT_NE(loadjpg(nullptr, &image.d), IMAGE_OK);
  // A file of another format, truncated and damaged files.
  EXPECT_EQ(loadjpg(good.c_str(), &image.d), IMAGE_BAD_FORMAT);
  EXPECT_EQ(loadtif(good.c_str(), &image.d), IMAGE_BAD_FORMAT);
  EXPECT_EQ(loadpcx(good.c_str(), &image.d), IMAGE_BAD_FORMAT);
  Bytes bytes = ReadAll(good);
  const fs::path cut = Scratch("cut.bmp");
  // The pixels alone take 30 rows of 120 bytes, 3600 in all, so 500 bytes end within the rows. The
  // temporary stream closes at the end of the statement, which puts the data in the file before it
  // is loaded.
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 500);
  EXPECT_EQ(loadbmp(cut.c_str(), &image.d), IMAGE_BAD_FORMAT);
  // Huge dimensions in a header.
  bytes[18] = 0xFF;
  // The width is a little-endian 32-bit field at offset 18. The bytes FF FF FF 00 make it
  // 16777215, or about 50 MB for one 24-bit row, in a file that stays small.
  bytes[19] = 0xFF;
  bytes[20] = 0xFF;
  bytes[21] = 0x00;
  const fs::path huge = Scratch("huge.bmp");
  std::ofstream(huge, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_NE(loadbmp(huge.c_str(), &image.d), IMAGE_OK);
  // Wrong sizes and depths.
  Image small(20, 30, 24);
  EXPECT_EQ(loadbmp(good.c_str(), &small.d), IMAGE_BAD_SIZE);
  ImageDescriptor none{};
  EXPECT_EQ(allocimage(&none, 40, 30, 16), IMAGE_BAD_DEPTH);
  // 100000 * 100000 * 3 is 30 billion bytes, far beyond 32 bits, so the size has to be worked out
  // without wrapping to something small. A zero side is refused with the same code.
  EXPECT_EQ(allocimage(&none, 100000, 100000, 24), IMAGE_NO_MEMORY);
  EXPECT_EQ(allocimage(&none, 0, 10, 24), IMAGE_NO_MEMORY);
  // The three allocations above must all fail, so this descriptor holds no picture and needs no
  // freeing.
  EXPECT_EQ(resize(&none, &image.d), IMAGE_BAD_ARGUMENT);
  Image eight(40, 30, 8);
  EXPECT_EQ(resize(&image.d, &eight.d), IMAGE_BAD_DEPTH);
}

TEST(ImagingTest, ReducedJpegDecodingGivesTheSmallestScaledSizeThatIsLargeEnough) {
  const auto magick = ImageMagick();
  if (!magick) GTEST_SKIP() << "ImageMagick is the oracle";
  const fs::path colour = Scratch("reduced-colour.jpg");
  const fs::path grey = Scratch("reduced-grey.jpg");
  ASSERT_TRUE(RunShell(*magick + " -size 800x600 gradient:red-blue -swirl 90 -quality 90 " + Quote(colour)));
  ASSERT_TRUE(RunShell(*magick + " -size 333x250 gradient:white-black -swirl 60 -type grayscale " + Quote(grey)));
  struct Case {
    // A pointer, so that the loop can tell which picture a case uses by comparing addresses.
    const fs::path* file;
    int min_width, min_height;
    int width, height;  // of the image made
    int bits;
  };
  // A size in eighths is rounded up: the grey picture at 2/8 is 83.25 x 62.5, hence 84 x 63. That
  // is enough for 80 x 60, but 80 x 64 needs one more row, so the answer is 3/8, 124.9 x 93.75,
  // hence 125 x 94. Both minimums must be met, up to the whole picture, which is the most that is
  // given.
  const Case cases[] = {
      {&colour, 80, 60, 100, 75, 24},     // an eighth
      {&colour, 0, 0, 100, 75, 24},       // nothing asked: the smallest
      {&colour, 160, 120, 200, 150, 24},  // two eighths
      {&colour, 101, 10, 200, 150, 24},   // one side decides
      {&colour, 900, 10, 800, 600, 24},   // larger than the picture: whole
      {&grey, 0, 0, 42, 32, 8},           // 333 x 250 in eighths, rounded up
      {&grey, 80, 60, 84, 63, 8},        {&grey, 80, 64, 125, 94, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file->filename() << " at least " << c.min_width << "x" << c.min_height);
    // Passed in empty: loadjpgreduced chooses the size and allocates the image itself, unlike the
    // other loaders, which fill one already allocated.
    Image image;
    ImageFileInfo info{};
    ASSERT_EQ(loadjpgreduced(c.file->c_str(), c.min_width, c.min_height, &image.d, &info), IMAGE_OK);
    // The information describes the whole picture in the file, not the reduced one.
    EXPECT_EQ(info.width, c.file == &colour ? 800 : 333);
    EXPECT_EQ(info.length, c.file == &colour ? 600 : 250);
    EXPECT_EQ(info.bits_per_pixel, c.bits);
    ASSERT_EQ(image.Width(), c.width);
    ASSERT_EQ(image.Height(), c.height);
    EXPECT_EQ(image.d.header->biBitCount, c.bits);
    // The reduction is the picture's, as ImageMagick's own averaging makes it.
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + "!";
    EXPECT_GE(Psnr(image.RgbBytes(), MagickRgb(*magick, *c.file, "-resize " + size)), 30.0);
  }
  // Bad input: a failure, an empty image and no crash.
  const fs::path bmp = SyntheticPicture("not-a-jpeg", 40, 30);
  const fs::path cut = Scratch("reduced-cut.jpg");
  const Bytes bytes = ReadAll(colour);
  // Forty bytes keep the start of the JPEG, so it is recognisable but has no picture data.
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
  for (const fs::path& path : {bmp, cut, Scratch("no-such-file.jpg")}) {
    Image image;
    ImageFileInfo info{};
    EXPECT_NE(loadjpgreduced(path.c_str(), 80, 60, &image.d, &info), IMAGE_OK) << path;
    // After a failure nothing may stay allocated in the caller's descriptor.
    EXPECT_EQ(image.d.buffer, nullptr) << path;
  }
  ImageFileInfo info{};
  Image image;
  EXPECT_EQ(loadjpgreduced(colour.c_str(), 80, 60, nullptr, &info), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(loadjpgreduced(colour.c_str(), 80, 60, &image.d, nullptr), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(loadjpgreduced(nullptr, 80, 60, &image.d, &info), IMAGE_BAD_ARGUMENT);
}

TEST(ImagingTest, AFailedSaveLeavesNoFileAndKeepsTheOldOne) {
  Image image(40, 30, 24);
  const fs::path target = Scratch("kept.jpg");
  // A good save comes first, to give the refused one below a file that it could damage.
  ASSERT_EQ(savejpg(target.c_str(), &image.d, 90), IMAGE_OK);
  const Bytes before = ReadAll(target);
  // A refused quality and a folder that does not exist.
  EXPECT_NE(savejpg(target.c_str(), &image.d, 0), IMAGE_OK);
  EXPECT_EQ(ReadAll(target), before);
  const fs::path missing = Scratch("no-folder") / "x.tif";
  EXPECT_NE(savetif(missing.c_str(), &image.d, 0), IMAGE_OK);
  // The saver must not leave a file behind, nor create the folder for it.
  EXPECT_FALSE(fs::exists(missing));
  // Looks at the whole scratch directory, so a temporary file left by another test that shares it
  // fails here as well.
  for (const auto& entry : fs::directory_iterator(zun::testing::ScratchDir())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// The suite's one BMP writer: 24-bit files of every row padding (widths 1 to 5 and an odd
// large one) read back by ImageMagick and by the library's own loader to the pixels given,
// and the headers place the rows behind a colour table and a larger info header.
TEST(BmpFile, WritesFilesImageMagickAndTheLoaderReadBack) {
  // No skip when this is empty: the loader's half of the test still runs and only the second
  // reader is left out.
  const auto magick = ImageMagick();
  // At 3 bytes a pixel the widths 1 to 5 need 1, 2, 3, 0 and 1 bytes of padding, which covers
  // every case; 91 needs 3.
  for (const auto& size :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {2, 3}, {3, 2}, {4, 1}, {5, 4}, {91, 7}}) {
    // Named copies, not structured bindings: the row filler below captures them.
    const std::uint32_t width = size.first;
    const std::uint32_t height = size.second;
    const std::string name = "writer" + std::to_string(width) + "x" + std::to_string(height);
    // Pixel (x, y), y from the top, is red x * 40 + y, green 255 - y * 30, blue x ^ y.
    Bytes expected;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        expected.insert(expected.end(), {static_cast<std::uint8_t>(x * 40 + y), static_cast<std::uint8_t>(255 - y * 30),
                                         static_cast<std::uint8_t>(x ^ y)});
    const std::string file = zun::imaging::EncodeBmp24(width, height, [&](std::uint32_t line, std::uint8_t* pixels) {
      const std::uint8_t* rgb = expected.data() + std::size_t{3} * width * (height - 1 - line);
      for (std::uint32_t x = 0; x < width; ++x, rgb += 3, pixels += 3) {
        pixels[0] = rgb[2];
        pixels[1] = rgb[1];
        pixels[2] = rgb[0];
      }
    });
    // Rounds up to a multiple of 4: a width of 5 gives (15 + 3) / 4 * 4 = 16. The 2 x 3 file
    // therefore takes 54 + 8 * 3 = 78 bytes, where 54 is the 14-byte file header plus a 40-byte
    // info header.
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54 + stride * height) << name;
    for (std::uint32_t line = 0; line < height; ++line) {
      for (std::size_t pad = width * 3; pad < stride; ++pad) {
        EXPECT_EQ(file[54 + line * stride + pad], 0) << name;
      }
    }
    const fs::path path = Scratch(name + ".bmp");
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    Image loaded(static_cast<int>(width), static_cast<int>(height), 24);
    ASSERT_EQ(loadbmp(path.c_str(), &loaded.d), IMAGE_OK) << name;
    EXPECT_EQ(loaded.RgbBytes(), expected) << name;
    if (magick) {
      EXPECT_EQ(MagickRgb(*magick, path), expected) << name;
    }
  }
  // A colour table of 16 entries and a 108-byte info header come before the rows.
  struct Case {
    zun::imaging::BmpLayout layout;
    // The first case has a table of 16 * 4 = 64 bytes and rows of 9 * 4 = 36 bits, padded to 8
    // bytes. The second has no table and 5 rows of 3 * 4 = 12 bytes, which need no padding.
    std::uint32_t offset, image_bytes;
  };
  for (const Case& c :
       {Case{{.width = 9, .height = 2, .bits = 4, .colours = 16}, 14 + 40 + 64, 2 * 8},
        Case{{.width = 3, .height = 5, .bits = 32, .compression = 3, .info_bytes = 108}, 14 + 108, 60}}) {
    std::array<std::uint8_t, zun::imaging::kBmpHeadersBytes> headers{};
    zun::imaging::PutBmpHeaders(c.layout, headers);
    // Copies the bytes because fields such as those at 2 and 10 are not aligned for a 32-bit read.
    // The value comes out in the machine's byte order, so the comparisons expect a little-endian
    // one.
    auto field = [&](std::size_t at) {
      std::uint32_t value = 0;
      std::memcpy(&value, headers.data() + at, sizeof value);
      return value;
    };
    EXPECT_EQ(headers[0], 'B');
    EXPECT_EQ(headers[1], 'M');
    // The file size counts everything up to the rows plus the rows themselves: 118 + 16 = 134 in
    // the first case, 122 + 60 = 182 in the second.
    EXPECT_EQ(field(2), c.offset + c.image_bytes);
    EXPECT_EQ(field(10), c.offset);
    EXPECT_EQ(field(14), c.layout.info_bytes);
    EXPECT_EQ(field(34), c.image_bytes);
    EXPECT_EQ(field(46), c.layout.colours);
  }
}

}  // namespace
