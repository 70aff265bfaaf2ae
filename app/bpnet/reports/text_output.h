// Where a command's text goes: standard output, or a file written through
// the library's AtomicFile (whole or not at all where it is a regular file,
// directly where it is a device or a pipe). The text is gathered in blocks
// of 64 KiB, and a block that cannot be written ends the command at once
// with the reason (a full disk, a pipe whose reader is gone).
#pragma once

#include <bpnet/atomic_file.h>
#include <optional>
#include <string>
#include <string_view>

namespace bpnet::cli {

class TextOutput {
public:
    // Opens `path`, or standard output where it is empty; a temporary file
    // is removed if a signal ends the process. Throws FileError where the
    // file cannot be written.
    explicit TextOutput(const std::string& path);
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // Throw UserError (standard output) or FileError (a file) where the text
    // cannot be written; finish also puts a file in place.
    void add(std::string_view text);
    void finish();

    // What became of the output if a Ctrl-C ended the command now.
    std::string whenStopped() const;

private:
    void flush();

    std::string path;
    std::optional<AtomicFile> file;
    std::string pending;
};

} // namespace bpnet::cli
