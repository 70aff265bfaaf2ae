// The weight update of a layer and of its forward copy (weight_columns.h):
// the copy moves column by column, eight neurons to a register, every
// weight exactly as model::updateOne moves it; each tile of eight columns
// by eight neurons is then turned and stored into the rows, so that the two
// hold the same bits.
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

// The sources of a tile of eight, widened to double.
struct Tile {
    alignas(64) double now[8];
    alignas(64) double before[8];
    int first, width; // its first source, and how many of the eight there are
    unsigned moving;  // bit m: the weights of source first + m move
};

// The moves of the weights of one source, eight neurons, in the copy.
template <bool InRange>
BPNET_AVX512 inline __m256 moveEight(float* column, __m512d step, __m512d previousStep,
                                     const double* source, const double* previousSource,
                                     __m512d inertia) {
    const __m512d gradient = rounded<InRange>(_mm512_mul_pd(step, _mm512_set1_pd(*source)));
    const __m512d previous =
        rounded<InRange>(_mm512_mul_pd(previousStep, _mm512_set1_pd(*previousSource)));
    // inertia * previous is exact in double: one rounding, as after the product.
    const __m512d moved = _mm512_fmadd_pd(
        inertia, previous, _mm512_add_pd(_mm512_cvtps_pd(_mm256_load_ps(column)), gradient));
    const __m256 weights = _mm512_cvtpd_ps(moved);
    _mm256_store_ps(column, weights);
    return weights;
}

// The weights of eight neurons from `block` on for the sources of a tile:
// moved in the copy, then turned into the rows. `Whole`: the tile holds
// eight sources, all moving.
template <bool InRange, bool Whole>
BPNET_AVX512 inline void moveTile(float* const* rows, float* columns, std::ptrdiff_t stride,
                                  const Panel& panel, int block, const Tile& tile,
                                  __m512d inertia) {
    const __m512d step = _mm512_load_pd(panel.steps + block);
    const __m512d previousStep = _mm512_load_pd(panel.previousSteps + block);
    __m256 weights[8];
    for (int m = 0; m < 8; ++m) {
        float* column = columns + (tile.first + m) * stride + block;
        if (Whole || tile.moving >> m & 1) {
            weights[m] = moveEight<InRange>(column, step, previousStep, tile.now + m,
                                            tile.before + m, inertia);
        } else if (m < tile.width) {
            weights[m] = _mm256_load_ps(column);
        } else {
            weights[m] = _mm256_setzero_ps();
        }
    }
    transposeEight(weights);
    const int neurons = panel.count - block < 8 ? panel.count - block : 8;
    const auto columnsOfRow = static_cast<__mmask8>((1u << tile.width) - 1);
    for (int i = 0; i < neurons; ++i) {
        if (Whole || tile.width == 8) {
            _mm256_storeu_ps(rows[block + i] + tile.first, weights[i]);
        } else {
            _mm256_mask_storeu_ps(rows[block + i] + tile.first, columnsOfRow, weights[i]);
        }
    }
}

// Every weight of the panel's neurons; `columns` points at its first neuron.
// `leaveOutZeros`: the sources that are 0 now and before are left out, whose
// steps of 0 leave every weight as it is where no weight is -0 or
// non-finite and the steps are finite.
template <bool InRange>
BPNET_AVX512_APART void updatePanel(float* const* rows, float* columns, std::ptrdiff_t stride,
                                    const Panel& panel, const float* source,
                                    const float* previousSource, int sourceCount, double inertia,
                                    bool leaveOutZeros) {
    const __m512d a = _mm512_set1_pd(inertia);
    Tile tile;
    for (tile.first = 0; tile.first < sourceCount; tile.first += 8) {
        tile.width = sourceCount - tile.first < 8 ? sourceCount - tile.first : 8;
        tile.moving = 0;
        for (int m = 0; m < 8; ++m) {
            const int k = tile.first + (m < tile.width ? m : 0);
            tile.now[m] = source[k];
            tile.before[m] = previousSource[k];
            const bool zeros = source[k] == 0 && previousSource[k] == 0;
            tile.moving |= unsigned(m < tile.width && !(zeros && leaveOutZeros)) << m;
        }
        if (tile.moving == 0) {
            continue;
        }
        if (tile.moving == 0xff) {
            for (int block = 0; block < panel.count; block += 8) {
                moveTile<InRange, true>(rows, columns, stride, panel, block, tile, a);
            }
        } else {
            for (int block = 0; block < panel.count; block += 8) {
                moveTile<InRange, false>(rows, columns, stride, panel, block, tile, a);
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
