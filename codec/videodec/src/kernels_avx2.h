// The pixel kernel table with the AVX2 forms, built in a source of its own compiled for
// that instruction set.
#pragma once

#include "videodec/pixel_kernels.h"

namespace zun::videodec {

// The AVX2 table; only to be used once the processor is known to have AVX2.
const PixelKernels& Avx2KernelTable();
// False where this build has no AVX2 forms (not an x86-64 target).
bool Avx2KernelsBuilt();

}  // namespace zun::videodec
