#include "sample_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace bpnet::detail {
namespace {
constexpr std::size_t initialBufferSize = 1 << 16;
}

SampleFile::SampleFile(const char* path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        file.open(path, std::ios::in);
    }
    if (file.is_open()) {
        buffer.resize(initialBufferSize);
    }
}

bool SampleFile::nextSample(std::string_view& line) {
    if (!file.is_open()) {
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
// and appends what the file holds next.
void SampleFile::readMore() {
    const std::size_t unread = unreadEnd - unreadBegin;
    std::memmove(buffer.data(), buffer.data() + unreadBegin, unread);
    unreadBegin = 0;
    unreadEnd = unread;
    if (buffer.size() - unread < initialBufferSize / 2) {
        buffer.resize(buffer.size() * 2);
    }
    const std::streamsize got = file.sgetn(buffer.data() + unreadEnd,
                                           static_cast<std::streamsize>(buffer.size() - unreadEnd));
    if (got <= 0) {
        endOfFile = true;
    } else {
        unreadEnd += static_cast<std::size_t>(got);
    }
}

void SampleFile::rewind() {
    unreadBegin = 0;
    unreadEnd = 0;
    endOfFile = false;
    file.pubseekpos(0, std::ios::in);
}

} // namespace bpnet::detail
