// The weight update of short rows, of layers without a forward copy: each
// row eight sources at a time, the last one to seven by masked loads and
// stores, with the sources widened to double once. Longer rows take the
// AVX2 update, which sorts their groups of sources by the zeros and ones
// they hold (core/fast/avx2/update_plan.h), and so do rows of fewer than
// four sources, which it moves one weight at a time.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/avx512/vector.h"

namespace bpnet::detail::avx512 {
namespace {

// The longest rows taken here.
constexpr int shortRow = 64;

template <bool InRange>
BPNET_AVX512 inline __m512d moved(__m512d weights, __m512d step, __m512d previousStep,
                                  const double* now, const double* before, __m512d inertia) {
    const __m512d gradient = rounded<InRange>(_mm512_mul_pd(step, _mm512_load_pd(now)));
    const __m512d previous = rounded<InRange>(_mm512_mul_pd(previousStep, _mm512_load_pd(before)));
    // inertia * previous is exact in double: one rounding, as after the product.
    return _mm512_fmadd_pd(inertia, previous, _mm512_add_pd(weights, gradient));
}

// The rows taken at a time: their steps stay on the stack.
constexpr int rowChunk = 256;

// Every weight of `count` rows, with their steps.
template <bool InRange>
BPNET_AVX512 inline void moveRows(float* const* rows, int count, const double* now,
                                  const double* before, int sourceCount, const double* steps,
                                  const double* previousSteps, __m512d inertia) {
    const int vectors = sourceCount / 8;
    const auto lastLanes = static_cast<__mmask8>((1u << (sourceCount % 8)) - 1);
    for (int j = 0; j < count; ++j) {
        float* row = rows[j];
        const __m512d s = _mm512_set1_pd(steps[j]);
        const __m512d p = _mm512_set1_pd(previousSteps[j]);
        for (int v = 0; v < vectors; ++v) {
            const __m512d w = _mm512_cvtps_pd(_mm256_loadu_ps(row + 8 * v));
            _mm256_storeu_ps(row + 8 * v, _mm512_cvtpd_ps(moved<InRange>(w, s, p, now + 8 * v,
                                                                         before + 8 * v, inertia)));
        }
        if (lastLanes != 0) {
            float* last = row + 8 * vectors;
            const __m512d w = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lastLanes, last));
            _mm256_mask_storeu_ps(last, lastLanes,
                                  _mm512_cvtpd_ps(moved<InRange>(w, s, p, now + 8 * vectors,
                                                                 before + 8 * vectors, inertia)));
        }
    }
}

// The rows' steps are formed first, and whether every product of them
// rounds to float in range is asked once for all of them.
BPNET_AVX512_APART void updateShortRows(float* const* rows, int count, const float* source,
                                        const float* previousSource, int sourceCount,
                                        const float* deltas, const float* previousDeltas,
                                        double rate, double inertia) {
    alignas(64) double now[shortRow];
    alignas(64) double before[shortRow];
    const int widened = (sourceCount + 7) / 8 * 8;
    for (int k = 0; k < widened; ++k) {
        now[k] = k < sourceCount ? source[k] : 0.0;
        before[k] = k < sourceCount ? previousSource[k] : 0.0;
    }
    const Extent extentNow = extentOf(source, sourceCount);
    const Extent extentBefore = extentOf(previousSource, sourceCount);
    const __m512d a = _mm512_set1_pd(inertia);
    double steps[rowChunk], previousSteps[rowChunk];
    for (int first = 0; first < count; first += rowChunk) {
        const int rowCount = count - first < rowChunk ? count - first : rowChunk;
        bool inRange = true;
        for (int j = 0; j < rowCount; ++j) {
            steps[j] = rate * deltas[first + j];
            previousSteps[j] = rate * previousDeltas[first + j];
            inRange = inRange && productsInRange(extentNow, steps[j]) &&
                      productsInRange(extentBefore, previousSteps[j]);
        }
        if (inRange) {
            moveRows<true>(rows + first, rowCount, now, before, sourceCount, steps, previousSteps,
                           a);
        } else {
            moveRows<false>(rows + first, rowCount, now, before, sourceCount, steps, previousSteps,
                            a);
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
