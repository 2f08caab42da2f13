// The mpvdec tool: system streams, output formats and per-frame sums.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

fs::path Corpus(const char* name) {
  return zun::testing::SourceDir() / "tools/mpvdec/tests/corpus" / name;
}
fs::path Scratch(const char* name) {
  return zun::testing::ScratchDir() / name;
}

// Builds the command lines from mixed literals and strings. The views may point into temporaries
// such as Mpvdec(), because the text is copied before the calling expression ends.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

// Looks at the exit status alone; tests that also check the messages use RunMpvdec.
bool RunCommand(const std::string& command) {
  return zun::testing::RunCommandStatus(command).status == 0;
}

std::string Mpvdec() {
  return zun::testing::ProgramPath("mpvdec").string();
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Checks each format by file size: a missing, extra or short frame would change the total.
TEST(MpvdecTest, OutputFormatsWriteWholeFrames) {
  struct Case {
    const char* format;
    // Planar 4:2:0 holds 3072 luma bytes and two chroma planes of 32x24, so 3072 + 2 * 768 = 4608;
    // yuy2 takes 2 bytes a pixel (6144) and rgb24 takes 3 (9216).
    int bytesPerFrame;
  };
  // 64x48 pictures, four of them.
  for (const Case c : {Case{"planar", 64 * 48 * 3 / 2}, Case{"yuy2", 64 * 48 * 2}, Case{"rgb24", 64 * 48 * 3},
                       Case{"rgb24-bottomup", 64 * 48 * 3}}) {
    const fs::path out = Scratch("frames.raw");
    ASSERT_TRUE(RunCommand(Join({"'", Mpvdec(), "' --format ", c.format, " '", Corpus("mpeg2_program.mpg").string(),
                                 "' '", out.string(), "' 2> /dev/null"})));
    EXPECT_EQ(fs::file_size(out), static_cast<uintmax_t>(4 * c.bytesPerFrame)) << c.format;
  }
}

using Result = zun::testing::CommandRun;  // standard output and standard error in `output`

// Runs mpvdec with the arguments (already quoted where needed) through the shell.
Result RunMpvdec(const std::string& arguments) {
  // Standard error is merged into the captured output, so refusals and the closing frame count can
  // be matched as well as the sums.
  const std::string command = Join({"'", Mpvdec(), "' ", arguments, " 2>&1"});
  return zun::testing::RunCommandStatus(command);
}

// Single quotes keep spaces and shell characters in the path literal; the path must not contain a
// single quote itself.
std::string Quoted(const fs::path& path) {
  return Join({"'", path.string(), "'"});
}

TEST(MpvdecTest, RejectsUnknownOptionsAndMissingFiles) {
  // The format is refused while the options are parsed, before any input is opened, so x.m2v need
  // not exist.
  EXPECT_FALSE(RunCommand(Join({"'", Mpvdec(), "' --format bmp x.m2v 2> /dev/null"})));
  EXPECT_FALSE(RunCommand(Join({"'", Mpvdec(), "' '", Scratch("missing.m2v").string(), "' 2> /dev/null"})));
}

// Every refusal names its reason, fails with a non-zero status and leaves no output file.
TEST(MpvdecTest, RefusesBadOptionsAndInputsWithTheReasonAndWritesNothing) {
  const fs::path program = Corpus("mpeg2_program.mpg");
  const fs::path transport = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  // A sequence header of a 3840x2160 picture followed by a picture start.
  const fs::path huge = Scratch("huge.m2v");
  {
    // The three bytes after B3 hold two 12-bit sizes: F0 and the high half of 08 give 0xF00 =
    // 3840, the low half of 08 and 70 give 0x870 = 2160.
    const unsigned char bytes[] = {0, 0, 1, 0xB3, 0xF0, 0x08, 0x70, 0x33, 0xFF, 0x00, 0x00, 0x00,
                                   0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0,    0,    1,    0xB7};
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  // Plain text holds no start code, so the search for a sequence header runs to the end and
  // reports that none was found.
  const fs::path junk = Scratch("junk.m2v");
  std::ofstream(junk) << "no video in here";
  const fs::path fifo = Scratch("fifo");
  // Nothing opens the pipe for writing, so a plain blocking open for reading would hang; the case
  // below expects a refusal instead.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path out = Scratch("never.raw");
  // Status 2 stands for a command line refused by ParseOptions, status 1 for a failure after it.
  // "3x" is there because strtol would accept the leading 3; only the check that the whole text
  // was consumed rejects it.
  const struct {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"--help", 0, "usage: mpvdec"},
      {"--mask 9 " + Quoted(program), 2, "--mask takes a number from 1 to 7"},
      {"--mask 3x " + Quoted(program), 2, "--mask takes a number from 1 to 7"},
      {"--deinterlace 0 " + Quoted(program), 2, "--deinterlace takes 1 (Video) or 2 (Film)"},
      {"--kernels avx9 " + Quoted(program), 2, "--kernels takes widest, avx2, sse2 or scalar"},
      {"--frobnicate " + Quoted(program), 2, "unknown option --frobnicate"},
      {"", 2, "no INPUT given"},
      {Quoted(Scratch("")) + " " + Quoted(out), 1, "is a folder"},
      {Quoted(fifo) + " " + Quoted(out), 1, "not a regular file"},
      {Quoted(transport) + " " + Quoted(out), 1, "is an MPEG transport stream"},
      {Quoted(huge) + " " + Quoted(out), 1, "the picture size 3840x2160 is outside the decoder's range"},
      {"--md5 " + Quoted(junk), 1, "no MPEG video sequence header found"},
      {Quoted(program) + " " + Quoted(Scratch("")), 1, "is a folder"},
      {Quoted(program) + " /nonexistent/folder/out.raw", 1, "cannot write /nonexistent/folder/out.raw"},
  };
  for (const auto& c : cases) {
    const Result r = RunMpvdec(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
    // Checked after every case, so a file left by one run is reported with the arguments that
    // produced it.
    EXPECT_FALSE(fs::exists(out)) << c.arguments;
  }
  // Nothing but the test's own files is left behind (no temporary output).
  for (const auto& entry : fs::directory_iterator(Scratch("")))
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

// The first run leaves a good output file behind; the second decodes nothing and must not touch
// it.
TEST(MpvdecTest, ReadsStandardInputAndReplacesAnOlderOutputOnlyOnSuccess) {
  const fs::path program = Corpus("mpeg2_program.mpg");
  const fs::path out = Scratch("frames.yuy2");
  // With "-" the program keeps the whole input in memory and recognises the system stream there,
  // since a pipe cannot be read a second time.
  const Result piped = RunMpvdec(Join({"--format yuy2 - ", Quoted(out), " < ", Quoted(program)}));
  ASSERT_EQ(piped.status, 0) << piped.output;
  EXPECT_EQ(fs::file_size(out), static_cast<uintmax_t>(4 * 64 * 48 * 2));

  const fs::path junk = Scratch("junk.m2v");
  std::ofstream(junk) << "no video in here";
  // No frame is decoded from the junk, so main returns 1 before it reaches Commit.
  EXPECT_EQ(RunMpvdec(Join({"--format yuy2 ", Quoted(junk), " ", Quoted(out)})).status, 1);
  EXPECT_EQ(fs::file_size(out), static_cast<uintmax_t>(4 * 64 * 48 * 2));  // the older frames stay
}

// --kernels runs the kernels asked for, or the widest below them the processor has, as a
// processor without the wider ones would: --bench names them, and every choice gives the
// same frames in every output format, blended or not.
TEST(MpvdecTest, EveryKernelChoiceRunsItsKernelsAndGivesTheSameFrames) {
  const fs::path program = Corpus("mpeg2_program.mpg");
  std::string widest;
#if defined(__x86_64__)
  // SSE2 belongs to the x86-64 baseline, so it is the least that can be expected here; AVX2 has to
  // be asked of the processor.
  widest = __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
#else
  widest = "scalar";
#endif
  const struct {
    const char* choice;
    // The name --bench should print, which can be narrower than the choice: "avx2" on an x86-64
    // processor without AVX2 expects "sse2".
    std::string kernels;
  } choices[] = {{"scalar", "scalar"}, {"sse2", widest == "scalar" ? "scalar" : "sse2"}, {"avx2", widest}};
  for (const auto& c : choices) {
    const Result bench = RunMpvdec(Join({"--bench --kernels ", c.choice, " ", Quoted(program)}));
    ASSERT_EQ(bench.status, 0) << bench.output;
    // The kernel name is the last field of the bench line, so matching up to the newline compares
    // the whole name and not just its beginning.
    EXPECT_NE(bench.output.find(Join({"kernels ", c.kernels, "\n"})), std::string::npos) << c.choice << "\n"
                                                                                         << bench.output;
  }
  for (const char* format : {"planar", "yuy2", "rgb24"})
    for (const char* deinterlace : {"1", "2"}) {
      const std::string options = Join({"--md5 --format ", format, " --deinterlace ", deinterlace, " "});
      // Without --kernels the default choice, widest, is the reference for the explicit choices
      // below.
      const Result expected = RunMpvdec(options + Quoted(program));
      ASSERT_EQ(expected.status, 0) << expected.output;
      // Frames are numbered from 0, so "frame 3" proves that all four pictures came out; otherwise
      // equal but incomplete outputs could pass.
      ASSERT_NE(expected.output.find("frame 3 "), std::string::npos) << expected.output;
      for (const char* choice : {"scalar", "sse2", "avx2", "widest"}) {
        const Result run = RunMpvdec(Join({options, "--kernels ", choice, " ", Quoted(program)}));
        // The sums and the messages on standard error are compared together, so a differing frame
        // count or stream error shows up too.
        EXPECT_EQ(run.output, expected.output) << options << "--kernels " << choice;
      }
    }
}

// Compares the video taken out by ExtractVideo with ffmpeg's extraction of the same stream, by the
// sums of the decoded frames. Both an MPEG-1 and an MPEG-2 system stream are tried, as their pack
// headers differ in form.
TEST(MpvdecTest, SystemStreamVideoDecodesLikeItsElementaryStream) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg extracts the elementary stream";
  for (const char* name : {"mpeg1_system.mpg", "mpeg2_program.mpg"}) {
    const fs::path elementary = Scratch("video.es");
    // "-c copy" takes the video over without encoding it again, so equal sums can be expected;
    // "-y" lets the second round overwrite the first one's file.
    ASSERT_TRUE(RunCommand(Join({"ffmpeg -v error -nostdin -i '", Corpus(name).string(),
                                 "' -map 0:v -c copy -f rawvideo -y '", elementary.string(), "'"})));
    // Only standard output goes into the sums file; the messages, which may name the input, are
    // kept out of the comparison.
    ASSERT_TRUE(RunCommand(Join({"'", Mpvdec(), "' --md5 '", Corpus(name).string(), "' > '",
                                 Scratch("system.md5").string(), "' 2> /dev/null"})));
    ASSERT_TRUE(RunCommand(Join(
        {"'", Mpvdec(), "' --md5 '", elementary.string(), "' > '", Scratch("es.md5").string(), "' 2> /dev/null"})));
    const std::string sums = ReadText(Scratch("system.md5"));
    // Guards the comparison below against two equally empty or shortened lists.
    EXPECT_NE(sums.find("frame 3 "), std::string::npos) << name;
    EXPECT_EQ(sums, ReadText(Scratch("es.md5"))) << name;
  }
}

}  // namespace
