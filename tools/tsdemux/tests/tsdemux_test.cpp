// tsdemux as a program: the program list of a capture, a program's elementary streams
// against ffmpeg's extraction (chosen by program number or by list position), the outputs
// refused before anything is read, failed writes, and stray bytes in a capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/ts_writer.h"

// The program or module built beside these tests.
static const std::string kTsdemux = zun::testing::ProgramPath("tsdemux").string();

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using Outcome = zun::testing::CommandRun;  // standard output and error in `output`

Outcome RunTsdemux(const std::string& arguments) {
  // Standard error goes to the pipe before the arguments may send standard output elsewhere.
  return zun::testing::RunCommandStatus(kTsdemux + " 2>&1 " + arguments);
}

// Two programs whose numbers are not their places in the list: 3401 (the second in the
// PAT's order of PIDs) and 3402, each with its own picture and tone. Made once per test
// process by ffmpeg.
const fs::path& TwoPrograms() {
  static const fs::path path = [] {
    const fs::path file = zun::testing::ScratchDir() / "two-programs.ts";
    const std::string command =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i testsrc2=size=352x288:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=660:duration=2 -map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -b:v 2M "
        "-c:a mp2 -b:a 128k -program program_num=3402:title=Second:st=0:st=1 "
        "-program program_num=3401:title=First:st=2:st=3 -f mpegts " +
        Quote(file);
    return zun::testing::RunCommandStatus(command).status == 0 ? file : fs::path();
  }();
  return path;
}

TEST(TsdemuxTest, ListsTheProgramsOfACapture) {
  const std::string out =
      zun::testing::RunCommand(kTsdemux + " --programs " + Quote(zun::testing::TestData("streams/teletext-sdt.ts")));
  EXPECT_NE(out.find("1 program=1 name=\"Italia 1\" video=1620 audio=1621 teletext=1619 tsid=6000 onid=272 "
                     "scrambled=0 teletext_language=ita"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2 program=2 name=\"Canale 5\""), std::string::npos) << out;
}

// The pictures of a video elementary stream: its picture start codes 00 00 01 00.
int Pictures(const Bytes& video) {
  int pictures = 0;
  for (std::size_t at = 0; at + 4 <= video.size(); ++at) {
    if (video[at] == 0 && video[at + 1] == 0 && video[at + 2] == 1 && video[at + 3] == 0) ++pictures;
  }
  return pictures;
}

// `length` bytes of `bytes` from `from` on, as a recording cut anywhere holds them.
Bytes Cut(const Bytes& bytes, std::size_t from, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + length))};
}

// The capture's video PID and the PID of its program map table.
constexpr int kCaptureVideoPid = 0x1000;
constexpr int kCapturePmtPid = 0x810;

// The numbers of the packets of `pid` in a stream of whole packets; with `holding` only those
// that hold these bytes.
std::vector<std::size_t> PacketsOf(const Bytes& stream, int pid, const Bytes& holding = {}) {
  std::vector<std::size_t> numbers;
  for (std::size_t at = 0; at + 188 <= stream.size(); at += 188) {
    if (((stream[at + 1] & 0x1F) << 8 | stream[at + 2]) != pid) continue;
    const auto packet_end = stream.begin() + static_cast<std::ptrdiff_t>(at + 188);
    if (holding.empty() || std::search(stream.begin() + static_cast<std::ptrdiff_t>(at), packet_end, holding.begin(),
                                       holding.end()) != packet_end) {
      numbers.push_back(at / 188);
    }
  }
  return numbers;
}

const Bytes kSequenceHeader{0, 0, 1, 0xB3};

// The PID of the second program's table in a multiplex ffmpeg makes (its tables from 0x1000).
constexpr int kRemuxSecondPmtPid = 0x1001;

// The real capture and, as a second program of one multiplex, the shipped broadcast's own
// video and sound (time-stamped at 25 pictures a second), put together by ffmpeg without
// coding them again: programs 101 and 102.
fs::path RemuxOfTwoPrograms() {
  const fs::path file = zun::testing::ScratchDir() / "remux.ts";
  const std::string command =
      "ffmpeg -v error -nostdin -y -i " + Quote(zun::testing::TestData("streams/sd-mpeg2-mp2.ts")) +
      " -fflags +genpts -r 25 -i " + Quote(zun::testing::TestData("broadcast/sd-video.m2v")) + " -i " +
      Quote(zun::testing::TestData("broadcast/sd-audio.mp2")) +
      " -map 0:v -map 0:a -map 1:v -map 2:a -c copy -program program_num=101:title=Capture:st=0:st=1 "
      "-program program_num=102:title=Shipped:st=2:st=3 -f mpegts " +
      Quote(file);
  return zun::testing::RunCommandStatus(command).status == 0 ? file : fs::path();
}

