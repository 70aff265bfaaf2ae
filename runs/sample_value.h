// Conversion of one token of a sample line to its value.
#pragma once

#include <string_view>

namespace bpnet::detail {

// atof's answer for the token's characters; `token` is not empty.
double convertValue(std::string_view token);

// Reads a short plain decimal from p; returns where it ends, or null for any
// other form. Its value is atof's for the same characters.
const char* scanShortDecimal(const char* p, const char* end, double& value);

// atof itself, for comparison with the fast paths.
double convertWithAtof(std::string_view token);

} // namespace bpnet::detail
