// The time-shift component in a graph: a hand-driven source feeds "Stream In", "Push"
// goes to a sink that keeps every byte. Live pass-through, playing from the ring paced by
// the input, seeking with a flush, the ring's wrap, the return to live, a ring file that
// cannot be made, and stopping while the reader delivers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "com/factory.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/timeshift_control.h"
#include "mux_test_graph.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::outside {
namespace {

using zun::com::ComPtr;
using zun::mux::testing::CHandSource;
using zun::mux::testing::CHoldingSink;
using zun::mux::testing::EsSample;
using zun::mux::testing::PinOf;

constexpr std::size_t kBlock = 1000;
constexpr DWORD kWait = 30'000;

std::uint8_t ByteAt(std::uint64_t offset) {
  return static_cast<std::uint8_t>(offset % 251);
}

class TimeShiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(zun::win::HostPath("C:\\TimeShift"));
    ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_OutsideTimeShift, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter_.PutVoid()),
        S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_ITimeShiftControl, control_.PutVoid()), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, media_.PutVoid()), S_OK);
    source_ = new CHandSource(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM));
    ASSERT_EQ(graph_->AddFilter(source_.Get(), L"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(filter_.Get(), L"Outside Time Shift"), S_OK);
  }

  void TearDown() override {
    if (media_) media_->Stop();
  }

  // The settings as the TV program gives them, with a ring of `ring_kib` and a head start.
  void Configure(LONG ring_kib, LONG head_start, const wchar_t* folder = L"C:\\TimeShift") {
    TimeShiftSettings settings{};
    ASSERT_EQ(control_->GetSettings(&settings), S_OK);
    std::wcscpy(settings.folder, folder);
    std::wcscpy(settings.file_name, L"ring.mpg");
    settings.values[0] = head_start;
    settings.values[2] = ring_kib;
    settings.values[3] = 12;
    ASSERT_EQ(control_->SetSettings(&settings), S_OK);
    ASSERT_EQ(control_->SetBlockSize(static_cast<DWORD>(kBlock)), S_OK);
  }

  void ConnectToKeepingSink() {
    ASSERT_EQ(
        graph_->ConnectDirect(PinOf(source_.Get(), L"Output").Get(), PinOf(filter_.Get(), L"Stream In").Get(), nullptr),
        S_OK);
    ConnectSinkToPush();
  }

  void ConnectSinkToPush() {
    sink_ = new CNullSink(CLSID_NULL, L"Sink", MEDIATYPE_Stream, nullptr);
    sink_->SetSampleHook([this](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::lock_guard lock(mutex_);
      if (sample->IsDiscontinuity() == S_OK) discontinuities_.push_back(received_.size());
      received_.insert(received_.end(), data, data + sample->GetActualDataLength());
      arrived_.notify_all();
    });
    ASSERT_EQ(graph_->AddFilter(sink_.Get(), L"Sink"), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinOf(filter_.Get(), L"Push").Get(), sink_->InputPin(), nullptr), S_OK);
  }

  // Sends `count` blocks of the stream on from what was sent so far.
  void Send(int count) {
    for (int i = 0; i < count; ++i) {
      EsSample sample;
      sample.bytes.resize(kBlock);
      for (std::size_t j = 0; j < kBlock; ++j) sample.bytes[j] = ByteAt(sent_ + j);
      ASSERT_EQ(source_->Send(sample), S_OK);
      sent_ += kBlock;
    }
  }

  bool WaitForBytes(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(kWait), [&] { return received_.size() >= count; });
  }

  // The received bytes from `at` on are the stream's from stream offset `from`, `length` of them.
  void ExpectReceived(std::size_t at, std::uint64_t from, std::size_t length) {
    std::lock_guard lock(mutex_);
    ASSERT_GE(received_.size(), at + length);
    for (std::size_t i = 0; i < length; ++i) {
      ASSERT_EQ(received_[at + i], ByteAt(from + i)) << "received byte " << at + i;
    }
  }

  std::size_t Received() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

  LONGLONG Position(HRESULT (ITimeShiftControl::*get)(LONGLONG*)) {
    LONGLONG value = -1;
    EXPECT_EQ((control_.Get()->*get)(&value), S_OK);
    return value;
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> filter_;
  ComPtr<ITimeShiftControl> control_;
  ComPtr<IMediaControl> media_;
  ComPtr<CHandSource> source_;
  ComPtr<CNullSink> sink_;
  std::uint64_t sent_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> received_;
  std::vector<std::size_t> discontinuities_;
};