// A program's video and sound from the file's first packet on, as ffmpeg copies them out of
// the same file: the whole capture; its first second; pieces cut at a packet boundary and at
// any byte that start at or just before a group of pictures, so that the group comes before
// the piece's first complete program table (the shorter of them holds little more); and both
// programs of a multiplex ffmpeg made of two sources.
TEST(TsdemuxTest, WritesTheProgramsStreamsFromTheFilesStartAsFfmpegExtractsThem) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  const fs::path dir = zun::testing::ScratchDir();
  const Bytes capture = ReadFile(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  ASSERT_GT(capture.size(), 1000000u);
  const std::vector<std::size_t> sequences = PacketsOf(capture, kCaptureVideoPid, kSequenceHeader);
  ASSERT_FALSE(sequences.empty());
  const std::size_t group = sequences.front() * 188;
  // The capture's first program map after the group's start comes later than its first pictures.
  const std::vector<std::size_t> tables = PacketsOf(capture, kCapturePmtPid);
  ASSERT_TRUE(std::any_of(tables.begin(), tables.end(), [&](std::size_t n) { return n * 188 > group + 188 * 50; }));
  ASSERT_FALSE(std::any_of(tables.begin(), tables.end(),
                           [&](std::size_t n) { return n * 188 >= group && n * 188 < group + 188 * 50; }));
  WriteFile(dir / "first-second.ts", Cut(capture, 0, 1000000));
  WriteFile(dir / "at-a-group.ts", Cut(capture, group, 1000000));
  WriteFile(dir / "short-at-a-group.ts", Cut(capture, group, 300000));
  WriteFile(dir / "any-byte.ts", Cut(capture, group - 40 * 188 + 77, 1000000));
  const fs::path remux = RemuxOfTwoPrograms();
  ASSERT_FALSE(remux.empty());
  // The remux with program 102's only program table before the file's first PAT: the PAT
  // before it and every later table of it taken out. Its streams are the remux's.
  const Bytes whole = ReadFile(remux);
  const std::vector<std::size_t> second_tables = PacketsOf(whole, kRemuxSecondPmtPid);
  ASSERT_GT(second_tables.size(), 1u);
  Bytes early_table;
  for (std::size_t at = 0; at + 188 <= whole.size(); at += 188) {
    const int pid = (whole[at + 1] & 0x1F) << 8 | whole[at + 2];
    if (pid == 0 && at < second_tables.front() * 188) continue;
    if (pid == kRemuxSecondPmtPid && at != second_tables.front() * 188) continue;
    early_table.insert(early_table.end(), whole.begin() + static_cast<std::ptrdiff_t>(at),
                       whole.begin() + static_cast<std::ptrdiff_t>(at + 188));
  }
  WriteFile(dir / "table-before-pat.ts", early_table);
  const struct {
    fs::path input;
    int program;
    int pictures;             // as ffmpeg finds them, where the case pins them down
    fs::path reference = {};  // what ffmpeg extracts from, when not the input
  } cases[] = {
      {zun::testing::TestData("streams/sd-mpeg2-mp2.ts"), 2064, 61},
      {dir / "first-second.ts", 2064, 27},
      {dir / "at-a-group.ts", 2064, 40},
      {dir / "short-at-a-group.ts", 2064, 12},
      {dir / "any-byte.ts", 2064, 0},
      {remux, 101, 61},
      {remux, 102, 0},
      {dir / "table-before-pat.ts", 102, 0, remux},
  };
  for (const auto& c : cases) {
    const std::string what = c.input.filename().string() + " program " + std::to_string(c.program);
    const Outcome run = RunTsdemux("--program " + std::to_string(c.program) + " --video " + Quote(dir / "v.m2v") +
                                   " --audio " + Quote(dir / "a.mp2") + " " + Quote(c.input));
    ASSERT_EQ(run.status, 0) << what << "\n" << run.output;
    const std::string program = std::to_string(c.program);
    const fs::path reference_input = c.reference.empty() ? c.input : c.reference;
    ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -v quiet -nostdin -y -i " + Quote(reference_input) + " -map 0:p:" +
                                             program + ":v -c copy -f mpeg2video " + Quote(dir / "ref.m2v") +
                                             " -map 0:p:" + program + ":a -c copy -f mp2 " + Quote(dir / "ref.mp2"))
                  .status,
              0)
        << what;
    const Bytes video = ReadFile(dir / "v.m2v");
    const Bytes reference = ReadFile(dir / "ref.m2v");
    ASSERT_FALSE(reference.empty()) << what;
    EXPECT_EQ(Pictures(video), Pictures(reference)) << what;
    if (c.pictures != 0) {
      EXPECT_EQ(Pictures(video), c.pictures) << what;
    }
    EXPECT_TRUE(video == reference) << what << ": " << video.size() << " bytes of video, ffmpeg " << reference.size();
    EXPECT_TRUE(ReadFile(dir / "a.mp2") == ReadFile(dir / "ref.mp2")) << what;
  }
}

