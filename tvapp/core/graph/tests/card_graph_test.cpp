// The whole DVB-T graph on the simulated card, headless: the device host plays the shipped
// broadcast as fast as the graph takes it, the null renderers count what arrives. The
// first program's pictures are the shipped video's pictures as mpvdec decodes them, and a
// switch to another program of the multiplex goes on playing them.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "card_fixture.h"
#include "com/task_memory.h"
#include "es_source.h"
#include "filter_support.h"
#include "graph_fixture.h"
#include "mkbroadcast/elementary.h"
#include "zun/testing/test_paths.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZUN_COUNTED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUN_COUNTED_HEAP 1
#endif
#endif
#ifdef ZUN_COUNTED_HEAP
// The address sanitizer's count of the bytes in live blocks (its runtime's interface; gcc
// ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zun::tvcore::testing {
namespace {

using zun::com::ComPtr;

constexpr ULONG kFirstMultiplexKhz = 474000;
constexpr ULONG kSecondMultiplexKhz = 522000;
constexpr std::size_t kFramesWanted = 40;
constexpr auto kFrameWait = std::chrono::seconds(60);
constexpr std::size_t kRecordedPictures = 150;
// The room left on the disk a recording fills: a few seconds of the first program.
constexpr rlim_t kFullDiskBytes = 2'000'000;
constexpr auto kAbortWait = std::chrono::seconds(60);
constexpr std::size_t kTimeShiftPictures = 40;
// What the paused time-shift filter stores before playback resumes from it: a few seconds
// of the program (the first program runs at about 600 kB a second).
constexpr std::uintmax_t kStoredBeforeResume = 2'000'000;
constexpr std::size_t kResumedPictures = 3 * kTimeShiftPictures;
// The decoder starts at the next sequence start; the pictures before the first two anchors
// may show what a joined stream cannot have.
constexpr std::size_t kUnsettledPictures = 2;
constexpr LONG kPlaybackMs = 60000;
// 16-bit stereo PCM of one Layer II frame.
constexpr std::size_t kPcmFrameBytes = 1152 * 2 * 2;
constexpr std::size_t kPcmSampleBytes = 4;
// The decoder starts at the first frame it finds, without the history of the frames before
// it: the first frames of a run differ from a decoding of the whole loop.
constexpr std::size_t kUnsettledPcmFrames = 2;

// What mpadec makes of the shipped audio as the broadcast loops it: the frames of one pass
// of the multiplex, three times over (a run joins the loop anywhere; the middle pass has
// the history of the loop before it). Empty when the tools are missing.
struct LoopedSound {
  std::vector<BYTE> pcm;
  std::size_t pass_bytes = 0;
};

LoopedSound MpadecOfTheLoop() {
  LoopedSound sound;
  const auto video = zun::videodec::testing::ReadBytes(zun::testing::TestData("broadcast/sd-video.m2v"));
  const auto audio = zun::videodec::testing::ReadBytes(zun::testing::TestData("broadcast/sd-audio.mp2"));
  std::string error;
  const auto pictures = zun::mkbroadcast::ReadVideo(video, &error);
  const auto frames = zun::mkbroadcast::ReadAudio(audio, &error);
  if (!pictures || !frames || frames->frame_period_90khz == 0) return sound;
  const std::size_t pass_frames =
      pictures->pictures.size() * pictures->picture_period_90khz / frames->frame_period_90khz;
  const auto folder = zun::testing::ScratchDir();
  const auto looped = folder / "looped.mp2";
  const auto pcm = folder / "looped.pcm";
  {
    std::ofstream out(looped, std::ios::binary);
    for (int pass = 0; pass < 3; ++pass) {
      for (std::size_t n = 0; n < pass_frames && n < frames->frames.size(); ++n) {
        out.write(reinterpret_cast<const char*>(frames->frames[n].data()),
                  static_cast<std::streamsize>(frames->frames[n].size()));
      }
    }
  }
  if (!zun::videodec::testing::Shell(zun::testing::ProgramPath("mpadec").string() + " --raw " +
                                     zun::mux::testing::Quote(looped) + " " + zun::mux::testing::Quote(pcm) +
                                     " 2>/dev/null")) {
    return sound;
  }
  sound.pcm = zun::videodec::testing::ReadBytes(pcm);
  sound.pass_bytes = pass_frames * kPcmFrameBytes;
  if (sound.pcm.size() != 3 * sound.pass_bytes) sound = {};
  return sound;
}

// How many whole frames of `heard` (after its unsettled start) are the loop's PCM, sample
// for sample, from wherever the run joined it; 0 when the start is not found in the loop.
std::size_t FramesMatchingTheLoop(const std::vector<BYTE>& heard, const LoopedSound& loop) {
  const std::size_t from = kUnsettledPcmFrames * kPcmFrameBytes;
  if (heard.size() < from + kPcmFrameBytes || loop.pass_bytes == 0) return 0;
  const BYTE* first = heard.data() + from;
  std::size_t joined = loop.pcm.size();
  for (std::size_t at = loop.pass_bytes; at < 2 * loop.pass_bytes; at += kPcmSampleBytes) {
    if (std::memcmp(loop.pcm.data() + at, first, kPcmFrameBytes) == 0) {
      joined = at;
      break;
    }
  }
  if (joined == loop.pcm.size()) return 0;
  std::size_t same = 0;
  for (; from + same < heard.size(); ++same) {
    const std::size_t at = loop.pass_bytes + (joined - loop.pass_bytes + same) % loop.pass_bytes;
    if (heard[from + same] != loop.pcm[at]) break;
  }
  return same / kPcmFrameBytes;
}

class CardGraphTest : public TunedCardTest {
 protected:
  // Waits for the program list and selects the program at `position` (1-based).
  std::string Select(CGraphManager& manager, int position) {
    if (manager.WaitForProgramList() != 1) return "";
    const DemuxProgramList* list = manager.GetDemuxProgramList();
    const DemuxProgram* program = list != nullptr ? list->head : nullptr;
    for (int n = 1; program != nullptr && n < position; ++n) program = program->next;
    if (program == nullptr || manager.SelectDemuxProgram(program->index) != 1) return "";
    return std::string(program->name, strnlen(program->name, sizeof(program->name)));
  }

