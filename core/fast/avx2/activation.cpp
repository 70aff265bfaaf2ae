// The activations, four at a time with a vector exponential and one by one
// with a table-driven one, each used only where it rounds like the C
// library's exp; the C library decides every other argument.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx2/vector.h"
#include "core/fast/portable.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace bpnet::detail::avx2 {
namespace {

// low + r * high
BPNET_AVX2 inline __m256d termPair(__m256d r, double low, double high) {
    return _mm256_fmadd_pd(r, _mm256_set1_pd(high), _mm256_set1_pd(low));
}

// e^t for four doubles t from -87 to 88 (so that e^t is a normal float):
// t = k ln 2 + r with |r| <= ln(2) / 2, e^r by its Taylor polynomial of
// degree 13 (remainder below 2^-57) in Estrin's order, scaled by 2^k. On
// every float t of the range it lies within 2 units in the last place of
// glibc's exp.
BPNET_AVX2 inline __m256d exponential(__m256d t) {
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(t, _mm256_set1_pd(0x1.71547652b82fep0)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(0x1.62e42fefa39efp-1), t);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(0x1.abc9e3b39803fp-56), r);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d r8 = _mm256_mul_pd(r4, r4);
    const __m256d s0 = _mm256_fmadd_pd(r2, termPair(r, 1.0 / 2, 1.0 / 6), termPair(r, 1, 1));
    const __m256d s1 =
        _mm256_fmadd_pd(r2, termPair(r, 1.0 / 720, 1.0 / 5040), termPair(r, 1.0 / 24, 1.0 / 120));
    const __m256d s2 = _mm256_fmadd_pd(r2, termPair(r, 1.0 / 3628800, 1.0 / 39916800),
                                       termPair(r, 1.0 / 40320, 1.0 / 362880));
    const __m256d s3 = termPair(r, 1.0 / 479001600, 1.0 / 6227020800);
    const __m256d u0 = _mm256_fmadd_pd(r4, s1, s0);
    const __m256d u1 = _mm256_fmadd_pd(r4, s3, s2);
    const __m256d polynomial = _mm256_fmadd_pd(r8, u1, u0);
    const __m256i power = _mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k)), _mm256_set1_epi64x(1023)),
        52);
    return _mm256_mul_pd(polynomial, _mm256_castsi256_pd(power));
}

// The lanes of a double near the middle between two floats: within 2^8 units
// in the last place, far more than the error of `exponential` and of the
// library's exp together, so elsewhere both round to the same float.
BPNET_AVX2 inline __m256d nearFloatMidpoint(__m256d values) {
    const __m256i low =
        _mm256_and_si256(_mm256_castpd_si256(values), _mm256_set1_epi64x(0x1fffffff));
    const __m256i fromMiddle = _mm256_sub_epi64(low, _mm256_set1_epi64x(0x10000000 - 0x100));
    // fromMiddle in [0, 0x200) as unsigned: both compares on signed values
    const __m256i above = _mm256_cmpgt_epi64(fromMiddle, _mm256_set1_epi64x(-1));
    const __m256i below = _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x200), fromMiddle);
    return _mm256_castsi256_pd(_mm256_and_si256(above, below));
}

// 2^(j / 256) for j = 0 ... 255 as the bits of doubles, each with j << 44
// taken off, so that adding the bits of a multiple 256 m + j of ln(2) / 256,
// shifted by 44, gives the bits of 2^m * 2^(j / 256).
class PowersOfTwo {
public:
    static constexpr int bits = 8;
    static constexpr int size = 1 << bits;
    PowersOfTwo() {
        for (int j = 0; j < size; ++j) {
            const double power = std::exp2(double(j) / size);
            std::memcpy(&entries_[j], &power, sizeof power);
            entries_[j] -= std::uint64_t(j) << (52 - bits);
        }
    }
    std::uint64_t operator[](std::uint64_t j) const { return entries_[j % size]; }

private:
    std::uint64_t entries_[size];
};

