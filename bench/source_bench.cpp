// Times one epoch from each kind of sample source on the same samples: the
// text sample file (parsed every epoch), a sample table in file order, the
// table shuffled, and the table shuffled with a held-out set watched, with
// and without the best epoch's network kept. The table holds exactly the
// floats the text gives; it is written once, untimed, in a scratch folder.
//
// Usage: bpnet-source-bench SAMPLES EPOCHS RATE MOMENTUM INPUTS [HIDDEN...] OUTPUTS
// Prints a line per source: the median seconds per epoch of five runs and
// its ratio to the text file's.
#include <algorithm>
#include <bpnet/owned_network.h>
#include <bpnet/sample_reader.h>
#include <bpnet/sample_table.h>
#include <bpnet/training_run.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Workload {
    std::string samples;
    int epochs;
    std::vector<int> sizes;
    bpnet::NetworkSettings settings;
};

// The text file's samples as a table, and every tenth of them as a held-out table.
void writeTables(const Workload& w, const std::string& table, const std::string& heldOut) {
    bpnet::OwnedNetwork nn = bpnet::makeNetwork(w.sizes, w.settings);
    bpnet::SampleFile file(w.samples.c_str(), bpnet::TargetsFirst);
    bpnet::SampleTableWriter all(table, nn.inputCount(), nn.outputCount());
    bpnet::SampleTableWriter tenth(heldOut, nn.inputCount(), nn.outputCount());
    file.beginPass(bpnet::SampleOrder::File, 0, 0);
    for (std::uint64_t s = 0; file.next(*nn); ++s) {
        all.add(nn->inputs, nn->targets);
        if (s % 10 == 0) {
            tenth.add(nn->inputs, nn->targets);
        }
    }
    all.finish();
    tenth.finish();
}

// The median seconds per epoch of five runs of `train` on fresh networks.
double secondsPerEpoch(const Workload& w, const std::function<void(bpnet::Network&)>& train) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        std::srand(1);
        bpnet::OwnedNetwork nn = bpnet::makeNetwork(w.sizes, w.settings);
        const Clock::time_point start = Clock::now();
        train(*nn);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count() / w.epochs);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: bpnet-source-bench SAMPLES EPOCHS RATE MOMENTUM INPUTS "
                             "[HIDDEN...] OUTPUTS\n");
        return 2;
    }
    Workload w{argv[1], std::atoi(argv[2]), {}, {}};
    w.settings.learningRate = static_cast<float>(std::atof(argv[3]));
    w.settings.momentum = static_cast<float>(std::atof(argv[4]));
    for (int i = 5; i < argc; ++i) {
        w.sizes.push_back(std::atoi(argv[i]));
    }
    char folder[] = "/tmp/bpnet-source-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("bpnet-source-bench: scratch folder");
        return 1;
    }
    const std::string table = std::string(folder) + "/samples.table";
    const std::string heldOutTable = std::string(folder) + "/held-out.table";
    writeTables(w, table, heldOutTable);
    const bpnet::SampleTable samples(table), heldOut(heldOutTable);

    const auto fromText = [&](bpnet::Network& nn) {
        bpnet::SampleFile file(w.samples.c_str(), bpnet::TargetsFirst);
        bpnet::trainFrom(nn, file, {w.epochs, -1.0f});
    };
    const auto fromTable = [&](bpnet::SampleOrder order, bool watched, bool keepBest) {
        return [&, order, watched, keepBest](bpnet::Network& nn) {
            bpnet::TableSamples source(samples), held(heldOut);
            bpnet::TrainingSettings settings{w.epochs, -1.0f};
            settings.order = order;
            settings.seed = 1;
            settings.heldOut = watched ? &held : nullptr;
            settings.keepBest = keepBest;
            bpnet::trainFrom(nn, source, settings);
        };
    };
    const struct {
        const char* name;
        std::function<void(bpnet::Network&)> train;
    } sources[] = {
        {"text file", fromText},
        {"table, file order", fromTable(bpnet::SampleOrder::File, false, false)},
        {"table, shuffled", fromTable(bpnet::SampleOrder::Shuffled, false, false)},
        {"table, shuffled, held-out tenth", fromTable(bpnet::SampleOrder::Shuffled, true, false)},
        {"table, shuffled, held-out tenth, best kept",
         fromTable(bpnet::SampleOrder::Shuffled, true, true)},
    };
    // Reading alone, without learning: what a pass over each source costs.
    const auto readOnly = [&](bool table) {
        return [&, table](bpnet::Network& nn) {
            bpnet::SampleFile file(w.samples.c_str(), bpnet::TargetsFirst);
            bpnet::TableSamples rows(samples);
            bpnet::SampleSource& source = table ? static_cast<bpnet::SampleSource&>(rows)
                                                : static_cast<bpnet::SampleSource&>(file);
            for (int epoch = 0; epoch < w.epochs; ++epoch) {
                source.beginPass(bpnet::SampleOrder::File, 0, 0);
                while (source.next(nn)) {
                }
            }
        };
    };
    secondsPerEpoch(w, fromText); // warms the caches and the processor
    std::printf("reading alone: text file %.6f s, table %.6f s per pass\n",
                secondsPerEpoch(w, readOnly(false)), secondsPerEpoch(w, readOnly(true)));
    double text = 0;
    std::printf("%-44s %14s %8s\n", "source", "s per epoch", "ratio");
    for (const auto& source : sources) {
        const double seconds = secondsPerEpoch(w, source.train);
        text = text == 0 ? seconds : text;
        std::printf("%-44s %14.6f %8.3f\n", source.name, seconds, seconds / text);
    }
    unlink(table.c_str());
    unlink(heldOutTable.c_str());
    rmdir(folder);
    return 0;
}
