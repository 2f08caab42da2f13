// Sharpening and resampling: small pictures worked out by hand, agreement bit for bit with the plain
// reference model on random pictures up to the full 640 x 480, pictures the work planes
// cannot hold or memory that runs out, and calls from several threads at once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clarivo/clarivo.h"
#include "reference_model.h"
#include "zun/testing/failing_allocations.h"

namespace zun::clarivo {
namespace {

using reference::Pixels;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on each
// run and platform.
Pixels RandomPicture(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Pixels pixels(static_cast<std::size_t>(width) * height * 3);
  // Smooth areas with edges and noise, so sharpening and ringing both show.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        // Blocks of 7 by 5 pixels step through 0, 110 and 220, one step further for each channel.
        // With noise of 0 to 35 the brightest sample is 220 + 35 = 255, so the limit below cuts
        // nothing off.
        const int base = ((x / 7 + y / 5 + c) % 3) * 110;
        pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<std::uint8_t>(std::min(255, base + static_cast<int>(random() % 36)));
      }
  return pixels;
}

// Takes the picture by value: the export sharpens in place, and the caller still needs its source
// to compare with.
Pixels Enhanced(Pixels pixels, int width, int height) {
  EXPECT_EQ(Enhancement(pixels.data(), width, height), 1);
  return pixels;
}

Pixels Zoomed(const Pixels& source, int sw, int sh, int dw, int dh) {
  // Filled with 0x5A so that bytes the call fails to write do not pass for zeros.
  Pixels out(static_cast<std::size_t>(dw) * dh * 3, 0x5A);
  EXPECT_EQ(Zoom(source.data(), sw, sh, out.data(), dw, dh), 1);
  return out;
}

TEST(ReferenceKernel, HoldsTheTableValues) {
  EXPECT_EQ(reference::KernelEntry(80), 7500);
  EXPECT_EQ(reference::KernelEntry(40), 1250);
  EXPECT_EQ(reference::KernelEntry(120), 1250);
  // Entries 20 and 140 lie at distance 1.5, where the spline reaches zero; the entries beyond them
  // cover distances up to 2.
  for (int k = 0; k <= 20; ++k) {
    EXPECT_EQ(reference::KernelEntry(k), 0) << k;
    EXPECT_EQ(reference::KernelEntry(160 - k), 0) << 160 - k;
  }
  // The entries whose scaled value ends in one half, by t.
  EXPECT_EQ(reference::KernelEntry(80 - 58), 13);
  EXPECT_EQ(reference::KernelEntry(80 + 58), 12);
  // At 34 steps from the centre the value is 25 * 26 * 26 / 8 = 2112.5. The two sides keep
  // different integers, which rounding the magnitude alone could not give.
  EXPECT_EQ(reference::KernelEntry(80 - 34), 2113);
  EXPECT_EQ(reference::KernelEntry(80 + 34), 2112);
  EXPECT_EQ(reference::KernelEntry(80 + 30), 2812);
  EXPECT_EQ(reference::KernelEntry(80 - 22), 4513);
}

TEST(Enhancement, UniformPictureRaisesEveryOtherRowInside) {
  const Pixels flat(16 * 16 * 3, 128);
  const Pixels result = Enhanced(flat, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // For a flat 128 the low band is 128 * 1449 * 1449 >> 20 = 256. Synthesis gives 724 * 724 *
      // 256 >> 20 = 127 where row and column are both even and 128 elsewhere, and that difference
      // of 1 is amplified to 5. Smoothing along the row leaves 2 on even rows; smoothing down the
      // column then adds 2 / 2 = 1 there, but 2 / 4 + 2 / 4 = 0 on odd rows.
      const bool raised = (y == 4 || y == 6 || y == 8 || y == 10) && x >= 4 && x <= 11;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(result[(y * 16 + x) * 3 + c], raised ? 129 : 128) << y << "," << x;
    }
}

// The outer four rows and columns keep their samples, so a side of 8 or less leaves nothing to
// sharpen.
TEST(Enhancement, SmallPicturesAndTheFrameStayUnchanged) {
  for (const auto& [w, h] : {std::pair{8, 20}, {20, 8}, {1, 1}, {8, 8}}) {
    const Pixels source = RandomPicture(w, h, 3);
    EXPECT_EQ(Enhanced(source, w, h), source) << w << " x " << h;
  }
  const int w = 40, h = 30;
  const Pixels source = RandomPicture(w, h, 4);
  const Pixels result = Enhanced(source, w, h);
  // Without this check a call that did nothing would pass the frame comparison below.
  EXPECT_NE(result, source);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x >= 4 && y >= 4 && x < w - 4 && y < h - 4) continue;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(result[(y * w + x) * 3 + c], source[(y * w + x) * 3 + c]);
    }
}

