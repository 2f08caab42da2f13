// The multiplexer filter in a graph: two hand-driven sources feed "Video" and "Audio",
// "Data Stream" goes to the file writer, and the pass-through outputs to null sinks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/allocator.h"
#include "media/base_pins.h"
#include "media/events.h"
#include "media/file_writer.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "mux/izunmux.h"
#include "mux_driver.h"
#include "mux_test_graph.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::mux::testing {
namespace {

TEST(MuxFilterTest, RecordingThroughTheGraphLandsInTheFile) {
  const EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  MuxGraph graph(true);
  graph.ConnectDataStreamToFile(L"C:\\rec.mpg");
  ASSERT_EQ(graph.mux->SetOutputEnabled(1), 1);
  EXPECT_EQ(graph.mux->BufferSizeKB(64), 64);
  ASSERT_EQ(graph.control->Run(), S_OK);
  EXPECT_EQ(graph.mux->SetOutputEnabled(0), 0) << "only while stopped";
  EXPECT_EQ(graph.mux->SetMode(1), 0);
  graph.Push(input);
  graph.EndStreams();
  LONG code = 0;
  ASSERT_EQ(graph.events->WaitForCompletion(30'000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  ASSERT_EQ(graph.control->Stop(), S_OK);
  EXPECT_EQ(graph.mux->IsStopped(), 1);

  const std::vector<std::uint8_t> bytes = ReadFile(zun::win::HostPath("C:\\rec.mpg"));
  const ProgramStream ps = ParseProgramStream(bytes);
  ASSERT_TRUE(ps.ok) << ps.error;
  EXPECT_TRUE(ps.mpeg2);
  for (std::size_t i = 1; i < ps.scr.size(); ++i) ASSERT_LT(ps.scr[i - 1], ps.scr[i]);
  const std::vector<std::uint8_t> video = Concatenate(input.video);
  const std::vector<std::uint8_t> audio = Concatenate(input.audio);
  ASSERT_LE(ps.video.size(), video.size());
  EXPECT_TRUE(std::equal(ps.video.begin(), ps.video.end(), video.end() - static_cast<std::ptrdiff_t>(ps.video.size())))
      << "the video's tail is in the file";
  ASSERT_LE(ps.audio.size(), audio.size());
  EXPECT_TRUE(std::equal(ps.audio.begin(), ps.audio.end(), audio.end() - static_cast<std::ptrdiff_t>(ps.audio.size())));
  // The same start as the engine alone finds: the sequence header before the first I picture.
  const ProgramStream alone = ParseProgramStream(Record(input, true));
  EXPECT_EQ(ps.video.size(), alone.video.size());
  EXPECT_EQ(ps.audio.size(), alone.audio.size());
}

// Records the input with the video's end of stream first, the rest of the audio after it.
TEST(MuxFilterTest, AnEndOfStreamOnOneInputDoesNotEndTheProgramStream) {
  const EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  MuxGraph graph(true);
  graph.ConnectDataStreamToFile(L"C:\\one-end.mpg");
  ASSERT_EQ(graph.mux->SetOutputEnabled(1), 1);
  ASSERT_EQ(graph.control->Run(), S_OK);
  EsStreams before = input;
  EsStreams after;
  const std::size_t half = input.audio.size() / 2;
  before.audio.assign(input.audio.begin(), input.audio.begin() + static_cast<std::ptrdiff_t>(half));
  after.audio.assign(input.audio.begin() + static_cast<std::ptrdiff_t>(half), input.audio.end());
  graph.Push(before);
  graph.video_source->End();
  graph.Push(after);
  graph.audio_source->End();
  LONG code = 0;
  ASSERT_EQ(graph.events->WaitForCompletion(30'000, &code), S_OK);
  ASSERT_EQ(graph.control->Stop(), S_OK);
  const ProgramStream ps = ParseProgramStream(ReadFile(zun::win::HostPath("C:\\one-end.mpg")));
  ASSERT_TRUE(ps.ok) << ps.error;
  const std::vector<std::uint8_t> audio = Concatenate(input.audio);
  ASSERT_LE(ps.audio.size(), audio.size());
  EXPECT_GT(ps.audio.size(), Concatenate(after.audio).size()) << "audio after the video's end is recorded";
  EXPECT_TRUE(std::equal(ps.audio.begin(), ps.audio.end(), audio.end() - static_cast<std::ptrdiff_t>(ps.audio.size())))
      << "the audio's tail, which came after the video ended, is in the file";
}

// BufferSizeKB(64) makes "Data Stream" deliver blocks of 64 KiB or more (the last one may
// be shorter).
TEST(MuxFilterTest, ADeliverySizeOf64KiBGivesBlocksOfAtLeast64KiB) {
  const EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  MuxGraph graph(true);
  ComPtr<CNullSink> sink(new CNullSink(CLSID_NULL, L"Block sink", MEDIATYPE_Stream, nullptr));
  std::mutex mutex;
  std::vector<long> blocks;
  sink->SetSampleHook([&](IMediaSample* sample) {
    std::lock_guard lock(mutex);
    blocks.push_back(sample->GetActualDataLength());
  });
  ASSERT_EQ(graph.graph->AddFilter(sink.Get(), L"Block sink"), S_OK);
  ASSERT_EQ(graph.graph->ConnectDirect(PinOf(graph.filter.Get(), L"Data Stream").Get(), sink->InputPin(), nullptr),
            S_OK);
  ASSERT_EQ(graph.mux->SetOutputEnabled(1), 1);
  EXPECT_EQ(graph.mux->BufferSizeKB(64), 64);
  EXPECT_EQ(graph.mux->BufferSizeKB(-1), 64);
  ASSERT_EQ(graph.control->Run(), S_OK);
  graph.Push(input);
  graph.EndStreams();
  ASSERT_TRUE(sink->WaitForEndOfStream(30'000));
  ASSERT_EQ(graph.control->Stop(), S_OK);
  std::lock_guard lock(mutex);
  ASSERT_GT(blocks.size(), 2u);
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_GE(blocks[i], 65536) << "block " << i;
  EXPECT_GT(blocks.back(), 0);
}

// Every sequence header of `video` announces the all-ones bit rate, which the start-up
// analysis does not trust: it measures the rate over a second's pictures instead.
void AnnounceUntrustedRate(std::vector<EsSample>& video) {
  for (EsSample& sample : video) {
    std::vector<std::uint8_t>& bytes = sample.bytes;
    for (std::size_t at = 0; at + 11 <= bytes.size(); ++at) {
      if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == kSequenceHeaderCode) {
        bytes[at + 8] = 0xFF;  // bit_rate_value: 18 bits from byte 8 (ISO/IEC 13818-2, 6.2.2.1)
        bytes[at + 9] = 0xFF;
        bytes[at + 10] |= 0xC0;
      }
    }
  }
}

// The samples of `input` up to the one that brings its `pictures`-th picture start code,
// with the audio that comes before it in capture order.
EsStreams FirstPictures(const EsStreams& input, int pictures) {
  EsStreams head;
  int seen = 0;
  for (const EsSample& sample : input.video) {
    head.video.push_back(sample);
    for (std::size_t at = 0; at + 4 <= sample.bytes.size(); ++at) {
      if (sample.bytes[at] == 0 && sample.bytes[at + 1] == 0 && sample.bytes[at + 2] == 1 &&
          sample.bytes[at + 3] == kPictureStartCode) {
        ++seen;
      }
    }
    if (seen >= pictures) break;
  }
  const std::size_t last = head.video.back().order;
  for (const EsSample& sample : input.audio) {
    if (sample.order < last) head.audio.push_back(sample);
  }
  return head;
}

// The samples of `input` from the video sample that holds its first I picture on, so that
// the multiplexer's start-up takes every sample handed to it.
EsStreams FromFirstIPicture(const EsStreams& input) {
  const auto first = std::find_if(input.video.begin(), input.video.end(), [](const EsSample& sample) {
    const ByteView bytes(sample.bytes);
    const std::size_t picture = FindStartCode(bytes, kPictureStartCode);
    return sample.has_time && picture != kNotFound && PictureCodingType(bytes, picture) == kPictureCodingTypeI;
  });
  EsStreams from;
  if (first == input.video.end()) return from;
  from.video.assign(first, input.video.end());
  for (const EsSample& sample : input.audio) {
    if (sample.order > first->order) from.audio.push_back(sample);
  }
  return from;
}

// A stop at any moment of a recording's start-up leaves nothing behind: pre-rolls,
// time-stamp nodes, counters and flags all go, and the next run's recording is the one
// the filter made of the same input when it was new.
TEST(MuxFilterTest, ARecordingAfterAStopEqualsTheFirst) {
  // About two seconds from the first I picture: the worker starts, and the 80 recordings
  // stay short under the sanitizers.
  const EsStreams input =
      FirstPictures(FromFirstIPicture(ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"))), 50);
  MuxGraph graph(true);
  graph.ConnectDataStreamToMemory();
  ASSERT_EQ(graph.mux->SetOutputEnabled(1), 1);
  const std::vector<std::uint8_t> first = graph.RecordToMemory(input);
  ASSERT_TRUE(ParseProgramStream(first).ok);
  constexpr int kRounds = 20;
  for (const std::size_t stop_after : {0u, 1u, 10u, 30u}) {
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_EQ(graph.control->Run(), S_OK);
      graph.Push(input, stop_after);
      ASSERT_EQ(graph.control->Stop(), S_OK);
      const std::vector<std::uint8_t> again = graph.RecordToMemory(input);
      ASSERT_EQ(again.size(), first.size()) << "stopped after " << stop_after << " samples, round " << round;
      ASSERT_TRUE(again == first) << "stopped after " << stop_after << " samples, round " << round;
    }
  }
}

// An input that ends before the start-up analysis is satisfied (a rate to measure needs
// 26 pictures at 25 frames per second; the input has 20) still makes a recording that
// ends: the multiplexer writes what it holds with the rates it has. The run after it
// records again.
TEST(MuxFilterTest, ARecordingWhoseInputEndsDuringTheStartUpStillEnds) {
  EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  AnnounceUntrustedRate(input.video);
  const EsStreams head = FirstPictures(input, 20);
  MuxGraph graph(true);
  graph.ConnectDataStreamToMemory();
  ASSERT_EQ(graph.mux->SetOutputEnabled(1), 1);
  const ProgramStream short_recording = ParseProgramStream(graph.RecordToMemory(head));
  ASSERT_TRUE(short_recording.ok) << short_recording.error;
  const std::vector<std::uint8_t> video = Concatenate(head.video);
  const std::vector<std::uint8_t> audio = Concatenate(head.audio);
  ASSERT_GT(short_recording.video.size(), 0u);
  ASSERT_GT(short_recording.audio.size(), 0u);
  EXPECT_EQ(short_recording.video[3], kSequenceHeaderCode);
  ASSERT_LE(short_recording.video.size(), video.size());
  EXPECT_TRUE(std::equal(short_recording.video.begin(), short_recording.video.end(),
                         video.end() - static_cast<std::ptrdiff_t>(short_recording.video.size())))
      << "the video held is written to its last byte";
  ASSERT_LE(short_recording.audio.size(), audio.size());
  EXPECT_TRUE(std::equal(short_recording.audio.begin(), short_recording.audio.end(),
                         audio.end() - static_cast<std::ptrdiff_t>(short_recording.audio.size())));

  const ProgramStream whole = ParseProgramStream(graph.RecordToMemory(input));
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_GT(whole.video.size(), short_recording.video.size()) << "the next run records";
}

TEST(MuxFilterTest, PassThroughRestampsEverySampleByFourTenths) {
  const EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  MuxGraph graph(true);
  graph.ConnectPassThrough();
  ASSERT_EQ(graph.control->Run(), S_OK);
  EsStreams head;
  head.video.assign(input.video.begin(), input.video.begin() + 20);
  head.audio.assign(input.audio.begin(), input.audio.begin() + 20);
  head.video[1].start = 0;  // a zero start time is passed unchanged
  head.video[1].has_time = true;
  graph.Push(head);
  ASSERT_TRUE(graph.WaitForPassed(20, 20));
  ASSERT_EQ(graph.control->Stop(), S_OK);
  EXPECT_EQ(graph.video_starts.size(), 20u);
  for (std::size_t i = 0; i < graph.video_starts.size(); ++i) {
    const EsSample& sample = head.video[i];
    if (!sample.has_time) continue;
    const REFERENCE_TIME expected = sample.start == 0 ? 0 : sample.start + 4'000'000;
    EXPECT_EQ(graph.video_starts[i], expected) << i;
  }
  EXPECT_EQ(graph.video_sink->GetStats().checksum,
            zun::media::Checksum(Concatenate(head.video).data(), Concatenate(head.video).size()));
  EXPECT_EQ(graph.audio_sink->GetStats().bytes, static_cast<LONGLONG>(Concatenate(head.audio).size()));
}

TEST(MuxFilterTest, DataStreamOffersNothingBeforeVideoConnects) {
  MuxGraph graph(false);
  ComPtr<IBaseFilter> writer;
  ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.PutVoid()), S_OK);
  ASSERT_EQ(graph.graph->AddFilter(writer.Get(), L"Writer"), S_OK);
  EXPECT_NE(graph.graph->ConnectDirect(PinOf(graph.filter.Get(), L"Data Stream").Get(),
                                       PinOf(writer.Get(), L"Input").Get(), nullptr),
            S_OK);
}

TEST(MuxFilterTest, InterfaceResultsWhileStopped) {
  MuxGraph graph(false);
  IZunMux* mux = graph.mux.Get();
  EXPECT_EQ(mux->IsStopped(), 1);
  EXPECT_EQ(mux->GetOutputEnabled(), 0);
  EXPECT_EQ(mux->GetMode(), 0);
  EXPECT_EQ(mux->BufferSizeKB(-1), 1024);
  EXPECT_EQ(mux->SetMode(3), 0);
  EXPECT_EQ(mux->SetMode(2), 1);
  EXPECT_EQ(mux->GetMode(), 2);
  EXPECT_EQ(mux->SetOutputEnabled(1), 1);
  EXPECT_EQ(mux->ToggleOutput(), 0);
  EXPECT_EQ(mux->GetOutputEnabled(), 0);
  EXPECT_EQ(mux->StartOutput(), 0);
  EXPECT_EQ(mux->GetOutputEnabled(), 1);
  mux->StopOutput();
  EXPECT_EQ(mux->GetOutputEnabled(), 0);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(graph.filter->QueryInterface(IID_ISpecifyPropertyPages, pages.PutVoid()), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_ZunMuxPropertyPage);
  CoTaskMemFree(ids.pElems);
  EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST(MuxFilterTest, StopOutputWhileTheWorkerWaitsForBuffersReturns) {
  const EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  MuxGraph graph(true);
  graph.ConnectDataStreamToHoldingSink();
  ASSERT_EQ(graph.mux->SetOutputEnabled(1), 1);
  EXPECT_EQ(graph.mux->BufferSizeKB(1), 1);
  ASSERT_EQ(graph.control->Run(), S_OK);
  // The sink keeps every block, so the worker soon waits for a delivery buffer and the
  // inputs for room in their rings.
  std::thread feeder([&] { graph.Push(input); });
  ASSERT_TRUE(graph.holder->WaitForHeld(kDataStreamTestBuffers));
  graph.mux->StopOutput();
  feeder.join();
  EXPECT_EQ(graph.mux->GetOutputEnabled(), 0);
  ASSERT_EQ(graph.control->Stop(), S_OK);
}

}  // namespace
}  // namespace zun::mux::testing
