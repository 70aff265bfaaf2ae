// What bpnet train trains on: the data as the user gave it (read from a
// copy in the scratch folder where it comes through a pipe, as it is read
// more than once), measured, then written into a sample table of the
// scratch folder, the exact floats of every row, which the library reads
// every epoch. Where part of the rows is held out, every row gets its fold
// (stratified by the first class target); a held-out file of the user's
// (--validation-data) becomes a table of its own.
#pragma once

#include "options.h"
#include "system/scratch_folder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bpnet::cli {

// How the rows are divided: into `outer` folds for a cross-validation (1:
// none), and within the rows that a training takes into `inner` folds, of
// which each network holds one out (0: none). A row's group is its outer
// fold times max(inner, 1), plus its inner fold.
struct Division {
    int outer = 1;
    int inner = 0;
    int groups() const { return outer * std::max(inner, 1); }
};

struct TrainingData {
    std::string source;          // the file read: the data, or its copy
    std::string table;           // the sample table trained on, once written
    std::string heldOutTable;    // of --validation-data, once written
    int inputs = 0, outputs = 0; // of a sample: the bias input among the inputs
    long rows = 0;
    std::optional<DataLayout> csv;      // of CSV data
    std::optional<SampleModel> samples; // of a sample file
    Division division;
    std::vector<std::uint8_t> groups; // of every row, where they are divided (groups() > 1)

    std::vector<std::string> notes(int members) const;
};

// The data measured: a CSV's columns and statistics in one pass, or a
// sample file's first line and every line, so that it reads to its end.
// Throws UserError for bad data (naming the file, line and column), for a
// device or another file that is neither a regular file nor a pipe, and
// where the copy of a pipe cannot be written.
TrainingData measureData(const TrainOptions& options, ScratchFolder& scratch);

// The folds that --validation F divides a training's rows into, of which
// each network holds one out: round(1 / F); 0 where F is 0.
int validationFolds(const NetworkChoices& network);

// The division of one training's rows: round(1 / --validation) folds, of
// which each network holds one out; none where the held-out rows come from
// --validation-data, or where the rows are too few to give every fold one.
Division heldOutFolds(const TrainingData& data, const NetworkChoices& network);

// The sample tables that the networks train on, and the rows' folds. Throws
// UserError where a scratch file cannot be written (a full disk) or the
// held-out file does not fit the training data's columns, and where a fold
// count exceeds what the rows allow.
void writeTables(TrainingData& data, const TrainOptions& options, ScratchFolder& scratch,
                 Division division);

} // namespace bpnet::cli
