// What this build of the library is and how it computes.
#pragma once

#include "bpnet/export.h"

namespace bpnet {

// The library's version, such as "0.1.0".
BPNET_API const char* libraryVersion();

// The kernels that the network's operations run on: "avx512" where the
// processor has AVX-512 (F, DQ, BW, VL), its system keeps the 512-bit
// registers and the build includes them, else "avx2" where the processor
// has AVX2 and FMA and the build includes them, else "portable". Setting the
// environment variable BPNET_KERNELS to "portable", "avx2" or "avx512" before
// the first network operation chooses that path; a name that is none of
// them, or a path that the processor or the build lacks, gets "portable" and
// one line on the standard error. Every choice gives the same bits.
BPNET_API const char* kernelsInUse();

} // namespace bpnet
