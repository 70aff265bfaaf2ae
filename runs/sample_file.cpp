#include "sample_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bpnet::detail {
namespace {
constexpr std::size_t initialBufferSize = 1 << 16;
}

SampleFile::SampleFile(const char* path) : descriptor(::open(path, O_RDONLY | O_CLOEXEC)) {
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close();
        return;
    }
    if (S_ISREG(status.st_mode)) {
        sizeWhenOpened = status.st_size;
    }
    buffer.resize(initialBufferSize);
}

SampleFile::~SampleFile() {
    close();
}

void SampleFile::close() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

bool SampleFile::nextSample(std::string_view& line) {
    if (!isOpen()) {
        return false;
    }
    for (;;) {
        const char* begin = buffer.data() + unreadBegin;
        const std::size_t unread = unreadEnd - unreadBegin;
        if (const void* feed = std::memchr(begin, '\n', unread)) {
            std::size_t length = static_cast<const char*>(feed) - begin;
            unreadBegin += length + 1;
            if (length > 0 && begin[length - 1] == '\r') {
                --length;
            }
            line = std::string_view(begin, length);
            return length > 0;
        }
        if (endOfFile) {
            // A last line without a line feed keeps every character.
            line = std::string_view(begin, unread);
            unreadBegin = unreadEnd;
            return unread > 0;
        }
        readMore();
    }
}

// Moves the unread bytes to the front, grows the buffer if a line fills it,
// and appends what the file holds next. A regular file is known to end once
// as much was read as it held when it was opened, which saves the read that
// would find nothing.
void SampleFile::readMore() {
    const std::size_t unread = unreadEnd - unreadBegin;
    std::memmove(buffer.data(), buffer.data() + unreadBegin, unread);
    unreadBegin = 0;
    unreadEnd = unread;
    if (buffer.size() - unread < initialBufferSize / 2) {
        buffer.resize(buffer.size() * 2);
    }
    ssize_t got;
    do {
        got =
            ::pread(descriptor, buffer.data() + unreadEnd, buffer.size() - unreadEnd, readPosition);
        if (got < 0 && errno == ESPIPE) { // not seekable: read on from where it stands
            got = ::read(descriptor, buffer.data() + unreadEnd, buffer.size() - unreadEnd);
        }
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        unreadEnd += static_cast<std::size_t>(got);
        readPosition += got;
    }
    endOfFile = got <= 0 || (sizeWhenOpened > 0 && readPosition >= sizeWhenOpened);
}

void SampleFile::rewind() {
    unreadBegin = 0;
    unreadEnd = 0;
    readPosition = 0;
    endOfFile = false;
}

} // namespace bpnet::detail
