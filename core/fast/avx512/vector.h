// The vector helpers that the AVX-512 kernels share: eight doubles to a
// register, widened from floats and rounded back. Like the AVX2 code, every
// function is compiled for these instructions alone, by its attribute, and
// not the whole file by a flag: the inline functions that the kernels share
// with the rest of the library (the model's steps, the standard library's)
// then stay plain code wherever the linker keeps them, so the library still
// runs on every x86-64 processor; the kernels are chosen at run time.
#pragma once

#include "core/fast/weight_range.h"

#include <immintrin.h>

#define BPNET_AVX512_TARGET "avx512f,avx512dq,avx512vl,avx512bw,avx2,fma"
#define BPNET_AVX512 __attribute__((target(BPNET_AVX512_TARGET)))
// For the work on larger layers, kept out of the entry points so that these
// stay cheap to call for the smallest layers.
#define BPNET_AVX512_APART __attribute__((target(BPNET_AVX512_TARGET), noinline))

namespace bpnet::detail::avx512 {

BPNET_AVX512 inline __m512d widen(const float* values) {
    return _mm512_cvtps_pd(_mm256_loadu_ps(values));
}

BPNET_AVX512 inline __m512d roundToFloat(__m512d values) {
    return _mm512_cvtps_pd(_mm512_cvtpd_ps(values));
}

// The same rounding in double arithmetic alone (Veltkamp's splitting, with
// the high part taken as c - (c - x) so that zeros keep their sign), equal
// to the conversions for 0, for magnitudes from the least normal float to
// the greatest float, and for values that are floats already, which the
// caller must ensure.
BPNET_AVX512 inline __m512d roundToFloatInRange(__m512d values) {
    const __m512d scaled = _mm512_mul_pd(values, _mm512_set1_pd(0x1p29 + 1));
    return _mm512_sub_pd(scaled, _mm512_sub_pd(scaled, values));
}

template <bool InRange> BPNET_AVX512 inline __m512d rounded(__m512d values) {
    return InRange ? roundToFloatInRange(values) : roundToFloat(values);
}

// One step of eight float running sums: sum = fl(sum + a * b), where a * b
// is exact in double, so the fused multiply-add rounds like the addition
// alone. `InRange`: the sums are known to round to float in range.
template <bool InRange = false>
BPNET_AVX512 inline __m512d accumulate(__m512d sum, __m512d a, __m512d b) {
    return rounded<InRange>(_mm512_fmadd_pd(a, b, sum));
}

// Up to sixteen values' magnitudes, as bits, taken into the bounds of
// extentInSixteens.
BPNET_AVX512 inline void takeSixteen(const float* values, __mmask16 lanes, __m512i& leastLessOne,
                                     __m512i& greatest) {
    const __m512i bits =
        _mm512_and_si512(_mm512_maskz_loadu_epi32(lanes, values), _mm512_set1_epi32(0x7fffffff));
    leastLessOne = _mm512_min_epu32(leastLessOne, _mm512_sub_epi32(bits, _mm512_set1_epi32(1)));
    greatest = _mm512_max_epu32(greatest, bits);
}

// extentOf (weight_range.h) of `count` values, sixteen at a time, and where
// `more` is given, of as many of its values too; the lanes past the last
// load 0, which changes neither bound.
BPNET_AVX512 inline Extent extentInSixteens(const float* values, int count,
                                            const float* more = nullptr) {
    __m512i leastLessOne = _mm512_set1_epi32(-1);
    __m512i greatest = _mm512_setzero_si512();
    for (int i = 0; i < count; i += 16) {
        const auto lanes =
            static_cast<__mmask16>(count - i >= 16 ? 0xffffu : (1u << (count - i)) - 1);
        takeSixteen(values + i, lanes, leastLessOne, greatest);
        if (more) {
            takeSixteen(more + i, lanes, leastLessOne, greatest);
        }
    }
    return extentOfBits(_mm512_reduce_min_epu32(leastLessOne), _mm512_reduce_max_epu32(greatest));
}

// Eight rows of eight floats turned into eight columns, in place: the rows
// of a layer's weights written back from the columns of its forward copy.
BPNET_AVX512 inline void transposeEight(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

} // namespace bpnet::detail::avx512
