// The net inputs of many samples: each sum runs along the sources in the
// model's order, and the samples' sums of one neuron advance side by side,
// four to a register and up to eight registers at once, so that the latency
// of a step's rounding is hidden by the others'.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/portable.h"

#include <cstddef>

namespace bpnet::detail::avx2 {
namespace {

// Samples first ... first + 4 * Registers - 1 of the neuron whose weights
// are `row`.
template <int Registers>
BPNET_AVX2 inline void sumsOfSamples(const float* sources, int sourceCount, const float* row,
                                     int first, int stride, float* sums) {
    __m256d sum[Registers];
    for (__m256d& s : sum) {
        s = _mm256_setzero_pd();
    }
    for (int k = 0; k < sourceCount; ++k) {
        const __m256d weight = _mm256_set1_pd(row[k]);
        const float* const source = sources + std::ptrdiff_t(k) * stride + first;
        for (int r = 0; r < Registers; ++r) {
            sum[r] = accumulate(sum[r], widen(source + 4 * r), weight);
        }
    }
    for (int r = 0; r < Registers; ++r) {
        _mm_storeu_ps(sums + first + 4 * r, _mm256_cvtpd_ps(sum[r]));
    }
}

} // namespace

BPNET_AVX2 void netInputsOfSamples(const float* sources, int sourceCount, const float* const* rows,
                                   int count, int samples, int stride, float* sums) {
    for (int j = 0; j < count; ++j) {
        float* const sum = sums + std::ptrdiff_t(j) * stride;
        int s = 0;
        for (; s + 32 <= samples; s += 32) {
            sumsOfSamples<8>(sources, sourceCount, rows[j], s, stride, sum);
        }
        for (; s + 4 <= samples; s += 4) {
            sumsOfSamples<1>(sources, sourceCount, rows[j], s, stride, sum);
        }
        // The last few, one at a time.
        netInputsOfSamplesOneByOne(sources + s, sourceCount, rows + j, 1, samples - s, stride,
                                   sum + s);
    }
}

} // namespace bpnet::detail::avx2
