// What the tool says of a sample file of the library's own format that a
// SampleReader could not read to its end.
#pragma once

#include <bpnet/sample_reader.h>
#include <string>

namespace bpnet::cli {

// Throws UserError where the reader stopped short of the end of `path`:
// "samples.txt:7: the line is longer than 16777216 bytes", "samples.txt:
// cannot be read: Input/output error", "folder: is a folder, not a data
// file".
void refuseIfUnread(const SampleReader& file, const std::string& path);

} // namespace bpnet::cli
