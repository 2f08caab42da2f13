// Runs the slicer behind a push source of teletext PES payloads in a graph.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "com/ptr.h"
#include "demux/demux.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "packet_writer.h"
#include "teletext/slicer_filter.h"

namespace zun::teletext::testing {

// A bound on every wait for the graph's threads, so that a fault shows as a failure
// rather than a hang.
inline constexpr DWORD kGraphWaitMs = 60000;

// Pushes `payloads` (each a PES payload of the same size) through the slicer and waits
// until the slicer has handled them.
inline void RunPayloads(CSlicerFilter* slicer, const std::vector<std::vector<uint8_t>>& payloads) {
  ASSERT_FALSE(payloads.empty());
  std::vector<BYTE> bytes;
  for (const auto& payload : payloads) {
    ASSERT_EQ(payload.size(), payloads.front().size());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
  CFilePushSource::Options options;
  options.type.SetType(MEDIATYPE_ZunData);
  options.type.SetSubtype(MEDIASUBTYPE_ZunTeletext);
  options.sample_bytes = static_cast<LONG>(payloads.front().size());
  auto* source = new CFilePushSource(std::move(bytes), options);
  com::ComPtr<IBaseFilter> source_filter(static_cast<IBaseFilter*>(source));
  com::ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(media::CreateFilterGraph(graph.Put()), S_OK);
  ASSERT_EQ(graph->AddFilter(source_filter.Get(), L"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(slicer, L"Quillorex Teletext Filter"), S_OK);
  com::ComPtr<IPin> out, in;
  ASSERT_EQ(source_filter->FindPin(L"Output", out.Put()), S_OK);
  ASSERT_EQ(slicer->FindPin(L"VBI", in.Put()), S_OK);
  ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  com::ComPtr<IMediaControl> control;
  ASSERT_EQ(com::QueryInterfaceAs(graph.Get(), control.Put()), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // The source says when it has pushed everything; then the slicer's queue drains.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraphWaitMs);
  while (source->GetCounts().end_of_streams == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(source->GetCounts().end_of_streams, 1);
  EXPECT_TRUE(slicer->WaitIdle(kGraphWaitMs));
  EXPECT_EQ(source->GetCounts().refused, 0);
  control->Stop();
  graph->RemoveFilter(slicer);
}

}  // namespace zun::teletext::testing