TEST_F(TimeShiftTest, LiveTheInputPassesThroughAndIsStored) {
  Configure(64, 0);
  ConnectToKeepingSink();
  ASSERT_EQ(media_->Run(), S_OK);
  Send(5);
  ASSERT_TRUE(WaitForBytes(5 * kBlock));
  ExpectReceived(0, 0, 5 * kBlock);
  EXPECT_EQ(Position(&ITimeShiftControl::GetWritePosition), 5000);
  EXPECT_EQ(Position(&ITimeShiftControl::GetPlayPosition), 5000) << "the play position follows the input";
  EXPECT_EQ(Position(&ITimeShiftControl::GetRingLength), 0);
  ASSERT_EQ(media_->Stop(), S_OK);
  EXPECT_EQ(std::filesystem::file_size(zun::win::HostPath("C:\\TimeShift\\ring.mpg")), 5 * kBlock);
}

// Playing starts with the head start at once, then follows the input's pace; a seek with
// a flush goes on from the new position, and stopping playing returns to live.
TEST_F(TimeShiftTest, PlaysTheStoredBytesFromAnEarlierPositionAndReturnsToLive) {
  Configure(64, 500);
  ConnectToKeepingSink();
  ASSERT_EQ(media_->Run(), S_OK);
  Send(10);
  ASSERT_TRUE(WaitForBytes(10 * kBlock));

  ASSERT_EQ(control_->SetPlayPosition(3000, 0, FALSE), S_OK);
  EXPECT_EQ(Position(&ITimeShiftControl::GetPlayPosition), 3000);
  ASSERT_EQ(control_->StartPlaying(), S_OK);
  ASSERT_TRUE(WaitForBytes(10 * kBlock + 500));
  Send(2);  // stored, not passed live: the player may push 2000 bytes more
  ASSERT_TRUE(WaitForBytes(10 * kBlock + 2500));
  ExpectReceived(10 * kBlock, 3000, 2500);
  EXPECT_EQ(Position(&ITimeShiftControl::GetPlayPosition), 5500);
  EXPECT_EQ(Position(&ITimeShiftControl::GetWritePosition), 12000);

  const LONG flushes = sink_->GetStats().flushes;
  ASSERT_EQ(control_->SetPlayPosition(1000, 0, TRUE), S_OK);
  EXPECT_EQ(sink_->GetStats().flushes, flushes + 1);
  ASSERT_TRUE(WaitForBytes(13 * kBlock)) << "the head start again, from the new position";
  Send(1);
  ASSERT_TRUE(WaitForBytes(14 * kBlock));
  ExpectReceived(12 * kBlock + 500, 1000, 1500);
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(discontinuities_.back(), 12 * kBlock + 500) << "the first block after the seek";
  }

  ASSERT_EQ(control_->StopPlaying(), S_OK);
  EXPECT_EQ(sink_->GetStats().flushes, flushes + 2);
  EXPECT_EQ(Position(&ITimeShiftControl::GetPlayPosition), Position(&ITimeShiftControl::GetWritePosition));
  const std::size_t before = Received();
  Send(2);
  ASSERT_TRUE(WaitForBytes(before + 2 * kBlock));
  ExpectReceived(before, 13 * kBlock, 2 * kBlock);
}