  // Collects the MD5 of each picture the null video renderer gets.
  void Watch(CNullSink* video) {
    video->SetSampleHook([this](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      const std::string sum = zun::videodec::testing::Md5Hex(data, static_cast<size_t>(sample->GetActualDataLength()));
      std::lock_guard lock(mutex_);
      sums_.push_back(sum);
      arrived_.notify_all();
    });
  }
  // Keeps the PCM the null audio renderer gets; each run of the graph (from Hear on) apart.
  void Listen(CNullSink* audio) {
    audio->SetSampleHook([this](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::lock_guard lock(mutex_);
      heard_.back().insert(heard_.back().end(), data, data + sample->GetActualDataLength());
    });
  }
  // Starts a new run of sound: what comes after this is compared apart.
  void Hear() {
    std::lock_guard lock(mutex_);
    heard_.emplace_back();
  }
  std::vector<BYTE> Heard() {
    std::lock_guard lock(mutex_);
    return heard_.back();
  }
  // The next `count` pictures' sums.
  std::vector<std::string> NextPictures(std::size_t count) {
    std::unique_lock lock(mutex_);
    const std::size_t from = sums_.size();
    arrived_.wait_for(lock, kFrameWait, [&] { return sums_.size() >= from + count; });
    return {sums_.begin() + static_cast<std::ptrdiff_t>(from), sums_.end()};
  }

