/*
 * Reads a JSON value by recursive descent, and writes strings and numbers as JSON text. The
 * parser's methods share one position: each starts reading there and leaves it just past what it
 * took, and an error reports it as a column. A number is checked while parsing but kept as its
 * text, and becomes a double or a long only when an accessor is asked for it. The accessors throw
 * where the value is of another kind.
 */
#include "reports/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace bpnet::cli {
namespace {

class Parser {
public:
    // Keeps only a view, so the characters must outlive the parser.
    explicit Parser(std::string_view text) : text(text) {}

    JsonValue whole() {
        JsonValue value = parse();
        skipBlanks();
        if (at < text.size()) {
            fail("nothing may follow the value");
        }
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("column " + std::to_string(at + 1) + ": " + what);
    }
    // A line break is not a blank here: the whole value stands on one line, which is why a column
    // is enough to place an error.
    void skipBlanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) {
            ++at;
        }
    }
    // Blanks before `c` are passed over even when it is not there, so a failing expect names the
    // column of the character found instead.
    bool take(char c) {
        skipBlanks();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) {
            fail(std::string("expected '") + c + "'");
        }
    }
    JsonValue parse() {
        skipBlanks();
        if (at >= text.size()) {
            fail("a value is missing");
        }
        const char c = text[at];
        if (c == '{') {
            return object();
        }
        if (c == '[') {
            return array();
        }
        if (c == '"') {
            return {JsonValue::Kind::String, string(), {}, {}};
        }
        // The word itself becomes the value's text, which is how true and false are told apart.
        // substr stops at the end of the text, so a cut-off word such as "tru" just does not
        // match.
        for (const char* word : {"null", "true", "false"}) {
            if (text.substr(at, std::char_traits<char>::length(word)) == word) {
                at += std::char_traits<char>::length(word);
                return {word[0] == 'n' ? JsonValue::Kind::Null : JsonValue::Kind::Boolean,
                        word,
                        {},
                        {}};
            }
        }
        return number();
    }
    JsonValue object() {
        JsonValue value{JsonValue::Kind::Object, "", {}, {}};
        expect('{');
        if (take('}')) {
            return value;
        }
        // A comma must be followed by another member: in {"a":1,} string() meets the brace and
        // fails.
        do {
            // string() passes over no blanks itself; it wants the quote right at the position.
            skipBlanks();
            std::string name = string();
            expect(':');
            // Members keep their order in the text, and a repeated name is added again rather than
            // replacing the first.
            value.members.emplace_back(std::move(name), parse());
        } while (take(','));
        expect('}');
        return value;
    }
    JsonValue array() {
        JsonValue value{JsonValue::Kind::Array, "", {}, {}};
        expect('[');
        if (take(']')) {
            return value;
        }
        do {
            value.items.push_back(parse());
        } while (take(','));
        expect(']');
        return value;
    }
    std::string string() {
        if (at >= text.size() || text[at] != '"') {
            fail("expected a string");
        }
        std::string result;
        // The first step passes the opening quote. Every branch leaves the position on the last
        // character it used, and the loop's own step moves past it.
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] != '\\') {
                result += text[at];
                continue;
            }
            if (++at >= text.size()) {
                // The text ended after a backslash; the check below the loop then reports the open
                // string.
                break;
            }
            const char escaped = text[at];
            if (escaped == 'u' && at + 4 < text.size()) {
                unsigned code = 0;
                std::from_chars(text.data() + at + 1, text.data() + at + 5, code, 16);
                result += static_cast<char>(code); // the tool escapes control characters alone
                at += 4;
            } else {
                // A quote, a backslash or a slash after the backslash stands for itself.
                result += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
        }
        if (at >= text.size()) {
            fail("a string is not closed");
        }
        ++at;
        return result;
    }
    JsonValue number() {
        const std::size_t begin = at;
        // Gathers whatever could belong to a number and leaves its form to from_chars, which must
        // use all of it: "1-2" is gathered whole, but from_chars stops at the minus, so it is
        // refused.
        while (at < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                text[at] == '+' || text[at] == '.' || text[at] == 'e' || text[at] == 'E')) {
            ++at;
        }
        double value;
        const char* end = text.data() + at;
        if (at == begin || std::from_chars(text.data() + begin, end, value).ptr != end) {
            // Back to the start, so that the error names the column where the value should begin.
            at = begin;
            fail("expected a value");
        }
        return {JsonValue::Kind::Number, std::string(text.substr(begin, at - begin)), {}, {}};
    }

    std::string_view text;
    std::size_t at = 0;
};

} // namespace

// Searches in the order of the text, so the first of two equal names is found. The parser gives
// members to objects alone; a value of another kind ends in the same error as a missing name.
const JsonValue& JsonValue::operator[](std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) {
            return value;
        }
    }
    throw std::runtime_error("there is no \"" + std::string(name) + "\"");
}

double JsonValue::number() const {
    double value = 0;
    if (kind != Kind::Number) {
        throw std::runtime_error("expected a number");
    }
    // from_chars reads a point as the decimal sign whatever the locale.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

long JsonValue::whole() const {
    const double value = number();
    // Judged by value, not by spelling: 3.0 and 1e3 pass, 2.5 does not.
    if (value != std::floor(value)) {
        throw std::runtime_error("expected a whole number, not " + text);
    }
    return static_cast<long>(value);
}

const std::string& JsonValue::string() const {
    if (kind != Kind::String) {
        throw std::runtime_error("expected a string");
    }
    return text;
}

const std::vector<JsonValue>& JsonValue::array() const {
    if (kind != Kind::Array) {
        throw std::runtime_error("expected an array");
    }
    return items;
}

JsonValue parseJson(std::string_view text) {
    return Parser(text).whole();
}

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        // Bytes of UTF-8 characters from 0x80 up would be negative in a signed char and pass for
        // control characters; as unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string jsonNumber(double value) {
    char text[32];
    // JSON has no way to write infinity or NaN. number() throws on the null when it is read back.
    if (!std::isfinite(value)) {
        return "null";
    }
    // Nine significant digits are enough to tell any two floats apart, though not any two doubles.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string exactNumber(double value) {
    char text[32];
    if (!std::isfinite(value)) {
        return "null";
    }
    // With 17 significant digits every finite double reads back as itself; 0.1 becomes
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

} // namespace bpnet::cli
