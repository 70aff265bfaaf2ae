// The net inputs: sixteen neurons' sums at a time, each in its own order, or
// for layers of up to ten neurons, two to a register.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx2/vector.h"
#include "core/fast/portable.h"

#include <cmath>

namespace bpnet::detail::avx2 {
namespace {

// How a block of net inputs is summed:
// - Full: every step, rounded by conversions;
// - SkipZeros: a source of 0 adds 0 to every sum, which changes nothing,
//   while the weights it meets are finite (at most a sum of -0 becomes +0,
//   and the activation maps both to the same output); so such steps are
//   left out and their weights only checked, and a block that meets a
//   non-finite weight there is computed again in full;
// - InRange: where the weights' range shows that every weight is finite
//   and that rounding the sums by double arithmetic alone is exact
//   (sumsStayExactInDouble), steps of zero sources are left out unchecked
//   and the sums rounded so.
enum class Summing { Full, SkipZeros, InRange };

// Net inputs of 4 * Groups neurons at once. Each group of four rows is read
// four sources at a time and turned into four columns, one per source.
// `Zeros` marks the sources of a group that are 0.
template <int Groups, int Zeros, Summing How>
BPNET_AVX2 inline void netInputFour(const float* const* rows, int k, const __m256d* o, __m256d* sum,
                                    __m256d& nonFinite) {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d infinity = _mm256_set1_pd(__builtin_inf());
    for (int g = 0; g < Groups; ++g) {
        const float* const* four = rows + 4 * g;
        const __m256d r0 = widen(four[0] + k);
        const __m256d r1 = widen(four[1] + k);
        const __m256d r2 = widen(four[2] + k);
        const __m256d r3 = widen(four[3] + k);
        const __m256d low01 = _mm256_unpacklo_pd(r0, r1);
        const __m256d high01 = _mm256_unpackhi_pd(r0, r1);
        const __m256d low23 = _mm256_unpacklo_pd(r2, r3);
        const __m256d high23 = _mm256_unpackhi_pd(r2, r3);
        const __m256d columns[4] = {_mm256_permute2f128_pd(low01, low23, 0x20),
                                    _mm256_permute2f128_pd(high01, high23, 0x20),
                                    _mm256_permute2f128_pd(low01, low23, 0x31),
                                    _mm256_permute2f128_pd(high01, high23, 0x31)};
        for (int m = 0; m < 4; ++m) {
            if (!(Zeros >> m & 1)) {
                sum[g] = accumulate<How == Summing::InRange>(sum[g], o[m], columns[m]);
            } else if (How == Summing::SkipZeros) {
                const __m256d size = _mm256_and_pd(columns[m], magnitude);
                nonFinite = _mm256_or_pd(nonFinite, _mm256_cmp_pd(size, infinity, _CMP_NLT_UQ));
            }
        }
    }
}

// Four sources of 0: the weights are only checked.
template <int Groups>
BPNET_AVX2 inline void checkFour(const float* const* rows, int k, __m256d& nonFinite) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    __m128i found = _mm_setzero_si128();
    for (int i = 0; i < 4 * Groups; ++i) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(rows[i] + k));
        found = _mm_or_si128(found, _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent));
    }
    nonFinite = _mm256_or_pd(nonFinite, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(found)));
}

