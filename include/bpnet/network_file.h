// Keeping a network in a file and loading it back exactly: every setting,
// the last training run's results and every array, so that a loaded network
// answers, evaluates and trains on exactly as the saved one would have,
// momentum included.
//
// The file is plain text, one line per setting or per row, its first line
// "bpnet network 1" (the format's name and version). Every float is written
// in the shortest decimal form that reads back to the same bits, and read
// back exactly, whatever the locale; the README describes the format with
// an example.
#pragma once

#include "bpnet/export.h"
#include "bpnet/file_error.h"
#include "bpnet/network.h"
#include "bpnet/owned_network.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace bpnet {

// What went wrong in saving or loading a network: the message names the
// file, for a load the line, and what was wrong or expected, such as
// "net.bpnet:7: layer 1 neuron 0 holds 3 weights, expected 2".
struct BPNET_API NetworkFileError : FileError {
    using FileError::FileError;
};

// The format version that this library writes; it reads this one and older.
inline constexpr int networkFileVersion = 1;

// In a file of this version the notes stand one a line from line 11, after
// the format's line, the layer sizes and the eight settings and results:
// note k (from 1) is line 10 + k.
inline constexpr int firstNoteLine = 11;

// The longest note a file keeps, in bytes: 16 MiB. A reader takes a line
// of at most 16 MiB and 64 bytes, or more where a row of the network's
// largest layer needs it (32 bytes a value and 64), and refuses a longer
// one, so that a file without line ends (/dev/zero) cannot fill the memory.
inline constexpr std::size_t longestNote = std::size_t(1) << 24;

// Writes the created network `nn` with the notes (lines of text kept with
// it and given back by loadNetwork, each without line breaks) to `path`.
// The file is written whole to a temporary file in the same folder, flushed
// to the disk and then renamed over `path`, so that `path` always holds
// either its earlier file or the whole new one (AtomicFile, atomic_file.h,
// which also says what happens to links, devices and pipes). Throws
// NetworkFileError, naming the path and the system's reason, if the network
// holds no storage, a note holds a line feed or carriage return or is
// longer than longestNote, or the file cannot be written; nothing is then
// left behind.
BPNET_API void saveNetwork(const Network& nn, const char* path,
                           const std::vector<std::string>& notes = {});

// Reads the network file at `path` into `nn`, and its notes into `*notes`
// where `notes` is not null. Everything is checked before the record is
// touched: on success `nn` holds the file's network and nothing of what it
// held before (its earlier storage is freed). A file that cannot be read,
// or holds anything but a whole network in this format (a line or a note
// longer than longestNote says included), throws
// NetworkFileError, naming the path, the line and what was wrong; memory
// that runs out throws std::bad_alloc. Either way `nn` and `*notes` stay
// exactly as they were. Draws nothing from the random generator.
BPNET_API void loadNetwork(Network& nn, const char* path,
                           std::vector<std::string>* notes = nullptr);

// The same into a network of its own, which frees its storage when it goes.
BPNET_API OwnedNetwork loadNetwork(const char* path, std::vector<std::string>* notes = nullptr);

// The same on streams; `name` stands for the file in messages. writeNetwork
// leaves flushing and syncing to the caller.
BPNET_API void writeNetwork(const Network& nn, std::ostream& out,
                            const std::vector<std::string>& notes = {},
                            const std::string& name = "stream");
BPNET_API void readNetwork(Network& nn, std::istream& in, std::vector<std::string>* notes = nullptr,
                           const std::string& name = "stream");

} // namespace bpnet
