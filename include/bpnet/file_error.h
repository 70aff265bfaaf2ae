// What the library's file operations throw, and how their messages quote
// what a file held.
#pragma once

#include "bpnet/export.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace bpnet {

// A file that cannot be read or written as asked: the message names the
// file, where it applies the line, and what was wrong or the system's
// reason, such as "answers.csv: cannot be written: No space left on device".
struct BPNET_API FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `text` as a message quotes it: in double quotes, its first 60 bytes (then
// "..."; a UTF-8 character is not cut), a quote or a backslash escaped with
// a backslash and a control character written \xNN.
BPNET_API std::string quoted(std::string_view text);

} // namespace bpnet
