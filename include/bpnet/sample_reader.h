// Reading a sample file one sample line at a time, by the rules that the
// training and evaluation runs follow: a line feed ends a line, and a
// carriage return directly before it belongs to the line end; a pass over
// the file ends at its end or at its first empty line. The file is read in
// large blocks, and one pass holds no more than a block and a line; a line
// longer than longestLine ends the pass with an error, so that a file
// without line ends (/dev/zero) cannot fill the memory. A pass also ends
// where the file cannot be read; error() tells such an end from the end of
// the file. Nothing here throws but std::bad_alloc.
#pragma once

#include "bpnet/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bpnet {

class BPNET_API SampleReader {
public:
    // The longest line a reader takes, without its line end: 16 MiB.
    static constexpr std::size_t longestLine = std::size_t(1) << 24;

    // Opens `path` for reading. A file that cannot be opened, or a folder,
    // leaves the reader closed, with the reason in error(); a closed reader
    // gives no sample.
    explicit SampleReader(const char* path);
    ~SampleReader();
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    bool isOpen() const { return descriptor >= 0; }

    // The next sample line of the current pass, without its line end; false
    // at the end of the file or at an empty line, which end the pass, and
    // where the file cannot be read on (error() then says why). The line
    // stays valid until the next call.
    bool nextSample(std::string_view& line);

    // Starts the next pass at the beginning of the file, clearing an error
    // of the pass before (not that of the open). A file that cannot seek (a
    // pipe) cannot start again once read: its next pass fails with ESPIPE.
    void rewind();

    void close(); // a closed reader gives no sample; error() stays

    // Why the reader stopped short of the end of the file: 0 where it did
    // not, else an errno value: that of the failed open or read (EIO, for
    // instance), EISDIR for a folder, EOVERFLOW for a line longer than
    // longestLine, ESPIPE for a pass after rewind of a pipe.
    int error() const { return failure; }
    // The error in words: the system's ("Input/output error"), or "the
    // line is longer than 16777216 bytes" for EOVERFLOW; empty for none.
    std::string errorMessage() const;
    // The lines given in this pass, or where error() is set, the number of
    // the line (from 1) that could not be read.
    long lineNumber() const { return lines + (failure != 0); }

private:
    // The first line feed among the `unread` bytes from `begin`, or null.
    const char* findLineFeed(const char* begin, std::size_t unread) const;
    void readMore();
    // Ends the pass with `error`; returns false, for nextSample.
    bool fail(int error);

    int descriptor = -1;
    std::int64_t sizeWhenOpened = 0; // of a regular file, else 0
    std::int64_t readPosition = 0;
    std::vector<char> buffer;
    std::size_t unreadBegin = 0; // unread bytes are buffer[unreadBegin, unreadEnd)
    std::size_t unreadEnd = 0;
    bool endOfFile = false;
    bool seekable = true; // false once a pread found the file a pipe
    int failure = 0;      // error()
    long lines = 0;       // given in this pass
};

// The number of values in a sample line as Network::parseSample splits it:
// its runs of characters other than space and comma.
BPNET_API std::size_t sampleValueCount(std::string_view line);

} // namespace bpnet
