// The weight update of a layer and of its forward copy (weight_columns.h):
// the copy moves column by column, eight neurons to a register, every
// weight exactly as model::updateOne moves it; each tile of eight columns
// by eight neurons is then turned and stored into the rows, so that the two
// hold the same bits.
#include "core/fast/avx2/vector.h"
#include "core/fast/avx512/avx512_kernels.h"
#include "core/fast/avx512/vector.h"

#include <cmath>
#include <cstddef>

namespace bpnet::detail::avx512 {
namespace {

// The neurons of a panel: their steps rate * delta stay on the stack.
constexpr int panelNeurons = 128;

struct Panel {
    alignas(64) double steps[panelNeurons];
    alignas(64) double previousSteps[panelNeurons];
    int count;    // of real neurons, the rest padding with steps of 0
    bool inRange; // every fl(step * source) rounds to float in range
    bool finite;  // every step is finite
};

// The moves of the weights of one source, eight neurons, in the copy.
template <bool InRange>
BPNET_AVX512 inline __m256 moveEight(float* column, __m512d step, __m512d previousStep,
                                     float source, float previousSource, __m512d inertia) {
    const __m512d gradient = rounded<InRange>(_mm512_mul_pd(step, _mm512_set1_pd(source)));
    const __m512d previous =
        rounded<InRange>(_mm512_mul_pd(previousStep, _mm512_set1_pd(previousSource)));
    // inertia * previous is exact in double: one rounding, as after the product.
    const __m512d moved = _mm512_fmadd_pd(
        inertia, previous, _mm512_add_pd(_mm512_cvtps_pd(_mm256_load_ps(column)), gradient));
    const __m256 weights = _mm512_cvtpd_ps(moved);
    _mm256_store_ps(column, weights);
    return weights;
}

// Every weight of the panel's neurons; `columns` points at its first neuron.
// `moving` leaves out the sources that are 0 now and before, whose steps of
// 0 leave every weight as it is where no weight is -0 or non-finite and the
// steps are finite.
template <bool InRange>
BPNET_AVX512_APART void updatePanel(float* const* rows, float* columns, std::ptrdiff_t stride,
                                    const Panel& panel, const float* source,
                                    const float* previousSource, int sourceCount, double inertia,
                                    bool leaveOutZeros) {
    const __m512d a = _mm512_set1_pd(inertia);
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
        const auto columnsOfRow = static_cast<__mmask8>((1u << width) - 1);
        for (int b = 0; b < blocks; ++b) {
            const __m512d step = _mm512_load_pd(panel.steps + 8 * b);
            const __m512d previousStep = _mm512_load_pd(panel.previousSteps + 8 * b);
            __m256 tile[8];
            for (int m = 0; m < 8; ++m) {
                float* column = columns + (first + m) * stride + 8 * b;
                if (m >= width) {
                    tile[m] = _mm256_setzero_ps();
                } else if (moving >> m & 1) {
                    tile[m] = moveEight<InRange>(column, step, previousStep, source[first + m],
                                                 previousSource[first + m], a);
                } else {
                    tile[m] = _mm256_load_ps(column);
                }
            }
            avx2::transposeEight(tile);
            const int neurons = panel.count - 8 * b < 8 ? panel.count - 8 * b : 8;
            for (int i = 0; i < neurons; ++i) {
                _mm256_mask_storeu_ps(rows[8 * b + i] + first, columnsOfRow, tile[i]);
            }
        }
    }
}

} // namespace

BPNET_AVX512 void updateLayerAndColumns(float* const* rows, const WeightColumns::Layer& columns,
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

} // namespace bpnet::detail::avx512