// A pause: the ring stores the input while it still goes on live; playing then starts
// where the live stream was left (here the ring's start), what went on live meanwhile is
// flushed downstream, and the stored stream follows without a gap. Back to live and
// playing again starts at the return to live.
TEST_F(TimeShiftTest, PlayingStartsWhereTheLiveStreamWasLeft) {
  Configure(64, 1'000'000);
  ConnectToKeepingSink();
  ASSERT_EQ(media_->Run(), S_OK);
  Send(4);
  ASSERT_TRUE(WaitForBytes(4 * kBlock));
  const LONG flushes = sink_->GetStats().flushes;
  ASSERT_EQ(control_->StartPlaying(), S_OK);
  EXPECT_EQ(sink_->GetStats().flushes, flushes + 1) << "the live stream sent meanwhile is dropped";
  ASSERT_TRUE(WaitForBytes(8 * kBlock));
  ExpectReceived(4 * kBlock, 0, 4 * kBlock);
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(discontinuities_.back(), 4 * kBlock) << "the stored stream starts anew";
  }
  Send(2);
  ASSERT_TRUE(WaitForBytes(10 * kBlock));
  ExpectReceived(8 * kBlock, 4 * kBlock, 2 * kBlock);

  ASSERT_EQ(control_->StopPlaying(), S_OK);  // live again at stream offset 6000
  Send(3);
  ASSERT_TRUE(WaitForBytes(13 * kBlock));
  ExpectReceived(10 * kBlock, 6 * kBlock, 3 * kBlock);
  ASSERT_EQ(control_->StartPlaying(), S_OK);
  ASSERT_TRUE(WaitForBytes(16 * kBlock));
  ExpectReceived(13 * kBlock, 6 * kBlock, 3 * kBlock);
}

TEST_F(TimeShiftTest, TheRingWrapsAndTheWriterOvertakesAPinnedPlayPosition) {
  Configure(4, 1'000'000);  // 4096 bytes: four blocks fit
  ConnectToKeepingSink();
  ASSERT_EQ(media_->Run(), S_OK);
  Send(5);
  ASSERT_TRUE(WaitForBytes(5 * kBlock));
  EXPECT_EQ(Position(&ITimeShiftControl::GetRingLength), 4000);
  EXPECT_EQ(Position(&ITimeShiftControl::GetWritePosition), 1000);
  EXPECT_EQ(control_->SetPlayPosition(500, 0, FALSE), S_OK) << "behind the writer in the new lap";
  EXPECT_EQ(control_->SetPlayPosition(4500, 0, FALSE), E_INVALIDARG) << "beyond the ring";

  // From file offset 2000 of the previous lap: its end, then the new lap's start.
  ASSERT_EQ(control_->SetPlayPosition(2000, 0, FALSE), S_OK);
  ASSERT_EQ(control_->StartPlaying(), S_OK);
  ASSERT_TRUE(WaitForBytes(8 * kBlock));
  ExpectReceived(5 * kBlock, 2000, 3 * kBlock);
  ASSERT_EQ(control_->StopPlaying(), S_OK);

  // A play position kept while live is overtaken when the writer reaches it: it moves one
  // segment (4096 / 12 = 341 bytes) past the oldest byte still stored.
  ASSERT_EQ(control_->SetPlayPosition(2000, 0, FALSE), S_OK);
  Send(2);  // the writer covers file offsets 1000..3000
  ASSERT_TRUE(WaitForBytes(10 * kBlock));
  EXPECT_EQ(Position(&ITimeShiftControl::GetPlayPosition), 3341);
}

TEST_F(TimeShiftTest, ARingFileThatCannotBeCreatedLeavesTheLiveStream) {
  Configure(64, 0, L"C:\\No Such Folder");
  ConnectToKeepingSink();
  ASSERT_EQ(media_->Run(), S_OK);
  Send(3);
  ASSERT_TRUE(WaitForBytes(3 * kBlock));
  ExpectReceived(0, 0, 3 * kBlock);
  EXPECT_EQ(control_->StartPlaying(), E_FAIL);
  EXPECT_EQ(Position(&ITimeShiftControl::GetWritePosition), 0);
  EXPECT_EQ(control_->SetPlayPosition(0, 0, TRUE), E_INVALIDARG);
  Send(1);
  ASSERT_TRUE(WaitForBytes(4 * kBlock));
}

