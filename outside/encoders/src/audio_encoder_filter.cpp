// The MPEG audio encoder filter: PCM in, one Layer II frame a sample out, each frame timed
// from the input's times.
#include <cstring>
#include <memory>
#include <new>

#include "audiodec/frame_header.h"
#include "com/factory.h"
#include "component_settings.h"
#include "encoders/encoder_filters.h"
#include "encoders/layer2_encoder.h"
#include "media/registry.h"
#include "media/transform.h"
#include "pcm_input.h"

namespace zun::encoders {
namespace {

// Carries PCM from Receive through a Layer2Encoder into coded_, which DeliverFrames cuts into
// frames by their headers and sends on, stamped by clock_. The encoder lives from StartStreaming
// to StopStreaming and is built from the connected input type and a snapshot of the settings, so a
// parameter changed while running waits for the next start or flush. End of stream drains the
// encoder before it is passed on; a flush replaces the encoder and resets the clock.
constexpr wchar_t kFilterName[] = L"MPEG Audio Encoder";
constexpr LONG kOutputBuffers = 8;
// The longest Layer II frame: 384 kbit/s at 32 kHz, with padding.
constexpr LONG kLongestFrameBytes = 144 * 384000 / 32000 + 1;
constexpr LONG kLowestLayer2Rate = 32;
constexpr LONG kHighestLayer2Rate = 384;
constexpr LONG kHighestMode = static_cast<LONG>(Layer2Mode::kSingleChannel);
constexpr LONG kAnyRate = 0;
constexpr WORD kMpeg1Flag = 0x0010;  // ACM_MPEG_ID_MPEG1

// Each entry gives id, lowest, highest and default value: the bit rate runs from 32 to 384 and
// starts at 224. The sampling rate's range is wider than the rates allowed, and SetParameter
// narrows it.
const std::vector<SettingRange>& AudioSettingRanges() {
  static const std::vector<SettingRange> ranges = {
      {kAudioBitRateKbps, kLowestLayer2Rate, kHighestLayer2Rate, 224},
      {kAudioMode, 0, kHighestMode, 0},
      {kAudioQuality, 0, 100, 75},
      {kAudioSampleRate, kAnyRate, 48000, kAnyRate},
  };
  return ranges;
}

class CAudioEncoderFilter final : public CTransformFilter, public IAudioEncoderSettings {
 public:
  explicit CAudioEncoderFilter(IUnknown* outer)
      : CTransformFilter(kFilterName, outer, CLSID_OutsideAudioEncoder), settings_(AudioSettingRanges()) {
    HRESULT result = S_OK;
    input_ = std::make_unique<CTransformInputPin>(L"Audio encoder input", this, &result, L"Audio In");
    output_ = std::make_unique<CTransformOutputPin>(L"Audio encoder output", this, &result, L"Audio Out");
  }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CAudioEncoderFilter(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // The cast picks the settings base of this object; with several interface bases, the pointer
    // handed out must be to the one asked for.
    if (riid == IID_IAudioEncoderSettings) return GetInterface(static_cast<IAudioEncoderSettings*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT GetParameter(LONG id, LONG* value) override {
    if (value == nullptr) return E_POINTER;
    return settings_.Get(id, value) ? S_OK : E_INVALIDARG;
  }
  HRESULT SetParameter(LONG id, LONG value) override {
    // The range alone would let 22050 through, as it lies within 0..48000, so any value but 0 and
    // the three MPEG-1 rates is refused before it is stored.
    if (id == kAudioSampleRate && value != kAnyRate && !IsMpeg1Rate(static_cast<int>(value))) return E_INVALIDARG;
    return settings_.Set(id, value) ? S_OK : E_INVALIDARG;
  }

  HRESULT CheckInputType(const CMediaType* input) override {
    const WAVEFORMATEX* wave = PcmFormat(*input);
    if (wave == nullptr || !IsMpeg1Rate(static_cast<int>(wave->nSamplesPerSec))) return VFW_E_TYPE_NOT_ACCEPTED;
    LONG wanted = kAnyRate;
    settings_.Get(kAudioSampleRate, &wanted);
    // With 48000 set, a 44100 Hz input is refused here although the encoder could code it; with 0
    // both pass.
    return wanted == kAnyRate || static_cast<DWORD>(wanted) == wave->nSamplesPerSec ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override {
    if (FAILED(CheckInputType(input))) return VFW_E_TYPE_NOT_ACCEPTED;
    return output->majortype == MEDIATYPE_Audio && output->subtype == MEDIASUBTYPE_MPEG1AudioPayload
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (!InputPin()->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const Layer2Config config = ConfigFor(InputPin()->CurrentMediaType());
    // A temporary encoder, made only to ask which channel count and bit rate it will really use;
    // these can differ from the settings, and the type must describe the frames that come out.
    const Layer2Encoder encoder(config);
    MPEG1WAVEFORMAT format{};
    format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    format.wfx.nChannels = static_cast<WORD>(encoder.coded_channels());
    format.wfx.nSamplesPerSec = static_cast<DWORD>(config.sample_rate);
    // Bytes per second: 224 kbit/s gives 224 * 1000 / 8 = 28000.
    format.wfx.nAvgBytesPerSec = static_cast<DWORD>(encoder.bit_rate_kbps()) * 1000 / 8;
    // One byte, because frames need not be equally long: at 224 kbit/s and 44100 Hz a frame
    // averages about 731.4 bytes.
    format.wfx.nBlockAlign = 1;
    // Counts only the bytes that follow the WAVEFORMATEX part.
    format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    format.fwHeadLayer = ACM_MPEG_LAYER2;
    format.dwHeadBitrate = static_cast<DWORD>(encoder.bit_rate_kbps()) * 1000;
    // The coded channel count is tested first, since mono input gives a single channel whatever
    // the mode setting says.
    format.fwHeadMode = encoder.coded_channels() == 1             ? ACM_MPEG_SINGLECHANNEL
                        : config.mode == Layer2Mode::kDualChannel ? ACM_MPEG_DUALCHANNEL
                                                                  : ACM_MPEG_STEREO;
    format.fwHeadFlags = kMpeg1Flag;
    *type = CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
    type->SetFormatType(FORMAT_WaveFormatEx);
    type->SetVariableSize();
    return type->SetFormat(&format, sizeof format) ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // Larger wishes already in the request are kept; these are only minimums.
    request->cBuffers = std::max(request->cBuffers, kOutputBuffers);
    request->cbBuffer = std::max(request->cbBuffer, kLongestFrameBytes);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    // An allocator may grant less than was asked. A buffer shorter than the longest frame would
    // make DeliverFrames fail in mid-stream, so the connection is refused instead.
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }

  HRESULT StartStreaming() override {
    try {
      encoder_ = std::make_unique<Layer2Encoder>(ConfigFor(InputPin()->CurrentMediaType()));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    clock_.Reset();
    return S_OK;
  }
  HRESULT StopStreaming() override {
    encoder_.reset();
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    if (encoder_ == nullptr) return E_UNEXPECTED;
    const WAVEFORMATEX* wave = PcmFormat(InputPin()->CurrentMediaType());
    BYTE* data = nullptr;
    if (wave == nullptr || FAILED(sample->GetPointer(&data))) return E_UNEXPECTED;
    const std::span<const int16_t> pcm = PcmOf(data, sample->GetActualDataLength(), wave->nChannels);
    // Must come before Encode, which changes the pending count. This sample's time belongs to its
    // own first PCM sample, which stands behind those still waiting: if 1000 wait for a frame of
    // 1152, that is 1000 samples into the next frame.
    clock_.Take(sample, encoder_->pending_samples(), static_cast<int>(wave->nSamplesPerSec));
    coded_.clear();
    try {
      encoder_->Encode(pcm, coded_);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return DeliverFrames();
  }

  HRESULT EndOfStream() override {
    if (encoder_ != nullptr) {
      coded_.clear();
      encoder_->Flush(coded_);
      // The result is not looked at: the end of stream goes on downstream even when the last
      // frames could not be delivered.
      DeliverFrames();
    }
    return CTransformFilter::EndOfStream();
  }

  HRESULT EndFlush() override {
    {
      // Held while the encoder is swapped, so that code under the same lock never sees it half
      // replaced; released before the base class ends the flush. The new encoder drops PCM left
      // from before the flush.
      CAutoLock lock(&receive_lock_);
      if (encoder_ != nullptr) encoder_ = std::make_unique<Layer2Encoder>(ConfigFor(InputPin()->CurrentMediaType()));
      clock_.Reset();
    }
    return CTransformFilter::EndFlush();
  }

 private:
  static bool IsMpeg1Rate(int rate) { return rate == 32000 || rate == 44100 || rate == 48000; }

  // Each frame of `coded_` in a sample of its own.
  HRESULT DeliverFrames() {
    size_t at = 0;
    while (at < coded_.size()) {
      const std::optional<audiodec::FrameHeader> header =
          audiodec::ReadFrameHeader(coded_.data() + at, coded_.size() - at);
      const size_t length = header ? static_cast<size_t>(header->FrameBytes()) : 0;
      // A zero length would keep the loop in place forever, and a frame running past the end would
      // be copied from beyond coded_.
      if (length == 0 || at + length > coded_.size()) return E_UNEXPECTED;
      IMediaSample* out = nullptr;
      HRESULT result = OutputPin()->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
      if (FAILED(result)) return result;
      BYTE* target = nullptr;
      if (SUCCEEDED(out->GetPointer(&target)) && static_cast<LONG>(length) <= out->GetSize()) {
        std::memcpy(target, coded_.data() + at, length);
        out->SetActualDataLength(static_cast<LONG>(length));
        clock_.Stamp(out, kLayer2FrameSamples, SampleRate());
        out->SetSyncPoint(TRUE);
        result = OutputPin()->Deliver(out);
      } else {
        result = E_UNEXPECTED;
      }
      out->Release();
      // Compares with S_OK rather than using FAILED, so S_FALSE from downstream, which means no
      // more data is wanted, also ends the loop. Frames not yet sent are lost when coded_ is next
      // cleared.
      if (result != S_OK) return result;
      at += length;
    }
    return S_OK;
  }

  int SampleRate() {
    const WAVEFORMATEX* wave = PcmFormat(InputPin()->CurrentMediaType());
    return wave == nullptr ? 0 : static_cast<int>(wave->nSamplesPerSec);
  }

  // Without a PCM format the rate and channel count keep the defaults of Layer2Config. The lookups
  // with at() throw for an absent id, so each id read here needs its entry in AudioSettingRanges.
  Layer2Config ConfigFor(const CMediaType& input) const {
    const std::map<LONG, LONG> values = settings_.Snapshot();
    Layer2Config config;
    if (const WAVEFORMATEX* wave = PcmFormat(input)) {
      config.sample_rate = static_cast<int>(wave->nSamplesPerSec);
      config.input_channels = wave->nChannels;
    }
    config.bit_rate_kbps = static_cast<int>(values.at(kAudioBitRateKbps));
    // The cast relies on the range table, which ends at kHighestMode.
    config.mode = static_cast<Layer2Mode>(values.at(kAudioMode));
    config.quality_percent = static_cast<int>(values.at(kAudioQuality));
    return config;
  }

  ComponentSettings settings_;
  // Null when not streaming; Receive, EndOfStream and EndFlush test for that.
  std::unique_ptr<Layer2Encoder> encoder_;
  std::vector<uint8_t> coded_;
  FrameClock clock_;
};

const zun::com::ClassRegistration audio_encoder_class{CLSID_OutsideAudioEncoder, kFilterName,
                                                      &CAudioEncoderFilter::Create};
// The merit keeps automatic graph building from choosing this filter; a program has to add it
// itself.
const zun::media::FilterRegistrationScope audio_encoder_registration{zun::media::FilterRegistration{
    CLSID_OutsideAudioEncoder,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"Audio In", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}},
     {L"Audio Out", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload}}}}}};

}  // namespace

HRESULT CreateAudioEncoder(IBaseFilter** filter) {
  return zun::com::CreateObject(&CAudioEncoderFilter::Create, nullptr, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter));
}

}  // namespace zun::encoders
