#include "system/file_checks.h"

#include "system/errors.h"

#include <bpnet/atomic_file.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace bpnet::cli {
namespace {

namespace fs = std::filesystem;

// The folder where a file at `path` is made, new or replacing another.
std::string folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path().string() : ".";
}

// What makes two paths the same file: a regular file's device and inode,
// or for a file not made yet, its folder's and its name.
struct Identity {
    dev_t device;
    ino_t inode;
    std::string name;
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode && name == other.name;
    }
};

// None for what never clashes: devices, pipes, folders, a folder missing.
std::optional<Identity> identityOf(const std::string& path) {
    struct stat status;
    const bool found =
        path.empty() ? ::fstat(STDOUT_FILENO, &status) == 0 : ::stat(path.c_str(), &status) == 0;
    if (found) {
        return S_ISREG(status.st_mode) ? std::optional(Identity{status.st_dev, status.st_ino, ""})
                                       : std::nullopt;
    }
    if (path.empty() || ::stat(folderOf(path).c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino, fs::path(path).filename().string()};
}

std::string nameOf(const RoleFile& file) {
    return file.path.empty() ? "standard output" : file.path;
}

} // namespace

void refuseSameFiles(const std::vector<RoleFile>& inputs, const std::vector<RoleFile>& outputs) {
    std::vector<RoleFile> earlier = inputs;
    for (const RoleFile& output : outputs) {
        const std::optional<Identity> identity = identityOf(output.path);
        for (const RoleFile& other : earlier) {
            if (identity && identity == identityOf(other.path)) {
                throw UserError(nameOf(output) + ": is the same file as " + other.role + " " +
                                nameOf(other) + ", which " + output.role +
                                " would overwrite; nothing was done");
            }
        }
        earlier.push_back(output);
    }
}

void checkWritable(const std::string& path, const char* what) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
        throw UserError(path + ": is a folder, so the " + what + " cannot be written there");
    }
    std::string checked = path; // a device or a pipe is written directly
    if (!fs::exists(status)) {
        checked = folderOf(path);
    } else if (fs::is_regular_file(status)) {
        const fs::path real = fs::canonical(path, error); // a link's file is replaced
        checked = error ? path : folderOf(real);
    }
    if (::access(checked.c_str(), W_OK) != 0) {
        throw UserError(path + ": the " + what + " cannot be written: " + checked + ": " +
                        std::strerror(errno));
    }
}

void removeLeftoversOf(const std::string& path) {
    for (const std::string& left : removeLeftovers(path)) {
        std::fprintf(stderr,
                     "bpnet: removed %s, the unfinished file of an earlier run that ended "
                     "without removing it\n",
                     left.c_str());
    }
}

} // namespace bpnet::cli
