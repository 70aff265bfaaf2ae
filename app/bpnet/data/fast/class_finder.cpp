/*
 * Fills a table of slots once from the column's class names, then answers a lookup with one probe
 * and one comparison, leaving the rest to the column's own search.
 */
#include "data/fast/class_finder.h"

#include "data/data_layout.h"

namespace bpnet::cli::fast {
namespace {

constexpr std::size_t slotCount = 256;
constexpr int none = -1, several = -2;

} // namespace

// Needs a non-empty cell, as both callers ensure: "cat" gives (3 * 67 + 99 * 13 + 116) % 256 = 68.
std::size_t ClassFinder::slotOf(std::string_view cell) {
    const auto first = static_cast<unsigned char>(cell.front());
    const auto last = static_cast<unsigned char>(cell.back());
    return (cell.size() * 67 + first * 13 + last) % slotCount;
}

ClassFinder::ClassFinder(const Column& column) : column(&column), slots(slotCount, none) {
    for (std::size_t c = 0; c < column.classes.size(); ++c) {
        const std::string& name = column.classes[c];
        if (name.empty()) {
            continue; // found by classIndex
        }
        int& slot = slots[slotOf(name)];
        // A third class here meets several, not none, so the slot stays several.
        slot = slot == none ? static_cast<int>(c) : several;
    }
}

int ClassFinder::find(std::string_view cell) const {
    if (!cell.empty()) {
        const int candidate = slots[slotOf(cell)];
        // Both marks are negative, so neither becomes an index.
        if (candidate >= 0 && column->classes[static_cast<std::size_t>(candidate)] == cell) {
            return candidate;
        }
    }
    return column->classIndex(cell);
}

} // namespace bpnet::cli::fast
