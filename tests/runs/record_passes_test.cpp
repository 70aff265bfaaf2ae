// The order of a pass over records: every record once, file order kept or
// shuffled anew each pass, the same shuffle for the same seed everywhere,
// and records from across the whole table in every window.
#include "runs/record_passes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace bpnet::detail {
namespace {

// The records of a whole pass, in the order the pass visits them.
std::vector<std::uint64_t> visits(std::uint64_t count, std::size_t recordBytes, SampleOrder order,
                                  std::uint64_t seed, std::uint64_t pass, RowSelection rows = {}) {
    RecordPasses passes(count, recordBytes, rows);
    passes.begin(order, seed, pass);
    std::vector<std::uint64_t> visited;
    while (passes.nextWindow()) {
        std::vector<std::uint64_t> positions;
        for (const RecordBlock& block : passes.blocks()) {
            for (std::uint64_t r = block.first; r < block.first + block.count; ++r) {
                positions.push_back(r);
            }
        }
        EXPECT_EQ(positions.size(), passes.windowRecords());
        for (const std::uint32_t position : passes.visitOrder()) {
            visited.push_back(positions[position]);
        }
    }
    return visited;
}

bool isPermutation(std::vector<std::uint64_t> visited, std::uint64_t count) {
    std::sort(visited.begin(), visited.end());
    for (std::uint64_t r = 0; r < count; ++r) {
        if (r >= visited.size() || visited[r] != r) {
            return false;
        }
    }
    return visited.size() == count;
}

TEST(PermutedIndex, IsABijectionForEveryCount) {
    for (const std::uint64_t count : {1u, 2u, 3u, 5u, 64u, 100u, 1000u, 4097u, 65537u}) {
        for (const std::uint64_t key : {0ull, 1ull, 0xDEADBEEFCAFEull}) {
            std::vector<bool> hit(count, false);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t j = permutedIndex(i, count, key);
                ASSERT_LT(j, count) << "count " << count << " key " << key;
                EXPECT_FALSE(hit[j]) << "count " << count << " key " << key << " index " << i;
                hit[j] = true;
            }
        }
    }
}

// The indices found side by side, eight at a time, in runs that start and
// end anywhere: the places that permutedIndex gives one by one.
TEST(PermutedIndices, AreThePlacesOfPermutedIndex) {
    for (const std::uint64_t count : {1u, 2u, 3u, 5u, 9u, 64u, 100u, 4097u}) {
        for (const std::uint64_t key : {0ull, 0xDEADBEEFCAFEull}) {
            for (std::uint64_t first = 0; first < count; first += first < 20 ? 1 : 37) {
                for (const std::size_t n : {1u, 7u, 8u, 9u, 17u, 64u}) {
                    const std::size_t taken = std::min<std::uint64_t>(n, count - first);
                    std::vector<std::uint64_t> places(taken);
                    permutedIndices(first, taken, count, key, places.data());
                    for (std::size_t i = 0; i < taken; ++i) {
                        ASSERT_EQ(places[i], permutedIndex(first + i, count, key))
                            << "count " << count << ", index " << first + i << " of a run of "
                            << taken;
                    }
                }
            }
        }
    }
}

TEST(DrawBelow, StaysBelowItsBoundAndSpreadsEvenly) {
    std::uint64_t state = 42;
    for (const std::uint32_t bound : {1u, 2u, 3u, 7u, 1000u, 4294967295u}) {
        for (int i = 0; i < 1000; ++i) {
            EXPECT_LT(drawBelow(state, bound), bound);
        }
    }
    std::vector<int> counts(6, 0);
    for (int i = 0; i < 60000; ++i) {
        ++counts[drawBelow(state, 6)];
    }
    for (const int count : counts) {
        EXPECT_NEAR(count, 10000, 400); // four standard deviations; the draws are fixed by the seed
    }
}

struct PassCase {
    const char* name;
    std::uint64_t count;
    std::size_t recordBytes;
};

// A single record, a block, part of a window, exactly a window, and more
// windows than one with a partial block at the end.
const PassCase passCases[] = {
    {"one record", 1, 12},
    {"one block", 100, 12},
    {"a partial window", 5000, 96},
    {"a whole window", 128 * 341, 96},
    {"several windows", 3 * 128 * 341 + 17, 96},
    {"records larger than a block", 300, 40000},
};

