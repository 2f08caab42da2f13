#include "media/output_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "test_filters.h"

namespace {

using namespace media_test;

class OutputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_->buffers = 16;
    ASSERT_EQ(source_->OutputPin()->Connect(sink_->InputPin(), nullptr), S_OK);
    sink_->Pause();
    source_->Pause();
  }
  void TearDown() override {
    sink_->gate.Set();
    sink_->Stop();
    source_->Stop();
    Unlink(source_->OutputPin(), sink_->InputPin());
  }

  IMediaSample* Sample(BYTE tag) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(source_->OutputPin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    data[0] = tag;
    sample->SetActualDataLength(1);
    return sample;
  }

  template <class Predicate>
  static void WaitUntil(Predicate done) {
    bool reached = false;
    for (int i = 0; i < 5000 && !(reached = done()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(reached);
  }

  ComPtr<CManualSource> source_{new CManualSource};
  ComPtr<CRecordingSink> sink_{new CRecordingSink};
};

TEST_F(OutputQueueTest, BlocksTheProducerAtItsBoundAndDrainsInOrder) {
  HRESULT created = E_FAIL;
  COutputQueue queue(sink_->InputPin(), &created, false, true, 1, false, 3);
  ASSERT_EQ(created, S_OK);
  ASSERT_TRUE(queue.IsQueued());
  sink_->gate.Reset();  // the consumer holds its first sample
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (BYTE tag = 0; tag < 10; ++tag) {
      EXPECT_EQ(queue.Receive(Sample(tag)), S_OK);
      ++pushed;
    }
    queue.EOS();
  });
  // One sample is with the consumer and three wait: the producer cannot give a fifth.
  WaitUntil([&] { return queue.QueuedSamples() == 3 && pushed == 4; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pushed, 4);
  sink_->gate.Set();
  producer.join();
  ASSERT_TRUE(sink_->ended.Wait(5000));
  EXPECT_EQ(sink_->Received(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(sink_->end_of_streams, 1);
}

TEST_F(OutputQueueTest, FlushReleasesTheBlockedProducerAndDropsWhatWaits) {
  {
    HRESULT created = E_FAIL;
    COutputQueue queue(sink_->InputPin(), &created, false, true, 1, false, 2);
    sink_->gate.Reset();
    std::atomic<int> refused{0};
    std::thread producer([&] {
      for (BYTE tag = 0; tag < 6; ++tag) {
        if (queue.Receive(Sample(tag)) == S_FALSE) ++refused;
      }
    });
    WaitUntil([&] { return queue.QueuedSamples() == 2; });
    queue.BeginFlush();
    sink_->gate.Set();
    producer.join();
    queue.EndFlush();
    EXPECT_GT(refused, 0);
    EXPECT_EQ(sink_->flushes, 1);
    // After the flush the queue delivers again.
    EXPECT_EQ(queue.Receive(Sample(42)), S_OK);
    queue.EOS();
    ASSERT_TRUE(sink_->ended.Wait(5000));
    const std::vector<int> received = sink_->Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), 42);
    EXPECT_LT(received.size(), 6u);  // the waiting samples never arrived
  }
  auto* allocator = static_cast<CBaseAllocator*>(source_->OutputPin()->Allocator());
  EXPECT_EQ(allocator->OutstandingSamples(), 0);
}

TEST_F(OutputQueueTest, DeliversDirectlyToAPinThatNeverBlocks) {
  // The recording sink says its Receive may block, so auto-detection queues; asking for no
  // queue delivers on the caller's thread.
  HRESULT created = E_FAIL;
  COutputQueue automatic(sink_->InputPin(), &created, true, false, 1, false, 4);
  EXPECT_TRUE(automatic.IsQueued());
  COutputQueue direct(sink_->InputPin(), &created, false, false, 1, false, 4);
  EXPECT_FALSE(direct.IsQueued());
  EXPECT_EQ(direct.Receive(Sample(5)), S_OK);
  EXPECT_EQ(sink_->Received(), std::vector<int>{5});
  direct.EOS();
  EXPECT_EQ(sink_->end_of_streams, 1);
}

TEST_F(OutputQueueTest, BatchesGoTogether) {
  HRESULT created = E_FAIL;
  COutputQueue queue(sink_->InputPin(), &created, false, true, 4, true, 8);
  for (BYTE tag = 0; tag < 6; ++tag) EXPECT_EQ(queue.Receive(Sample(tag)), S_OK);
  // Four went as one batch; the two left wait for a full batch or an end of stream.
  WaitUntil([&] { return sink_->Received().size() == 4; });
  EXPECT_EQ(queue.QueuedSamples(), 2);
  queue.EOS();
  ASSERT_TRUE(sink_->ended.Wait(5000));
  EXPECT_EQ(sink_->Received(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A source whose one output pin delivers through its own queue, as the pass-through pins
// of the multiplexer and the time-shift filter do.
class CQueuedSource final : public CBaseFilter {
 public:
  class Pin final : public CQueuedOutputPin {
   public:
    explicit Pin(CQueuedSource* source) : CQueuedOutputPin(L"Queued out", source, &source->lock_, nullptr, L"Out") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      return type->subtype == kSubA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position < 0) return E_INVALIDARG;
      if (position > 0) return VFW_S_NO_MORE_ITEMS;
      *type = VideoType(kSubA);
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 4;
      request->cbBuffer = 64;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }
  };

  CQueuedSource() : CBaseFilter(L"Queued source", nullptr, &lock_, CLSID_NULL), pin_(this) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  Pin* OutputPin() { return &pin_; }
  HRESULT Send(BYTE tag) {
    IMediaSample* sample = nullptr;
    const HRESULT result = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) return result;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    data[0] = tag;
    sample->SetActualDataLength(1);
    return pin_.Deliver(sample);  // the queue takes the reference
  }

 private:
  CCritSec lock_;
  Pin pin_;
};

// The graph stops the filters downstream first: the queue of a pin that stops after its
// peer must leave that peer as it stopped, ready to take samples when the graph runs again.
TEST(QueuedOutputPinTest, DeliversAgainAfterStopAndRun) {
  ComPtr<CQueuedSource> source(new CQueuedSource);
  ComPtr<CRecordingSink> sink(new CRecordingSink);
  ASSERT_EQ(source->OutputPin()->Connect(sink->InputPin(), nullptr), S_OK);
  auto run = [&] {
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
  };
  auto stop = [&] {
    ASSERT_EQ(sink->Stop(), S_OK);
    ASSERT_EQ(source->Stop(), S_OK);
  };
  // The end of stream queued behind a sample arrives once the sample has.
  auto send_and_end = [&](BYTE tag) {
    sink->ended.Reset();
    EXPECT_EQ(source->Send(tag), S_OK);
    source->OutputPin()->DeliverEndOfStream();
    EXPECT_TRUE(sink->ended.Wait(5000));
  };
  run();
  send_and_end(1);
  stop();
  EXPECT_EQ(source->Send(9), VFW_E_NOT_COMMITTED);  // a stopped pin takes nothing
  for (BYTE round = 2; round <= 3; ++round) {
    run();
    send_and_end(round);
    stop();
  }
  EXPECT_EQ(sink->Received(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(sink->flushes, 0);
  Unlink(source->OutputPin(), sink->InputPin());
}

}  // namespace
