// Splitting a sample line into values and storing them by the layout.
#include "bpnet/network.h"
#include "sample_value.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace bpnet {

namespace detail {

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

// A plain decimal number takes the fast, exactly rounded from_chars path,
// which agrees with atof on it; every other form goes to atof itself.
double convertValue(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    const char* digits = (first[0] == '-' && token.size() > 1) ? first + 1 : first;
    if ((*digits >= '0' && *digits <= '9') || *digits == '.') {
        double value;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
            return value;
        }
    }
    return convertWithAtof(token);
}

} // namespace detail

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',';
}

} // namespace

void Network::parseSample(std::string_view line, int layout) {
    const int inputCount = layerSizes[0];
    const int outputCount = layerSizes[layerCount - 1];
    float* const first = layout == InputsFirst ? inputs : targets;
    float* const second = layout == InputsFirst ? targets : inputs;
    const int firstCount = layout == InputsFirst ? inputCount : outputCount;
    const int valueCount = inputCount + outputCount;

    std::size_t position = 0;
    for (int i = 0; i < valueCount; ++i) {
        while (position < line.size() && isSeparator(line[position])) {
            ++position;
        }
        if (position == line.size()) {
            return;
        }
        std::size_t end = position + 1;
        while (end < line.size() && !isSeparator(line[end])) {
            ++end;
        }
        const float value =
            static_cast<float>(detail::convertValue(line.substr(position, end - position)));
        if (i < firstCount) {
            first[i] = value;
        } else {
            second[i - firstCount] = value;
        }
        position = end;
    }
}

} // namespace bpnet