TEST(RecordPasses, EveryPassVisitsEveryRecordOnce) {
    for (const PassCase& c : passCases) {
        const auto inOrder = visits(c.count, c.recordBytes, SampleOrder::File, 1, 0);
        std::vector<std::uint64_t> ascending(c.count);
        for (std::uint64_t r = 0; r < c.count; ++r) {
            ascending[r] = r;
        }
        EXPECT_EQ(inOrder, ascending) << c.name;
        for (const std::uint64_t pass : {0u, 1u, 7u}) {
            EXPECT_TRUE(isPermutation(
                visits(c.count, c.recordBytes, SampleOrder::Shuffled, 3, pass), c.count))
                << c.name << ", pass " << pass;
        }
    }
}

TEST(RecordPasses, AShuffleIsNewEveryPassAndTheSameForTheSameSeed) {
    const auto first = visits(5000, 96, SampleOrder::Shuffled, 9, 0);
    EXPECT_EQ(visits(5000, 96, SampleOrder::Shuffled, 9, 0), first);
    EXPECT_NE(visits(5000, 96, SampleOrder::Shuffled, 9, 1), first);
    EXPECT_NE(visits(5000, 96, SampleOrder::Shuffled, 10, 0), first);
}

// The shuffle is integer arithmetic of its own, so these records come first
// on every build and processor; a change here changes every shuffled run.
TEST(RecordPasses, TheShuffleOfASmallTableIsFixed) {
    const auto order = visits(20, 12, SampleOrder::Shuffled, 1, 0);
    const std::vector<std::uint64_t> expected = {6, 16, 9, 17, 10, 15, 8,  4, 2,  14,
                                                 0, 1,  3, 11, 12, 5,  19, 7, 18, 13};
    EXPECT_EQ(order, expected);
}

// A selection takes its groups' records and no others, in file order as
// they stand and shuffled among themselves; the shuffle of the whole is
// unchanged by a selection of everything.
TEST(RecordPasses, ASelectionVisitsTheRecordsOfItsGroupsOnly) {
    const std::uint64_t count = 3 * 128 * 341 + 17;
    std::vector<std::uint8_t> groups(count);
    for (std::uint64_t r = 0; r < count; ++r) {
        groups[r] = static_cast<std::uint8_t>(r * 7 % 5);
    }
    const RowSelection foldsBut2{groups.data(), ~std::uint64_t(0) & ~(std::uint64_t(1) << 2)};
    std::vector<std::uint64_t> expected;
    for (std::uint64_t r = 0; r < count; ++r) {
        if (groups[r] != 2) {
            expected.push_back(r);
        }
    }
    EXPECT_EQ(visits(count, 96, SampleOrder::File, 1, 0, foldsBut2), expected);
    auto shuffled = visits(count, 96, SampleOrder::Shuffled, 1, 0, foldsBut2);
    EXPECT_NE(shuffled, expected);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, expected);
    const RowSelection everyGroup{groups.data(), ~std::uint64_t(0)};
    EXPECT_EQ(visits(count, 96, SampleOrder::Shuffled, 4, 2, everyGroup),
              visits(count, 96, SampleOrder::Shuffled, 4, 2));
    const RowSelection noGroup{groups.data(), 0};
    EXPECT_TRUE(visits(count, 96, SampleOrder::Shuffled, 4, 2, noGroup).empty());
}

// Records sorted into ten classes of equal size, over many windows: the
// first window of a shuffle draws on every class, about evenly.
TEST(RecordPasses, AWindowMixesRecordsFromAcrossTheTable) {
    const std::uint64_t count = 10 * 128 * 341; // ten windows of 96-byte records
    const auto order = visits(count, 96, SampleOrder::Shuffled, 5, 0);
    std::vector<int> perClass(10, 0);
    const std::uint64_t window = 128 * 341;
    for (std::uint64_t i = 0; i < window; ++i) {
        ++perClass[order[i] * 10 / count];
    }
    for (const int n : perClass) {
        EXPECT_GT(n, int(window / 10) / 2);
        EXPECT_LT(n, int(window / 10) * 2);
    }
    // Within the window, neighbours come from anywhere: the first hundred
    // visits span many blocks.
    std::set<std::uint64_t> blocks;
    for (std::uint64_t i = 0; i < 100; ++i) {
        blocks.insert(order[i] / 341);
    }
    EXPECT_GT(blocks.size(), 60u);
}

} // namespace
} // namespace bpnet::detail
