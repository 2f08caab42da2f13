// The outside audio decoder: "XForm In" takes MPEG audio (Layer I or II, in samples of
// any size), "XFrom Out" gives 16-bit PCM, decoded frame by frame by the suite's audio
// decoder core. The output type is agreed at connection from the input type's wave format
// (48 kHz stereo when it gives none); a stream that decodes to another rate or channel
// count carries its PCM type on the first sample that differs, which the sound renderer
// takes. Samples are stamped from the first time-stamped input after a start, a flush or a
// discontinuity, on by the PCM they carry.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "audiodec/elementary_stream.h"
#include "audiodec/mpeg_audio_decoder.h"
#include "com/factory.h"
#include "media/format.h"
#include "media/media_type.h"
#include "media/outside_components.h"
#include "media/registry.h"
#include "media/transform.h"

namespace zun::outside {
namespace {

constexpr wchar_t kFilterName[] = L"Outside Audio Decoder";
constexpr wchar_t kOutputName[] = L"XFrom Out";
constexpr DWORD kDefaultRate = 48'000;
constexpr WORD kDefaultChannels = 2;
constexpr WORD kPcmBits = 16;
constexpr LONG kOutputBuffers = 16;
constexpr LONG kOutputBufferBytes = 1152 * 2 * 2;  // one Layer II frame of stereo PCM
// Bytes held back while streaming, so a frame cut by a sample's end is never taken for junk:
// more than the longest Layer I or II frame.
constexpr std::size_t kHold = 2048;

bool IsMpegAudio(const CMediaType& type) {
  return type.majortype == MEDIATYPE_Audio &&
         (type.subtype == MEDIASUBTYPE_MPEG1AudioPayload || type.subtype == MEDIASUBTYPE_MPEG2_AUDIO ||
          type.subtype == MEDIASUBTYPE_MPEG1Payload || type.subtype == MEDIASUBTYPE_MPEG1Audio);
}

CMediaType PcmType(DWORD rate, WORD channels) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = channels;
  wave.nSamplesPerSec = rate;
  wave.wBitsPerSample = kPcmBits;
  wave.nBlockAlign = static_cast<WORD>(channels * kPcmBits / 8);
  wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(&wave, sizeof wave);
  type.SetSampleSize(wave.nBlockAlign);
  return type;
}

class CAudioDecoder final : public CTransformFilter {
 public:
  explicit CAudioDecoder(IUnknown* outer) : CTransformFilter(kFilterName, outer, CLSID_OutsideAudioDecoder) {
    HRESULT result = S_OK;
    output_ = std::make_unique<CTransformOutputPin>(L"Audio decoder output", this, &result, kOutputName);
  }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CAudioDecoder(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  HRESULT CheckInputType(const CMediaType* input) override {
    return IsMpegAudio(*input) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override {
    if (!IsMpegAudio(*input) || output->majortype != MEDIATYPE_Audio || output->subtype != MEDIASUBTYPE_PCM) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const WAVEFORMATEX* wave = zun::media::WaveFormat(*output);
    return wave != nullptr && wave->wFormatTag == WAVE_FORMAT_PCM && wave->wBitsPerSample == kPcmBits
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX* given = zun::media::WaveFormat(input_->CurrentMediaType());
    const bool usable = given != nullptr && given->nSamplesPerSec > 0 && given->nChannels > 0 && given->nChannels <= 2;
    *type = PcmType(usable ? given->nSamplesPerSec : kDefaultRate, usable ? given->nChannels : kDefaultChannels);
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = kOutputBuffers;
    request->cbBuffer = kOutputBufferBytes;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }

  HRESULT StartStreaming() override {
    const WAVEFORMATEX* wave = zun::media::WaveFormat(output_->CurrentMediaType());
    if (wave == nullptr) return E_UNEXPECTED;
    rate_ = static_cast<int>(wave->nSamplesPerSec);
    channels_ = wave->nChannels;
    Restart();
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    if (sample->IsDiscontinuity() == S_OK) Restart();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (!base_known_ && sample->GetTime(&start, &stop) == S_OK) {
      base_time_ = start;
      base_known_ = true;
      frames_out_ = 0;
    }
    const std::size_t length = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
    bytes_.insert(bytes_.end(), data, data + length);
    return Decode(false);
  }

  HRESULT EndOfStream() override {
    Decode(true);
    return CTransformFilter::EndOfStream();
  }

  HRESULT EndFlush() override {
    Restart();
    return CTransformFilter::EndFlush();
  }

 private:
  void Restart() {
    bytes_.clear();
    base_known_ = false;
    discontinuity_ = true;
  }

  // Decodes the whole frames held; `all` at the end of the stream, else the last kHold
  // bytes wait for the next sample.
  HRESULT Decode(bool all) {
    std::size_t at = 0;
    HRESULT result = S_OK;
    bool after_frame = false;
    while (result == S_OK) {
      std::optional<std::size_t> frame = zun::audiodec::FindNextFrame(bytes_, at);
      // The stream's last frame may be cut short by its end: it is decoded as far as it
      // goes when it follows the previous frame directly.
      if (!frame && all && after_frame && at < bytes_.size()) frame = at;
      if (!frame) {
        if (!all) at = std::max(at, bytes_.size() > kHold ? bytes_.size() - kHold : std::size_t{0});
        break;
      }
      if (!all && *frame + kHold > bytes_.size()) {
        at = *frame;
        break;
      }
      zun::audiodec::MpegAudioExchange exchange;
      exchange.frameStart = bytes_.data() + *frame;
      exchange.inputEnd = bytes_.data() + bytes_.size();
      exchange.framesToDecode = 1;
      if (decoder_.DecodeFrames(exchange) != zun::audiodec::kDecodeOk || exchange.bytesConsumed <= 0) {
        at = *frame + 1;
        after_frame = false;
        continue;
      }
      at = std::min(*frame + static_cast<std::size_t>(exchange.bytesConsumed), bytes_.size());
      after_frame = true;
      result = Deliver(exchange);
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes_.size())));
    return SUCCEEDED(result) ? S_OK : result;
  }

