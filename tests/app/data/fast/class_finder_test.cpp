// The class finder (app/bpnet/data/fast/class_finder.h) against
// Column::classIndex, which defines its answers: every class, and cells
// that are no class but share a class's length, first or last byte.
#include "data/data_layout.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bpnet::cli {
namespace {

TEST(ClassFinderAgrees, OnClassesAndCellsThatLookLikeThem) {
    const struct {
        const char* name;
        std::vector<std::string> classes; // sorted, as the layout keeps them
    } cases[] = {
        {"ThreeWords", {"large", "medium", "small"}},
        {"AlikeInLengthAndEnds", {"a1b", "a2b", "a3b", "axb"}},
        {"OneLetterEach", {"0", "1", "2", "9"}},
        {"WithTheEmptyClass", {"", "no", "yes"}},
        {"LongAndShort", {"q", "qq", std::string(300, 'q')}},
        {"BytesAboveSeven", {"hiver", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::is_sorted(c.classes.begin(), c.classes.end()));
        Column column;
        column.role = ColumnRole::ClassTarget;
        column.classes = c.classes;
        const fast::ClassFinder finder(column);
        std::vector<std::string> cells = c.classes;
        for (const std::string& name : c.classes) {
            cells.push_back(name + "x");
            cells.push_back("x" + name);
            if (name.size() > 2) {
                cells.push_back(name.substr(0, 1) + "?" + name.substr(2));
            }
        }
        cells.insert(cells.end(), {"", " ", "large ", "LARGE", "a4b", "3"});
        for (const std::string& cell : cells) {
            EXPECT_EQ(finder.find(cell), column.classIndex(cell)) << ::testing::PrintToString(cell);
        }
        for (std::size_t i = 0; i < c.classes.size(); ++i) {
            EXPECT_EQ(finder.find(c.classes[i]), static_cast<int>(i));
        }
    }
}

} // namespace
} // namespace bpnet::cli
