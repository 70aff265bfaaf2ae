// A token's value by the fast paths where they apply, else by atof.
#include "runs/fast/decimal_scan.h"
#include "runs/sample_value.h"

#include <charconv>

namespace bpnet::detail {

// Plain decimals take fast, exactly rounded paths, which agree with atof on
// them; every other form (leading white space, a '+', hexadecimal, inf, nan,
// trailing characters) goes to atof itself.
double convertValue(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    double value;
    if (scanShortDecimal(first, last, value) == last) {
        return value;
    }
    const char* digits = (first[0] == '-' && token.size() > 1) ? first + 1 : first;
    if (isDigit(*digits) || *digits == '.') {
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
            return value;
        }
    }
    return convertWithAtof(token);
}

} // namespace bpnet::detail
