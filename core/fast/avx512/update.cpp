// The weight update of short rows, of layers without a forward copy: eight
// rows at a time, their steps in a register each, every row eight sources at
// a time, the last one to seven by masked loads and stores, with the
// sources widened to double and held in registers. Longer rows take the
// AVX2 update, which sorts their groups of sources by the zeros and ones
// they hold (core/fast/avx2/update_plan.h), and so do rows of fewer than
// four sources, which it moves one weight at a time.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/avx512/vector.h"

#include <cfloat>

namespace bpnet::detail::avx512 {
namespace {

// The longest rows taken here.
constexpr int shortRow = 64;

template <bool InRange>
BPNET_AVX512 inline __m512d moved(__m512d weights, __m512d step, __m512d previousStep, __m512d now,
                                  __m512d before, __m512d inertia) {
    const __m512d gradient = rounded<InRange>(_mm512_mul_pd(step, now));
    const __m512d previous = rounded<InRange>(_mm512_mul_pd(previousStep, before));
    // inertia * previous is exact in double: one rounding, as after the product.
    return _mm512_fmadd_pd(inertia, previous, _mm512_add_pd(weights, gradient));
}

// The lanes below `count` of eight.
BPNET_AVX512 inline __mmask8 firstLanes(int count) {
    return count >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << count) - 1);
}

// Lane `lane` of eight in every lane.
BPNET_AVX512 inline __m512d lane(__m512d eight, int lane) {
    return _mm512_permutexvar_pd(_mm512_set1_epi64(lane), eight);
}

// Every weight of `count` rows, up to eight, whose steps are the lanes of
// `steps` and `previousSteps`; the rows' sources, `Vectors` registers of
// eight, read once. The last register's lanes past the row are left alone.
template <bool InRange, int Vectors>
BPNET_AVX512 inline void moveRows(float* const* rows, int count, const double* now,
                                  const double* before, __mmask8 lastLanes, __m512d steps,
                                  __m512d previousSteps, __m512d inertia) {
    __m512d n[Vectors], b[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        n[v] = _mm512_load_pd(now + 8 * v);
        b[v] = _mm512_load_pd(before + 8 * v);
    }
    constexpr int last = Vectors - 1;
    for (int j = 0; j < count; ++j) {
        float* row = rows[j];
        const __m512d s = lane(steps, j);
        const __m512d p = lane(previousSteps, j);
        for (int v = 0; v < last; ++v) {
            const __m512d w = _mm512_cvtps_pd(_mm256_loadu_ps(row + 8 * v));
            _mm256_storeu_ps(row + 8 * v,
                             _mm512_cvtpd_ps(moved<InRange>(w, s, p, n[v], b[v], inertia)));
        }
        const __m512d w = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lastLanes, row + 8 * last));
        _mm256_mask_storeu_ps(row + 8 * last, lastLanes,
                              _mm512_cvtpd_ps(moved<InRange>(w, s, p, n[last], b[last], inertia)));
    }
}

// The lanes whose steps have every product with sources of this extent
// rounding to float in range, as productsInRange says of each.
BPNET_AVX512 inline __mmask8 productsInRange(const Extent& sources, __m512d steps) {
    const __m512d size = _mm512_abs_pd(steps);
    // Sources all 0 have least = infinity: the test is then that the step is finite.
    const __mmask8 belowGreatest = _mm512_cmp_pd_mask(
        _mm512_mul_pd(size, _mm512_set1_pd(sources.greatest)), _mm512_set1_pd(FLT_MAX), _CMP_LE_OQ);
    const __mmask8 aboveLeast =
        _mm512_cmp_pd_mask(size, _mm512_setzero_pd(), _CMP_EQ_OQ) |
        _mm512_cmp_pd_mask(_mm512_mul_pd(size, _mm512_set1_pd(sources.least)),
                           _mm512_set1_pd(FLT_MIN), _CMP_GE_OQ);
    return belowGreatest & aboveLeast;
}

// The sources widened to double, eight at a time, zeros past the last.
BPNET_AVX512 inline void widenSources(const float* source, int sourceCount, double* widened) {
    for (int k = 0; k < sourceCount; k += 8) {
        const __m256 eight = _mm256_maskz_loadu_ps(firstLanes(sourceCount - k), source + k);
        _mm512_store_pd(widened + k, _mm512_cvtps_pd(eight));
    }
}

// The rows eight at a time, their steps in registers; whether every product
// of a row's steps rounds to float in range is asked once for the eight, of
// one extent of both sources. It is wider than each one's, so it can only
// send more rows to the conversions, which are exact everywhere, and its one
// reduction takes a third off the update of a small layer.
BPNET_AVX512_APART void updateShortRows(float* const* rows, int count, const float* source,
                                        const float* previousSource, int sourceCount,
                                        const float* deltas, const float* previousDeltas,
                                        double rate, double inertia) {
    alignas(64) double now[shortRow];
    alignas(64) double before[shortRow];
    widenSources(source, sourceCount, now);
    widenSources(previousSource, sourceCount, before);
    const Extent sources = extentInSixteens(source, sourceCount, previousSource);
    const __m512d a = _mm512_set1_pd(inertia);
    const __m512d r = _mm512_set1_pd(rate);
    const int vectors = (sourceCount + 7) / 8;
    const __mmask8 lastLanes = firstLanes(sourceCount - 8 * (vectors - 1));
    for (int first = 0; first < count; first += 8) {
        const __mmask8 lanes = firstLanes(count - first);
        const int rowCount = count - first < 8 ? count - first : 8;
        const __m512d steps =
            _mm512_mul_pd(r, _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, deltas + first)));
        const __m512d previousSteps =
            _mm512_mul_pd(r, _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, previousDeltas + first)));
        const __mmask8 ranged =
            productsInRange(sources, steps) & productsInRange(sources, previousSteps);
        const bool inRange = (lanes & ~ranged) == 0;
        switch (vectors) {
#define BPNET_VECTORS(n)                                                                           \
    case n:                                                                                        \
        if (inRange) {                                                                             \
            moveRows<true, n>(rows + first, rowCount, now, before, lastLanes, steps,               \
                              previousSteps, a);                                                   \
        } else {                                                                                   \
            moveRows<false, n>(rows + first, rowCount, now, before, lastLanes, steps,              \
                               previousSteps, a);                                                  \
        }                                                                                          \
        break;
            BPNET_VECTORS(1)
            BPNET_VECTORS(2)
            BPNET_VECTORS(3)
            BPNET_VECTORS(4)
            BPNET_VECTORS(5)
            BPNET_VECTORS(6)
            BPNET_VECTORS(7)
            BPNET_VECTORS(8)
#undef BPNET_VECTORS
        }
    }
}

} // namespace

BPNET_AVX512 void updateLayer(float* const* rows, int count, const float* source,
                              const float* previousSource, int sourceCount, const float* deltas,
                              const float* previousDeltas, double rate, double inertia,
                              const WeightRange& weights) {
    if (sourceCount > shortRow || sourceCount < 4) { // long rows, or too short for a register
        avx2::updateLayer(rows, count, source, previousSource, sourceCount, deltas, previousDeltas,
                          rate, inertia, weights);
        return;
    }
    updateShortRows(rows, count, source, previousSource, sourceCount, deltas, previousDeltas, rate,
                    inertia);
}

} // namespace bpnet::detail::avx512
