// The AVX-512 kernels' table, offered where the processor has AVX-512 F, DQ,
// BW and VL with AVX2 and FMA, and its system saves and restores the 512-bit
// registers (the XCR0 register, read by xgetbv, enables their state). The
// net inputs of layers without a forward copy, which are small or seen
// outside a training run, are the AVX2 kernel's: their sums are short and
// bound by the latency of their roundings, which wider registers do not
// shorten. Many samples' sums, which are not, are this path's own.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/kernels.h"

#include <cpuid.h>

namespace bpnet::detail {
namespace {

// XCR0 keeps the state of SSE (bit 1), AVX (bit 2), and the opmask, the upper
// halves of ZMM0-15 and ZMM16-31 (bits 5, 6, 7).
bool systemKeepsZmmState() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) {
        return false;
    }
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned zmmState = 0xe6;
    return (low & zmmState) == zmmState;
}

bool processorHasAvx512() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_FMA)) {
        return false;
    }
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    const unsigned needed = bit_AVX2 | bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    return (ebx & needed) == needed;
}

} // namespace

const Kernels* avx512Kernels() {
    static const Kernels table{"avx512",
                               avx512::activations,
                               avx2::netInputs,
                               avx512::backSums,
                               avx512::updateLayer,
                               avx512::netInputsFromColumns,
                               avx512::updateLayerAndColumns,
                               avx512::netInputsOfSamples};
    static const bool supported = processorHasAvx512() && systemKeepsZmmState();
    return supported ? &table : nullptr;
}

} // namespace bpnet::detail
