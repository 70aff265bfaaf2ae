/*
 * Makes a folder with a unique name and keeps a list of the paths handed out in it, which the
 * destructor works through.
 */
#include "scratch_folder.h"

#include "cleanup.h"
#include "errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace bpnet::cli {

ScratchFolder::ScratchFolder() {
    const char* root = std::getenv("TMPDIR");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/bpnet-XXXXXX";
    // mkdtemp replaces the six X's in place; the message cuts off the 13 characters of
    // "/bpnet-XXXXXX".
    if (!::mkdtemp(pattern.data())) {
        throw UserError("cannot make a temporary folder in " +
                        pattern.substr(0, pattern.size() - 13) + ": " + std::strerror(errno) +
                        " (TMPDIR names another place)");
    }
    folder = pattern;
    removeOnSignal(folder, true);
}

ScratchFolder::~ScratchFolder() {
    // The files go first, because rmdir removes only an empty folder.
    for (const std::string& path : files) {
        ::unlink(path.c_str());
        forget(path);
    }
    ::rmdir(folder.c_str());
    forget(folder);
}

std::string ScratchFolder::file(const std::string& name) {
    std::string path = folder + "/" + name;
    removeOnSignal(path);
    files.push_back(path);
    return path;
}

} // namespace bpnet::cli
