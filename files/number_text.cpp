/*
 * Turns floats and ints into text and back without losing a bit. Finite numbers and infinities go
 * through std::to_chars and std::from_chars, while a not-a-number is taken apart into sign and
 * mantissa bits by hand, so appendFloat and readNaN must change together. The readers accept a
 * token only when it is used up to its last character.
 */
#include "files/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace bpnet::detail {
namespace {

constexpr std::uint32_t signBit = 0x80000000;
constexpr std::uint32_t exponentBits = 0x7f800000;
constexpr std::uint32_t payloadBits = 0x007fffff;
constexpr std::uint32_t quietNaN = 0x7fc00000; // what arithmetic makes, and "nan" reads as

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// "nan", "-nan", "nan(0x...)" or "-nan(0x...)" with a payload other than 0.
bool readNaN(std::string_view token, float& value) {
    const bool negative = !token.empty() && token.front() == '-';
    token.remove_prefix(negative);
    std::uint32_t bits = quietNaN;
    if (token.substr(0, 3) != "nan") {
        return false;
    }
    token.remove_prefix(3);
    if (!token.empty()) {
        // The closing bracket rules out a bare "(0x", so the size is at least 4 and the
        // subtraction below cannot wrap; "(0x1)" leaves the digit "1".
        if (token.substr(0, 3) != "(0x" || token.back() != ')') {
            return false;
        }
        const std::string_view digits = token.substr(3, token.size() - 4);
        std::uint32_t payload = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), payload, 16);
        // A payload of 0 would give the bits of an infinity, and one above 0x7fffff would spill
        // into the exponent.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
            payload == 0 || payload > payloadBits) {
            return false;
        }
        bits = exponentBits | payload;
    }
    value = floatOfBits(negative ? bits | signBit : bits);
    return true;
}

} // namespace

void appendFloat(std::string& out, float value) {
    char text[32];
    char* end = text;
    if (std::isnan(value)) {
        const std::uint32_t bits = bitsOf(value);
        const char* name = bits & signBit ? "-nan" : "nan";
        end = std::copy(name, name + std::strlen(name), text);
        // So 0xffc00000 becomes "-nan" and 0x7f800001 becomes "nan(0x1)". The longest form,
        // "-nan(0x7fffff)", has 14 characters and fits the buffer.
        if ((bits & ~signBit) != quietNaN) {
            *end++ = '(';
            *end++ = '0';
            *end++ = 'x';
            end = std::to_chars(end, text + sizeof text, bits & payloadBits, 16).ptr;
            *end++ = ')';
        }
    } else {
        end = std::to_chars(text, text + sizeof text, value).ptr;
    }
    out.append(text, end);
}

void appendInt(std::string& out, int value) {
    char text[16];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

bool readFloat(std::string_view token, float& value) {
    // Caught first because std::from_chars takes "nan" forms itself, without a promise to keep the
    // payload.
    if (token.find("nan") != std::string_view::npos) {
        return readNaN(token, value);
    }
    const char* last = token.data() + token.size();
    // The value can change even when the answer is false: "12x" stores 12, then fails because the
    // end is not reached.
    const auto [end, error] = std::from_chars(token.data(), last, value);
    return !token.empty() && error == std::errc() && end == last;
}

bool readInt(std::string_view token, int& value) {
    const char* last = token.data() + token.size();
    const auto [end, error] = std::from_chars(token.data(), last, value);
    return !token.empty() && error == std::errc() && end == last;
}

} // namespace bpnet::detail
