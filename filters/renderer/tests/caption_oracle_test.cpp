// The caption slicer and decoder against ffmpeg: line-21 video the tests synthesise is
// read by ffmpeg's readeia608 filter to the pairs that were sent, as our slicer reads it;
// SCC caption files (tests/data/*.scc) encoded into line 21 one pair a frame decode to the
// texts, colours and times that ffmpeg's caption decoder prints for the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "caption_decoder.h"
#include "caption_lines.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::renderer {
namespace {

using testing::BroadcastCaptionLine;
using testing::Pair;

// Lines of 1440 samples, 53 samples a bit: the narrow VBI format.
constexpr std::size_t kLineSamples = 1440;
constexpr double kFrameRate = 30000.0 / 1001.0;
constexpr int kSccFramesPerSecond = 30;  // SCC time codes count frames in thirties
constexpr int kPadding = 0x8080;         // both bytes 0 with their parity bit
constexpr int kCaptionMode1 = 1;

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// Writes one line a frame as 8-bit grey video and has ffmpeg's readeia608 read it: the
// pair of each frame (first byte low), or -1 where it found none.
std::vector<int> ReadWithFfmpeg(const std::vector<std::vector<std::uint8_t>>& lines, const std::string& name) {
  const auto video = zun::testing::ScratchDir() / (name + ".gray");
  const auto metadata = zun::testing::ScratchDir() / (name + ".txt");
  {
    std::ofstream out(video, std::ios::binary);
    for (const auto& line : lines)
      out.write(reinterpret_cast<const char*>(line.data()), static_cast<long>(line.size()));
  }
  zun::testing::RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt gray -s " + std::to_string(kLineSamples) +
                           "x1 -r 30000/1001 -i " + Quoted(video) +
                           " -vf readeia608=scan_max=0,metadata=mode=print:file=" + Quoted(metadata) + " -f null -");
  std::vector<int> pairs(lines.size(), -1);
  std::ifstream in(metadata);
  std::string text;
  long frame = -1;
  while (std::getline(in, text)) {
    if (text.rfind("frame:", 0) == 0) {
      frame = std::stol(text.substr(6));
    } else if (text.rfind("lavfi.readeia608.0.cc=0x", 0) == 0 && frame >= 0 &&
               static_cast<std::size_t>(frame) < pairs.size()) {
      const int value = std::stoi(text.substr(24), nullptr, 16);  // first byte high
      pairs[static_cast<std::size_t>(frame)] = ((value >> 8) & 0xFF) | ((value & 0xFF) << 8);
    }
  }
  return pairs;
}

// ---- the slicer against readeia608 ---------------------------------------------------------

TEST(CaptionOracle, ReadEia608ReadsThePairsOurSlicerReads) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const int pairs[] = {Pair(0x14, 0x20), Pair('H', 'I'), Pair(0x14, 0x2F), Pair(0x11, 0x37),
                       Pair(0x1C, 0x25), Pair('z', '~'), Pair(0x80, 0x80)};
  std::vector<std::vector<std::uint8_t>> lines;
  std::vector<int> sent;
  unsigned seed = 1;
  for (int run_in : {0, 17, 40, 60}) {
    for (int noise : {0, 6, 12}) {
      for (int pair : pairs) {
        lines.push_back(BroadcastCaptionLine(pair, kLineSamples, kBitPeriodNarrow, run_in, noise, seed++));
        sent.push_back(pair);
      }
    }
  }
  const std::vector<int> read = ReadWithFfmpeg(lines, "slicer");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int ours = SliceCaptionLine(lines[i].data(), lines[i].size(), kBitPeriodNarrow, kStartOffsetNarrow);
    EXPECT_EQ(read[i], sent[i]) << "line " << i;
    EXPECT_EQ(ours, read[i]) << "line " << i;
  }
}

// ---- SCC files ------------------------------------------------------------------------------

// A caption as shown: its rows from top to bottom, each with the colour of its first
// character, and the seconds it is shown.
struct ShownCaption {
  std::vector<std::pair<std::string, COLORREF>> rows;
  double start = 0;
  double end = 0;
};

