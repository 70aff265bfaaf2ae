// JSON as the tool writes and reads it: strings, numbers, arrays and
// objects; the parts of a cross-validation or a search are read back with
// it. A number keeps its text, so that a double written with 17 digits
// reads back to its bits.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bpnet::cli {

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;             // a number's digits, a string's characters, "true" or "false"
    std::vector<JsonValue> items; // an array's
    std::vector<std::pair<std::string, JsonValue>> members; // an object's

    // The member of an object named `name`; throws std::runtime_error where
    // there is none.
    const JsonValue& operator[](std::string_view name) const;
    double number() const; // throws std::runtime_error for another kind
    long whole() const;    // a number without a fraction
    const std::string& string() const;
    const std::vector<JsonValue>& array() const;
};

// Throws std::runtime_error, with the column, where `text` is not one JSON
// value.
JsonValue parseJson(std::string_view text);

std::string jsonString(const std::string& text);
std::string jsonNumber(double value);  // 9 significant digits, null where not finite
std::string exactNumber(double value); // 17: reads back to the same double

} // namespace bpnet::cli
