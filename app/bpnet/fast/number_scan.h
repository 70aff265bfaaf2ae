// readNumber's answers (data_layout.h), which define them, in fewer steps:
// fast_float reads the cell where std::from_chars would. Both read the same
// grammar (the general format of from_chars, a '-' allowed, no '+', no
// blanks) and round to the nearest double, so a cell that fast_float reads
// whole into a normal number is that number for readNumber too. Every
// other cell goes to readNumber itself: a zero with a digit other than 0
// or an exponent (std::from_chars reports an underflow where fast_float
// gives 0), a subnormal, an infinity (an overflow), not-a-number, and
// anything fast_float does not read to its end. NumberScanAgrees.*
// (tests/app/fast/number_scan_test.cpp) and the fuzzer csv_reader compare
// them.
#pragma once

#include "data_layout.h"

#include <cmath>
#include <fast_float/fast_float.h>
#include <string_view>

namespace bpnet::cli::fast {

// Whether [first, last) holds only zeros, points and minus signs: a text
// whose value is 0 without an underflow.
inline bool onlyZeros(const char* first, const char* last) {
    for (; first != last; ++first) {
        if (*first != '0' && *first != '.' && *first != '-') {
            return false;
        }
    }
    return true;
}

// The number that begins at `first` (a '+' first taken off, as readNumber
// does), read as far as it goes before `last`: where it stops, or null
// where no number begins there; `value` is readNumber's value for the text
// up to the stop where `known`, else it is for readNumber to say.
inline const char* scanNumber(const char* first, const char* last, double& value, bool& known) {
    const char* const digits = first != last && *first == '+' ? first + 1 : first;
    const fast_float::from_chars_result read = fast_float::from_chars(digits, last, value);
    if (read.ec != std::errc()) {
        return nullptr;
    }
    known = std::isnormal(value) || (value == 0 && onlyZeros(digits, read.ptr));
    return read.ptr;
}

inline bool readNumber(std::string_view cell, double& value) {
    const char* const last = cell.data() + cell.size();
    double scanned;
    bool known = false;
    if (scanNumber(cell.data(), last, scanned, known) == last && known) {
        value = scanned;
        return true;
    }
    return cli::readNumber(cell, value);
}

// The number in a row's field, as readNumber reads it: the fast path's,
// where it read it.
inline bool numberIn(const CsvRow& row, std::size_t field, double& value) {
    if (field < row.numbers.size() && !std::isnan(row.numbers[field])) {
        value = row.numbers[field];
        return true;
    }
    return readNumber(row.fields[field], value);
}

} // namespace bpnet::cli::fast