// The pair sent in each frame of an SCC file: its codes from the frame of each time code
// on, padding in between.
std::vector<int> FramesOfScc(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  std::vector<int> frames;
  while (std::getline(in, text)) {
    int hours = 0, minutes = 0, seconds = 0, frame_in_second = 0, used = 0;
    // "HH:MM:SS:FF" (or ";FF" for drop frame), then the codes.
    if (std::sscanf(text.c_str(), "%d:%d:%d%*[:;]%d%n", &hours, &minutes, &seconds, &frame_in_second, &used) != 4) {
      continue;
    }
    std::size_t frame =
        static_cast<std::size_t>(((hours * 60 + minutes) * 60 + seconds) * kSccFramesPerSecond + frame_in_second);
    std::istringstream codes(text.substr(static_cast<std::size_t>(used)));
    std::string code;
    while (codes >> code) {
      const int value = std::stoi(code, nullptr, 16);  // first byte high, as written
      if (frames.size() <= frame) frames.resize(frame + 1, kPadding);
      frames[frame++] = ((value >> 8) & 0xFF) | ((value & 0xFF) << 8);
    }
  }
  frames.resize(frames.size() + kSccFramesPerSecond, kPadding);
  return frames;
}

// The rows that show text, with where they stand (`places`: their row numbers).
std::vector<std::pair<std::string, COLORREF>> ShownRows(const CaptionMemory& memory, std::vector<int>* places) {
  std::vector<std::pair<std::string, COLORREF>> rows;
  places->clear();
  for (const CaptionRow& row : memory) {
    std::string text;
    COLORREF colour = 0;
    for (const CaptionCell& cell : row) {
      if (!cell.used) continue;
      if (text.empty()) colour = kCaptionColours[cell.foreground];
      text.push_back(static_cast<char>(cell.character));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) {
      rows.emplace_back(text, colour);
      places->push_back(static_cast<int>(&row - memory.data()));
    }
  }
  return rows;
}

// Each frame's line through our slicer and decoder (CC1); the captions as they were shown.
std::vector<ShownCaption> DecodeFrames(const std::vector<std::vector<std::uint8_t>>& lines) {
  CCaptionDecoder decoder;
  decoder.SetSlicer(kBitPeriodNarrow, kStartOffsetNarrow);
  std::vector<ShownCaption> shown;
  std::vector<std::pair<std::string, COLORREF>> current;
  std::vector<int> current_places;
  for (std::size_t frame = 0; frame < lines.size(); ++frame) {
    decoder.OnLine(lines[frame].data(), lines[frame].size(), kCaptionMode1, false);
    std::vector<int> places;
    auto rows = ShownRows(decoder.Displayed(), &places);
    // A roll-up moves the rows without changing them: that too ends what was shown.
    if (rows == current && places == current_places) continue;
    current_places = places;
    const double now = static_cast<double>(frame) / kFrameRate;
    if (!current.empty()) shown.back().end = now;
    if (!rows.empty()) shown.push_back(ShownCaption{rows, now, 0});
    current = std::move(rows);
  }
  return shown;
}

double SrtSeconds(const std::string& stamp) {
  int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  if (std::sscanf(stamp.c_str(), "%d:%d:%d,%d", &hours, &minutes, &seconds, &milliseconds) != 4) return -1;
  return (hours * 60 + minutes) * 60 + seconds + milliseconds / 1000.0;
}

