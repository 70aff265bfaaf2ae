// bpnet train: the data converted into a sample table in a scratch folder,
// networks trained on it side by side through the library, their progress
// shown, and the model that joins them saved with the data's layout.
#include "commands/commands.h"
#include "data/training_data.h"
#include "models/ensemble.h"
#include "models/model.h"
#include "models/trainings.h"
#include "reports/learning_curve.h"
#include "reports/progress.h"
#include "reports/understood.h"
#include "system/cleanup.h"
#include "system/errors.h"
#include "system/file_checks.h"
#include "system/scratch_folder.h"

#include <algorithm>
#include <atomic>
#include <bpnet/create_network.h>
#include <bpnet/file_error.h>
#include <bpnet/network_file.h>
#include <bpnet/owned_network.h>
#include <bpnet/sample_table.h>
#include <bpnet/side_by_side.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace bpnet::cli {
namespace {

// Every output can be written and is none of the inputs or the others, and
// gnuplot is there where a picture is asked for: checked before any work,
// so that no run is lost to them.
void checkOutputs(const TrainOptions& options) {
    // Outputs and inputs are gathered with their roles and compared in one go at the end, once
    // each output asked for has passed its own check.
    std::vector<RoleFile> outputs = {{options.model, "the model"}};
    checkWritable(options.model, "model");
    if (!options.history.empty()) {
        checkWritable(options.history, "history");
        outputs.push_back({options.history, "the history"});
    }
    if (!options.plot.empty()) {
        if (!gnuplotInstalled()) {
            throw UserError("--plot needs gnuplot, which is not installed (on Debian: apt-get "
                            "install gnuplot-nox); nothing was trained");
        }
        checkWritable(options.plot, "picture");
        outputs.push_back({options.plot, "the picture"});
    }
    std::vector<RoleFile> inputs = {{options.data, "the training data"}};
    // The held-out file is read as well, so an output of the same name has to be refused like one
    // that names the training data.
    if (!options.network.validationData.empty()) {
        inputs.push_back({options.network.validationData, "the held-out data"});
    }
    refuseSameFiles(inputs, outputs);
}

// How the run went, for the summary.
struct RunRecord {
    // One entry for each network that was kept, in the same order in both lists; a network that
    // never began has none.
    std::vector<TrainingOutcome> outcomes;
    std::vector<float> lastErrors;
    bool interrupted = false;
    // The network counts from 0, and -1 means that none broke; train adds 1 for its message.
    int brokenNetwork = -1, brokenEpoch = 0; // where an average became not-a-number
    double seconds = 0;
};

std::string howItWent(const TrainOptions& options, const RunRecord& run) {
    const int networks = static_cast<int>(run.outcomes.size());
    // The smallest starts at the epoch limit and the largest at 0, so the outcomes narrow them
    // down: networks that ended at 120 and 340 epochs give "120 to 340", and equal ones a single
    // number.
    int least = options.network.epochs, most = 0, patient = 0;
    for (const TrainingOutcome& outcome : run.outcomes) {
        least = std::min(least, outcome.epochs);
        most = std::max(most, outcome.epochs);
        patient += outcome.end == TrainingEnd::Patience;
    }
    const std::string epochs = least == most
                                   ? std::to_string(most)
                                   : std::to_string(least) + " to " + std::to_string(most);
    std::string how = run.interrupted ? "stopped by Ctrl-C after " + epochs + " epochs"
                                      : "trained " + epochs + " epochs";
    if (networks > 1) {
        how += " of " + std::to_string(networks) + " networks";
    }
    // Left out after a Ctrl-C, where the sentence already gives another reason for the end.
    if (patient > 0 && !run.interrupted) {
        const bool each = networks == 1 || patient == networks;
        const std::string after =
            " epochs after " + std::string(each ? "its" : "their") + " lowest held-out error";
        // With a patience of 20, two of five networks give "(2 of them stopped 20 epochs after
        // their lowest held-out error)", all five "(each stopped 20 epochs after its lowest
        // held-out error)", and a lone network the same without "each".
        how += " (" +
               std::string(patient == networks ? networks == 1 ? "" : "each "
                                               : std::to_string(patient) + " of them ") +
               "stopped " + std::to_string(options.network.patience) + after + ")";
    }
    return how;
}

std::string joined(const std::vector<int>& numbers) {
    std::string text;
    for (const int number : numbers) {
        text += (text.empty() ? "" : ", ") + std::to_string(number);
    }
    return text;
}

// The held-out figures of the kept networks: their mean error and accuracy,
// and the epochs they were kept at.
std::string heldOutSummary(const RunRecord& run) {
    double error = 0, accuracy = 0;
    std::vector<int> kept;
    // Only networks with keptBest add an epoch to the list, while the error and accuracy are
    // averaged over all the outcomes.
    for (const TrainingOutcome& outcome : run.outcomes) {
        error += outcome.bestHeldOutError;
        accuracy += outcome.bestHeldOutAccuracy;
        if (outcome.keptBest) {
            kept.push_back(outcome.bestEpoch);
        }
    }
    const double n = double(run.outcomes.size());
    // One outcome without a held-out error is enough to make the sum not a number, and then the
    // summary says nothing of held-out rows. A missing accuracy leaves out the accuracy alone.
    if (std::isnan(error)) {
        return "";
    }
    char text[160];
    std::snprintf(text, sizeof text, "; held-out error %.6g", error / n);
    std::string summary = text;
    if (!std::isnan(accuracy)) {
        // Accuracies are fractions: three networks that sum to 2.7 print as 90.00%.
        std::snprintf(text, sizeof text, ", accuracy %.2f%%", 100 * accuracy / n);
        summary += text;
    }
    if (!kept.empty()) {
        summary += kept.size() == 1
                       ? ", the network of epoch " + std::to_string(kept[0]) + " kept"
                       : ", each network kept at its best epoch (" + joined(kept) + ")";
    }
    return summary;
}

// Needs at least one outcome, since it reads the first. That one also decides whether the run
// counts as untrained: with 0 epochs there is no average error to print, and the model is said to
// hold its first weights.
void printSummary(const TrainOptions& options, const RunRecord& run, bool historyWritten) {
    double error = 0;
    for (const float last : run.lastErrors) {
        error += last;
    }
    char text[64] = "";
    if (run.outcomes.front().epochs > 0) {
        std::snprintf(text, sizeof text, ": average error %.6g", error / run.lastErrors.size());
    }
    std::printf("%s in %s%s%s; model saved to %s%s\n", howItWent(options, run).c_str(),
                clockTime(run.seconds).c_str(), text, heldOutSummary(run).c_str(),
                options.model.c_str(),
                run.outcomes.front().epochs == 0 ? ", with its first weights" : "");
    if (!options.history.empty() && historyWritten) {
        std::printf("learning curve data in %s\n", options.history.c_str());
    }
}

// True for a regular file or a path where nothing exists yet; false for a device or a pipe, which
// can only be written into. The status follows symbolic links, so a link to a regular file counts
// as one.
bool isReplaced(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

// Saves the model; a Ctrl-C waits until a replaced file is whole, and then
// says it was saved.
void saveModel(const Network& nn, int members, const TrainOptions& options,
               const TrainingData& data) {
    const std::vector<std::string> notes = data.notes(members);
    // The curve is drawn after the model is saved, so a stop between the two has to say that the
    // picture is absent.
    const std::string saved = "the model was saved to " + options.model +
                              (options.plot.empty() ? "" : "; the learning curve was not drawn");
    if (!isReplaced(options.model)) {
        // Set before the write, because a stop in the middle leaves part of the model in the
        // target, and "nothing was saved" would be untrue.
        sayWhenStopped("the model was being written to " + options.model +
                       ", which holds what was written");
        saveNetwork(nn, options.model.c_str(), notes);
        sayWhenStopped(saved);
        return;
    }
    // Lives until the function returns, so the save and the change of message happen under one
    // hold. Were signals let through between them, a stop would still say that nothing was saved.
    const SignalsHeld held;
    saveNetwork(nn, options.model.c_str(), notes);
    sayWhenStopped(saved);
}

// The networks trained side by side, every epoch observed: the progress
// line, the history, Ctrl-C, and an average that is not a number, which
// stops every network at once.
RunRecord trainNetworks(const TrainOptions& options, const SampleTable& table,
                        const std::vector<TrainingJob>& jobs, int threads, History& history,
                        std::vector<TrainingResult>& results) {
    RunRecord run;
    const int networks = static_cast<int>(jobs.size());
    Progress progress(networks, options.network.epochs, options.quiet);
    const StoppableByCtrlC stoppable;
    // Atomic because the observer runs on the threads of several networks. It only raises the
    // flag; runTrainings is given the same flag to act on.
    std::atomic<bool> stop{false};
    // Holds the epoch at which a network's average broke, or 0 for none; epochs count from 1,
    // which leaves 0 free as the mark.
    std::vector<int> brokenAt(jobs.size(), 0); // each written by its network's thread alone
    const Clock::time_point start = Clock::now();
    const auto observer = [&](std::size_t job, const EpochResult& result) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        history.add(int(job), result, seconds);
        // The last epoch is the one that reaches the target error or the epoch limit, whichever
        // comes first.
        const bool last = result.reachedTarget || result.epoch == options.network.epochs;
        progress.show(int(job), result, seconds, last);
        if (StoppableByCtrlC::stopRequested()) {
            stop = true;
        }
        // A network whose average is not a number stops; which one is said
        // is the same however the threads ran: the first of them.
        if (std::isnan(result.averageError)) {
            brokenAt[job] = result.epoch;
            return AfterEpoch::Stop;
        }
        return AfterEpoch::GoOn;
    };
    results = runTrainings(table, jobs, threads, observer, stop);
    progress.finish();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.interrupted = StoppableByCtrlC::stopRequested();
    // Takes the lowest network number, not the earliest epoch: brokenAt of {0, 7, 3} reports
    // network 1 at epoch 7, although network 2 broke at epoch 3.
    for (std::size_t job = 0; job < jobs.size() && run.brokenNetwork < 0; ++job) {
        if (brokenAt[job] > 0) {
            run.brokenNetwork = int(job);
            run.brokenEpoch = brokenAt[job];
        }
    }
    // Comes before the removal below, which would otherwise silently drop a training that failed
    // before it had a network.
    for (TrainingResult& result : results) {
        if (result.error) {
            std::rethrow_exception(result.error);
        }
    }
    // A Ctrl-C keeps the networks that began, and those alone.
    results.erase(std::remove_if(results.begin(), results.end(),
                                 [](const TrainingResult& r) { return !r.network.hasStorage(); }),
                  results.end());
    // Each result left has a network, so it can be read without a check, and outcomes keep the
    // order of results.
    for (const TrainingResult& result : results) {
        run.outcomes.push_back(result.outcome);
        run.lastErrors.push_back(result.network->averageError);
    }
    return run;
}

// The data measured and written into the sample tables, once the outputs
// are known to be writable and the networks to fit in memory.
TrainingData prepare(const TrainOptions& options, ScratchFolder& scratch, std::vector<int>& sizes) {
    // Asked before the data is measured, since the files for gnuplot lie in this folder and a long
    // read would be wasted.
    if (!options.plot.empty() && !plottablePath(scratch.path())) {
        throw UserError(scratch.path() + ": gnuplot cannot take a path with a line break (TMPDIR "
                                         "names another place)");
    }
    removeLeftoversOf(options.model);
    if (!options.plot.empty()) {
        removeLeftoversOf(options.plot);
    }
    // The order matters: the member sizes depend on what was measured, and the tables are written
    // only after memberSizes has accepted the networks. The sizes go back to the caller through
    // the parameter.
    TrainingData data = measureData(options, scratch);
    sizes = memberSizes(data, options.network.hidden, options.network.networks);
    writeTables(data, options, scratch, heldOutFolds(data, options.network));
    return data;
}

std::string pictureTitle(const TrainOptions& options, const std::vector<int>& sizes) {
    const NetworkChoices& n = options.network;
    char settings[160];
    // snprintf cuts the text at the buffer's end, so a very long shape shortens the title and does
    // no other harm.
    std::snprintf(settings, sizeof settings, ": %d %s of %s, rate %g, momentum %g", n.networks,
                  n.networks == 1 ? "network" : "networks", shapeOf(sizes).c_str(), double(n.rate),
                  double(n.momentum));
    return "bpnet train " + options.data + settings;
}

} // namespace

