// What the tool's commands are asked, as main reads it from the command
// line: every part of the tool takes its settings from here.
#pragma once

#include "data/data_layout.h"

#include <bpnet/network.h>
#include <optional>
#include <string>
#include <vector>

namespace bpnet::cli {

// How the networks train; the defaults are measured (docs/bpnet.md).
struct NetworkChoices {
    std::vector<int> hidden;
    int epochs = 1000;
    float targetError = 0;
    float rate = 0.1f;
    float momentum = 0.5f;
    float rateAdjust = 0;
    float gain = 1;
    int scheme = InputScaled; // an InitScheme
    float initRange = 0.5f;
    unsigned seed = 1; // of the first weights (std::srand's own first), the shuffle and the folds
    bool shuffle = true;
    double validation = 0.2;      // the part of the rows held out: a fold of round(1 / it)
    std::string validationData;   // or a file of held-out rows
    std::optional<bool> keepBest; // unset: where rows are held out
    int patience = 200;           // epochs without a lower held-out error; 0: every epoch
    int networks = 5;             // side by side, their outputs averaged
    int jobs = 0;                 // threads; 0: the cores the process may use
};

struct TrainOptions {
    std::string data, model;
    DataOptions columns;
    bool samples = false;      // `data` is a sample file, not CSV
    int outputs = 0;           // of a sample file
    int layout = TargetsFirst; // of a sample file
    NetworkChoices network;
    std::string history, plot;
    bool quiet = false;
};

// What cross-validate and search are asked: the data and the networks'
// settings as train takes them, and for a search the lists of settings to
// try, every combination of them.
struct ValidateOptions {
    TrainOptions train; // its model, history and plot are not used
    int folds = 10;
    bool json = false;
    int partIndex = 1, partCount = 1; // --part I/P
    bool search = false;
    std::vector<std::string> layers; // each a list of hidden sizes, such as "16,8"
    std::vector<float> rates, momenta;
    std::vector<int> epochs, networks, patiences;
    std::string model; // a search's best setting, trained on every row
};

struct MergeOptions {
    std::vector<std::string> parts;
    bool json = false;
};

struct EvaluateOptions {
    std::string model, data;
    bool json = false;
};

struct PredictOptions {
    std::string model, data, output; // no output: standard output
};

} // namespace bpnet::cli
