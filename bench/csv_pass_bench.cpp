// Times the two passes of bpnet train over a CSV apart, in one process: the
// statistics pass (DataLayout::measure, through measureData) and the
// conversion of every row into the floats of a sample table (writeTables),
// as the tool runs them, on the tool's defaults but for the options given.
//
// Usage: bpnet-csv-pass-bench DATA [--delimiter C]
// Prints one line: rows, bytes, and the seconds of each pass, and of those
// the seconds that the kernel spent for it (reads, and the table's pages).
#include "data/training_data.h"
#include "options.h"
#include "system/scratch_folder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seconds that the kernel has spent for this process.
double systemSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--delimiter")) {
        std::fprintf(stderr, "usage: bpnet-csv-pass-bench DATA [--delimiter C]\n");
        return 2;
    }
    using namespace bpnet::cli;
    TrainOptions options;
    options.data = argv[1];
    if (argc == 4) {
        options.columns.delimiter = argv[3][0];
    }
    try {
        ScratchFolder scratch;
        const double systemBefore = systemSeconds();
        const Clock::time_point start = Clock::now();
        TrainingData data = measureData(options, scratch);
        const double measured = secondsSince(start);
        const double systemMeasured = systemSeconds();
        const Clock::time_point converting = Clock::now();
        writeTables(data, options, scratch, heldOutFolds(data, options.network));
        const double converted = secondsSince(converting);
        const double systemConverting = systemSeconds() - systemMeasured;
        std::printf("rows=%ld bytes=%ju statistics_seconds=%.6f conversion_seconds=%.6f "
                    "statistics_system_seconds=%.6f conversion_system_seconds=%.6f\n",
                    data.rows, std::uintmax_t(std::filesystem::file_size(options.data)), measured,
                    converted, systemMeasured - systemBefore, systemConverting);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bpnet-csv-pass-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
