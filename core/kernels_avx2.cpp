// Kernels for processors with AVX2 and FMA: four doubles to a register,
// several neurons side by side. Only these functions are compiled for AVX2,
// so the library still runs on every x86-64 processor.
#include "kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define BPNET_AVX2 __attribute__((target("avx2,fma")))

namespace bpnet::detail {
namespace {

BPNET_AVX2 inline __m256d widen(const float* values) {
    return _mm256_cvtps_pd(_mm_loadu_ps(values));
}

BPNET_AVX2 inline __m256d roundToFloat(__m256d values) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(values));
}

// One step of four float running sums: sum = fl(sum + a * b), where a * b is
// exact in double, so the fused multiply-add rounds like the addition alone.
BPNET_AVX2 inline __m256d accumulate(__m256d sum, __m256d a, __m256d b) {
    return roundToFloat(_mm256_fmadd_pd(a, b, sum));
}

// The first `count` lanes of four: a mask for loads and stores that touch
// nothing beyond them.
BPNET_AVX2 inline __m128i firstLanes(int count) {
    return _mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3));
}

// Net inputs of 4 * Groups neurons at once. Each group of four rows is read
// four sources at a time and turned into four columns, one per source.
template <int Groups>
BPNET_AVX2 void netInputBlock(const float* source, int sourceCount, const float* const* rows,
                              float* sums) {
    __m256d sum[Groups];
    for (int g = 0; g < Groups; ++g) {
        sum[g] = _mm256_setzero_pd();
    }
    int k = 0;
    for (; k + 4 <= sourceCount; k += 4) {
        const __m256d o0 = _mm256_set1_pd(source[k]);
        const __m256d o1 = _mm256_set1_pd(source[k + 1]);
        const __m256d o2 = _mm256_set1_pd(source[k + 2]);
        const __m256d o3 = _mm256_set1_pd(source[k + 3]);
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
            sum[g] = accumulate(sum[g], o0, _mm256_permute2f128_pd(low01, low23, 0x20));
            sum[g] = accumulate(sum[g], o1, _mm256_permute2f128_pd(high01, high23, 0x20));
            sum[g] = accumulate(sum[g], o2, _mm256_permute2f128_pd(low01, low23, 0x31));
            sum[g] = accumulate(sum[g], o3, _mm256_permute2f128_pd(high01, high23, 0x31));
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
    for (int g = 0; g < Groups; ++g) {
        _mm_storeu_ps(sums + 4 * g, _mm256_cvtpd_ps(sum[g]));
    }
}

BPNET_AVX2 void netInputs(const float* source, int sourceCount, const float* const* rows, int count,
                          float* sums) {
    int j = 0;
    for (; count - j >= 32; j += 32) {
        netInputBlock<8>(source, sourceCount, rows + j, sums + j);
    }
    if (count - j >= 16) {
        netInputBlock<4>(source, sourceCount, rows + j, sums + j);
        j += 16;
    }
    if (count - j >= 8) {
        netInputBlock<2>(source, sourceCount, rows + j, sums + j);
        j += 8;
    }
    if (count - j >= 4) {
        netInputBlock<1>(source, sourceCount, rows + j, sums + j);
        j += 4;
    }
    if (j < count) { // the last neurons, with the last row standing in for the missing ones
        const float* padded[4];
        float paddedSums[4];
        for (int i = 0; i < 4; ++i) {
            padded[i] = rows[j + i < count ? j + i : count - 1];
        }
        netInputBlock<1>(source, sourceCount, padded, paddedSums);
        for (int i = 0; j + i < count; ++i) {
            sums[j + i] = paddedSums[i];
        }
    }
}

// Sums of 4 * Groups neighbouring neurons j, each over the rows k of the
// layer above; the last group may be partial (`lanes` below 4).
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

// The last one to three neurons: only their lanes are read and written.
BPNET_AVX2 void backSumTail(const float* deltas, int deltaCount, const float* const* rows, int j,
                            int lanes, float* sums) {
    const __m128i mask = firstLanes(lanes);
    __m256d sum = _mm256_setzero_pd();
    for (int k = 0; k < deltaCount; ++k) {
        const __m256d w = _mm256_cvtps_pd(_mm_maskload_ps(rows[k] + j, mask));
        sum = accumulate(sum, _mm256_set1_pd(deltas[k]), w);
    }
    _mm_maskstore_ps(sums + j, mask, _mm256_cvtpd_ps(sum));
}

BPNET_AVX2 void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
                         float* sums) {
    int j = 0;
    for (; count - j >= 16; j += 16) {
        backSumBlock<4>(deltas, deltaCount, rows, j, sums);
    }
    for (; count - j >= 4; j += 4) {
        backSumBlock<1>(deltas, deltaCount, rows, j, sums);
    }
    if (j < count) {
        backSumTail(deltas, deltaCount, rows, j, count - j, sums);
    }
}

// Four weights of one row, or with `Masked` only the first lanes of `mask`:
// a masked store is slow on some processors, so full groups store plainly.
template <bool Masked> BPNET_AVX2 inline __m256d widenLanes(const float* values, __m128i mask) {
    return _mm256_cvtps_pd(Masked ? _mm_maskload_ps(values, mask) : _mm_loadu_ps(values));
}

template <bool Masked>
BPNET_AVX2 inline void updateFour(float* row, __m256d step, __m256d previousStep, __m256d inertia,
                                  const float* source, const float* previousSource, __m128i mask) {
    const __m256d o = widenLanes<Masked>(source, mask);
    const __m256d previousO = widenLanes<Masked>(previousSource, mask);
    const __m256d gradient = roundToFloat(_mm256_mul_pd(step, o));
    const __m256d previousGradient = roundToFloat(_mm256_mul_pd(previousStep, previousO));
    // inertia * previousGradient is exact in double: one rounding, as after the product.
    const __m256d moved = _mm256_fmadd_pd(inertia, previousGradient,
                                          _mm256_add_pd(widenLanes<Masked>(row, mask), gradient));
    if (Masked) {
        _mm_maskstore_ps(row, mask, _mm256_cvtpd_ps(moved));
    } else {
        _mm_storeu_ps(row, _mm256_cvtpd_ps(moved));
    }
}

BPNET_AVX2 void updateRow(float* row, int count, double step, double previousStep, double inertia,
                          const float* source, const float* previousSource) {
    const __m256d c = _mm256_set1_pd(step);
    const __m256d previousC = _mm256_set1_pd(previousStep);
    const __m256d a = _mm256_set1_pd(inertia);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        updateFour<false>(row + k, c, previousC, a, source + k, previousSource + k, __m128i());
    }
    if (k < count) {
        updateFour<true>(row + k, c, previousC, a, source + k, previousSource + k,
                         firstLanes(count - k));
    }
}

} // namespace

const Kernels* avx2Kernels() {
    static const Kernels avx2{"avx2", netInputs, backSums, updateRow};
    __builtin_cpu_init();
    const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported ? &avx2 : nullptr;
}

} // namespace bpnet::detail

#else

namespace bpnet::detail {
const Kernels* avx2Kernels() {
    return nullptr;
}
} // namespace bpnet::detail

#endif
