// What this build of the library is and how it computes.
#pragma once

#include "bpnet/export.h"

namespace bpnet {

// The library's version, such as "0.1.0".
BPNET_API const char* libraryVersion();

// The kernels that the network's operations run on: "avx2" where the
// processor has AVX2 and FMA and the build includes them, else "portable".
// Setting the environment variable BPNET_KERNELS=portable before the first
// network operation chooses the portable ones. Every choice gives the same
// bits.
BPNET_API const char* kernelsInUse();

} // namespace bpnet
