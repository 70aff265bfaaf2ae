// A file written whole or not at all (bpnet/atomic_file.h): a locked
// temporary file beside the file it replaces, renamed into place; a target
// that is not a regular file written directly.
#include "bpnet/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bpnet {
namespace {

std::atomic<unsigned> temporaryCount{0};

// What a target is, and so how it is written.
enum class Kind {
    Replaced,      // a regular file or none yet: a temporary file renamed over it
    Direct,        // a device, a pipe, a file without a name of its own: written as it is
    CreatedDirect, // a link to a file that does not exist: created through the link
    Folder,
};

struct Resolved {
    Kind kind = Kind::Replaced;
    std::string replaced; // for Replaced: the path that the rename replaces
    bool exists = false;  // for Replaced: an earlier file, whose permissions are kept
    struct stat earlier = {};
};

bool isLink(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The file that the links of `path` end at, or empty for a file reached
// without a name (a deleted file behind /proc/self/fd).
std::string realPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? real.get() : "";
}

Resolved resolve(const std::string& path) {
    Resolved target;
    if (::stat(path.c_str(), &target.earlier) != 0) {
        target.kind = isLink(path) ? Kind::CreatedDirect : Kind::Replaced;
        target.replaced = path;
        return target;
    }
    const mode_t type = target.earlier.st_mode;
    target.replaced = S_ISREG(type) && isLink(path) ? realPath(path) : path;
    target.exists = true;
    if (S_ISDIR(type)) {
        target.kind = Kind::Folder;
    } else if (!S_ISREG(type) || target.replaced.empty()) {
        target.kind = Kind::Direct;
    }
    return target;
}

// The folder of the temporary files beside `path`, and how their names begin.
struct Place {
    std::string folder; // empty for the working folder
    std::string prefix; // ".NAME.tmp-"
};

Place placeOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"", "." + path + ".tmp-"};
    }
    return {path.substr(0, slash + 1), "." + path.substr(slash + 1) + ".tmp-"};
}

// Whether `name` is the prefix, then "PID-N" in digits.
bool isTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return dash != std::string::npos && digits(rest.substr(0, dash)) &&
           digits(rest.substr(dash + 1));
}

// Whether the open file is the one that `path` names.
bool isAt(int descriptor, const std::string& path) {
    struct stat open, named;
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Locks a new temporary file and checks that it is still in place: a
// remover that opened it before the lock may have taken it away. Where the
// file system keeps no locks, the file goes unlocked (and no remover can
// take it).
bool lockedInPlace(int descriptor, const std::string& path) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return false;
    }
    return isAt(descriptor, path);
}

// Removes the temporary file at `path` where it is this user's and nobody
// holds its lock.
bool removedIfDead(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    struct stat status;
    const bool dead = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                      status.st_uid == ::geteuid() && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                      isAt(descriptor, path) && ::unlink(path.c_str()) == 0;
    ::close(descriptor);
    return dead;
}

bool isSyncable(int error) {
    return error != EINVAL && error != EROFS && error != ENOTSUP;
}

// Opens a target that is written as it is; -1 with errno where it cannot.
int openDirectly(const std::string& path, const Resolved& target) {
    const int create = target.kind == Kind::CreatedDirect ? O_CREAT : 0;
    const int truncate = S_ISREG(target.earlier.st_mode) ? O_TRUNC : 0;
    return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | create | truncate, 0666);
}

// Creates and locks a temporary file of a name of its own beside the file
// it replaces, so that the rename stays on one file system, with the
// permission bits of the earlier file; -1 with errno where it cannot.
int createTemporary(const Resolved& target, std::string& temporary) {
    const Place place = placeOf(target.replaced);
    const mode_t mode = target.exists ? target.earlier.st_mode & 0777 : 0666;
    for (int attempt = 0; attempt <= 100; ++attempt) {
        temporary = place.folder + place.prefix + std::to_string(::getpid()) + "-" +
                    std::to_string(temporaryCount++);
        const int descriptor =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
        if (descriptor >= 0 && lockedInPlace(descriptor, temporary)) {
            return descriptor;
        }
        if (descriptor >= 0) {
            ::close(descriptor); // a remover has it, and removes it
        }
    }
    const int error = errno;
    temporary.clear();
    errno = error;
    return -1;
}

