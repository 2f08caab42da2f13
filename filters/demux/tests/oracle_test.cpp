// The demultiplexer against ffprobe and ffmpeg: program lists of the shipped captures and
// of ffmpeg-made multiplexes, and the selected program's elementary streams of captures,
// program streams and MPEG-1 system streams fed in odd chunk sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "recording_sink.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::demux {
namespace {

using testing::RecordingSink;
using zun::testing::Bytes;
using zun::testing::HaveProgram;
using zun::testing::ScratchDir;
using zun::testing::TestData;
namespace fs = std::filesystem;

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProbedProgram {
  int number = 0;
  int pmt_pid = 0;
  std::string name;
  int video_pid = 0;
  int audio_pid = 0;
};

// ffprobe's programs that have streams (a PMT), by number.
std::map<int, ProbedProgram> ProbePrograms(const fs::path& file) {
  const std::string out = zun::testing::RunCommand("ffprobe -v error -show_programs -of flat " + Quote(file));
  std::map<int, ProbedProgram> by_position;
  std::istringstream lines(out);
  std::string line;
  const std::regex program_field(R"(programs\.program\.(\d+)\.(.*)=\"?([^"]*)\"?)");
  const std::regex stream_field(R"(streams\.stream\.(\d+)\.(codec_type|id))");
  std::map<std::pair<int, int>, std::pair<std::string, int>> streams;  // (program, stream) -> type, pid
  std::smatch match;
  while (std::getline(lines, line)) {
    if (!std::regex_match(line, match, program_field)) continue;
    const int position = std::stoi(match[1]);
    const std::string key = match[2];
    const std::string value = match[3];
    ProbedProgram& program = by_position[position];
    if (key == "program_num") program.number = std::stoi(value);
    if (key == "pmt_pid") program.pmt_pid = std::stoi(value);
    if (key == "tags.service_name") program.name = value;
    std::smatch stream;
    if (std::regex_match(key, stream, stream_field)) {
      auto& entry = streams[{position, std::stoi(stream[1])}];
      if (stream[2] == "codec_type") entry.first = value;
      if (stream[2] == "id") entry.second = static_cast<int>(std::stol(value, nullptr, 16));
    }
  }
  for (const auto& [key, entry] : streams) {
    ProbedProgram& program = by_position[key.first];
    if (entry.first == "video" && program.video_pid == 0) program.video_pid = entry.second;
    if (entry.first == "audio" && program.audio_pid == 0) program.audio_pid = entry.second;
  }
  std::map<int, ProbedProgram> programs;
  for (const auto& [position, program] : by_position) {
    if (program.video_pid != 0 || program.audio_pid != 0) programs[program.number] = program;
  }
  return programs;
}

// A service name without its leading character-table byte (EN 300 468 Annex A), which
// ffprobe drops and the list keeps.
std::string Printable(const char* name) {
  std::string text(name, strnlen(name, 100));
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 0x20) text.erase(text.begin());
  return text;
}

void ExpectListMatchesProbe(const fs::path& file) {
  SCOPED_TRACE(file.string());
  const Bytes stream = ReadFile(file);
  RecordingSink sink;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  testing::Feed(core, stream, 5 * kTsPacketSize);
  core.EndOfStream();  // the file ends: the list holds what arrived
  const auto probed = ProbePrograms(file);
  const DemuxProgramList* list = core.GetProgramList();
  if (probed.empty() && list == nullptr) return;  // no PMT in the capture: nothing to list
  ASSERT_NE(list, nullptr);
  std::map<int, const DemuxProgram*> ours;
  for (const DemuxProgram* p = list->head; p != nullptr; p = p->next) ours.emplace(p->mpegProgramNumber, p);
  ASSERT_EQ(ours.size(), probed.size());
  for (const auto& [number, expected] : probed) {
    ASSERT_TRUE(ours.contains(number)) << number;
    const DemuxProgram& program = *ours[number];
    EXPECT_EQ(program.videoPid, expected.video_pid) << number;
    EXPECT_EQ(program.audioPid, expected.audio_pid) << number;
    if (!expected.name.empty()) {
      EXPECT_EQ(Printable(program.name), expected.name) << number;
      EXPECT_EQ(program.serviceId, number);
    }
  }
}