// Stopping the graph while the reader is inside a delivery or waits for a buffer returns,
// and nothing is delivered after it (run under ThreadSanitizer too).
TEST_F(TimeShiftTest, StoppingWhilePlayingEndsTheReader) {
  Configure(64, 1'000'000);
  ComPtr<CHoldingSink> holder(new CHoldingSink);
  ASSERT_EQ(graph_->AddFilter(holder.Get(), L"Holder"), S_OK);
  ASSERT_EQ(
      graph_->ConnectDirect(PinOf(source_.Get(), L"Output").Get(), PinOf(filter_.Get(), L"Stream In").Get(), nullptr),
      S_OK);
  ASSERT_EQ(graph_->ConnectDirect(PinOf(filter_.Get(), L"Push").Get(), PinOf(holder.Get(), L"Input").Get(), nullptr),
            S_OK);
  ASSERT_EQ(media_->Run(), S_OK);
  ASSERT_EQ(control_->StartPlaying(), S_OK);
  Send(20);  // stored only; the reader fills the holder and then waits for a buffer
  ASSERT_TRUE(holder->WaitForHeld(4));
  ASSERT_EQ(media_->Stop(), S_OK);

  // Again, with a sink that takes everything: the stop falls among deliveries.
  ASSERT_EQ(graph_->RemoveFilter(holder.Get()), S_OK);
  ConnectSinkToPush();
  ASSERT_EQ(media_->Run(), S_OK);
  ASSERT_EQ(control_->StartPlaying(), S_OK);
  Send(50);
  ASSERT_TRUE(WaitForBytes(kBlock));
  ASSERT_EQ(media_->Stop(), S_OK);
  const std::size_t at_stop = Received();
  ASSERT_EQ(media_->Run(), S_OK);
  ASSERT_EQ(media_->Stop(), S_OK);
  EXPECT_EQ(Received(), at_stop) << "a new run starts with a fresh ring and nothing to play";
}

TEST_F(TimeShiftTest, ControlCallsAndTheTvProgramsSettings) {
  TimeShiftSettings settings{};
  ASSERT_EQ(control_->GetSettings(&settings), S_OK);
  EXPECT_STREQ(settings.file_name, L"TimeShift.mpg");
  std::wcscpy(settings.folder, L"C:\\TimeShift\\");
  std::wcscpy(settings.file_name, L"Program.mpg");
  settings.values[0] = 316800;
  settings.values[2] = 5406720;
  for (const LONG segments : {3, 12}) {
    settings.values[3] = segments;
    EXPECT_EQ(control_->SetSettings(&settings), S_OK);
  }
  EXPECT_EQ(control_->SetBlockSize(4224), S_OK);
  EXPECT_EQ(control_->SetBlockSize(0), E_INVALIDARG);
  TimeShiftSettings bad = settings;
  std::wcscpy(bad.file_name, L"..\\Program.mpg");
  EXPECT_EQ(control_->SetSettings(&bad), E_INVALIDARG) << "the file name is a name, not a path";
  bad = settings;
  bad.values[2] = 0;
  EXPECT_EQ(control_->SetSettings(&bad), E_INVALIDARG);
  EXPECT_EQ(control_->StartPlaying(), VFW_E_WRONG_STATE);
  EXPECT_EQ(control_->StopPlaying(), S_OK) << "the TV program ends its build with it";
  EXPECT_EQ(control_->Reserved5(), E_NOTIMPL);

  ConnectToKeepingSink();
  ASSERT_EQ(media_->Run(), S_OK);
  EXPECT_EQ(control_->SetSettings(&settings), VFW_E_WRONG_STATE);
  Send(3);
  ASSERT_TRUE(WaitForBytes(3 * kBlock));
  // A ring of 5,406,720 KiB grows with what is written.
  EXPECT_EQ(std::filesystem::file_size(zun::win::HostPath("C:\\TimeShift\\Program.mpg")), 3 * kBlock);
}

}  // namespace
}  // namespace zun::outside
