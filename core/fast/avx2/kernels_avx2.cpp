// The AVX2 kernels' table, offered where the processor has AVX2 and FMA.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/kernels.h"

namespace bpnet::detail {

const Kernels* avx2Kernels() {
    static const Kernels table{"avx2",
                               avx2::activations,
                               avx2::netInputs,
                               avx2::backSums,
                               avx2::updateLayer,
                               avx2::netInputsFromColumns,
                               avx2::updateLayerAndColumns};
    __builtin_cpu_init();
    const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported ? &table : nullptr;
}

} // namespace bpnet::detail
