// Choosing the kernels, once, at the first use. BPNET_KERNELS unset or
// empty: the fastest path that the processor and the build support, avx512,
// then avx2, then portable. BPNET_KERNELS naming a path ("portable", "avx2",
// "avx512"): that path where it is available. Any other name, and a path
// that this processor, its system or this build lacks: the portable
// kernels, which every build has and which define the bits, with one line
// on the standard error that says so. A name never brings a faster path
// than it asks for, nor one in silence that it did not ask for.
#include "core/fast/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bpnet::detail {
namespace {

const Kernels& chosenAtFirstUse() {
    const char* asked = std::getenv("BPNET_KERNELS");
    if (!asked || *asked == '\0') {
        const Kernels* avx512 = avx512Kernels();
        const Kernels* avx2 = avx2Kernels();
        return avx512 ? *avx512 : avx2 ? *avx2 : portableKernels();
    }
    if (const Kernels* named = kernelsNamed(asked)) {
        return *named;
    }
    std::fprintf(stderr, "bpnet: BPNET_KERNELS=%s %s; the portable kernels run instead\n", asked,
                 knownKernelsName(asked) ? "is not available on this processor or in this build"
                                         : "names no kernels (portable, avx2, avx512)");
    return portableKernels();
}

} // namespace

bool knownKernelsName(const char* name) {
    return std::strcmp(name, "portable") == 0 || std::strcmp(name, "avx2") == 0 ||
           std::strcmp(name, "avx512") == 0;
}

const Kernels* kernelsNamed(const char* name) {
    if (std::strcmp(name, "portable") == 0) {
        return &portableKernels();
    }
    if (std::strcmp(name, "avx2") == 0) {
        return avx2Kernels();
    }
    if (std::strcmp(name, "avx512") == 0) {
        return avx512Kernels();
    }
    return nullptr;
}

const Kernels& kernels() {
    static const Kernels& chosen = chosenAtFirstUse();
    return chosen;
}

#if !BPNET_WITH_AVX2
const Kernels* avx2Kernels() {
    return nullptr;
}
#endif

#if !BPNET_WITH_AVX512
const Kernels* avx512Kernels() {
    return nullptr;
}
#endif

} // namespace bpnet::detail
