// The tool's commands. Each returns the exit status; bad data, files that
// cannot be read or written and models that do not fit the data throw
// UserError, FileError or NetworkFileError (exit status 1).
#pragma once

#include "options.h"

namespace bpnet::cli {

int train(const TrainOptions& options);
int crossValidate(const ValidateOptions& options); // cross-validate and search
int merge(const MergeOptions& options);
int evaluate(const EvaluateOptions& options);
int predict(const PredictOptions& options);

} // namespace bpnet::cli
