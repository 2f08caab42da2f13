// Recordings through the multiplexer engine, checked by our own pack reader and by
// ffmpeg/ffprobe: a broadcast capture (MPEG-2 program stream) and ffmpeg-made MPEG-1
// sources (MPEG-1 system stream).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "es_source.h"
#include "mux_driver.h"
#include "zun/testing/test_paths.h"

namespace zun::mux::testing {
namespace {

namespace fs = std::filesystem;

fs::path Capture(const char* name) {
  return zun::testing::TestData("streams") / name;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zun_mux_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Where `part` begins in `whole`, or npos.
  static std::size_t SuffixStart(const std::vector<std::uint8_t>& whole, const std::vector<std::uint8_t>& part) {
    if (part.empty() || part.size() > whole.size()) return std::string::npos;
    const std::size_t start = whole.size() - part.size();
    return std::equal(part.begin(), part.end(), whole.begin() + static_cast<std::ptrdiff_t>(start)) ? start
                                                                                                    : std::string::npos;
  }

  // The checks every recording passes; `ps` is our reading of it.
  void CheckRecording(const fs::path& rec, const ProgramStream& ps, const EsStreams& input, bool mpeg2) {
    ASSERT_TRUE(ps.ok) << ps.error;
    EXPECT_EQ(ps.mpeg2, mpeg2);
    EXPECT_EQ(ps.system_headers, 1u);
    for (std::size_t i = 1; i < ps.scr.size(); ++i) ASSERT_LT(ps.scr[i - 1], ps.scr[i]) << "pack " << i;

    // Both elementary streams arrive whole from the recording start to the input's end.
    const std::vector<std::uint8_t> video_in = Concatenate(input.video);
    const std::vector<std::uint8_t> audio_in = Concatenate(input.audio);
    const std::size_t video_start = SuffixStart(video_in, ps.video);
    const std::size_t audio_start = SuffixStart(audio_in, ps.audio);
    ASSERT_NE(video_start, std::string::npos);
    ASSERT_NE(audio_start, std::string::npos);
    EXPECT_EQ(ps.video[3], 0xB3) << "the recording starts at a sequence header";

    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Decoding reports nothing beyond what the input's own pictures give from the same start.
    int status = 0;
    const fs::path input_video = dir_ / (mpeg2 ? "in.m2v" : "in.m1v");
    WriteFile(input_video, ps.video);
    const std::set<std::string> input_messages =
        Messages(RunCapture("ffmpeg -nostdin -v error -i " + Quote(input_video) + " -f null -"));
    for (const std::string& message :
         Messages(RunCapture("ffmpeg -nostdin -v error -i " + Quote(rec) + " -f null -", &status))) {
      EXPECT_TRUE(input_messages.contains(message)) << message;
    }
    EXPECT_EQ(status, 0);
    const fs::path video_out = dir_ / "v.es";
    const fs::path audio_out = dir_ / "a.es";
    RunCapture("ffmpeg -nostdin -v error -y -i " + Quote(rec) + " -map 0:v -c copy -f " +
                   (mpeg2 ? "mpeg2video " : "mpeg1video ") + Quote(video_out) + " -map 0:a -c copy -f mp2 " +
                   Quote(audio_out),
               &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(ReadFile(video_out) == ps.video) << "ffmpeg's video differs";
    EXPECT_TRUE(ReadFile(audio_out) == ps.audio) << "ffmpeg's audio differs";

    // Decoding order and presentation after decoding, per stream, as ffprobe sees them.
    const std::string packets =
        RunCapture("ffprobe -v error -show_entries packet=stream_index,pts,dts -of csv=p=0 " + Quote(rec));
    std::istringstream lines(packets);
    std::string line;
    std::map<int, long long> last_dts;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
      int stream = 0;
      long long pts = 0;
      long long dts = 0;
      char comma = 0;
      std::istringstream fields(line);
      if (!(fields >> stream >> comma >> pts >> comma >> dts)) continue;
      ++count;
      EXPECT_GE(pts, dts) << line;
      if (last_dts.contains(stream)) {
        EXPECT_GT(dts, last_dts[stream]) << line;
      }
      last_dts[stream] = dts;
    }
    EXPECT_GT(count, 20u);
  }

  // ffmpeg's messages without the decoder's address.
  static std::set<std::string> Messages(const std::string& output) {
    std::set<std::string> messages;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t at = line.find(" @ 0x");
      const std::size_t close = line.find(']', at == std::string::npos ? 0 : at);
      if (at != std::string::npos && close != std::string::npos) line.erase(at, close - at);
      if (!line.empty()) messages.insert(line);
    }
    return messages;
  }

