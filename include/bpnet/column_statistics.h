// A column of numbers measured as its values come, one pass and no memory:
// its least, greatest and mean value and its population standard
// deviation, by Welford's running mean and sum of squared deviations, in
// double. The bpnet tool measures the inputs of a CSV so, and its Python
// estimators measure arrays so, to the same bits for the same values in
// the same order.
#pragma once

#include "bpnet/export.h"

#include <cmath>
#include <cstdint>

namespace bpnet {

class BPNET_API ColumnStatistics {
public:
    void add(double value);

    std::uint64_t count() const { return values; }
    double least() const { return low; }     // infinity before any value
    double greatest() const { return high; } // -infinity before any value
    double mean() const { return runningMean; }
    double deviation() const; // 0 before any value

private:
    double low = INFINITY, high = -INFINITY;
    double runningMean = 0, squares = 0;
    std::uint64_t values = 0;
};

} // namespace bpnet
