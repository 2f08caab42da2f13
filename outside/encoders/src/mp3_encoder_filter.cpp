// The MP3 encoder filter: PCM in, MPEG-1 Layer III frames out, one a sample, coded by
// libmp3lame (the outside component stands on the system's MP3 library, as the sound
// output stands on ALSA).
#include <lame.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "com/factory.h"
#include "encoders/encoder_filters.h"
#include "media/registry.h"
#include "media/transform.h"
#include "pcm_input.h"

namespace zun::encoders {
namespace {

// Codes 16-bit PCM into 128 kbit/s MP3 and sends each finished frame downstream in a sample of its
// own. Receive feeds lame, which appends its bytes to pending_; DeliverFrames then cuts whole
// frames off the front and times them by clock_. StartStreaming has to succeed first, as it
// creates the lame handle and empties pending_ and the clock; StopStreaming drops the handle, and
// a null handle is how the other methods know the stream is stopped. EndOfStream flushes what lame
// still holds before the base class handles the end.
constexpr wchar_t kFilterName[] = L"MP3 Encoder";
// Both lame and the output type take the rate from here, so the advertised byte rate and block
// size agree with the frames.
constexpr int kBitRateKbps = 128;
constexpr int kLameQuality = 5;      // lame's middle setting: good quality at a modest cost
constexpr int kFrameSamples = 1152;  // MPEG-1 Layer III
// A floor on the request. One input sample can yield several frames: 100 ms at 44100 Hz is 4410
// samples, about 3.8 frames.
constexpr LONG kOutputBuffers = 8;
// The longest MPEG-1 Layer III frame: 320 kbit/s at 32 kHz, with padding.
constexpr LONG kLongestFrameBytes = 144 * 320000 / 32000 + 1;
// lame asks for 1.25 x samples + 7200 bytes of room.
constexpr size_t kLameSlack = 7200;
constexpr WORD kMpegLayer3Id = 1;  // MPEGLAYER3_ID_MPEG
constexpr WORD kWaveFormatMpegLayer3 = 0x0055;

#pragma pack(push, 1)
// Packed so that the fields after wfx take exactly 2 + 4 + 2 + 2 + 2 = 12 bytes, the figure
// GetMediaType puts in cbSize; padding would shift the fields a reader expects at fixed offsets.
struct MpegLayer3WaveFormat {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
#pragma pack(pop)

// The length of the MPEG-1 Layer III frame whose header starts at `bytes`, or nothing
// (ISO/IEC 11172-3, 2.4.2.3).
std::optional<size_t> Layer3FrameBytes(const uint8_t* bytes, size_t size) {
  // Kilobits per second by the header's four-bit rate index. Index 0 (free format) and 15
  // (forbidden) hold 0, which the check below turns into no length.
  static constexpr int kRates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kFrequencies[4] = {44100, 48000, 32000, 0};
  constexpr uint8_t kSyncHigh = 0xFF, kSyncMask = 0xFE, kMpeg1Layer3 = 0xFA;
  // The mask drops the lowest bit, which tells only whether a CRC follows, so both 0xFA and 0xFB
  // pass. The size test comes first because the caller may ask with no bytes left.
  if (size < 4 || bytes[0] != kSyncHigh || (bytes[1] & kSyncMask) != kMpeg1Layer3) return std::nullopt;
  const int rate = kRates[bytes[2] >> 4];
  const int frequency = kFrequencies[(bytes[2] >> 2) & 3];
  if (rate == 0 || frequency == 0) return std::nullopt;
  // At 128 kbit/s and 44100 Hz, 144000 * 128 / 44100 gives 417, or 418 with the padding bit set.
  // The largest product, 144000 * 320, still fits an int.
  return static_cast<size_t>(144000 * rate / frequency + ((bytes[2] >> 1) & 1));
}

// Lets every early return in StartStreaming close a half-configured handle; unique_ptr does not
// call it for null.
struct LameCloser {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using Lame = std::unique_ptr<lame_global_flags, LameCloser>;

// Overrides Receive rather than coding one output per input, because input samples and MP3 frames
// do not line up.
class CMp3EncoderFilter final : public CTransformFilter {
 public:
  explicit CMp3EncoderFilter(IUnknown* outer) : CTransformFilter(kFilterName, outer, CLSID_OutsideMp3Encoder) {}

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CMp3EncoderFilter(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  // The three rates are those of MPEG-1. At a lower one such as 22050 Hz lame would write MPEG-2
  // headers, which Layer3FrameBytes does not recognise, and no frame would ever leave pending_.
  HRESULT CheckInputType(const CMediaType* input) override {
    const WAVEFORMATEX* wave = PcmFormat(*input);
    if (wave == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    const DWORD rate = wave->nSamplesPerSec;
    return rate == 32000 || rate == 44100 || rate == 48000 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override {
    if (FAILED(CheckInputType(input))) return VFW_E_TYPE_NOT_ACCEPTED;
    return output->majortype == MEDIATYPE_Audio && output->subtype == MEDIASUBTYPE_MPEGLAYER3 ? S_OK
                                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Offers a single type, built from the connected input because the rate and channel count come
  // from there.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (!InputPin()->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX* wave = PcmFormat(InputPin()->CurrentMediaType());
    if (wave == nullptr) return E_UNEXPECTED;
    MpegLayer3WaveFormat format{};
    format.wfx.wFormatTag = kWaveFormatMpegLayer3;
    format.wfx.nChannels = wave->nChannels;
    format.wfx.nSamplesPerSec = wave->nSamplesPerSec;
    format.wfx.nAvgBytesPerSec = kBitRateKbps * 1000 / 8;
    format.wfx.nBlockAlign = 1;
    // Counts the bytes after the WAVEFORMATEX part, 12 here.
    format.wfx.cbSize = sizeof(MpegLayer3WaveFormat) - sizeof(WAVEFORMATEX);
    format.wID = kMpegLayer3Id;
    // The length of a frame without padding: 384 bytes at 48000 Hz, 417 at 44100, 576 at 32000.
    format.nBlockSize = static_cast<WORD>(144000 * kBitRateKbps / wave->nSamplesPerSec);
    format.nFramesPerBlock = 1;
    *type = CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEGLAYER3);
    type->SetFormatType(FORMAT_WaveFormatEx);
    // Padding makes frame lengths differ by a byte, so no fixed sample size can be promised.
    type->SetVariableSize();
    return type->SetFormat(&format, sizeof format) ? S_OK : E_OUTOFMEMORY;
  }

  // Raises the request to this filter's minimums and keeps anything larger. The allocator may
  // settle on other figures than those asked for, so the size it reports is checked as well.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max(request->cBuffers, kOutputBuffers);
    request->cbBuffer = std::max(request->cbBuffer, kLongestFrameBytes);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }

  // The handle is built in a local and moved to lame_ once lame accepts the parameters, so a
  // failed start leaves lame_ as it was.
  HRESULT StartStreaming() override {
    const WAVEFORMATEX* wave = PcmFormat(InputPin()->CurrentMediaType());
    if (wave == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    Lame lame(lame_init());
    if (!lame) return E_OUTOFMEMORY;
    lame_set_in_samplerate(lame.get(), static_cast<int>(wave->nSamplesPerSec));
    // Without this lame may choose another output rate to suit the bit rate, and the frame times,
    // counted at the input rate, would drift.
    lame_set_out_samplerate(lame.get(), static_cast<int>(wave->nSamplesPerSec));
    lame_set_num_channels(lame.get(), wave->nChannels);
    lame_set_mode(lame.get(), wave->nChannels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame.get(), kBitRateKbps);
    lame_set_quality(lame.get(), kLameQuality);
    // The tag would be an extra frame at the head of the stream; it would go out as sound and push
    // every later time back by 1152 samples.
    lame_set_bWriteVbrTag(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) return E_FAIL;
    lame_ = std::move(lame);
    channels_ = wave->nChannels;
    sample_rate_ = static_cast<int>(wave->nSamplesPerSec);
    // Bytes left by an earlier run would otherwise come out ahead of the new stream.
    pending_.clear();
    clock_.Reset();
    return S_OK;
  }
  // Leaves pending_ alone, since the next StartStreaming clears it.
  HRESULT StopStreaming() override {
    lame_.reset();
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    if (!lame_) return E_UNEXPECTED;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const std::span<const int16_t> pcm = PcmOf(data, sample->GetActualDataLength(), channels_);
    const int samples = static_cast<int>(pcm.size() / static_cast<size_t>(channels_));
    // The stream's first frame starts at the first sample's time (lame's own delay, silence
    // at the start of the stream, is not counted back).
    clock_.Take(sample, 0, sample_rate_);
    // Comes after the clock has seen the sample, so a timed sample without data can still set the
    // start time.
    if (samples == 0) return S_OK;
    try {
      // For 4410 samples this is 5512 + 7200 = 12712 bytes, added behind the bytes already held.
      const size_t room = static_cast<size_t>(samples) * 5 / 4 + kLameSlack;
      const size_t held = pending_.size();
      pending_.resize(held + room);
      int made = 0;
      // lame takes non-const buffers but does not write them.
      auto* samples_in = const_cast<short*>(reinterpret_cast<const short*>(pcm.data()));
      // With one channel lame reads the left buffer, so the same pointer can stand for both.
      if (channels_ == 1) {
        made = lame_encode_buffer(lame_.get(), samples_in, samples_in, samples, pending_.data() + held,
                                  static_cast<int>(room));
      } else {
        // The count is per channel: 4410 for a stereo buffer of 8820 values.
        made = lame_encode_buffer_interleaved(lame_.get(), samples_in, samples, pending_.data() + held,
                                              static_cast<int>(room));
      }
      // Cuts the vector back to the bytes really written. An error code is negative and counts as
      // 0 here, which leaves the held bytes as they were.
      pending_.resize(held + static_cast<size_t>(std::max(made, 0)));
      if (made < 0) return E_FAIL;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return DeliverFrames();
  }

  // Flushing makes lame pad and code its last samples, so these frames must go out before the base
  // class is told of the end. Without a handle there is nothing to flush and the end goes straight
  // on.
  HRESULT EndOfStream() override {
    if (lame_) {
      const size_t held = pending_.size();
      pending_.resize(held + kLameSlack);
      const int made = lame_encode_flush(lame_.get(), pending_.data() + held, static_cast<int>(kLameSlack));
      pending_.resize(held + static_cast<size_t>(std::max(made, 0)));
      DeliverFrames();
    }
    return CTransformFilter::EndOfStream();
  }

 private:
  // Every whole frame of `pending_` in a sample of its own; a part frame waits for the rest.
  HRESULT DeliverFrames() {
    size_t at = 0;
    HRESULT result = S_OK;
    // Any result but S_OK ends the loop, including S_FALSE, with which a downstream filter
    // declines further samples.
    while (result == S_OK) {
      const std::optional<size_t> length = Layer3FrameBytes(pending_.data() + at, pending_.size() - at);
      // With 1000 bytes held and frames of 417 and 418, two go out and 165 bytes wait for the next
      // call.
      if (!length || at + *length > pending_.size()) break;
      IMediaSample* out = nullptr;
      result = OutputPin()->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
      // Leaves before `at` moves, so this frame stays in pending_.
      if (FAILED(result)) break;
      BYTE* target = nullptr;
      if (SUCCEEDED(out->GetPointer(&target)) && static_cast<LONG>(*length) <= out->GetSize()) {
        std::memcpy(target, pending_.data() + at, *length);
        out->SetActualDataLength(static_cast<LONG>(*length));
        // Stamping also advances the clock by one frame, so it is done once for each frame that
        // fits its buffer.
        clock_.Stamp(out, kFrameSamples, sample_rate_);
        out->SetSyncPoint(TRUE);
        result = OutputPin()->Deliver(out);
      } else {
        result = E_UNEXPECTED;
      }
      out->Release();
      // Counts the frame as used even when Deliver fails, so it is not sent twice.
      at += *length;
    }
    // Removes all used frames in one erase instead of shifting the vector for each.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return result;
  }

  Lame lame_;
  int channels_ = 2;
  int sample_rate_ = 44100;
  // Coded bytes not yet delivered. The first byte is a frame's start, since whole frames alone are
  // removed.
  std::vector<uint8_t> pending_;
  FrameClock clock_;
};

const zun::com::ClassRegistration mp3_encoder_class{CLSID_OutsideMp3Encoder, kFilterName, &CMp3EncoderFilter::Create};
// MERIT_DO_NOT_USE keeps automatic graph building from choosing the filter; it has to be asked for
// by class id. The pin names here must match those of the live pins.
const zun::media::FilterRegistrationScope mp3_encoder_registration{zun::media::FilterRegistration{
    CLSID_OutsideMp3Encoder,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"XForm In", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}},
     {L"XForm Out", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEGLAYER3}}}}}};

}  // namespace

HRESULT CreateMp3Encoder(IBaseFilter** filter) {
  return zun::com::CreateObject(&CMp3EncoderFilter::Create, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace zun::encoders
