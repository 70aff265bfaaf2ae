#include "data/training_data.h"

#include "data/sample_file.h"
#include "system/descriptor.h"
#include "system/errors.h"

#include <algorithm>
#include <array>
#include <bpnet/folds.h>
#include <bpnet/network_file.h>
#include <bpnet/sample_reader.h>
#include <bpnet/sample_table.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bpnet::cli {
namespace {

std::string cannotWriteScratch(const std::string& what, const ScratchFolder& scratch, int error) {
    return what + " in " + scratch.path() + " cannot be written: " + std::strerror(error) +
           " (it needs room for the data; TMPDIR names another place)";
}

void writeScratch(const Descriptor& out, std::string_view text, const std::string& what,
                  const ScratchFolder& scratch) {
    if (const int error = writeAll(out.number, text)) {
        throw UserError(cannotWriteScratch(what, scratch, error));
    }
}

// The pipe's bytes, once, into a file of the scratch folder.
std::string copyOfPipe(const std::string& path, ScratchFolder& scratch) {
    const Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.number < 0) {
        throw UserError(path + ": cannot be read: " + std::strerror(errno));
    }
    const std::string copy = scratch.file("data");
    const std::string what = "the copy of " + path;
    const Descriptor out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.number < 0) {
        throw UserError(cannotWriteScratch(what, scratch, errno));
    }
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.number, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw UserError(path + ": cannot be read: " + std::strerror(errno));
        }
        if (got == 0) {
            return copy;
        }
        writeScratch(out, std::string_view(block.data(), static_cast<std::size_t>(got)), what,
                     scratch);
    }
}

// The file that the data is read from: the data itself, or the copy of a
// pipe. A missing file or a folder is left to the readers, which name it.
std::string sourceOf(const std::string& path, ScratchFolder& scratch) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        return path;
    }
    if (S_ISFIFO(status.st_mode)) {
        return copyOfPipe(path, scratch);
    }
    throw UserError(path + ": is a device, not a data file (train reads its data more than once; "
                           "a pipe is copied first)");
}

// A sample file of the library's own, whose first line tells the inputs,
// read to its end.
void measureSamples(TrainingData& data, const TrainOptions& options) {
    SampleReader file(data.source.c_str());
    refuseIfUnread(file, options.data);
    std::string_view line;
    if (!file.nextSample(line)) {
        refuseIfUnread(file, options.data);
        throw UserError(options.data + ": holds no sample before its first empty line");
    }
    const std::size_t values = sampleValueCount(line);
    if (values <= static_cast<std::size_t>(options.outputs)) {
        throw UserError(options.data + ":1: " + std::to_string(values) + " values, so " +
                        std::to_string(options.outputs) + " outputs leave no input");
    }
    data.rows = 1;
    while (file.nextSample(line)) {
        ++data.rows;
    }
    refuseIfUnread(file, options.data);
    data.samples = SampleModel{options.layout, options.columns.bias};
    data.inputs = static_cast<int>(values) - options.outputs + (options.columns.bias ? 1 : 0);
    data.outputs = options.outputs;
}

void measureCsv(TrainingData& data, const TrainOptions& options) {
    data.csv = DataLayout::measure(data.source, options.columns, options.data);
    data.inputs = data.csv->inputCount();
    data.outputs = data.csv->outputCount();
    data.rows = data.csv->rows;
    for (const std::string& note : data.csv->notes(1)) {
        if (note.size() > longestNote) {
            throw UserError(options.data +
                            ": the names of its columns and classes make a note of " +
                            std::to_string(note.size()) + " bytes for the model, more than the " +
                            std::to_string(longestNote) + " that a note keeps");
        }
    }
}

// A table written in the scratch folder, refused with the scratch folder's
// advice where it cannot be.
class ScratchTable {
public:
    ScratchTable(const std::string& path, int inputs, int outputs, const ScratchFolder& scratch)
        : scratch(scratch), writer(guarded([&] {
              return SampleTableWriter(path, inputs, outputs, TableKeeping::Scratch);
          })) {}

    void add(const std::vector<float>& inputs, const std::vector<float>& targets) {
        guarded([&] {
            writer.add(inputs.data(), targets.data());
            return 0;
        });
    }
    void finish() {
        guarded([&] {
            writer.finish();
            return 0;
        });
    }

private:
    template <typename Step> auto guarded(Step step) -> decltype(step()) {
        try {
            return step();
        } catch (const SampleError& error) {
            throw UserError(std::string(error.what()) + " (the scratch folder " + scratch.path() +
                            " needs room for the data; TMPDIR names another place)");
        }
    }

    const ScratchFolder& scratch;
    SampleTableWriter writer;
};

// The rows' strata: the classes of the first class target, else one.
std::vector<std::uint64_t> strataOf(const TrainingData& data) {
    const Column* stratum = data.csv ? data.csv->stratum() : nullptr;
    if (!stratum) {
        return {std::uint64_t(data.rows)};
    }
    return {stratum->classRows.begin(), stratum->classRows.end()};
}

// Stratified folds dealt to the rows a stratum's batch at a time, which
// finds them side by side.
class FoldDealer {
public:
    FoldDealer(const std::vector<std::uint64_t>& strata, int foldCount, std::uint64_t seed)
        : folds(strata, foldCount, seed), left(strata), batches(strata.size()) {}
    int next(std::size_t stratum) {
        Batch& batch = batches[stratum];
        if (batch.used == batch.count) {
            if (left[stratum] == 0) { // a row past the count: as the folds deal it alone
                return folds.next(stratum);
            }
            batch.count = std::min<std::uint64_t>(batch.folds.size(), left[stratum]);
            left[stratum] -= batch.count;
            folds.next(stratum, batch.count, batch.folds.data());
            batch.used = 0;
        }
        return batch.folds[batch.used++];
    }

private:
    struct Batch {
        std::array<std::uint8_t, 64> folds;
        std::size_t count = 0, used = 0;
    };
    StratifiedFolds folds;
    std::vector<std::uint64_t> left;
    std::vector<Batch> batches;
};

