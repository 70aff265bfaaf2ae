// A file descriptor that the tool reads or writes by hand, closed when it
// goes, and a write of every byte.
#pragma once

#include <string_view>

namespace bpnet::cli {

struct Descriptor {
    explicit Descriptor(int number) : number(number) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int number;
};

// Writes all of `text`, again where a signal interrupts; 0, or the errno
// of the write that failed (ENOSPC for one that wrote nothing).
int writeAll(int descriptor, std::string_view text);

} // namespace bpnet::cli
