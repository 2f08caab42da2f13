/*
 * Collects what the screen ought to show from sources outside the TV program, then scores a
 * screenshot against it. The expected side comes from walking the channel table's linked lists and
 * from running ffprobe and ffmpeg, whose text and raw bytes are cut into structs and images. The
 * shown side is cropped out of the screenshot and compared in two ways: pictures by mean colour
 * difference, names by the overlap of two masks of text pixels. An unreadable table, pictures of
 * unequal size or a blank name area give an empty or worst-case result, not an error.
 */
#include "broadcast_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "chanvault/chanvault.h"
#include "ui/gdi.h"
#include "zun/testing/run_command.h"

namespace fs = std::filesystem;

namespace {

// The control panel's name text: the rectangle it is centred in, its font and colour.
constexpr RECT kNameText{100, 134, 225, 152};
constexpr int kNameFontHeight = 15;
constexpr int kNameFontWeight = 400;
// A pixel of the shown text: near white in every channel, lighter than the name field's
// light blue. A pixel of the text drawn white on black: covered by at least half.
constexpr int kShownText = 216;
constexpr int kDrawnText = 112;
// The shown text may stand a pixel or two away from where the test draws it.
constexpr int kMostShift = 2;

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The value of `key` on one of ffprobe's compact lines ("a=1|b=2").
std::string ValueOf(const std::string& line, const std::string& key) {
  // The bar and the equals sign are part of the search, so "id" cannot match inside "program_id".
  // The line must therefore begin with a bar for its first field to be found. In "|a=1|b=2" the
  // key "b" is found at 4 and its value starts at 4 + 1 + 2 = 7.
  const std::size_t from = line.find("|" + key + "=");
  if (from == std::string::npos) return {};
  const std::size_t start = from + key.size() + 2;
  // For the last field the search gives npos, and substr cuts the huge count down to the rest of
  // the line.
  return line.substr(start, line.find('|', start) - start);
}

// The text pixels of an image: those whose darkest channel reaches `lightest`.
std::vector<bool> TextMask(const QImage& image, int lightest) {
  std::vector<bool> mask(static_cast<std::size_t>(image.width() * image.height()));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // The minimum asks all three channels to be bright: a blue such as (100, 180, 255) counts as
      // 100 and stays out under either threshold.
      mask[static_cast<std::size_t>(y * image.width() + x)] =
          std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) >= lightest;
    }
  }
  return mask;
}

// `name` drawn as the control panel draws it, white on black, in an image of the name
// rectangle's size.
QImage DrawnName(const std::string& name) {
  const int width = kNameText.right - kNameText.left;
  const int height = kNameText.bottom - kNameText.top;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HFONT font =
      CreateFont(kNameFontHeight, 0, 0, 0, kNameFontWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawText(dc, name.c_str(), static_cast<int>(name.size()), &all,
           DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  // GDI objects must be out of the context before they are deleted, hence the old font goes back
  // first, and the old bitmap below.
  SelectObject(dc, old_font);
  DeleteObject(font);
  const QImage image = zun::ui::ImageOf(dc).copy(0, 0, width, height);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return image;
}

// The share of text pixels two masks of one size have in common (intersection over union),
// the second shifted by (dx, dy).
double Overlap(const std::vector<bool>& shown, const std::vector<bool>& drawn, int width, int height, int dx, int dy) {
  int both = 0;
  int either = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The drawn mask moves, the shown one stays: with dx = 1 the shown pixel at x = 5 meets the
      // drawn pixel at x = 4. Places the shift pulls in from outside the rectangle count as no
      // text.
      const int sx = x - dx;
      const int sy = y - dy;
      const bool a = shown[static_cast<std::size_t>(y * width + x)];
      const bool b =
          sx >= 0 && sy >= 0 && sx < width && sy < height && drawn[static_cast<std::size_t>(sy * width + sx)];
      both += a && b ? 1 : 0;
      either += a || b ? 1 : 0;
    }
  }
  // 30 common pixels out of 40 set in either mask give 0.75; two blank masks give 0 instead of a
  // division by zero.
  return either == 0 ? 0 : static_cast<double>(both) / either;
}

}  // namespace

std::optional<TableProgram> FindTableProgram(const fs::path& table, int page_id, int number) {
  // DeleteTable runs on each return, so the result must hold copies and no pointers into the
  // table.
  const std::unique_ptr<FreqTable, int (*)(FreqTable*)> read(GetDataFromFile(table.c_str()), DeleTable);
  if (read == nullptr) return std::nullopt;
  for (const FreqPage* page = read->firstPage; page != nullptr; page = page->next) {
    if (page->id != page_id) continue;
    // The TV program numbers a page's programs 1, 2, ... in the order of its channels.
    int position = 0;
    for (const FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
      const FreqProgram* program = channel->firstProgram;
      // The position is not reset between channels: with 3 programs on the first and 2 on the
      // second, number 4 is the second channel's first program.
      for (int i = 0; i < channel->programCount && program != nullptr; ++i, program = program->next) {
        if (++position != number) continue;
        return TableProgram{number, std::string(program->name, static_cast<std::size_t>(FreqNameLength(program->name))),
                            channel->frequencyKHz, program->videoPid};
      }
    }
  }
  return std::nullopt;
}

