// Kernels for processors with AVX2 and FMA: four doubles to a register,
// several neurons side by side. Only these functions are compiled for AVX2,
// so the library still runs on every x86-64 processor.
#include "kernels.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define BPNET_AVX2 __attribute__((target("avx2,fma")))
// For the work on larger layers, kept out of the entry points so that these
// stay cheap to call for the smallest layers.
#define BPNET_AVX2_APART __attribute__((target("avx2,fma"), noinline))

namespace bpnet::detail {
namespace {

BPNET_AVX2 inline __m256d widen(const float* values) {
    return _mm256_cvtps_pd(_mm_loadu_ps(values));
}

BPNET_AVX2 inline __m256d roundToFloat(__m256d values) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(values));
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
        return activation(gain, x);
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
            four[i] = activation(gain, arguments[i]);
        }
    }
}

BPNET_AVX2_APART void activationsInFours(float gain, float* values, int fours) {
    for (int i = 0; i < fours; ++i) {
        activateFour(gain, values + 4 * i);
    }
}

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

BPNET_AVX2 void netInputs(const float* source, int sourceCount, const float* const* rows, int count,
                          const WeightRange& weights, float* sums) {
    if (count < 2 || (count < 4 && sourceCount < 8)) { // too little to fill registers
        netInputsOneByOne(source, sourceCount, rows, count, sums);
        return;
    }
    netInputsInBlocks(source, sourceCount, rows, count, weights, sums);
}

// Sums of 4 * Groups neighbouring neurons from j on, each over the rows k of
// the layer above.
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

// The back sums of neurons 0 ... count - 1, count a multiple of four.
BPNET_AVX2_APART void backSumsInBlocks(const float* deltas, int deltaCount,
                                       const float* const* rows, int count, float* sums) {
    int j = 0;
    for (; count - j >= 16; j += 16) {
        backSumBlock<4>(deltas, deltaCount, rows, j, sums);
    }
    for (; count - j >= 4; j += 4) {
        backSumBlock<1>(deltas, deltaCount, rows, j, sums);
    }
}

BPNET_AVX2 void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
                         float* sums) {
    const int vectorCount = count & ~3;
    if (vectorCount > 0) {
        backSumsInBlocks(deltas, deltaCount, rows, vectorCount, sums);
    }
    backSumsOneByOne(deltas, deltaCount, rows, vectorCount, count, sums);
}

// The weight update takes the sources in chunks of groups of four, and sorts
// the groups once per chunk by what their sources hold now and before:
// - all 0 now and before: the steps are 0 and leave every weight as it is
//   while they are finite, except -0 and non-finite weights (which the
//   weights' range may rule out for the whole layer);
// - every source exactly 0 or 1: a step fl(step * source) is fl(step * 0) or
//   fl(step * 1), formed once per row and picked per lane, with no product;
// - any other: the products, rounded to float; in double arithmetic where
//   the extent of the chunk's sources shows that every product of the row is in
//   range for it.
// Each kind of group then runs in its own loop, free of branches.
constexpr int updateChunk = 256;
constexpr int chunkGroups = updateChunk / 4;

enum GroupKind { BothZero, BothZerosAndOnes, NowZerosAndOnes, BeforeZerosAndOnes, Neither };

// Whether every fl(step * source) for the sources of this extent is 0 or lies
// from the least normal float to the greatest float, where
// roundToFloatInRange is exact.
inline bool productsInRange(const Extent& sources, double step) {
    const double size = std::fabs(step);
    if (sources.greatest == 0) { // only zeros
        return std::isfinite(step);
    }
    return size * sources.greatest <= FLT_MAX && (size == 0 || size * sources.least >= FLT_MIN);
}

