/*
 * Hands out the kernels in use, falling back to the scalar ones where avx2Kernels gives null.
 */
#include "kernels.h"

#include <atomic>

namespace bpnet::detail {
namespace {

std::atomic<const Kernels*> chosenKernels{nullptr};

const Kernels& fastestKernels() {
    static const Kernels& fastest = avx2Kernels() ? *avx2Kernels() : scalarKernels();
    return fastest;
}

} // namespace

const Kernels& kernels() {
    const Kernels* chosen = chosenKernels.load(std::memory_order_relaxed);
    return chosen ? *chosen : fastestKernels();
}

void useKernels(const Kernels& chosen) {
    // Only the address is stored, so the table must outlive its use.
    chosenKernels.store(&chosen, std::memory_order_relaxed);
}

} // namespace bpnet::detail
