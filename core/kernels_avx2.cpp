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
    if (count < 4) { // too few neurons to fill a register
        scalarKernels().netInputs(source, sourceCount, rows, count, sums);
        return;
    }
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
    if (j < count) { // the last neurons, with earlier rows standing in for the missing ones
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

BPNET_AVX2 void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
                         float* sums) {
    int j = 0;
    for (; count - j >= 16; j += 16) {
        backSumBlock<4>(deltas, deltaCount, rows, j, sums);
    }
    for (; count - j >= 4; j += 4) {
        backSumBlock<1>(deltas, deltaCount, rows, j, sums);
    }
    for (; j < count; ++j) {
        float sum = 0;
        for (int k = 0; k < deltaCount; ++k) {
            sum = static_cast<float>(double(deltas[k]) * rows[k][j] + sum);
        }
        sums[j] = sum;
    }
}

// The weight update takes the sources in chunks. For each group of four
// sources it keeps them widened to double, and notes whether every one is
// exactly 0 or 1. For such a group the gradient steps fl(step * source) need
// no product: they are fl(step * 0) or fl(step * 1), formed once per row.
constexpr int updateChunk = 256;

struct SourceGroups {
    alignas(32) double widened[updateChunk];
    int zerosAndOnes[updateChunk / 4]; // the lanes that hold 1, or -1 if some lane is neither
};

BPNET_AVX2 inline void describeSources(const float* source, int count, SourceGroups& groups) {
    const __m128i one = _mm_set1_epi32(0x3f800000);
    for (int g = 0; 4 * g < count; ++g) {
        const __m128 four = _mm_loadu_ps(source + 4 * g);
        _mm256_store_pd(groups.widened + 4 * g, _mm256_cvtps_pd(four));
        const __m128i bits = _mm_castps_si128(four);
        const int ones = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, one)));
        const int zeros =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, _mm_setzero_si128())));
        groups.zerosAndOnes[g] = (ones | zeros) == 0xF ? ones : -1;
    }
}

BPNET_AVX2 inline __m256d laneMask(int lanes) {
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(
        _mm256_and_si256(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(1, 2, 4, 8)),
        _mm256_setzero_si256()));
}

// fl(step * source) for one group of four, as doubles.
BPNET_AVX2 inline __m256d gradientSteps(__m256d step, __m256d stepOfZero, __m256d stepOfOne,
                                        const SourceGroups& groups, int g) {
    const int ones = groups.zerosAndOnes[g];
    if (ones >= 0) {
        return _mm256_blendv_pd(stepOfZero, stepOfOne, laneMask(ones));
    }
    return roundToFloat(_mm256_mul_pd(step, _mm256_load_pd(groups.widened + 4 * g)));
}

BPNET_AVX2 void updateLayer(float* const* rows, int count, const float* source,
                            const float* previousSource, int sourceCount, const float* deltas,
                            const float* previousDeltas, double rate, double inertia) {
    const int vectorCount = sourceCount & ~3;
    const __m256d a = _mm256_set1_pd(inertia);
    SourceGroups current;
    SourceGroups previous;
    for (int first = 0; first < vectorCount; first += updateChunk) {
        const int chunk = vectorCount - first < updateChunk ? vectorCount - first : updateChunk;
        describeSources(source + first, chunk, current);
        describeSources(previousSource + first, chunk, previous);
        for (int j = 0; j < count; ++j) {
            const double step = rate * deltas[j];
            const double previousStep = rate * previousDeltas[j];
            const __m256d c = _mm256_set1_pd(step);
            const __m256d c0 = _mm256_set1_pd(static_cast<float>(step * 0.0));
            const __m256d c1 = _mm256_set1_pd(static_cast<float>(step * 1.0));
            const __m256d p = _mm256_set1_pd(previousStep);
            const __m256d p0 = _mm256_set1_pd(static_cast<float>(previousStep * 0.0));
            const __m256d p1 = _mm256_set1_pd(static_cast<float>(previousStep * 1.0));
            float* row = rows[j] + first;
            for (int g = 0; 4 * g < chunk; ++g) {
                const __m256d gradient = gradientSteps(c, c0, c1, current, g);
                const __m256d previousGradient = gradientSteps(p, p0, p1, previous, g);
                // inertia * previousGradient is exact in double: one rounding, as after the
                // product.
                const __m256d moved = _mm256_fmadd_pd(a, previousGradient,
                                                      _mm256_add_pd(widen(row + 4 * g), gradient));
                _mm_storeu_ps(row + 4 * g, _mm256_cvtpd_ps(moved));
            }
        }
    }
    if (vectorCount < sourceCount) {
        for (int j = 0; j < count; ++j) {
            updateRowOneByOne(rows[j] + vectorCount, sourceCount - vectorCount, rate * deltas[j],
                              rate * previousDeltas[j], inertia, source + vectorCount,
                              previousSource + vectorCount);
        }
    }
}

} // namespace

const Kernels* avx2Kernels() {
    static const Kernels avx2{"avx2", netInputs, backSums, updateLayer};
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
