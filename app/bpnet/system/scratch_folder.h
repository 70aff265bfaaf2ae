// A folder of the tool's own for the files of one command, under $TMPDIR
// (else /tmp), named bpnet-PID-XXXXXX and locked (flock on its file "lock")
// while the command runs; removed with its files when the object goes, and
// by the signal handlers (system/cleanup.h) if a signal ends the process. A run
// that was killed leaves its folder with its lock free (or, killed while it
// made it, without a lock and with its process gone): the next run removes
// such folders of this user, and says so.
#pragma once

#include <string>
#include <vector>

namespace bpnet::cli {

class ScratchFolder {
public:
    ScratchFolder(); // throws UserError where the folder cannot be made
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The path of a file of that name in the folder, which it will remove.
    std::string file(const std::string& name);
    const std::string& path() const { return folder; }

private:
    void lock();

    std::string folder;
    std::vector<std::string> files;
    int lockDescriptor = -1;
};

} // namespace bpnet::cli