TEST(Zoom, EqualSizesGiveThePictureBack) {
  const Pixels source = RandomPicture(33, 17, 5);
  EXPECT_EQ(Zoomed(source, 33, 17, 33, 17), source);
}

// The positions are 0, 0.5, 1 and 1.5. The five weights add up to 100180000 at a whole position
// and to 99140000 halfway, out of 100000000, so 200 becomes 200.36 and 198.28, both cut to
// integers.
TEST(Zoom, TwoPixelsToFourDarkenBetweenSamples) {
  const Pixels result = Zoomed(Pixels(2 * 3, 200), 2, 1, 4, 1);
  EXPECT_EQ(result, (Pixels{200, 200, 200, 198, 198, 198, 200, 200, 200, 198, 198, 198}));
}

TEST(Zoom, ValuesBetweenThePassesAreNotLimited) {
  // Hard vertical edges overshoot in the first pass; limiting them there would change the result.
  const int sw = 7, sh = 6, dw = 17, dh = 15;
  Pixels source(sw * sh * 3);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      for (int c = 0; c < 3; ++c) source[(y * sw + x) * 3 + c] = ((y + x) % 2) ? 255 : 0;
  const Pixels kept = reference::Zoom(source, sw, sh, dw, dh);
  // Makes sure this picture tells the two behaviours apart; otherwise the comparison after it
  // would prove nothing.
  ASSERT_NE(kept, reference::Zoom(source, sw, sh, dw, dh, true));
  EXPECT_EQ(Zoomed(source, sw, sh, dw, dh), kept);
}

// This works because the source is copied whole into the work planes before the first destination
// byte is written.
TEST(Zoom, DestinationMayBeTheSourceMemory) {
  Pixels buffer = RandomPicture(20, 10, 6);
  buffer.resize(40 * 25 * 3);
  // Worked out before the call, which overwrites the 600 source bytes at the front of the buffer.
  const Pixels expected = reference::Zoom(Pixels(buffer.begin(), buffer.begin() + 20 * 10 * 3), 20, 10, 40, 25);
  EXPECT_EQ(Zoom(buffer.data(), 20, 10, buffer.data(), 40, 25), 1);
  EXPECT_EQ(buffer, expected);
}

// A refused size still returns 1, so only the untouched buffer shows the refusal.
TEST(Limits, SizesOfZeroOrBeyondTheWorkPlanesWriteNothing) {
  std::vector<std::uint8_t> big(642 * 482 * 3, 0x33);
  const auto untouched = big;
  for (const auto& [w, h] : {std::pair{0, 5}, {5, 0}, {641, 1}, {1, 481}, {-1, 5}}) {
    EXPECT_EQ(Enhancement(big.data(), w, h), 1);
    EXPECT_EQ(big, untouched) << "Enhancement " << w << " x " << h;
  }
  const Pixels source = RandomPicture(10, 10, 7);
  // Each case breaks a single side, so a missing check on that side cannot hide behind another
  // one.
  for (const auto& [sw, sh, dw, dh] : {std::tuple{10, 10, 0, 5},
                                       {10, 10, 5, 0},
                                       {10, 10, 641, 10},
                                       {10, 10, 10, 481},
                                       {641, 1, 10, 10},
                                       {1, 481, 10, 10},
                                       {0, 10, 10, 10}}) {
    EXPECT_EQ(Zoom(big.data(), sw, sh, big.data(), dw, dh), 1);
    EXPECT_EQ(big, untouched) << "Zoom " << sw << "x" << sh << " to " << dw << "x" << dh;
  }
}

