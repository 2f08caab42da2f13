// The pixel kernel table with the AVX-512 transforms, built in a source of its own compiled
// for those instruction sets.
#pragma once

#include "videodec/pixel_kernels.h"

namespace zun::videodec {

// The table with the AVX-512 (BW, VL, VNNI, VBMI) transform kernels; only to be used once the
// processor is known to have them.
const PixelKernels& Avx512KernelTable();
// False where this build has no AVX-512 forms (not an x86-64 target, or a compiler
// without them).
bool Avx512KernelsBuilt();

}  // namespace zun::videodec
