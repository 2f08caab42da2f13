#pragma once

// CMpegAudioDecoder: decodes MPEG-1 audio frames of Layer I and Layer II into interleaved
// 16-bit PCM. The caller finds the frame; the decoder reads its header, decodes it and
// keeps the synthesis filter state from one frame to the next.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audiodec/frame_header.h"
#include "audiodec/mpeg_audio_tables.h"
#include "audiodec/polyphase_synthesis.h"

namespace zun::audiodec {

class BitReader;

// Results of CMpegAudioDecoder::DecodeFrames.
enum DecodeResult : int {
  kDecodeOk = 0,
  // A header the decoder cannot decode: no sync word, reserved sampling frequency, free
  // format or forbidden bit rate, no bit rate per channel.
  kDecodeBadHeader = 2,
  // The reserved layer code.
  kDecodeReservedLayer = 4,
};

// The exchange record between the decoder and its caller.
struct MpegAudioExchange {
  // In: the first byte of the frame, the end of the bytes the caller holds (the decoder
  // never reads at or past it), and how many consecutive frames to decode.
  const uint8_t* frameStart = nullptr;
  const uint8_t* inputEnd = nullptr;
  int framesToDecode = 1;

  // Out, always: the first frame's channel count (1 or 2), sampling rate in Hz, length in
  // bytes and duration in 100-ns units; each 0 when the header does not give it (no header,
  // reserved sampling frequency, free format).
  int channels = 0;
  int sampleRate = 0;
  int frameBytes = 0;
  int64_t frameDuration = 0;

  // Out, on kDecodeOk only (else 0 and null): the number of 16-bit samples of all channels,
  // channels interleaved, and where they are (valid until the next call); the frames
  // decoded and the bytes they took. Decoding stops early at the end of the input and at a
  // frame whose layer, channel count or sampling rate differs from the first one.
  int sampleCount = 0;
  const int16_t* samples = nullptr;
  int framesDecoded = 0;
  int bytesConsumed = 0;
};

class CMpegAudioDecoder {
 public:
  // `level` chooses the synthesis variant (all give the same samples); from AVX2 on, Layer II
  // samples are also read with BMI2's shifts where the processor has them.
  explicit CMpegAudioDecoder(SimdLevel level = DetectSimdLevel());
  CMpegAudioDecoder(const CMpegAudioDecoder&) = delete;
  CMpegAudioDecoder& operator=(const CMpegAudioDecoder&) = delete;

  // Decodes `exchange.framesToDecode` frames from `exchange.frameStart`; returns a
  // DecodeResult. One call at a time runs per object; concurrent calls wait.
  int DecodeFrames(MpegAudioExchange& exchange);

  // Returns once no decode call is running (a caller about to reset its input buffer waits
  // here).
  void WaitUntilIdle();

  // The Layer II allocation table for a frame of `bitrateKbps` over `channels` channels at
  // `frequencyHz`.
  static AllocationTableId SelectAllocationTable(int bitrateKbps, int channels, int frequencyHz);

 private:
  // One frame at `frame`; `end` bounds the reads. Appends the frame's PCM to the output.
  int DecodeOneFrame(const uint8_t* frame, const uint8_t* end, FrameHeader& header);
  int ParseHeader(const FrameHeader& header);
  void DecodeLayer1(BitReader& reader, int16_t* pcm);
  void DecodeLayer2(BitReader& reader, int16_t* pcm);

  std::mutex mutex_;

  // Derived from the current header.
  int stereo_ = 2;
  int sblimit_ = kSubbands;
  int jsbound_ = kSubbands;
  const AllocationTable* allocationTable_ = nullptr;
  AllocationTableId allocationTableId_ = AllocationTableId::k3B2a;

  // Side information per channel and subband; scale-factor index 63 means silence.
  std::array<std::array<uint8_t, kSubbands>, 2> allocation_{};
  std::array<std::array<uint8_t, kSubbands>, 2> scfsi_{};
  std::array<std::array<std::array<uint8_t, 3>, kSubbands>, 2> scaleIndex_{};

  // Requantised subband samples of the current twelve time slots, lane slot * channels +
  // channel of each subband row.
  SubbandBlock fraction_{};

  // A Layer II subband of one channel as its granules are decoded: the first lane of its
  // samples in `fraction_`, how its codes are read, and its requantiser and scale factors.
  struct CodedSubband {
    double* row;
    double step;
    double offset;
    std::array<double, 3> factor;
    const double* levels;  // the requantised level of each code, or null: computed
    uint8_t codeBits;
    uint8_t groupedSteps;  // 3, 5 or 9 for three samples in one codeword, else 0 or 1 (levels)
    bool reads;            // false: the first channel's codes of the subband are taken
  };
  std::array<CodedSubband, 2 * kSubbands> coded_{};

  PolyphaseSynthesis synthesis_;
  std::vector<int16_t> output_;  // the first outputSize_ samples are this call's
  size_t outputSize_ = 0;
};

}  // namespace zun::audiodec
