// bpnet cross-validate and bpnet search: the data read twice into one
// sample table whose rows fall into stratified folds, the units (a
// setting's fold) trained side by side on the cores, their figures printed
// as a table or JSON, or, for a part, as JSON lines that merge reads.
#include "commands/commands.h"
#include "data/training_data.h"
#include "models/cross_validation.h"
#include "models/ensemble.h"
#include "reports/understood.h"
#include "system/cleanup.h"
#include "system/errors.h"
#include "system/scratch_folder.h"

#include <algorithm>
#include <atomic>
#include <bpnet/file_error.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bpnet::cli {
namespace {

// The hidden sizes of "16,8"; throws UserError for anything else.
std::vector<int> hiddenOf(const std::string& text) {
    // For "16,8" the first comma is at 2, which gives "16" and moves begin to 3. No comma follows,
    // so the length passed to substr is huge and is cut to the rest, "8", which ends the loop.
    std::vector<int> hidden;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(',', begin);
        const std::string size = text.substr(begin, comma - begin);
        double value;
        // The value is read only if readNumber succeeded. The range makes the conversion to int
        // exact, and the comparison with floor refuses sizes such as 16.5.
        if (!readNumber(size, value) || value < 1 || value > 1000000 ||
            value != std::floor(value)) {
            throw UserError("--layers " + text + ": " + quoted(size) +
                            " is not a layer size from 1 to 1000000");
        }
        hidden.push_back(int(value));
        if (comma == std::string::npos) {
            return hidden;
        }
        begin = comma + 1;
    }
}

// Six significant digits without trailing zeros, so a rate of 0.2 held as a float prints as 0.2.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Every combination of the lists given, the first list varying slowest, and
// a label of each naming the values that were listed.
std::vector<NetworkChoices> combinations(const ValidateOptions& options,
                                         std::vector<std::string>& labels) {
    // Starts from one unnamed choice, the network options as given. Each call of vary multiplies
    // the list: layers 16 and 8 with rates 0.1 and 0.2 give "layers 16, rate 0.1", "layers 16,
    // rate 0.2", "layers 8, rate 0.1" and "layers 8, rate 0.2".
    std::vector<NetworkChoices> all = {options.train.network};
    std::vector<std::string> named = {""};
    const auto vary = [&](const char* name, std::size_t count, auto set, auto text) {
        // An option without a list keeps its single value and stays out of the labels. Going on
        // with no values would empty the whole list.
        if (count == 0) {
            return;
        }
        std::vector<NetworkChoices> next;
        std::vector<std::string> nextNames;
        for (std::size_t c = 0; c < all.size(); ++c) {
            for (std::size_t v = 0; v < count; ++v) {
                next.push_back(all[c]);
                set(next.back(), v);
                nextNames.push_back(named[c] + (named[c].empty() ? "" : ", ") + name + " " +
                                    text(v));
            }
        }
        all = next;
        named = nextNames;
    };
    vary(
        "layers", options.layers.size(),
        [&](NetworkChoices& n, std::size_t v) { n.hidden = hiddenOf(options.layers[v]); },
        [&](std::size_t v) { return options.layers[v]; });
    vary(
        "rate", options.rates.size(),
        [&](NetworkChoices& n, std::size_t v) { n.rate = options.rates[v]; },
        [&](std::size_t v) { return number(options.rates[v]); });
    vary(
        "momentum", options.momenta.size(),
        [&](NetworkChoices& n, std::size_t v) { n.momentum = options.momenta[v]; },
        [&](std::size_t v) { return number(options.momenta[v]); });
    vary(
        "epochs", options.epochs.size(),
        [&](NetworkChoices& n, std::size_t v) { n.epochs = options.epochs[v]; },
        [&](std::size_t v) { return std::to_string(options.epochs[v]); });
    vary(
        "networks", options.networks.size(),
        [&](NetworkChoices& n, std::size_t v) { n.networks = options.networks[v]; },
        [&](std::size_t v) { return std::to_string(options.networks[v]); });
    vary(
        "patience", options.patiences.size(),
        [&](NetworkChoices& n, std::size_t v) { n.patience = options.patiences[v]; },
        [&](std::size_t v) { return std::to_string(options.patiences[v]); });
    // Labels and choices share their indexes; the caller stores the labels as the plan's settings
    // and finds the choices by the same number.
    labels = named;
    return all;
}

// Every class has rows enough for a fold each.
void checkFolds(const TrainingData& data, const ValidateOptions& options) {
    // Null for a sample file, and where the CSV data has no column to stratify by; then only the
    // total number of rows is checked.
    const Column* stratum = data.csv ? data.csv->stratum() : nullptr;
    if (data.rows < options.folds) {
        throw UserError(options.train.data + ": " + std::to_string(data.rows) +
                        " rows are too few for " + std::to_string(options.folds) + " folds");
    }
    for (std::size_t c = 0; stratum && c < stratum->classes.size(); ++c) {
        if (stratum->classRows[c] < options.folds) {
            throw UserError(options.train.data + ": the class " + quoted(stratum->classes[c]) +
                            " of " + stratum->name + " has " +
                            std::to_string(stratum->classRows[c]) + " rows, fewer than the " +
                            std::to_string(options.folds) + " folds; use --folds " +
                            std::to_string(std::max<long>(stratum->classRows[c], 2)) + " or fewer");
        }
    }
}

