// Small filters the media tests build graphs from.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "com/ptr.h"
#include "media/allocator.h"
#include "media/base_pins.h"
#include "media/transform.h"

namespace media_test {

using zun::com::ComPtr;

inline constexpr GUID kSubA = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-00000000000A}");
inline constexpr GUID kSubB = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-00000000000B}");
inline constexpr GUID kSubC = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-00000000000C}");
inline constexpr GUID kInverted = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-0000000000FF}");

// GUID_NULL as the format type means no format block goes with the type, so subtypes are what tell
// these types apart.
inline CMediaType VideoType(const GUID& subtype) {
  CMediaType type(MEDIATYPE_Video, subtype);
  type.SetFormatType(GUID_NULL);
  return type;
}

// A source whose output pin offers and accepts types from tables; no thread: the test
// takes buffers and delivers by hand.
class CManualSource final : public CBaseFilter {
 public:
  class Pin final : public CBaseOutputPin {
   public:
    explicit Pin(CManualSource* source)
        : CBaseOutputPin(L"Manual out", source, &source->lock_, nullptr, L"Output"), source_(source) {}
    // Compares the subtype alone and reads the table at each call, so a test can change `accepted`
    // between connection attempts.
    HRESULT CheckMediaType(const CMediaType* type) override {
      const auto& accepted = source_->accepted;
      return std::any_of(accepted.begin(), accepted.end(), [&](const GUID& s) { return s == type->subtype; })
                 ? S_OK
                 : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position < 0) return E_INVALIDARG;
      // The end of the list is a success code, so a caller has to compare with S_OK; SUCCEEDED
      // would take it for one more type.
      if (position >= static_cast<int>(source_->offered.size())) return VFW_S_NO_MORE_ITEMS;
      *type = VideoType(source_->offered[static_cast<std::size_t>(position)]);
      return S_OK;
    }
    // Overwrites whatever the peer asked for with the test's own buffer count and size.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = source_->buffers;
      request->cbBuffer = source_->buffer_size;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }
    void TryMyTypesFirst() { try_my_types_first_ = true; }

   private:
    // Not owned: the pin is a member of the source and lives exactly as long.
    CManualSource* source_;
  };

  CManualSource() : CBaseFilter(L"Manual source", nullptr, &lock_, CLSID_NULL), pin_(this) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  Pin* OutputPin() { return &pin_; }

  // Fills a sample whose first byte is `tag`.
  HRESULT Send(BYTE tag, LONG length = 16) {
    // Needs a connected pin with a committed allocator. `length` must fit the buffer, as nothing
    // here checks it: the default 16 is well inside the default 4096.
    IMediaSample* sample = nullptr;
    HRESULT result = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) return result;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::fill_n(data, length, tag);
    sample->SetActualDataLength(length);
    result = pin_.Deliver(sample);
    // Gives up this function's own reference whether or not delivery succeeded; otherwise the
    // buffer would not return to the allocator and later calls could run out.
    sample->Release();
    return result;
  }

  std::vector<GUID> offered{kSubA};
  std::vector<GUID> accepted{kSubA};
  LONG buffers = 4;
  LONG buffer_size = 4096;

 private:
  // Declared before the pin, whose constructor is handed its address, so the lock is built first
  // and destroyed last.
  CCritSec lock_;
  Pin pin_;
};

