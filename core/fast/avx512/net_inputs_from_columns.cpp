// The net inputs from the forward copy of the weights (weight_columns.h):
// for each source that is not 0, one load of the weights of eight neurons
// per register, added to up to 128 sums at once, each in its own order.
// No weight is moved between lanes.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/avx512/vector.h"

#include <cmath>
#include <cstddef>

namespace bpnet::detail::avx512 {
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

// The sums of 8 * Blocks neurons from the first of `columns` on, over the
// listed sources; `sum` carries them from one chunk of sources to the next.
template <int Blocks, bool InRange>
BPNET_AVX512 inline void sumBlocks(const float* source, const int* positions, int n,
                                   const float* columns, std::ptrdiff_t stride, __m512d* sum) {
    for (int i = 0; i < n; ++i) {
        const int k = positions[i];
        const __m512d o = _mm512_set1_pd(source[k]);
        const float* column = columns + k * stride;
        for (int b = 0; b < Blocks; ++b) {
            sum[b] =
                accumulate<InRange>(sum[b], o, _mm512_cvtps_pd(_mm256_load_ps(column + 8 * b)));
        }
    }
}

// One panel of up to 8 * Blocks neurons, `valid` of them real.
template <int Blocks, bool InRange>
BPNET_AVX512 void panel(const float* source, int sourceCount, const float* columns,
                        std::ptrdiff_t stride, int valid, float* sums) {
    __m512d sum[Blocks];
    for (int b = 0; b < Blocks; ++b) {
        sum[b] = _mm512_setzero_pd();
    }
    int positions[sourceChunk];
    for (int first = 0; first < sourceCount; first += sourceChunk) {
        const int end = sourceCount - first < sourceChunk ? sourceCount : first + sourceChunk;
        const int n = listNonZero(source, first, end, positions);
        sumBlocks<Blocks, InRange>(source, positions, n, columns, stride, sum);
    }
    for (int b = 0; b < Blocks; ++b) {
        const int left = valid - 8 * b;
        const auto lanes = static_cast<__mmask8>(left >= 8 ? 0xff : (1u << left) - 1);
        _mm256_mask_storeu_ps(sums + 8 * b, lanes, _mm512_cvtpd_ps(sum[b]));
    }
}

// Sixteen blocks, 128 sums, at most: with the broadcast source and the
// widened weights they fill the 32 registers.
constexpr int mostBlocks = 16;

template <bool InRange>
BPNET_AVX512_APART void panels(const float* source, int sourceCount, const float* columns,
                               std::ptrdiff_t stride, int count, float* sums) {
    for (int j = 0; j < count; j += 8 * mostBlocks) {
        const int valid = count - j < 8 * mostBlocks ? count - j : 8 * mostBlocks;
        const float* first = columns + j;
        switch ((valid + 7) / 8) {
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
            BPNET_BLOCKS(13)
            BPNET_BLOCKS(14)
            BPNET_BLOCKS(15)
            BPNET_BLOCKS(16)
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
// (sumsStayExactInDouble). Elsewhere the rows decide, by the AVX2 kernel.
BPNET_AVX512 void netInputsFromColumns(const float* source, int sourceCount,
                                       const float* const* rows,
                                       const WeightColumns::Layer& columns, int count,
                                       const WeightRange& weights, float* sums) {
    if (!std::isfinite(weights.greatest)) {
        avx2::netInputs(source, sourceCount, rows, count, weights, sums);
        return;
    }
    if (sumsStayExactInDouble(weights, extentInSixteens(source, sourceCount), sourceCount)) {
        panels<true>(source, sourceCount, columns.weights, columns.stride, count, sums);
    } else {
        panels<false>(source, sourceCount, columns.weights, columns.stride, count, sums);
    }
}

} // namespace bpnet::detail::avx512
