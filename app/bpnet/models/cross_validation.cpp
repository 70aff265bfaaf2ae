/*
 * Trains the networks of every setting and fold that this part takes, scores them on the fold's
 * rows, and turns the scores into tables or JSON. crossValidate() hands all trainings to
 * runTrainings() and scores a unit, one setting on one fold, in the callback of its last training.
 * The reports draw on foldFigures() and summarise(), and bestFirst() ranks the settings whose
 * folds are all done. partLine() writes a unit's scores together with the plan, and
 * resultOfPartLine() rebuilds them against that plan.
 */
#include "models/cross_validation.h"

#include "models/answer_batches.h"
#include "models/ensemble.h"
#include "system/errors.h"

#include <algorithm>
#include <bpnet/owned_network.h>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace bpnet::cli {
namespace {

// The figures of a target in a fold: accuracy, or mean squared and mean
// absolute error.
std::vector<double> figuresOf(const Score& score) {
    // The first figure is the one that bestFirst() and JobProgress::best() compare: higher is
    // better for accuracy, lower for squared error. The order must match figureNames() and the
    // names in validationJson(), which are paired with it by position.
    if (score.isClass) {
        return {score.accuracy()};
    }
    return {score.meanSquared(), score.meanAbsolute()};
}

struct Summary {
    double mean = 0, deviation = 0; // the folds' mean, and their sample standard deviation
};

// Needs at least one value, since the mean divides by their number. For {0.8, 0.9} the mean is
// 0.85, the squares add up to 0.005, and the deviation is sqrt(0.005 / 1), about 0.071.
Summary summarise(const std::vector<double>& values) {
    Summary summary;
    for (const double value : values) {
        summary.mean += value;
    }
    summary.mean /= double(values.size());
    for (const double value : values) {
        summary.deviation += (value - summary.mean) * (value - summary.mean);
    }
    // A single fold has no spread to estimate, and size - 1 would divide by zero, so its deviation
    // is 0.
    summary.deviation =
        values.size() > 1 ? std::sqrt(summary.deviation / double(values.size() - 1)) : 0;
    return summary;
}

// The figures of one setting, by target and figure, over its done folds.
std::vector<std::vector<std::vector<double>>> foldFigures(const std::vector<FoldResult>& results,
                                                          int setting, std::size_t targets) {
    // Indexed as [target][figure][fold], with the folds in the order of the results. A setting
    // without a done fold leaves each target's list empty, so loops over the figures of a target
    // then add no cells.
    std::vector<std::vector<std::vector<double>>> figures(targets);
    for (const FoldResult& result : results) {
        if (!result.done || result.setting != setting) {
            continue;
        }
        for (std::size_t t = 0; t < targets; ++t) {
            const std::vector<double> f = figuresOf(result.scores[t]);
            // The first done fold makes the lists; for later folds this changes nothing, as a
            // target has the same number of figures in each fold.
            figures[t].resize(f.size());
            for (std::size_t i = 0; i < f.size(); ++i) {
                figures[t][i].push_back(f[i]);
            }
        }
    }
    return figures;
}

// Takes a share from 0 to 1: 0.9731 gives 97.31%.
std::string percentText(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100 * share);
    return text;
}

std::string numberText6(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A figure as the tables show it: a share as a percentage, an error as it is.
std::string figureText(const TargetDescription& target, double value) {
    // Deviations pass through here as well, so a deviation of 0.02 in accuracy reads 2.00%, in
    // percentage points.
    return target.isClass ? percentText(value) : numberText6(value);
}

std::vector<std::string> figureNames(const TargetDescription& target) {
    if (target.isClass) {
        return {target.name + " accuracy"};
    }
    return {target.name + " mse", target.name + " mae"};
}

// The line of a table whose cells are right-aligned in `widths`, but for a
// last column of text.
std::string tableLine(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                      bool textLast) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // The minimum keeps the unsigned subtraction from wrapping round where a cell is wider
        // than its column. A cell of 3 characters in a column of 8 gets 5 blanks in front.
        const std::string padding(widths[c] - std::min(widths[c], cells[c].size()), ' ');
        const bool text = textLast && c + 1 == cells.size();
        line += (c ? "  " : "") + (text ? cells[c] : padding + cells[c]);
    }
    return line + "\n";
}

// Needs at least one row, and no row longer than the first, which sets the number of columns.
// Widths are found over all rows before any line is written, so the header and the figures line
// up.
std::string table(const std::vector<std::vector<std::string>>& rows, bool textLast = false) {
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        text += tableLine(row, widths, textLast);
    }
    return text;
}

} // namespace