// Without memory for its tables a zoom writes nothing and lets no exception out; the next
// call works again.
TEST(Limits, AZoomWithoutMemoryWritesNothing) {
  const Pixels source = RandomPicture(20, 10, 11);
  Pixels out(40 * 25 * 3, 0x5A);
  const Pixels untouched = out;
  int result = 0;
  int refused = 0;
  {
    // The checks wait until this block has ended, because assertions may need memory for their
    // messages.
    zun::testing::FailingAllocations failing;
    result = Zoom(source.data(), 20, 10, out.data(), 40, 25);
    refused = failing.refused();
  }
  EXPECT_EQ(result, 1);
  // Shows that the zoom did ask for memory; a call that never allocated would not exercise this
  // case.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(out, untouched);
  // Also shows that the failed call gave the library lock back, since this call has to take it
  // again.
  EXPECT_EQ(Zoomed(source, 20, 10, 40, 25), reference::Zoom(source, 20, 10, 40, 25));
}

struct Size {
  int width;
  int height;
};

// googletest wants unique names made of letters, digits and underscores, so no pair of sizes may
// be listed twice. Example: 640x480_to_320x240.
std::string SizesName(const ::testing::TestParamInfo<std::pair<Size, Size>>& info) {
  const Size from = info.param.first;
  const Size to = info.param.second;
  return std::to_string(from.width) + "x" + std::to_string(from.height) + "_to_" + std::to_string(to.width) + "x" +
         std::to_string(to.height);
}

class AgreesWithReference : public ::testing::TestWithParam<std::pair<Size, Size>> {};

TEST_P(AgreesWithReference, BitForBit) {
  const auto [from, to] = GetParam();
  // Heights stay below 1000, so each source size has its own seed: 9 x 9 gives 9009.
  const unsigned seed = static_cast<unsigned>(from.width * 1000 + from.height);
  const Pixels source = RandomPicture(from.width, from.height, seed);
  EXPECT_EQ(Enhanced(source, from.width, from.height), reference::Enhancement(source, from.width, from.height));
  EXPECT_EQ(Zoomed(source, from.width, from.height, to.width, to.height),
            reference::Zoom(source, from.width, from.height, to.width, to.height));
}

// The sizes reach the edges of the code: full planes as source and as destination, 9 x 9 where
// sharpening can change just the pixel (4, 4), an equal width or height so that one pass only
// copies, and lines of 1 to 3 samples, shorter than the five taps.
INSTANTIATE_TEST_SUITE_P(RandomPictures, AgreesWithReference,
                         ::testing::Values(std::pair{Size{640, 480}, Size{320, 240}},
                                           std::pair{Size{160, 120}, Size{640, 480}},
                                           std::pair{Size{9, 9}, Size{27, 4}}, std::pair{Size{17, 13}, Size{1, 1}},
                                           std::pair{Size{333, 201}, Size{333, 77}},
                                           std::pair{Size{10, 479}, Size{611, 479}}, std::pair{Size{1, 1}, Size{5, 7}},
                                           std::pair{Size{2, 3}, Size{640, 2}}),
                         SizesName);

TEST(Concurrency, OverlappingCallsGiveTheirOwnResults) {
  struct Job {
    Pixels source;
    Pixels enhanced;
    Pixels zoomed;
  };
  std::vector<Job> jobs;
  // The sources differ in size, from 64 x 48 to 88 x 60, and in content, so planes overwritten by
  // another thread's call would show in the result.
  for (int i = 0; i < 4; ++i) {
    Pixels source = RandomPicture(64 + 8 * i, 48 + 4 * i, 100 + i);
    const int w = 64 + 8 * i, h = 48 + 4 * i;
    jobs.push_back({source, reference::Enhancement(source, w, h), reference::Zoom(source, w, h, 97, 31)});
  }
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the main thread reads them after the joins, so no
  // lock is needed. The vector must keep its size while the threads run.
  std::vector<int> mismatches(jobs.size(), 0);
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (std::size_t i = 0; i < jobs.size(); ++i)
    threads.emplace_back([&, i] {
      const int w = 64 + 8 * static_cast<int>(i), h = 48 + 4 * static_cast<int>(i);
      for (int round = 0; round < 15; ++round) {
        Pixels pixels = jobs[i].source;
        Enhancement(pixels.data(), w, h);
        mismatches[i] += pixels != jobs[i].enhanced;
        Pixels zoomed(97 * 31 * 3);
        Zoom(jobs[i].source.data(), w, h, zoomed.data(), 97, 31);
        mismatches[i] += zoomed != jobs[i].zoomed;
      }
    });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(mismatches[i], 0) << "thread " << i;
}

}  // namespace
}  // namespace zun::clarivo
