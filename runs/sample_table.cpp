// The sample table's file: its header, written and checked, and its
// records, written through an atomic file and read with pread.
#include "bpnet/sample_table.h"

#include "bpnet/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bpnet {
namespace {

// Writes and reads records of floats of one fixed size behind a 64-byte header. The writer first
// puts out a header that counts no samples, gathers records in memory, writes them in pieces, and
// in finish overwrites the header with the real count before it commits the file. The reader
// checks the header against the file's size once, on opening, so that read can find a record's
// offset by multiplication. A FileError of the atomic file is rethrown as a SampleError.
constexpr char magic[8] = {'b', 'p', 'n', 'e', 't', 't', 'a', 'b'};
// Stored in the writer's own byte order, so a reader of the other order gets the bytes reversed
// and sees swappedByteOrderMark instead.
constexpr std::uint32_t byteOrderMark = 0x01020304;
constexpr std::uint32_t swappedByteOrderMark = 0x04030201;
constexpr std::size_t headerBytes = 64;
constexpr std::size_t pendingBytes = 1 << 20; // written in pieces of about this size

struct Header {
    std::uint32_t version, byteOrder, inputs, outputs;
    std::uint64_t samples;
};

// The fields are copied one at a time to fixed offsets, so the file does not depend on the padding
// of Header; bytes 32 to 63 stay zero. headerOf reads the same offsets and must change with this.
std::string headerBytesOf(int inputs, int outputs, std::uint64_t samples) {
    std::string bytes(headerBytes, '\0');
    const Header header{sampleTableVersion, byteOrderMark, std::uint32_t(inputs),
                        std::uint32_t(outputs), samples};
    std::memcpy(&bytes[0], magic, sizeof magic);
    std::memcpy(&bytes[8], &header.version, 4);
    std::memcpy(&bytes[12], &header.byteOrder, 4);
    std::memcpy(&bytes[16], &header.inputs, 4);
    std::memcpy(&bytes[20], &header.outputs, 4);
    std::memcpy(&bytes[24], &header.samples, 8);
    return bytes;
}

Header headerOf(const char* bytes) {
    Header header;
    std::memcpy(&header.version, bytes + 8, 4);
    std::memcpy(&header.byteOrder, bytes + 12, 4);
    std::memcpy(&header.inputs, bytes + 16, 4);
    std::memcpy(&header.outputs, bytes + 20, 4);
    std::memcpy(&header.samples, bytes + 24, 8);
    return header;
}

// Takes long long so that the sum of two counts from a file, each up to 32 bits, cannot overflow
// before it is compared with INT_MAX.
void checkCounts(const std::string& path, long long inputs, long long outputs) {
    // A record's float count must fit an int, as the network's layer sizes do.
    if (inputs < 1 || outputs < 1 || inputs + outputs > INT_MAX) {
        throw SampleError(path + ": a sample table needs 1 to " + std::to_string(INT_MAX) +
                          " values a sample, an input and a target at least, not " +
                          std::to_string(inputs) + " inputs and " + std::to_string(outputs) +
                          " targets");
    }
}

[[noreturn]] void failToRead(const std::string& path, int error) {
    throw SampleError(path + ": cannot be read: " + std::strerror(error));
}

// Reads exactly `size` bytes at `offset`; false where the file ends first.
bool readAt(int descriptor, const std::string& path, char* into, std::size_t size,
            std::uint64_t offset) {
    // pread may give fewer bytes than asked, so the loop goes on until `size` is used up; a size
    // of 0 is a success without a read.
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failToRead(path, errno);
        }
        if (got == 0) {
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

struct SampleTableWriter::File {
    std::string path;
    AtomicFile atomic;
};

SampleTableWriter::SampleTableWriter(const std::string& path, int inputCount, int outputCount,
                                     TableKeeping keeping)
    : inputs(inputCount), outputs(outputCount), keeping(keeping) {
    checkCounts(path, inputCount, outputCount);
    try {
        file.reset(new File{path, AtomicFile(path)});
        // The count of 0 holds the header's place, so that the records start at byte 64; finish
        // puts in the real count.
        file->atomic.write(headerBytesOf(inputs, outputs, 0));
    } catch (const FileError& error) {
        throw SampleError(error.what());
    }
    // Room for a piece and one whole record beyond it: add appends a record first and looks at the
    // size after, so pending need not grow.
    pending.reserve(pendingBytes + sizeof(float) * (std::size_t(inputs) + outputs));
}

SampleTableWriter::~SampleTableWriter() = default;

void SampleTableWriter::add(const float* in, const float* targets) {
    const auto append = [this](const float* values, int count) {
        const char* bytes = reinterpret_cast<const char*>(values);
        pending.insert(pending.end(), bytes, bytes + sizeof(float) * std::size_t(count));
    };
    append(in, inputs);
    append(targets, outputs);
    ++samples;
    if (pending.size() >= pendingBytes) {
        flush();
    }
}

void SampleTableWriter::flush() {
    try {
        file->atomic.write(std::string_view(pending.data(), pending.size()));
    } catch (const FileError& error) {
        throw SampleError(error.what());
    }
    pending.clear();
}

// The order matters: the last records go out first, then the header gets the count that covers
// them, and then the file is committed. Nothing else here commits it, so a writer destroyed
// without finish has not committed its table.
void SampleTableWriter::finish() {
    flush();
    try {
        file->atomic.overwrite(0, headerBytesOf(inputs, outputs, samples));
        if (keeping == TableKeeping::Scratch) {
            file->atomic.commitUnflushed();
        } else {
            file->atomic.commit();
        }
    } catch (const FileError& error) {
        throw SampleError(error.what());
    }
}

SampleTable::SampleTable(const std::string& path)
    : path_(path), descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor < 0) {
        throw SampleError(path + ": cannot be opened: " + std::strerror(errno));
    }
    // The destructor does not run for a constructor that throws, so the descriptor is closed here.
    try {
        readHeader();
    } catch (...) {
        ::close(descriptor);
        throw;
    }
}

