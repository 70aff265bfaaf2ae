// A sample table as a source: a window of its records at a time, read into
// a buffer and visited as RecordPasses says. A window of the same blocks as
// the one in the buffer (a table of one window, pass after pass) is not
// read again: the table is only read, so its records are what they were.
#include "bpnet/sample_table.h"
#include "runs/record_passes.h"

#include <algorithm>

namespace bpnet {

struct TableSamples::Pass {
    detail::RecordPasses passes;
    std::vector<float> window;             // the window's records, in the order of its positions
    std::vector<detail::RecordBlock> read; // the blocks that `window` holds
    std::size_t visited = 0;               // of the window's visits
};

TableSamples::TableSamples(const SampleTable& table, RowSelection rows)
    : table(table), pass(new Pass{detail::RecordPasses(table.sampleCount(),
                                                       sizeof(float) * table.recordFloats(), rows),
                                  {},
                                  {},
                                  0}) {}

TableSamples::TableSamples(TableSamples&&) noexcept = default;
TableSamples::~TableSamples() = default;

std::int64_t TableSamples::sampleCount() const {
    return static_cast<std::int64_t>(pass->passes.selectedCount());
}

void TableSamples::beginPass(SampleOrder order, std::uint64_t seed, std::uint64_t number) {
    pass->passes.begin(order, seed, number);
    pass->visited = 0; // of no visits: next() moves on to the first window
}

namespace {

bool sameBlocks(const std::vector<detail::RecordBlock>& a,
                const std::vector<detail::RecordBlock>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const detail::RecordBlock& x, const detail::RecordBlock& y) {
                          return x.first == y.first && x.count == y.count;
                      });
}

} // namespace

bool TableSamples::next(Network& nn) {
    Pass& p = *pass;
    const std::size_t floats = table.recordFloats();
    const std::vector<std::uint32_t>& visits = p.passes.visitOrder();
    while (p.visited == visits.size()) {
        if (!p.passes.nextWindow()) {
            return false;
        }
        p.visited = 0;
        if (sameBlocks(p.passes.blocks(), p.read)) {
            continue;
        }
        p.read.clear();
        p.window.resize(p.passes.windowRecords() * floats);
        std::size_t position = 0;
        for (const detail::RecordBlock& block : p.passes.blocks()) {
            table.read(block.first, block.count, p.window.data() + position * floats);
            position += block.count;
        }
        p.read = p.passes.blocks();
    }
    // A shuffle jumps about the window: the record after next is fetched
    // while this one trains.
    if (p.visited + 2 < visits.size()) {
        const float* ahead = p.window.data() + visits[p.visited + 2] * floats;
        for (std::size_t f = 0; f < floats; f += 16) {
            __builtin_prefetch(ahead + f);
        }
    }
    const float* record = p.window.data() + visits[p.visited++] * floats;
    const int inputs = table.inputCount();
    std::copy(record, record + inputs, nn.inputs);
    std::copy(record + inputs, record + floats, nn.targets);
    return true;
}

} // namespace bpnet
