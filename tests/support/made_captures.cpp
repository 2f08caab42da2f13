#include "zun/testing/made_captures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::testing {

namespace {

std::string ContentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the captures once for the build tree: every test process (ctest runs each case in
// one of its own) shares them, in a folder named by the script and the capture they come
// from, so a changed script makes them again. A lock orders processes that start together;
// the folder counts only once the script has finished in it.
std::filesystem::path MadeCaptures() {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) return {};
  const std::filesystem::path script = TestData("captures/make-captures.sh");
  const std::string key =
      std::to_string(std::hash<std::string>{}(ContentOf(script) + ContentOf(TestData("streams/sd-mpeg2-mp2.ts"))));
  const std::filesystem::path all = BinaryDir() / "made-captures";
  std::error_code error;
  std::filesystem::create_directories(all, error);
  const int lock = ::open((all / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0) return {};
  ::flock(lock, LOCK_EX);
  const std::filesystem::path out = all / key;
  if (!std::filesystem::exists(out / "made")) {
    // What an older script made goes.
    for (const auto& entry : std::filesystem::directory_iterator(all, error)) {
      if (entry.is_directory()) std::filesystem::remove_all(entry.path(), error);
    }
    const std::string command = "sh '" + script.string() + "' '" + out.string() + "' >&2";
    if (RunCommandStatus(command).status == 0) std::ofstream(out / "made") << "made\n";
  }
  const bool made = std::filesystem::exists(out / "made");
  ::close(lock);
  return made ? out : std::filesystem::path();
}

}  // namespace

std::filesystem::path MadeCapture(const std::string& name) {
  static const std::filesystem::path folder = MadeCaptures();
  if (folder.empty()) return {};
  return folder / name;
}

namespace {

// What a pixel of a mark is: a program's colour (its number), black, white, or neither.
enum : int { kNeither = 0, kBlack = 10, kWhite = 11 };

int KindOf(std::uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xff);
  const int g = static_cast<int>((rgb >> 8) & 0xff);
  const int b = static_cast<int>(rgb & 0xff);
  const int high = std::max({r, g, b});
  const int low = std::min({r, g, b});
  if (high < 70) return kBlack;
  if (low > 180) return kWhite;
  for (const MadeProgram& program : kMadePrograms) {
    // Each channel on where the program's colour has it full, off where it has it empty.
    bool near = true;
    for (const int shift : {16, 8, 0}) {
      const int want = static_cast<int>((program.colour >> shift) & 0xff);
      const int have = static_cast<int>((rgb >> shift) & 0xff);
      near = near && (want >= 128 ? have > 150 : have < 110);
    }
    if (near) return program.number;
  }
  return kNeither;
}

struct Run {
  int kind;
  int begin;
  int end;
  int length() const { return end - begin; }
};

// The program a row of the picture shows: the longest run of a program's colour, then the
// black box beside it with the white bars counted in it; 0 when the row does not read so.
int ProgramOfRow(int width, int y, const std::function<std::uint32_t(int, int)>& rgb) {
  std::vector<Run> runs;
  for (int x = 0; x < width; ++x) {
    const int kind = KindOf(rgb(x, y));
    if (!runs.empty() && runs.back().kind == kind) {
      runs.back().end = x + 1;
    } else {
      runs.push_back({kind, x, x + 1});
    }
  }
  // The box of colour is over a quarter of the picture's width; at least an eighth remains
  // when a window boxes or squeezes the picture.
  std::size_t box = runs.size();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const bool colour = runs[i].kind >= 1 && runs[i].kind <= static_cast<int>(kMadePrograms.size());
    if (colour && runs[i].length() * 8 >= width && (box == runs.size() || runs[i].length() > runs[box].length())) {
      box = i;
    }
  }
  if (box == runs.size()) return 0;
  // The black box starts within a twentieth of the width; edges between the boxes and bars
  // blur over a few pixels, which are passed over.
  const int blur = std::max(2, width / 100);
  const int start_by = runs[box].end + width / 20 + blur;
  std::size_t i = box + 1;
  while (i < runs.size() && runs[i].kind != kBlack && runs[i].begin < start_by) ++i;
  if (i == runs.size() || runs[i].kind != kBlack || runs[i].begin >= start_by) return 0;
  // A bar is a white run a twentieth of the width or so, with black on both sides; the box
  // ends with its last black.
  const int begin = runs[i].begin;
  int end = begin;
  int bars = 0;
  bool white = false;
  for (; i < runs.size(); ++i) {
    const Run& run = runs[i];
    if (run.kind == kBlack) {
      bars += white ? 1 : 0;
      white = false;
      end = run.end;
    } else if (run.length() <= blur) {
      continue;
    } else if (run.kind == kWhite && run.length() * 60 >= width && run.length() * 12 <= width) {
      white = true;
    } else {
      break;
    }
  }
  // The black box is a third of the width.
  if ((end - begin) * 5 < width) return 0;
  return bars == runs[box].kind ? bars : 0;
}

}  // namespace

int MadeProgramOfPicture(int width, int height, const std::function<std::uint32_t(int x, int y)>& rgb) {
  if (width <= 0 || height <= 0) return 0;
  // The marks cover the middle fifth of the height and more: rows a twentieth apart around
  // the middle vote, and a program holds when most of them read it.
  std::array<int, kMadePrograms.size() + 1> votes{};
  constexpr int kRows = 5;
  for (int row = 0; row < kRows; ++row) {
    const int y = std::clamp(height / 2 + (row - kRows / 2) * height / 20, 0, height - 1);
    ++votes[static_cast<std::size_t>(ProgramOfRow(width, y, rgb))];
  }
  for (std::size_t number = 1; number < votes.size(); ++number) {
    if (votes[number] * 2 > kRows) return static_cast<int>(number);
  }
  return 0;
}

int ReadPictureArea(int width, int height, const std::function<std::uint32_t(int x, int y)>& rgb) {
  if (width < 16 || height < 16) return 0;
  const int program = MadeProgramOfPicture(width, height, rgb);
  if (program > 0) return program;
  // Flat or not across the middle rows, where a picture's marks are. A window draws its own
  // displays over the picture (a program's number, the volume) in vivid colours, one channel
  // dark and another bright, as a picture's pixels seldom are: those are left out.
  constexpr double kFlatSpread = 6;  // of 255
  double sum = 0;
  double squares = 0;
  int count = 0;
  const int step_x = std::max(1, width / 32);
  const int step_y = std::max(1, height / 64);
  for (int y = height * 3 / 8; y <= height * 5 / 8; y += step_y) {
    for (int x = step_x; x < width; x += step_x) {
      const std::uint32_t pixel = rgb(x, y);
      const int r = static_cast<int>((pixel >> 16) & 0xff);
      const int g = static_cast<int>((pixel >> 8) & 0xff);
      const int b = static_cast<int>(pixel & 0xff);
      if (std::min({r, g, b}) <= 40 && std::max({r, g, b}) >= 100) continue;
      const double grey = 0.299 * r + 0.587 * g + 0.114 * b;
      sum += grey;
      squares += grey * grey;
      ++count;
    }
  }
  if (count == 0) return kFlatPicture;
  const double mean = sum / count;
  return std::sqrt(std::max(0.0, squares / count - mean * mean)) < kFlatSpread ? kFlatPicture : 0;
}

}  // namespace zun::testing
