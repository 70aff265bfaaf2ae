// The weight update of a layer and of its forward copy (weight_columns.h):
// the copy moves column by column, eight neurons to a register, every
// weight exactly as model::updateOne moves it; each group of eight columns
// that moved is then turned, eight neurons by eight sources at a time, and
// stored into the rows, so that the two hold the same bits.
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

// The moves of the weights that meet one source, in the copy, for every
// neuron of the panel, eight at a time.
template <bool InRange>
BPNET_AVX512 inline void moveColumn(float* column, const Panel& panel, double source,
                                    double previousSource, __m512d inertia) {
    const __m512d now = _mm512_set1_pd(source);
    const __m512d before = _mm512_set1_pd(previousSource);
    for (int block = 0; block < panel.count; block += 8) {
        const __m512d gradient =
            rounded<InRange>(_mm512_mul_pd(_mm512_load_pd(panel.steps + block), now));
        const __m512d previous =
            rounded<InRange>(_mm512_mul_pd(_mm512_load_pd(panel.previousSteps + block), before));
        // inertia * previous is exact in double: one rounding, as after the product.
        const __m512d moved = _mm512_fmadd_pd(
            inertia, previous,
            _mm512_add_pd(_mm512_cvtps_pd(_mm256_load_ps(column + block)), gradient));
        _mm256_store_ps(column + block, _mm512_cvtpd_ps(moved));
    }
}

// The rows of the panel's neurons, for the `width` sources of the copy's
// columns from `first` on: eight by eight, turned.
BPNET_AVX512 inline void turnIntoRows(float* const* rows, const float* columns,
                                      std::ptrdiff_t stride, int count, int first, int width) {
    const auto columnsOfRow = static_cast<__mmask8>((1u << width) - 1);
    for (int block = 0; block < count; block += 8) {
        __m256 weights[8];
        for (int m = 0; m < 8; ++m) {
            weights[m] = m < width ? _mm256_load_ps(columns + (first + m) * stride + block)
                                   : _mm256_setzero_ps();
        }
        transposeEight(weights);
        const int neurons = count - block < 8 ? count - block : 8;
        for (int i = 0; i < neurons; ++i) {
            if (width == 8) {
                _mm256_storeu_ps(rows[block + i] + first, weights[i]);
            } else {
                _mm256_mask_storeu_ps(rows[block + i] + first, columnsOfRow, weights[i]);
            }
        }
    }
}

// Every weight of the panel's neurons; `columns` points at its first neuron.
// The sources go eight at a time: the copy's columns of those that move are
// moved, column by column, then the eight columns are turned into the rows.
// `leaveOutZeros`: the sources that are 0 now and before are left out, whose
// steps of 0 leave every weight as it is where no weight is -0 or
// non-finite and the steps are finite.
template <bool InRange>
BPNET_AVX512_APART void updatePanel(float* const* rows, float* columns, std::ptrdiff_t stride,
                                    const Panel& panel, const float* source,
                                    const float* previousSource, int sourceCount, double inertia,
                                    bool leaveOutZeros) {
    const __m512d a = _mm512_set1_pd(inertia);
    for (int first = 0; first < sourceCount; first += 8) {
        const int width = sourceCount - first < 8 ? sourceCount - first : 8;
        bool moved = false;
        for (int k = first; k < first + width; ++k) {
            if (!leaveOutZeros || source[k] != 0 || previousSource[k] != 0) {
                moveColumn<InRange>(columns + k * stride, panel, source[k], previousSource[k], a);
                moved = true;
            }
        }
        if (moved) {
            turnIntoRows(rows, columns, stride, panel.count, first, width);
        }
    }
}

// The extent of finite magnitudes, widened by one more.
inline void widenBy(Extent& extent, double size) {
    extent.greatest = size > extent.greatest ? size : extent.greatest;
    extent.least = size != 0 && size < extent.least ? size : extent.least;
}

inline double leastOrZero(const Extent& extent) {
    return extent.least <= extent.greatest ? extent.least : 0.0;
}

} // namespace

BPNET_AVX512 void updateLayerAndColumns(float* const* rows, const WeightColumns::Layer& columns,
                                        int count, const float* source, const float* previousSource,
                                        int sourceCount, const float* deltas,
                                        const float* previousDeltas, double rate, double inertia,
                                        const WeightRange& weights) {
    const Extent now = extentInSixteens(source, sourceCount);
    const Extent before = extentInSixteens(previousSource, sourceCount);
    for (int j = 0; j < count; j += panelNeurons) {
        Panel panel;
        panel.count = count - j < panelNeurons ? count - j : panelNeurons;
        panel.finite = std::isfinite(inertia);
        // The products of every step are in range where those of the
        // greatest and of the least but 0 are, and every step is finite.
        Extent steps, previousSteps;
        for (int i = 0; i < panel.count; ++i) {
            const double step = rate * deltas[j + i];
            const double previousStep = rate * previousDeltas[j + i];
            panel.steps[i] = step;
            panel.previousSteps[i] = previousStep;
            panel.finite = panel.finite && std::isfinite(step) && std::isfinite(previousStep);
            widenBy(steps, std::fabs(step));
            widenBy(previousSteps, std::fabs(previousStep));
        }
        for (int i = panel.count; i < (panel.count + 7) / 8 * 8; ++i) {
            panel.steps[i] = 0;
            panel.previousSteps[i] = 0;
        }
        panel.inRange = panel.finite && productsInRange(now, steps.greatest) &&
                        productsInRange(now, leastOrZero(steps)) &&
                        productsInRange(before, previousSteps.greatest) &&
                        productsInRange(before, leastOrZero(previousSteps));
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