template <int Groups, Summing How>
BPNET_AVX2 void netInputBlock(const float* source, int sourceCount, const float* const* rows,
                              float* sums) {
    __m256d sum[Groups];
    for (int g = 0; g < Groups; ++g) {
        sum[g] = _mm256_setzero_pd();
    }
    __m256d nonFinite = _mm256_setzero_pd();
    int k = 0;
    for (; k + 4 <= sourceCount; k += 4) {
        const __m128 four = _mm_loadu_ps(source + k);
        const __m256d o[4] = {_mm256_set1_pd(source[k]), _mm256_set1_pd(source[k + 1]),
                              _mm256_set1_pd(source[k + 2]), _mm256_set1_pd(source[k + 3])};
        const int zeros =
            How == Summing::Full ? 0 : _mm_movemask_ps(_mm_cmpeq_ps(four, _mm_setzero_ps()));
        switch (zeros) {
#define BPNET_ZEROS(z)                                                                             \
    case z:                                                                                        \
        netInputFour<Groups, z, How>(rows, k, o, sum, nonFinite);                                  \
        break;
            BPNET_ZEROS(0)
            BPNET_ZEROS(1)
            BPNET_ZEROS(2)
            BPNET_ZEROS(3)
            BPNET_ZEROS(4)
            BPNET_ZEROS(5)
            BPNET_ZEROS(6)
            BPNET_ZEROS(7)
            BPNET_ZEROS(8)
            BPNET_ZEROS(9)
            BPNET_ZEROS(10)
            BPNET_ZEROS(11)
            BPNET_ZEROS(12)
            BPNET_ZEROS(13)
            BPNET_ZEROS(14)
#undef BPNET_ZEROS
        default:
            if (How == Summing::SkipZeros) {
                checkFour<Groups>(rows, k, nonFinite);
            }
            break;
        }
    }
    for (; k < sourceCount; ++k) {
        const __m256d o = _mm256_set1_pd(source[k]);
        for (int g = 0; g < Groups; ++g) {
            const float* const* four = rows + 4 * g;
            const __m256d column = _mm256_setr_pd(four[0][k], four[1][k], four[2][k], four[3][k]);
            sum[g] = accumulate(sum[g], o, column);
        }
    }
    if (How == Summing::SkipZeros && _mm256_movemask_pd(nonFinite) != 0) {
        netInputBlock<Groups, Summing::Full>(source, sourceCount, rows, sums);
        return;
    }
    for (int g = 0; g < Groups; ++g) {
        _mm_storeu_ps(sums + 4 * g, _mm256_cvtpd_ps(sum[g]));
    }
}

// The net inputs of a small layer's 2 * Pairs neurons, two to a register,
// into sums[0 ... 2 * Pairs - 1]. Its sums are too few to fill four-wide
// registers, so the chain of each sum's roundings sets the time, and the
// two-wide conversions shorten it (vector.h). Steps of zero sources are left
// out as in Summing::SkipZeros unless `Full`.
template <int Pairs, bool Full>
BPNET_AVX2 void netInputPairs(const float* source, int sourceCount, const float* const* rows,
                              float* sums) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d infinity = _mm_set1_pd(__builtin_inf());
    __m128d sum[Pairs];
    for (int p = 0; p < Pairs; ++p) {
        sum[p] = _mm_setzero_pd();
    }
    __m128d nonFinite = _mm_setzero_pd();
    int k = 0;
    for (; k + 4 <= sourceCount; k += 4) {
        const int zeros =
            Full ? 0 : _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(source + k), _mm_setzero_ps()));
        const __m128d o[4] = {_mm_set1_pd(source[k]), _mm_set1_pd(source[k + 1]),
                              _mm_set1_pd(source[k + 2]), _mm_set1_pd(source[k + 3])};
        for (int p = 0; p < Pairs; ++p) {
            const __m256d first = widen(rows[2 * p] + k);
            const __m256d second = widen(rows[2 * p + 1] + k);
            const __m256d low = _mm256_unpacklo_pd(first, second);
            const __m256d high = _mm256_unpackhi_pd(first, second);
            const __m128d columns[4] = {_mm256_castpd256_pd128(low), _mm256_castpd256_pd128(high),
                                        _mm256_extractf128_pd(low, 1),
                                        _mm256_extractf128_pd(high, 1)};
            for (int m = 0; m < 4; ++m) {
                if (!(zeros >> m & 1)) {
                    sum[p] = accumulate(sum[p], o[m], columns[m]);
                } else {
                    const __m128d size = _mm_and_pd(columns[m], magnitude);
                    nonFinite = _mm_or_pd(nonFinite, _mm_cmp_pd(size, infinity, _CMP_NLT_UQ));
                }
            }
        }
    }
    for (; k < sourceCount; ++k) {
        const __m128d o = _mm_set1_pd(source[k]);
        for (int p = 0; p < Pairs; ++p) {
            sum[p] = accumulate(sum[p], o, _mm_setr_pd(rows[2 * p][k], rows[2 * p + 1][k]));
        }
    }
    if (!Full && _mm_movemask_pd(nonFinite) != 0) {
        netInputPairs<Pairs, true>(source, sourceCount, rows, sums);
        return;
    }
    for (int p = 0; p < Pairs; ++p) {
        _mm_storel_pi(reinterpret_cast<__m64*>(sums + 2 * p), _mm_cvtpd_ps(sum[p]));
    }
}