void SampleTable::readHeader() {
    const auto broken = [this](const std::string& what) {
        return SampleError(path_ + ": " + what);
    };
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw broken("is not a sample table: not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    char bytes[headerBytes] = {};
    readAt(descriptor, path_, bytes, std::min<std::uint64_t>(size, headerBytes), 0);
    // Compared before the header's length, so that a short file of another kind is called no
    // sample table rather than a truncated one.
    if (size < sizeof magic || std::memcmp(bytes, magic, sizeof magic) != 0) {
        throw broken("is not a sample table: it does not begin with \"bpnettab\"");
    }
    if (size < headerBytes) {
        throw broken("is truncated: " + std::to_string(size) + " bytes, shorter than the " +
                     std::to_string(headerBytes) + "-byte header");
    }
    const Header header = headerOf(bytes);
    if (header.byteOrder == swappedByteOrderMark) {
        throw broken("was written on a processor of the other byte order");
    }
    if (header.byteOrder != byteOrderMark) {
        throw broken("is not a sample table: its header is broken");
    }
    if (header.version > std::uint32_t(sampleTableVersion)) {
        throw broken("is written in version " + std::to_string(header.version) +
                     " of the sample table format; this library reads version " +
                     std::to_string(sampleTableVersion));
    }
    checkCounts(path_, header.inputs, header.outputs);
    inputs = static_cast<int>(header.inputs);
    outputs = static_cast<int>(header.outputs);
    samples = header.samples;
    const std::uint64_t recordBytes = sizeof(float) * recordFloats();
    // Divides instead of multiplying, because samples * recordBytes could wrap round for a huge
    // count. With 2 inputs and 1 target a record is 12 bytes, so a file of 100 bytes has room for
    // (100 - 64) / 12 = 3 samples.
    if (samples > (size - headerBytes) / recordBytes) {
        throw broken("is truncated: " + std::to_string(size) + " bytes, too few for the " +
                     std::to_string(samples) + " samples of " + std::to_string(recordBytes) +
                     " bytes that its header counts");
    }
    const std::uint64_t expected = headerBytes + samples * recordBytes;
    if (size > expected) {
        throw broken("holds " + std::to_string(size - expected) +
                     " bytes beyond the samples its header counts");
    }
}

SampleTable::~SampleTable() {
    ::close(descriptor);
}

// The caller keeps first + count within the sample count; a file that ends earlier has shrunk
// since readHeader measured it.
void SampleTable::read(std::uint64_t first, std::uint64_t count, float* into) const {
    const std::uint64_t recordBytes = sizeof(float) * recordFloats();
    if (!readAt(descriptor, path_, reinterpret_cast<char*>(into), count * recordBytes,
                headerBytes + first * recordBytes)) {
        throw SampleError(path_ + ": ends before its samples do: the table was cut while in use");
    }
}

} // namespace bpnet
