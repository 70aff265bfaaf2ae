// Parts of the weight initialisation, apart so that they can be checked
// without the generator.
#pragma once

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

// One draw of the standard generator, brought into 0 ... 32767. A wider
// generator keeps its top 15 bits; with RAND_MAX 32767 this is the draw itself.
int drawUpTo32767();

// Draw 0 gives exactly `low`, draw 32767 gives `high`.
float scaleDraw(int draw, float low, float high);

// 0.7 * layerSize^(1 / inputCount), the factor of one layer's rescaling.
float nguyenWidrowFactor(int layerSize, int inputCount);

// Divides every weight by the squared length of its row as the row stands at
// that moment, partly rescaled, after multiplying it by its layer's factor.
void rescaleNguyenWidrow(Network& nn);

} // namespace bpnet::detail
