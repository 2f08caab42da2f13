/*
 * Holds the choices of a "Save As" dialog without calling a window, and carries out the save.
 * SaveAsModel starts from the source picture's size, name, kind and bit count; its setters then
 * change the type, the size choice and the typed texts. Sizes stay as text until TargetSize parses
 * them, and BuildTargetPath completes the typed path. The results are the arguments of
 * ConvertAndSave, which takes the picture from memory or from its file, scales it to 24 bits,
 * reduces it to a palette if needed and writes it.
 */
#include "album/save_as.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "album/strings.h"
#include "imaging/imaging.h"

namespace zun::album {
namespace {

// The dialog fills its list from this table in order, so a list position is also an index here.
constexpr StandardSize kStandardSizes[kStandardSizeCount] = {
    {160, 120, "160 x 120 (Pixels)"},   {176, 144, "176 x 144 (Pixels)"},  {240, 180, "240 x 180 (Pixels)"},
    {320, 240, "320 x 240 (Pixels)"},   {352, 288, "352 x 288 (Pixels)"},  {640, 480, "640 x 480 (Pixels)"},
    {720, 480, "720 x 480 (Pixels)"},   {704, 576, "704 x 576 (Pixels)"},  {720, 576, "720 x 576 (Pixels)"},
    {800, 600, "800 x 600 (Pixels)"},   {1024, 768, "1024x 768 (Pixels)"}, {1280, 1024, "1280x1024 (Pixels)"},
    {1600, 1200, "1600x1200 (Pixels)"},
};
// Both extension tables are indexed by the value of SaveType and must keep its order.
constexpr const char* kUpperExtensions[] = {".BMP", ".JPG", ".TIF", ".PCX"};
constexpr const char* kLowerExtensions[] = {".bmp", ".jpg", ".tif", ".pcx"};
// Typed sizes keep four characters, so 9999 is the largest pixel count or percentage.
constexpr std::size_t kEditLimit = 4;
constexpr int kPaletteColours = 256;
constexpr int kDiffusion = 3;
constexpr int kJpegQuality = 100;

// The unsigned char parameter matters: std::toupper is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string Number(long value) {
  return std::to_string(value < 0 ? 0 : value);
}
// Reads leading digits, so "12ab" gives 12, while empty, non-numeric or out-of-range text gives 0,
// which TargetSize then refuses.
long Parse(const std::string& text) {
  try {
    return text.empty() ? 0 : std::stol(text);
  } catch (...) {
    return 0;
  }
}

struct PathParts {
  std::string drive;
  std::string folder;
  std::string name;
  std::string extension;
};

// The folder is cut off before the dot is looked for, so a dot in a folder name is not taken for
// an extension. "C:\P.X\A.B.JPG" gives "C:", "\P.X\", "A.B" and ".JPG".
PathParts Split(const std::string& path) {
  PathParts parts;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  const std::size_t slash = rest.find_last_of("\\/");
  if (slash != std::string::npos) {
    parts.folder = rest.substr(0, slash + 1);
    rest = rest.substr(slash + 1);
  }
  const std::size_t dot = rest.find_last_of('.');
  if (dot != std::string::npos) {
    parts.extension = rest.substr(dot);
    rest = rest.substr(0, dot);
  }
  parts.name = rest;
  return parts;
}

// Owns the descriptor's buffer and frees it on whichever return ConvertAndSave takes. Copying is
// deleted because two owners would free the same buffer twice.
class Image {
 public:
  Image() = default;
  ~Image() {
    if (image_.buffer != nullptr) freeimage(&image_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ImageDescriptor* get() { return &image_; }
  int Allocate(int width, int height, int bits) { return allocimage(&image_, width, height, bits); }

 private:
  ImageDescriptor image_{};
};

}  // namespace

const StandardSize& StandardSizeAt(int index) {
  // Clamping makes the "no selection" index of -1 read as the first size.
  return kStandardSizes[std::clamp(index, 0, kStandardSizeCount - 1)];
}
const char* TypeExtension(SaveType type) {
  return kLowerExtensions[static_cast<int>(type)];
}

SaveAsModel::SaveAsModel(LONG width, LONG height, std::string folder_path, std::string file_name, PictureKind file_kind,
                         int file_bits)
    : width_(width),
      height_(height),
      folder_path_(std::move(folder_path)),
      file_name_(std::move(file_name)),
      file_bits_(file_bits) {
  switch (file_kind) {
    case PictureKind::Jpeg:
      type_ = SaveType::Jpeg;
      break;
    case PictureKind::Tiff:
      type_ = SaveType::Tiff;
      break;
    case PictureKind::Pcx:
      type_ = SaveType::Pcx;
      break;
    default:
      type_ = SaveType::Bmp;
  }
  // Comes after the switch to override it: a source of 8 bits or less is saved as BMP whatever its
  // kind, and SetType then refuses changes.
  if (file_bits_ <= 8) {
    type_ = SaveType::Bmp;
    type_enabled_ = false;
  }
  eight_bit_ = file_bits_ < 9;
  format_enabled_ = !eight_bit_;
  path_text_ = folder_path_ + file_name_;
  width_text_ = Number(width_);
  height_text_ = Number(height_);
}

std::string SaveAsModel::OriginalSizeText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%u x %u (Pixels)", static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  return text;
}

std::string SaveAsModel::DestinationSizeText() const {
  if (choice_ == SizeChoice::Standard) return StandardSizeAt(standard_index_).text;
  if (choice_ == SizeChoice::Original) return OriginalSizeText();
  const auto size = TargetSize();
  char text[64];
  std::snprintf(text, sizeof text, "%u x %u (Pixels)", size ? static_cast<unsigned>(size->first) : 0u,
                size ? static_cast<unsigned>(size->second) : 0u);
  return text;
}

void SaveAsModel::SetType(SaveType type) {
  if (!type_enabled_) return;
  type_ = type;
  // BuildTargetPath takes the extension from type_, so type_ must be set first. Going from JPEG to
  // TIFF turns "C:\A.JPG" into "C:\A.TIF".
  path_text_ = BuildTargetPath();
  if (type_ == SaveType::Pcx || file_bits_ < 9) {
    eight_bit_ = true;
    format_enabled_ = false;
  } else {
    eight_bit_ = false;
    format_enabled_ = true;
  }
}

void SaveAsModel::ChooseSize(SizeChoice choice) {
  choice_ = choice;
  if (choice == SizeChoice::Standard) {
    standard_index_ = 0;
  } else {
    standard_index_ = -1;
  }
}

void SaveAsModel::SetUnits(SizeUnits units) {
  units_ = units;
  if (units == SizeUnits::Pixels) {
    width_text_ = Number(width_);
    height_text_ = Number(height_);
  } else {
    // The old numbers mean nothing in the new unit, so typed values are dropped for 100 percent,
    // the original size.
    width_text_ = height_text_ = "100";
  }
}

void SaveAsModel::EditWidth(const std::string& text) {
  width_text_ = text.substr(0, kEditLimit);
}
void SaveAsModel::EditHeight(const std::string& text) {
  height_text_ = text.substr(0, kEditLimit);
}

void SaveAsModel::ToggleKeepProportion() {
  keep_proportion_ = !keep_proportion_;
  if (!keep_proportion_) return;
  if (units_ == SizeUnits::Proportion) {
    height_text_ = width_text_;
  } else if (width_ > 0) {
    // Turning the option on makes the height follow the width. Multiplying before dividing keeps
    // the precision: for an 800 x 600 source, a width of 400 gives 400 * 600 / 800 = 300.
    height_text_ = Number(Parse(width_text_) * height_ / width_);
  }
}

void SaveAsModel::WidthDone() {
  if (!keep_proportion_) return;
  if (units_ == SizeUnits::Proportion) {
    height_text_ = width_text_;
  } else if (width_ > 0) {
    height_text_ = Number(Parse(width_text_) * height_ / width_);
  }
}

// The mirror of WidthDone: the width follows the height. For an 800 x 600 source, 100 gives 100 *
// 800 / 600 = 133, rounded down.
void SaveAsModel::HeightDone() {
  if (!keep_proportion_) return;
  if (units_ == SizeUnits::Proportion) {
    width_text_ = height_text_;
  } else if (height_ > 0) {
    width_text_ = Number(Parse(height_text_) * width_ / height_);
  }
}

// Parts missing from the typed path come from the source file, and the extension comes from the
// type. With source "C:\Pics\a.jpg" and type JPEG, typing "new.bmp" gives "C:\PICS\NEW.JPG".
std::string SaveAsModel::BuildTargetPath() const {
  PathParts typed = Split(Upper(path_text_));
  const PathParts current = Split(Upper(folder_path_ + file_name_));
  if (typed.drive.empty()) typed.drive = current.drive;
  if (typed.folder.empty()) typed.folder = current.folder;
  if (typed.name.empty()) typed.name = current.name;
  const std::string wanted = kUpperExtensions[static_cast<int>(type_)];
  typed.extension = wanted;
  // A host path (no drive) keeps its own leading separator.
  if (!typed.drive.empty() && (typed.folder.empty() || (typed.folder[0] != '\\' && typed.folder[0] != '/'))) {
    // Makes a folder relative to a drive absolute: "D:X\A" is taken as "D:\X\A".
    typed.folder = "\\" + typed.folder;
  }
  return typed.drive + typed.folder + typed.name + typed.extension;
}

std::optional<std::pair<int, int>> SaveAsModel::TargetSize() const {
  long w = width_;
  long h = height_;
  if (choice_ == SizeChoice::Standard) {
    const StandardSize& size = StandardSizeAt(standard_index_);
    w = size.width;
    h = size.height;
  } else if (choice_ == SizeChoice::UserDefined) {
    w = Parse(width_text_);
    h = Parse(height_text_);
    if (units_ == SizeUnits::Proportion) {
      // Percentages round down, so 10 percent of 5 pixels is 0 and the size is refused below.
      w = w * width_ / 100;
      h = h * height_ / 100;
    }
  }
  if (w < 1 || h < 1) return std::nullopt;
  return std::pair<int, int>{static_cast<int>(w), static_cast<int>(h)};
}

bool ConvertAndSave(const std::string& target, SaveType type, bool eight_bit, std::pair<int, int> size,
                    const Picture* in_memory, const std::string& file_path, PictureKind file_kind,
                    const SaveMessage& message) {
  if (size.first < 1 || size.second < 1) return false;
  // Declared outside the block because picture may point into it until the conversion ends.
  std::optional<Picture> loaded;
  const Picture* picture = in_memory;
  if (picture == nullptr || !*picture) {
    loaded = LoadPicture(file_path, file_kind);
    if (!loaded) {
      message(kIdsGetDataError);
      return false;
    }
    picture = &*loaded;
  }
  Image source;
  if (ToImage(*picture, *source.get()) != IMAGE_OK) {
    message(kIdsMemoryError);
    return false;
  }
  Image true_colour;
  // The scaled copy has 24 bits even for a palette source, which is reduced to 256 colours again
  // below.
  if (true_colour.Allocate(size.first, size.second, 24) != IMAGE_OK) {
    message(kIdsMemoryError);
    return false;
  }
  if (resize(source.get(), true_colour.get()) != IMAGE_OK) {
    message(kIdsSaveFileError);
    return false;
  }
  ImageDescriptor* output = true_colour.get();
  Image palette;
  // PCX is written with a palette even when eight_bit is false.
  if (eight_bit || type == SaveType::Pcx) {
    if (palette.Allocate(size.first, size.second, 8) != IMAGE_OK) return false;
    if (convertrgbtopalex(kPaletteColours, true_colour.get(), palette.get(), kDiffusion) != IMAGE_OK) {
      message(kIdsSaveFileError);
      return false;
    }
    output = palette.get();
  }
  int result = IMAGE_OK;
  switch (type) {
    case SaveType::Bmp:
      result = savebmp(target.c_str(), output, 0);
      break;
    case SaveType::Jpeg:
      result = savejpg(target.c_str(), output, kJpegQuality);
      break;
    case SaveType::Tiff:
      result = savetif(target.c_str(), output, 0);
      break;
    case SaveType::Pcx:
      result = savepcx(target.c_str(), output);
      break;
  }
  if (result != IMAGE_OK) {
    message(kIdsSaveFileError);
    return false;
  }
  return true;
}

}  // namespace zun::album