// Gives the temporary file the earlier file's owner (where the process may)
// and permission bits; false with errno where the bits cannot be set.
bool keepPermissions(int descriptor, const struct stat& earlier) {
    // The owner first: a change of owner may clear permission bits.
    if (earlier.st_uid != ::geteuid() || earlier.st_gid != ::getegid()) {
        const int ignored = ::fchown(descriptor, earlier.st_uid, earlier.st_gid);
        (void)ignored; // only a privileged process may give a file away
    }
    return ::fchmod(descriptor, earlier.st_mode & 0777) == 0;
}

} // namespace

AtomicFile::AtomicFile(const std::string& target) : target(target) {
    const Resolved resolved = resolve(target);
    if (resolved.kind == Kind::Folder) {
        fail("is a folder", 0);
    }
    direct = resolved.kind != Kind::Replaced;
    if (direct) {
        descriptor = openDirectly(target, resolved);
    } else {
        removeLeftovers(target);
        replaced = resolved.replaced;
        descriptor = createTemporary(resolved, temporary);
    }
    if (descriptor < 0 ||
        (!direct && resolved.exists && !keepPermissions(descriptor, resolved.earlier))) {
        fail("cannot be written", errno);
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

void AtomicFile::fail(const char* what, int error) {
    discard();
    throw FileError(target + ": " + what + (error ? std::string(": ") + std::strerror(error) : ""));
}

// Writes all of `bytes`, at `offset` where it is not negative, else where
// the file stands.
void AtomicFile::writeAll(std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = offset < 0
                                    ? ::write(descriptor, bytes.data(), bytes.size())
                                    : ::pwrite(descriptor, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail("cannot be written", written < 0 ? errno : ENOSPC);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += offset < 0 ? 0 : written;
    }
}

void AtomicFile::write(std::string_view text) {
    writeAll(text, -1);
}

void AtomicFile::overwrite(std::uint64_t offset, std::string_view bytes) {
    writeAll(bytes, static_cast<off_t>(offset));
}

void AtomicFile::closeOrFail() {
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0) {
        fail("cannot be written", errno);
    }
}

void AtomicFile::commit() {
    place(true);
}

void AtomicFile::commitUnflushed() {
    place(false);
}

// The rename comes before the close, so that the lock is held until the
// file is in place; once fsync has succeeded, the text is on the disk.
// Unflushed, the close comes first: with no fsync, it is the close that
// reports a write the file system refused late (a quota, a full disk on
// NFS), and the file must not take the target's place then.
void AtomicFile::place(bool flushed) {
    if (flushed && ::fsync(descriptor) != 0 && (!direct || isSyncable(errno))) {
        fail("cannot be written", errno);
    }
    if (direct) {
        closeOrFail();
        return;
    }
    if (!flushed) {
        closeOrFail();
    }
    if (::rename(temporary.c_str(), replaced.c_str()) != 0) {
        const int error = errno;
        fail(error == EISDIR ? "is a folder" : "cannot be written", error == EISDIR ? 0 : error);
    }
    temporary.clear();
    if (!flushed) {
        return;
    }
    ::close(descriptor);
    descriptor = -1;
    // The rename itself reaches the disk with the folder; where the file
    // system cannot sync a folder, the file is in place all the same.
    const std::string folder = placeOf(replaced).folder;
    const int folderDescriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
}

std::vector<std::string> removeLeftovers(const std::string& target) {
    const Resolved resolved = resolve(target);
    std::vector<std::string> removed;
    if (resolved.kind != Kind::Replaced) {
        return removed;
    }
    const Place place = placeOf(resolved.replaced);
    DIR* folder = ::opendir(place.folder.empty() ? "." : place.folder.c_str());
    if (!folder) {
        return removed;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (isTemporaryName(name, place.prefix) && removedIfDead(place.folder + name)) {
            removed.push_back(place.folder + name);
        }
    }
    ::closedir(folder);
    return removed;
}

} // namespace bpnet
