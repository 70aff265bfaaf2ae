#include "bpnet/folds.h"

#include "runs/record_passes.h"

#include <algorithm>
#include <stdexcept>

namespace bpnet {
namespace {

// The key of a stratum's keyed order of its rows.
std::uint64_t keyOf(std::uint64_t seed, std::size_t stratum) {
    std::uint64_t key = seed ^ (0xA0761D6478BD642Fu * (stratum + 1));
    return detail::splitMix64(key);
}

} // namespace

StratifiedFolds::StratifiedFolds(std::vector<std::uint64_t> stratumRows, int foldCount,
                                 std::uint64_t seed)
    : rows(std::move(stratumRows)), taken(rows.size(), 0), offsets(rows.size(), 0),
      folds(foldCount), seed(seed) {
    for (std::size_t s = 1; s < rows.size(); ++s) {
        offsets[s] = offsets[s - 1] + rows[s - 1];
    }
    if (foldCount < 1 || foldCount > 64) {
        throw std::invalid_argument("a row selection takes 1 to 64 folds, not " +
                                    std::to_string(foldCount));
    }
}

// The rank's place in a keyed order of the stratum's rows, dealt round the
// folds where the strata before it left off, so that the folds' sizes also
// differ by one row at most.
std::uint8_t StratifiedFolds::next(std::size_t stratum) {
    if (folds == 1) { // every row's fold, whatever its place
        ++taken[stratum];
        return 0;
    }
    const std::uint64_t place =
        detail::permutedIndex(taken[stratum]++, rows[stratum], keyOf(seed, stratum));
    return static_cast<std::uint8_t>((offsets[stratum] + place) % std::uint64_t(folds));
}

void StratifiedFolds::next(std::size_t stratum, std::size_t count, std::uint8_t* dealt) {
    if (count > rows[stratum] - taken[stratum]) {
        throw std::invalid_argument("stratum " + std::to_string(stratum) + " has " +
                                    std::to_string(rows[stratum] - taken[stratum]) +
                                    " rows left, not " + std::to_string(count));
    }
    if (folds == 1) {
        taken[stratum] += count;
        std::fill(dealt, dealt + count, std::uint8_t(0));
        return;
    }
    const std::uint64_t key = keyOf(seed, stratum);
    std::uint64_t places[64];
    for (std::size_t first = 0; first < count; first += 64) {
        const std::size_t n = std::min<std::size_t>(64, count - first);
        detail::permutedIndices(taken[stratum], n, rows[stratum], key, places);
        taken[stratum] += n;
        for (std::size_t i = 0; i < n; ++i) {
            dealt[first + i] =
                static_cast<std::uint8_t>((offsets[stratum] + places[i]) % std::uint64_t(folds));
        }
    }
}

} // namespace bpnet
