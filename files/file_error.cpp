// How messages about files quote what a file held (bpnet/file_error.h).
#include "bpnet/file_error.h"

namespace bpnet {

std::string quoted(std::string_view text) {
    constexpr std::size_t most = 60;
    std::size_t length = text.size();
    if (length > most) {
        length = most;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80) {
            --length; // a UTF-8 character goes whole or not at all
        }
    }
    std::string result = "\"";
    for (const char c : text.substr(0, length)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            const char* hex = "0123456789abcdef";
            result += "\\x";
            result += hex[byte >> 4];
            result += hex[byte & 15];
        } else {
            result += c;
        }
    }
    return result + (length < text.size() ? "...\"" : "\"");
}

} // namespace bpnet
