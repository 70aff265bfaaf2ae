// What bpnet train understood of its data and will train, said in a few
// lines before the work starts: each input column, the targets with their
// kind (a class with its classes, or a number with its range), the bias
// input, the held-out rows, the networks' sizes.
#pragma once

#include "options.h"
#include "data/training_data.h"

#include <string>
#include <vector>

namespace bpnet::cli {

std::string whatWasUnderstood(const TrainingData& data, const TrainOptions& options,
                              const std::vector<int>& sizes, int threads);

// "4, 8 and 3" as a sentence says them, or "4-8-3" as a shape.
std::string listed(const std::vector<int>& sizes, bool sentence);
std::string shapeOf(const std::vector<int>& sizes);

} // namespace bpnet::cli