// Every program the tables name is listed, also one of streams the demultiplexer does not
// take (HEVC video and AAC sound: last, at position "-"), and what of a program tsdemux
// cannot write is named, in the list and when that program is asked for.
TEST(TsdemuxTest, ListsEveryProgramTheTablesNameAndWhatItCannotWrite) {
  using namespace zun::testing;
  TsWriter writer;
  Pmt mpeg{.program_number = 1, .pcr_pid = 0x100};
  mpeg.streams = {{kStreamTypeMpeg2Video, 0x100, {}}, {kStreamTypeMpeg1Audio, 0x101, {}}, {0x0F, 0x102, {}}};
  Pmt hevc{.program_number = 2, .pcr_pid = 0x200};
  hevc.streams = {{0x24, 0x200, {}}, {0x0F, 0x201, {}}};
  Sdt sdt{.transport_stream_id = 1, .original_network_id = 1, .services = {}};
  sdt.services.push_back({.service_id = 1, .descriptors = {ServiceDescriptor(1, "", "Mpeg")}});
  sdt.services.push_back({.service_id = 2, .descriptors = {ServiceDescriptor(1, "", "Hevc")}});
  for (int round = 0; round < 20; ++round) {
    writer.WriteSection(kPidPat, PatSection(1, {{1, 0x40}, {2, 0x41}}));
    writer.WriteSection(0x40, PmtSection(mpeg));
    writer.WriteSection(0x41, PmtSection(hevc));
    writer.WriteSection(kPidSdt, SdtSection(sdt));
    for (const std::uint16_t pid : {0x100, 0x101, 0x102, 0x200, 0x201}) {
      writer.WritePes(pid, PesPacket(pid == 0x100 || pid == 0x200 ? kStreamIdVideo : kStreamIdAudio, Bytes(100, 0x11),
                                     {.pts = 90000}));
    }
  }
  const fs::path file = zun::testing::ScratchDir() / "hevc.ts";
  WriteFile(file, writer.Take());
  const Outcome list = RunTsdemux("--programs " + Quote(file));
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("1 program=1 name=\"Mpeg\" video=256 audio=257"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("cannot_write=\"AAC audio on PID 258\"\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("- program=2 name=\"Hevc\" video=0 audio=0 teletext=0 cannot_write=\"HEVC video on PID "
                             "512, AAC audio on PID 513\"\n"),
            std::string::npos)
      << list.output;
  const Outcome asked =
      RunTsdemux("--program 2 --video " + Quote(zun::testing::ScratchDir() / "v.m2v") + " " + Quote(file));
  EXPECT_EQ(asked.status, 1) << asked.output;
  EXPECT_NE(asked.output.find("program 2: tsdemux cannot write its streams (HEVC video on PID 512, AAC audio on PID "
                              "513)"),
            std::string::npos)
      << asked.output;
}

