/*
 * Closes owned descriptors and turns partial writes into whole ones or an errno.
 */
#include "system/descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace bpnet::cli {

Descriptor::~Descriptor() {
    if (number >= 0) {
        ::close(number);
    }
}

int writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that returns zero sets no errno, so ENOSPC stands in and ends the loop.
            return written < 0 ? errno : ENOSPC;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace bpnet::cli
