// The decoder on frames made by the tests' frame writer: results, counts, the allocation
// table choice, CRC words, saturation, and damaged frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audiodec/elementary_stream.h"
#include "audiodec/mpeg_audio_decoder.h"
#include "frame_writer.h"

namespace zun::audiodec {
namespace {

using testing::FrameContent;
using testing::FrameRecipe;
using testing::RandomContent;
using testing::WriteFrame;

using Bytes = std::vector<uint8_t>;

// The bytes in a heap block of exactly their size, so the sanitizers see any read past it.
class ExactBuffer {
 public:
  // An empty input still gives a non-null pointer with begin() equal to end(). In the tests below
  // this copy is what DecodeFrames reads, so the spare capacity of a vector cannot hide a read
  // past the end.
  explicit ExactBuffer(const Bytes& bytes) : size_(bytes.size()), data_(std::make_unique<uint8_t[]>(bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  const uint8_t* begin() const { return data_.get(); }
  const uint8_t* end() const { return data_.get() + size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> data_;
};

// The input pointers in `exchange` refer to a buffer that Decode frees on return. After that, read
// the counts, the format fields and `pcm`, which is a copy, but do not follow those pointers.
struct Decoded {
  int result = -1;
  MpegAudioExchange exchange;
  std::vector<int16_t> pcm;
};

// Decodes from a copy of the first `readable` bytes, which must not exceed bytes.size(). The
// decoder is the caller's, so its filter history carries over from one call to the next; tests
// that compare samples depend on whether they pass a used decoder or a new one.
Decoded Decode(CMpegAudioDecoder& decoder, const Bytes& bytes, size_t readable, int frames = 1) {
  const ExactBuffer buffer(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(readable)));
  Decoded d;
  d.exchange.frameStart = buffer.begin();
  d.exchange.inputEnd = buffer.end();
  d.exchange.framesToDecode = frames;
  d.result = decoder.DecodeFrames(d.exchange);
  // `samples` stays null when a header is refused, and `pcm` is then empty. sampleCount counts the
  // values of all channels together, so a stereo Layer II frame gives 2304.
  if (d.exchange.samples != nullptr) d.pcm.assign(d.exchange.samples, d.exchange.samples + d.exchange.sampleCount);
  return d;
}

// A new decoder has no filter history, so two results from here differ only if the frames do.
Decoded DecodeFresh(const Bytes& bytes) {
  CMpegAudioDecoder decoder;
  return Decode(decoder, bytes, bytes.size());
}

// The generator starts afresh from `seed` at every call, so one test's frames do not depend on how
// many were made before.
Bytes RandomFrame(const FrameRecipe& recipe, uint32_t seed) {
  std::mt19937 rng(seed);
  return WriteFrame(recipe, RandomContent(recipe, rng));
}

TEST(MpegAudioDecoder, ReportsTheFrameFormatAndSampleCount) {
  struct Case {
    const char* name;
    FrameRecipe recipe;
    int channels;
    int rate;
    int frameBytes;
    int64_t duration;
  };
  const Case cases[] = {
      {"Layer II stereo 48 kHz 192 kbit/s", {2, 10, 1, kModeStereo}, 2, 48000, 576, 240000},
      {"Layer II mono 44.1 kHz padded", {2, 4, 0, kModeSingleChannel, 0, false, true}, 1, 44100, 209, 261224},
      {"Layer I mono 32 kHz", {1, 3, 2, kModeSingleChannel}, 1, 32000, 144, 120000},
      {"Layer I joint stereo 44.1 kHz padded", {1, 12, 0, kModeJointStereo, 2, false, true}, 2, 44100, 420, 87074},
  };
  for (const Case& c : cases) {
    const Decoded d = DecodeFresh(RandomFrame(c.recipe, 1));
    ASSERT_EQ(d.result, kDecodeOk) << c.name;
    EXPECT_EQ(d.exchange.channels, c.channels) << c.name;
    EXPECT_EQ(d.exchange.sampleRate, c.rate) << c.name;
    EXPECT_EQ(d.exchange.frameBytes, c.frameBytes) << c.name;
    EXPECT_EQ(d.exchange.frameDuration, c.duration) << c.name;
    EXPECT_EQ(d.exchange.sampleCount, (c.recipe.layer == 1 ? 384 : 1152) * c.channels) << c.name;
    EXPECT_EQ(d.exchange.framesDecoded, 1) << c.name;
  }
}

TEST(MpegAudioDecoder, RefusesHeadersItCannotDecode) {
  const Bytes good = RandomFrame({2, 8, 1, kModeStereo}, 2);
  struct Case {
    const char* name;
    int byte;
    uint8_t andMask;
    uint8_t orMask;
    int result;
  };
  // Each case alters one header byte as (byte & andMask) | orMask. The good frame has 0xFD in byte
  // 1 and 0x84 in byte 2. So 0x84 | 0x0C = 0x8C sets both sampling frequency bits, 0x84 & 0x0F =
  // 0x04 leaves bit rate index 0, and 0xFD & 0xF9 = 0xF9 clears the layer bits, which has a result
  // code of its own.
  const Case cases[] = {
      {"no sync word", 1, 0x0F, 0x00, kDecodeBadHeader},
      {"reserved sampling frequency", 2, 0xFF, 0x0C, kDecodeBadHeader},
      {"free format", 2, 0x0F, 0x00, kDecodeBadHeader},
      {"forbidden bit rate", 2, 0xFF, 0xF0, kDecodeBadHeader},
      {"reserved layer", 1, 0xF9, 0x00, kDecodeReservedLayer},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.byte] = static_cast<uint8_t>((bad[c.byte] & c.andMask) | c.orMask);
    const Decoded d = DecodeFresh(bad);
    EXPECT_EQ(d.result, c.result) << c.name;
    EXPECT_EQ(d.exchange.sampleCount, 0) << c.name;
    EXPECT_EQ(d.exchange.samples, nullptr) << c.name;
  }
  // Layer III is recognised and decodes to nothing.
  Bytes layer3 = good;
  // Turns 0xFD into 0xFB: the two layer bits become 01, which means Layer III, and the sync and
  // protection bits stay as they were.
  layer3[1] = static_cast<uint8_t>((layer3[1] & 0xF9) | 0x02);
  const Decoded d = DecodeFresh(layer3);
  // kDecodeOk therefore does not promise samples; a caller has to look at framesDecoded or
  // sampleCount as well.
  EXPECT_EQ(d.result, kDecodeOk);
  EXPECT_EQ(d.exchange.sampleCount, 0);
  EXPECT_EQ(d.exchange.framesDecoded, 0);

  CMpegAudioDecoder decoder;
  MpegAudioExchange empty;
  EXPECT_EQ(decoder.DecodeFrames(empty), kDecodeBadHeader);
  // Three bytes are one short of a header. The sampling frequency bits already lie within them,
  // yet no format field may be filled in from a header that is incomplete.
  const Decoded cut = Decode(decoder, good, 3);
  EXPECT_EQ(cut.result, kDecodeBadHeader);
  EXPECT_EQ(cut.exchange.channels, 0);
  EXPECT_EQ(cut.exchange.sampleRate, 0);
  EXPECT_EQ(cut.exchange.frameBytes, 0);
}

TEST(MpegAudioDecoder, SelectsTheLayer2AllocationTable) {
  struct Case {
    int kbps;
    int channels;
    int hz;
    AllocationTableId table;
  };
  // The choice turns on the bit rate per channel and then on the sampling rate. 192 kbit/s over
  // two channels is 96 each and takes k3B2b at 44.1 kHz, while 384 over two is 192 each but takes
  // k3B2a at 48 kHz. At 48 per channel, 44.1 and 48 kHz take k3B2c; at 32 per channel, 32 kHz
  // takes k3B2d.
  const Case cases[] = {
      {64, 1, 48000, AllocationTableId::k3B2a},  {128, 2, 44100, AllocationTableId::k3B2a},
      {64, 2, 32000, AllocationTableId::k3B2d},  {384, 2, 48000, AllocationTableId::k3B2a},
      {192, 2, 44100, AllocationTableId::k3B2b}, {96, 1, 32000, AllocationTableId::k3B2b},
      {80, 1, 44100, AllocationTableId::k3B2a},  {96, 2, 48000, AllocationTableId::k3B2c},
      {48, 1, 44100, AllocationTableId::k3B2c},  {32, 1, 32000, AllocationTableId::k3B2d},
      {112, 2, 48000, AllocationTableId::k3B2a}, {96, 2, 44100, AllocationTableId::k3B2c},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMpegAudioDecoder::SelectAllocationTable(c.kbps, c.channels, c.hz), c.table)
        << c.kbps << " kbit/s, " << c.channels << " channels, " << c.hz << " Hz";
}

TEST(MpegAudioDecoder, CrcWordIsSkippedNotChecked) {
  for (const int layer : {1, 2}) {
    FrameRecipe withCrc{layer, 6, 0, kModeJointStereo, 1, true};
    std::mt19937 rng(3);
    // One content is written into both frames, so they differ only in the CRC word and the header
    // bit that announces it. It is drawn for the recipe with the CRC word, whose frame has 16 bits
    // less room for samples.
    const FrameContent content = RandomContent(withCrc, rng);
    FrameRecipe without = withCrc;
    without.crc = false;
    const Decoded a = DecodeFresh(WriteFrame(withCrc, content));
    const Decoded b = DecodeFresh(WriteFrame(without, content));
    ASSERT_EQ(a.result, kDecodeOk);
    EXPECT_EQ(a.pcm, b.pcm) << "layer " << layer;
    Bytes wrongCrc = WriteFrame(withCrc, content);
    // Byte 4 is the first after the header, hence the first of the CRC word. Inverting all its
    // bits makes sure the word is wrong whatever it was.
    wrongCrc[4] ^= 0xFF;
    EXPECT_EQ(DecodeFresh(wrongCrc).pcm, a.pcm) << "layer " << layer;
  }
}

TEST(MpegAudioDecoder, FullScaleSineSaturatesWithoutWrapping) {
  // A sine of twice full scale in subband 1: 15-bit codes with the largest scale factor.
  FrameRecipe recipe{1, 14, 1, kModeSingleChannel};
  // One decoder serves all eight frames, so the filter history runs on and the sine has no break
  // at frame boundaries.
  CMpegAudioDecoder decoder;
  std::vector<int16_t> pcm;
  for (int frame = 0; frame < 8; ++frame) {
    FrameContent content;
    content.allocation[0][1] = 14;
    content.scaleIndex[0][1] = {0, 0, 0};
    for (int slot = 0; slot < 12; ++slot) {
      // The phase counts slots across frames, with a period of seven slots, so it does not restart
      // with a frame.
      const double phase = 2 * std::numbers::pi * (frame * 12 + slot) / 7.0;
      // Maps -1..1 to the codes 0..32766: a sine of 0 gives 16383 and a sine of 1 gives 32766. The
      // scale stops at 32766 because 32767, fifteen one bits, is not a valid sample code.
      content.code[0][slot][1] = static_cast<uint32_t>(std::lround((std::sin(phase) + 1.0) / 2.0 * 32766.0));
    }
    const Decoded d = Decode(decoder, WriteFrame(recipe, content), static_cast<size_t>(recipe.FrameBytes()));
    ASSERT_EQ(d.result, kDecodeOk);
    pcm.insert(pcm.end(), d.pcm.begin(), d.pcm.end());
  }
  // Both limits must be hit exactly. In the conversion a sum of 2.0 scales to 65536, is clipped to
  // 32767, becomes 65535.5 with the bias, truncates to 65535 and ends as 32767; a sum of -2.0 ends
  // as -32768.
  EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 32767);
  EXPECT_EQ(*std::min_element(pcm.begin(), pcm.end()), -32768);
  // A wrapped sample would jump by about 65535. Subband 1 ends at 1500 Hz at this sampling rate,
  // where a sine of twice full scale moves by at most about 12900 from one sample to the next, so
  // 30000 separates the two.
  for (size_t i = 1; i < pcm.size(); ++i) ASSERT_LT(std::abs(pcm[i] - pcm[i - 1]), 30000) << "wrapped at " << i;
}

TEST(MpegAudioDecoder, DamagedScaleFactorIndexReadsSilence) {
  // Layer I: every allocated subband carries index 63.
  FrameRecipe layer1{1, 8, 1, kModeStereo};
  std::mt19937 rng(4);
  FrameContent content = RandomContent(layer1, rng, {0.0, 0.0});
  for (auto& channel : content.scaleIndex)
    for (auto& index : channel) index = {63, 63, 63};
  const Decoded silent = DecodeFresh(WriteFrame(layer1, content));
  ASSERT_EQ(silent.result, kDecodeOk);
  EXPECT_EQ(silent.pcm, std::vector<int16_t>(silent.pcm.size(), 0));

  // Layer II: index 63 for the first of the three parts of every subband (scfsi 0) silences
  // the first four granules only.
  FrameRecipe layer2{2, 10, 1, kModeStereo};
  content = RandomContent(layer2, rng, {0.0, 0.0});
  for (int ch = 0; ch < 2; ++ch)
    for (int sb = 0; sb < kSubbands; ++sb) {
      // With scfsi 0 all three scale factors are sent. Other values share a factor between parts,
      // and index 63 would then not be confined to the first part.
      content.scfsi[ch][sb] = 0;
      content.scaleIndex[ch][sb] = {63, 20, 20};
    }
  const Decoded partly = DecodeFresh(WriteFrame(layer2, content));
  ASSERT_EQ(partly.result, kDecodeOk);
  // Four granules of 96 samples make 384 per channel, times two channels. The damaged part has to
  // come first: each output sums over 16 V vectors, so silence after sound would still carry the
  // tail of the earlier slots.
  const auto firstPart = std::vector<int16_t>(partly.pcm.begin(), partly.pcm.begin() + 384 * 2);
  EXPECT_EQ(firstPart, std::vector<int16_t>(firstPart.size(), 0));
  EXPECT_NE(std::vector<int16_t>(partly.pcm.begin() + 384 * 2, partly.pcm.end()),
            std::vector<int16_t>(partly.pcm.size() - 384 * 2, 0));
}

TEST(MpegAudioDecoder, ReadsZerosPastTheEndOfTheFrame) {
  struct Case {
    const char* name;
    FrameRecipe recipe;
    size_t cut;  // readable bytes of the frame; 0: all of it
    bool maximalAllocation;
  };
  const Case cases[] = {
      {"Layer II cut after the side information", {2, 10, 1, kModeStereo}, 60, false},
      {"Layer I cut in the samples", {1, 8, 0, kModeJointStereo, 3}, 150, false},
      {"Layer II cut inside the header's CRC word", {2, 1, 2, kModeSingleChannel, 0, true}, 5, false},
      {"Layer II allocation beyond the frame", {2, 1, 2, kModeSingleChannel}, 0, true},
      {"Layer I allocation beyond the frame", {1, 1, 2, kModeStereo}, 0, true},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(5);
    Bytes frame = WriteFrame(c.recipe, RandomContent(c.recipe, rng));
    if (c.maximalAllocation) {
      // All ones after the header: the largest allocations, asking for far more bits than
      // the frame holds.
      for (size_t i = 4; i < frame.size(); ++i) frame[i] = 0xFF;
    }
    const size_t readable = c.cut != 0 ? c.cut : frame.size();
    CMpegAudioDecoder decoder;
    const Decoded d = Decode(decoder, frame, readable);
    ASSERT_EQ(d.result, kDecodeOk) << c.name;

    // The same frame with zeros after the readable bytes, and more zeros behind it that a
    // frame-bounded reader must not see either.
    Bytes zeroed(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(readable));
    zeroed.resize(frame.size(), 0);
    // Only the bytes past the frame's own length become 0xFF, since the line above has filled the
    // rest with zeros. For the cut of 5 in a 144-byte frame, bytes 5 to 143 are zero and 144 to
    // 4239 are 0xFF. A reader that ran past the frame would pick up ones and give other samples
    // than the short input does.
    zeroed.resize(frame.size() + 4096, 0xFF);
    CMpegAudioDecoder reference;
    EXPECT_EQ(d.pcm, Decode(reference, zeroed, zeroed.size()).pcm) << c.name;
  }
}

TEST(MpegAudioDecoder, DecodesConsecutiveFramesInOneCall) {
  const FrameRecipe stereo{2, 9, 0, kModeStereo};
  const FrameRecipe mono{2, 9, 0, kModeSingleChannel};
  Bytes stream;
  for (uint32_t seed = 0; seed < 3; ++seed) {
    const Bytes frame = RandomFrame(stereo, 10 + seed);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  const Bytes monoFrame = RandomFrame(mono, 20);
  stream.insert(stream.end(), monoFrame.begin(), monoFrame.end());

  CMpegAudioDecoder oneByOne;
  std::vector<int16_t> expected;
  size_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    // The whole rest of the stream is readable, but only one frame is asked for; frameBytes then
    // gives the step to the next one.
    const Decoded d = Decode(oneByOne, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(offset), stream.end()),
                             stream.size() - offset);
    expected.insert(expected.end(), d.pcm.begin(), d.pcm.end());
    offset += static_cast<size_t>(d.exchange.frameBytes);
  }
  CMpegAudioDecoder together;
  // Asks for five frames where four exist, so what ends the call after three is the change of
  // channel count, neither the request nor the end of the input.
  const Decoded d = Decode(together, stream, stream.size(), 5);
  ASSERT_EQ(d.result, kDecodeOk);
  EXPECT_EQ(d.exchange.framesDecoded, 3);  // stops before the mono frame
  // Consumption stops at the start of the mono frame, so a further call can begin there. Each
  // stereo frame has 522 bytes, which puts that at 1566.
  EXPECT_EQ(d.exchange.bytesConsumed, static_cast<int>(offset));
  EXPECT_EQ(d.pcm, expected);
}

TEST(MpegAudioDecoder, DecoderObjectsKeepTheirOwnFilterState) {
  const FrameRecipe recipe{2, 8, 1, kModeStereo};
  std::vector<Bytes> a;
  std::vector<Bytes> b;
  for (uint32_t i = 0; i < 4; ++i) {
    a.push_back(RandomFrame(recipe, 100 + i));
    b.push_back(RandomFrame(recipe, 200 + i));
  }
  CMpegAudioDecoder alone;
  std::vector<int16_t> expected;
  for (const Bytes& frame : a) {
    const Decoded d = Decode(alone, frame, frame.size());
    expected.insert(expected.end(), d.pcm.begin(), d.pcm.end());
  }
  CMpegAudioDecoder first;
  CMpegAudioDecoder second;
  std::vector<int16_t> interleaved;
  // The second decoder works on other content between the first one's frames. If the two shared a
  // V-vector ring, vectors of `b` would enter the sums for `a` and the samples would differ from
  // those of the decoder that ran alone.
  for (size_t i = 0; i < a.size(); ++i) {
    const Decoded d = Decode(first, a[i], a[i].size());
    interleaved.insert(interleaved.end(), d.pcm.begin(), d.pcm.end());
    Decode(second, b[i], b[i].size());
  }
  EXPECT_EQ(interleaved, expected);
}

// Frames of both layers, every channel mode and a sampling rate with a smaller subband
// limit, decoded with each synthesis variant (from AVX2 on with the BMI2 sample reader where
// the processor has it): the same samples as the scalar one.
TEST(MpegAudioDecoder, EverySynthesisVariantGivesTheSameSamples) {
  const FrameRecipe recipes[] = {
      {1, 8, 1, kModeStereo},         {1, 6, 1, kModeSingleChannel}, {1, 10, 1, kModeJointStereo, 2},
      {2, 8, 1, kModeStereo},         {2, 11, 1, kModeStereo},       {2, 6, 1, kModeSingleChannel},
      {2, 9, 2, kModeJointStereo, 1}, {2, 4, 0, kModeDualChannel},
  };
  std::vector<SimdLevel> levels = {SimdLevel::kSse2};
  // The comparisons rely on SimdLevel's values rising with the instruction set, so that a
  // processor with AVX-512 also runs the AVX2 variant. SSE2 is part of every x86-64 processor and
  // needs no check.
  if (DetectSimdLevel() >= SimdLevel::kAvx2) levels.push_back(SimdLevel::kAvx2);
  if (DetectSimdLevel() >= SimdLevel::kAvx512) levels.push_back(SimdLevel::kAvx512);
  for (const FrameRecipe& recipe : recipes) {
    CMpegAudioDecoder scalar(SimdLevel::kScalar);
    std::vector<std::unique_ptr<CMpegAudioDecoder>> decoders;
    for (const SimdLevel level : levels) decoders.push_back(std::make_unique<CMpegAudioDecoder>(level));
    for (int i = 0; i < 12; ++i) {
      const Bytes frame = RandomFrame(recipe, 300 + static_cast<uint32_t>(i));
      const Decoded expected = Decode(scalar, frame, frame.size());
      ASSERT_EQ(expected.result, kDecodeOk);
      for (size_t d = 0; d < levels.size(); ++d) {
        const SimdLevel level = levels[d];
        // The comparison is exact, with no tolerance: the kernels do the same operations in the
        // same order on every instruction set, and a single differing rounding can change a
        // sample.
        EXPECT_EQ(Decode(*decoders[d], frame, frame.size()).pcm, expected.pcm)
            << "layer " << recipe.layer << ", mode " << recipe.mode << ", frame " << i << ", level "
            << static_cast<int>(level);
      }
    }
  }
}

TEST(ElementaryStream, FindsConfirmedFramesAndStepsOverTheRest) {
  const FrameRecipe recipe{2, 8, 1, kModeStereo};
  const Bytes f1 = RandomFrame(recipe, 30);
  const Bytes f2 = RandomFrame(recipe, 31);
  Bytes stream = {0x49, 0x44, 0xFF, 0xFD, 0x00};  // junk with a false sync
  stream.insert(stream.end(), f1.begin(), f1.end());
  Bytes broken = f2;  // a frame whose successor is missing: dropped
  broken.resize(100);
  stream.insert(stream.end(), broken.begin(), broken.end());
  stream.insert(stream.end(), f2.begin(), f2.end());
  stream.insert(stream.end(), f1.begin(), f1.end());

  ElementaryStreamDecoder decoder(stream);
  DecodedFrame frame;
  std::vector<size_t> offsets;
  while (decoder.Next(frame)) offsets.push_back(frame.offset);
  const size_t start = 5;
  // Frames have 384 bytes and the broken one 100, so the offsets are 5, 489 and 873. The broken
  // frame's header is enough to confirm the first frame, but its own successor would have to start
  // at 773, inside the next frame, so it is dropped. The last frame has no successor and is
  // accepted at the end of the stream.
  const size_t second = start + f1.size() + broken.size();
  EXPECT_EQ(offsets, (std::vector<size_t>{start, second, second + f2.size()}));
  EXPECT_EQ(decoder.SkippedBytes(), start + broken.size());
}

// What a stream read piece by piece gives: each frame's offset and samples, and the bytes
// stepped over, with the unused rest of each piece kept before the next.
struct Walk {
  std::vector<size_t> offsets;
  std::vector<int16_t> samples;
  size_t skipped = 0;
  // Lets EXPECT_EQ compare offsets, samples and skipped bytes in one step.
  bool operator==(const Walk&) const = default;
};

// Alternates between draining the decoder with Next and feeding it another piece, until the last
// piece is drained as well. `piece` must be at least 1: with 0 nothing would ever be read and the
// loop would not end.
Walk WalkInPieces(const Bytes& stream, size_t piece) {
  Walk walk;
  // Starting on an empty input makes the first Next fail, so the first piece goes in by the same
  // path as the later ones.
  ElementaryStreamDecoder decoder({});
  Bytes held;
  size_t read = 0;
  bool more = true;
  DecodedFrame frame;
  for (;;) {
    if (decoder.Next(frame)) {
      walk.offsets.push_back(frame.offset);
      walk.samples.insert(walk.samples.end(), frame.samples.begin(), frame.samples.end());
      continue;
    }
    // Tested only after Next has failed, so the frames completed by the final piece are still
    // collected before the loop ends.
    if (!more) break;
    // Position counts from the front of `held`. The bytes from there on may be the start of a
    // frame and must stay, with the new piece joined directly behind them.
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(decoder.Position()));
    const size_t got = std::min(piece, stream.size() - read);
    held.insert(held.end(), stream.begin() + static_cast<std::ptrdiff_t>(read),
                stream.begin() + static_cast<std::ptrdiff_t>(read + got));
    read += got;
    more = read < stream.size();
    // Comes after the erasing and inserting, which move the bytes of `held`, and before Next is
    // called again. `more` tells the decoder whether the end of `held` is the end of the stream,
    // where a last frame no longer has to wait for a successor.
    decoder.Continue(held, more);
  }
  walk.skipped = decoder.SkippedBytes();
  return walk;
}

