// The back sums: the error flowing back into sixteen neighbouring neurons
// at a time, along the contiguous rows of the layer above.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx2/vector.h"
#include "core/fast/portable.h"

namespace bpnet::detail::avx2 {
namespace {

// Sums of 4 * Groups neighbouring neurons from j on, each over the rows k of
// the layer above.
template <int Groups>
BPNET_AVX2 void backSumBlock(const float* deltas, int deltaCount, const float* const* rows, int j,
                             float* sums) {
    __m256d sum[Groups];
    for (int g = 0; g < Groups; ++g) {
        sum[g] = _mm256_setzero_pd();
    }
    for (int k = 0; k < deltaCount; ++k) {
        const __m256d d = _mm256_set1_pd(deltas[k]);
        const float* row = rows[k] + j;
        for (int g = 0; g < Groups; ++g) {
            sum[g] = accumulate(sum[g], d, widen(row + 4 * g));
        }
    }
    for (int g = 0; g < Groups; ++g) {
        _mm_storeu_ps(sums + j + 4 * g, _mm256_cvtpd_ps(sum[g]));
    }
}

// The back sums of neurons 0 ... count - 1, count a multiple of four.
BPNET_AVX2_APART void backSumsInBlocks(const float* deltas, int deltaCount,
                                       const float* const* rows, int count, float* sums) {
    int j = 0;
    for (; count - j >= 16; j += 16) {
        backSumBlock<4>(deltas, deltaCount, rows, j, sums);
    }
    for (; count - j >= 4; j += 4) {
        backSumBlock<1>(deltas, deltaCount, rows, j, sums);
    }
}

} // namespace

BPNET_AVX2 void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
                         float* sums) {
    const int vectorCount = count & ~3;
    if (vectorCount > 0) {
        backSumsInBlocks(deltas, deltaCount, rows, vectorCount, sums);
    }
    backSumsOneByOne(deltas, deltaCount, rows, vectorCount, count, sums);
}

} // namespace bpnet::detail::avx2