// e^t for one double t, sooner than the C library gives it: t = k ln(2) / 256
// + r with |r| <= ln(2) / 512, e^t = 2^(k / 256) e^r, e^r by its Taylor
// polynomial of degree 3 (relative error below 2^-42; measured on every float
// t, at most 1,283 units in the last place from glibc's exp). Returns false
// where t lies outside -87 ... 88 or e^t within 2^16 units in the last place
// of the middle between two floats: there only the C library's exp decides
// the float, elsewhere both round to the same one.
BPNET_AVX2 inline bool quickExponential(double t, double& power) {
    if (!(t >= -87 && t <= 88)) {
        return false;
    }
    static const PowersOfTwo powersOfTwo;
    constexpr double shifter = 0x1.8p52; // leaves k, rounded, in the low bits
    constexpr double step = 0x1.62e42fefa39efp-1 / PowersOfTwo::size;
    const double shifted = __builtin_fma(t, 1 / step, shifter);
    std::uint64_t k;
    std::memcpy(&k, &shifted, sizeof k);
    const double r = __builtin_fma(shifted - shifter, -step, t);
    const std::uint64_t scaleBits = powersOfTwo[k] + (k << (52 - PowersOfTwo::bits));
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    const double polynomial = __builtin_fma(r * r, __builtin_fma(r, 1.0 / 6, 0.5), r); // e^r - 1
    power = __builtin_fma(scale, polynomial, scale);
    std::uint64_t bits;
    std::memcpy(&bits, &power, sizeof bits);
    const std::uint64_t fromMiddle = (bits & 0x1fffffff) - (0x10000000 - 0x10000);
    return fromMiddle >= 0x20000;
}

// `activation` of one value, with quickExponential where it decides.
BPNET_AVX2 inline float activationAlone(float gain, float x) {
    const float t = -gain * x;
    double power;
    if (!quickExponential(t, power)) {
        return model::activation(gain, x);
    }
    const float e = static_cast<float>(power);
    return static_cast<float>(2.0 / (1.0 + e) - 1.0);
}

// The activations of four values. Lanes whose argument lies outside the
// range of `exponential`, or whose e^t lies near a rounding boundary, are
// taken one by one.
BPNET_AVX2 void activateFour(float gain, float* four) {
    const __m256d t = _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(-gain), _mm_loadu_ps(four)));
    const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(t, _mm256_set1_pd(-87), _CMP_GE_OQ),
                                          _mm256_cmp_pd(t, _mm256_set1_pd(88), _CMP_LE_OQ));
    const __m256d exact = exponential(_mm256_and_pd(t, inRange));
    const __m256d e = roundToFloat(exact);
    const __m256d y =
        _mm256_sub_pd(_mm256_div_pd(_mm256_set1_pd(2.0), _mm256_add_pd(_mm256_set1_pd(1.0), e)),
                      _mm256_set1_pd(1.0));
    const int alone = _mm256_movemask_pd(_mm256_andnot_pd(inRange, _mm256_set1_pd(-1.0))) |
                      _mm256_movemask_pd(nearFloatMidpoint(exact));
    alignas(16) float arguments[4];
    _mm_store_ps(arguments, _mm_loadu_ps(four));
    _mm_storeu_ps(four, _mm256_cvtpd_ps(y));
    for (int i = 0; alone != 0 && i < 4; ++i) {
        if (alone >> i & 1) {
            four[i] = model::activation(gain, arguments[i]);
        }
    }
}

BPNET_AVX2_APART void activationsInFours(float gain, float* values, int fours) {
    for (int i = 0; i < fours; ++i) {
        activateFour(gain, values + 4 * i);
    }
}

} // namespace

BPNET_AVX2 void activations(float gain, float* values, int count) {
    const int vectorCount = count & ~3;
    if (vectorCount > 0) {
        activationsInFours(gain, values, vectorCount / 4);
    }
    // The last one to three one by one: padded to four, they took longer.
    for (int i = vectorCount; i < count; ++i) {
        values[i] = activationAlone(gain, values[i]);
    }
}

} // namespace bpnet::detail::avx2
