// The weight update of a layer and of its forward copy (weight_columns.h):
// the copy moves column by column, four neurons to a register, every weight
// exactly as model::updateOne moves it; each tile of eight columns by eight
// neurons is then turned and stored into the rows, so that the two hold the
// same bits.
#include "core/fast/avx2/avx2_kernels.h"
#include "core/fast/avx2/vector.h"

#include <cmath>
#include <cstddef>

namespace bpnet::detail::avx2 {
namespace {

// The neurons of a panel: their steps rate * delta stay on the stack.
constexpr int panelNeurons = 128;

struct Panel {
    alignas(32) double steps[panelNeurons];
    alignas(32) double previousSteps[panelNeurons];
    int count;    // of real neurons, the rest padding with steps of 0
    bool inRange; // every fl(step * source) rounds to float in range
    bool finite;  // every step is finite
};

template <bool InRange> BPNET_AVX2 inline __m256d rounded(__m256d values) {
    return InRange ? roundToFloatInRange(values) : roundToFloat(values);
}

// The moves of the weights of one source, four neurons, in the copy.
template <bool InRange>
BPNET_AVX2 inline __m128 moveFour(float* column, __m256d step, __m256d previousStep, __m256d source,
                                  __m256d previousSource, __m256d inertia) {
    const __m256d gradient = rounded<InRange>(_mm256_mul_pd(step, source));
    const __m256d previous = rounded<InRange>(_mm256_mul_pd(previousStep, previousSource));
    // inertia * previous is exact in double: one rounding, as after the product.
    const __m256d moved = _mm256_fmadd_pd(
        inertia, previous, _mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(column)), gradient));
    const __m128 weights = _mm256_cvtpd_ps(moved);
    _mm_store_ps(column, weights);
    return weights;
}

// Every weight of the panel's neurons; `columns` points at its first neuron.
// `leaveOutZeros`: the sources that are 0 now and before are left out, whose
// steps of 0 leave every weight as it is where no weight is -0 or
// non-finite and the steps are finite.
template <bool InRange>
BPNET_AVX2_APART void updatePanel(float* const* rows, float* columns, std::ptrdiff_t stride,
                                  const Panel& panel, const float* source,
                                  const float* previousSource, int sourceCount, double inertia,
                                  bool leaveOutZeros) {
    const __m256d a = _mm256_set1_pd(inertia);
    const int blocks = (panel.count + 7) / 8;
    for (int first = 0; first < sourceCount; first += 8) {
        const int width = sourceCount - first < 8 ? sourceCount - first : 8;
        unsigned moving = 0;
        for (int m = 0; m < width; ++m) {
            const bool zeros = source[first + m] == 0 && previousSource[first + m] == 0;
            moving |= unsigned(!(zeros && leaveOutZeros)) << m;
        }
        if (moving == 0) {
            continue;
        }
        for (int b = 0; b < blocks; ++b) {
            const __m256d steps[2] = {_mm256_load_pd(panel.steps + 8 * b),
                                      _mm256_load_pd(panel.steps + 8 * b + 4)};
            const __m256d previousSteps[2] = {_mm256_load_pd(panel.previousSteps + 8 * b),
                                              _mm256_load_pd(panel.previousSteps + 8 * b + 4)};
            __m256 tile[8];
            for (int m = 0; m < 8; ++m) {
                float* column = columns + (first + m) * stride + 8 * b;
                if (m >= width) {
                    tile[m] = _mm256_setzero_ps();
                } else if (moving >> m & 1) {
                    const __m256d s = _mm256_set1_pd(source[first + m]);
                    const __m256d p = _mm256_set1_pd(previousSource[first + m]);
                    const __m128 low =
                        moveFour<InRange>(column, steps[0], previousSteps[0], s, p, a);
                    const __m128 high =
                        moveFour<InRange>(column + 4, steps[1], previousSteps[1], s, p, a);
                    tile[m] = _mm256_set_m128(high, low);
                } else {
                    tile[m] = _mm256_load_ps(column);
                }
            }
            transposeEight(tile);
            const int neurons = panel.count - 8 * b < 8 ? panel.count - 8 * b : 8;
            for (int i = 0; i < neurons; ++i) {
                float* row = rows[8 * b + i] + first;
                if (width == 8) {
                    _mm256_storeu_ps(row, tile[i]);
                } else {
                    alignas(32) float eight[8];
                    _mm256_store_ps(eight, tile[i]);
                    for (int m = 0; m < width; ++m) {
                        row[m] = eight[m];
                    }
                }
            }
        }
    }
}

} // namespace

BPNET_AVX2 void updateLayerAndColumns(float* const* rows, const WeightColumns::Layer& columns,
                                      int count, const float* source, const float* previousSource,
                                      int sourceCount, const float* deltas,
                                      const float* previousDeltas, double rate, double inertia,
                                      const WeightRange& weights) {
    const Extent now = extentOf(source, sourceCount);
    const Extent before = extentOf(previousSource, sourceCount);
    for (int j = 0; j < count; j += panelNeurons) {
        Panel panel;
        panel.count = count - j < panelNeurons ? count - j : panelNeurons;
        panel.inRange = true;
        panel.finite = std::isfinite(inertia);
        for (int i = 0; i < panelNeurons; ++i) {
            const double step = i < panel.count ? rate * deltas[j + i] : 0.0;
            const double previousStep = i < panel.count ? rate * previousDeltas[j + i] : 0.0;
            panel.steps[i] = step;
            panel.previousSteps[i] = previousStep;
            panel.inRange = panel.inRange && productsInRange(now, step) &&
                            productsInRange(before, previousStep);
            panel.finite = panel.finite && std::isfinite(step) && std::isfinite(previousStep);
        }
        const bool leaveOutZeros = panel.finite && weights.ordinary();
        float* first = columns.weights + j;
        if (panel.inRange) {
            updatePanel<true>(rows + j, first, columns.stride, panel, source, previousSource,
                              sourceCount, inertia, leaveOutZeros);
        } else {
            updatePanel<false>(rows + j, first, columns.stride, panel, source, previousSource,
                               sourceCount, inertia, leaveOutZeros);
        }
    }
}

} // namespace bpnet::detail::avx2