// The layers taken in pairs: up to this many neurons, as measured on a
// processor whose conversions take one per cycle (more pairs wait on them).
// Their sums ignore the weights' range: rounding by double arithmetic alone
// is no quicker than the two-wide conversions.
constexpr int pairedNeurons = 10;

// A small layer's net inputs, the last row standing in for a missing one.
BPNET_AVX2_APART void netInputsInPairs(const float* source, int sourceCount,
                                       const float* const* rows, int count, float* sums) {
    const float* padded[pairedNeurons];
    float paddedSums[pairedNeurons];
    for (int j = 0; j < (count + 1) / 2 * 2; ++j) {
        padded[j] = rows[j < count ? j : count - 1];
    }
    switch ((count + 1) / 2) {
#define BPNET_PAIRS(n)                                                                             \
    case n:                                                                                        \
        netInputPairs<n, false>(source, sourceCount, padded, paddedSums);                          \
        break;
        BPNET_PAIRS(1)
        BPNET_PAIRS(2)
        BPNET_PAIRS(3)
        BPNET_PAIRS(4)
        BPNET_PAIRS(5)
#undef BPNET_PAIRS
    }
    for (int j = 0; j < count; ++j) {
        sums[j] = paddedSums[j];
    }
}

template <Summing How>
BPNET_AVX2 void netInputBlocks(const float* source, int sourceCount, const float* const* rows,
                               int count, float* sums) {
    int j = 0;
    // Sixteen neurons at a time: more would run out of registers.
    for (; count - j >= 16; j += 16) {
        netInputBlock<4, How>(source, sourceCount, rows + j, sums + j);
    }
    if (count - j >= 8) {
        netInputBlock<2, How>(source, sourceCount, rows + j, sums + j);
        j += 8;
    }
    if (count - j >= 4) {
        netInputBlock<1, How>(source, sourceCount, rows + j, sums + j);
        j += 4;
    }
    if (j < count) { // the last neurons, with earlier rows standing in for the missing ones
        const float* padded[4];
        float paddedSums[4];
        for (int i = 0; i < 4; ++i) {
            padded[i] = rows[j + i < count ? j + i : count - 1];
        }
        netInputBlock<1, How>(source, sourceCount, padded, paddedSums);
        for (int i = 0; j + i < count; ++i) {
            sums[j + i] = paddedSums[i];
        }
    }
}

// The source is measured only where the weights' range is known.
BPNET_AVX2_APART void netInputsInBlocks(const float* source, int sourceCount,
                                        const float* const* rows, int count,
                                        const WeightRange& weights, float* sums) {
    if (std::isfinite(weights.greatest) &&
        sumsStayExactInDouble(weights, extentOf(source, sourceCount), sourceCount)) {
        netInputBlocks<Summing::InRange>(source, sourceCount, rows, count, sums);
    } else {
        netInputBlocks<Summing::SkipZeros>(source, sourceCount, rows, count, sums);
    }
}

} // namespace

BPNET_AVX2 void netInputs(const float* source, int sourceCount, const float* const* rows, int count,
                          const WeightRange& weights, float* sums) {
    if (count < 2 || (count < 4 && sourceCount < 8)) { // too little to fill registers
        netInputsOneByOne(source, sourceCount, rows, count, sums);
        return;
    }
    if (count <= pairedNeurons) {
        netInputsInPairs(source, sourceCount, rows, count, sums);
        return;
    }
    netInputsInBlocks(source, sourceCount, rows, count, weights, sums);
}

} // namespace bpnet::detail::avx2
