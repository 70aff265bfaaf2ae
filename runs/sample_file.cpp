// A text sample file as a source: SampleReader's lines, parsed by the layout.
#include "bpnet/sample_source.h"

#include <cerrno>
#include <string>

namespace bpnet {

// Feeds a network from a text file: beginPass rewinds the reader, and each next parses one line
// into the network until the reader reports the end of the pass or a failure.
SampleSource::~SampleSource() = default;

SampleFile::SampleFile(const char* path, int layout, ReadErrors readErrors)
    : path_(path), layout(layout), readErrors(readErrors), reader(path) {}

void SampleFile::beginPass(SampleOrder order, std::uint64_t, std::uint64_t) {
    if (order == SampleOrder::Shuffled) {
        throw SampleError(path_ + ": a text sample file is read in file order; write it into a "
                                  "sample table to shuffle it");
    }
    if (!reader.isOpen() && readErrors == ReadErrors::Throw) {
        throw SampleError(path_ + ": cannot be opened: " + reader.errorMessage());
    }
    reader.rewind();
}

bool SampleFile::next(Network& nn) {
    std::string_view line;
    if (!reader.nextSample(line)) {
        // A false from the reader means either the end of the pass or a failure; a nonzero error
        // tells them apart, and with EndThePass both end the pass quietly.
        if (reader.error() != 0 && readErrors == ReadErrors::Throw) {
            const bool longLine = reader.error() == EOVERFLOW;
            throw SampleError(path_ + ":" + std::to_string(reader.lineNumber()) + ": " +
                              (longLine ? "" : "cannot be read: ") + reader.errorMessage());
        }
        return false;
    }
    nn.parseSample(line, layout);
    return true;
}

} // namespace bpnet