// A sink whose input pin takes types from a table, may offer types of its own, may refuse
// to offer an allocator, and records what arrives; a closed gate holds Receive.
class CRecordingSink final : public CBaseFilter {
 public:
  class Pin final : public CBaseInputPin {
   public:
    explicit Pin(CRecordingSink* sink)
        : CBaseInputPin(L"Recording in", sink, &sink->lock_, nullptr, L"In"), sink_(sink) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      const auto& accepted = sink_->accepted;
      return std::any_of(accepted.begin(), accepted.end(), [&](const GUID& s) { return s == type->subtype; })
                 ? S_OK
                 : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position < 0) return E_INVALIDARG;
      // With the default empty `offered`, position 0 already ends the list, and the types have to
      // come from the other side.
      if (position >= static_cast<int>(sink_->offered.size())) return VFW_S_NO_MORE_ITEMS;
      *type = VideoType(sink_->offered[static_cast<std::size_t>(position)]);
      return S_OK;
    }
    HRESULT GetAllocator(IMemAllocator** allocator) override {
      // Refusing here lets a test drive the connection path where the output pin must find an
      // allocator elsewhere.
      if (!sink_->offer_allocator) return VFW_E_NO_ALLOCATOR;
      return CBaseInputPin::GetAllocator(allocator);
    }
    HRESULT Receive(IMediaSample* sample) override {
      HRESULT result = CBaseInputPin::Receive(sample);
      // Tests for S_OK rather than failure, so that S_FALSE from the base class also turns the
      // sample away unrecorded.
      if (result != S_OK) return result;
      // Waits without holding mutex_, so Received and BeginFlush still work while a sample is
      // held. A flush does not open the gate; the test has to.
      sink_->gate.Wait();
      // A flush may have begun while the gate was closed; the held sample is then dropped.
      if (IsFlushing()) return S_FALSE;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::lock_guard lock(sink_->mutex_);
      // An empty sample is recorded as -1, which no byte can be: 0xFF is stored as 255 because the
      // list holds ints.
      sink_->received.push_back(sample->GetActualDataLength() > 0 ? data[0] : -1);
      return S_OK;
    }
    HRESULT EndOfStream() override {
      std::lock_guard lock(sink_->mutex_);
      // Counted before `ended` is set, so a test that waits on the event finds the new count.
      ++sink_->end_of_streams;
      sink_->ended.Set();
      return S_OK;
    }
    HRESULT BeginFlush() override {
      std::lock_guard lock(sink_->mutex_);
      ++sink_->flushes;
      return CBaseInputPin::BeginFlush();
    }

   private:
    CRecordingSink* sink_;
  };

  // The gate starts open, so samples pass until a test closes it.
  CRecordingSink() : CBaseFilter(L"Recording sink", nullptr, &lock_, CLSID_NULL), pin_(this) { gate.Set(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  Pin* InputPin() { return &pin_; }
  std::vector<int> Received() {
    // Returns a copy made under the lock, since Receive may be appending from a streaming thread.
    std::lock_guard lock(mutex_);
    return received;
  }

  std::vector<GUID> offered;
  std::vector<GUID> accepted{kSubA};
  bool offer_allocator = true;
  CAMEvent gate{true};
  CAMEvent ended{true};
  int end_of_streams = 0;
  int flushes = 0;

 private:
  CCritSec lock_;
  std::mutex mutex_;
  std::vector<int> received;
  Pin pin_;
};

// Inverts every byte; takes video of any subtype in `accepted` and gives kInverted.
class CInvertTransform final : public CTransformFilter {
 public:
  CInvertTransform() : CTransformFilter(L"Invert", nullptr, CLSID_NULL) {}
  static CUnknown* Create(IUnknown*, HRESULT*) { return new CInvertTransform; }

  HRESULT CheckInputType(const CMediaType* input) override {
    // Looks up no table: every video subtype passes except kInverted, so two of these filters
    // cannot be linked directly.
    return input->majortype == MEDIATYPE_Video && input->subtype != kInverted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The input type is ignored here because CheckInputType judges it alone.
  HRESULT CheckTransform(const CMediaType*, const CMediaType* output) override {
    return output->majortype == MEDIATYPE_Video && output->subtype == kInverted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = VideoType(kInverted);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    // Fixed whatever the input's size, so this also sets how large a sample Transform can be sure
    // to take.
    request->cbBuffer = 65536;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  HRESULT Transform(IMediaSample* input, IMediaSample* output) override {
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    input->GetPointer(&in);
    output->GetPointer(&out);
    const LONG length = input->GetActualDataLength();
    // Keeps the loop inside the output buffer: with 65536 bytes there, an input of 65537 fails
    // before anything is written.
    if (length > output->GetSize()) return E_UNEXPECTED;
    // The operand is widened to int before ~, hence the cast back: 0x0F becomes 0xF0.
    for (LONG i = 0; i < length; ++i) out[i] = static_cast<BYTE>(~in[i]);
    output->SetActualDataLength(length);
    return S_OK;
  }
  HRESULT StartStreaming() override {
    ++starts;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    ++stops;
    return S_OK;
  }
  HRESULT AlterQuality(Quality quality) override {
    // Quality messages may come from a sink's thread, so tests must also take quality_mutex to
    // read `lateness`.
    std::lock_guard lock(quality_mutex);
    lateness.push_back(quality.Late);
    return S_OK;
  }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::mutex quality_mutex;
  std::vector<REFERENCE_TIME> lateness;
};

// Pins hold their peers (and so the peers' filters); a connection made outside a graph is
// undone by the test, as a graph does when it goes.
inline void Unlink(IPin* output, IPin* input) {
  // Each pin holds its own reference to the other, so both ends must let go; one call would leave
  // half the link.
  output->Disconnect();
  input->Disconnect();
}

inline ComPtr<IPin> PinByName(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A missing
  // pin fails the test but still returns an empty pointer.
  EXPECT_EQ(filter->FindPin(name, pin.Put()), S_OK) << "no pin named this";
  return pin;
}

// Bytes whose value follows their position, so any loss or reordering shows.
inline std::vector<BYTE> PatternBytes(std::size_t count) {
  std::vector<BYTE> bytes(count);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
  // is (33536 + 1) & 0xFF = 1.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

}  // namespace media_test
