// A folder of the tool's own for the files of one command, under $TMPDIR
// (else /tmp), removed with its files when the object goes, and by the
// signal handlers (cleanup.h) if a signal ends the process.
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

private:
    std::string folder;
    std::vector<std::string> files;
};

} // namespace bpnet::cli