// Gives indices into plan.settings, ranked by the mean of the first target's first figure; other
// targets have no say. A setting that lacks a fold is left out, as its mean would rest on fewer
// folds than the others'.
std::vector<int> bestFirst(const ValidationPlan& plan, const std::vector<FoldResult>& results) {
    std::vector<int> order;
    std::vector<double> key(plan.settings.size(), 0);
    for (int s = 0; s < int(plan.settings.size()); ++s) {
        const auto figures = foldFigures(results, s, plan.targets.size());
        // The checks go from the outside in: no targets, then no done fold, then too few of them.
        // Each one guards the index that the next one uses.
        if (figures.empty() || figures[0].empty() || int(figures[0][0].size()) < plan.folds) {
            continue;
        }
        const double mean = summarise(figures[0][0]).mean;
        // The sort is ascending, so accuracy is negated: 0.9 becomes -0.9 and comes before -0.8.
        // Errors are used as they are, the lowest first.
        key[std::size_t(s)] = plan.targets[0].isClass ? -mean : mean;
        order.push_back(s);
    }
    // Stable, so settings with equal means keep the order they have in the plan.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return key[std::size_t(a)] < key[std::size_t(b)]; });
    return order;
}

namespace {

// Reports one setting, the first of the plan, with a line for each done fold and then the mean and
// deviation over them.
std::string crossValidationText(const ValidationPlan& plan,
                                const std::vector<FoldResult>& results) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = {"fold", "rows"};
    for (const TargetDescription& target : plan.targets) {
        for (const std::string& name : figureNames(target)) {
            header.push_back(name);
        }
    }
    rows.push_back(header);
    for (const FoldResult& result : results) {
        if (!result.done) {
            continue;
        }
        // Folds count from 0 inside and from 1 in the table. The rows are taken from the first
        // target's score.
        std::vector<std::string> row = {std::to_string(result.fold + 1),
                                        std::to_string(result.scores.front().rows)};
        for (std::size_t t = 0; t < plan.targets.size(); ++t) {
            for (const double figure : figuresOf(result.scores[t])) {
                row.push_back(figureText(plan.targets[t], figure));
            }
        }
        rows.push_back(row);
    }
    // The empty second cell stands under "rows", so that the figures that follow fall under their
    // own headers.
    std::vector<std::string> mean = {"mean", ""}, deviation = {"sd", ""};
    const auto figures = foldFigures(results, 0, plan.targets.size());
    for (std::size_t t = 0; t < plan.targets.size(); ++t) {
        for (const std::vector<double>& values : figures[t]) {
            const Summary summary = summarise(values);
            mean.push_back(figureText(plan.targets[t], summary.mean));
            deviation.push_back(figureText(plan.targets[t], summary.deviation));
        }
    }
    std::size_t done = 0;
    for (const FoldResult& result : results) {
        done += result.done;
    }
    const std::string title =
        plan.data + ": " + std::to_string(plan.folds) + "-fold cross-validation of " +
        plan.settings.front() + " (" + std::to_string(plan.rows) + " rows)" +
        (done < results.size() ? ", " + std::to_string(done) + " folds done" : "") + "\n";
    // Without a done fold the mean and deviation rows would hold nothing but their labels, so the
    // title stands alone.
    if (done == 0) {
        return title;
    }
    rows.push_back(mean);
    rows.push_back(deviation);
    return title + table(rows);
}

// Each figure takes two columns, its mean and its deviation, and the settings come last because
// they are text of uneven length that table() then leaves unpadded.
std::string searchText(const ValidationPlan& plan, const std::vector<FoldResult>& results) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = {"rank"};
    for (const TargetDescription& target : plan.targets) {
        for (const std::string& name : figureNames(target)) {
            header.push_back(name);
            header.push_back("sd");
        }
    }
    header.push_back("settings");
    rows.push_back(header);
    const std::vector<int> order = bestFirst(plan, results);
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const int s = order[rank];
        std::vector<std::string> row = {std::to_string(rank + 1)};
        // bestFirst() has let through only settings with all folds done, so each target has its
        // figures here and the row gets as many cells as the header.
        const auto figures = foldFigures(results, s, plan.targets.size());
        for (std::size_t t = 0; t < plan.targets.size(); ++t) {
            for (const std::vector<double>& values : figures[t]) {
                const Summary summary = summarise(values);
                row.push_back(figureText(plan.targets[t], summary.mean));
                row.push_back(figureText(plan.targets[t], summary.deviation));
            }
        }
        row.push_back(plan.settings[std::size_t(s)]);
        rows.push_back(row);
    }
    std::string text = plan.data + ": " + std::to_string(plan.settings.size()) +
                       " settings, each by " + std::to_string(plan.folds) +
                       "-fold cross-validation (" + std::to_string(plan.rows) +
                       " rows), best first\n";
    if (order.size() < plan.settings.size()) {
        text += std::to_string(order.size()) + " of them done\n";
    }
    return text + (order.empty() ? "" : table(rows, true));
}

