// The files of a command, checked before any work: every output can be
// written, none is an input of the command or another of its outputs, and
// what killed earlier runs left beside an output is removed.
#pragma once

#include <string>
#include <vector>

namespace bpnet::cli {

// A file that a command reads or writes, and what it is to the command
// ("the training data", "the model"); an empty path is standard output.
struct RoleFile {
    std::string path;
    std::string role;
};

// Throws UserError where an output is the same file as an input or as an
// output before it: the same device and inode, or for a file not made yet
// the same folder and name. Devices and pipes never clash.
void refuseSameFiles(const std::vector<RoleFile>& inputs, const std::vector<RoleFile>& outputs);

// Throws UserError, naming `what`, where a file cannot be written at
// `path`: a folder, a device or pipe that is not writable, a regular file
// (the one a link names) whose folder is missing or not writable.
void checkWritable(const std::string& path, const char* what);

// Removes the temporary files that killed earlier runs left beside the
// file at `path` (bpnet/atomic_file.h), saying so on standard error.
void removeLeftoversOf(const std::string& path);

} // namespace bpnet::cli
