/*
 * Connects a scripted source filter to a recording sink and checks what their pins settle: the
 * media type, the allocator and its properties, and which samples get through. The offered and
 * accepted lists are plain fields, so a test fills them before it calls Connect or enumerates, and
 * the pins consult them from there. The streaming checks follow a successful connection and need
 * both filters paused; Unlink then breaks both ends once the filters are stopped.
 */
#include <gtest/gtest.h>

#include "test_filters.h"

namespace {

using namespace media_test;

TEST(Negotiation, TypesAgreedByTableBothWays) {
  struct Case {
    const char* what;
    std::vector<GUID> source_offers, source_accepts, sink_offers, sink_accepts;
    bool source_first;
    GUID expected;  // GUID_NULL: no connection
  };
  // An empty sink_offers leaves only the source's list to try: in the first case kSubA fails the
  // sink's check and kSubB passes. The third and fourth cases differ only in source_first, which
  // turns the result from kSubB into kSubA. In the last, the sink proposes kSubC, the source's
  // accepted list lacks it, and the search goes on to the source's own kSubA.
  const Case cases[] = {
      {"first type the sink takes", {kSubA, kSubB}, {kSubA, kSubB}, {}, {kSubB}, false, kSubB},
      {"nothing in common", {kSubA}, {kSubA}, {}, {kSubC}, false, GUID_NULL},
      {"receiver's own types come first", {kSubA, kSubB}, {kSubA, kSubB}, {kSubB}, {kSubA, kSubB}, false, kSubB},
      {"or the connector's when asked", {kSubA, kSubB}, {kSubA, kSubB}, {kSubB}, {kSubA, kSubB}, true, kSubA},
      {"receiver offers what the source refuses", {kSubA}, {kSubA}, {kSubC}, {kSubA, kSubC}, false, kSubA},
  };
  for (const Case& c : cases) {
    ComPtr<CManualSource> source(new CManualSource);
    ComPtr<CRecordingSink> sink(new CRecordingSink);
    source->offered = c.source_offers;
    source->accepted = c.source_accepts;
    sink->offered = c.sink_offers;
    sink->accepted = c.sink_accepts;
    if (c.source_first) source->OutputPin()->TryMyTypesFirst();
    const HRESULT result = source->OutputPin()->Connect(sink->InputPin(), nullptr);
    if (c.expected == GUID_NULL) {
      EXPECT_EQ(result, VFW_E_NO_ACCEPTABLE_TYPES) << c.what;
      EXPECT_FALSE(source->OutputPin()->IsConnected()) << c.what;
      EXPECT_FALSE(sink->InputPin()->IsConnected()) << c.what;
      continue;
    }
    ASSERT_EQ(result, S_OK) << c.what;
    EXPECT_EQ(source->OutputPin()->CurrentMediaType().subtype, c.expected) << c.what;
    EXPECT_EQ(sink->InputPin()->CurrentMediaType().subtype, c.expected) << c.what;
    Unlink(source->OutputPin(), sink->InputPin());
  }
}

TEST(Negotiation, GivenTypesAndTheConnectionRules) {
  ComPtr<CManualSource> source(new CManualSource);
  ComPtr<CRecordingSink> sink(new CRecordingSink);
  source->offered = {kSubA, kSubB};
  source->accepted = {kSubA, kSubB};
  sink->accepted = {kSubA, kSubB};
  IPin* out = source->OutputPin();
  IPin* in = sink->InputPin();

  // Same direction, a full type nobody takes, a partial type that narrows the choice.
  sink->offered = {kSubA};
  EXPECT_EQ(in->Connect(sink->InputPin(), nullptr), VFW_E_INVALID_DIRECTION);
  // With no types of its own, the sink leaves the next connections to the given type and the
  // source's list.
  sink->offered.clear();
  CMediaType refused = VideoType(kSubC);
  // A fully specified type is the only candidate. kSubC fails and the source's own types are not
  // tried, hence a different code from the table test's VFW_E_NO_ACCEPTABLE_TYPES.
  EXPECT_EQ(out->Connect(in, &refused), VFW_E_TYPE_NOT_ACCEPTED);
  // GUID_NULL in the subtype and the format type leaves both open, so the source's list fills them
  // in: kSubA fits but the sink refuses it, and kSubB connects.
  CMediaType partial(MEDIATYPE_Video, GUID_NULL);
  partial.SetFormatType(GUID_NULL);
  source->offered = {kSubA, kSubB};
  sink->accepted = {kSubB};
  ASSERT_EQ(out->Connect(in, &partial), S_OK);
  EXPECT_EQ(source->OutputPin()->CurrentMediaType().subtype, kSubB);
  EXPECT_EQ(out->Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);

  AM_MEDIA_TYPE type{};
  ASSERT_EQ(in->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, kSubB);
  // ConnectionMediaType fills the caller's structure; FreeMediaType releases what it holds, not
  // the structure itself, which is on the stack here.
  FreeMediaType(type);
  EXPECT_EQ(in->QueryAccept(&refused), S_FALSE);

  // A running filter keeps its connections.
  source->Pause();
  EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
  source->Stop();
  // Each end is disconnected on its own: the input pin still has its connection after the output
  // pin dropped its end, so its first Disconnect returns S_OK and its second S_FALSE.
  EXPECT_EQ(out->Disconnect(), S_OK);
  EXPECT_EQ(in->Disconnect(), S_OK);
  EXPECT_EQ(in->Disconnect(), S_FALSE);
  ComPtr<IPin> peer;
  EXPECT_EQ(in->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
}

TEST(Negotiation, EnumeratedTypesFollowThePinsTable) {
  ComPtr<CManualSource> source(new CManualSource);
  source->offered = {kSubA, kSubB, kSubC};
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(source->OutputPin()->EnumMediaTypes(types.Put()), S_OK);
  // Four slots for three types: the short count comes back with S_FALSE, and only the fetched
  // entries may be read and deleted.
  AM_MEDIA_TYPE* got[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(4, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(got[0]->subtype, kSubA);
  EXPECT_EQ(got[2]->subtype, kSubC);
  for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(got[i]);
  // A change of the offered types is seen by enumerators made before it.
  source->OutputPin()->IncrementTypeVersion();
  EXPECT_EQ(types->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  // Reset takes up the new version and returns to the first type, so Next works again.
  EXPECT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Next(1, got, &fetched), S_OK);
  DeleteMediaType(got[0]);
}

TEST(Negotiation, AllocatorFromDownstreamWhenOffered) {
  ComPtr<CManualSource> source(new CManualSource);
  ComPtr<CRecordingSink> sink(new CRecordingSink);
  ComPtr<IMemAllocator> downstream;
  // Taken before connecting, so the pointer can be compared with the one the output pin ends up
  // with.
  ASSERT_EQ(sink->InputPin()->GetAllocator(downstream.Put()), S_OK);
  source->buffers = 3;
  source->buffer_size = 5000;
  ASSERT_EQ(source->OutputPin()->Connect(sink->InputPin(), nullptr), S_OK);
  EXPECT_EQ(source->OutputPin()->Allocator(), downstream.Get());
  ALLOCATOR_PROPERTIES properties{};
  downstream->GetProperties(&properties);
  EXPECT_EQ(properties.cBuffers, 3);
  EXPECT_EQ(properties.cbBuffer, 5000);
  Unlink(source->OutputPin(), sink->InputPin());
}

TEST(Negotiation, OwnAllocatorWhenDownstreamHasNone) {
  ComPtr<CManualSource> source(new CManualSource);
  ComPtr<CRecordingSink> sink(new CRecordingSink);
  sink->offer_allocator = false;
  ASSERT_EQ(source->OutputPin()->Connect(sink->InputPin(), nullptr), S_OK);
  IMemAllocator* own = source->OutputPin()->Allocator();
  ASSERT_NE(own, nullptr);
  // The input pin was told which allocator its samples come from.
  EXPECT_EQ(sink->InputPin()->Allocator(), own);
  ALLOCATOR_PROPERTIES properties{};
  own->GetProperties(&properties);
  EXPECT_EQ(properties.cBuffers, 4);

  // Active pins stream through it; stopping decommits it.
  sink->Pause();
  source->Pause();
  EXPECT_EQ(source->Send(7), S_OK);
  EXPECT_EQ(sink->Received(), std::vector<int>{7});
  source->Stop();
  IMediaSample* late = nullptr;
  // The decommitted allocator fails the request, so late stays null and there is no sample to
  // release.
  EXPECT_EQ(source->OutputPin()->GetDeliveryBuffer(&late, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  sink->Stop();
  Unlink(source->OutputPin(), sink->InputPin());
}

TEST(Negotiation, ReceiveChecksStateFlushAndSampleTypes) {
  ComPtr<CManualSource> source(new CManualSource);
  ComPtr<CRecordingSink> sink(new CRecordingSink);
  source->accepted = {kSubA, kSubB};
  ASSERT_EQ(source->OutputPin()->Connect(sink->InputPin(), nullptr), S_OK);
  source->Pause();
  EXPECT_EQ(source->Send(1), VFW_E_WRONG_STATE);  // the sink is still stopped
  sink->Pause();
  EXPECT_EQ(source->Send(2), S_OK);
  sink->InputPin()->BeginFlush();
  EXPECT_EQ(source->Send(3), S_FALSE);
  sink->InputPin()->EndFlush();
  // A sample that brings a type the sink refuses ends the stream with an error.
  IMediaSample* sample = nullptr;
  ASSERT_EQ(source->OutputPin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
  CMediaType other = VideoType(kSubB);
  sample->SetMediaType(&other);
  EXPECT_EQ(source->OutputPin()->Deliver(sample), VFW_E_INVALIDMEDIATYPE);
  sample->Release();
  // The error sticks: a later sample is refused too. The test itself sends no end of stream, so
  // the one counted below comes from the refused sample.
  EXPECT_EQ(source->Send(4), VFW_E_RUNTIME_ERROR);
  EXPECT_EQ(sink->Received(), std::vector<int>{2});
  EXPECT_EQ(sink->end_of_streams, 1);
  source->Stop();
  sink->Stop();
  Unlink(source->OutputPin(), sink->InputPin());
}

}  // namespace
