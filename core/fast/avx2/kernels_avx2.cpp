// The AVX2 kernels' table, offered where the processor has AVX2 and FMA.
// It keeps no forward copy of the weights: with four doubles to a
// register, moving the copy with the rows cost the update more (on AMD Zen
// 5, 784-128-10: 27 us against 21.5 us a sample) than reading it saved the
// forward pass (8.7 us against 13.2 us).
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/kernels.h"

namespace bpnet::detail {

const Kernels* avx2Kernels() {
    static const Kernels table{"avx2",         avx2::activations,       avx2::netInputs,
                               avx2::backSums, avx2::updateLayer,
                               nullptr, // no forward copy: see above
                               nullptr,        avx2::netInputsOfSamples};
    __builtin_cpu_init();
    const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported ? &table : nullptr;
}

} // namespace bpnet::detail
