// Reading a sample file one sample line at a time, by the rules that the
// training and evaluation runs follow: a line feed ends a line, and a
// carriage return directly before it belongs to the line end; a pass over
// the file ends at its end or at its first empty line. The file is read in
// large blocks, and one pass holds no more than a block and a line. Nothing
// here throws but std::bad_alloc.
#pragma once

#include "bpnet/export.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace bpnet {

class BPNET_API SampleReader {
public:
    // Opens `path` for reading. A file that cannot be opened, or a folder,
    // leaves the reader closed, and a closed reader gives no sample.
    explicit SampleReader(const char* path);
    ~SampleReader();
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    bool isOpen() const { return descriptor >= 0; }

    // The next sample line of the current pass, without its line end; false
    // at the end of the file or at an empty line, which end the pass. The
    // line stays valid until the next call.
    bool nextSample(std::string_view& line);

    // Starts the next pass at the beginning of the file.
    void rewind();

    void close(); // a closed reader gives no sample

private:
    // The first line feed among the `unread` bytes from `begin`, or null.
    const char* findLineFeed(const char* begin, std::size_t unread) const;
    void readMore();

    int descriptor = -1;
    std::int64_t sizeWhenOpened = 0; // of a regular file, else 0
    std::int64_t readPosition = 0;
    std::vector<char> buffer;
    std::size_t unreadBegin = 0; // unread bytes are buffer[unreadBegin, unreadEnd)
    std::size_t unreadEnd = 0;
    bool endOfFile = false;
};

} // namespace bpnet
