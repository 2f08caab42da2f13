// Sections pushed through the EIT filter in a graph, for the filter's and its page's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "com/ptr.h"
#include "demux/demux.h"
#include "eit/eit_filter.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "section_writer.h"

namespace zun::eit::testing {

// A bound on the wait for the graph's threads, so that a fault shows as a failure rather
// than a hang.
inline constexpr auto kGraphWait = std::chrono::seconds(60);

// A present/following section of `service` with one event (or `events`).
inline std::vector<uint8_t> PfSection(int service, int number, std::vector<TestEvent> events = {TestEvent{}}) {
  TestSection section;
  section.service_id = service;
  section.section_number = static_cast<uint8_t>(number);
  section.last_section_number = 1;
  section.segment_last_section_number = 1;
  section.events = std::move(events);
  return Section(section);
}

// A graph that has pushed everything through the filter; it stops (and so resets the
// filter) when it goes.
struct PushedGraph {
  com::ComPtr<IGraphBuilder> graph;
  com::ComPtr<IMediaControl> control;
  ~PushedGraph() {
    if (control) control->Stop();
  }
};

// Pushes transport packets through the filter in samples of `packets_per_sample` packets.
inline void RunPackets(PushedGraph& pushed, CEitFilter* eit, std::vector<uint8_t> bytes, LONG packets_per_sample) {
  CFilePushSource::Options options;
  options.type.SetType(MEDIATYPE_ZunData);
  options.type.SetSubtype(MEDIASUBTYPE_ZunEpg);
  options.sample_bytes = 188 * packets_per_sample;
  auto* source = new CFilePushSource(std::move(bytes), options);
  com::ComPtr<IBaseFilter> source_filter(static_cast<IBaseFilter*>(source));
  com::ComPtr<IGraphBuilder>& graph = pushed.graph;
  ASSERT_EQ(media::CreateFilterGraph(graph.Put()), S_OK);
  graph->AddFilter(source_filter.Get(), L"Source");
  graph->AddFilter(eit, L"EIT");
  com::ComPtr<IPin> out, in;
  ASSERT_EQ(source_filter->FindPin(L"Output", out.Put()), S_OK);
  ASSERT_EQ(eit->FindPin(L"In", in.Put()), S_OK);
  ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  com::QueryInterfaceAs(graph.Get(), pushed.control.Put());
  ASSERT_TRUE(SUCCEEDED(pushed.control->Pause()));
  const auto deadline = std::chrono::steady_clock::now() + kGraphWait;
  while (source->GetCounts().end_of_streams == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(source->GetCounts().end_of_streams, 1);
}

}  // namespace zun::eit::testing
