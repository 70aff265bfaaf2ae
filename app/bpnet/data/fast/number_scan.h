// readNumber's answers (data/data_layout.h), which define them, in fewer steps:
// fast_float reads the cell where std::from_chars would, and an everyday
// decimal is read by shortDecimal, with fast_float's answer. Both read the same
// grammar (the general format of from_chars, a '-' allowed, no '+', no
// blanks) and round to the nearest double, so a cell that fast_float reads
// whole into a normal number is that number for readNumber too. Every
// other cell goes to readNumber itself: a zero with a digit other than 0
// or an exponent (std::from_chars reports an underflow where fast_float
// gives 0), a subnormal, an infinity (an overflow), not-a-number, and
// anything fast_float does not read to its end. NumberScanAgrees.*
// (tests/app/data/fast/number_scan_test.cpp) and the fuzzer csv_reader compare
// them.
#pragma once

#include "data/data_layout.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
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

// The digits from `p` on, before `last`, added to `integer` one by one:
// where they end.
inline const char* addDigits(const char* p, const char* last, std::uint64_t& integer) {
    for (; p != last && static_cast<unsigned char>(*p - '0') < 10; ++p) {
        integer = integer * 10 + static_cast<unsigned char>(*p - '0');
    }
    return p;
}

// The everyday decimal that begins at `first`: a '-' allowed, digits, a
// point and more digits or none, fifteen digits at most and no exponent
// after them. It is read in fewer steps than fast_float's general ones:
// where it ends, or null where the text has another form. Its digits make
// an integer below 2^53, and 10^k is a double for every k up to fifteen, so
// one division rounds their quotient to the double nearest the text. That
// is fast_float's answer too, to the bit: its own first path makes the same
// division.
inline const char* shortDecimal(const char* first, const char* last, double& value) {
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = first != last && *first == '-';
    const char* const whole = first + negative;
    std::uint64_t digits = 0;
    const char* const wholeEnd = addDigits(whole, last, digits);
    if (wholeEnd == whole) {
        return nullptr;
    }
    const char* end = wholeEnd;
    std::ptrdiff_t fractionDigits = 0;
    if (end != last && *end == '.') {
        const char* const fraction = end + 1;
        end = addDigits(fraction, last, digits);
        fractionDigits = end - fraction;
        if (fractionDigits == 0) {
            return nullptr;
        }
    }
    if ((wholeEnd - whole) + fractionDigits > 15 || (end != last && (*end == 'e' || *end == 'E'))) {
        return nullptr;
    }
    const double magnitude = static_cast<double>(digits) / powersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return end;
}

// The number that begins at `first` (a '+' first taken off, as readNumber
// does), read as far as it goes before `last`: where it stops, or null
// where no number begins there. Whether `value` is readNumber's value of
// the text up to the stop is for known() to say.
inline const char* scanNumber(const char* first, const char* last, double& value) {
    const char* const digits = first != last && *first == '+' ? first + 1 : first;
    if (const char* const end = shortDecimal(digits, last, value)) {
        return end;
    }
    const fast_float::from_chars_result read = fast_float::from_chars(digits, last, value);
    return read.ec == std::errc() ? read.ptr : nullptr;
}

// Whether `value`, which fast_float read from the whole of `cell`, is
// readNumber's value of it.
inline bool known(double value, std::string_view cell) {
    if (std::isnormal(value)) {
        return true;
    }
    const char* const last = cell.data() + cell.size();
    return value == 0 && onlyZeros(cell.data() + (cell.substr(0, 1) == "+"), last);
}

inline bool readNumber(std::string_view cell, double& value) {
    const char* const last = cell.data() + cell.size();
    double scanned = 0;
    const char* const stop = scanNumber(cell.data(), last, scanned);
    // An empty cell may have no data at all: null, like a failed scan.
    if (stop != nullptr && stop == last && known(scanned, cell)) {
        value = scanned;
        return true;
    }
    return cli::readNumber(cell, value);
}

// The number in a row's field, as readNumber reads it: the fast path's,
// where it read it whole and it is known to be readNumber's.
inline bool numberIn(const CsvRow& row, std::size_t field, double& value) {
    if (field < row.numbers.size()) {
        const double scanned = row.numbers[field];
        if (std::isnormal(scanned) || (!std::isnan(scanned) && known(scanned, row.fields[field]))) {
            value = scanned;
            return true;
        }
    }
    return readNumber(row.fields[field], value);
}

// The numbers of a row's `count` fields `at`, into `values`, as numberIn
// reads them; false where one is no number.
inline bool numbersIn(const CsvRow& row, const std::size_t* at, std::size_t count, double* values) {
    if (row.numbers.size() != row.fields.size()) { // a row that libcsv read
        for (std::size_t k = 0; k < count; ++k) {
            if (!numberIn(row, at[k], values[k])) {
                return false;
            }
        }
        return true;
    }
    const double* const numbers = row.numbers.data();
    bool normal = true;
    for (std::size_t k = 0; k < count; ++k) {
        values[k] = numbers[at[k]];
        normal &= std::isnormal(values[k]);
    }
    for (std::size_t k = 0; !normal && k < count; ++k) {
        if (!std::isnormal(values[k]) && !numberIn(row, at[k], values[k])) {
            return false;
        }
    }
    return true;
}

} // namespace bpnet::cli::fast
