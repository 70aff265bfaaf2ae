// The vector helpers that the AVX-512 kernels share: eight doubles to a
// register, widened from floats and rounded back. Like the AVX2 code, every
// function is compiled for these instructions alone, by its attribute, and
// not the whole file by a flag: the inline functions that the kernels share
// with the rest of the library (the model's steps, the standard library's)
// then stay plain code wherever the linker keeps them, so the library still
// runs on every x86-64 processor; the kernels are chosen at run time.
#pragma once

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

} // namespace bpnet::detail::avx512
