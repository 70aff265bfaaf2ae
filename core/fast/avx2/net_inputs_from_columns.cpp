// The net inputs from the forward copy of the weights (weight_columns.h):
// for each source that is not 0, one load of the weights of four neurons
// per register, added to up to 48 sums at once, each in its own order. No
// weight is moved between lanes.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx2/vector.h"

#include <cmath>
#include <cstddef>

namespace bpnet::detail::avx2 {
namespace {

// The sources taken at a time: their positions are listed on the stack.
constexpr int sourceChunk = 1024;

// The positions of the sources from `first` on that are not 0 (of either
// sign): a source of 0 adds 0 to every sum, which changes nothing while the
// weights it meets are finite (at most a sum of -0 becomes +0, which the
// activation maps to the same output).
inline int listNonZero(const float* source, int first, int end, int* positions) {
    int n = 0;
    for (int k = first; k < end; ++k) {
        positions[n] = k;
        n += source[k] != 0;
    }
    return n;
}

template <int Blocks, bool InRange>
BPNET_AVX2 inline void sumBlocks(const float* source, const int* positions, int n,
                                 const float* columns, std::ptrdiff_t stride, __m256d* sum) {
    for (int i = 0; i < n; ++i) {
        const int k = positions[i];
        const __m256d o = _mm256_set1_pd(source[k]);
        const float* column = columns + k * stride;
        for (int b = 0; b < Blocks; ++b) {
            sum[b] = accumulate<InRange>(sum[b], o, _mm256_cvtps_pd(_mm_load_ps(column + 4 * b)));
        }
    }
}

// One panel of up to 4 * Blocks neurons, `valid` of them real.
template <int Blocks, bool InRange>
BPNET_AVX2 void panel(const float* source, int sourceCount, const float* columns,
                      std::ptrdiff_t stride, int valid, float* sums) {
    __m256d sum[Blocks];
    for (int b = 0; b < Blocks; ++b) {
        sum[b] = _mm256_setzero_pd();
    }
    int positions[sourceChunk];
    for (int first = 0; first < sourceCount; first += sourceChunk) {
        const int end = sourceCount - first < sourceChunk ? sourceCount : first + sourceChunk;
        const int n = listNonZero(source, first, end, positions);
        sumBlocks<Blocks, InRange>(source, positions, n, columns, stride, sum);
    }
    for (int b = 0; b < Blocks; ++b) {
        const int left = valid - 4 * b;
        if (left >= 4) {
            _mm_storeu_ps(sums + 4 * b, _mm256_cvtpd_ps(sum[b]));
        } else {
            alignas(16) float four[4];
            _mm_store_ps(four, _mm256_cvtpd_ps(sum[b]));
            for (int i = 0; i < left; ++i) {
                sums[4 * b + i] = four[i];
            }
        }
    }
}

// Twelve blocks, 48 sums, at most: with the broadcast source and the
// widened weights they fill the sixteen registers.
constexpr int mostBlocks = 12;

template <bool InRange>
BPNET_AVX2_APART void panels(const float* source, int sourceCount, const float* columns,
                             std::ptrdiff_t stride, int count, float* sums) {
    for (int j = 0; j < count; j += 4 * mostBlocks) {
        const int valid = count - j < 4 * mostBlocks ? count - j : 4 * mostBlocks;
        const float* first = columns + j;
        switch ((valid + 3) / 4) {
#define BPNET_BLOCKS(b)                                                                            \
    case b:                                                                                        \
        panel<b, InRange>(source, sourceCount, first, stride, valid, sums + j);                    \
        break;
            BPNET_BLOCKS(1)
            BPNET_BLOCKS(2)
            BPNET_BLOCKS(3)
            BPNET_BLOCKS(4)
            BPNET_BLOCKS(5)
            BPNET_BLOCKS(6)
            BPNET_BLOCKS(7)
            BPNET_BLOCKS(8)
            BPNET_BLOCKS(9)
            BPNET_BLOCKS(10)
            BPNET_BLOCKS(11)
            BPNET_BLOCKS(12)
#undef BPNET_BLOCKS
        default:
            break;
        }
    }
}

} // namespace

// The copy is read only where the weights' range shows every weight finite,
// so that steps of zero sources may be left out unchecked; the sums are
// rounded in double arithmetic alone where the range shows that exact
// (sumsStayExactInDouble). Elsewhere the rows decide.
BPNET_AVX2 void netInputsFromColumns(const float* source, int sourceCount, const float* const* rows,
                                     const WeightColumns::Layer& columns, int count,
                                     const WeightRange& weights, float* sums) {
    if (!std::isfinite(weights.greatest)) {
        netInputs(source, sourceCount, rows, count, weights, sums);
        return;
    }
    if (sumsStayExactInDouble(weights, extentOf(source, sourceCount), sourceCount)) {
        panels<true>(source, sourceCount, columns.weights, columns.stride, count, sums);
    } else {
        panels<false>(source, sourceCount, columns.weights, columns.stride, count, sums);
    }
}

} // namespace bpnet::detail::avx2
