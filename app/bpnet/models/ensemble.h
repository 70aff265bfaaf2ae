// The networks of one model, as trainings: network m draws its first
// weights after std::srand(seed + m), shuffles with a seed of its own and,
// where the rows are divided, holds out inner fold m (of the folds, round
// and round); every network leaves out the rows of the outer fold under
// test, where there is one. Their results are joined into one model.
#pragma once

#include "options.h"
#include "data/training_data.h"
#include "models/model.h"
#include "models/trainings.h"

#include <bpnet/sample_table.h>
#include <vector>

namespace bpnet::cli {

// The model's trainings; `testFold` is an outer fold of the division, or
// -1 for none. `heldOutTable`, where not null, is every network's held-out
// set instead of an inner fold.
std::vector<TrainingJob> ensembleJobs(const NetworkChoices& choices, const TrainingData& data,
                                      const std::vector<int>& sizes, int testFold,
                                      const SampleTable* heldOutTable);

// The rows of an outer fold, which a cross-validation scores.
RowSelection foldRows(const TrainingData& data, int fold);

// A member's layer sizes for the data and `hidden`, refused with UserError
// where `networks` of them, and the model that joins them, cannot fit in
// the memory that this process may have.
std::vector<int> memberSizes(const TrainingData& data, const std::vector<int>& hidden,
                             int networks);

// The library's settings of one network.
bpnet::NetworkSettings librarySettings(const NetworkChoices& choices);

// The model that the trained networks make, with the data's layout; `layout`
// null for a sample file's.
Model modelOf(const std::vector<const Network*>& members, const TrainingData& data);

} // namespace bpnet::cli
