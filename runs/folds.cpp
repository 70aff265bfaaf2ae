#include "bpnet/folds.h"

#include "runs/record_passes.h"

#include <stdexcept>

namespace bpnet {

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
    std::uint64_t key = seed ^ (0xA0761D6478BD642Fu * (stratum + 1));
    key = detail::splitMix64(key);
    const std::uint64_t place = detail::permutedIndex(taken[stratum]++, rows[stratum], key);
    return static_cast<std::uint8_t>((offsets[stratum] + place) % std::uint64_t(folds));
}

} // namespace bpnet