// A piece of a recording that ends before its first sequence header has no video a decoder
// can start from: tsdemux says so and fails, writes no video (an older file stays) and still
// writes the sound it found.
TEST(TsdemuxTest, SaysSoWhenTheProgramsVideoCannotBeFound) {
  const fs::path dir = zun::testing::ScratchDir();
  const Bytes capture = ReadFile(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  // From packet 1000 (a program table follows) up to the next sequence header.
  const std::vector<std::size_t> sequences = PacketsOf(capture, kCaptureVideoPid, kSequenceHeader);
  const auto next = std::find_if(sequences.begin(), sequences.end(), [](std::size_t n) { return n > 1000; });
  ASSERT_NE(next, sequences.end());
  WriteFile(dir / "no-sequence.ts", Cut(capture, 188 * 1000, (*next - 1000) * 188));
  WriteFile(dir / "kept.m2v", Bytes{'o', 'l', 'd'});
  const Outcome run = RunTsdemux("--program 2064 --video " + Quote(dir / "kept.m2v") + " --audio " +
                                 Quote(dir / "a.mp2") + " " + Quote(dir / "no-sequence.ts"));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("no-sequence.ts: program 2064: no video on PID 4096: no sequence header to start from"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(dir / "kept.m2v"), (Bytes{'o', 'l', 'd'}));
  EXPECT_GT(fs::file_size(dir / "a.mp2"), 1000u);
}

// A recording that lost 95 % of its packets keeps pieces of its sound but not one whole
// frame: tsdemux says so and fails, as for video without a sequence header, and writes no
// sound (an older file stays). The whole capture's sound is written.
TEST(TsdemuxTest, SaysSoWhenNotOneWholeAudioFrameIsLeft) {
  const fs::path dir = zun::testing::ScratchDir();
  const fs::path capture_path = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const Bytes capture = ReadFile(capture_path);
  // The program's tables stay; of every 20 other packets, 19 are lost.
  Bytes lossy;
  for (std::size_t at = 0, n = 0; at + 188 <= capture.size(); at += 188, ++n) {
    const int pid = (capture[at + 1] & 0x1F) << 8 | capture[at + 2];
    if (pid < 0x20 || pid == kCapturePmtPid || n % 20 == 0) {
      lossy.insert(lossy.end(), capture.begin() + static_cast<std::ptrdiff_t>(at),
                   capture.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
  }
  WriteFile(dir / "lossy.ts", lossy);
  WriteFile(dir / "kept.mp2", Bytes{'o', 'l', 'd'});
  const Outcome lost = RunTsdemux("--program 2064 --audio " + Quote(dir / "kept.mp2") + " " + Quote(dir / "lossy.ts"));
  EXPECT_EQ(lost.status, 1) << lost.output;
  EXPECT_NE(lost.output.find("lossy.ts: program 2064: no audio on PID 4097: not one whole frame in the "),
            std::string::npos)
      << lost.output;
  EXPECT_EQ(ReadFile(dir / "kept.mp2"), (Bytes{'o', 'l', 'd'}));

  const Outcome whole = RunTsdemux("--program 2064 --audio " + Quote(dir / "kept.mp2") + " " + Quote(capture_path));
  EXPECT_EQ(whole.status, 0) << whole.output;
  EXPECT_GT(fs::file_size(dir / "kept.mp2"), 50000u);
}

}  // namespace

namespace {

TEST(TsdemuxTest, ChoosesTheProgramByItsNumberOrItsPlaceInTheList) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the stream and is the oracle";
  const fs::path input = TwoPrograms();
  ASSERT_FALSE(input.empty());
  const fs::path dir = zun::testing::ScratchDir();
  const Outcome list = RunTsdemux("--programs " + Quote(input));
  ASSERT_EQ(list.status, 0) << list.output;
  // The program number of each place, as the list prints it.
  std::vector<std::pair<int, int>> places;
  for (std::size_t at = 0; (at = list.output.find(" program=", at)) != std::string::npos; ++at) {
    const std::size_t line = list.output.rfind('\n', at);
    places.emplace_back(std::stoi(list.output.substr(line == std::string::npos ? 0 : line + 1)),
                        std::stoi(list.output.substr(at + 9)));
  }
  ASSERT_EQ(places.size(), 2u) << list.output;
  for (const auto& [place, number] : places) {
    const std::string name = std::to_string(number);
    ASSERT_EQ(
        RunTsdemux("--program " + name + " --video " + Quote(dir / ("n" + name + ".m2v")) + " " + Quote(input)).status,
        0);
    ASSERT_EQ(RunTsdemux("--index " + std::to_string(place) + " --video " + Quote(dir / ("p" + name + ".m2v")) + " " +
                         Quote(input))
                  .status,
              0);
    ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -v error -nostdin -y -i " + Quote(input) + " -map 0:p:" + name +
                                             ":v -c copy -f mpeg2video " + Quote(dir / ("ref" + name + ".m2v")))
                  .status,
              0);
    const Bytes by_number = ReadFile(dir / ("n" + name + ".m2v"));
    const Bytes reference = ReadFile(dir / ("ref" + name + ".m2v"));
    EXPECT_EQ(by_number, ReadFile(dir / ("p" + name + ".m2v"))) << "program " << name;
    ASSERT_GT(by_number.size(), reference.size() / 2) << "program " << name;
    EXPECT_NE(std::search(reference.begin(), reference.end(), by_number.begin(), by_number.end()), reference.end())
        << "program " << name << " is not a run of ffmpeg's extraction of it";
  }

  // A number that is no program's names the ones there are, and an older output stays.
  WriteFile(dir / "kept.m2v", Bytes{'o', 'l', 'd'});
  const Outcome wrong = RunTsdemux("--program 1 --video " + Quote(dir / "kept.m2v") + " " + Quote(input));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.output.find("no program number 1 (the programs are "), std::string::npos) << wrong.output;
  EXPECT_NE(wrong.output.find("3401"), std::string::npos) << wrong.output;
  EXPECT_EQ(ReadFile(dir / "kept.m2v"), (Bytes{'o', 'l', 'd'}));
}

