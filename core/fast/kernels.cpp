// Choosing the kernels, once: the fastest that the processor supports,
// unless BPNET_KERNELS=portable asks for the portable ones.
#include "core/fast/kernels.h"

#include <cstdlib>
#include <cstring>

namespace bpnet::detail {
namespace {

const Kernels& chosenAtFirstUse() {
    const char* asked = std::getenv("BPNET_KERNELS");
    if (asked && std::strcmp(asked, "portable") == 0) {
        return portableKernels();
    }
    const Kernels* avx2 = avx2Kernels();
    return avx2 ? *avx2 : portableKernels();
}

} // namespace

const Kernels& kernels() {
    static const Kernels& chosen = chosenAtFirstUse();
    return chosen;
}

#if !BPNET_WITH_AVX2
const Kernels* avx2Kernels() {
    return nullptr;
}
#endif

} // namespace bpnet::detail
