// The MPEG-1 Layer II audio encoder core (ISO/IEC 11172-3): 16-bit PCM in, whole frames
// out. A polyphase analysis filter bank, scale factors with their selection patterns, and
// a greedy bit allocation that gives the next step to the subband whose noise stands
// highest above a simple masking estimate (or, at quality 0, above plain signal level).
// No platform dependency; the audio encoder filter feeds it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zun::encoders {

inline constexpr int kLayer2FrameSamples = 1152;

enum class Layer2Mode : int { kStereo = 0, kDualChannel = 1, kSingleChannel = 2 };

struct Layer2Config {
  int sample_rate = 48000;  // 32000, 44100 or 48000
  int input_channels = 2;   // 1 or 2
  int bit_rate_kbps = 224;
  // For stereo input; mono input is always coded as a single channel, and kSingleChannel
  // mixes stereo input down.
  Layer2Mode mode = Layer2Mode::kStereo;
  int quality_percent = 75;  // 0: allocation by signal level, 100: by the masking estimate
};

class Layer2Encoder {
 public:
  explicit Layer2Encoder(const Layer2Config& config);
  ~Layer2Encoder();
  Layer2Encoder(const Layer2Encoder&) = delete;
  Layer2Encoder& operator=(const Layer2Encoder&) = delete;

  // Empty when the encoder takes the configuration, else what is wrong with it.
  static std::string CheckConfig(const Layer2Config& config);
  // The Layer II bit rate nearest to `kbps` that a stream of `coded_channels` may use.
  static int NearestBitRate(int kbps, int coded_channels);

  int coded_channels() const { return coded_channels_; }
  int bit_rate_kbps() const { return bit_rate_kbps_; }
  // The header's mode field (ISO/IEC 11172-3, 2.4.2.3).
  int header_mode() const;

  // Takes interleaved PCM and appends every frame it completes to `out`; returns how many.
  int Encode(std::span<const int16_t> pcm, std::vector<uint8_t>& out);
  // Codes the samples still held, padded with silence, as a last frame (none when empty).
  int Flush(std::vector<uint8_t>& out);
  // Samples per channel taken but not yet coded.
  int pending_samples() const { return pending_; }

 private:
  struct Channel;
  void EncodeFrame(std::vector<uint8_t>& out);

  Layer2Config config_;
  int coded_channels_ = 2;
  int bit_rate_kbps_ = 224;
  int bit_rate_index_ = 0;
  int sampling_index_ = 0;
  int padding_remainder_ = 0;
  int pending_ = 0;  // samples per channel in the frame being filled
  std::vector<Channel> channels_;
};

}  // namespace zun::encoders