// Keeps what the figures are computed from, not the figures themselves: the counts of a confusion
// matrix, or the error sums with their number of rows. A class score writes no row count, since
// resultOfPartLine() adds it up from the matrix.
std::string scoresJson(const std::vector<Score>& scores) {
    std::string json;
    for (const Score& score : scores) {
        json += std::string(json.empty() ? "" : ", ") + "{";
        if (score.isClass) {
            std::string confusion;
            for (const std::vector<long>& row : score.confusion) {
                std::string counts;
                for (const long n : row) {
                    counts += (counts.empty() ? "" : ", ") + std::to_string(n);
                }
                // The text so far tells whether a separator is due: the counts {5, 1} and {0, 4}
                // give "[5, 1]" and then ", [0, 4]", and the outer brackets are added after the
                // loop.
                confusion += (confusion.empty() ? "[" : ", [") + counts + "]";
            }
            json += "\"confusion\": [" + confusion + "]}";
        } else {
            json += "\"rows\": " + std::to_string(score.rows) +
                    ", \"squared\": " + exactNumber(score.squared) +
                    ", \"absolute\": " + exactNumber(score.absolute) + "}";
        }
    }
    return "[" + json + "]";
}

// The empty scores of the plan's targets.
std::vector<Score> emptyScores(const ValidationPlan& plan) {
    std::vector<Score> scores;
    for (const TargetDescription& target : plan.targets) {
        Score score;
        score.column = target.name;
        score.isClass = target.isClass;
        score.classes = target.classes;
        // Square, with a row and a column for each class; a target without classes gets an empty
        // matrix.
        score.confusion.assign(target.classes.size(), std::vector<long>(target.classes.size(), 0));
        scores.push_back(score);
    }
    return scores;
}

// One line for the whole job, rewritten in place on a terminal: the
// trainings done, the units done and the best figure so far, the time.
class JobProgress {
public:
    // Keeps a reference to the plan, which must outlive this object. Whether stderr is a terminal
    // is asked once, and decides both how often the line is shown and how it is ended.
    JobProgress(const ValidationPlan& plan, std::size_t trainings, std::size_t units, bool quiet)
        : plan(plan), trainings(trainings), units(units), quiet(quiet),
          terminal(::isatty(STDERR_FILENO) != 0) {}