class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg and ffprobe are the oracles";
  }
};

TEST_F(OracleTest, ProgramListsOfTheShippedCapturesMatchFfprobe) {
  for (const char* name : {"eit-a.ts", "eit-b.ts", "sd-mpeg2-mp2.ts", "teletext-sdt.ts"}) {
    ExpectListMatchesProbe(TestData(std::string("streams/") + name));
  }
}

// A multiplex of three programs with service names and ids, made by ffmpeg.
fs::path MakeMultiProgramStream() {
  const fs::path out = ScratchDir() / "three_programs.ts";
  std::string command = "ffmpeg -v error -y";
  for (int i = 0; i < 3; ++i) {
    command += " -f lavfi -i testsrc=size=176x144:rate=25:duration=2 -f lavfi -i sine=frequency=" +
               std::to_string(300 + 100 * i) + ":duration=2";
  }
  for (int i = 0; i < 6; ++i) command += " -map " + std::to_string(i);
  command += " -c:v mpeg2video -c:a mp2 -b:a 128k -mpegts_transport_stream_id 77 -mpegts_original_network_id 88";
  const char* names[] = {"Alpha", "Beta One", "Gamma"};
  for (int i = 0; i < 3; ++i) {
    command += " -program program_num=" + std::to_string(100 + i) + ":title=" + std::string("'") + names[i] +
               "':st=" + std::to_string(2 * i) + ":st=" + std::to_string(2 * i + 1);
  }
  command += " " + Quote(out) + " </dev/null";
  EXPECT_EQ(zun::testing::RunCommandStatus(command).status, 0);
  return out;
}

TEST_F(OracleTest, ProgramListOfAnFfmpegMultiplexMatchesFfprobe) {
  const fs::path file = MakeMultiProgramStream();
  ExpectListMatchesProbe(file);
  RecordingSink sink;
  DemuxCore core(sink);
  testing::Feed(core, ReadFile(file), 3 * kTsPacketSize);
  ASSERT_NE(core.GetProgramList(), nullptr);
  EXPECT_EQ(core.GetProgramList()->head->transportStreamId, 77);
  EXPECT_EQ(core.GetProgramList()->head->originalNetworkId, 88);
}

// The pictures ffmpeg decodes from a video elementary stream.
int DecodedPictures(const Bytes& video, const char* name) {
  const fs::path file = ScratchDir() / name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(video.data()), static_cast<std::streamsize>(video.size()));
  const std::string out = zun::testing::RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 " +
      Quote(file));
  return out.empty() ? 0 : std::stoi(out);
}

// Whether `tail` is the end of `whole`.
bool EndsWith(const Bytes& whole, const Bytes& tail) {
  return !tail.empty() && tail.size() <= whole.size() && std::equal(tail.rbegin(), tail.rend(), whole.rbegin());
}

// ffmpeg's elementary stream of `map` in `file`, raw.
Bytes Extract(const fs::path& file, const std::string& map, const char* format, const char* name) {
  const fs::path out = ScratchDir() / name;
  const std::string command = "ffmpeg -v error -y -i " + Quote(file) + " -map " + map + " -c copy -f " + format + " " +
                              Quote(out) + " </dev/null";
  EXPECT_EQ(zun::testing::RunCommandStatus(command).status, 0) << command;
  return ReadFile(out);
}