// The COLORREF of an HTML colour "#rrggbb".
COLORREF HtmlColour(const std::string& html) {
  const long value = std::stol(html.substr(1), nullptr, 16);
  return static_cast<COLORREF>(((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16));
}

// ffmpeg's captions of an SCC file: SubRip cues, their rows with the colour of each row's
// first character (font tags nest; white outside any colour; {...} are placement codes).
std::vector<ShownCaption> FfmpegCaptions(const std::filesystem::path& file) {
  const std::string srt = zun::testing::RunCommand("ffmpeg -v error -i " + Quoted(file) + " -f srt -");
  std::vector<ShownCaption> cues;
  std::istringstream in(srt);
  std::string text;
  constexpr char kArrow[] = " --> ";
  constexpr char kColour[] = " color=\"#";
  while (std::getline(in, text)) {
    const std::size_t arrow = text.find(kArrow);
    if (arrow == std::string::npos) continue;
    ShownCaption cue;
    cue.start = SrtSeconds(text.substr(0, arrow));
    cue.end = SrtSeconds(text.substr(arrow + sizeof kArrow - 1));
    std::vector<COLORREF> colours{0xFFFFFF};
    while (std::getline(in, text) && !text.empty() && text != "\r") {
      if (text.back() == '\r') text.pop_back();
      std::string row;
      COLORREF first = 0;
      for (std::size_t at = 0; at < text.size();) {
        const char opening = text[at];
        const char closing = opening == '<' ? '>' : opening == '{' ? '}' : '\0';
        const std::size_t end = closing != '\0' ? text.find(closing, at) : std::string::npos;
        if (end == std::string::npos) {  // a character of the text
          if (row.empty()) first = colours.back();
          row.push_back(text[at++]);
          continue;
        }
        const std::string tag = text.substr(at, end + 1 - at);
        if (tag == "</font>") {
          if (colours.size() > 1) colours.pop_back();
        } else if (tag.rfind("<font", 0) == 0) {
          const std::size_t colour = tag.find(kColour);
          colours.push_back(colour != std::string::npos ? HtmlColour(tag.substr(colour + sizeof kColour - 2, 7))
                                                        : colours.back());
        }
        at = end + 1;
      }
      cue.rows.emplace_back(row, first);
    }
    cues.push_back(cue);
  }
  return cues;
}

std::string Describe(const ShownCaption& caption) {
  std::string text;
  for (const auto& [row, colour] : caption.rows) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06lX", static_cast<unsigned long>(colour));
    text += "[" + row + " " + hex + "]";
  }
  return text + " " + std::to_string(caption.start) + "-" + std::to_string(caption.end);
}

class SccFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(SccFixture, DecodesToTheCaptionsFfmpegPrints) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const auto file = zun::testing::SourceDir() / "filters/renderer/tests/data" / (std::string(GetParam()) + ".scc");
  const std::vector<int> frames = FramesOfScc(file);
  ASSERT_GT(frames.size(), 60u);
  // Each frame's pair on its line 21, the run-in wandering and with noise.
  std::vector<std::vector<std::uint8_t>> lines;
  for (std::size_t frame = 0; frame < frames.size(); ++frame) {
    lines.push_back(BroadcastCaptionLine(frames[frame], kLineSamples, kBitPeriodNarrow, static_cast<int>(frame % 50), 8,
                                         static_cast<unsigned>(frame)));
  }
  // ffmpeg reads the line-21 video back to the file's pairs.
  EXPECT_EQ(ReadWithFfmpeg(lines, GetParam()), frames);

  const std::vector<ShownCaption> ours = DecodeFrames(lines);
  const std::vector<ShownCaption> theirs = FfmpegCaptions(file);
  ASSERT_FALSE(theirs.empty());
  std::string our_list;
  for (const ShownCaption& caption : ours) our_list += Describe(caption) + "\n";
  // Every caption ffmpeg prints is the last one we showed before its end: the same rows
  // and colours, shown from within its time and gone at its end (within a frame).
  const double frame = 1 / kFrameRate;
  for (const ShownCaption& cue : theirs) {
    const ShownCaption* match = nullptr;
    for (const ShownCaption& caption : ours) {
      if (caption.start < cue.end - frame / 2) match = &caption;
    }
    ASSERT_NE(match, nullptr) << Describe(cue) << "\nours:\n" << our_list;
    EXPECT_EQ(match->rows, cue.rows) << Describe(cue) << "\nours:\n" << our_list;
    EXPECT_GE(match->start, cue.start - frame) << Describe(cue) << "\nours:\n" << our_list;
    EXPECT_NEAR(match->end, cue.end, frame) << Describe(cue) << "\nours:\n" << our_list;
  }
}

INSTANTIATE_TEST_SUITE_P(Captions, SccFixture, ::testing::Values("popon", "rollup", "painton"));

}  // namespace
}  // namespace zun::renderer