// The inner folds of each training's held-out rows: round(1 / validation),
// where the rows a training takes give one to each.
int innerFolds(const TrainingData& data, const ValidateOptions& options) {
    // Returns 0 where no rows are to be held out within a training. A validation part of 0.2 gives
    // 5 inner folds.
    const NetworkChoices& n = options.train.network;
    const int inner = validationFolds(n);
    if (inner == 0) {
        return 0;
    }
    // Each outer fold is divided again by the inner ones: 10 folds with 5 inner make 50 groups and
    // pass, 10 with 10 make 100 and are refused.
    if (options.folds * inner > 64) {
        throw UserError("--folds " + std::to_string(options.folds) + " with --validation " +
                        number(n.validation) + " divides the rows into " +
                        std::to_string(options.folds * inner) +
                        " groups, more than the 64 that a selection of rows takes; use fewer "
                        "folds or a larger validation part");
    }
    // The fewest rows a training can get, taking the left-out fold as one row above the
    // rounded-down share: 23 rows in 5 folds leave 23 - 4 - 1 = 18. With fewer rows than inner
    // folds, nothing is held out.
    const long trainingRows = data.rows - data.rows / options.folds - 1;
    return trainingRows >= inner ? inner : 0;
}

std::vector<TargetDescription> targetsOf(const TrainingData& data) {
    std::vector<TargetDescription> targets;
    for (const Score& score : data.csv ? scoresOf(*data.csv) : sampleScores(data.outputs)) {
        targets.push_back({score.column, score.isClass, score.classes});
    }
    return targets;
}

// The best setting trained on every row, as bpnet train trains it.
int trainBest(const ValidateOptions& options, const NetworkChoices& best) {
    // A copy, so the caller's options stay as they are; only the network and the model path are
    // replaced.
    TrainOptions train = options.train;
    train.network = best;
    train.model = options.model;
    // The prefix is needed because the local variable hides the function of the same name.
    return cli::train(train);
}

} // namespace

// Measures the data, checks the folds, builds the settings and writes the table before any unit is
// trained. What was finished is printed even after a Ctrl-C; a best model is trained only after a
// run that was not stopped.
int crossValidate(const ValidateOptions& options) {
    installSignalHandlers();
    ScratchFolder scratch;
    TrainingData data = measureData(options.train, scratch);
    checkFolds(data, options);
    ValidationPlan plan;
    plan.search = options.search;
    plan.data = options.train.data;
    plan.rows = data.rows;
    plan.folds = options.folds;
    plan.targets = targetsOf(data);
    // Also fills plan.settings with the labels, in the order of the choices returned.
    const std::vector<NetworkChoices> settings = combinations(options, plan.settings);
    std::vector<std::vector<int>> sizes;
    for (const NetworkChoices& setting : settings) {
        sizes.push_back(memberSizes(data, setting.hidden, setting.networks));
    }
    // Without a search there may be no listed values and so an empty label; the number of networks
    // and their shape describe the setting instead.
    if (!options.search) {
        plan.settings = {std::to_string(settings[0].networks) +
                         (settings[0].networks == 1 ? " network of " : " networks of ") +
                         shapeOf(sizes[0])};
    }
    writeTables(data, options.train, scratch, {options.folds, innerFolds(data, options)});
    const SampleTable table(data.table);
    const int threads =
        options.train.network.jobs > 0 ? options.train.network.jobs : availableCores();
    const StoppableByCtrlC stoppable;
    std::atomic<bool> stop{false};
    const JobObserver stopOnCtrlC = [&](std::size_t, const EpochResult&) {
        // Once raised, the flag stays raised. The observer lets its own network go on and leaves
        // the stopping to crossValidate, which is given the same flag.
        stop = stop || StoppableByCtrlC::stopRequested();
        return AfterEpoch::GoOn;
    };
    // This is the overload that trains the units, not a call of the command itself.
    const std::vector<FoldResult> results =
        crossValidate(data, table, settings, sizes, plan, {options.partIndex, options.partCount},
                      threads, options.train.quiet, stopOnCtrlC, stop);
    if (options.partCount > 1) {
        for (const FoldResult& result : results) {
            // Units of other parts, or ones cut off by a Ctrl-C, are not written; merge reports
            // any that no part supplies.
            if (result.done) {
                std::fputs(partLine(plan, result).c_str(), stdout);
            }
        }
    } else {
        std::fputs(
            (options.json ? validationJson(plan, results) : validationText(plan, results)).c_str(),
            stdout);
    }
    // Returns before the best setting is chosen, since unfinished units would make the comparison
    // uneven.
    if (stop) {
        return 130;
    }
    if (!options.model.empty()) {
        // Puts the table out before the second training starts, which may run long and writes
        // messages of its own.
        std::fflush(stdout);
        // bestFirst gives setting numbers, best one in front, which index settings directly. The
        // exit status is then that of the training.
        return trainBest(options, settings[std::size_t(bestFirst(plan, results).front())]);
    }
    return 0;
}

} // namespace bpnet::cli
