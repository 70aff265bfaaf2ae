#include "data/fast/plain_line.h"

#include "data/fast/number_scan.h"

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

// Whether a finite number may begin with `c`; the letters of inf and nan
// begin none that readNumber takes.
bool mayBeginAFiniteNumber(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

} // namespace

PlainLines::PlainLines(char delimiter)
    : delimiter(delimiter), numbersEndAtIt(!mayBeInANumber(delimiter) && delimiter != '\0') {}

// A field that is not a number read to the delimiter: blanks before and
// after it taken off, or a quoted one (quotedField). Returns where it ends
// (at the delimiter), or null where the line is for libcsv: at a quote
// within an unquoted field, or a CR.
char* PlainLines::otherField(char* p, const char* stop, std::string_view& field,
                             double& number) const {
    number = unknown;
    while (p != stop && isBlank(*p) && *p != delimiter) {
        ++p;
    }
    if (*p == '"') {
        return quotedField(p, stop, field, number);
    }
    char* const start = p;
    for (; *p != delimiter; ++p) { // the delimiter after the line stops it
        if (*p == '"' || *p == '\r') {
            return nullptr;
        }
    }
    const char* last = p;
    while (last != start && isBlank(last[-1])) {
        --last;
    }
    field = std::string_view(start, static_cast<std::size_t>(last - start));
    return p;
}

// A field in quotes, from its opening quote: its text is what stands
// between them, each doubled quote made one, written over the copy from
// the opening quote on; blanks may follow the closing quote. Returns where
// it ends (at the delimiter), or null where the quotes do not close on this
// line, or where anything else follows them (libcsv refuses that).
char* PlainLines::quotedField(char* p, const char* stop, std::string_view& field,
                              double& number) const {
    char* out = p;
    const char* from = p + 1;
    for (;;) {
        const char* const quote =
            static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(stop - from)));
        if (!quote) {
            return nullptr;
        }
        std::memmove(out, from, static_cast<std::size_t>(quote - from));
        out += quote - from;
        if (quote[1] != '"') { // the closing quote (the delimiter stands after the line)
            from = quote + 1;
            break;
        }
        *out++ = '"';
        from = quote + 2;
    }
    char* after = p + (from - p); // from, writable
    while (after != stop && isBlank(*after) && *after != delimiter) {
        ++after;
    }
    if (after != stop && *after != delimiter) {
        return nullptr;
    }
    field = std::string_view(p, static_cast<std::size_t>(out - p));
    double value;
    if (!field.empty() && mayBeginAFiniteNumber(*p) && scanNumber(p, out, value) == out) {
        number = value;
    }
    return after;
}

// Flattened: fast_float's steps are inlined into the loop, where its
// options are constants; called, its general form takes about a third more
// of the pass.
[[gnu::flatten]] PlainLine PlainLines::split(const char* begin, const char* end,
                                             std::vector<char>& text,
                                             std::vector<std::string_view>& fields,
                                             std::vector<double>& numbers) const {
    if (end != begin && end[-1] == '\r') {
        --end; // CR LF: the CR ends the row, and the LF after it ends none
    }
    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (text.size() <= length) {
        text.resize(length + 1 + length / 2);
    }
    char* const copy = text.data();
    std::memcpy(copy, begin, length);
    copy[length] = delimiter; // ends the scan of the last field
    const char* const stop = copy + length;
    // The fields go straight into the vectors, which keep the size of the
    // row before, grown where a row has more.
    std::size_t count = 0, room = fields.size();
    numbers.resize(room);
    for (char* p = copy;; ++p) { // at a field's start
        if (count == room) {
            room += 16 + room / 2;
            fields.resize(room);
            numbers.resize(room);
        }
        double value;
        const char* const number =
            numbersEndAtIt && mayBeginAFiniteNumber(*p) ? scanNumber(p, stop, value) : nullptr;
        if (number && *number == delimiter) {
            fields[count] = std::string_view(p, static_cast<std::size_t>(number - p));
            numbers[count] = value;
            p += number - p;
        } else {
            p = otherField(p, stop, fields[count], numbers[count]);
            if (!p) {
                return PlainLine::Other;
            }
        }
        ++count;
        if (p == stop) {
            fields.resize(count);
            numbers.resize(count);
            return count == 1 && fields[0].empty() ? PlainLine::Blank : PlainLine::Row;
        }
    }
}

} // namespace bpnet::cli::fast
