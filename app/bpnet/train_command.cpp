// bpnet train: the data converted into a sample file in a scratch folder
// (or a sample file taken as it is), a network trained on it through the
// library, its progress shown, and the model saved with the data's layout.
#include "cleanup.h"
#include "commands.h"
#include "errors.h"
#include "learning_curve.h"
#include "model.h"
#include "number_text.h"
#include "progress.h"
#include "scratch_folder.h"

#include <bpnet/create_network.h>
#include <bpnet/network_file.h>
#include <bpnet/observed_training.h>
#include <bpnet/sample_reader.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace bpnet::cli {
namespace {

// What the network trains on.
struct TrainingData {
    std::string samplePath;
    int inputs = 0, outputs = 0;
    int layout = TargetsFirst;
    std::vector<std::string> notes;
};

// A file can be made at `path`: it is not a folder, and its folder exists
// and is writable. Checked before training, so that no run is lost to it.
void checkWritable(const std::string& path, const char* what) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw UserError(path + ": is a folder, so the " + what + " cannot be written there");
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::string name = folder.empty() ? "." : folder.string();
    if (::access(name.c_str(), W_OK) != 0) {
        throw UserError(path + ": the " + what + " cannot be written: " + name + ": " +
                        std::strerror(errno));
    }
}

// The CSV's rows as sample lines, the targets first, in a scratch file.
TrainingData convertCsv(const TrainOptions& options, ScratchFolder& scratch) {
    const DataLayout layout = DataLayout::measure(options.data, options.columns);
    TrainingData data{scratch.file("samples.txt"), layout.inputCount(), layout.outputCount(),
                      TargetsFirst, layout.notes()};
    std::ofstream out(data.samplePath, std::ios::binary);
    CsvFile csv(options.data, layout.delimiter);
    CsvRow row;
    if (layout.header) {
        csv.next(row);
    }
    std::vector<float> targets, inputs;
    std::string line;
    while (csv.next(row)) {
        layout.sampleOf(row, options.data, targets, inputs);
        line.clear();
        for (const std::vector<float>* values : {&targets, &inputs}) {
            for (const float value : *values) {
                appendNumber(line, value);
                line += ' ';
            }
        }
        line.back() = '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    out.close();
    if (!out) {
        throw UserError("the temporary sample file " + data.samplePath +
                        " cannot be written (is its disk full? TMPDIR names another place)");
    }
    return data;
}

// A sample file of the library's own, whose first line tells the inputs.
TrainingData takeSamples(const TrainOptions& options) {
    SampleReader file(options.data.c_str());
    std::string_view line;
    if (!file.isOpen()) {
        throw UserError(options.data + ": cannot be read");
    }
    if (!file.nextSample(line)) {
        throw UserError(options.data + ": holds no sample before its first empty line");
    }
    int values = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool separator = line[i] == ' ' || line[i] == ',';
        values += !separator && (i == 0 || line[i - 1] == ' ' || line[i - 1] == ',');
    }
    if (values <= options.outputs) {
        throw UserError(options.data + ":1: " + std::to_string(values) + " values, so " +
                        std::to_string(options.outputs) + " outputs leave no input");
    }
    return {options.data, values - options.outputs, options.outputs, options.layout,
            Model::samplesNotes(options.layout)};
}

void configure(Network& nn, const NetworkSettings& settings) {
    nn.setLearningRate(settings.rate);
    nn.setMomentum(settings.momentum);
    nn.setRateAdjust(settings.rateAdjust);
    nn.setGain(settings.gain);
    nn.setInitialisation(settings.scheme, settings.initRange);
    if (settings.seed) {
        std::srand(*settings.seed);
    }
}

// Frees the network's storage when the command ends, however it ends (the
// record's destructor frees nothing).
class ReleasedAtEnd {
public:
    explicit ReleasedAtEnd(Network& nn) : nn(nn) {}
    ~ReleasedAtEnd() { nn.release(); }
    ReleasedAtEnd(const ReleasedAtEnd&) = delete;
    ReleasedAtEnd& operator=(const ReleasedAtEnd&) = delete;

private:
    Network& nn;
};

