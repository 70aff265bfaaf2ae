// The vector helpers that the AVX2 kernels share: four doubles to a
// register, widened from floats and rounded back. Every function is compiled
// for AVX2 and FMA alone, so the library still runs on every x86-64
// processor; the kernels are chosen at run time.
#pragma once

#include <immintrin.h>

#define BPNET_AVX2 __attribute__((target("avx2,fma")))
// For the work on larger layers, kept out of the entry points so that these
// stay cheap to call for the smallest layers.
#define BPNET_AVX2_APART __attribute__((target("avx2,fma"), noinline))

namespace bpnet::detail::avx2 {

BPNET_AVX2 inline __m256d widen(const float* values) {
    return _mm256_cvtps_pd(_mm_loadu_ps(values));
}

BPNET_AVX2 inline __m256d roundToFloat(__m256d values) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(values));
}

// Two at a time: on many processors the two-wide conversions take about two
// thirds of the four-wide ones' latency, since they need not cross the halves
// of a register.
BPNET_AVX2 inline __m128d roundToFloat(__m128d values) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(values));
}

// The same rounding in double arithmetic alone (Veltkamp's splitting, with
// the high part taken as c - (c - x) so that zeros keep their sign): cheaper
// than two conversions, and equal to them for 0, for magnitudes from the
// least normal float to the greatest float, and for values that are floats
// already, which the caller must ensure.
BPNET_AVX2 inline __m256d roundToFloatInRange(__m256d values) {
    const __m256d scaled = _mm256_mul_pd(values, _mm256_set1_pd(0x1p29 + 1));
    return _mm256_sub_pd(scaled, _mm256_sub_pd(scaled, values));
}

// One step of four float running sums: sum = fl(sum + a * b), where a * b is
// exact in double, so the fused multiply-add rounds like the addition alone.
// `InRange`: the sums are known to round to float in range.
template <bool InRange = false>
BPNET_AVX2 inline __m256d accumulate(__m256d sum, __m256d a, __m256d b) {
    const __m256d exact = _mm256_fmadd_pd(a, b, sum);
    return InRange ? roundToFloatInRange(exact) : roundToFloat(exact);
}

BPNET_AVX2 inline __m128d accumulate(__m128d sum, __m128d a, __m128d b) {
    return roundToFloat(_mm_fmadd_pd(a, b, sum));
}

} // namespace bpnet::detail::avx2
