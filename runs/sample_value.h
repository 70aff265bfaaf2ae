// Conversion of one token of a sample line to its value.
#pragma once

#include <string_view>

namespace bpnet::detail {

// The value of a token, by definition: atof's answer for its characters,
// read as a C string (an embedded null ends it), from its full length.
double convertWithAtof(std::string_view token);

// The same value, sooner: by the fast paths where they apply (plain
// decimals, exactly rounded as atof rounds them), else by atof itself.
// `token` is not empty.
double convertValue(std::string_view token);

} // namespace bpnet::detail