// How the run went, for the summary.
struct RunRecord {
    int epochs = 0;
    float lastError = 0, lowestError = INFINITY;
    int lowestAt = 0;
    bool reachedTarget = false;
    bool interrupted = false;
    double seconds = 0;
};

void printSummary(const TrainOptions& options, const RunRecord& run) {
    std::string how;
    if (run.interrupted) {
        how = "stopped by Ctrl-C after epoch " + std::to_string(run.epochs) + " of " +
              std::to_string(options.network.epochs);
    } else if (run.reachedTarget) {
        how = "reached the target error in epoch " + std::to_string(run.epochs);
    } else {
        how = "trained " + std::to_string(run.epochs) + " epochs";
    }
    std::printf("%s in %s: average error %.6g (lowest %.6g, in epoch %d); model saved to %s\n",
                how.c_str(), clockTime(run.seconds).c_str(), double(run.lastError),
                double(run.lowestError), run.lowestAt, options.model.c_str());
    if (!options.history.empty()) {
        std::printf("learning curve data in %s\n", options.history.c_str());
    }
    if (!options.plot.empty()) {
        std::printf("learning curve drawn in %s\n", options.plot.c_str());
    }
}

} // namespace

int train(const TrainOptions& options) {
    checkWritable(options.model, "model");
    if (!options.plot.empty()) {
        if (!plottablePath(options.plot)) {
            throw UserError("--plot: the path holds a line break");
        }
        if (!gnuplotInstalled()) {
            throw UserError("--plot needs gnuplot, which is not installed (on Debian: apt-get "
                            "install gnuplot-nox); nothing was trained");
        }
        checkWritable(options.plot, "picture");
    }
    installSignalHandlers();
    ScratchFolder scratch;
    const TrainingData data = options.samples ? takeSamples(options) : convertCsv(options, scratch);
    std::optional<History> history;
    if (!options.history.empty() || !options.plot.empty()) {
        history.emplace(options.history.empty() ? scratch.file("history.csv") : options.history);
    }

    Network nn;
    const ReleasedAtEnd released(nn);
    configure(nn, options.network);
    std::vector<int> sizes = {data.inputs};
    sizes.insert(sizes.end(), options.network.hidden.begin(), options.network.hidden.end());
    sizes.push_back(data.outputs);
    createNetwork(nn, sizes);

    RunRecord run;
    Progress progress(options.network.epochs, options.quiet);
    const Clock::time_point start = Clock::now();
    {
        StoppableByCtrlC stoppable;
        trainObserved(nn, data.samplePath.c_str(), options.network.epochs,
                      options.network.targetError, data.layout, [&](const EpochResult& result) {
                          run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                          run.epochs = result.epoch;
                          run.lastError = result.averageError;
                          run.reachedTarget = result.reachedTarget;
                          if (result.averageError < run.lowestError) {
                              run.lowestError = result.averageError;
                              run.lowestAt = result.epoch;
                          }
                          progress.show(result, run.seconds);
                          if (history) {
                              history->add(result, run.seconds);
                          }
                          run.interrupted =
                              StoppableByCtrlC::stopRequested() && !result.reachedTarget;
                          return run.interrupted ? AfterEpoch::Stop : AfterEpoch::GoOn;
                      });
        progress.finish();
    }
    try {
        SignalsHeld held; // a Ctrl-C now waits until the model is whole
        saveNetwork(nn, options.model.c_str(), data.notes);
    } catch (const NetworkFileError& error) {
        throw UserError(error.what());
    }
    if (!options.plot.empty()) {
        drawLearningCurve(history->path(), options.plot, scratch.file("curve.gp"),
                          "bpnet train " + options.data);
    }
    printSummary(options, run);
    return run.interrupted ? 130 : 0;
}

} // namespace bpnet::cli