    // Counts one training, and a unit too where this was its last. The lock covers the counters,
    // shownAt and the printing, so lines of different threads do not mix.
    void trainingDone(const std::vector<FoldResult>& results, bool unitDone) {
        const std::lock_guard<std::mutex> held(lock);
        ++trainingsDone;
        unitsDone += unitDone;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const bool last = trainingsDone == trainings;
        // The last training is shown however soon it follows, so the final counts appear unless
        // quiet is set. Since shownAt starts at -1, a terminal gets its first line at once, and
        // other output after about 4 seconds.
        if (quiet || (!last && seconds - shownAt < (terminal ? 0.1 : 5.0))) {
            return;
        }
        shownAt = seconds;
        std::string line = "trainings " + std::to_string(trainingsDone) + " of " +
                           std::to_string(trainings) + ", " + std::to_string(unitsDone) + " of " +
                           std::to_string(units) + (plan.search ? " setting folds" : " folds") +
                           " done" + best(results) + ", " + clockTime(seconds);
        if (!last) {
            line += ", about " +
                    clockTime(seconds / double(trainingsDone) * double(trainings - trainingsDone)) +
                    " left";
        }
        // On a terminal \r goes back to the start of the line and \033[K clears what a longer line
        // left behind. The cut at 79 bytes keeps the text from wrapping at 80 columns, where \r
        // would return to the second line alone.
        std::fprintf(stderr, terminal ? "\r%s\033[K" : "%s\n", line.substr(0, 79).c_str());
        if (terminal && last) {
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }

private:
    // The best first figure of a fold so far.
    std::string best(const std::vector<FoldResult>& results) const {
        double figure = 0;
        bool any = false;
        for (const FoldResult& result : results) {
            if (result.done) {
                const double f = figuresOf(result.scores.front()).front();
                // The first done fold replaces the starting 0 outright; otherwise the minimum of
                // the errors would stay at 0.
                figure = !any                           ? f
                         : plan.targets.front().isClass ? std::max(figure, f)
                                                        : std::min(figure, f);
                any = true;
            }
        }
        return any ? ", best fold " + figureText(plan.targets.front(), figure) : "";
    }

    const ValidationPlan& plan;
    std::size_t trainings, units;
    bool quiet, terminal;
    std::mutex lock;
    std::size_t trainingsDone = 0, unitsDone = 0;
    double shownAt = -1;
    Clock::time_point start = Clock::now();
};

// A unit's model scored on its fold's rows.
std::vector<Score> scoreFold(const TrainingData& data, const SampleTable& table,
                             const std::vector<TrainingResult>& results, std::size_t first,
                             int networks, int fold, const ValidationPlan& plan) {
    // The networks of a unit lie next to each other in the results, from index first on, and must
    // all be present, as each is dereferenced here.
    std::vector<const Network*> members;
    for (int m = 0; m < networks; ++m) {
        members.push_back(&*results[first + std::size_t(m)].network);
    }
    Model model = modelOf(members, data);
    // Made while other threads draw first weights: it must draw none.
    OwnedNetwork reader = networkWithoutDraws({data.inputs, data.outputs});
    // The reader serves as a buffer: each next() puts a row's inputs and targets into it.
    TableSamples rows(table, foldRows(data, fold));
    rows.beginPass(SampleOrder::File, 0, 0);
    std::vector<Score> scores = emptyScores(plan);
    const DataLayout* layout = data.csv ? &*data.csv : nullptr;
    std::size_t output = 0;
    // Targets take the network's outputs in turn, one per class or one for a number. A number, a
    // target of 3 classes and another number start at outputs 0, 1 and 4.
    for (Score& score : scores) {
        score.firstOutput = int(output);
        output += score.isClass ? score.classes.size() : 1;
    }
    if (!layout && scores.size() > 1) {
        scores.back().firstOutput = 0; // the highest output of a sample file's
    }
    // The targets are kept with each row because an answer comes back only when its batch runs,
    // and by then the reader holds a later row.
    auto batches = answerBatches<float>(model, std::size_t(data.outputs),
                                        [&](const float* answer, const float* targets) {
                                            addSample(scores, layout, answer, targets);
                                        });
    while (rows.next(*reader)) {
        batches.add(reader->inputs, reader->targets);
    }
    // Runs the last batch, which is rarely full; without this call its rows would be missing from
    // the scores.
    batches.finish();
    return scores;
}

} // namespace

// Does not write isClass: fromJson() derives it from whether the list of classes is empty. A
// member added to the plan has to be added in both places to survive the way through a part line.
std::string ValidationPlan::json() const {
    std::string json = "{\"search\": " + std::string(search ? "true" : "false") +
                       ", \"data\": " + jsonString(data) + ", \"rows\": " + std::to_string(rows) +
                       ", \"folds\": " + std::to_string(folds) + ", \"settings\": [";
    for (std::size_t s = 0; s < settings.size(); ++s) {
        json += (s ? ", " : "") + jsonString(settings[s]);
    }
    json += "], \"targets\": [";
    for (std::size_t t = 0; t < targets.size(); ++t) {
        std::string classes;
        for (const std::string& name : targets[t].classes) {
            classes += (classes.empty() ? "" : ", ") + jsonString(name);
        }
        json += std::string(t ? ", " : "") + "{\"column\": " + jsonString(targets[t].name) +
                ", \"classes\": [" + classes + "]}";
    }
    return json + "]}";
}

ValidationPlan ValidationPlan::fromJson(const JsonValue& value) {
    ValidationPlan plan;
    plan.search = value["search"].text == "true";
    plan.data = value["data"].string();
    plan.rows = value["rows"].whole();
    plan.folds = int(value["folds"].whole());
    for (const JsonValue& setting : value["settings"].array()) {
        plan.settings.push_back(setting.string());
    }
    for (const JsonValue& target : value["targets"].array()) {
        TargetDescription description;
        description.name = target["column"].string();
        for (const JsonValue& name : target["classes"].array()) {
            description.classes.push_back(name.string());
        }
        description.isClass = !description.classes.empty();
        plan.targets.push_back(description);
    }
    return plan;
}

