// The weight update: every row of a chunk moved group by group, each kind
// of group (update_plan.h) in its own loop.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx2/update_plan.h"
#include "core/fast/avx2/vector.h"
#include "core/fast/portable.h"

#include <cmath>
#include <cstddef>

namespace bpnet::detail::avx2 {
namespace {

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

} // namespace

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

} // namespace bpnet::detail::avx2
