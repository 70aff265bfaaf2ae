// Numbers as the tool writes them: the shortest text that reads back to the
// same value, in every locale.
#pragma once

#include "reports/fast/shortest_float.h"

#include <charconv>
#include <string>

namespace bpnet::cli {

// A float's text, as std::to_chars writes it, in less time.
inline void appendNumber(std::string& text, float value) {
    char buffer[fast::floatTextRoom];
    text.append(buffer, static_cast<std::size_t>(fast::writeShortest(buffer, value)));
}

template <typename Number> void appendNumber(std::string& text, Number value) {
    char digits[32];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

template <typename Number> std::string numberText(Number value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

} // namespace bpnet::cli