// Returns a result for each unit that this part takes, by setting and then by fold, with done left
// false where the unit was not scored. The settings and sizes run in parallel and share the plan's
// setting numbers.
std::vector<FoldResult> crossValidate(const TrainingData& data, const SampleTable& table,
                                      const std::vector<NetworkChoices>& settings,
                                      const std::vector<std::vector<int>>& sizes,
                                      const ValidationPlan& plan, Part part, int threads,
                                      bool quiet, const JobObserver& observer,
                                      const std::atomic<bool>& stop) {
    std::vector<FoldResult> results;
    std::vector<TrainingJob> jobs;
    std::vector<std::size_t> unitOfJob, firstJob;
    for (std::size_t s = 0; s < settings.size(); ++s) {
        for (int fold = 0; fold < plan.folds; ++fold) {
            // The number depends on the plan alone, not on the part: with 5 folds, setting 2 and
            // fold 3 make unit 13. Every part thus counts the same units before it picks its own.
            const std::size_t unit = s * std::size_t(plan.folds) + std::size_t(fold);
            if (!part.takes(unit)) {
                continue;
            }
            results.push_back({int(s), fold, false, {}});
            // Noted before the unit's jobs are added, so it is the index of the first of them.
            // With 3 networks to a setting, the second unit has firstJob 3 and owns jobs 3 to 5,
            // and unitOfJob leads from each of these back to it.
            firstJob.push_back(jobs.size());
            for (TrainingJob& job : ensembleJobs(settings[s], data, sizes[s], fold, nullptr)) {
                jobs.push_back(std::move(job));
                unitOfJob.push_back(results.size() - 1);
            }
        }
    }
    // Made at its full size, because atomics can be neither copied nor moved and the vector could
    // not grow.
    std::vector<std::atomic<int>> left(results.size());
    for (std::size_t u = 0; u < results.size(); ++u) {
        // Must equal the number of jobs that ensembleJobs() gave for the unit: with more the count
        // would not reach 0, and with fewer it would do so too early.
        left[u] = settings[std::size_t(results[u].setting)].networks;
    }
    JobProgress progress(plan, jobs.size(), results.size(), quiet);
    const auto finished = [&](std::size_t job, std::vector<TrainingResult>& trained) {
        const std::size_t u = unitOfJob[job];
        // The decrement is atomic and gives the new value, so just one of the unit's trainings
        // sees 0, whichever ends last, and does the scoring.
        const bool unitDone = --left[u] == 0;
        // After a stop no further unit is scored, even if all its networks are there; it stays
        // undone and the reports pass over it.
        if (unitDone && !stop.load()) {
            const NetworkChoices& choices = settings[std::size_t(results[u].setting)];
            bool whole = true;
            for (int m = 0; m < choices.networks; ++m) {
                // One network that is missing or ended in an error leaves the whole unit undone,
                // as the mean over the others would be the answer of a smaller ensemble.
                whole = whole && trained[firstJob[u] + std::size_t(m)].network.hasStorage() &&
                        !trained[firstJob[u] + std::size_t(m)].error;
            }
            if (whole) {
                results[u].scores = scoreFold(data, table, trained, firstJob[u], choices.networks,
                                              results[u].fold, plan);
                // Set after the scores, so a unit whose scoring throws does not count as done.
                results[u].done = true;
            }
        }
        if (unitDone) {
            // Done whether the unit was scored or not, so memory holds the networks of units still
            // under way and does not grow with the number of settings and folds.
            for (int m = 0; m < settings[std::size_t(results[u].setting)].networks; ++m) {
                trained[firstJob[u] + std::size_t(m)].network = OwnedNetwork(); // freed
            }
        }
        progress.trainingDone(results, unitDone);
    };
    const std::vector<TrainingResult> trained =
        runTrainings(table, jobs, threads, observer, stop, finished);
    // Errors wait until runTrainings() has returned; then the first in the order of the jobs is
    // thrown, and the results are not returned.
    for (const TrainingResult& result : trained) {
        if (result.error) {
            std::rethrow_exception(result.error);
        }
    }
    return results;
}

std::string validationText(const ValidationPlan& plan, const std::vector<FoldResult>& results) {
    return plan.search ? searchText(plan, results) : crossValidationText(plan, results);
}

