#include "system/scratch_folder.h"

#include "system/cleanup.h"
#include "system/errors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bpnet::cli {
namespace {

constexpr const char* prefix = "bpnet-";

std::string scratchRoot() {
    const char* root = std::getenv("TMPDIR");
    return root && *root ? root : "/tmp";
}

// The process named in a folder name bpnet-PID-XXXXXX, or 0.
pid_t ownerOf(const std::string& name) {
    const std::size_t dash = name.find('-', std::strlen(prefix));
    const std::string digits = name.substr(std::strlen(prefix), dash - std::strlen(prefix));
    if (dash == std::string::npos || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(digits));
}

// A folder of this user's that no live run holds: its lock is free, or it
// has none yet and its process is gone.
bool isDead(const std::string& folder, pid_t owner) {
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return false;
    }
    const std::string lock = folder + "/lock";
    const int descriptor = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return errno == ENOENT && ::kill(owner, 0) != 0 && errno == ESRCH;
    }
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return free;
}

void removeDeadFolders(const std::string& root) {
    DIR* folders = ::opendir(root.c_str());
    if (!folders) {
        return;
    }
    while (const dirent* entry = ::readdir(folders)) {
        const std::string name = entry->d_name;
        const pid_t owner = name.rfind(prefix, 0) == 0 ? ownerOf(name) : 0;
        const std::string folder = root + "/" + name;
        std::error_code error;
        if (owner > 0 && owner != ::getpid() && isDead(folder, owner) &&
            std::filesystem::remove_all(folder, error) > 0 && !error) {
            std::fprintf(stderr,
                         "bpnet: removed %s, the temporary folder of an earlier run (process %d) "
                         "that ended without removing it\n",
                         folder.c_str(), static_cast<int>(owner));
        }
    }
    ::closedir(folders);
}

} // namespace

ScratchFolder::ScratchFolder() {
    const std::string root = scratchRoot();
    removeDeadFolders(root);
    std::string pattern = root + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw UserError("cannot make a temporary folder in " + root + ": " + std::strerror(errno) +
                        " (TMPDIR names another place)");
    }
    folder = pattern;
    removeOnSignal(folder, true);
    lock();
}

// The lock file appears locked: it is made and locked under another name,
// then renamed into place. Where the file system keeps no locks, the folder
// goes unlocked, and no later run can lock it either to remove it.
void ScratchFolder::lock() {
    const std::string lockPath = file("lock");
    const std::string making = file("lock.new");
    lockDescriptor = ::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lockDescriptor >= 0 && ::flock(lockDescriptor, LOCK_EX) == 0) {
        ::rename(making.c_str(), lockPath.c_str());
    }
}

ScratchFolder::~ScratchFolder() {
    for (const std::string& path : files) {
        ::unlink(path.c_str());
        forget(path);
    }
    ::rmdir(folder.c_str());
    forget(folder);
    if (lockDescriptor >= 0) {
        ::close(lockDescriptor);
    }
}

std::string ScratchFolder::file(const std::string& name) {
    std::string path = folder + "/" + name;
    removeOnSignal(path);
    files.push_back(path);
    return path;
}

} // namespace bpnet::cli
