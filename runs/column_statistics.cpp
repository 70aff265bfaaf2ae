/*
 * Keeps a column's range, mean and summed squared deviations up to date value by value (Welford's
 * method), so no values need storing.
 */
#include "bpnet/column_statistics.h"

#include <algorithm>

namespace bpnet {

void ColumnStatistics::add(double value) {
    low = std::min(low, value);
    high = std::max(high, value);
    ++values;
    const double step = value - runningMean;
    runningMean += step / double(values);
    squares += step * (value - runningMean);
}

double ColumnStatistics::deviation() const {
    return values > 0 ? std::sqrt(squares / double(values)) : 0;
}

} // namespace bpnet
