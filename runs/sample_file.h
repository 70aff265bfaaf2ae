// A sample file read in large blocks, one pass of samples at a time.
#pragma once

#include <cstddef>
#include <fstream>
#include <string_view>
#include <vector>

namespace bpnet::detail {

class SampleFile {
public:
    // Opens `path` for reading; a directory does not open.
    explicit SampleFile(const char* path);

    bool isOpen() const { return file.is_open(); }

    // The next sample of the current pass: false at the end of the file or
    // at an empty line, which end the pass. The line comes without its line
    // feed and without a carriage return directly before it; it stays valid
    // until the next call.
    bool nextSample(std::string_view& line);

    // Starts the next pass at the beginning of the file.
    void rewind();

    void close() { file.close(); }

private:
    void readMore();

    std::filebuf file;
    std::vector<char> buffer;
    std::size_t unreadBegin = 0; // unread bytes are buffer[unreadBegin, unreadEnd)
    std::size_t unreadEnd = 0;
    bool endOfFile = false;
};

} // namespace bpnet::detail
