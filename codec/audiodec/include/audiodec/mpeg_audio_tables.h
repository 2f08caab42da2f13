#pragma once

// The constant tables of MPEG-1 audio (ISO/IEC 11172-3) used by Layer I and Layer II.

#include <array>
#include <cstdint>

namespace zun::audiodec {

inline constexpr int kSubbands = 32;
inline constexpr int kSynthesisWindowLength = 512;

// Bit rates in kbit/s by bitrate index 0..14 (index 0 is free format); [0] Layer I, [1] Layer II.
extern const std::array<std::array<int, 15>, 2> kBitrateKbps;

// Sampling frequencies in Hz by sampling-frequency index 0..2 (index 3 is reserved).
extern const std::array<int, 3> kSamplingFrequencyHz;

// First subband shared by both channels in joint stereo, by mode extension.
extern const std::array<int, 4> kJointStereoBound;

// Scale factors by index 0..62 (table 3-B.1); index 63 is not a scale factor.
extern const std::array<double, 63> kScaleFactors;

// Synthesis window coefficients D[0..511] (table 3-B.3).
extern const std::array<double, kSynthesisWindowLength> kSynthesisWindow;

// A Layer II quantisation class (table 3-B.4): `steps` levels, coded in `codeBits` bits
// either as one sample (ungrouped) or as three samples in one codeword (grouped); the
// requantised fraction is (s''' + d) * c, s''' being the code with its MSB inverted read as
// a two's complement fraction.
struct QuantClass {
  int steps;
  int codeBits;
  bool grouped;
  double c;
  double d;
};

// The seventeen classes, ordered by steps: 3, 5, 7, 9, 15, 31, ... 65535.
extern const std::array<QuantClass, 17> kQuantClasses;

// One Layer II bit-allocation table (tables 3-B.2a to 3-B.2d): per subband the width of the
// allocation field and, per allocation value, the quantisation class (an index into
// kQuantClasses) or -1 for "no samples".
struct AllocationTable {
  int sblimit;
  std::array<uint8_t, kSubbands> nbal;
  std::array<std::array<int8_t, 16>, kSubbands> quantClass;
};

enum class AllocationTableId { k3B2a, k3B2b, k3B2c, k3B2d };

const AllocationTable& GetAllocationTable(AllocationTableId id);

}  // namespace zun::audiodec