TEST(TsdemuxTest, RefusesOutputsItCannotWriteAndReportsFailedWrites) {
  const fs::path input = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const fs::path dir = zun::testing::ScratchDir();
  const Outcome missing_folder =
      RunTsdemux("--program 1 --video " + Quote(dir / "no-such-folder" / "v.m2v") + " " + Quote(input));
  EXPECT_EQ(missing_folder.status, 1);
  EXPECT_NE(missing_folder.output.find("no-such-folder does not exist"), std::string::npos) << missing_folder.output;
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));

  // A full disk: every write fails.
  if (fs::exists("/dev/full")) {
    const Outcome full = RunTsdemux("--index 1 --video /dev/full --audio " + Quote(dir / "a.mp2") + " " + Quote(input));
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.output.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.output;
    const Outcome listed = RunTsdemux("--programs " + Quote(input) + " >/dev/full");
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.output.find("cannot write standard output"), std::string::npos) << listed.output;
  }
}

TEST(TsdemuxTest, RealignsAfterStrayBytesAndSaysHowManyItSkipped) {
  const fs::path input = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const fs::path dir = zun::testing::ScratchDir();
  Bytes damaged = ReadFile(input);
  ASSERT_GT(damaged.size(), 10000u);
  // Five zero bytes in the middle of a packet in the middle of the capture.
  // (Grown with resize and memmove: gcc 12 warns falsely about inserts into a byte vector.)
  const std::size_t at = damaged.size() / 188 / 2 * 188 + 100;
  damaged.resize(damaged.size() + 5);
  std::memmove(damaged.data() + at + 5, damaged.data() + at, damaged.size() - at - 5);
  std::memset(damaged.data() + at, 0, 5);
  WriteFile(dir / "damaged.ts", damaged);
  ASSERT_EQ(RunTsdemux("--index 1 --video " + Quote(dir / "clean.m2v") + " --audio " + Quote(dir / "clean.mp2") + " " +
                       Quote(input))
                .status,
            0);
  const Outcome run = RunTsdemux("--index 1 --video " + Quote(dir / "v.m2v") + " --audio " + Quote(dir / "a.mp2") +
                                 " " + Quote(dir / "damaged.ts"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("skipped 5 bytes that were not transport packets"), std::string::npos) << run.output;
  // At most the one unit that held the stray bytes differs.
  for (const char* name : {"v.m2v", "a.mp2"}) {
    const auto clean = fs::file_size(dir / ("clean" + std::string(fs::path(name).extension())));
    EXPECT_GE(fs::file_size(dir / name), clean * 98 / 100) << name;
  }
}

}  // namespace
