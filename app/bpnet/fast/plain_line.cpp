#include "plain_line.h"

#include "number_scan.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace bpnet::cli::fast {
namespace {

constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Letters and signs that a number's text may hold: digits, points, signs,
// exponents, and the letters and brackets of inf, infinity and nan(...).
bool mayBeInANumber(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("+-._()", c) != nullptr;
}

} // namespace

PlainLines::PlainLines(char delimiter)
    : delimiter(delimiter), numbersEndAtIt(!mayBeInANumber(delimiter) && delimiter != '\0') {}

// A field that is not a number read to the delimiter: blanks before and
// after it taken off, a quote or a CR refused. Returns where it ends (at
// the delimiter), or null for a line that is for libcsv.
const char* PlainLines::otherField(const char* p, const char* stop,
                                   std::vector<std::string_view>& fields,
                                   std::vector<double>& numbers) const {
    while (p != stop && isBlank(*p) && *p != delimiter) {
        ++p;
    }
    const char* const start = p;
    for (; *p != delimiter; ++p) { // the delimiter after the line stops it
        if (*p == '"' || *p == '\r') {
            return nullptr;
        }
    }
    const char* last = p;
    while (last != start && isBlank(last[-1])) {
        --last;
    }
    fields.emplace_back(start, static_cast<std::size_t>(last - start));
    numbers.push_back(unknown);
    return p;
}

PlainLine PlainLines::split(const char* begin, const char* end, std::vector<char>& text,
                            std::vector<std::string_view>& fields,
                            std::vector<double>& numbers) const {
    if (end != begin && end[-1] == '\r') {
        --end; // CR LF: the CR ends the row, and the LF after it ends none
    }
    const std::size_t length = static_cast<std::size_t>(end - begin);
    text.resize(length + 1);
    char* const copy = text.data();
    std::memcpy(copy, begin, length);
    copy[length] = delimiter; // ends the scan of the last field
    const char* const stop = copy + length;
    fields.clear();
    numbers.clear();
    for (const char* p = copy;; ++p) { // at a field's start
        double value;
        bool known = false;
        const char* const number =
            numbersEndAtIt && !isBlank(*p) ? scanNumber(p, stop, value, known) : nullptr;
        if (number && *number == delimiter) {
            fields.emplace_back(p, static_cast<std::size_t>(number - p));
            numbers.push_back(known ? value : unknown);
            p = number;
        } else {
            p = otherField(p, stop, fields, numbers);
            if (!p) {
                return PlainLine::Other;
            }
        }
        if (p == stop) {
            return fields.size() == 1 && fields[0].empty() ? PlainLine::Blank : PlainLine::Row;
        }
    }
}

} // namespace bpnet::cli::fast
