// Where a training run's samples come from: what one epoch reads, sample
// by sample, into a network's inputs and targets. Three kinds: a text
// sample file (SampleFile, the record's own format, read in file order), a
// binary sample table (TableSamples, sample_table.h) and floats that the
// caller holds in memory (MemorySamples). Tables and memory can also be
// read in a new seeded shuffle every epoch; the shuffle is the same for the
// same seed on every build and processor, and takes memory bounded by its
// window, never by the number of samples (docs/api.md says how it mixes).
#pragma once

#include "bpnet/export.h"
#include "bpnet/float_span.h"
#include "bpnet/network.h"
#include "bpnet/sample_reader.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bpnet {

// A source that cannot be used: a table that is broken or truncated, a
// file that cannot be opened or read, a source of the wrong shape. The
// message names the file, where there is one, and what is wrong.
struct BPNET_API SampleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Which samples of a table or of memory a source gives: all of them, or
// those whose group (one byte a sample, which the caller holds while the
// source is used) is among the `taken` groups, a bit each for groups 0 to
// 63. Folds of a cross-validation and a held-out part are selections of
// one table, not copies of it.
struct RowSelection {
    const std::uint8_t* groups = nullptr; // null: every sample
    std::uint64_t taken = ~std::uint64_t(0);

    bool takes(std::uint64_t row) const {
        return !groups || (groups[row] < 64 && (taken >> groups[row] & 1) != 0);
    }
};

enum class SampleOrder {
    File,     // every epoch in the order of the file or the memory
    Shuffled, // a new seeded shuffle every epoch
};

class BPNET_API SampleSource {
public:
    virtual ~SampleSource();

    // The values of every sample, or 0 where the source cannot tell before
    // it is read (a text sample file).
    virtual int inputCount() const = 0;
    virtual int outputCount() const = 0;
    // The samples of a pass, or -1 where the source cannot tell.
    virtual std::int64_t sampleCount() const = 0;
    virtual bool canShuffle() const = 0;

    // Starts a pass over the samples: in file order, or in the shuffle that
    // `seed` and the pass's number give. Needs canShuffle() for a shuffle.
    virtual void beginPass(SampleOrder order, std::uint64_t seed, std::uint64_t pass) = 0;
    // Stores the next sample of the pass into nn.inputs and nn.targets;
    // false once the pass is over. Throws SampleError where the data
    // cannot be read.
    virtual bool next(Network& nn) = 0;
};

// A text sample file, read as Network::train reads it: a line per sample,
// its values stored by `layout` (a SampleLayout), a pass ending at the end
// of the file or at its first empty line.
class BPNET_API SampleFile final : public SampleSource {
public:
    // What a pass does when the file cannot be read part-way: throw
    // SampleError, or end the pass there as the end of the file would,
    // silently, as Network::train and Network::evaluate do.
    enum class ReadErrors { Throw, EndThePass };

    SampleFile(const char* path, int layout, ReadErrors readErrors = ReadErrors::Throw);

    bool isOpen() const { return reader.isOpen(); }
    const std::string& path() const { return path_; }

    int inputCount() const override { return 0; }
    int outputCount() const override { return 0; }
    std::int64_t sampleCount() const override { return -1; }
    bool canShuffle() const override { return false; }
    // Throws SampleError, naming the file, where it did not open (unless
    // read errors end the pass) or a shuffle is asked for.
    void beginPass(SampleOrder order, std::uint64_t seed, std::uint64_t pass) override;
    bool next(Network& nn) override;

private:
    std::string path_;
    int layout;
    ReadErrors readErrors;
    SampleReader reader;
};

// Samples that the caller holds as floats and keeps while the source is
// used: sample r's inputs are inputs[r * inputCount ...] and its targets
// targets[r * outputCount ...]; `rows` selects which of them a pass gives.
// Nothing is copied.
class BPNET_API MemorySamples final : public SampleSource {
public:
    // Throws SampleError where a count is below 1 or the spans do not hold
    // whole samples of these counts, or the same number of them.
    MemorySamples(FloatSpan inputs, FloatSpan targets, int inputCount, int outputCount,
                  RowSelection rows = {});
    MemorySamples(MemorySamples&&) noexcept;
    ~MemorySamples() override;

    int inputCount() const override { return inputs; }
    int outputCount() const override { return outputs; }
    std::int64_t sampleCount() const override;
    bool canShuffle() const override { return true; }
    void beginPass(SampleOrder order, std::uint64_t seed, std::uint64_t pass) override;
    bool next(Network& nn) override;

private:
    struct Pass;
    const float* inputData;
    const float* targetData;
    int inputs, outputs;
    std::unique_ptr<Pass> pass;
};

} // namespace bpnet
