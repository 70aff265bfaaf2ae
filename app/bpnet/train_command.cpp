// bpnet train: the data converted into a sample file in a scratch folder
// (or a sample file taken as it is), a network trained on it through the
// library, its progress shown, and the model saved with the data's layout.
#include "cleanup.h"
#include "commands.h"
#include "errors.h"
#include "file_checks.h"
#include "learning_curve.h"
#include "progress.h"
#include "scratch_folder.h"
#include "training_data.h"

#include <bpnet/create_network.h>
#include <bpnet/network_file.h>
#include <bpnet/observed_training.h>
#include <bpnet/owned_network.h>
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
    refuseSameFiles({{options.data, "the training data"}}, outputs);
}

// The memory that this process may have: the machine's, or less where a
// limit of the process says so.
double memoryLimit() {
    double bytes = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGE_SIZE));
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit;
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            bytes = std::min(bytes, double(limit.rlim_cur));
        }
    }
    return bytes;
}

std::string bytesText(double bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    for (; bytes >= 1000 && unit < 6; ++unit) {
        bytes /= 1000;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
    return text;
}

// "16,8" as --layers takes them, or "4, 16, 8 and 3" as a sentence says them.
std::string listed(const std::vector<int>& sizes, bool sentence) {
    std::string text;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const char* separator = !sentence ? "," : i + 1 == sizes.size() ? " and " : ", ";
        text += (i == 0 ? "" : separator) + std::to_string(sizes[i]);
    }
    return text;
}

// The network's sizes, refused where their storage cannot fit in memory.
std::vector<int> layerSizes(const TrainingData& data, const std::vector<int>& hidden) {
    std::vector<int> sizes = {data.inputs};
    sizes.insert(sizes.end(), hidden.begin(), hidden.end());
    sizes.push_back(data.outputs);
    const double needed = networkStorageBytes(sizes);
    const double memory = memoryLimit();
    if (needed > memory) {
        throw UserError("--layers " + listed(hidden, false) + ": a network of " +
                        listed(sizes, true) + " neurons needs " + bytesText(needed) +
                        " of memory, more than the " + bytesText(memory) +
                        " that this process may have; nothing was trained");
    }
    return sizes;
}

bpnet::NetworkSettings librarySettings(const TrainingSettings& settings) {
    bpnet::NetworkSettings library;
    library.learningRate = settings.rate;
    library.momentum = settings.momentum;
    library.rateAdjust = settings.rateAdjust;
    library.gain = settings.gain;
    library.initScheme = settings.scheme;
    library.initRange = settings.initRange;
    return library;
}

// How the run went, for the summary.
struct RunRecord {
    int epochs = 0;
    float lastError = 0, lowestError = INFINITY;
    int lowestAt = 0; // 0 where no epoch gave a number
    bool reachedTarget = false;
    bool interrupted = false;
    double seconds = 0;
};

std::string howItWent(const TrainOptions& options, const RunRecord& run) {
    if (run.interrupted) {
        return "stopped by Ctrl-C after epoch " + std::to_string(run.epochs) + " of " +
               std::to_string(options.network.epochs);
    }
    if (run.reachedTarget) {
        return "reached the target error in epoch " + std::to_string(run.epochs);
    }
    return "trained " + std::to_string(run.epochs) + " epochs";
}

void printSummary(const TrainOptions& options, const RunRecord& run, bool historyWhole) {
    char error[128] = "";
    if (run.lowestAt > 0) {
        std::snprintf(error, sizeof error, ": average error %.6g (lowest %.6g, in epoch %d)",
                      double(run.lastError), double(run.lowestError), run.lowestAt);
    } else if (run.epochs > 0) {
        std::snprintf(error, sizeof error, ": average error %.6g", double(run.lastError));
    }
    std::printf("%s in %s%s; model saved to %s%s\n", howItWent(options, run).c_str(),
                clockTime(run.seconds).c_str(), error, options.model.c_str(),
                run.epochs == 0 ? ", with its first weights" : "");
    if (!options.history.empty() && historyWhole) {
        std::printf("learning curve data in %s\n", options.history.c_str());
    }
}

// The observer of every epoch: the record, the progress line, the history.
class Observer {
public:
    Observer(RunRecord& run, Progress& progress, std::vector<History*> histories)
        : run(run), progress(progress), histories(std::move(histories)) {}

