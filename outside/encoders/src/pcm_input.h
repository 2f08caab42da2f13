// What the audio encoder filters share: the 16-bit PCM input type, and the clock that
// times each coded frame from the input samples' times.
#pragma once

#include <cstdint>
#include <span>

#include "media/interfaces.h"
#include "media/media_type.h"

namespace zun::encoders {

// The wave format of a 16-bit PCM type of one or two channels, else null.
inline const WAVEFORMATEX* PcmFormat(const AM_MEDIA_TYPE& type) {
  constexpr WORD kBitsPerSample = 16;
  if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM) return nullptr;
  const WAVEFORMATEX* wave = zun::media::WaveFormat(type);
  if (wave == nullptr || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != kBitsPerSample ||
      wave->nChannels < 1 || wave->nChannels > 2 || wave->nSamplesPerSec == 0)
    return nullptr;
  return wave;
}

// The whole sample frames of a buffer as interleaved 16-bit samples.
inline std::span<const int16_t> PcmOf(const BYTE* data, LONG length, int channels) {
  if (data == nullptr || length <= 0) return {};
  const size_t frame_bytes = sizeof(int16_t) * static_cast<size_t>(channels);
  const size_t samples = static_cast<size_t>(length) / frame_bytes * static_cast<size_t>(channels);
  return {reinterpret_cast<const int16_t*>(data), samples};
}

// Times coded frames: the first timed input sample (and each one after a discontinuity)
// sets the time of the next frame, counting back the samples the encoder still holds;
// each frame then lasts its samples, counted from there so no rounding adds up.
class FrameClock {
 public:
  void Reset() { anchored_ = false; }
  void Take(IMediaSample* sample, int pending_samples, int sample_rate) {
    REFERENCE_TIME start = 0, stop = 0;
    if (sample_rate <= 0 || sample->GetTime(&start, &stop) != S_OK) return;
    if (anchored_ && sample->IsDiscontinuity() != S_OK) return;
    anchor_ = start - static_cast<REFERENCE_TIME>(pending_samples) * kUnitsPerSecond / sample_rate;
    counted_ = 0;
    anchored_ = true;
  }
  void Stamp(IMediaSample* frame, int samples, int sample_rate) {
    if (!anchored_ || sample_rate <= 0) {
      frame->SetTime(nullptr, nullptr);
      return;
    }
    REFERENCE_TIME start = anchor_ + counted_ * kUnitsPerSecond / sample_rate;
    counted_ += samples;
    REFERENCE_TIME stop = anchor_ + counted_ * kUnitsPerSecond / sample_rate;
    frame->SetTime(&start, &stop);
  }

 private:
  static constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
  bool anchored_ = false;
  REFERENCE_TIME anchor_ = 0;
  int64_t counted_ = 0;
};

}  // namespace zun::encoders
