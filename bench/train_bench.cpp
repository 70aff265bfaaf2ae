// Times training runs through the library: the file is re-read and
// re-parsed every epoch, as the training run always does.
//
// Usage: bpnet-train-bench SAMPLES EPOCHS RATE MOMENTUM INPUTS [HIDDEN...] OUTPUTS
// Prints one line: the time per epoch and per sample, the report's own time
// (result.log, written once at the end of every run), the final error and
// the kernels that ran.
#include "bpnet/network.h"
#include "kernels.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The samples that one epoch trains on: the lines before the first empty one.
long countSamples(const char* path) {
    std::ifstream file(path);
    long count = 0;
    for (std::string line; std::getline(file, line) && !line.empty() && line != "\r";) {
        ++count;
    }
    return count;
}

void createWithSizes(bpnet::Network& nn, const std::vector<int>& sizes) {
    const int in = sizes.front();
    const int out = sizes.back();
    switch (sizes.size()) {
    case 2:
        nn.create(in, out, 0);
        break;
    case 3:
        nn.create(in, out, 1, sizes[1]);
        break;
    case 4:
        nn.create(in, out, 2, sizes[1], sizes[2]);
        break;
    default:
        std::fprintf(stderr, "bpnet-train-bench: two to four layer sizes\n");
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: bpnet-train-bench SAMPLES EPOCHS RATE MOMENTUM INPUTS "
                             "[HIDDEN...] OUTPUTS\n");
        return 2;
    }
    const char* samples = argv[1];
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
    createWithSizes(nn, sizes);

    // Untimed runs on a second network first, doubling in epochs until one
    // lasts 50 ms, so that the timed run starts with the processor at full
    // speed and the code and file cached: one epoch of a tiny network is far
    // too short for that.
    bpnet::Network warmUp;
    warmUp.setLearningRate(nn.learningRate);
    warmUp.setInitialisation(bpnet::InputScaled, 0);
    createWithSizes(warmUp, sizes);
    for (int warmUpEpochs = 1;; warmUpEpochs *= 2) {
        const Clock::time_point warmUpStart = Clock::now();
        warmUp.train(samples, warmUpEpochs, -1.0f, bpnet::TargetsFirst);
        if (secondsSince(warmUpStart) >= 0.05) {
            break;
        }
    }
    warmUp.release();

    const Clock::time_point start = Clock::now();
    nn.train(samples, epochs, -1.0f, bpnet::TargetsFirst);
    const double total = secondsSince(start);
    const Clock::time_point reportStart = Clock::now();
    nn.writeReport();
    const double report = secondsSince(reportStart);

    const long count = countSamples(samples);
    const double perEpoch = (total - report) / epochs;
    std::printf("epoch_seconds=%.9f sample_seconds=%.9g report_seconds=%.6f samples=%ld "
                "final_error=%g kernels=%s\n",
                perEpoch, perEpoch / count, report, count, double(nn.getAverageError()),
                bpnet::detail::kernels().name);
    nn.release();
    return 0;
}
