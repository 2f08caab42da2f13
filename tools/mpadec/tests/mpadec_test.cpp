// mpadec run as a program on a two-frame Layer II stream: WAV and raw output, standard
// output, and the errors for bad arguments and inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kStream =
    (zun::testing::SourceDir() / "codec/audiodec/tests/corpus/layer2_crc_padding_44k.mp2").string();

using Result = zun::testing::CommandRun;  // standard output and standard error in `output`

// A shell word in single quotes (the paths here hold no quote).
std::string Quote(const std::string& text) {
  std::string quoted(1, '\'');
  quoted.append(text).push_back('\'');
  return quoted;
}

const std::string kMpadec = Quote(zun::testing::ProgramPath("mpadec").string());

Result Mpadec(const std::vector<std::string>& arguments) {
  std::string command = kMpadec;
  for (const std::string& argument : arguments) command.append(" ").append(Quote(argument));
  command.append(" < /dev/null 2>&1");
  return zun::testing::RunCommandStatus(command);
}

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le(const Bytes& b, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + static_cast<size_t>(i)];
  return value;
}

TEST(Mpadec, WritesWavAndRawPcmOfTheSameSamples) {
  const fs::path wav = zun::testing::ScratchDir() / "out.wav";
  const fs::path raw = zun::testing::ScratchDir() / "out.pcm";
  ASSERT_EQ(Mpadec({kStream, wav}).status, 0);
  ASSERT_EQ(Mpadec({kStream, raw}).status, 0);
  const Bytes wavBytes = Read(wav);
  const Bytes rawBytes = Read(raw);
  const size_t pcmBytes = 2 * 1152 * 2 * 2;  // two stereo frames of 16-bit samples
  ASSERT_EQ(rawBytes.size(), pcmBytes);
  ASSERT_EQ(wavBytes.size(), 44 + pcmBytes);
  EXPECT_EQ(std::string(wavBytes.begin(), wavBytes.begin() + 4), "RIFF");
  EXPECT_EQ(Le(wavBytes, 4, 4), 36 + pcmBytes);
  EXPECT_EQ(Le(wavBytes, 20, 2), 1u);       // PCM
  EXPECT_EQ(Le(wavBytes, 22, 2), 2u);       // channels
  EXPECT_EQ(Le(wavBytes, 24, 4), 44100u);   // rate
  EXPECT_EQ(Le(wavBytes, 28, 4), 176400u);  // bytes per second
  EXPECT_EQ(Le(wavBytes, 32, 2), 4u);       // block align
  EXPECT_EQ(Le(wavBytes, 34, 2), 16u);      // bits
  EXPECT_EQ(Le(wavBytes, 40, 4), pcmBytes);
  EXPECT_TRUE(std::equal(rawBytes.begin(), rawBytes.end(), wavBytes.begin() + 44));

  // The same samples through a pipe, with --raw.
  const fs::path piped = zun::testing::ScratchDir() / "piped.pcm";
  std::string command = kMpadec;
  command.append(" --raw ").append(Quote(kStream)).append(" - > ").append(Quote(piped));
  ASSERT_EQ(zun::testing::RunCommandStatus(command).status, 0);
  EXPECT_EQ(Read(piped), rawBytes);

  const Result bench = Mpadec({"--bench", "3", kStream});
  EXPECT_EQ(bench.status, 0);
  EXPECT_NE(bench.output.find("6 frames"), std::string::npos) << bench.output;
}

TEST(Mpadec, RefusesBadArgumentsAndInputs) {
  const fs::path junk = zun::testing::ScratchDir() / "junk.bin";
  std::ofstream(junk) << "no audio frames in here";
  // Two stereo frames at 44.1 kHz, then mono at 48 kHz.
  const fs::path changing = zun::testing::ScratchDir() / "changing.mp2";
  {
    Bytes bytes = Read(kStream);
    const Bytes mono = Read(fs::path(kStream).parent_path() / "layer2_mono_48k.mp2");
    bytes.insert(bytes.end(), mono.begin(), mono.end());
    std::ofstream(changing, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path out = zun::testing::ScratchDir() / "refused.wav";  // not the other test's output
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "usage:"},
      {{"--help"}, 0, "usage:"},
      {{zun::testing::ScratchDir(), out}, 1, "is a folder"},
      {{"--bench"}, 2, "usage:"},
      {{"--bench", "0", kStream}, 2, "usage:"},
      {{"--bench", kStream}, 2, "usage:"},
      {{"--frobnicate", "in", "out"}, 2, "usage:"},
      {{kStream}, 2, "usage:"},
      {{"/nonexistent/in.mp2", out}, 1, "cannot read /nonexistent/in.mp2"},
      {{junk, out}, 1, "no MPEG-1 Layer I or II frame"},
      {{"-", out}, 1, "no MPEG-1 Layer I or II frame"},  // standard input is empty here
      {{kStream, "/nonexistent/dir/out.wav"}, 1, "cannot write /nonexistent/dir/out.wav"},
      {{changing, out},
       1,
       "the stream changes from 2 channels at 44100 Hz to 1 at 48000 Hz at byte 835; output holds the 2 frames"},
  };
  for (const Case& c : cases) {
    const Result r = Mpadec(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Only a run that decoded frames leaves an output file.
    if (c.arguments.size() != 2 || c.arguments[0] != changing) {
      EXPECT_FALSE(fs::exists(out)) << r.output;
    }
  }
  EXPECT_EQ(fs::file_size(out), 44u + 2 * 1152 * 2 * 2);  // the frames before the change
}

}  // namespace