// Gathers the Extent of groups of four, as extentOf does, on the magnitudes'
// bits, where NaN is greater than every other value.
class ExtentScan {
public:
    BPNET_AVX2 void add(__m128 four) {
        const __m128i bits = _mm_and_si128(_mm_castps_si128(four), _mm_set1_epi32(0x7fffffff));
        // 0 becomes the greatest unsigned value, so it is never the least.
        least_ = _mm_min_epu32(least_, _mm_sub_epi32(bits, _mm_set1_epi32(1)));
        greatest_ = _mm_max_epu32(greatest_, bits);
    }
    BPNET_AVX2 Extent extent() const {
        alignas(16) unsigned least[4], greatest[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(least), least_);
        _mm_store_si128(reinterpret_cast<__m128i*>(greatest), greatest_);
        for (int i = 1; i < 4; ++i) {
            least[0] = least[i] < least[0] ? least[i] : least[0];
            greatest[0] = greatest[i] > greatest[0] ? greatest[i] : greatest[0];
        }
        const double none = std::numeric_limits<double>::infinity();
        return {least[0] == 0xffffffff ? none : floatOfBits(least[0] + 1),
                floatOfBits(greatest[0])};
    }

private:
    static float floatOfBits(unsigned bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    __m128i least_ = _mm_set1_epi32(-1);
    __m128i greatest_ = _mm_setzero_si128();
};

struct ChunkPlan {
    alignas(32) double now[updateChunk]; // the sources widened to double
    alignas(32) double before[updateChunk];
    // Where a group holds only 0 and 1: -1 in the lanes of the ones, for blends.
    alignas(32) double onesNow[updateChunk];
    alignas(32) double onesBefore[updateChunk];
    std::ptrdiff_t groups[5][chunkGroups]; // each GroupKind's groups, by their first source
    int groupCount[5];
    Extent extentNow, extentBefore;
};

// All bits set in the lanes whose bit is set in `lanes`.
BPNET_AVX2 inline __m256d laneMask(int lanes) {
    const __m256i bits =
        _mm256_and_si256(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(1, 2, 4, 8));
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(bits, _mm256_setzero_si256()));
}

// The lanes that hold 1 if every lane holds exactly 0 or 1, else -1.
BPNET_AVX2 inline int zerosAndOnes(__m128 four) {
    const __m128i bits = _mm_castps_si128(four);
    const int ones =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, _mm_set1_epi32(0x3f800000))));
    const int zeros = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, _mm_setzero_si128())));
    return (ones | zeros) == 0xF ? ones : -1;
}

// The sources widened to double, and their extents.
BPNET_AVX2 void widenChunk(const float* source, const float* previousSource, int count,
                           ChunkPlan& plan) {
    ExtentScan scanNow, scanBefore;
    for (int i = 0; i < count; i += 4) {
        const __m128 now = _mm_loadu_ps(source + i);
        const __m128 before = _mm_loadu_ps(previousSource + i);
        scanNow.add(now);
        scanBefore.add(before);
        _mm256_store_pd(plan.now + i, _mm256_cvtps_pd(now));
        _mm256_store_pd(plan.before + i, _mm256_cvtps_pd(before));
    }
    plan.extentNow = scanNow.extent();
    plan.extentBefore = scanBefore.extent();
}

// The chunk's groups, listed by kind, and the blend masks of those that
// hold only 0 and 1.
BPNET_AVX2 void sortGroups(const float* source, const float* previousSource, int count,
                           ChunkPlan& plan) {
    for (int& n : plan.groupCount) {
        n = 0;
    }
    for (int g = 0; 4 * g < count; ++g) {
        const int onesNow = zerosAndOnes(_mm_loadu_ps(source + 4 * g));
        const int onesBefore = zerosAndOnes(_mm_loadu_ps(previousSource + 4 * g));
        _mm256_store_pd(plan.onesNow + 4 * g, laneMask(onesNow));
        _mm256_store_pd(plan.onesBefore + 4 * g, laneMask(onesBefore));
        const GroupKind kind = (onesNow | onesBefore) == 0       ? BothZero
                               : onesNow >= 0 && onesBefore >= 0 ? BothZerosAndOnes
                               : onesNow >= 0                    ? NowZerosAndOnes
                               : onesBefore >= 0                 ? BeforeZerosAndOnes
                                                                 : Neither;
        plan.groups[kind][plan.groupCount[kind]++] = 4 * g;
    }
}

