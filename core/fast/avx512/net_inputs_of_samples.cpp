// The net inputs of many samples, as the AVX2 kernel takes them
// (core/fast/avx2/net_inputs_of_samples.cpp), eight samples to a register:
// a batch's sums in few steps, where they are bound by the work and not by
// a sum's latency.
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/portable.h"

#include <cstddef>

namespace bpnet::detail::avx512 {
namespace {

// Samples first ... first + 8 * Registers - 1 of the neuron whose weights
// are `row`.
template <int Registers>
BPNET_AVX512 inline void sumsOfSamples(const float* sources, int sourceCount, const float* row,
                                       int first, int stride, float* sums) {
    __m512d sum[Registers];
    for (__m512d& s : sum) {
        s = _mm512_setzero_pd();
    }
    for (int k = 0; k < sourceCount; ++k) {
        const __m512d weight = _mm512_set1_pd(row[k]);
        const float* const source = sources + std::ptrdiff_t(k) * stride + first;
        for (int r = 0; r < Registers; ++r) {
            sum[r] = accumulate(sum[r], widen(source + 8 * r), weight);
        }
    }
    for (int r = 0; r < Registers; ++r) {
        _mm256_storeu_ps(sums + first + 8 * r, _mm512_cvtpd_ps(sum[r]));
    }
}

} // namespace

BPNET_AVX512 void netInputsOfSamples(const float* sources, int sourceCount,
                                     const float* const* rows, int count, int samples, int stride,
                                     float* sums) {
    for (int j = 0; j < count; ++j) {
        float* const sum = sums + std::ptrdiff_t(j) * stride;
        int s = 0;
        for (; s + 64 <= samples; s += 64) {
            sumsOfSamples<8>(sources, sourceCount, rows[j], s, stride, sum);
        }
        for (; s + 8 <= samples; s += 8) {
            sumsOfSamples<1>(sources, sourceCount, rows[j], s, stride, sum);
        }
        // The last few, one at a time.
        netInputsOfSamplesOneByOne(sources + s, sourceCount, rows + j, 1, samples - s, stride,
                                   sum + s);
    }
}

} // namespace bpnet::detail::avx512
