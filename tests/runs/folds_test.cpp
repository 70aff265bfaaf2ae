// Stratified folds: every stratum dealt evenly over the folds, the folds of
// even sizes, the same for the same seed and different for another.
#include "bpnet/folds.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace bpnet {
namespace {

// The folds of rows whose strata come in the order `strata` gives.
std::vector<int> foldsOf(const std::vector<std::size_t>& strata, std::vector<std::uint64_t> rows,
                         int count, std::uint64_t seed) {
    StratifiedFolds folds(std::move(rows), count, seed);
    std::vector<int> result;
    for (const std::size_t stratum : strata) {
        result.push_back(folds.next(stratum));
    }
    return result;
}

TEST(StratifiedFolds, DealEveryStratumEvenlyAndTheFoldsAlike) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> rows;
        int folds;
    } cases[] = {
        {"one stratum", {103}, 5},
        {"classes of every size", {50, 7, 1, 0, 23}, 5},
        {"strata smaller than the folds", {3, 3}, 5},
        {"many folds", {640, 3}, 64},
        {"one fold", {9, 4}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> strata;
        for (std::size_t s = 0; s < c.rows.size(); ++s) {
            strata.insert(strata.end(), c.rows[s], s);
        }
        // The rows of the strata interleaved, as data comes.
        std::vector<std::size_t> interleaved;
        for (std::size_t i = 0; i < strata.size(); ++i) {
            interleaved.push_back(strata[(i * 7919) % strata.size()]);
        }
        if (strata.size() > 1) {
            strata = interleaved;
        }
        const std::vector<int> folds = foldsOf(strata, c.rows, c.folds, 1);
        std::vector<std::vector<std::uint64_t>> counts(c.rows.size(),
                                                       std::vector<std::uint64_t>(c.folds, 0));
        std::vector<std::uint64_t> sizes(c.folds, 0);
        for (std::size_t i = 0; i < folds.size(); ++i) {
            ASSERT_GE(folds[i], 0);
            ASSERT_LT(folds[i], c.folds) << c.name;
            ++counts[strata[i]][folds[i]];
            ++sizes[folds[i]];
        }
        for (std::size_t s = 0; s < c.rows.size(); ++s) {
            for (int f = 0; f < c.folds; ++f) {
                EXPECT_LE(counts[s][f], c.rows[s] / c.folds + 1) << c.name << ", stratum " << s;
                EXPECT_GE(counts[s][f], c.rows[s] / c.folds) << c.name << ", stratum " << s;
            }
        }
        const std::uint64_t all = strata.size();
        for (int f = 0; f < c.folds; ++f) {
            EXPECT_LE(sizes[f], all / c.folds + 1) << c.name << ", fold " << f;
            EXPECT_GE(sizes[f], all / c.folds) << c.name << ", fold " << f;
        }
    }
}

TEST(StratifiedFolds, AreTheSameForTheSameSeedAndFixed) {
    const std::vector<std::size_t> strata(20, 0);
    const std::vector<int> first = foldsOf(strata, {20}, 4, 7);
    EXPECT_EQ(foldsOf(strata, {20}, 4, 7), first);
    EXPECT_NE(foldsOf(strata, {20}, 4, 8), first);
    // Integer arithmetic of the library's own: the same on every build and
    // processor; a change here moves every held-out row.
    const std::vector<int> expected = {2, 2, 2, 1, 3, 3, 1, 2, 0, 0, 3, 0, 2, 3, 1, 1, 3, 0, 1, 0};
    EXPECT_EQ(first, expected);
}

// Rows dealt a batch at a time, of strata interleaved, get the folds that
// they get one by one; a batch longer than the rows left is refused.
TEST(StratifiedFolds, DealtInBatchesAreTheFoldsDealtOneByOne) {
    for (const int count : {1, 3, 10}) {
        const std::vector<std::uint64_t> rows = {200, 1, 67};
        StratifiedFolds single(rows, count, 5), batched(rows, count, 5);
        std::vector<std::uint64_t> left = rows;
        for (std::size_t turn = 0, batch = 1; left[0] + left[1] + left[2] > 0; ++turn) {
            const std::size_t stratum = turn % 3;
            const std::size_t n = std::min<std::uint64_t>(batch, left[stratum]);
            std::vector<std::uint8_t> folds(n);
            batched.next(stratum, n, folds.data());
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(folds[i], single.next(stratum))
                    << count << " folds, stratum " << stratum << ", row "
                    << rows[stratum] - left[stratum] + i;
            }
            left[stratum] -= n;
            batch = batch * 3 % 71 + 1; // batches of 1 to 71 rows
        }
        std::uint8_t fold;
        EXPECT_THROW(batched.next(0, 1, &fold), std::invalid_argument) << count << " folds";
    }
}

TEST(StratifiedFolds, TakeOneToSixtyFourFolds) {
    EXPECT_THROW(StratifiedFolds({3}, 0, 1), std::invalid_argument);
    EXPECT_THROW(StratifiedFolds({3}, 65, 1), std::invalid_argument);
}

} // namespace
} // namespace bpnet
