// The second pass of the Nguyen-Widrow scheme, apart so that it can be
// checked on weights set by hand.
#pragma once

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

// Every weight divided by the squared length of its row as the row stands at
// that moment, partly rescaled, after being multiplied by its layer's factor.
void rescaleNguyenWidrow(Network& nn);

} // namespace bpnet::detail