// Feeds `file` in odd chunk sizes and checks that the video and audio outputs are each one
// run of ffmpeg's extraction, and not empty.
void ExpectOutputsWithinExtraction(const fs::path& file, int input_mode, int program_index,
                                   const std::string& video_map, const std::string& audio_map,
                                   const char* video_format = "mpeg2video") {
  SCOPED_TRACE(file.string());
  const Bytes stream = ReadFile(file);
  const Bytes video = Extract(file, video_map, video_format, "video.es");
  const Bytes audio = Extract(file, audio_map, "mp2", "audio.es");
  // Transport streams arrive in whole packets; program streams in any cut.
  const std::vector<std::size_t> chunks = input_mode == kInputTransport
                                              ? std::vector<std::size_t>{3 * 188, 37 * 188, 349 * 188}
                                              : std::vector<std::size_t>{1000, 4097, 65536};
  for (std::size_t chunk : chunks) {
    RecordingSink sink;
    sink.now = 0;
    DemuxCore core(sink);
    core.SetInputMode(input_mode);
    if (input_mode == kInputTransport) {
      core.SetAutoSelect(0);
      // Scan first (in samples the size a capture delivers), then select and play the
      // stream from the start in the odd chunk size.
      testing::Feed(core, stream, 64 * kTsPacketSize);
      ASSERT_NE(core.GetProgramList(), nullptr);
      ASSERT_EQ(core.SelectProgram(program_index), 1);
    }
    testing::Feed(core, stream, chunk);
    const Bytes our_video = sink.Concat(PinKind::kVideo);
    const Bytes our_audio = sink.Concat(PinKind::kAudio);
    EXPECT_GT(our_video.size(), video.size() / 2) << chunk;
    EXPECT_GT(our_audio.size(), audio.size() / 2) << chunk;
    EXPECT_TRUE(testing::ContainsRun(video, our_video)) << chunk;
    EXPECT_TRUE(testing::ContainsRun(audio, our_audio)) << chunk;
    // To the end of the file: the last units come out at its end, and the video decodes
    // with all of ffmpeg's pictures but those before the first sequence header after the
    // selection.
    core.EndOfStream();
    const Bytes whole_video = sink.Concat(PinKind::kVideo);
    const Bytes whole_audio = sink.Concat(PinKind::kAudio);
    EXPECT_TRUE(EndsWith(video, whole_video)) << chunk;
    EXPECT_TRUE(EndsWith(audio, whole_audio)) << chunk;
    if (chunk == chunks.front()) {
      constexpr int kGroupOfPictures = 12;
      EXPECT_GE(DecodedPictures(whole_video, "ours.m2v"), DecodedPictures(video, "theirs.m2v") - kGroupOfPictures);
    }
  }
}

TEST_F(OracleTest, CaptureOutputsEqualFfmpegExtraction) {
  ExpectOutputsWithinExtraction(TestData("streams/sd-mpeg2-mp2.ts"), kInputTransport, 1, "0:v:0", "0:a:0");
}

TEST_F(OracleTest, MultiplexProgramOutputsEqualFfmpegExtraction) {
  const fs::path file = MakeMultiProgramStream();
  // The second program of the list is ffmpeg's program 101: its streams 2 and 3.
  ExpectOutputsWithinExtraction(file, kInputTransport, 2, "0:p:101:v", "0:p:101:a");
}

// The stream with every `nth` packet lost, counting from the `nth`.
Bytes LoseEveryNth(const Bytes& stream, std::size_t nth) {
  Bytes out;
  const std::size_t packets = stream.size() / kTsPacketSize;
  for (std::size_t i = 0; i < packets; ++i) {
    if ((i + 1) % nth == 0) continue;
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(i * kTsPacketSize),
               stream.begin() + static_cast<std::ptrdiff_t>((i + 1) * kTsPacketSize));
  }
  return out;
}

// The video units (from one unit start to the next) of `pid` that lose a packet when every
// `nth` packet is lost.
int DamagedUnits(const Bytes& stream, int pid, std::size_t nth) {
  int damaged = 0;
  bool unit_damaged = false;
  const std::size_t packets = stream.size() / kTsPacketSize;
  for (std::size_t i = 0; i < packets; ++i) {
    const TsHeader header = ParseTsHeader(&stream[i * kTsPacketSize]);
    if (header.pid != pid) continue;
    if (header.payload_unit_start) {
      damaged += unit_damaged ? 1 : 0;
      unit_damaged = false;
    }
    if ((i + 1) % nth == 0) unit_damaged = true;
  }
  return damaged + (unit_damaged ? 1 : 0);
}

