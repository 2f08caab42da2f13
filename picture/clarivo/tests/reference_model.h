// A second, plain implementation of sharpening and resampling, written straight from the
// formulas over whole arrays, to check the library bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace zun::clarivo::reference {

using Pixels = std::vector<std::uint8_t>;  // rows of 3 x width bytes

Pixels Enhancement(const Pixels& picture, int width, int height);
Pixels Zoom(const Pixels& source, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
            bool clampBetweenPasses = false);
// The kernel table entry k (0..160).
long long KernelEntry(int k);

}  // namespace zun::clarivo::reference