// No weight of the four is -0, infinite or NaN.
BPNET_AVX2 inline bool ordinaryWeights(const float* four) {
    const __m128i bits = _mm_castps_si128(_mm_loadu_ps(four));
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi32(bits, _mm_set1_epi32(static_cast<int>(0x80000000u))),
                     _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent));
    return _mm_testz_si128(special, special);
}

// The steps of one row: fl(step * source) for any source, and for sources of 0 and 1.
struct RowSteps {
    BPNET_AVX2 explicit RowSteps(double step)
        : times(_mm256_set1_pd(step)), ofZero(_mm256_set1_pd(static_cast<float>(step * 0.0))),
          ofOne(_mm256_set1_pd(static_cast<float>(step * 1.0))) {}
    // `InRange`: the products are known to round to float in range.
    template <bool InRange> BPNET_AVX2 __m256d multiplied(const double* widened) const {
        const __m256d product = _mm256_mul_pd(times, _mm256_load_pd(widened));
        return InRange ? roundToFloatInRange(product) : roundToFloat(product);
    }
    BPNET_AVX2 __m256d picked(const double* ones) const {
        return _mm256_blendv_pd(ofZero, ofOne, _mm256_load_pd(ones));
    }
    __m256d times, ofZero, ofOne;
};

// inertia * previousGradient is exact in double: one rounding, as after the product.
BPNET_AVX2 inline void moveFour(float* four, __m256d gradient, __m256d previousGradient,
                                __m256d inertia) {
    const __m256d moved =
        _mm256_fmadd_pd(inertia, previousGradient, _mm256_add_pd(widen(four), gradient));
    _mm_storeu_ps(four, _mm256_cvtpd_ps(moved));
}

// The two gradient steps of the group from source `first` on. `NowPicked`
// and `BeforePicked` say whether its sources now and before are all 0 and 1.
template <bool NowPicked, bool BeforePicked, bool InRange>
BPNET_AVX2 inline void groupSteps(const ChunkPlan& plan, std::ptrdiff_t first, const RowSteps& now,
                                  const RowSteps& before, __m256d& gradient, __m256d& previous) {
    gradient =
        NowPicked ? now.picked(plan.onesNow + first) : now.multiplied<InRange>(plan.now + first);
    previous = BeforePicked ? before.picked(plan.onesBefore + first)
                            : before.multiplied<InRange>(plan.before + first);
}

// The groups of one kind in one row, two at a time where it can, their
// steps interleaved: so the processor finds more work that does not wait.
template <bool NowPicked, bool BeforePicked, bool InRange>
BPNET_AVX2 inline void moveGroups(float* row, const ChunkPlan& plan, GroupKind kind,
                                  const RowSteps& now, const RowSteps& before, __m256d inertia) {
    const std::ptrdiff_t* firsts = plan.groups[kind];
    const int count = plan.groupCount[kind];
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        __m256d gradient[2], previous[2];
        for (int h = 0; h < 2; ++h) {
            groupSteps<NowPicked, BeforePicked, InRange>(plan, firsts[i + h], now, before,
                                                         gradient[h], previous[h]);
        }
        for (int h = 0; h < 2; ++h) {
            moveFour(row + firsts[i + h], gradient[h], previous[h], inertia);
        }
    }
    if (i < count) {
        __m256d gradient, previous;
        groupSteps<NowPicked, BeforePicked, InRange>(plan, firsts[i], now, before, gradient,
                                                     previous);
        moveFour(row + firsts[i], gradient, previous, inertia);
    }
}

