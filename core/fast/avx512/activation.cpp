// The activations, eight at a time with a vector exponential, used only
// where it rounds like the C library's exp; the C library decides every
// other argument; the last one to seven values by the AVX2 kernel. The same polynomial in the same
// order as the AVX2 one (core/fast/avx2/activation.cpp), so the same bound holds of it.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/avx512/vector.h"
#include "core/fast/portable.h"

namespace bpnet::detail::avx512 {
namespace {

// low + r * high
BPNET_AVX512 inline __m512d termPair(__m512d r, double low, double high) {
    return _mm512_fmadd_pd(r, _mm512_set1_pd(high), _mm512_set1_pd(low));
}

// e^t for eight doubles t from -87 to 88 (so that e^t is a normal float):
// t = k ln 2 + r with |r| <= ln(2) / 2, e^r by its Taylor polynomial of
// degree 13 (remainder below 2^-57) in Estrin's order, scaled by 2^k. On
// every float t of the range it lies within 2 units in the last place of
// glibc's exp.
BPNET_AVX512 inline __m512d exponential(__m512d t) {
    const __m512d k = _mm512_roundscale_pd(_mm512_mul_pd(t, _mm512_set1_pd(0x1.71547652b82fep0)),
                                           _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(0x1.62e42fefa39efp-1), t);
    r = _mm512_fnmadd_pd(k, _mm512_set1_pd(0x1.abc9e3b39803fp-56), r);
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d r4 = _mm512_mul_pd(r2, r2);
    const __m512d r8 = _mm512_mul_pd(r4, r4);
    const __m512d s0 = _mm512_fmadd_pd(r2, termPair(r, 1.0 / 2, 1.0 / 6), termPair(r, 1, 1));
    const __m512d s1 =
        _mm512_fmadd_pd(r2, termPair(r, 1.0 / 720, 1.0 / 5040), termPair(r, 1.0 / 24, 1.0 / 120));
    const __m512d s2 = _mm512_fmadd_pd(r2, termPair(r, 1.0 / 3628800, 1.0 / 39916800),
                                       termPair(r, 1.0 / 40320, 1.0 / 362880));
    const __m512d s3 = termPair(r, 1.0 / 479001600, 1.0 / 6227020800);
    const __m512d u0 = _mm512_fmadd_pd(r4, s1, s0);
    const __m512d u1 = _mm512_fmadd_pd(r4, s3, s2);
    const __m512d polynomial = _mm512_fmadd_pd(r8, u1, u0);
    const __m512i power = _mm512_slli_epi64(
        _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_cvtpd_epi32(k)), _mm512_set1_epi64(1023)),
        52);
    return _mm512_mul_pd(polynomial, _mm512_castsi512_pd(power));
}

// The lanes of a double near the middle between two floats: within 2^8 units
// in the last place, far more than the error of `exponential` and of the
// library's exp together, so elsewhere both round to the same float.
BPNET_AVX512 inline __mmask8 nearFloatMidpoint(__m512d values) {
    const __m512i low =
        _mm512_and_si512(_mm512_castpd_si512(values), _mm512_set1_epi64(0x1fffffff));
    const __m512i fromMiddle = _mm512_sub_epi64(low, _mm512_set1_epi64(0x10000000 - 0x100));
    return _mm512_cmp_epu64_mask(fromMiddle, _mm512_set1_epi64(0x200), _MM_CMPINT_LT);
}

// The activations of eight values. Lanes whose argument lies outside the
// range of `exponential`, or whose e^t lies near a rounding boundary, are
// taken one by one.
BPNET_AVX512 inline void activateEight(float gain, float* eight) {
    const __m256 x = _mm256_loadu_ps(eight);
    const __m512d t = _mm512_cvtps_pd(_mm256_mul_ps(_mm256_set1_ps(-gain), x));
    const __mmask8 inRange = _mm512_cmp_pd_mask(t, _mm512_set1_pd(-87), _CMP_GE_OQ) &
                             _mm512_cmp_pd_mask(t, _mm512_set1_pd(88), _CMP_LE_OQ);
    const __m512d exact = exponential(_mm512_maskz_mov_pd(inRange, t));
    const __m512d e = roundToFloat(exact);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d y = _mm512_sub_pd(_mm512_div_pd(_mm512_set1_pd(2.0), _mm512_add_pd(one, e)), one);
    _mm256_storeu_ps(eight, _mm512_cvtpd_ps(y));
    unsigned alone = (~inRange | nearFloatMidpoint(exact)) & 0xffu;
    if (alone != 0) {
        alignas(32) float arguments[8];
        _mm256_store_ps(arguments, x);
        for (; alone != 0; alone &= alone - 1) {
            const int i = __builtin_ctz(alone);
            eight[i] = model::activation(gain, arguments[i]);
        }
    }
}

BPNET_AVX512_APART void activationsInEights(float gain, float* values, int eights) {
    for (int i = 0; i < eights; ++i) {
        activateEight(gain, values + 8 * i);
    }
}

} // namespace

// The last one to seven values by the AVX2 kernel, whose exponential of
// single values is quicker than a masked vector of eight.
BPNET_AVX512 void activations(float gain, float* values, int count) {
    const int vectorCount = count & ~7;
    if (vectorCount > 0) {
        activationsInEights(gain, values, vectorCount / 8);
    }
    if (vectorCount < count) {
        avx2::activations(gain, values + vectorCount, count - vectorCount);
    }
}

} // namespace bpnet::detail::avx512
