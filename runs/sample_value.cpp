// The value of a token: what atof gives for its characters.
#include "runs/sample_value.h"

#include <cstdlib>
#include <string>

namespace bpnet::detail {

// The answer of atof for the token's characters, read as a C string (an
// embedded null ends it), from the token's full length.
double convertWithAtof(std::string_view token) {
    char buff[64];
    if (token.size() < sizeof buff) {
        token.copy(buff, token.size());
        buff[token.size()] = '\0';
        return std::atof(buff);
    }
    return std::atof(std::string(token).c_str());
}

} // namespace bpnet::detail
