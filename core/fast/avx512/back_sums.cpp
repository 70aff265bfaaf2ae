// The back sums: the error flowing back into up to thirty-two neighbouring
// neurons at a time, eight to a register, along the contiguous rows of the
// layer above; the last neurons by masked loads.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/avx512/vector.h"

namespace bpnet::detail::avx512 {
namespace {

// Sums of the neurons from j on, 8 * Groups of them but the lanes past
// `valid`, each over the rows k of the layer above.
template <int Groups>
BPNET_AVX512 void backSumBlock(const float* deltas, int deltaCount, const float* const* rows, int j,
                               int valid, float* sums) {
    __mmask8 lanes[Groups];
    __m512d sum[Groups];
    for (int g = 0; g < Groups; ++g) {
        const int left = valid - 8 * g;
        lanes[g] = static_cast<__mmask8>(left >= 8 ? 0xff : (1u << left) - 1);
        sum[g] = _mm512_setzero_pd();
    }
    for (int k = 0; k < deltaCount; ++k) {
        const __m512d d = _mm512_set1_pd(deltas[k]);
        const float* row = rows[k] + j;
        for (int g = 0; g < Groups; ++g) {
            const __m512d w = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes[g], row + 8 * g));
            sum[g] = accumulate(sum[g], d, w);
        }
    }
    for (int g = 0; g < Groups; ++g) {
        _mm256_mask_storeu_ps(sums + j + 8 * g, lanes[g], _mm512_cvtpd_ps(sum[g]));
    }
}

BPNET_AVX512_APART void backSumsInBlocks(const float* deltas, int deltaCount,
                                         const float* const* rows, int count, float* sums) {
    int j = 0;
    for (; count - j >= 32; j += 32) {
        backSumBlock<4>(deltas, deltaCount, rows, j, 32, sums);
    }
    for (; j < count; j += 8) {
        backSumBlock<1>(deltas, deltaCount, rows, j, count - j, sums);
    }
}

} // namespace

// Fewer than eight neurons by the AVX2 kernel, four to a register and the
// rest one by one, sooner than by masks.
BPNET_AVX512 void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
                           float* sums) {
    if (count < 8) {
        avx2::backSums(deltas, deltaCount, rows, count, sums);
        return;
    }
    backSumsInBlocks(deltas, deltaCount, rows, count, sums);
}

} // namespace bpnet::detail::avx512
