// The tool's three commands. Each returns the exit status; bad data, files
// that cannot be read or written and models that do not fit the data throw
// UserError, FileError or NetworkFileError (exit status 1).
#pragma once

#include "data_layout.h"

#include <bpnet/network.h>
#include <optional>
#include <string>
#include <vector>

namespace bpnet::cli {

struct TrainingSettings {
    std::vector<int> hidden = {16};
    int epochs = 500;
    float targetError = 0;
    float rate = 0.2f;
    float momentum = 0.5f;
    float rateAdjust = 0;
    float gain = 1;
    int scheme = InputScaled; // an InitScheme
    float initRange = 0.5f;
    std::optional<unsigned> seed;
};

struct TrainOptions {
    std::string data, model;
    DataOptions columns;
    bool samples = false;      // `data` is a sample file, not CSV
    int outputs = 0;           // of a sample file
    int layout = TargetsFirst; // of a sample file
    TrainingSettings network;
    std::string history, plot;
    bool quiet = false;
};

struct EvaluateOptions {
    std::string model, data;
    bool json = false;
};

struct PredictOptions {
    std::string model, data, output; // no output: standard output
};

int train(const TrainOptions& options);
int evaluate(const EvaluateOptions& options);
int predict(const PredictOptions& options);

} // namespace bpnet::cli