    AfterEpoch operator()(const EpochResult& result) {
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.epochs = result.epoch;
        run.lastError = result.averageError;
        run.reachedTarget = result.reachedTarget;
        if (result.averageError < run.lowestError) {
            run.lowestError = result.averageError;
            run.lowestAt = result.epoch;
        }
        progress.show(result, run.seconds);
        for (History* history : histories) {
            history->add(result, run.seconds);
        }
        run.interrupted = StoppableByCtrlC::stopRequested() && !result.reachedTarget;
        return run.interrupted ? AfterEpoch::Stop : AfterEpoch::GoOn;
    }

private:
    RunRecord& run;
    Progress& progress;
    std::vector<History*> histories;
    Clock::time_point start = Clock::now();
};

bool isReplaced(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

// Saves the model; a Ctrl-C waits until a replaced file is whole, and then
// says it was saved.
void saveModel(const Network& nn, const TrainOptions& options, const TrainingData& data) {
    const std::string saved = "the model was saved to " + options.model +
                              (options.plot.empty() ? "" : "; the learning curve was not drawn");
    if (!isReplaced(options.model)) {
        sayWhenStopped("the model was being written to " + options.model +
                       ", which holds what was written");
        saveNetwork(nn, options.model.c_str(), data.notes);
        sayWhenStopped(saved);
        return;
    }
    const SignalsHeld held;
    saveNetwork(nn, options.model.c_str(), data.notes);
    sayWhenStopped(saved);
}

// The histories of a run: the user's, and the one the picture is drawn from.
struct Histories {
    Histories(const TrainOptions& options, ScratchFolder& scratch) {
        if (!options.history.empty()) {
            kept.emplace(options.history);
        }
        if (!options.plot.empty()) {
            plotted.emplace(scratch.file("history.csv"));
        }
    }
    std::vector<History*> all() {
        std::vector<History*> histories;
        for (std::optional<History>* history : {&kept, &plotted}) {
            if (*history) {
                histories.push_back(&**history);
            }
        }
        return histories;
    }
    // The first that could not be written on, or empty.
    std::string failure() {
        for (const History* history : all()) {
            if (!history->failure().empty()) {
                return history->failure();
            }
        }
        return "";
    }
    std::optional<History> kept, plotted;
};

// The network of these sizes trained on the data, every epoch observed.
RunRecord trainNetwork(Network& nn, const TrainOptions& options, const TrainingData& data,
                       Histories& histories) {
    RunRecord run;
    Progress progress(options.network.epochs, options.quiet);
    const StoppableByCtrlC stoppable;
    Observer observer(run, progress, histories.all());
    const bool opened = trainObserved(nn, data.samplePath.c_str(), options.network.epochs,
                                      options.network.targetError, data.layout, observer);
    progress.finish();
    if (!opened) {
        throw UserError(data.samplePath + ": cannot be opened any more; nothing was saved");
    }
    return run;
}

// The data measured and written into the sample file, once the outputs are
// known to be writable and the network to fit in memory.
TrainingData prepare(const TrainOptions& options, ScratchFolder& scratch, std::vector<int>& sizes) {
    if (!options.plot.empty() && !plottablePath(scratch.path())) {
        throw UserError(scratch.path() + ": gnuplot cannot take a path with a line break (TMPDIR "
                                         "names another place)");
    }
    removeLeftoversOf(options.model);
    if (!options.plot.empty()) {
        removeLeftoversOf(options.plot);
    }
    TrainingData data = measureData(options, scratch);
    sizes = layerSizes(data, options.network.hidden);
    writeSamples(data, options, scratch);
    return data;
}

} // namespace

int train(const TrainOptions& options) {
    checkOutputs(options);
    installSignalHandlers();
    sayWhenStopped(std::filesystem::exists(options.model)
                       ? "nothing was saved; " + options.model + " is as it was"
                       : "nothing was saved");
    ScratchFolder scratch;
    std::vector<int> sizes;
    const TrainingData data = prepare(options, scratch, sizes);
    Histories histories(options, scratch);
    if (options.network.seed) {
        std::srand(*options.network.seed);
    }
    const OwnedNetwork nn = makeNetwork(sizes, librarySettings(options.network));
    const RunRecord run = trainNetwork(*nn, options, data, histories);
    saveModel(*nn, options, data);
    const std::string failure = histories.failure();
    const bool drawn = histories.plotted && failure.empty();
    if (drawn) {
        drawLearningCurve(histories.plotted->path(), options.plot, scratch.file("curve.gp"),
                          scratch.file("curve.png"), "bpnet train " + options.data);
    }
    printSummary(options, run, failure.empty());
    if (drawn) {
        std::printf("learning curve drawn in %s\n", options.plot.c_str());
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "bpnet: %s; the model was saved all the same%s\n", failure.c_str(),
                     histories.plotted ? ", but the learning curve was not drawn" : "");
        return run.interrupted ? 130 : 1;
    }
    return run.interrupted ? 130 : 0;
}

} // namespace bpnet::cli
