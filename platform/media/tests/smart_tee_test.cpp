/*
 * Runs a small filter graph to show how the tee splits a stream, then checks the tee's
 * registration. In the first test a push source feeds known bytes through the tee into two null
 * sinks, and the sinks' counters are compared with those bytes. The links are made by hand, source
 * side first, and the counters are read only after the graph has completed and stopped.
 */
#include <gtest/gtest.h>

#include "com/factory.h"
#include "media/events.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/push_source.h"
#include "media/registry.h"
#include "media/smart_tee.h"
#include "test_filters.h"

namespace {

using namespace media_test;

// Everything that enters reaches "Capture" whole and in order; "Preview" sees copies.
TEST(SmartTeeTest, CaptureGetsEverySamplePreviewGetsCopies) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  // Six samples of 153600 bytes, 921600 bytes in all, which is where the 6 in the checks below
  // comes from.
  const std::vector<BYTE> bytes = PatternBytes(153600 * 6);
  CFilePushSource::Options options;
  options.type = VideoType(kSubA);
  options.sample_bytes = 153600;
  options.sample_duration = 333667;
  auto* push = new CFilePushSource(bytes, options);
  ComPtr<IBaseFilter> source(push);
  ComPtr<IBaseFilter> tee;
  ASSERT_EQ(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, tee.PutVoid()), S_OK);
  // The raw pointers stay for GetStats, called on the sinks' own class; the ComPtrs below must
  // outlive that use.
  auto* capture = new CNullSink(CLSID_NullVideoSink, L"Capture sink", MEDIATYPE_Video, nullptr);
  auto* preview = new CNullSink(CLSID_NullVideoSink, L"Preview sink", MEDIATYPE_Video, nullptr);
  ComPtr<IBaseFilter> capture_sink(capture), preview_sink(preview);
  ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(tee.Get(), L"Tee"), S_OK);
  ASSERT_EQ(graph->AddFilter(capture_sink.Get(), L"Capture"), S_OK);
  ASSERT_EQ(graph->AddFilter(preview_sink.Get(), L"Preview"), S_OK);
  // The outputs take the input's type only once the input is connected.
  EXPECT_NE(
      graph->ConnectDirect(PinByName(tee.Get(), L"Capture").Get(), PinByName(capture_sink.Get(), L"In").Get(), nullptr),
      S_OK);
  ASSERT_EQ(
      graph->ConnectDirect(PinByName(source.Get(), L"Output").Get(), PinByName(tee.Get(), L"Input").Get(), nullptr),
      S_OK);
  ASSERT_EQ(
      graph->ConnectDirect(PinByName(tee.Get(), L"Capture").Get(), PinByName(capture_sink.Get(), L"In").Get(), nullptr),
      S_OK);
  ASSERT_EQ(
      graph->ConnectDirect(PinByName(tee.Get(), L"Preview").Get(), PinByName(preview_sink.Get(), L"In").Get(), nullptr),
      S_OK);
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  // Waits at most ten seconds for the stream to end; stopping sooner could cut off samples still
  // on their way.
  ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
  ASSERT_EQ(control->Stop(), S_OK);
  const auto captured = capture->GetStats();
  EXPECT_EQ(captured.samples, 6);
  EXPECT_EQ(captured.checksum, zun::media::Checksum(bytes.data(), bytes.size()));
  const auto previewed = preview->GetStats();
  // Preview may miss samples, so 1 to 6 pass, but it must still see exactly one end of stream.
  EXPECT_GE(previewed.samples, 1);
  EXPECT_LE(previewed.samples, 6);
  EXPECT_EQ(previewed.end_of_streams, 1);
}

TEST(SmartTeeTest, IsRegisteredWithItsThreePins) {
  const auto registration = zun::media::FindRegisteredFilter(CLSID_SmartTee);
  // Must hold before the optional is dereferenced, as the size check must before the pins are
  // indexed.
  ASSERT_TRUE(registration.has_value());
  ASSERT_EQ(registration->pins.size(), 3u);
  EXPECT_EQ(registration->pins[0].name, L"Input");
  EXPECT_EQ(registration->pins[1].name, L"Capture");
  EXPECT_EQ(registration->pins[2].name, L"Preview");
}

}  // namespace
