// Numbers as the tool writes them: the shortest text that reads back to the
// same value, in every locale.
#pragma once

#include <charconv>
#include <string>

namespace bpnet::cli {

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