  // Waits until the paused time-shift filter has stored `bytes` in its file (the card runs
  // in the device host's process; nothing reaches the renderers meanwhile).
  static bool WaitForStored(const std::filesystem::path& file, std::uintmax_t bytes) {
    constexpr int kPolls = 6000;
    for (int poll = 0; poll < kPolls; ++poll) {
      std::error_code error;
      if (std::filesystem::file_size(file, error) >= bytes && !error) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> sums_;
  std::vector<std::vector<BYTE>> heard_{1};
};

// The shipped video's pictures as mpvdec decodes them (the renderer gets YUY2,
// de-interlaced), with those that follow the loop's wrap: the pictures of one pass of the
// multiplex three times over.
std::set<std::string> ShippedPictures() {
  const auto video = zun::videodec::testing::ReadBytes(zun::testing::TestData("broadcast/sd-video.m2v"));
  std::string error;
  const auto pictures = zun::mkbroadcast::ReadVideo(video, &error);
  if (!pictures) return {};
  const auto looped = zun::testing::ScratchDir() / "looped.m2v";
  {
    std::ofstream out(looped, std::ios::binary);
    for (int pass = 0; pass < 3; ++pass) {
      for (const auto& picture : pictures->pictures) {
        out.write(reinterpret_cast<const char*>(picture.data.data()),
                  static_cast<std::streamsize>(picture.data.size()));
      }
    }
  }
  const std::vector<std::string> shipped = zun::videodec::testing::MpvdecMd5(looped, "--format yuy2 --deinterlace 1");
  return {shipped.begin(), shipped.end()};
}

// Which picture may follow which as the loop plays (from mpvdec of three passes).
std::multimap<std::string, std::string> LoopSuccessors() {
  const auto looped = zun::testing::ScratchDir() / "looped.m2v";
  const std::vector<std::string> shipped = zun::videodec::testing::MpvdecMd5(looped, "--format yuy2 --deinterlace 1");
  std::multimap<std::string, std::string> next;
  for (std::size_t i = 1; i < shipped.size(); ++i) next.emplace(shipped[i - 1], shipped[i]);
  return next;
}

TEST_F(CardGraphTest, TheFirstProgramAndASwitchedProgramPlayTheShippedPicturesAndGiveStills) {
  const std::set<std::string> shipped_pictures = ShippedPictures();
  ASSERT_FALSE(shipped_pictures.empty());

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  CNullSink* video = NullSinkOf(manager.Graph(), CLSID_NullVideoSink);
  CNullSink* audio = NullSinkOf(manager.Graph(), CLSID_NullAudioSink);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  Watch(video);
  ASSERT_EQ(manager.Run(), 1);
  manager.ResetDemux();
  const std::string first = Select(manager, 1);
  ASSERT_FALSE(first.empty());

  auto expect_shipped_pictures = [&](const std::string& what) {
    const auto pictures = NextPictures(kFramesWanted);
    ASSERT_GE(pictures.size(), kFramesWanted) << what;
    // After the first few, every picture is one of the shipped video's pictures as mpvdec
    // decodes them.
    std::size_t known = 0;
    for (const auto& sum : pictures) known += shipped_pictures.count(sum);
    EXPECT_GE(known, pictures.size() - kUnsettledPictures) << what;
  };
  expect_shipped_pictures("program " + first);
  EXPECT_GT(audio->GetStats().bytes, 0) << "sound arrives";

  const std::string second = Select(manager, 2);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  expect_shipped_pictures("after the switch to " + second);

  // Stills from the decoder: in memory (two separate images, nothing written), and scaled
  // to 360 x 288 into a 24-bit BMP file.
  // Each still waits 500 ms for the decoder's next picture that is not a B picture, which a
  // loaded machine under the thread checker may not decode in time: a few tries.
  const auto take_still = [&](const char* path, int save, BYTE** picture, const int* size) {
    for (int tries = 0; tries < 10; ++tries) {
      if (manager.SaveSnapshot(path, save, picture, 1, size) == 1) return 1;
    }
    return 0;
  };
  BYTE* first_image = nullptr;
  BYTE* second_image = nullptr;
  ASSERT_EQ(take_still(nullptr, 0, &first_image, nullptr), 1);
  ASSERT_EQ(take_still(nullptr, 0, &second_image, nullptr), 1);
  ASSERT_NE(first_image, nullptr);
  EXPECT_NE(first_image, second_image);
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::memcpy(&width, first_image + 18, 4);
  std::memcpy(&height, first_image + 22, 4);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(std::abs(height), 576);
  CoTaskMemFree(first_image);
  CoTaskMemFree(second_image);
  const int size[2] = {360, 288};
  ASSERT_EQ(take_still("c:\\ZunCapture.tmp", 1, nullptr, size), 1);
  const auto still = std::filesystem::path(std::getenv("ZUN_DRIVE_C")) / "ZunCapture.tmp";
  ASSERT_TRUE(std::filesystem::exists(still));
  EXPECT_EQ(std::filesystem::file_size(still), 311094u);
  if (zun::testing::HaveProgram("ffprobe")) {
    const auto bmp = zun::testing::ScratchDir() / "still.bmp";
    std::filesystem::copy_file(still, bmp);
    int status = 0;
    const std::string probed = zun::mux::testing::RunCapture(
        "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 " +
            zun::mux::testing::Quote(bmp),
        &status);
    EXPECT_EQ(probed, "bmp,360,288,bgr24\n");
  }
}

// The tuning stops the graph for a tune and runs it again: the pictures and the sound go on
// after every run, on the program first chosen and, after a tune to the other shipped
// multiplex, on that multiplex's first program.
TEST_F(CardGraphTest, PicturesAndSoundGoOnAfterStopAndRunAndAfterATuneToTheOtherMultiplex) {
  const std::set<std::string> shipped_pictures = ShippedPictures();
  ASSERT_FALSE(shipped_pictures.empty());
  const LoopedSound loop = MpadecOfTheLoop();
  ASSERT_GT(loop.pass_bytes, 0u);

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  Watch(NullSinkOf(manager.Graph(), CLSID_NullVideoSink));
  Listen(NullSinkOf(manager.Graph(), CLSID_NullAudioSink));
  ASSERT_EQ(manager.Run(), 1);
  manager.ResetDemux();
  ASSERT_EQ(Select(manager, 1), "Zun One");

  std::ostringstream figures;
  auto expect_program_plays = [&](const std::string& what) {
    const auto pictures = NextPictures(kFramesWanted);
    ASSERT_GE(pictures.size(), kFramesWanted) << what;
    std::size_t known = 0;
    for (const auto& sum : pictures) known += shipped_pictures.count(sum);
    EXPECT_GE(known, pictures.size() - kUnsettledPictures) << what;
    const std::vector<BYTE> heard = Heard();
    const std::size_t frames = heard.size() / kPcmFrameBytes;
    const std::size_t matching = FramesMatchingTheLoop(heard, loop);
    EXPECT_GT(frames, kUnsettledPcmFrames + 10) << what;
    EXPECT_EQ(matching, frames - kUnsettledPcmFrames) << what << ": the sound differs from mpadec's";
    figures << what << ": " << known << " of " << pictures.size() << " pictures match mpvdec; " << matching << " of "
            << frames << " sound frames match mpadec sample for sample (the first " << kUnsettledPcmFrames
            << " skipped)\n";
  };
  expect_program_plays("first run, Zun One");

  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(manager.Stop(), 1);
    Hear();
    ASSERT_EQ(manager.Run(), 1);
    expect_program_plays("run " + std::to_string(round + 1) + " after a stop, Zun One");
  }

  // As the tuning thread tunes: stop, tune, restart the scan, run, wait for the list.
  ASSERT_EQ(manager.Stop(), 1);
  ASSERT_TRUE(Tune(kSecondMultiplexKhz));
  Hear();
  manager.ResetDemux();
  ASSERT_EQ(manager.Run(), 1);
  ASSERT_EQ(Select(manager, 1), "Riverside TV");
  expect_program_plays("after the tune to 522000 kHz, Riverside TV");
  std::ofstream(TestOutputDir() + "/run_stop_run.txt") << figures.str();
}

// The bytes the process's heap holds in live blocks: the sanitizer's count under the
// address sanitizer, the C library's otherwise.
std::size_t LiveHeapBytes() {
#ifdef ZUN_COUNTED_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Program changes as the TV window makes them, each to the other multiplex (stop, tune,
// restart the scan, run, select): after the first few, which fill what stays (the decoders'
// and the tables' first sizes), a change keeps nothing of the program before it; the
// sanitizer's leak check at the end finds nothing left either.
TEST_F(CardGraphTest, ProgramChangesKeepNothingOfThePrograms) {
  constexpr int kChanges = 24;
  constexpr int kSettlingChanges = 8;
  constexpr std::size_t kPicturesEach = 5;
  constexpr std::size_t kAllowedGrowth = 256 * 1024;
  // Pictures are only counted: the test itself keeps nothing of them.
  std::atomic<std::size_t> pictures{0};
  const auto pictures_come = [&pictures] {
    const std::size_t from = pictures.load();
    for (int poll = 0; poll < 6000; ++poll) {
      if (pictures.load() >= from + kPicturesEach) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  auto manager = std::make_unique<CGraphManager>("");
  ASSERT_EQ(manager->BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager->StopTimeShift();
  NullSinkOf(manager->Graph(), CLSID_NullVideoSink)->SetSampleHook([&pictures](IMediaSample*) { ++pictures; });
  ASSERT_EQ(manager->Run(), 1);
  manager->ResetDemux();
  ASSERT_EQ(Select(*manager, 1), "Zun One");
  ASSERT_TRUE(pictures_come());
  std::vector<std::size_t> live;
  for (int change = 1; change <= kChanges; ++change) {
    const bool second = change % 2 == 1;
    ASSERT_EQ(manager->Stop(), 1);
    ASSERT_TRUE(Tune(second ? kSecondMultiplexKhz : kFirstMultiplexKhz));
    manager->ResetDemux();
    ASSERT_EQ(manager->Run(), 1);
    ASSERT_EQ(Select(*manager, 1), second ? "Riverside TV" : "Zun One") << "change " << change;
    ASSERT_TRUE(pictures_come()) << "change " << change;
    live.push_back(LiveHeapBytes());
  }
  const std::size_t settled = live[kSettlingChanges - 1];
  const std::size_t most = *std::max_element(live.begin() + kSettlingChanges, live.end());
  std::ostringstream figures;
  for (std::size_t n = 0; n < live.size(); ++n) figures << "change " << n + 1 << ": " << live[n] << " bytes live\n";
  std::ofstream(TestOutputDir() + "/program_changes_heap.txt") << figures.str();
  EXPECT_LE(most, settled + kAllowedGrowth) << figures.str();
  ASSERT_EQ(manager->Stop(), 1);
  manager.reset();
}

// The record mode of the TV window: the graph is stopped, the file writer gets the file, the
// multiplexer's output is on for video and audio, and the graph runs. The program stream
// it writes is what ffprobe reads (one MPEG-2 video and one Layer II audio stream) and what
// the playback graph plays: the shipped pictures and the loop's sound.
TEST_F(CardGraphTest, ARecordingIsAProgramStreamThatFfprobeReadsAndThePlaybackGraphPlays) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  const std::set<std::string> shipped_pictures = ShippedPictures();
  const LoopedSound loop = MpadecOfTheLoop();
  ASSERT_GT(loop.pass_bytes, 0u);
  const auto recording = zun::testing::ScratchDir() / "recording.mpg";

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  {
    CGraphManager manager("");
    ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
    ASSERT_EQ(manager.Stop(), 1);
    ASSERT_EQ(manager.SetRecordFile(recording.c_str()), 1);
    ASSERT_EQ(manager.EnableMuxOutput(), 1);
    ASSERT_EQ(manager.SetMuxMode(0), 1);
    Watch(NullSinkOf(manager.Graph(), CLSID_NullVideoSink));
    ASSERT_EQ(manager.Run(), 1);
    manager.ResetDemux();
    ASSERT_EQ(Select(manager, 1), "Zun One");
    ASSERT_GE(NextPictures(kRecordedPictures).size(), kRecordedPictures);
    ASSERT_EQ(manager.Stop(), 1);
  }
  ASSERT_TRUE(std::filesystem::exists(recording));
  int status = 0;
  // One line per stream, "codec_name=..." and "codec_type=..." among them; sorted, as the
  // order of the streams follows which packet came first.
  std::istringstream probed(
      zun::mux::testing::RunCapture("ffprobe -v error -show_entries stream=codec_name,codec_type -of compact=p=0 " +
                                        zun::mux::testing::Quote(recording),
                                    &status));
  std::vector<std::string> stream_lines;
  for (std::string line; std::getline(probed, line);) {
    while (!line.empty() && line.back() == '|') line.pop_back();
    if (line.find("codec_type=") != std::string::npos) stream_lines.push_back(line);
  }
  std::sort(stream_lines.begin(), stream_lines.end());
  EXPECT_EQ(stream_lines,
            (std::vector<std::string>{"codec_name=mp2|codec_type=audio", "codec_name=mpeg2video|codec_type=video"}));
  std::string streams;
  for (const std::string& line : stream_lines) streams += line + "\n";
  const std::string probed_duration = zun::mux::testing::RunCapture(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 " + zun::mux::testing::Quote(recording), &status);
  const double duration = std::atof(probed_duration.c_str());
  EXPECT_GT(duration, 1.0);

  std::ostringstream figures;
  figures << "recording " << std::filesystem::file_size(recording) << " bytes; ffprobe: streams\n"
          << streams << "duration " << duration << " s\n";

  Hear();
  CGraphManager player("");
  int kind = 0;
  int seconds = -1;
  ASSERT_EQ(player.BuildPlaybackGraph(recording.c_str(), &kind, &seconds), 1) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(kind, kPlaybackVideoAndAudio);
  // Whole seconds, cut and not rounded, of the graph's duration; ffprobe's may end a fraction
  // of a second apart from it (it takes the later of the streams' ends): 7.008 s may read 6.
  constexpr double kDurationSlack = 0.25;
  EXPECT_LE(seconds, duration + kDurationSlack);
  EXPECT_GE(seconds, std::floor(duration - kDurationSlack));
  Watch(NullSinkOf(player.Graph(), CLSID_NullVideoSink));
  Listen(NullSinkOf(player.Graph(), CLSID_NullAudioSink));
  std::size_t before = 0;
  {
    std::lock_guard lock(mutex_);
    before = sums_.size();
  }
  ASSERT_EQ(player.Run(), 1);
  LONG code = 0;
  ComPtr<IMediaEvent> events = ComPtr<IGraphBuilder>(player.Graph()).As<IMediaEvent>();
  ASSERT_EQ(events->WaitForCompletion(kPlaybackMs, &code), S_OK);
  LONGLONG position = 0;
  LONGLONG stop = 0;
  EXPECT_EQ(player.GetPositions(&position, &stop), 1) << "the end";
  EXPECT_EQ(stop / 10'000'000, seconds);
  std::vector<std::string> played;
  {
    std::lock_guard lock(mutex_);
    played.assign(sums_.begin() + static_cast<std::ptrdiff_t>(before), sums_.end());
  }
  std::size_t known = 0;
  for (const auto& sum : played) known += shipped_pictures.count(sum);
  EXPECT_GE(played.size(), kRecordedPictures / 2);
  EXPECT_GE(known, played.size() - kUnsettledPictures);
  const std::vector<BYTE> heard = Heard();
  const std::size_t frames = heard.size() / kPcmFrameBytes;
  const std::size_t matching = FramesMatchingTheLoop(heard, loop);
  EXPECT_GT(frames, kUnsettledPcmFrames + 10);
  EXPECT_EQ(matching, frames - kUnsettledPcmFrames) << "the recording's sound differs from mpadec's";
  figures << "played back: kind " << kind << ", " << seconds << " s; " << known << " of " << played.size()
          << " pictures match mpvdec; " << matching << " of " << frames
          << " sound frames match mpadec sample for sample (the first " << kUnsettledPcmFrames << " skipped)\n";

  // From the middle to the end: about half of the pictures again, the shipped ones.
  ASSERT_EQ(player.Stop(), 1);
  EXPECT_EQ(player.SeekTo(seconds / 2), seconds / 2);
  EXPECT_EQ(player.GetPositionSeconds(), seconds / 2);
  {
    std::lock_guard lock(mutex_);
    before = sums_.size();
  }
  ASSERT_EQ(player.Run(), 1);
  ASSERT_EQ(events->WaitForCompletion(kPlaybackMs, &code), S_OK);
  EXPECT_EQ(player.IsPlaybackAtEnd(&position), 1);
  ASSERT_EQ(player.Stop(), 1);
  std::vector<std::string> second_half;
  {
    std::lock_guard lock(mutex_);
    second_half.assign(sums_.begin() + static_cast<std::ptrdiff_t>(before), sums_.end());
  }
  std::size_t known_again = 0;
  for (const auto& sum : second_half) known_again += shipped_pictures.count(sum);
  EXPECT_NEAR(static_cast<double>(second_half.size()), played.size() / 2.0, played.size() / 8.0);
  EXPECT_GE(known_again, second_half.size() - kUnsettledPictures);
  EXPECT_EQ(player.SeekTo(0), 0);
  EXPECT_EQ(player.GetPositionSeconds(), 0);
  figures << "seek to " << seconds / 2 << " s: " << known_again << " of " << second_half.size()
          << " pictures to the end match mpvdec; seek to 0: position " << player.GetPositionSeconds() << "\n";
  std::ofstream(TestOutputDir() + "/recording.txt") << figures.str();
}

// A recording onto a disk that fills up. The file writer's failed write reaches the graph
// manager as EC_ERRORABORT, announced to the video owner; the next DrainEvents ends the
// recording and hands the failure to its caller, and the live picture goes on. The file
// keeps the whole packs written before the disk filled: it reads as a program stream to
// its last byte, ffprobe finds its video and sound, and later runs of the graph (the TV
// window's return to live) leave it as it is.
TEST_F(CardGraphTest, ARecordingOntoAFullDiskEndsKeepingItsFileAndTellsTheOwner) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  const auto recording = zun::testing::ScratchDir() / "full_disk.mpg";

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  ASSERT_NE(manager.MediaEvent(), nullptr) << "the DVB-T graph's events reach its owner";
  ASSERT_EQ(manager.Stop(), 1);
  ASSERT_EQ(manager.SetRecordFile(recording.c_str()), 1);
  ASSERT_EQ(manager.EnableMuxOutput(), 1);
  ASSERT_EQ(manager.SetMuxMode(0), 1);
  Watch(NullSinkOf(manager.Graph(), CLSID_NullVideoSink));
  GraphEvents events;
  {
    const FileSizeLimit full_disk(kFullDiskBytes);
    ASSERT_TRUE(full_disk.Set());
    ASSERT_EQ(manager.Run(), 1);
    manager.ResetDemux();
    ASSERT_EQ(Select(manager, 1), "Zun One");
    const auto deadline = std::chrono::steady_clock::now() + kAbortWait;
    while (SUCCEEDED(events.recording_error) && std::chrono::steady_clock::now() < deadline) {
      events = manager.DrainEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(events.recording_error, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  EXPECT_GE(NextPictures(kFramesWanted).size(), kFramesWanted) << "live after the recording ended";
  const std::uintmax_t kept = std::filesystem::file_size(recording);
  EXPECT_GT(kept, kFullDiskBytes / 2);
  EXPECT_LE(kept, kFullDiskBytes);

  ASSERT_EQ(manager.Stop(), 1);
  ASSERT_EQ(manager.Run(), 1);
  EXPECT_GE(NextPictures(kFramesWanted).size(), kFramesWanted) << "live after a stop and run";
  ASSERT_EQ(manager.Stop(), 1);
  EXPECT_EQ(manager.DrainEvents().recording_error, S_OK) << "no recording runs any more";
  EXPECT_EQ(std::filesystem::file_size(recording), kept) << "later runs leave the file as it is";

  const zun::mux::testing::ProgramStream stream =
      zun::mux::testing::ParseProgramStream(zun::mux::testing::ReadFile(recording));
  EXPECT_TRUE(stream.ok) << stream.error;
  EXPECT_TRUE(stream.mpeg2);
  EXPECT_GT(stream.video.size(), kept / 2);
  EXPECT_FALSE(stream.audio.empty());
  int status = 0;
  const std::string probed = zun::mux::testing::RunCapture(
      "ffprobe -v error -show_entries stream=codec_name:format=duration -of compact=p=0 " +
          zun::mux::testing::Quote(recording),
      &status);
  EXPECT_EQ(status, 0) << probed;
  EXPECT_NE(probed.find("codec_name=mpeg2video"), std::string::npos) << probed;
  EXPECT_NE(probed.find("codec_name=mp2"), std::string::npos) << probed;
  std::ofstream(TestOutputDir() + "/full_disk_recording.txt")
      << "disk full at " << kFullDiskBytes << " bytes: the recording ended with "
      << "0x" << std::hex << static_cast<std::uint32_t>(events.recording_error) << std::dec << "; the file keeps "
      << kept << " bytes of whole packs (" << stream.video.size() << " video, " << stream.audio.size()
      << " audio); ffprobe:\n"
      << probed;
}

// The card stops answering during a recording: its device host is killed. The capture
// filter's stream ends with EC_ERRORABORT and the error a request to an absent host gets,
// announced to the video owner; the next DrainEvents ends the recording and hands that
// error to its caller. The file keeps the whole packs written before: it reads as a
// program stream to its last byte with video and sound, and later runs of the graph (the
// TV window's return to live) leave it as it is.
TEST_F(CardGraphTest, ARecordingWhoseCardStopsAnsweringEndsKeepingItsFileAndTellsTheOwner) {
  const auto recording = zun::testing::ScratchDir() / "card_gone.mpg";
  constexpr std::uintmax_t kRecordedBeforeTheEnd = 1'000'000;

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  ASSERT_NE(manager.MediaEvent(), nullptr) << "the DVB-T graph's events reach its owner";
  ASSERT_EQ(manager.Stop(), 1);
  ASSERT_EQ(manager.SetRecordFile(recording.c_str()), 1);
  ASSERT_EQ(manager.EnableMuxOutput(), 1);
  ASSERT_EQ(manager.SetMuxMode(0), 1);
  Watch(NullSinkOf(manager.Graph(), CLSID_NullVideoSink));
  ASSERT_EQ(manager.Run(), 1);
  manager.ResetDemux();
  ASSERT_EQ(Select(manager, 1), "Zun One");
  const auto recorded = [&] {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(recording, error);
    return error ? 0 : size;
  };
  for (const auto deadline = std::chrono::steady_clock::now() + kAbortWait;
       recorded() < kRecordedBeforeTheEnd && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(recorded(), kRecordedBeforeTheEnd) << "the recording grows";
  EXPECT_EQ(manager.DrainEvents().recording_error, S_OK) << "no failure while the card answers";

  KillHost();
  GraphEvents events;
  for (const auto deadline = std::chrono::steady_clock::now() + kAbortWait;
       SUCCEEDED(events.recording_error) && std::chrono::steady_clock::now() < deadline;) {
    events = manager.DrainEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(events.recording_error, HRESULT_FROM_WIN32(ERROR_NOT_READY));
  const std::uintmax_t kept = recorded();
  EXPECT_GE(kept, kRecordedBeforeTheEnd);
  ASSERT_EQ(manager.Stop(), 1);
  ASSERT_EQ(manager.Run(), 1);
  ASSERT_EQ(manager.Stop(), 1);
  EXPECT_EQ(manager.DrainEvents().recording_error, S_OK) << "no recording runs any more";
  EXPECT_EQ(recorded(), kept) << "later runs leave the file as it is";

  const zun::mux::testing::ProgramStream stream =
      zun::mux::testing::ParseProgramStream(zun::mux::testing::ReadFile(recording));
  EXPECT_TRUE(stream.ok) << stream.error;
  EXPECT_GT(stream.video.size(), kept / 2);
  EXPECT_FALSE(stream.audio.empty());
}

// Time-shift as the TV window drives it on a running graph: the time-shift filter gets its
// file and stores instead of passing on; on resume it plays what it stored, later: the
// shipped pictures one after the other as the loop has them, none lost, and the loop's
// sound sample for sample.
TEST_F(CardGraphTest, TimeShiftPauseAndResumeDeliverTheStoredPicturesAndSoundLater) {
  const std::set<std::string> shipped_pictures = ShippedPictures();
  ASSERT_FALSE(shipped_pictures.empty());
  const std::multimap<std::string, std::string> successors = LoopSuccessors();
  const LoopedSound loop = MpadecOfTheLoop();
  ASSERT_GT(loop.pass_bytes, 0u);

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  Watch(NullSinkOf(manager.Graph(), CLSID_NullVideoSink));
  Listen(NullSinkOf(manager.Graph(), CLSID_NullAudioSink));
  ASSERT_EQ(manager.Run(), 1);
  manager.ResetDemux();
  ASSERT_EQ(Select(manager, 1), "Zun One");
  ASSERT_GE(NextPictures(kTimeShiftPictures).size(), kTimeShiftPictures) << "live";

  // The TV window names the file on its save drive.
  ASSERT_EQ(manager.SetTimeShiftFile("c:\\TimeShift.mpg"), 1);
  const auto file = std::filesystem::path(std::getenv("ZUN_DRIVE_C")) / "TimeShift.mpg";
  ASSERT_EQ(manager.StartTimeShift(), 1);
  EXPECT_EQ(manager.IsTimeShiftActive(), 1);
  ASSERT_TRUE(WaitForStored(file, kStoredBeforeResume));
  Hear();
  ASSERT_EQ(manager.StopTimeShiftWriting(), 1);  // the control panel's Play: resume from the buffer
  // The stored sound starts a little after the stored pictures: take a few seconds.
  const std::vector<std::string> later = NextPictures(kResumedPictures);
  ASSERT_GE(later.size(), kResumedPictures) << "after resume";
  EXPECT_TRUE(std::filesystem::exists(file));

  std::size_t known = 0;
  std::size_t in_order = 0;
  for (std::size_t i = 0; i < later.size(); ++i) {
    known += shipped_pictures.count(later[i]);
    if (i == 0) continue;
    const auto [from, to] = successors.equal_range(later[i - 1]);
    in_order += std::any_of(from, to, [&](const auto& pair) { return pair.second == later[i]; }) ? 1 : 0;
  }
  EXPECT_GE(known, later.size() - kUnsettledPictures);
  EXPECT_GE(in_order, later.size() - 1 - kUnsettledPictures) << "pictures were lost or reordered";
  const std::vector<BYTE> heard = Heard();
  const std::size_t frames = heard.size() / kPcmFrameBytes;
  const std::size_t matching = FramesMatchingTheLoop(heard, loop);
  EXPECT_GT(frames, kUnsettledPcmFrames + 10);
  EXPECT_EQ(matching, frames - kUnsettledPcmFrames) << "the time-shifted sound differs from mpadec's";
  std::ofstream(TestOutputDir() + "/timeshift.txt")
      << "after resume: " << known << " of " << later.size() << " pictures match mpvdec, " << in_order
      << " follow their predecessor as the loop has it; " << matching << " of " << frames
      << " sound frames match mpadec sample for sample (the first " << kUnsettledPcmFrames << " skipped)\n";
}

// The control panel's forward while playing from the buffer: the next stored video sample
// moves playback at least ten seconds of stored pictures ahead, or, when less is stored,
// returns the filter to live; either way the decoders are flushed once and the pictures
// after the skip go on being the shipped ones. (The card delivers as fast as the graph
// takes it while the buffer plays at the stream's pace, so how much is stored by then
// depends on the machine's speed.)
TEST_F(CardGraphTest, SkipForwardFromTheBufferJumpsAheadWithOneFlush) {
  const std::set<std::string> shipped_pictures = ShippedPictures();
  ASSERT_FALSE(shipped_pictures.empty());

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  CNullSink* video = NullSinkOf(manager.Graph(), CLSID_NullVideoSink);
  ASSERT_NE(video, nullptr);
  Watch(video);
  ASSERT_EQ(manager.Run(), 1);
  manager.ResetDemux();
  ASSERT_EQ(Select(manager, 1), "Zun One");
  ASSERT_GE(NextPictures(kTimeShiftPictures).size(), kTimeShiftPictures) << "live";

  // Skipping is refused while nothing plays from the buffer; the wrapper still says 1.
  EXPECT_EQ(manager.StartTimeShiftPlayback(), 1);
  EXPECT_EQ(manager.IsTimeShiftActive(), 0);

  ASSERT_EQ(manager.SetTimeShiftFile("c:\\TimeShift.mpg"), 1);
  const auto file = std::filesystem::path(std::getenv("ZUN_DRIVE_C")) / "TimeShift.mpg";
  ASSERT_EQ(manager.StartTimeShift(), 1);
  ASSERT_TRUE(WaitForStored(file, kStoredBeforeResume));
  ASSERT_EQ(manager.StopTimeShiftWriting(), 1);
  ASSERT_GE(NextPictures(kTimeShiftPictures).size(), kTimeShiftPictures) << "from the buffer";
  ASSERT_EQ(manager.IsTimeShiftActive(), 1);
  const LONG flushes = video->GetStats().flushes;

  ASSERT_EQ(manager.StartTimeShiftPlayback(), 1);
  const std::vector<std::string> after = NextPictures(kResumedPictures);
  ASSERT_GE(after.size(), kResumedPictures) << "after the skip";
  const bool live = manager.IsTimeShiftActive() == 0;
  // Still in the buffer, the skip alone flushed. Back at live, either the skip found less than
  // its span stored and went straight back, or it jumped ahead and the stored pictures after
  // the jump ran out while these were drawn, which flushes once more.
  const LONG skip_flushes = video->GetStats().flushes - flushes;
  if (live) {
    EXPECT_GE(skip_flushes, 1) << "the skip did not flush the decoders";
    EXPECT_LE(skip_flushes, 2) << "the skip and the buffer's end flushed the decoders more than once each";
  } else {
    EXPECT_EQ(skip_flushes, 1) << "the skip did not flush the decoders once";
  }
  std::size_t known = 0;
  for (const std::string& picture : after) known += shipped_pictures.count(picture);
  // The decoder starts again at the next sequence start after each flush.
  EXPECT_GE(known, after.size() - kUnsettledPictures * static_cast<std::size_t>(std::max<LONG>(skip_flushes, 1)));
  std::ofstream(TestOutputDir() + "/timeshift_skip.txt")
      << "skip forward from the buffer: " << skip_flushes << " flush(es) of the decoders, " << known << " of "
      << after.size() << " pictures after it match mpvdec; "
      << (live ? "back to live" : "still playing from the buffer") << "\n";
}

}  // namespace
}  // namespace zun::tvcore::testing
