// Cross-validation: the rows divided into k stratified folds; for each
// setting of the networks and each fold, a model trained as bpnet train
// trains one (its networks side by side, each holding out an inner fold of
// the rows it takes) on the other folds and scored on that one. Every unit
// (a setting's fold) is a pure function of the data and its settings, so
// its figures are the same on any number of threads, in any order, and on
// any machine; a part of the units can run apart (--part) and the parts be
// merged into the table that one run prints.
#pragma once

#include "options.h"
#include "data/training_data.h"
#include "models/scores.h"
#include "models/trainings.h"
#include "reports/json.h"
#include "reports/progress.h"

#include <atomic>
#include <bpnet/sample_table.h>
#include <string>
#include <vector>

namespace bpnet::cli {

struct TargetDescription {
    std::string name;
    bool isClass = false;
    std::vector<std::string> classes;
};

// What a cross-validation or a search validates, as its parts carry it, so
// that their merge prints what one run prints.
struct ValidationPlan {
    bool search = false; // else one setting, fold by fold
    std::string data;    // as the user named it
    long rows = 0;
    int folds = 0;
    std::vector<std::string> settings; // a label for each setting
    std::vector<TargetDescription> targets;

    std::string json() const;
    static ValidationPlan fromJson(const JsonValue& value);
};

// The figures of one fold of one setting.
struct FoldResult {
    int setting = 0;
    int fold = 0;
    bool done = false;
    std::vector<Score> scores;
};

// Which units a run takes: share `index` (from 1) of `count`.
struct Part {
    int index = 1;
    int count = 1;
    bool takes(std::size_t unit) const { return int(unit % std::size_t(count)) == index - 1; }
};

// The units of every setting and fold that `part` takes, trained on
// `threads` threads; those that a Ctrl-C (`stop`) kept from finishing are
// not done.
std::vector<FoldResult> crossValidate(const TrainingData& data, const SampleTable& table,
                                      const std::vector<NetworkChoices>& settings,
                                      const std::vector<std::vector<int>>& sizes,
                                      const ValidationPlan& plan, Part part, int threads,
                                      bool quiet, const JobObserver& observer,
                                      const std::atomic<bool>& stop);

// The settings whose folds are all done, best first: by their first
// figure, the highest accuracy or the lowest error, in their own order at
// a tie.
std::vector<int> bestFirst(const ValidationPlan& plan, const std::vector<FoldResult>& results);

// The figures of the done units: a table, or one JSON object.
std::string validationText(const ValidationPlan& plan, const std::vector<FoldResult>& results);
std::string validationJson(const ValidationPlan& plan, const std::vector<FoldResult>& results);

// A unit as a line of a part, and back.
std::string partLine(const ValidationPlan& plan, const FoldResult& result);
FoldResult resultOfPartLine(const JsonValue& line, const ValidationPlan& plan);

} // namespace bpnet::cli
