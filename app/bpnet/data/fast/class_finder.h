// Column::classIndex's answer (data/data_layout.h), which defines it, without a
// binary search of the classes: a table by the cell's length and its first
// and last byte gives the one class that the cell may be, which a
// comparison confirms; a cell that the table does not confirm (no class
// there, or two classes alike in those) is for classIndex itself.
// ClassFinderAgrees.* (tests/app/data/fast/class_finder_test.cpp) compares them.
#pragma once

#include <string_view>
#include <vector>

namespace bpnet::cli {
struct Column;
}

namespace bpnet::cli::fast {

class ClassFinder {
public:
    // The classes of `column`, a class target, which must outlive the finder.
    explicit ClassFinder(const Column& column);

    int find(std::string_view cell) const; // Column::classIndex(cell)

private:
    static std::size_t slotOf(std::string_view cell);

    const Column* column;
    std::vector<int> slots; // of every slot: its one class, or -1
};

} // namespace bpnet::cli::fast
