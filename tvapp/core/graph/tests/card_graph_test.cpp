// The whole DVB-T graph on the simulated card, headless: the device host plays the shipped
// broadcast as fast as the graph takes it, the null renderers count what arrives. The
// first program's pictures are the shipped video's pictures as mpvdec decodes them, and a
// switch to another program of the multiplex goes on playing them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "com/task_memory.h"
#include "es_source.h"
#include "filter_support.h"
#include "graph_fixture.h"
#include "tunelink/tunelink.h"
#include "win/clock.h"
#include "zun/testing/test_paths.h"

extern char** environ;

namespace zun::tvcore::testing {
namespace {

using zun::com::ComPtr;

constexpr ULONG kFirstMultiplexKhz = 474000;
constexpr int kLockPolls = 200;
constexpr std::size_t kFramesWanted = 40;
constexpr auto kFrameWait = std::chrono::seconds(60);

CNullSink* SinkOf(IGraphBuilder* graph, const CLSID& clsid) {
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.Put());
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    CLSID id{};
    filter->GetClassID(&id);
    if (id == clsid) return dynamic_cast<CNullSink*>(filter.Get());
  }
  return nullptr;
}

class CardGraphTest : public GraphTestBase {
 protected:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = DEVICEHOST_PROGRAM;
    std::string virtual_clock = "--virtual-clock";
    char* argv[] = {program.data(), virtual_clock.data(), nullptr};
    ASSERT_EQ(posix_spawn(&host_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char ready[16] = {};
    ASSERT_GT(::read(out[0], ready, sizeof(ready) - 1), 0);
    ::close(out[0]);
    ASSERT_STREQ(ready, "ready\n");
    ASSERT_EQ(DVBT_InitialTunelink(), 1);
    ASSERT_EQ(DVBT_INIT_IO(), 1);
  }
  void TearDown() override {
    DVBT_FREE_IO();
    DVBT_FreeLibrary(0);
    DVBT_FreeLibrary(1);
    if (host_ > 0) {
      ::kill(host_, SIGTERM);
      int status = 0;
      ::waitpid(host_, &status, 0);
    }
  }

  static bool Tune(ULONG frequency_khz) {
    DVBT_ResetTuner();
    DVBT_SetChannelParams(0, 0, 0, 9);
    if (DVBT_SetTuningValue(frequency_khz) == 0) return false;
    for (int poll = 0; poll < kLockPolls; ++poll) {
      if (DVBT_AcquisitionTask() == 1) return true;
      Sleep(10);
    }
    return false;
  }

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
      const std::string sum =
          zun::videodec::testing::Md5Hex(data, static_cast<size_t>(sample->GetActualDataLength()));
      std::lock_guard lock(mutex_);
      sums_.push_back(sum);
      arrived_.notify_all();
    });
  }
  // The next `count` pictures' sums.
  std::vector<std::string> NextPictures(std::size_t count) {
    std::unique_lock lock(mutex_);
    const std::size_t from = sums_.size();
    arrived_.wait_for(lock, kFrameWait, [&] { return sums_.size() >= from + count; });
    return {sums_.begin() + static_cast<std::ptrdiff_t>(from), sums_.end()};
  }

  pid_t host_ = -1;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> sums_;
};

TEST_F(CardGraphTest, TheFirstProgramAndASwitchedProgramPlayTheShippedPicturesAndGiveStills) {
  const std::vector<std::string> shipped =
      zun::videodec::testing::MpvdecMd5(zun::testing::TestData("broadcast/sd-video.m2v"), "--format yuy2 --deinterlace 1");
  ASSERT_FALSE(shipped.empty());
  const std::set<std::string> shipped_pictures(shipped.begin(), shipped.end());

  ASSERT_TRUE(Tune(kFirstMultiplexKhz));
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  manager.StopTimeShift();
  CNullSink* video = SinkOf(manager.Graph(), CLSID_NullVideoSink);
  CNullSink* audio = SinkOf(manager.Graph(), CLSID_NullAudioSink);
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
    // After the first few (the decoder starts at the next sequence start), every picture
    // is one of the shipped video's pictures as mpvdec decodes them.
    std::size_t known = 0;
    for (const auto& sum : pictures) known += shipped_pictures.count(sum);
    EXPECT_GE(known, pictures.size() - 3) << what;
  };
  expect_shipped_pictures("program " + first);
  EXPECT_GT(audio->GetStats().bytes, 0) << "sound arrives";

  const std::string second = Select(manager, 2);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  expect_shipped_pictures("after the switch to " + second);

  // Stills from the decoder: in memory (two separate images, nothing written), and scaled
  // to 360 x 288 into a 24-bit BMP file.
  BYTE* first_image = nullptr;
  BYTE* second_image = nullptr;
  ASSERT_EQ(manager.SaveSnapshot(nullptr, 0, &first_image, 1, nullptr), 1);
  ASSERT_EQ(manager.SaveSnapshot(nullptr, 0, &second_image, 1, nullptr), 1);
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
  ASSERT_EQ(manager.SaveSnapshot("c:\\ZunCapture.tmp", 1, nullptr, 1, size), 1);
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

}  // namespace
}  // namespace zun::tvcore::testing
