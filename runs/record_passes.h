// The order in which a pass visits the records of a table or of memory,
// the same for both: the records fall into blocks of about 32 KiB, and a
// pass takes them a window of 128 blocks (about 4 MiB) at a time. In file
// order the windows follow each other and their records stay in order. In
// a shuffle, a keyed bijection of the block numbers, new every pass, says
// which blocks make each window, and the window's records are then shuffled
// whole (Fisher-Yates). So a table of up to a window is shuffled fully; a
// larger one mixes records from 128 blocks drawn from anywhere in it; and
// the memory it takes is bounded by the window, whatever the record count.
// Every draw comes from SplitMix64 streams keyed by the seed and the pass,
// so a shuffle is the same on every build and processor, and std::rand,
// which draws the first weights, is never touched.
#pragma once

#include "bpnet/sample_source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bpnet::detail {

// Records [first, first + count) of the source, read as one piece.
struct RecordBlock {
    std::uint64_t first;
    std::uint64_t count;
};

class RecordPasses {
public:
    // For `recordCount` records of `recordBytes` bytes each, of which a
    // pass visits those that `rows` selects.
    RecordPasses(std::uint64_t recordCount, std::size_t recordBytes, RowSelection rows);

    void begin(SampleOrder order, std::uint64_t seed, std::uint64_t pass);

    // Moves on to the pass's next window; false once the pass is over.
    bool nextWindow();
    // The window's blocks, in the order in which its positions count: the
    // records of the first block take positions 0, 1, ..., then the next
    // block's. Consecutive blocks of file order come as one.
    const std::vector<RecordBlock>& blocks() const { return windowBlocks; }
    // The window's positions in the order the pass visits them: the
    // positions of the records that the selection takes, and no others.
    const std::vector<std::uint32_t>& visitOrder() const { return visits; }
    // Every record's position in the window, selected or not.
    std::uint64_t windowRecords() const { return positions; }

    std::uint64_t recordCount() const { return records; }
    std::uint64_t selectedCount() const { return selected; }
    std::uint64_t recordsPerWindow() const { return blockRecords * windowBlockCount; }

    static constexpr std::size_t blockBytes = 32 * 1024;
    static constexpr std::uint64_t windowBlockCount = 128;

private:
    std::uint64_t blockOfPosition(std::uint64_t position) const;

    std::uint64_t records;
    RowSelection rows;
    std::uint64_t selected;     // records that the selection takes
    std::uint64_t blockRecords; // records in every block but the last
    std::uint64_t blockCount;
    SampleOrder order = SampleOrder::File;
    std::uint64_t passKey = 0;
    std::uint64_t window = 0; // the next window's number
    std::vector<RecordBlock> windowBlocks;
    std::uint64_t positions = 0; // of the window's records
    std::vector<std::uint32_t> visits;
};

// The shuffle's parts, for their tests.
std::uint64_t splitMix64(std::uint64_t& state);
// A draw from 0 ... bound - 1, every value equally likely (bound > 0).
std::uint32_t drawBelow(std::uint64_t& state, std::uint32_t bound);
// The keyed bijection of 0 ... count - 1 that a pass applies to blocks.
std::uint64_t permutedIndex(std::uint64_t index, std::uint64_t count, std::uint64_t key);
// places[i] = permutedIndex(first + i, count, key) for i < n, where first + n <= count.
void permutedIndices(std::uint64_t first, std::size_t n, std::uint64_t count, std::uint64_t key,
                     std::uint64_t* places);

} // namespace bpnet::detail
