// What the bpnet tool reports to its user: a message, and the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace bpnet::cli {

// Bad data, a file that cannot be read or written, a model that does not
// fit the data: the message names the file, and where it can the line and
// the column. Exit status 1.
struct UserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace bpnet::cli
