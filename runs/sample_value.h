// Conversion of one token of a sample line to its value.
#pragma once

#include <string_view>

namespace bpnet::detail {

// atof's answer for the token's characters; `token` is not empty.
double convertValue(std::string_view token);

// atof itself, for comparison with the fast paths.
double convertWithAtof(std::string_view token);

} // namespace bpnet::detail