// `ordinaryLayer`: the weights' range shows every weight finite and none -0.
template <bool InRange>
BPNET_AVX2 void updateChunkOfRow(float* row, const ChunkPlan& plan, double step,
                                 double previousStep, __m256d inertia, bool finiteSteps,
                                 bool ordinaryLayer) {
    const RowSteps now(step);
    const RowSteps before(previousStep);
    if (!(finiteSteps && ordinaryLayer)) {
        for (int i = 0; i < plan.groupCount[BothZero]; ++i) {
            const std::ptrdiff_t first = plan.groups[BothZero][i];
            if (!finiteSteps || !ordinaryWeights(row + first)) {
                moveFour(row + first, now.ofZero, before.ofZero, inertia);
            }
        }
    }
    moveGroups<true, true, InRange>(row, plan, BothZerosAndOnes, now, before, inertia);
    moveGroups<true, false, InRange>(row, plan, NowZerosAndOnes, now, before, inertia);
    moveGroups<false, true, InRange>(row, plan, BeforeZerosAndOnes, now, before, inertia);
    moveGroups<false, false, InRange>(row, plan, Neither, now, before, inertia);
}

// A chunk of this many sources or fewer is not sorted: its rows are too
// short for the sorting to pay.
constexpr int unsortedChunk = 32;

// Every group of a short chunk in order, with the products.
template <bool InRange>
BPNET_AVX2 void updateChunkOfRowInOrder(float* row, const ChunkPlan& plan, int count, double step,
                                        double previousStep, __m256d inertia) {
    const RowSteps now(step);
    const RowSteps before(previousStep);
    for (int i = 0; i < count; i += 4) {
        moveFour(row + i, now.multiplied<InRange>(plan.now + i),
                 before.multiplied<InRange>(plan.before + i), inertia);
    }
}

// The update of the first `vectorCount` sources of every row, a multiple of four.
BPNET_AVX2_APART void updateInChunks(float* const* rows, int count, const float* source,
                                     const float* previousSource, int vectorCount,
                                     const float* deltas, const float* previousDeltas, double rate,
                                     double inertia, const WeightRange& weights) {
    const __m256d a = _mm256_set1_pd(inertia);
    const bool ordinaryLayer = weights.ordinary();
    ChunkPlan plan;
    for (int first = 0; first < vectorCount; first += updateChunk) {
        const int chunk = vectorCount - first < updateChunk ? vectorCount - first : updateChunk;
        widenChunk(source + first, previousSource + first, chunk, plan);
        const bool sorted = chunk > unsortedChunk;
        if (sorted) {
            sortGroups(source + first, previousSource + first, chunk, plan);
        }
        for (int j = 0; j < count; ++j) {
            const double step = rate * deltas[j];
            const double previousStep = rate * previousDeltas[j];
            const bool inRange = productsInRange(plan.extentNow, step) &&
                                 productsInRange(plan.extentBefore, previousStep);
            float* row = rows[j] + first;
            if (!sorted) {
                if (inRange) {
                    updateChunkOfRowInOrder<true>(row, plan, chunk, step, previousStep, a);
                } else {
                    updateChunkOfRowInOrder<false>(row, plan, chunk, step, previousStep, a);
                }
                continue;
            }
            const bool finiteSteps =
                std::isfinite(step) && std::isfinite(previousStep) && std::isfinite(inertia);
            if (inRange) {
                updateChunkOfRow<true>(row, plan, step, previousStep, a, finiteSteps,
                                       ordinaryLayer);
            } else {
                updateChunkOfRow<false>(row, plan, step, previousStep, a, finiteSteps,
                                        ordinaryLayer);
            }
        }
    }
}

BPNET_AVX2 void updateLayer(float* const* rows, int count, const float* source,
                            const float* previousSource, int sourceCount, const float* deltas,
                            const float* previousDeltas, double rate, double inertia,
                            const WeightRange& weights) {
    const int vectorCount = sourceCount & ~3;
    if (vectorCount == 0) {
        updateRowsOneByOne(rows, count, source, previousSource, sourceCount, deltas, previousDeltas,
                           rate, inertia);
        return;
    }
    updateInChunks(rows, count, source, previousSource, vectorCount, deltas, previousDeltas, rate,
                   inertia, weights);
    // The last one to three sources, weight by weight: a masked store is slow
    // on some processors.
    updateColumnsOneByOne(rows, count, source, previousSource, vectorCount, sourceCount, deltas,
                          previousDeltas, rate, inertia);
}

} // namespace

const Kernels* avx2Kernels() {
    static const Kernels avx2{"avx2", activations, netInputs, backSums, updateLayer};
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
