// A view of floats that someone else holds: a pointer and a count.
#pragma once

#include <cstddef>

namespace bpnet {

struct FloatSpan {
    const float* data = nullptr;
    std::size_t size = 0;

    const float* begin() const { return data; }
    const float* end() const { return data + size; }
    float operator[](std::size_t i) const { return data[i]; }
    bool empty() const { return size == 0; }
};

} // namespace bpnet
