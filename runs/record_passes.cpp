#include "runs/record_passes.h"

#include <algorithm>

namespace bpnet::detail {
namespace {

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15u;

// The key of one pass: the seed and the pass number, mixed.
std::uint64_t keyOf(std::uint64_t seed, std::uint64_t pass) {
    std::uint64_t state = seed;
    state = splitMix64(state) + pass;
    return splitMix64(state);
}

// One round of the block bijection: the right half, mixed with the key.
std::uint64_t roundValue(std::uint64_t key, unsigned round, std::uint64_t right) {
    std::uint64_t state = key + (std::uint64_t(round) << 40) + right;
    return splitMix64(state);
}

// A four-round Feistel network on the smallest domain of an even number of
// bits that holds every index below `count` (> 1).
class Feistel {
public:
    Feistel(std::uint64_t count, std::uint64_t key)
        : half((64 - __builtin_clzll(count - 1) + 1) / 2), mask((std::uint64_t(1) << half) - 1),
          key(key) {}
    std::uint64_t operator()(std::uint64_t x) const {
        std::uint64_t left = x >> half, right = x & mask;
        for (unsigned round = 0; round < 4; ++round) {
            const std::uint64_t mixed = left ^ (roundValue(key, round, right) & mask);
            left = right;
            right = mixed;
        }
        return (left << half) | right;
    }

private:
    int half;
    std::uint64_t mask, key;
};

} // namespace

std::uint64_t splitMix64(std::uint64_t& state) {
    std::uint64_t z = state += golden;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Lemire's multiply-and-shift on the draw's high 32 bits, with the
// rejection that makes it exact.
std::uint32_t drawBelow(std::uint64_t& state, std::uint32_t bound) {
    std::uint64_t product = (splitMix64(state) >> 32) * bound;
    auto low = static_cast<std::uint32_t>(product);
    if (low < bound) {
        const std::uint32_t threshold = (0u - bound) % bound;
        while (low < threshold) {
            product = (splitMix64(state) >> 32) * bound;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::uint32_t>(product >> 32);
}

// The Feistel network walked on until it lands below `count`: a bijection
// of 0 ... count - 1 that needs no table.
std::uint64_t permutedIndex(std::uint64_t index, std::uint64_t count, std::uint64_t key) {
    if (count <= 1) {
        return index;
    }
    const Feistel feistel(count, key);
    std::uint64_t x = index;
    do {
        x = feistel(x);
    } while (x >= count);
    return x;
}

// Eight indices walk side by side: every step is taken for all eight and
// kept where the index still walks, so that their chains of multiplications
// overlap.
void permutedIndices(std::uint64_t first, std::size_t n, std::uint64_t count, std::uint64_t key,
                     std::uint64_t* places) {
    if (count <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            places[i] = first + i;
        }
        return;
    }
    const Feistel feistel(count, key);
    constexpr std::size_t lanes = 8;
    for (std::size_t start = 0; start < n; start += lanes) {
        const std::size_t width = std::min(lanes, n - start);
        std::uint64_t x[lanes];
        bool arrived[lanes];
        for (std::size_t l = 0; l < lanes; ++l) {
            x[l] = first + start + std::min(l, width - 1); // the last again past the end
            arrived[l] = false;
        }
        for (bool walking = true; walking;) {
            walking = false;
            for (std::size_t l = 0; l < lanes; ++l) {
                const std::uint64_t stepped = feistel(x[l]);
                x[l] = arrived[l] ? x[l] : stepped;
                arrived[l] = arrived[l] || stepped < count;
                walking = walking || !arrived[l];
            }
        }
        std::copy(x, x + width, places + start);
    }
}

namespace {

std::uint64_t countSelected(std::uint64_t records, RowSelection rows) {
    if (!rows.groups) {
        return records;
    }
    std::uint64_t count = 0;
    for (std::uint64_t r = 0; r < records; ++r) {
        count += rows.takes(r);
    }
    return count;
}

} // namespace

RecordPasses::RecordPasses(std::uint64_t recordCount, std::size_t recordBytes, RowSelection rows)
    : records(recordCount), rows(rows), selected(countSelected(recordCount, rows)),
      blockRecords(std::max<std::uint64_t>(1, blockBytes / recordBytes)),
      blockCount((recordCount + blockRecords - 1) / blockRecords) {}

void RecordPasses::begin(SampleOrder passOrder, std::uint64_t seed, std::uint64_t pass) {
    order = passOrder;
    passKey = keyOf(seed, pass);
    window = 0;
    windowBlocks.clear();
    visits.clear();
    positions = 0;
}

std::uint64_t RecordPasses::blockOfPosition(std::uint64_t position) const {
    return order == SampleOrder::Shuffled ? permutedIndex(position, blockCount, passKey) : position;
}

bool RecordPasses::nextWindow() {
    const std::uint64_t firstSlot = window * windowBlockCount;
    if (firstSlot >= blockCount) {
        return false;
    }
    windowBlocks.clear();
    positions = 0;
    const std::uint64_t slots = std::min(windowBlockCount, blockCount - firstSlot);
    for (std::uint64_t slot = firstSlot; slot < firstSlot + slots; ++slot) {
        const std::uint64_t first = blockOfPosition(slot) * blockRecords;
        const std::uint64_t count = std::min(blockRecords, records - first);
        if (!windowBlocks.empty() &&
            windowBlocks.back().first + windowBlocks.back().count == first) {
            windowBlocks.back().count += count;
        } else {
            windowBlocks.push_back({first, count});
        }
        positions += count;
    }
    visits.clear();
    std::uint32_t position = 0;
    for (const RecordBlock& block : windowBlocks) {
        for (std::uint64_t r = block.first; r < block.first + block.count; ++r, ++position) {
            if (rows.takes(r)) {
                visits.push_back(position);
            }
        }
    }
    if (order == SampleOrder::Shuffled) {
        std::uint64_t state = passKey ^ (window * 0xD1B54A32D192ED03u);
        for (auto i = static_cast<std::uint32_t>(visits.size()); i > 1; --i) {
            std::swap(visits[i - 1], visits[drawBelow(state, i)]);
        }
    }
    ++window;
    return true;
}

} // namespace bpnet::detail
