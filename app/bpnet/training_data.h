// What bpnet train trains on: the data as the user gave it (read from a
// copy in the scratch folder where it comes through a pipe, as it is read
// more than once), measured, then written into the sample file that the
// library reads every epoch.
#pragma once

#include "commands.h"
#include "scratch_folder.h"

#include <optional>
#include <string>
#include <vector>

namespace bpnet::cli {

struct TrainingData {
    std::string source;     // the file read: the data, or its copy
    std::string samplePath; // the sample file trained on, once written
    int inputs = 0, outputs = 0;
    int layout = TargetsFirst; // of the sample file
    std::vector<std::string> notes;
    std::optional<DataLayout> csv; // of CSV data
};

// The data measured: a CSV's columns and statistics in one pass, or a
// sample file's first line and every line, so that it reads to its end.
// Throws UserError for bad data (naming the file, line and column), for a
// device or another file that is neither a regular file nor a pipe, and
// where the copy of a pipe cannot be written.
TrainingData measureData(const TrainOptions& options, ScratchFolder& scratch);

// The sample file that the network trains on: a CSV's rows converted into
// the scratch folder, or the sample file as it is. Throws UserError where
// the scratch file cannot be written (a full disk).
void writeSamples(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch);

} // namespace bpnet::cli