  fs::path dir_;
};

// While both streams are being interleaved, the presentation times of the latest video
// picture and audio frame never drift apart by more than the worker's 200 ms and one
// audio pack (the tail after the shorter stream's end is the input's own).
void CheckSkew(const ProgramStream& ps, double allowed_ms) {
  std::int64_t video = -1;
  std::int64_t audio = -1;
  double worst = 0;
  std::size_t last_video = 0;
  std::size_t last_audio = 0;
  for (std::size_t i = 0; i < ps.packets.size(); ++i) {
    (ps.packets[i].stream_id == kVideoStreamId ? last_video : last_audio) = i;
  }
  const std::size_t interleaved = std::min(last_video, last_audio);
  for (std::size_t i = 0; i <= interleaved && i < ps.packets.size(); ++i) {
    const PesPacket& packet = ps.packets[i];
    if (!packet.has_pts) continue;
    if (packet.stream_id == kVideoStreamId) video = std::max<std::int64_t>(video, packet.pts);
    if (packet.stream_id == kAudioStreamId) audio = static_cast<std::int64_t>(packet.pts);
    if (video >= 0 && audio >= 0) worst = std::max(worst, std::abs(video - audio) / 90.0);
  }
  EXPECT_LE(worst, allowed_ms);
}

// No unit arrives after its own decoding time: the SCR of the pack that carries a
// time-stamped packet is not later than that packet's DTS, or its PTS when it has no DTS.
void CheckNoUnitArrivesLate(const ProgramStream& ps) {
  ASSERT_TRUE(ps.mpeg2);
  std::size_t stamped = 0;
  std::size_t late = 0;
  double worst_ms = 0;
  for (const PesPacket& packet : ps.packets) {
    if (!packet.has_pts) continue;
    ++stamped;
    const std::uint64_t due = (packet.has_dts ? packet.dts : packet.pts) * 300;  // 27 MHz
    const std::uint64_t scr = ps.scr[packet.pack];
    if (scr <= due) continue;
    ++late;
    worst_ms = std::max(worst_ms, static_cast<double>(scr - due) / 27'000);
  }
  EXPECT_GT(stamped, 20u);
  EXPECT_EQ(late, 0u) << "of " << stamped << " time-stamped packets; the worst " << worst_ms << " ms late";
}

TEST_F(RecordingTest, NoUnitArrivesAfterItsDecodingTime) {
  for (const fs::path& capture : {Capture("sd-mpeg2-mp2.ts"), zun::testing::BinaryDir() / "broadcast" / "474000.ts"}) {
    SCOPED_TRACE(capture.filename().string());
    const ProgramStream ps = ParseProgramStream(Record(ReadTransportStream(capture), true));
    ASSERT_TRUE(ps.ok) << ps.error;
    for (std::size_t i = 1; i < ps.scr.size(); ++i) ASSERT_LT(ps.scr[i - 1], ps.scr[i]) << "pack " << i;
    CheckNoUnitArrivesLate(ps);
  }
}

// A run asked to finish in the middle of a broadcast ends by itself at the next picture:
// the video written is the input's from the recording's start up to where the header group
// of a picture begins (also when that start code is split between two samples), the
// stream ends once, and ffmpeg decodes the recording to its end with no message its input
// does not give.
TEST_F(RecordingTest, AFinishedRunEndsBeforeTheNextPicture) {
  const EsStreams input = ReadTransportStream(Capture("sd-mpeg2-mp2.ts"));
  const std::vector<std::uint8_t> video_in = Concatenate(input.video);
  const auto opens_picture = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
           (bytes[at + 3] == 0x00 || bytes[at + 3] == 0xB3 || bytes[at + 3] == 0xB8);
  };
  struct Case {
    const char* name;
    std::size_t finish_at;  // video samples taken before the finish
    bool split_start_code;  // the next picture's start code comes in two samples
  };
  const Case cases[] = {
      {"at a third", input.video.size() / 3, false},
      {"at a half, its start code split", input.video.size() / 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectingHost host;
    Multiplexer mux(host);
    mux.SetFormat(true);
    mux.SetMode(MuxMode::kVideoAndAudio);
    std::thread worker;
    std::size_t v = 0;
    std::size_t a = 0;
    auto start_worker = [&] {
      if (mux.ReadyToStart() && !worker.joinable()) {
        mux.MarkStarted();
        worker = std::thread([&] { mux.RunWorker(); });
      }
    };
    while (!mux.Draining() && (v < input.video.size() || a < input.audio.size())) {
      const bool video =
          a >= input.audio.size() || (v < input.video.size() && input.video[v].order < input.audio[a].order);
      const EsSample& sample = video ? input.video[v++] : input.audio[a++];
      start_worker();
      if (!video) {
        mux.ReceiveAudio({sample.bytes.data(), sample.bytes.size(), sample.has_time, sample.start, sample.has_time});
        continue;
      }
      if (v == c.finish_at) mux.FinishAtNextPicture();
      std::size_t split = sample.bytes.size();
      if (c.split_start_code && v > c.finish_at) {
        for (std::size_t at = 0; at + 4 <= sample.bytes.size(); ++at) {
          if (opens_picture(sample.bytes, at)) {
            split = at + 2;
            break;
          }
        }
      }
      mux.ReceiveVideo({sample.bytes.data(), split, sample.has_time, sample.start, sample.has_time});
      if (split < sample.bytes.size()) {
        mux.ReceiveVideo({sample.bytes.data() + split, sample.bytes.size() - split, false, 0, false});
      }
    }
    ASSERT_TRUE(mux.Draining()) << "the finish came before the input's end";
    ASSERT_TRUE(worker.joinable());
    worker.join();
    EXPECT_EQ(host.Ends(), 1);

    const std::vector<std::uint8_t> bytes = host.Bytes();
    const ProgramStream ps = ParseProgramStream(bytes);
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_GT(ps.video.size(), 4u);
    const auto found = std::search(video_in.begin(), video_in.end(), ps.video.begin(), ps.video.end());
    ASSERT_NE(found, video_in.end()) << "the video written is the input's";
    const std::size_t end = static_cast<std::size_t>(found - video_in.begin()) + ps.video.size();
    EXPECT_TRUE(opens_picture(video_in, end)) << "it ends where a picture's headers begin";

    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path rec = dir_ / "finished.mpg";
    const fs::path input_video = dir_ / "finished.m2v";
    WriteFile(rec, bytes);
    WriteFile(input_video, std::vector<std::uint8_t>(found, video_in.end()));
    const std::set<std::string> input_messages =
        Messages(RunCapture("ffmpeg -nostdin -v error -i " + Quote(input_video) + " -f null -"));
    for (const std::string& message :
         Messages(RunCapture("ffmpeg -nostdin -v error -i " + Quote(rec) + " -f null -"))) {
      EXPECT_TRUE(input_messages.contains(message)) << message;
    }
  }
}

TEST_F(RecordingTest, BroadcastCaptureMakesAnMpeg2ProgramStream) {
  const EsStreams input = ReadTransportStream(Capture("sd-mpeg2-mp2.ts"));
  ASSERT_GT(input.video.size(), 50u);
  ASSERT_GT(input.audio.size(), 50u);
  CollectingHost host;
  const std::vector<std::uint8_t> bytes = Record(input, true, MuxMode::kVideoAndAudio, &host);
  EXPECT_EQ(host.Ends(), 1);
  const fs::path rec = dir_ / "rec.mpg";
  WriteFile(rec, bytes);
  const ProgramStream ps = ParseProgramStream(bytes);
  CheckRecording(rec, ps, input, true);
  CheckSkew(ps, 200 + 2018 * 1000.0 / 24'000);

  // Golden start: pack header with the initial clock, the system header, then the first
  // packet, each pack a multiple of four bytes.
  ASSERT_GT(bytes.size(), 64u);
  // SCR 200 at 27 MHz: base 0, extension 200.
  const Bytes golden_pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x05, 0x91};
  EXPECT_TRUE(std::equal(golden_pack.begin(), golden_pack.end(), bytes.begin()));
  const std::size_t stuffing = bytes[13] & 0x07;
  EXPECT_EQ(bytes[13] & 0xF8, 0xF8);
  const std::uint8_t* system = &bytes[14 + stuffing];
  EXPECT_EQ(Bytes(system, system + 6), (Bytes{0, 0, 1, 0xBB, 0x00, 0x0C}));
  EXPECT_EQ(Bytes(system + 9, system + 18), (Bytes{0x04, 0x21, 0x7F, 0xC0, 0xDF, 0xFF, 0xE0, 0xFF, 0xFF}));
}

// The demultiplexer delivers video and audio on threads of their own. The audio that
// arrives while the video start-up makes the audio side ready goes into the recording like
// every other frame: the recorded audio is the input's, whole, from its first kept frame on.
TEST_F(RecordingTest, AudioFromItsOwnThreadIsRecordedWhole) {
  // The shipped broadcast sends each frame's audio well before its pictures, so the audio
  // side becomes ready from the video input.
  const EsStreams input = ReadTransportStream(zun::testing::BinaryDir() / "broadcast" / "474000.ts");
  ASSERT_GT(input.audio.size(), 50u);
  const std::vector<std::uint8_t> audio_in = Concatenate(input.audio);
  constexpr int kRecordings = 8;
  for (int recording = 0; recording < kRecordings; ++recording) {
    const ProgramStream ps = ParseProgramStream(RecordFromTwoThreads(input));
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_NE(SuffixStart(audio_in, ps.audio), std::string::npos) << "recording " << recording << " lost audio";
  }
}

TEST_F(RecordingTest, FirstVideoPacketHeaders) {
  const EsStreams input = ReadTransportStream(Capture("sd-mpeg2-mp2.ts"));
  const std::vector<std::uint8_t> bytes = Record(input, true);
  const ProgramStream ps = ParseProgramStream(bytes);
  ASSERT_TRUE(ps.ok) << ps.error;
  // The first video packet starts at the sequence header before the I picture: its PES
  // header has PTS and DTS ('0011', '0001'), the DTS B + 1 frames before the PTS.
  const auto first_video = std::find_if(ps.packets.begin(), ps.packets.end(),
                                        [](const PesPacket& p) { return p.stream_id == kVideoStreamId; });
  ASSERT_NE(first_video, ps.packets.end());
  ASSERT_TRUE(first_video->has_pts && first_video->has_dts);
  EXPECT_EQ(first_video->pts - first_video->dts, 3u * 3600) << "B = 2 at 25 frames per second";
  // Every audio packet that starts a frame carries a PTS one frame period (2160) apart
  // from its neighbours' by whole frames.
  std::uint64_t previous = 0;
  for (const PesPacket& packet : ps.packets) {
    if (packet.stream_id != kAudioStreamId || !packet.has_pts) continue;
    if (previous != 0) {
      EXPECT_EQ((packet.pts - previous) % 2160, 0u);
    }
    previous = packet.pts;
  }
}

TEST_F(RecordingTest, VideoOnlyAndAudioOnlyModes) {
  const EsStreams input = ReadTransportStream(Capture("sd-mpeg2-mp2.ts"));
  const ProgramStream video = ParseProgramStream(Record(input, true, MuxMode::kVideoOnly));
  ASSERT_TRUE(video.ok) << video.error;
  EXPECT_TRUE(video.audio.empty());
  EXPECT_NE(SuffixStart(Concatenate(input.video), video.video), std::string::npos);
  // Audio alone in both formats: the MPEG-1 start-up looks for the first I picture in a
  // video ring that this mode never fills.
  for (const bool mpeg2 : {true, false}) {
    const ProgramStream audio = ParseProgramStream(Record(input, mpeg2, MuxMode::kAudioOnly));
    ASSERT_TRUE(audio.ok) << audio.error << (mpeg2 ? " (MPEG-2)" : " (MPEG-1)");
    EXPECT_TRUE(audio.video.empty());
    EXPECT_EQ(audio.audio, Concatenate(input.audio)) << "audio alone is recorded from its first byte";
  }
}

TEST_F(RecordingTest, FfmpegMadeMpeg1SourceMakesASystemStream) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path source = dir_ / "source.ts";
  int status = 0;
  RunCapture(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=4 -f lavfi -i "
      "sine=frequency=440:sample_rate=44100:duration=4 -c:v mpeg1video -b:v 1500k -bf 2 -g 12 -c:a mp2 -b:a "
      "128k -f mpegts " +
          Quote(source),
      &status);
  ASSERT_EQ(status, 0);
  const EsStreams input = ReadTransportStream(source);
  ASSERT_GT(input.video.size(), 50u);
  const std::vector<std::uint8_t> bytes = Record(input, false);
  const fs::path rec = dir_ / "rec.mpg";
  WriteFile(rec, bytes);
  const ProgramStream ps = ParseProgramStream(bytes);
  CheckRecording(rec, ps, input, false);
}

}  // namespace
}  // namespace zun::mux::testing