std::vector<ProbedService> ProbeServices(const fs::path& stream) {
  // "program|program_id=..|tag:service_name=..", each of its streams after it on the same
  // line as "|stream|codec_type=..|id=0x..".
  const std::string output = zun::testing::RunCommand(
      "ffprobe -v quiet -show_programs -show_entries program=program_id:program_tags=service_name:stream=codec_type,id "
      "-of compact " +
      Quoted(stream));
  std::vector<ProbedService> services;
  std::size_t at = 0;
  while (at < output.size()) {
    // A last line without a newline ends at the output's size, and the next start then lies past
    // it, which ends the loop.
    const std::size_t end = std::min(output.find('\n', at), output.size());
    // The added bar lets ValueOf and the "|program|" test treat the first field like the others.
    const std::string line = "|" + output.substr(at, end - at);
    at = end + 1;
    if (line.rfind("|program|", 0) != 0) continue;
    ProbedService service{std::atoi(ValueOf(line, "program_id").c_str()), ValueOf(line, "tag:service_name"), 0};
    for (std::size_t part = line.find("|stream|"); part != std::string::npos; part = line.find("|stream|", part + 1)) {
      // Skipping 7 of the 8 characters of "|stream|" keeps its closing bar, which ValueOf needs to
      // find the stream's first key.
      const std::string one = line.substr(part + 7, line.find("|stream|", part + 1) - part - 7);
      if (ValueOf(one, "codec_type") == "video") {
        // Base 16 accepts the 0x prefix. A service without video keeps 0, and with several video
        // streams the last one counts.
        service.video_pid = static_cast<int>(std::strtol(ValueOf(one, "id").c_str(), nullptr, 16));
      }
    }
    services.push_back(service);
  }
  return services;
}

std::vector<QImage> DecodePictures(const fs::path& stream, int video_pid, QSize size) {
  const std::string pictures =
      zun::testing::RunCommand("ffmpeg -v quiet -i " + Quoted(stream) + " -map 0:i:" + std::to_string(video_pid) +
                               " -vf scale=" + std::to_string(size.width()) + ":" + std::to_string(size.height()) +
                               ":flags=area -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  const std::size_t picture_bytes = static_cast<std::size_t>(size.width() * size.height() * 3);
  std::vector<QImage> decoded;
  // Only whole pictures are taken: at 10 x 10 a picture is 300 bytes, so 700 bytes give two and
  // the last 100 are dropped. The test for zero bytes keeps an empty size from looping forever.
  for (std::size_t at = 0; picture_bytes > 0 && at + picture_bytes <= pictures.size(); at += picture_bytes) {
    QImage picture(size, QImage::Format_RGB32);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pictures.data() + at);
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const unsigned char* rgb = bytes + (static_cast<std::size_t>(y * size.width() + x) * 3);
        picture.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
      }
    }
    decoded.push_back(picture);
  }
  return decoded;
}

QImage ShownPicture(const QImage& shot, const RECT& area, QSize size) {
  return shot.copy(area.left, area.top, area.right - area.left, area.bottom - area.top)
      .convertToFormat(QImage::Format_RGB32)
      .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double MeanDifference(const QImage& a, const QImage& b) {
  // Pictures that cannot be compared get the largest possible difference, so they never win in
  // ClosestPicture.
  if (a.size() != b.size() || a.isNull()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

PictureMatch ClosestPicture(const QImage& shown, const std::vector<QImage>& pictures) {
  PictureMatch match;
  std::vector<double> differences;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const double difference = MeanDifference(shown, pictures[i]);
    differences.push_back(difference);
    // The strict comparison keeps the earliest of equally close pictures, and the index stays -1
    // when none differs by less than 255.
    if (difference < match.difference) {
      match.difference = difference;
      match.index = static_cast<int>(i);
    }
  }
  if (!differences.empty()) {
    // This reorders the differences, which is harmless because the index is already taken. For an
    // even count the upper middle value is used: the third smallest of four.
    std::nth_element(differences.begin(), differences.begin() + static_cast<long>(differences.size() / 2),
                     differences.end());
    match.median = differences[differences.size() / 2];
  }
  return match;
}

NameReading ReadNameArea(const QImage& shot, POINT panel, const std::vector<std::string>& names) {
  const int width = kNameText.right - kNameText.left;
  const int height = kNameText.bottom - kNameText.top;
  const std::vector<bool> shown =
      TextMask(shot.copy(panel.x + kNameText.left, panel.y + kNameText.top, width, height), kShownText);
  NameReading reading;
  if (std::find(shown.begin(), shown.end(), true) == shown.end()) return reading;
  for (const std::string& name : names) {
    const std::vector<bool> drawn = TextMask(DrawnName(name), kDrawnText);
    for (int dy = -kMostShift; dy <= kMostShift; ++dy) {
      for (int dx = -kMostShift; dx <= kMostShift; ++dx) {
        const double overlap = Overlap(shown, drawn, width, height, dx, dy);
        // Each name is tried at 5 x 5 = 25 shifts and its best one counts. On a tie the earlier
        // name stays, and a name without a common pixel is never reported.
        if (overlap > reading.overlap) reading = {name, overlap};
      }
    }
  }
  return reading;
}
