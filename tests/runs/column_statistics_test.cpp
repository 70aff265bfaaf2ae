// A column measured as its values come: the figures of a textbook column
// exactly, and what an empty one holds.
#include "bpnet/column_statistics.h"

#include <gtest/gtest.h>
#include <limits>

namespace bpnet {
namespace {

TEST(ColumnStatistics, MeasureAColumnAsItsValuesCome) {
    ColumnStatistics column;
    for (const double value : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) {
        column.add(value);
    }
    EXPECT_EQ(column.count(), 8u);
    EXPECT_EQ(column.least(), 2.0);
    EXPECT_EQ(column.greatest(), 9.0);
    EXPECT_EQ(column.mean(), 5.0);
    EXPECT_EQ(column.deviation(), 2.0); // the population's: sqrt(32 / 8)
}

TEST(ColumnStatistics, AnEmptyColumnHoldsNoRange) {
    const ColumnStatistics column;
    EXPECT_EQ(column.least(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(column.greatest(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(column.deviation(), 0.0);
}

} // namespace
} // namespace bpnet
