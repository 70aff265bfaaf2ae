// A file written whole or not at all. The text goes to a temporary file
// beside the target (".NAME.tmp-PID-N" in the same folder), which is
// flushed to the disk with its folder and renamed over the target only
// when complete; until then, and after any failure, the target keeps what
// it held, and the temporary file is removed when the object goes. The
// replacing file keeps the permission bits of the file it replaces (and its
// owner and group where the process may set them). A symbolic link stays a
// link: the file it names is the one replaced.
//
// A target that exists and is not a regular file (a device such as
// /dev/null or /dev/full, a pipe, /dev/stdout where it is not a file) is
// never renamed over: it is written directly, as it goes, and committing
// only flushes it.
//
// While it writes, a writer holds a lock (flock) on its temporary file, so
// that a temporary file whose writer died (killed before it could remove
// it) can be told from one being written, and removed: removeLeftovers.
#pragma once

#include "bpnet/export.h"
#include "bpnet/file_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace bpnet {

class BPNET_API AtomicFile {
public:
    // Removes what dead writers of `target` left (removeLeftovers), then
    // creates the temporary file, or opens a target that is written
    // directly. Throws FileError naming the target, and the system's reason
    // where there is one ("answers.csv: cannot be written: Permission
    // denied", "out: is a folder").
    explicit AtomicFile(const std::string& target);
    ~AtomicFile(); // removes a temporary file that was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws FileError where the text cannot be written (a full disk: "No
    // space left on device"; a pipe whose reader is gone: "Broken pipe").
    void write(std::string_view text);
    // Writes `bytes` over what was written at `offset`, which they must not
    // pass; the target must be one that commit replaces whole.
    void overwrite(std::uint64_t offset, std::string_view bytes);

    // Flushes the file to the disk and puts it in the target's place;
    // throws FileError where it cannot, the target then as it was.
    void commit();
    // Puts the file in the target's place as commit does, without flushing
    // it or its folder to the disk: for scratch files, which nothing reads
    // after a crash, where waiting for the disk would only cost time. The
    // file is closed before it is renamed, so its lock is let go a moment
    // before it is in place.
    void commitUnflushed();

    // Whether commit replaces the target whole (a regular file, or a new
    // one), rather than the text going to it directly.
    bool replacesWhole() const { return !direct; }
    // The temporary file until commit, for a signal handler to remove;
    // empty where the target is written directly.
    const std::string& temporaryPath() const { return temporary; }

private:
    // Throws FileError: the target, what happened and, where `error` is not
    // 0, the system's reason.
    [[noreturn]] void fail(const char* what, int error);
    void writeAll(std::string_view bytes, off_t offset);
    void discard();
    void place(bool flushed);
    void closeOrFail();

    std::string target;
    std::string replaced;  // the file that the rename replaces: the target, links resolved
    std::string temporary; // until commit; empty where the target is written directly
    int descriptor = -1;
    bool direct = false;
};

// Removes the temporary files that writers of `target` (AtomicFile, and so
// saveNetwork) left beside it when they ended without removing them: those
// named as theirs, owned by this user, whose lock nobody holds. Returns
// their paths; an AtomicFile of the same target being written is left
// alone. Reports no failure: what cannot be removed stays.
BPNET_API std::vector<std::string> removeLeftovers(const std::string& target);

} // namespace bpnet
