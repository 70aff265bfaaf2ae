// Times training runs through the library: from the text sample file, which
// Network::train re-reads and re-parses every epoch, or, with --table, from
// a binary sample table of the same samples (sample_table.h, written once,
// untimed), through trainFrom in file order, as bpnet train trains.
//
// Usage: bpnet-train-bench [--table] SAMPLES EPOCHS RATE MOMENTUM INPUTS [HIDDEN...] OUTPUTS
// Prints one line: the time per epoch and per sample, the report's own time
// (result.log, written once at the end of every run, timed apart), the final
// error and the kernels that ran. Works in a scratch folder of its own.
#include <bpnet/create_network.h>
#include <bpnet/library.h>
#include <bpnet/network.h>
#include <bpnet/sample_reader.h>
#include <bpnet/sample_source.h>
#include <bpnet/sample_table.h>
#include <bpnet/training_run.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The samples that one epoch trains on: the lines before the first empty one.
long countSamples(const char* path) {
    bpnet::SampleReader file(path);
    long count = 0;
    for (std::string_view line; file.nextSample(line);) {
        ++count;
    }
    return count;
}

double timeReport(bpnet::Network& nn) {
    const Clock::time_point start = Clock::now();
    nn.writeReport();
    return secondsSince(start);
}

// A scratch folder as the working directory, where result.log is either a
// link to /dev/null or a real file; removed at the end.
class ReportPlace {
public:
    ReportPlace() {
        if (!mkdtemp(folder_) || chdir(folder_) != 0) {
            std::perror("bpnet-train-bench: scratch folder");
            std::exit(1);
        }
    }
    ~ReportPlace() {
        unlink("result.log");
        unlink("samples.table");
        rmdir(folder_);
    }
    void discard() {
        if (symlink("/dev/null", "result.log") != 0) {
            std::perror("bpnet-train-bench: result.log");
            std::exit(1);
        }
    }
    void keep() { unlink("result.log"); }

private:
    char folder_[32] = "/tmp/bpnet-train-bench-XXXXXX";
};

} // namespace

// The samples of the text file as a table, in the working directory.
std::string tableOf(const char* samples, const std::vector<int>& sizes) {
    bpnet::Network nn;
    bpnet::createNetwork(nn, sizes);
    bpnet::SampleFile file(samples, bpnet::TargetsFirst);
    bpnet::SampleTableWriter table("samples.table", sizes.front(), sizes.back());
    file.beginPass(bpnet::SampleOrder::File, 0, 0);
    while (file.next(nn)) {
        table.add(nn.inputs, nn.targets);
    }
    table.finish();
    nn.release();
    return "samples.table";
}

int main(int argc, char** argv) {
    const bool fromTable = argc > 1 && std::string(argv[1]) == "--table";
    argc -= fromTable;
    argv += fromTable;
    if (argc < 7) {
        std::fprintf(stderr, "usage: bpnet-train-bench [--table] SAMPLES EPOCHS RATE MOMENTUM "
                             "INPUTS [HIDDEN...] OUTPUTS\n");
        return 2;
    }
    // Absolute, since the runs work in a scratch folder.
    char* const samples = realpath(argv[1], nullptr);
    if (!samples) {
        std::perror(argv[1]);
        return 1;
    }
    // The reports go to /dev/null until the real one is timed apart: the
    // cost of writing a real file varies from one write to the next by as
    // much as a tiny workload's whole run, so subtracting one write from
    // another would leave that in the epochs' time.
    ReportPlace place;
    place.discard();
    const int epochs = std::atoi(argv[2]);
    std::vector<int> sizes;
    for (int i = 5; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    bpnet::Network nn;
    nn.setLearningRate(static_cast<float>(std::atof(argv[3])));
    nn.setMomentum(static_cast<float>(std::atof(argv[4])));
    nn.setRateAdjust(0);
    nn.setGain(1);
    nn.setInitialisation(bpnet::InputScaled, 0);
    bpnet::createNetwork(nn, sizes);
    std::unique_ptr<bpnet::SampleTable> table;
    if (fromTable) {
        table = std::make_unique<bpnet::SampleTable>(tableOf(samples, sizes));
    }
    const std::function<void(bpnet::Network&, int)> train = [&](bpnet::Network& network,
                                                                int count) {
        if (!table) {
            network.train(samples, count, -1.0f, bpnet::TargetsFirst);
            return;
        }
        bpnet::TableSamples rows(*table);
        bpnet::trainFrom(network, rows, {count, -1.0f});
    };

    // Untimed runs on a second network first, doubling in epochs until one
    // lasts 50 ms, so that the timed run starts with the processor at full
    // speed and the code and file cached: one epoch of a tiny network is far
    // too short for that.
    bpnet::Network warmUp;
    warmUp.setLearningRate(nn.learningRate);
    warmUp.setInitialisation(bpnet::InputScaled, 0);
    bpnet::createNetwork(warmUp, sizes);
    for (int warmUpEpochs = 1;; warmUpEpochs *= 2) {
        const Clock::time_point warmUpStart = Clock::now();
        train(warmUp, warmUpEpochs);
        if (secondsSince(warmUpStart) >= 0.05) {
            break;
        }
    }
    warmUp.release();

    const Clock::time_point start = Clock::now();
    train(nn, epochs);
    const double total = secondsSince(start);
    // Network::train writes the report within its time, trainFrom none.
    const double discardedReport = table ? 0 : timeReport(nn);
    place.keep();
    const double report = timeReport(nn);

    const long count = countSamples(samples);
    const double perEpoch = (total - discardedReport) / epochs;
    std::printf("epoch_seconds=%.9f sample_seconds=%.9g report_seconds=%.6f samples=%ld "
                "final_error=%g kernels=%s\n",
                perEpoch, perEpoch / count, report, count, double(nn.getAverageError()),
                bpnet::kernelsInUse());
    nn.release();
    std::free(samples);
    return 0;
}