// The rows' groups, where they are divided: an outer fold for a
// cross-validation and an inner fold for the held-out rows, each dealt
// evenly within the strata, with seeds of their own.
class GroupsOf {
public:
    GroupsOf(TrainingData& data, Division division, std::uint64_t seed)
        : data(data), outer(strataOf(data), division.outer, seed ^ 0x5BD1E9955BD1E995u),
          inner(strataOf(data), std::max(division.inner, 1), seed) {
        data.division = division;
        if (division.groups() > 1) {
            data.groups.reserve(std::size_t(data.rows));
        }
    }
    void add(std::size_t stratum) {
        const Division& d = data.division;
        if (d.groups() > 1) {
            const int o = outer.next(stratum), i = inner.next(stratum);
            data.groups.push_back(static_cast<std::uint8_t>(o * std::max(d.inner, 1) + i));
        }
    }

private:
    TrainingData& data;
    FoldDealer outer, inner;
};

// The stratum of the row that a mapping took last: its class of the
// layout's first class target.
class Strata {
public:
    explicit Strata(const DataLayout& layout) : stratum(layout.stratum()) {
        column = stratum ? static_cast<std::size_t>(stratum - layout.columns.data()) : 0;
    }
    std::size_t of(const RowMapping& mapping) const {
        return stratum ? static_cast<std::size_t>(mapping.classOf(column)) : 0;
    }

private:
    const Column* stratum;
    std::size_t column;
};

// The CSV's rows as samples, in a table of the scratch folder.
void convertCsv(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch,
                GroupsOf& folds) {
    const DataLayout& layout = *data.csv;
    data.table = scratch.file("samples.table");
    ScratchTable table(data.table, data.inputs, data.outputs, scratch);
    CsvFile csv(data.source, layout.delimiter, options.data);
    CsvRow row;
    if (layout.header) {
        csv.next(row);
    }
    RowMapping mapping(layout);
    const Strata strata(layout);
    std::vector<float> inputs, targets;
    while (csv.next(row)) {
        mapping.sampleOf(row, options.data, inputs, targets);
        table.add(inputs, targets);
        folds.add(strata.of(mapping));
    }
    table.finish();
}

// Every line of the sample file at `path` as a sample, given to `take`;
// its messages name the file `name` (the data the user gave).
template <typename Take>
void eachSampleLine(const TrainingData& data, const std::string& path, const std::string& name,
                    Take take) {
    SampleLines lines(data.inputs - (data.samples->bias ? 1 : 0), data.outputs, *data.samples);
    SampleReader file(path.c_str());
    std::vector<float> inputs, targets;
    for (std::string_view line; file.nextSample(line);) {
        lines.valuesOf(line, inputs, targets);
        take(inputs, targets);
    }
    refuseIfUnread(file, name);
}

// A sample file's lines as samples, in a table of the scratch folder.
void convertSamples(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch,
                    GroupsOf& folds) {
    data.table = scratch.file("samples.table");
    ScratchTable table(data.table, data.inputs, data.outputs, scratch);
    eachSampleLine(data, data.source, options.data,
                   [&](const std::vector<float>& inputs, const std::vector<float>& targets) {
                       table.add(inputs, targets);
                       folds.add(0);
                   });
    table.finish();
}

// The user's held-out file, with the training data's columns, as a table.
void convertHeldOut(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch) {
    const std::string& path = options.network.validationData;
    data.heldOutTable = scratch.file("held-out.table");
    ScratchTable table(data.heldOutTable, data.inputs, data.outputs, scratch);
    if (data.samples) {
        eachSampleLine(data, path, path,
                       [&](const std::vector<float>& inputs, const std::vector<float>& targets) {
                           table.add(inputs, targets);
                       });
    } else {
        const DataLayout& layout = *data.csv;
        CsvFile csv(path, layout.delimiter);
        CsvRow row;
        if (!csv.next(row)) {
            throw UserError(path + ": holds no data rows");
        }
        const ColumnMatch match = matchColumns(layout, row, path, true);
        RowMapping mapping(layout);
        std::vector<float> inputs, targets;
        bool more = !match.hasHeader || csv.next(row);
        for (; more; more = csv.next(row)) {
            mapping.sampleOf(row, path, inputs, targets);
            table.add(inputs, targets);
        }
    }
    table.finish();
}

} // namespace

std::vector<std::string> TrainingData::notes(int members) const {
    return csv ? csv->notes(members) : sampleNotes(*samples, members);
}

TrainingData measureData(const TrainOptions& options, ScratchFolder& scratch) {
    TrainingData data;
    data.source = sourceOf(options.data, scratch);
    if (options.samples) {
        measureSamples(data, options);
    } else {
        measureCsv(data, options);
    }
    return data;
}

int validationFolds(const NetworkChoices& network) {
    return network.validation > 0 ? static_cast<int>(std::lround(1 / network.validation)) : 0;
}

Division heldOutFolds(const TrainingData& data, const NetworkChoices& network) {
    const int folds = network.validationData.empty() ? validationFolds(network) : 0;
    return {1, data.rows >= folds ? folds : 0};
}

void writeTables(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch,
                 Division division) {
    GroupsOf folds(data, division, options.network.seed);
    if (data.csv) {
        convertCsv(data, options, scratch, folds);
    } else {
        convertSamples(data, options, scratch, folds);
    }
    if (!options.network.validationData.empty()) {
        convertHeldOut(data, options, scratch);
    }
}

} // namespace bpnet::cli
