// The time-shift filter from its plug-in in a graph whose sources connect and send
// nothing, so it can run: what tests of its file and of its page need.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/base_pins.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "timeshift/izuntimeshift.h"
#include "zun/testing/test_paths.h"

namespace zun::timeshift::testing {

// A source whose pin connects and sends nothing: the filter runs only when its inputs are connected.
class CIdleSource final : public CBaseFilter {
 public:
  class Pin final : public CBaseOutputPin {
   public:
    Pin(CIdleSource* source, const GUID& major)
        : CBaseOutputPin(L"Idle out", source, &source->lock_, nullptr, L"Output"), major_(major) {}
    // Compares the major type alone; S_FALSE is a refusal, because the caller looks for S_OK and
    // not merely for success.
    HRESULT CheckMediaType(const CMediaType* type) override { return type->majortype == major_ ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      // Position 0 is the single type on offer. Audio pins carry the same subtype as video pins,
      // which does not hinder the connection because the time-shift filter's input pins accept any
      // type.
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      *type = CMediaType(major_, MEDIASUBTYPE_MPEG2_VIDEO);
      return S_OK;
    }
    // Connecting requires an agreed allocator even though no sample is sent, so one buffer of 4096
    // bytes is enough. A failure of SetProperties is passed on to the connection.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 1;
      request->cbBuffer = 4096;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }

   private:
    GUID major_;
  };
  explicit CIdleSource(const GUID& major) : CBaseFilter(L"Idle", nullptr, &lock_, CLSID_NULL), pin_(this, major) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

 private:
  // Declared before pin_, which is given its address: members are destroyed in reverse order, so
  // the lock outlives the pin.
  CCritSec lock_;
  Pin pin_;
};

// Idle sources -> time-shift filter -> null sinks.
class IdleGraph {
 public:
  // Builds the whole chain and leaves it stopped; the test calls Run itself. Failures are recorded
  // with EXPECT and construction goes on, because the ASSERT macros return from the function and
  // cannot be used in a constructor.
  IdleGraph() {
    // Registration comes first, since CoCreateInstance below finds the filter's class through it.
    EXPECT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("ZunTimeShift.ax").c_str()), S_OK);
    EXPECT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_ZunTimeShift, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter_.PutVoid()),
              S_OK);
    // These local pointers end with the constructor; from then on the graph's own references,
    // taken in AddFilter, keep the sources and sinks alive.
    zun::com::ComPtr<CIdleSource> video(new CIdleSource(MEDIATYPE_Video));
    zun::com::ComPtr<CIdleSource> audio(new CIdleSource(MEDIATYPE_Audio));
    zun::com::ComPtr<CNullVideoSink> video_sink(new CNullVideoSink);
    zun::com::ComPtr<CNullAudioSink> audio_sink(new CNullAudioSink);
    for (auto [f, name] : {std::pair<IBaseFilter*, const wchar_t*>{filter_.Get(), L"TS"},
                           {video.Get(), L"V"},
                           {audio.Get(), L"A"},
                           {video_sink.Get(), L"VS"},
                           {audio_sink.Get(), L"AS"}}) {
      EXPECT_EQ(graph_->AddFilter(f, name), S_OK);
    }
    // Inputs are connected before outputs: when an output connects, the filter asks the graph to
    // join the matching input's upstream pin again, so that pin has to be there already.
    Connect(video.Get(), L"Output", filter_.Get(), L"VideoIn");
    Connect(audio.Get(), L"Output", filter_.Get(), L"AudioIn");
    Connect(filter_.Get(), L"VideoOut", video_sink.Get(), L"In");
    Connect(filter_.Get(), L"AudioOut", audio_sink.Get(), L"In");
    EXPECT_EQ(graph_->QueryInterface(IID_IMediaControl, control_.PutVoid()), S_OK);
  }
  ~IdleGraph() {
    // Stops the graph before the members release it. The pointer is null if the query in the
    // constructor failed.
    if (control_) control_->Stop();
  }
  IBaseFilter* Filter() const { return filter_.Get(); }
  IMediaControl* Control() const { return control_.Get(); }

 private:
  void Connect(IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in) {
    zun::com::ComPtr<IPin> output, input;
    EXPECT_EQ(from->FindPin(out, output.Put()), S_OK);
    EXPECT_EQ(to->FindPin(in, input.Put()), S_OK);
    // ConnectDirect puts no other filter in between, and the null type leaves the two pins to
    // agree on one themselves.
    EXPECT_EQ(graph_->ConnectDirect(output.Get(), input.Get(), nullptr), S_OK);
  }

  zun::com::ComPtr<IGraphBuilder> graph_;
  zun::com::ComPtr<IBaseFilter> filter_;
  zun::com::ComPtr<IMediaControl> control_;
};

}  // namespace zun::timeshift::testing