  HRESULT Deliver(const zun::audiodec::MpegAudioExchange& exchange) {
    if (!output_->IsConnected() || exchange.sampleCount <= 0) return S_OK;
    IMediaSample* sample = nullptr;
    HRESULT result = output_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result) || sample == nullptr) return result;
    const std::size_t bytes = static_cast<std::size_t>(exchange.sampleCount) * sizeof(std::int16_t);
    BYTE* out = nullptr;
    if (FAILED(sample->GetPointer(&out)) || static_cast<std::size_t>(sample->GetSize()) < bytes) {
      sample->Release();
      return S_OK;
    }
    std::memcpy(out, exchange.samples, bytes);
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    if (exchange.sampleRate != rate_ || exchange.channels != channels_) {
      rate_ = exchange.sampleRate;
      channels_ = exchange.channels;
      CMediaType type = PcmType(static_cast<DWORD>(rate_), static_cast<WORD>(channels_));
      sample->SetMediaType(&type);
      // The times go on from the PCM already out at the old rate.
      if (base_known_ && frames_out_ > 0) base_time_ = next_time_;
      frames_out_ = 0;
    }
    const LONGLONG frames = exchange.sampleCount / std::max(channels_, 1);
    if (base_known_) {
      REFERENCE_TIME start = base_time_ + frames_out_ * UNITS / rate_;
      REFERENCE_TIME stop = base_time_ + (frames_out_ + frames) * UNITS / rate_;
      sample->SetTime(&start, &stop);
      next_time_ = stop;
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    frames_out_ += frames;
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
    discontinuity_ = false;
    result = output_->Deliver(sample);
    sample->Release();
    return result;
  }

  zun::audiodec::CMpegAudioDecoder decoder_;
  std::vector<std::uint8_t> bytes_;
  int rate_ = static_cast<int>(kDefaultRate);
  int channels_ = kDefaultChannels;
  bool base_known_ = false;
  bool discontinuity_ = true;
  REFERENCE_TIME base_time_ = 0;
  REFERENCE_TIME next_time_ = 0;
  LONGLONG frames_out_ = 0;
};

const zun::com::ClassRegistration audio_decoder_class{CLSID_OutsideAudioDecoder, kFilterName, &CAudioDecoder::Create};
const zun::media::FilterRegistrationScope audio_decoder_registration{zun::media::FilterRegistration{
    CLSID_OutsideAudioDecoder,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"XForm In", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, GUID_NULL}}},
     {kOutputName, false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}}}};

}  // namespace
}  // namespace zun::outside
