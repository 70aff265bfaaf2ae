// Sample tables: samples kept as the floats they are, in a binary file
// read with no parsing, so that what a network trains on is exactly what
// was written. A table is a 64-byte header, then one record per sample of
// its inputs and then its targets, each a 32-bit float in the byte order
// of the processor that wrote it. The header (docs/file-formats.md):
//
//   bytes  0-7   "bpnettab", the format's name
//          8-11  the format version, 1
//         12-15  0x01020304, as the writer's processor stores it
//         16-19  the input count, 20-23 the output count (each at least 1)
//         24-31  the sample count
//         32-63  zero
//
// All numbers are unsigned, in the writer's byte order.
#pragma once

#include "bpnet/export.h"
#include "bpnet/sample_source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bpnet {

inline constexpr int sampleTableVersion = 1;

// How a finished table is put in place: flushed to the disk first, or, for
// a scratch table that nothing reads after a crash, renamed at once.
enum class TableKeeping { Kept, Scratch };

// Writes a table sample by sample. The samples go to a temporary file in
// the target's folder, which finish() completes, flushes to the disk
// (unless the table is Scratch) and renames over the target; until then,
// and after any failure, the target keeps what it held, and an unfinished
// table is removed when the writer goes. Throws SampleError, naming the
// path and the system's reason, where the file cannot be written.
class BPNET_API SampleTableWriter {
public:
    // Throws SampleError where a count is below 1.
    SampleTableWriter(const std::string& path, int inputCount, int outputCount,
                      TableKeeping keeping = TableKeeping::Kept);
    ~SampleTableWriter();
    SampleTableWriter(const SampleTableWriter&) = delete;
    SampleTableWriter& operator=(const SampleTableWriter&) = delete;

    // One sample: inputCount inputs and outputCount targets.
    void add(const float* inputs, const float* targets);
    void finish();

    std::uint64_t sampleCount() const { return samples; }

private:
    struct File;
    void flush();

    std::unique_ptr<File> file;
    int inputs, outputs;
    TableKeeping keeping;
    std::uint64_t samples = 0;
    std::vector<char> pending; // records not yet written
};

// An open table, checked whole before use: a file that is not a table, of
// a newer version or the other byte order, or whose size is not what its
// header promises throws SampleError naming the path and what is wrong.
// It is only read, so several sources, on several threads, may share one.
class BPNET_API SampleTable {
public:
    explicit SampleTable(const std::string& path);
    ~SampleTable();
    SampleTable(const SampleTable&) = delete;
    SampleTable& operator=(const SampleTable&) = delete;

    const std::string& path() const { return path_; }
    int inputCount() const { return inputs; }
    int outputCount() const { return outputs; }
    std::uint64_t sampleCount() const { return samples; }
    std::size_t recordFloats() const { return std::size_t(inputs) + std::size_t(outputs); }

    // Reads records [first, first + count) into `into`, recordFloats() each.
    // Throws SampleError where the file cannot be read or has shrunk.
    void read(std::uint64_t first, std::uint64_t count, float* into) const;

private:
    void readHeader();

    std::string path_;
    int descriptor = -1;
    int inputs = 0, outputs = 0;
    std::uint64_t samples = 0;
};

// A table, or the samples of it that `rows` selects, as a source of
// samples. It holds one window of records (about 4 MiB) and reads them with
// pread; a pass whose window is the one it holds (a table of one window)
// reads nothing.
class BPNET_API TableSamples final : public SampleSource {
public:
    explicit TableSamples(const SampleTable& table, RowSelection rows = {});
    TableSamples(TableSamples&&) noexcept;
    ~TableSamples() override;

    int inputCount() const override { return table.inputCount(); }
    int outputCount() const override { return table.outputCount(); }
    std::int64_t sampleCount() const override;
    bool canShuffle() const override { return true; }
    void beginPass(SampleOrder order, std::uint64_t seed, std::uint64_t pass) override;
    bool next(Network& nn) override;

private:
    struct Pass;
    const SampleTable& table;
    std::unique_ptr<Pass> pass;
};

} // namespace bpnet
