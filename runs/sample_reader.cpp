#include "bpnet/sample_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bpnet {
namespace {
constexpr std::size_t initialBufferSize = 1 << 16;
}

SampleReader::SampleReader(const char* path) : descriptor(::open(path, O_RDONLY | O_CLOEXEC)) {
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
        failure = errno;
        close();
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        failure = EISDIR;
        close();
        return;
    }
    if (S_ISREG(status.st_mode)) {
        sizeWhenOpened = status.st_size;
    }
    buffer.resize(initialBufferSize);
}

SampleReader::~SampleReader() {
    close();
}

void SampleReader::close() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

bool SampleReader::nextSample(std::string_view& line) {
    if (!isOpen() || failure != 0) {
        return false;
    }
    for (;;) {
        const char* begin = buffer.data() + unreadBegin;
        const std::size_t unread = unreadEnd - unreadBegin;
        if (const char* feed = findLineFeed(begin, unread)) {
            std::size_t length = feed - begin;
            unreadBegin += length + 1;
            if (length > 0 && begin[length - 1] == '\r') {
                --length;
            }
            if (length > longestLine) {
                return fail(EOVERFLOW);
            }
            line = std::string_view(begin, length);
            lines += length > 0;
            return length > 0;
        }
        if (endOfFile) {
            // A last line without a line feed keeps every character.
            if (unread > longestLine) {
                return fail(EOVERFLOW);
            }
            line = std::string_view(begin, unread);
            unreadBegin = unreadEnd;
            lines += unread > 0;
            return unread > 0;
        }
        // The unread bytes are the start of one line (and perhaps its
        // carriage return): too many of them make too long a line.
        if (unread > longestLine + 1) {
            return fail(EOVERFLOW);
        }
        readMore();
        if (failure != 0) {
            return false;
        }
    }
}

bool SampleReader::fail(int error) {
    failure = error;
    return false;
}

std::string SampleReader::errorMessage() const {
    if (failure == EOVERFLOW) {
        return "the line is longer than " + std::to_string(longestLine) + " bytes";
    }
    return failure == 0 ? "" : std::strerror(failure);
}

// Short lines are common, and a call to memchr costs more than they do: the
// first 16 bytes are searched in place where the buffer holds them (bytes
// beyond the unread ones are left over from before, and ignored).
const char* SampleReader::findLineFeed(const char* begin, std::size_t unread) const {
#if defined(__SSE2__)
    constexpr std::size_t window = 16;
    if (static_cast<std::size_t>(begin - buffer.data()) + window <= buffer.size()) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        const int feeds = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        if (feeds != 0 || unread <= window) {
            const auto first = static_cast<std::size_t>(__builtin_ctz(feeds | 1 << window));
            return first < unread ? begin + first : nullptr;
        }
        return static_cast<const char*>(std::memchr(begin + window, '\n', unread - window));
    }
#endif
    return static_cast<const char*>(std::memchr(begin, '\n', unread));
}

// Moves the unread bytes to the front, grows the buffer if a line fills it,
// and appends what the file holds next. A regular file is known to end once
// as much was read as it held when it was opened, which saves the read that
// would find nothing. A read that fails is an error, not the end.
void SampleReader::readMore() {
    const std::size_t unread = unreadEnd - unreadBegin;
    std::memmove(buffer.data(), buffer.data() + unreadBegin, unread);
    unreadBegin = 0;
    unreadEnd = unread;
    if (buffer.size() - unread < initialBufferSize / 2) {
        buffer.resize(buffer.size() * 2);
    }
    ssize_t got;
    do {
        got = ::pread(descriptor, buffer.data() + unreadEnd, buffer.size() - unreadEnd,
                      static_cast<off_t>(readPosition));
        if (got < 0 && errno == ESPIPE) { // not seekable: read on from where it stands
            seekable = false;
            got = ::read(descriptor, buffer.data() + unreadEnd, buffer.size() - unreadEnd);
        }
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        failure = errno;
        return;
    }
    unreadEnd += static_cast<std::size_t>(got);
    readPosition += got;
    endOfFile = got == 0 || (sizeWhenOpened > 0 && readPosition >= sizeWhenOpened);
}

void SampleReader::rewind() {
    unreadBegin = 0;
    unreadEnd = 0;
    endOfFile = false;
    lines = 0;
    if (isOpen()) { // else the open's error stays
        failure = !seekable && readPosition > 0 ? ESPIPE : 0;
    }
    readPosition = 0;
}

} // namespace bpnet