// The selected program's video and audio of `stream` from the core, played to its end.
std::pair<Bytes, Bytes> PlayToTheEnd(const Bytes& stream, const DemuxProgramList& programs) {
  RecordingSink sink;
  sink.now = 0;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  core.SetProgramList(programs);
  core.SelectProgram(1);
  testing::Feed(core, stream, 64 * kTsPacketSize);
  core.EndOfStream();
  return {sink.Concat(PinKind::kVideo), sink.Concat(PinKind::kAudio)};
}

// Lost packets cost the packets lost, not whole pictures: the video that is left decodes
// with all but the pictures that lost a packet.
TEST_F(OracleTest, LostPacketsCostOnlyWhatWasLost) {
  const Bytes stream = ReadFile(TestData("streams/sd-mpeg2-mp2.ts"));
  RecordingSink scan_sink;
  DemuxCore scan(scan_sink);
  scan.SetAutoSelect(0);
  testing::Feed(scan, stream, 64 * kTsPacketSize);
  scan.EndOfStream();
  const DemuxProgramList* programs = scan.GetProgramList();
  ASSERT_NE(programs, nullptr);
  ASSERT_GE(programs->count, 1);
  const auto [whole_video, whole_audio] = PlayToTheEnd(stream, *programs);
  const int whole_pictures = DecodedPictures(whole_video, "whole.m2v");
  ASSERT_GT(whole_pictures, 0);
  for (const std::size_t nth : {std::size_t{50}, std::size_t{7}}) {
    SCOPED_TRACE("one packet in " + std::to_string(nth) + " lost");
    const Bytes damaged = LoseEveryNth(stream, nth);
    const auto [video, audio] = PlayToTheEnd(damaged, *programs);
    const double video_kept = static_cast<double>(video.size()) / static_cast<double>(whole_video.size());
    const double audio_kept = static_cast<double>(audio.size()) / static_cast<double>(whole_audio.size());
    const int pictures = DecodedPictures(video, "damaged.m2v");
    const int damaged_units = DamagedUnits(stream, programs->head->videoPid, nth);
    std::printf(
        "one packet in %zu lost: video bytes kept %.1f %% (%zu of %zu), audio %.1f %%, pictures decoded %d of "
        "%d, %d pictures damaged\n",
        nth, 100 * video_kept, video.size(), whole_video.size(), 100 * audio_kept, pictures, whole_pictures,
        damaged_units);
    // Each lost packet costs its own bytes (and, at a sequence header, the pictures up to the next).
    EXPECT_GE(video_kept, nth == 50 ? 0.9 : 0.7);
    EXPECT_GE(audio_kept, nth == 50 ? 0.9 : 0.7);
    // Nearly every picture loses a packet at one in 50; the decoder conceals the loss.
    if (nth == 50) {
      EXPECT_GE(pictures, whole_pictures * 9 / 10);
    }
  }
}

fs::path MakeProgramStream(const char* format, const char* video_codec, const char* name) {
  const fs::path out = ScratchDir() / name;
  const std::string command = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=3 ") +
                              "-f lavfi -i sine=frequency=500:duration=3 -c:v " + video_codec +
                              " -c:a mp2 -b:a 128k -f " + format + " " + Quote(out) + " </dev/null";
  EXPECT_EQ(zun::testing::RunCommandStatus(command).status, 0) << command;
  return out;
}

TEST_F(OracleTest, ProgramStreamOutputsEqualFfmpegExtraction) {
  ExpectOutputsWithinExtraction(MakeProgramStream("vob", "mpeg2video", "program.vob"), kInputMpeg2Program, 0, "0:v:0",
                                "0:a:0");
}

TEST_F(OracleTest, SystemStreamOutputsEqualFfmpegExtraction) {
  ExpectOutputsWithinExtraction(MakeProgramStream("mpeg", "mpeg1video", "system.mpg"), kInputMpeg1System, 0, "0:v:0",
                                "0:a:0", "mpeg1video");
}

}  // namespace
}  // namespace zun::demux
