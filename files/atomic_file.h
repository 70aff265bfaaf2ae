// A file written whole or not at all: the text goes to a temporary file in
// the target's folder, which is flushed to the disk and renamed over the
// target only when complete. Until then, and after any failure, the target
// keeps whatever it held; a temporary file that was not committed is
// removed when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bpnet::detail {

class AtomicFile {
public:
    // Creates the temporary file; throws NetworkFileError naming the target
    // and the system's reason if it cannot, or if the target is a folder.
    explicit AtomicFile(const std::string& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view text);
    // Writes `bytes` over what was written at `offset`, which they must not pass.
    void overwrite(std::uint64_t offset, std::string_view bytes);

    // Flushes the file to the disk and puts it in the target's place.
    void commit();

private:
    // Throws NetworkFileError: the target, what happened and, where `error`
    // is not 0, the system's reason.
    [[noreturn]] void fail(const char* what, int error);
    void discard();

    std::string target;
    std::string folder;
    std::string temporary;
    int descriptor = -1;
};

} // namespace bpnet::detail
