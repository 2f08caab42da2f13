// The Layer II encoder core: its frames decoded by our audio decoder and by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audiodec/frame_header.h"
#include "audiodec/mpeg_audio_decoder.h"
#include "encoder_test_support.h"
#include "encoders/layer2_encoder.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::encoders {
namespace {

// The analysis and synthesis filter banks together delay the sound by 481 samples.
constexpr int kFilterBankDelay = 481;

// Interleaved samples of all decoded frames, with one header per frame. The channel count is that
// of the last frame decoded.
struct Decoded {
  std::vector<int16_t> pcm;
  std::vector<audiodec::FrameHeader> headers;
  int channels = 0;
};

// Walks the stream frame by frame with one decoder, since the synthesis filter carries state from
// each frame into the next. Any failure ends the walk early without a message, so callers must
// check the number of headers.
Decoded DecodeWithOurs(const std::vector<uint8_t>& stream) {
  Decoded decoded;
  audiodec::CMpegAudioDecoder decoder;
  size_t at = 0;
  while (at + audiodec::kHeaderBytes <= stream.size()) {
    const std::optional<audiodec::FrameHeader> header =
        audiodec::ReadFrameHeader(stream.data() + at, stream.size() - at);
    if (!header || !audiodec::IsDecodableHeader(*header)) break;
    audiodec::MpegAudioExchange exchange;
    exchange.frameStart = stream.data() + at;
    exchange.inputEnd = stream.data() + stream.size();
    // Exactly one frame per call keeps the headers and the decoded frames in step, though the
    // decoder is shown the whole rest of the stream.
    if (decoder.DecodeFrames(exchange) != audiodec::kDecodeOk || exchange.framesDecoded != 1) break;
    decoded.pcm.insert(decoded.pcm.end(), exchange.samples, exchange.samples + exchange.sampleCount);
    decoded.headers.push_back(*header);
    decoded.channels = exchange.channels;
    // Frame lengths vary with padding: 224 kbit/s at 44100 Hz averages 731.4 bytes, so frames take
    // 731 or 732. The step therefore comes from the decoder and not from a fixed size.
    at += static_cast<size_t>(exchange.bytesConsumed);
  }
  return decoded;
}

// Signal-to-noise ratio of one channel of `decoded` against `reference`, after the filter
// bank delay, over whole frames away from the start and the end.
double ChannelSnr(const std::vector<int16_t>& decoded, int decoded_channels, const std::vector<double>& reference,
                  int delay) {
  double signal = 0, noise = 0;
  // A copy that starts at the second channel is one sample short of whole frames; the division
  // drops that last partial group, so the index below stays inside the data.
  const size_t frames = decoded.size() / static_cast<size_t>(decoded_channels);
  // Starting two frames in (2304 samples) also keeps `i - delay` from going below zero. The sound
  // must be longer than four frames, or nothing is compared and the result is 99.
  for (size_t i = 2 * kLayer2FrameSamples; i + 2 * kLayer2FrameSamples < frames && i < reference.size() + delay; ++i) {
    const double want = reference[i - static_cast<size_t>(delay)];
    // Only the first channel of each group is read; for another channel the caller passes a copy
    // that begins at that channel.
    const double got = decoded[i * static_cast<size_t>(decoded_channels)];
    signal += want * want;
    noise += (got - want) * (got - want);
  }
  return noise == 0 ? 99 : 10 * std::log10(signal / noise);
}

std::vector<double> ChannelOf(const std::vector<int16_t>& pcm, int channels, int channel) {
  std::vector<double> out;
  for (size_t i = static_cast<size_t>(channel); i < pcm.size(); i += static_cast<size_t>(channels))
    out.push_back(pcm[i]);
  return out;
}

// What to ask of the encoder, followed by what its stream must show: the mode field of the frame
// header, the number of channels coded and the lowest accepted SNR in dB.
struct SoundCase {
  int sample_rate, channels, bit_rate_kbps;
  Layer2Mode mode;
  int header_mode, coded_channels;
  double snr_floor;
};

// A mono input is coded as a single channel (header mode 3) even when stereo is asked for, and a
// stereo input can be mixed down to one. The 64 kbit/s row has fewer bits to spend and so a lower
// floor.
const SoundCase kSoundCases[] = {
    {44100, 2, 224, Layer2Mode::kStereo, 0, 2, 50},      {48000, 2, 224, Layer2Mode::kStereo, 0, 2, 50},
    {48000, 2, 256, Layer2Mode::kDualChannel, 2, 2, 50}, {32000, 2, 192, Layer2Mode::kSingleChannel, 3, 1, 50},
    {44100, 1, 128, Layer2Mode::kStereo, 3, 1, 50},      {32000, 1, 64, Layer2Mode::kStereo, 3, 1, 40},
};

class Layer2StreamTest : public ::testing::TestWithParam<SoundCase> {};

// Our decoder reads every frame with the header asked for; the sound comes back above the
// floor and the stream keeps its bit rate exactly, padding included.
TEST_P(Layer2StreamTest, OurDecoderReadsEveryFrame) {
  const SoundCase& c = GetParam();
  constexpr int kFrames = 40;
  // 45580 samples are 39 whole frames and 652 samples over, so the fortieth frame depends on
  // Flush.
  const int samples = kFrames * kLayer2FrameSamples - 500;
  const std::vector<int16_t> pcm = testing::TestSound(c.sample_rate, c.channels, samples, 1000);
  Layer2Config config;
  config.sample_rate = c.sample_rate;
  config.input_channels = c.channels;
  config.bit_rate_kbps = c.bit_rate_kbps;
  config.mode = c.mode;
  Layer2Encoder encoder(config);
  std::vector<uint8_t> stream;
  // Uneven pieces, as capture buffers come.
  int made = 0;
  for (size_t at = 0; at < pcm.size();) {
    // 1000 samples per channel do not divide into frames of 1152, so the encoder has to carry a
    // remainder from call to call. A piece always holds whole groups of channels.
    const size_t piece = std::min<size_t>(pcm.size() - at, static_cast<size_t>(c.channels) * 1000);
    made += encoder.Encode(std::span(pcm).subspan(at, piece), stream);
    at += piece;
  }
  made += encoder.Flush(stream);
  EXPECT_EQ(made, kFrames);

  const Decoded decoded = DecodeWithOurs(stream);
  ASSERT_EQ(decoded.headers.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(decoded.channels, c.coded_channels);
  for (const audiodec::FrameHeader& header : decoded.headers) {
    EXPECT_EQ(header.layer, 2);
    EXPECT_EQ(header.BitrateKbps(), c.bit_rate_kbps);
    EXPECT_EQ(header.SamplingFrequencyHz(), c.sample_rate);
    EXPECT_EQ(header.mode, c.header_mode);
  }
  const double seconds = static_cast<double>(kFrames) * kLayer2FrameSamples / c.sample_rate;
  // Forty frames at 44100 Hz last 1.045 s, which is about 29257 bytes at 224 kbit/s; the tolerance
  // of 1 kbit/s is then some 131 bytes.
  EXPECT_NEAR(stream.size() * 8 / seconds / 1000, c.bit_rate_kbps, 1.0);

  for (int channel = 0; channel < c.coded_channels; ++channel) {
    // A stereo input coded as one channel is the mean of its two.
    std::vector<double> reference = ChannelOf(pcm, c.channels, channel);
    if (c.coded_channels < c.channels) {
      const std::vector<double> other = ChannelOf(pcm, c.channels, 1);
      for (size_t i = 0; i < reference.size(); ++i) reference[i] = (reference[i] + other[i]) / 2;
    }
    const double snr = ChannelSnr(std::vector<int16_t>(decoded.pcm.begin() + channel, decoded.pcm.end()),
                                  c.coded_channels, reference, kFilterBankDelay);
    EXPECT_GE(snr, c.snr_floor) << "channel " << channel;
    std::printf("%d Hz, %d channel(s) coded as %d, %d kbit/s: channel %d SNR %.1f dB\n", c.sample_rate, c.channels,
                c.coded_channels, c.bit_rate_kbps, channel, snr);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Layer2StreamTest, ::testing::ValuesIn(kSoundCases));

// Some Layer II rates are open only to one channel and others only to two, so the same request can
// end differently: 224 stays for two channels but falls to 192 for one. For two channels 80 lies
// midway between 64 and 96, and the lower is expected.
TEST(Layer2EncoderTest, BitRatesFollowTheChannelCount) {
  EXPECT_EQ(Layer2Encoder::NearestBitRate(224, 2), 224);
  EXPECT_EQ(Layer2Encoder::NearestBitRate(224, 1), 192);
  EXPECT_EQ(Layer2Encoder::NearestBitRate(32, 2), 64);
  EXPECT_EQ(Layer2Encoder::NearestBitRate(80, 2), 64);
  EXPECT_EQ(Layer2Encoder::NearestBitRate(80, 1), 80);
  EXPECT_EQ(Layer2Encoder::NearestBitRate(1000, 2), 384);
  Layer2Config config;
  EXPECT_EQ(Layer2Encoder::CheckConfig(config), "");
  config.sample_rate = 22050;
  EXPECT_NE(Layer2Encoder::CheckConfig(config), "");
  // Back to the defaults, so the next refusal can only come from the channel count.
  config = {};
  config.input_channels = 6;
  EXPECT_NE(Layer2Encoder::CheckConfig(config), "");
}

// ffmpeg reads the stream as MP2 with the rate, channels and length given, and its sound
// matches the input as ours does.
TEST(Layer2EncoderOracleTest, FfmpegDecodesTheStream) {
  if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("ffprobe"))
    GTEST_SKIP() << "ffmpeg and ffprobe are the reference decoder";
  constexpr int kRate = 44100, kFrames = 50;
  const std::vector<int16_t> pcm = testing::TestSound(kRate, 2, kFrames * kLayer2FrameSamples, 440);
  Layer2Config config;
  // Channels and bit rate stay at their defaults, which the probe below expects to be 2 and 224
  // kbit/s.
  config.sample_rate = kRate;
  Layer2Encoder encoder(config);
  std::vector<uint8_t> stream;
  // The input is exactly 50 frames long, so no Flush is needed to get the last one.
  encoder.Encode(pcm, stream);
  const std::filesystem::path folder = testing::ScratchFolder();
  const std::filesystem::path file = folder / "sound.mp2";
  testing::WriteBytes(file, stream);
  std::string probe;
  ASSERT_TRUE(
      testing::RunToString("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                           "-count_frames -show_entries stream=nb_read_frames -of default=noprint_wrappers=1 '" +
                               file.string() + "'",
                           probe));
  EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("bit_rate=224000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=50"), std::string::npos) << probe;

  const std::filesystem::path raw = folder / "sound.raw";
  // Raw s16le output has no header, so the file is nothing but interleaved samples. The -y option
  // replaces a file left by an earlier run.
  ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -v error -nostdin -y -i '" + file.string() +
                                           "' -f s16le -acodec pcm_s16le '" + raw.string() + "'")
                .status,
            0);
  const std::vector<uint8_t> bytes = testing::ReadBytes(raw);
  std::vector<int16_t> theirs(bytes.size() / 2);
  // Copies the bytes as they are, which needs a little-endian host to match s16le.
  std::memcpy(theirs.data(), bytes.data(), theirs.size() * 2);
  // The delay has to match to the sample: being one sample off on the 440 Hz tone would alone
  // limit the SNR to about 24 dB, below the floor of 30.
  for (int channel = 0; channel < 2; ++channel)
    EXPECT_GE(ChannelSnr(std::vector<int16_t>(theirs.begin() + channel, theirs.end()), 2, ChannelOf(pcm, 2, channel),
                         kFilterBankDelay),
              30)
        << "channel " << channel;
}

}  // namespace
}  // namespace zun::encoders
