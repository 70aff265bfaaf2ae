/*
 * Turns the user's data into a file of sample lines for training, in two steps. measureData
 * settles which file is read, copying a pipe because its bytes come only once, and finds the
 * counts of inputs and outputs and the model's notes. writeSamples must come after it, since it
 * converts a CSV by the layout measured there; a sample file needs no conversion and is used as it
 * is. Between the two, a caller can check the sizes before any sample file is written.
 */
#include "training_data.h"

#include "descriptor.h"
#include "errors.h"
#include "number_text.h"
#include "sample_file.h"

#include <bpnet/network_file.h>
#include <bpnet/sample_reader.h>
#include <cerrno>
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
    // Opening a named pipe for reading waits here until some process opens it for writing.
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
        // A pipe may give less than a full block, so only the bytes got are passed on.
        const ssize_t got = ::read(in.number, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw UserError(path + ": cannot be read: " + std::strerror(errno));
        }
        // Zero means that every writer has closed the pipe; one that sent nothing leaves an empty
        // copy.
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
    // stat follows links, so a link to a pipe is copied like the pipe itself.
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
    // Reads the source but names options.data in messages, as the source may be the scratch copy
    // of a pipe.
    SampleReader file(data.source.c_str());
    refuseIfUnread(file, options.data);
    std::string_view line;
    if (!file.nextSample(line)) {
        refuseIfUnread(file, options.data);
        throw UserError(options.data + ": holds no sample before its first empty line");
    }
    const std::size_t values = sampleValueCount(line);
    // At least one input must remain: with 3 outputs, a line of 3 values is refused and one of 5
    // gives 2 inputs.
    if (values <= static_cast<std::size_t>(options.outputs)) {
        throw UserError(options.data + ":1: " + std::to_string(values) + " values, so " +
                        std::to_string(options.outputs) + " outputs leave no input");
    }
    // Nothing is kept from these lines; reading on brings a failure further down to light before
    // training starts.
    while (file.nextSample(line)) {
    }
    refuseIfUnread(file, options.data);
    data.samplePath = data.source;
    data.inputs = static_cast<int>(values) - options.outputs;
    data.outputs = options.outputs;
    data.layout = options.layout;
    data.notes = sampleNotes(options.layout);
}

void measureCsv(TrainingData& data, const TrainOptions& options) {
    data.csv = DataLayout::measure(data.source, options.columns, options.data);
    data.inputs = data.csv->inputCount();
    data.outputs = data.csv->outputCount();
    data.notes = data.csv->notes();
    // Checked before any training, so that a note too long does not first come to light when the
    // model is saved.
    for (const std::string& note : data.notes) {
        if (note.size() > longestNote) {
            throw UserError(options.data +
                            ": the names of its columns and classes make a note of " +
                            std::to_string(note.size()) + " bytes for the model, more than the " +
                            std::to_string(longestNote) + " that a note keeps");
        }
    }
}

// The CSV's rows as sample lines, the targets first, in a scratch file.
void convertCsv(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch) {
    const DataLayout& layout = *data.csv;
    data.samplePath = scratch.file("samples.txt");
    const std::string what = "the temporary sample file " + data.samplePath;
    const Descriptor out(
        ::open(data.samplePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.number < 0) {
        throw UserError(cannotWriteScratch(what, scratch, errno));
    }
    CsvFile csv(data.source, layout.delimiter, options.data);
    CsvRow row;
    // The header is a row like the others to the reader, so it is taken off before the loop and
    // makes no sample.
    if (layout.header) {
        csv.next(row);
    }
    std::vector<float> targets, inputs;
    std::string block, line;
    while (csv.next(row)) {
        layout.sampleOf(row, options.data, targets, inputs);
        line.clear();
        for (const std::vector<float>* values : {&targets, &inputs}) {
            for (const float value : *values) {
                appendNumber(line, value);
                line += ' ';
            }
        }
        // The size already counts the line end, since the last space gives its byte to it below.
        if (line.size() > SampleReader::longestLine) {
            throw UserError(options.data + ":" + std::to_string(row.line) +
                            ": the row makes a "
                            "sample line of " +
                            std::to_string(line.size()) + " bytes, more than the " +
                            std::to_string(SampleReader::longestLine) +
                            " that a sample line may hold");
        }
        // Each value was followed by a space, and the last one becomes the line end: a target 1
        // with inputs 2 and 3 makes "1 2 3 " and then "1 2 3" with a newline. This relies on the
        // row giving at least one value.
        line.back() = '\n';
        block += line;
        // Lines gather until the block holds 65536 bytes or more, which spares a write call for
        // every row.
        if (block.size() >= 1 << 16) {
            writeScratch(out, block, what, scratch);
            block.clear();
        }
    }
    // Writes the rest that never filled a block; an empty rest writes nothing and is no error.
    writeScratch(out, block, what, scratch);
}

} // namespace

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

void writeSamples(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch) {
    // Only measureCsv sets csv, so for a sample file this does nothing and samplePath stays the
    // source.
    if (data.csv) {
        convertCsv(data, options, scratch);
    }
}

} // namespace bpnet::cli