// Serves searches and single settings alike. Settings come from bestFirst(), so one with a fold
// missing does not appear, and with none complete the list is empty.
std::string validationJson(const ValidationPlan& plan, const std::vector<FoldResult>& results) {
    std::string json = "{\"data\": " + jsonString(plan.data) +
                       ", \"rows\": " + std::to_string(plan.rows) +
                       ", \"folds\": " + std::to_string(plan.folds) + ", \"settings\": [";
    const std::vector<int> order = bestFirst(plan, results);
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const int s = order[rank];
        json += std::string(rank ? ", " : "") + "{\"rank\": " + std::to_string(rank + 1) +
                ", \"settings\": " + jsonString(plan.settings[std::size_t(s)]) + ", \"targets\": [";
        const auto figures = foldFigures(results, s, plan.targets.size());
        for (std::size_t t = 0; t < plan.targets.size(); ++t) {
            const TargetDescription& target = plan.targets[t];
            json += std::string(t ? ", " : "") + "{\"column\": " + jsonString(target.name) +
                    ", \"kind\": \"" + (target.isClass ? "class" : "number") + "\"";
            // Position f here picks figures[t][f], so these names must agree with figuresOf() in
            // number and order.
            const std::vector<std::string> names =
                target.isClass
                    ? std::vector<std::string>{"accuracy"}
                    : std::vector<std::string>{"mean_squared_error", "mean_absolute_error"};
            for (std::size_t f = 0; f < names.size(); ++f) {
                std::string folds;
                for (const double value : figures[t][f]) {
                    folds += (folds.empty() ? "" : ", ") + jsonNumber(value);
                }
                const Summary summary = summarise(figures[t][f]);
                json += ", \"" + names[f] + "\": {\"folds\": [" + folds +
                        "], \"mean\": " + jsonNumber(summary.mean) +
                        ", \"standard_deviation\": " + jsonNumber(summary.deviation) + "}";
            }
            json += "}";
        }
        json += "]}";
    }
    return json + "]}\n";
}

// One line of JSON for one unit, with the whole plan in it. It does not record done, and reading
// it back sets done to true, so it is meant for scored units.
std::string partLine(const ValidationPlan& plan, const FoldResult& result) {
    return "{\"bpnet-part\": 1, \"plan\": " + plan.json() +
           ", \"setting\": " + std::to_string(result.setting) +
           ", \"fold\": " + std::to_string(result.fold) +
           ", \"scores\": " + scoresJson(result.scores) + "}\n";
}

// Takes the shape of the scores from the plan and only the numbers from the line. A line that does
// not fit the plan throws, so a result that comes back can be indexed by the plan's settings,
// targets and classes.
FoldResult resultOfPartLine(const JsonValue& line, const ValidationPlan& plan) {
    FoldResult result;
    result.setting = int(line["setting"].whole());
    result.fold = int(line["fold"].whole());
    if (result.setting < 0 || result.setting >= int(plan.settings.size()) || result.fold < 0 ||
        result.fold >= plan.folds) {
        throw std::runtime_error("the setting or the fold is not one of the plan's");
    }
    // Brings the names, the classes and zeroed matrices of the right size, which the loop below
    // fills.
    result.scores = emptyScores(plan);
    const std::vector<JsonValue>& scores = line["scores"].array();
    if (scores.size() != result.scores.size()) {
        throw std::runtime_error("the scores are not those of the plan's targets");
    }
    for (std::size_t t = 0; t < scores.size(); ++t) {
        Score& score = result.scores[t];
        if (!score.isClass) {
            score.rows = scores[t]["rows"].whole();
            score.squared = scores[t]["squared"].number();
            score.absolute = scores[t]["absolute"].number();
            continue;
        }
        const std::vector<JsonValue>& rows = scores[t]["confusion"].array();
        if (rows.size() != score.classes.size()) {
            throw std::runtime_error("a confusion matrix is not of the plan's classes");
        }
        for (std::size_t a = 0; a < rows.size(); ++a) {
            const std::vector<JsonValue>& counts = rows[a].array();
            if (counts.size() != score.classes.size()) {
                throw std::runtime_error("a confusion matrix is not of the plan's classes");
            }
            for (std::size_t p = 0; p < counts.size(); ++p) {
                score.confusion[a][p] = counts[p].whole();
                // Restores the row count that scoresJson() left out: the matrix [[5, 1], [0, 4]]
                // gives 10 rows.
                score.rows += score.confusion[a][p];
            }
        }
    }
    result.done = true;
    return result;
}

} // namespace bpnet::cli