TEST(ElementaryStream, AStreamReadInPiecesDecodesAsTheWholeOfIt) {
  const FrameRecipe layer2{2, 14, 1, kModeStereo};
  const FrameRecipe layer1{1, 14, 1, kModeStereo};
  Bytes stream = {0x49, 0x44, 0x33, 0xFF, 0xFD, 0x00};  // junk with a false sync
  for (int i = 0; i < 6; ++i) {
    const Bytes frame = RandomFrame(layer2, 40 + i);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  Bytes broken = RandomFrame(layer2, 50);  // a frame whose successor is missing: dropped
  broken.resize(300);
  stream.insert(stream.end(), broken.begin(), broken.end());
  stream.insert(stream.end(), 2500, 0x00);  // a stretch longer than any frame with no frame in it
  for (int i = 0; i < 4; ++i) {
    const Bytes frame = RandomFrame(layer1, 60 + i);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  Bytes last = RandomFrame(layer1, 70);  // the stream ends inside its last frame
  last.resize(last.size() / 2);
  stream.insert(stream.end(), last.begin(), last.end());

  ElementaryStreamDecoder whole(stream);
  Walk expected;
  DecodedFrame frame;
  while (whole.Next(frame)) {
    expected.offsets.push_back(frame.offset);
    expected.samples.insert(expected.samples.end(), frame.samples.begin(), frame.samples.end());
  }
  expected.skipped = whole.SkippedBytes();
  ASSERT_EQ(expected.offsets.size(), 11u);

  // Pieces of one byte break the stream at every possible place, headers included. 577 is just
  // over half of a 1152-byte Layer II frame, so the breaks shift by two bytes from frame to frame.
  // The largest frame plus a header is what it takes to hold any frame and confirm it by the next;
  // the last size delivers the stream in one piece.
  for (const size_t piece : {1ul, 7ul, 577ul, kLargestFrameBytes + kHeaderBytes, 4096ul, stream.size()}) {
    EXPECT_EQ(WalkInPieces(stream, piece), expected) << "pieces of " << piece << " bytes";
  }
}

}  // namespace
}  // namespace zun::audiodec