// Checks, prepares, trains, saves the model, and only then draws and reports. The model comes
// first because a failed history or picture should not cost the training.
int train(const TrainOptions& options) {
    checkOutputs(options);
    installSignalHandlers();
    // What a stop says until saveModel changes it. It holds through the whole training, as the
    // model's path is not written before then.
    sayWhenStopped(std::filesystem::exists(options.model)
                       ? "nothing was saved; " + options.model + " is as it was"
                       : "nothing was saved");
    // Declared before the tables made from its files, so it is destroyed after them.
    ScratchFolder scratch;
    std::vector<int> sizes;
    const TrainingData data = prepare(options, scratch, sizes);
    // No more threads than networks, as each network trains on one: 8 cores and 3 networks give 3
    // threads. A jobs setting of 0 means every available core.
    const int threads = std::min(options.network.jobs > 0 ? options.network.jobs : availableCores(),
                                 options.network.networks);
    if (!options.quiet) {
        // Goes to stderr, which leaves standard output to the summary.
        std::fputs(whatWasUnderstood(data, options, sizes, threads).c_str(), stderr);
    }
    const SampleTable table(data.table);
    // The jobs take a pointer to this table, so it has to stay in place until trainNetworks
    // returns. Without held-out rows the pointer is null.
    std::optional<SampleTable> heldOut;
    if (!data.heldOutTable.empty()) {
        heldOut.emplace(data.heldOutTable);
    }
    History history(options.history, options.network.networks);
    std::vector<TrainingResult> results;
    const RunRecord run =
        trainNetworks(options, table,
                      ensembleJobs(options.network, data, sizes, -1, heldOut ? &*heldOut : nullptr),
                      threads, history, results);
    // Thrown before saveModel, so an earlier model at the same path stays as it was.
    if (run.brokenNetwork >= 0) {
        throw UserError("the average error of network " + std::to_string(run.brokenNetwork + 1) +
                        " became not a number in epoch " + std::to_string(run.brokenEpoch) +
                        " (is the learning rate too high?); training stopped and nothing was "
                        "saved");
    }
    // The members point into results, which must not be changed or destroyed before they are
    // joined.
    std::vector<const Network*> members;
    for (const TrainingResult& result : results) {
        members.push_back(&*result.network);
    }
    saveModel(*joinSideBySide(members), int(members.size()), options, data);
    // A history that could not be written does not throw. The model is already saved by now; the
    // failure only skips the picture and sets the exit status.
    const std::string failure = history.failure();
    if (!options.plot.empty() && failure.empty()) {
        drawLearningCurve(history, scratch.file("means.csv"), options.plot,
                          scratch.file("curve.gp"), scratch.file("curve.png"),
                          pictureTitle(options, sizes));
    }
    printSummary(options, run, failure.empty());
    if (!options.plot.empty() && failure.empty()) {
        std::printf("learning curve drawn in %s\n", options.plot.c_str());
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "bpnet: %s; the model was saved all the same%s\n", failure.c_str(),
                     options.plot.empty() ? "" : ", but the learning curve was not drawn");
        // 130 is the shell's usual status for a program ended by Ctrl-C (128 plus signal 2). It
        // takes precedence over the 1 for a failed history.
        return run.interrupted ? 130 : 1;
    }
    return run.interrupted ? 130 : 0;
}

} // namespace bpnet::cli
