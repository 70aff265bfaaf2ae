// Rows divided into folds, evenly within every stratum (the rows of one
// class, say): the folds of a cross-validation, or the held-out part of a
// training set, as the groups of a RowSelection (sample_source.h). A
// stratum of n rows gives each of k folds floor(n / k) or ceil(n / k) of
// its rows, which ones drawn by a keyed bijection of the rows' ranks, and
// the strata are dealt on where the one before left off, so that the folds'
// sizes differ by one row at most as well. The folds are the same for the
// same seed on every build and processor, and need no memory beyond a
// counter per stratum.
#pragma once

#include "bpnet/export.h"

#include <cstdint>
#include <vector>

namespace bpnet {

class BPNET_API StratifiedFolds {
public:
    // For strata of these row counts, into `foldCount` folds (1 to 64).
    // Throws std::invalid_argument for another fold count.
    StratifiedFolds(std::vector<std::uint64_t> stratumRows, int foldCount, std::uint64_t seed);

    // The fold of the next row of `stratum`, the rows taken in the order of
    // the data; each stratum gives no more rows than its count.
    std::uint8_t next(std::size_t stratum);

    // The folds of the next `count` rows of `stratum` into folds[0 ...
    // count - 1]: those that `count` calls of next(stratum) give, found side
    // by side, which takes a fraction of the time. The stratum must have
    // that many rows left.
    void next(std::size_t stratum, std::size_t count, std::uint8_t* folds);

private:
    std::vector<std::uint64_t> rows, taken, offsets;
    int folds;
    std::uint64_t seed;
};

} // namespace bpnet
