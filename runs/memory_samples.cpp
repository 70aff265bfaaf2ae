// Samples in the caller's memory as a source, visited as RecordPasses says.
#include "bpnet/sample_source.h"
#include "runs/record_passes.h"

#include <algorithm>
#include <string>

namespace bpnet {

struct MemorySamples::Pass {
    detail::RecordPasses passes;
    // Maps a position in the window to a record number; it lists unselected records too, because
    // visitOrder() counts positions over all of them.
    std::vector<std::uint64_t> records; // of the window's positions
    std::size_t visited = 0;            // of the window's visits
};

// Only the pointers are kept, so the caller's floats must stay in place for as long as samples are
// drawn.
MemorySamples::MemorySamples(FloatSpan inputSpan, FloatSpan targetSpan, int inputCount,
                             int outputCount, RowSelection rows)
    : inputData(inputSpan.data), targetData(targetSpan.data), inputs(inputCount),
      outputs(outputCount) {
    if (inputCount < 1 || outputCount < 1) {
        throw SampleError("samples in memory need an input and an output at least, not " +
                          std::to_string(inputCount) + " and " + std::to_string(outputCount));
    }
    // With 3 inputs and 2 targets a sample, 12 input floats make 4 samples and call for exactly 8
    // target floats.
    const std::size_t count = inputSpan.size / std::size_t(inputCount);
    if (inputSpan.size % std::size_t(inputCount) != 0 ||
        targetSpan.size % std::size_t(outputCount) != 0 ||
        targetSpan.size / std::size_t(outputCount) != count) {
        throw SampleError("samples in memory: " + std::to_string(inputSpan.size) + " inputs and " +
                          std::to_string(targetSpan.size) + " targets are not whole samples of " +
                          std::to_string(inputCount) + " inputs and " +
                          std::to_string(outputCount) + " targets, as many of each");
    }
    // The record size sets how many records share a block, and so the shuffled order: 3 inputs and
    // 1 target take 16 bytes, 2048 records to a block.
    const std::size_t recordBytes = sizeof(float) * std::size_t(inputCount + outputCount);
    pass.reset(new Pass{detail::RecordPasses(count, recordBytes, rows), {}, 0});
}

MemorySamples::MemorySamples(MemorySamples&&) noexcept = default;
MemorySamples::~MemorySamples() = default;

std::int64_t MemorySamples::sampleCount() const {
    return static_cast<std::int64_t>(pass->passes.selectedCount());
}

void MemorySamples::beginPass(SampleOrder order, std::uint64_t seed, std::uint64_t number) {
    pass->passes.begin(order, seed, number);
    pass->records.clear();
    // Zero visits of an empty visit order make the first next() load a window.
    pass->visited = 0;
}

bool MemorySamples::next(Network& nn) {
    Pass& p = *pass;
    // A loop, not a single test: a window in which the selection takes no record has no visits and
    // is passed over.
    while (p.visited == p.passes.visitOrder().size()) {
        if (!p.passes.nextWindow()) {
            return false;
        }
        p.records.clear();
        // Blocks {4096, 2048} and {0, 2048} put record 4096 at position 0 and record 0 at position
        // 2048.
        for (const detail::RecordBlock& block : p.passes.blocks()) {
            for (std::uint64_t r = block.first; r < block.first + block.count; ++r) {
                p.records.push_back(r);
            }
        }
        p.visited = 0;
    }
    const std::uint64_t record = p.records[p.passes.visitOrder()[p.visited++]];
    const float* in = inputData + record * std::uint64_t(inputs);
    const float* target = targetData + record * std::uint64_t(outputs);
    std::copy(in, in + inputs, nn.inputs);
    std::copy(target, target + outputs, nn.targets);
    return true;
}

} // namespace bpnet
