// A sample file read in large blocks, one pass of samples at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace bpnet::detail {

class SampleFile {
public:
    // Opens `path` for reading; a directory does not open.
    explicit SampleFile(const char* path);
    ~SampleFile();
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    bool isOpen() const { return descriptor >= 0; }

    // The next sample of the current pass: false at the end of the file or
    // at an empty line, which end the pass. The line comes without its line
    // feed and without a carriage return directly before it; it stays valid
    // until the next call.
    bool nextSample(std::string_view& line);

    // Starts the next pass at the beginning of the file.
    void rewind();

    void close();

private:
    // The first line feed among the `unread` bytes from `begin`, or null.
    const char* findLineFeed(const char* begin, std::size_t unread) const;
    void readMore();

    int descriptor = -1;
    off_t sizeWhenOpened = 0; // of a regular file, else 0
    off_t readPosition = 0;
    std::vector<char> buffer;
    std::size_t unreadBegin = 0; // unread bytes are buffer[unreadBegin, unreadEnd)
    std::size_t unreadEnd = 0;
    bool endOfFile = false;
};

} // namespace bpnet::detail
