/*
 * Tests of CMemAllocator and the samples it hands out: property checks, the reset of a sample on
 * its return, blocking and decommit, and lifetime across threads. Most use MakeAllocator for a
 * committed pool of known size. Pools of one buffer are deliberate: the next GetBuffer must then
 * return the same sample, or block while it is held. Where a regression could hang a test,
 * AM_GBF_NOWAIT or a bounded wait often turns it into a failure instead.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "com/ptr.h"
#include "media/allocator.h"

namespace {

using zun::com::ComPtr;

// Alignment 1 and no prefix, so the sizes come out as requested. The checks are EXPECT because
// gtest's ASSERT macros return without a value and do not compile in a function that returns one.
ComPtr<CMemAllocator> MakeAllocator(LONG buffers, LONG size) {
  ComPtr<CMemAllocator> allocator(new CMemAllocator(L"test", nullptr));
  ALLOCATOR_PROPERTIES request{buffers, size, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator->Commit(), S_OK);
  return allocator;
}

// An alignment must be a power of two, so 3 is refused. The refused zero size leaves the allocator
// without a size, which is why Commit fails as well.
TEST(Allocator, PropertiesAreCheckedAndRounded) {
  ComPtr<CMemAllocator> allocator(new CMemAllocator(L"test", nullptr));
  ALLOCATOR_PROPERTIES actual{};
  ALLOCATOR_PROPERTIES bad_align{2, 100, 3, 0};
  EXPECT_EQ(allocator->SetProperties(&bad_align, &actual), VFW_E_BADALIGN);
  ALLOCATOR_PROPERTIES no_size{2, 0, 1, 0};
  EXPECT_EQ(allocator->SetProperties(&no_size, &actual), VFW_E_SIZENOTSET);
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  ALLOCATOR_PROPERTIES good{2, 100, 64, 8};
  ASSERT_EQ(allocator->SetProperties(&good, &actual), S_OK);
  // 100 rounded up to a multiple of 64. The prefix of 8 is not taken out of the 128.
  EXPECT_EQ(actual.cbBuffer, 128);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // Properties are fixed while committed, even if they are the same ones.
  EXPECT_EQ(allocator->SetProperties(&good, &actual), VFW_E_ALREADY_COMMITTED);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The alignment holds for the data pointer itself, not for the start of the prefix in front of
  // it.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
  sample->Release();
}

// With one buffer in the pool, the second GetBuffer reuses the first sample, so anything left over
// from its earlier use would show.
TEST(Allocator, SamplePropertiesTravelAndResetOnReturn) {
  ComPtr<CMemAllocator> allocator = MakeAllocator(1, 64);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 10;
  REFERENCE_TIME stop = 20;
  REFERENCE_TIME got_start = 0;
  REFERENCE_TIME got_stop = 0;
  EXPECT_EQ(sample->GetTime(&got_start, &got_stop), VFW_E_SAMPLE_TIME_NOT_SET);
  sample->SetTime(&start, nullptr);
  // A start without a stop is a success code of its own, so callers that test only for S_OK would
  // miss the start time.
  EXPECT_EQ(sample->GetTime(&got_start, &got_stop), VFW_S_NO_STOP_TIME);
  sample->SetTime(&start, &stop);
  EXPECT_EQ(sample->GetTime(&got_start, &got_stop), S_OK);
  EXPECT_EQ(got_stop, 20);
  // The limit is the buffer size of 64, inclusive.
  EXPECT_EQ(sample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(64), S_OK);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(TRUE);
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(sample->SetMediaType(&type), S_OK);
  AM_MEDIA_TYPE* attached = nullptr;
  ASSERT_EQ(sample->GetMediaType(&attached), S_OK);
  EXPECT_EQ(attached->subtype, MEDIASUBTYPE_YUY2);
  // GetMediaType hands the caller a copy to free; the sample keeps its own type until it is
  // returned.
  DeleteMediaType(attached);
  sample->Release();

  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->GetTime(&got_start, &got_stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(sample->GetMediaType(&attached), S_FALSE);
  EXPECT_EQ(sample->GetActualDataLength(), 0);
  sample->Release();
}

// IMediaSample2 reads and writes the same properties in one block, and the type-specific
// flags (the field of a video sample) that only it carries; a short block is a prefix.
TEST(Allocator, SamplePropertiesInOneBlockCarryTheField) {
  // One buffer again, so the last part of the test gets this same sample back.
  ComPtr<CMemAllocator> allocator = MakeAllocator(1, 64);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  ComPtr<IMediaSample2> sample2;
  ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);

  AM_SAMPLE2_PROPERTIES properties{};
  ASSERT_EQ(sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)), S_OK);
  EXPECT_EQ(properties.cbData, sizeof properties);
  EXPECT_EQ(properties.pbBuffer, data);
  EXPECT_EQ(properties.cbBuffer, 64);
  // The block was filled by GetProperties, so its buffer pointer and sizes already match the
  // sample; SetProperties refuses a block whose pointer differs.
  properties.dwTypeSpecificFlags = AM_VIDEO_FLAG_FIELD2;
  // The two time flags are what make tStart and tStop count as set.
  properties.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  properties.lActual = 48;
  properties.tStart = 100;
  properties.tStop = 200;
  ASSERT_EQ(sample2->SetProperties(sizeof properties, reinterpret_cast<const BYTE*>(&properties)), S_OK);
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(stop, 200);
  EXPECT_EQ(sample->IsSyncPoint(), S_OK);
  EXPECT_EQ(sample->GetActualDataLength(), 48);

  // The first two words only: the size and the flags.
  AM_SAMPLE2_PROPERTIES prefix{};
  // Eight bytes, enough for cbData and dwTypeSpecificFlags and nothing after them.
  const DWORD prefix_size = 2 * sizeof(DWORD);
  ASSERT_EQ(sample2->GetProperties(prefix_size, reinterpret_cast<BYTE*>(&prefix)), S_OK);
  EXPECT_EQ(prefix.dwTypeSpecificFlags, AM_VIDEO_FLAG_FIELD2);
  EXPECT_EQ(prefix.lActual, 0);  // beyond the prefix: untouched
  // cbData has to equal the size passed to SetProperties, so it is set to the prefix size and not
  // to that of the whole record.
  prefix.cbData = prefix_size;
  prefix.dwTypeSpecificFlags = AM_VIDEO_FLAG_FIELD1;
  ASSERT_EQ(sample2->SetProperties(prefix_size, reinterpret_cast<const BYTE*>(&prefix)), S_OK);
  // lActual lies beyond the prefix, so the sample keeps its 48 and does not take the 0 in the
  // local record.
  EXPECT_EQ(sample->GetActualDataLength(), 48);

  // Another buffer, a size past it, or a block whose size disagrees are refused.
  AM_SAMPLE2_PROPERTIES bad = properties;
  bad.pbBuffer = nullptr;
  EXPECT_EQ(sample2->SetProperties(sizeof bad, reinterpret_cast<const BYTE*>(&bad)), E_INVALIDARG);
  bad = properties;
  bad.lActual = 65;
  EXPECT_EQ(sample2->SetProperties(sizeof bad, reinterpret_cast<const BYTE*>(&bad)), VFW_E_BUFFER_OVERFLOW);
  bad = properties;
  bad.cbData = 8;
  EXPECT_EQ(sample2->SetProperties(sizeof bad, reinterpret_cast<const BYTE*>(&bad)), E_INVALIDARG);
  // The second interface holds a reference too. Unless both are dropped the only buffer stays out,
  // and the GetBuffer below would block for good.
  sample2.Reset();
  sample->Release();

  // Handed out again, the sample has lost the field.
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()), S_OK);
  ASSERT_EQ(sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)), S_OK);
  EXPECT_EQ(properties.dwTypeSpecificFlags, 0u);
  sample2.Reset();
  sample->Release();
}

// The one buffer is held, so a request without waiting times out and one with waiting blocks until
// Decommit ends it with VFW_E_NOT_COMMITTED.
TEST(Allocator, DecommitWakesABlockedGetBuffer) {
  ComPtr<CMemAllocator> allocator = MakeAllocator(1, 16);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  IMediaSample* none = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  auto waiter = std::async(std::launch::async, [&] {
    IMediaSample* sample = nullptr;
    return allocator->GetBuffer(&sample, nullptr, nullptr, 0);
  });
  // Still waiting after 20 ms shows that the call blocks and does not fail early.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  allocator->Decommit();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
  // A sample that is out during the decommit can still be returned, and the count goes back to 0.
  held->Release();
  EXPECT_EQ(allocator->OutstandingSamples(), 0);
}

// The return path belongs to the sample, not to the thread or the pin that lets go of it.
TEST(Allocator, SampleGoesBackToItsOwnAllocatorFromAnyHolder) {
  ComPtr<CMemAllocator> first = MakeAllocator(2, 16);
  ComPtr<CMemAllocator> second = MakeAllocator(2, 16);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(first->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // A pin that negotiated `second` keeps the sample for a while and drops it on another thread.
  std::thread([sample] { sample->Release(); }).join();
  EXPECT_EQ(first->OutstandingSamples(), 0);
  EXPECT_EQ(second->OutstandingSamples(), 0);
  // The allocator stays alive while a sample is out, even when its last holder lets go.
  ASSERT_EQ(first->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // The test drops its last reference to the allocator while the sample is out, so the final
  // Release has to run through an allocator that the sample alone keeps alive.
  first->Decommit();
  first.Reset();
  sample->Release();
}

// Four threads hold one sample each out of a pool of 8, so no GetBuffer has to wait. Two threads
// add and drop references on the same sample at once; a lost update would free it early or leave
// it outstanding.
TEST(Allocator, ReferencesAcrossThreadsReturnEverySample) {
  ComPtr<CMemAllocator> allocator = MakeAllocator(8, 32);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&allocator] {
      for (int i = 0; i < 100; ++i) {
        IMediaSample* sample = nullptr;
        if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) continue;
        std::thread other([sample] {
          sample->AddRef();
          sample->Release();
        });
        sample->AddRef();
        sample->Release();
        // The helper thread owns no reference of its own on entry, so the last Release waits until
        // it has finished.
        other.join();
        sample->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(allocator->OutstandingSamples(), 0);
}

// A decommitted allocator accepts new properties although an old sample of 16 bytes is still out.
// All three new buffers must be available at once, so the old one takes no place in the new pool.
TEST(Allocator, NewPropertiesWhileSamplesAreOut) {
  ComPtr<CMemAllocator> allocator = MakeAllocator(2, 16);
  IMediaSample* old_sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&old_sample, nullptr, nullptr, 0), S_OK);
  allocator->Decommit();
  ALLOCATOR_PROPERTIES bigger{3, 1024, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator->SetProperties(&bigger, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* samples[3] = {};
  for (IMediaSample*& sample : samples) {
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    EXPECT_EQ(sample->GetSize(), 1024);
  }
  old_sample->Release();  // freed, not handed out again
  IMediaSample* extra = nullptr;
  // Had the old sample joined the pool, this fourth request would succeed with a buffer of 16
  // bytes.
  EXPECT_EQ(allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  for (IMediaSample* sample : samples) sample->Release();
  EXPECT_EQ(allocator->OutstandingSamples(), 0);
}

}  // namespace
