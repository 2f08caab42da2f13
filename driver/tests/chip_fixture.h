// A simulated chip mapped into the kernel's register space on a virtual clock, for the
// tests of the driver's chip layer. Every test must leave no "Kinp" block behind.
#pragma once

#include <gtest/gtest.h>

#include "kernel/pool.h"
#include "kernel/registers.h"
#include "pool.h"
#include "sim/chip/bt878.h"
#include "win/clock.h"

namespace zun::driver::testing {

class ChipTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(zun::kernel::PoolLeakReport(kPoolTag), ""); }

  PUCHAR base() { return window_.base(); }
  // A register as the chip holds it, without going through the bus.
  ULONG Peek(ULONG offset) { return chip_.Peek(offset); }
  std::uint64_t Mark() { return chip_.Log().Mark(); }
  std::size_t WritesSince(std::uint64_t mark) { return chip_.Log().WritesSince(mark).size(); }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  zun::sim::Bt878 chip_;
  zun::kernel::ScopedDeviceWindow window_{chip_, zun::sim::Bt878::kWindowSize};
};

}  // namespace zun::driver::testing
