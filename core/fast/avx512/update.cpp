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

template <bool InRange>
BPNET_AVX512 inline void moveRow(float* row, const double* now, const double* before,
                                 int sourceCount, double step, double previousStep,
                                 __m512d inertia) {
    const __m512d s = _mm512_set1_pd(step);
    const __m512d p = _mm512_set1_pd(previousStep);
    int k = 0;
    for (; k + 8 <= sourceCount; k += 8) {
        const __m512d w = _mm512_cvtps_pd(_mm256_loadu_ps(row + k));
        _mm256_storeu_ps(row + k,
                         _mm512_cvtpd_ps(moved<InRange>(w, s, p, now + k, before + k, inertia)));
    }
    if (k < sourceCount) {
        const auto lanes = static_cast<__mmask8>((1u << (sourceCount - k)) - 1);
        const __m512d w = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, row + k));
        _mm256_mask_storeu_ps(
            row + k, lanes, _mm512_cvtpd_ps(moved<InRange>(w, s, p, now + k, before + k, inertia)));
    }
}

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
    for (int j = 0; j < count; ++j) {
        const double step = rate * deltas[j];
        const double previousStep = rate * previousDeltas[j];
        if (productsInRange(extentNow, step) && productsInRange(extentBefore, previousStep)) {
            moveRow<true>(rows[j], now, before, sourceCount, step, previousStep, a);
        } else {
            moveRow<false>(rows[j], now, before, sourceCount, step, previousStep, a);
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
