// Times saving a network to a file and loading it back.
//
// Usage: bpnet-file-bench FOLDER REPETITIONS INPUTS [HIDDEN...] OUTPUTS
// Prints one line: the median time of a save (written whole, flushed to the
// disk and renamed into place) and of a load, and the file's size.
#include <algorithm>
#include <bpnet/create_network.h>
#include <bpnet/network_file.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: bpnet-file-bench FOLDER REPETITIONS INPUTS [HIDDEN...] OUTPUTS\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/bench.bpnet";
    const int repetitions = std::max(1, std::atoi(argv[2]));
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    bpnet::Network nn, loaded;
    nn.setLearningRate(0.1f);
    nn.setInitialisation(bpnet::InputScaled, 0);
    bpnet::createNetwork(nn, sizes);
    std::vector<double> saves, loads;
    for (int r = 0; r < repetitions; ++r) {
        const Clock::time_point start = Clock::now();
        bpnet::saveNetwork(nn, path.c_str());
        const Clock::time_point saved = Clock::now();
        bpnet::loadNetwork(loaded, path.c_str());
        const Clock::time_point end = Clock::now();
        saves.push_back(std::chrono::duration<double>(saved - start).count());
        loads.push_back(std::chrono::duration<double>(end - saved).count());
    }
    std::printf("save_seconds=%.6f load_seconds=%.6f bytes=%ju\n", median(saves), median(loads),
                static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
    loaded.release();
    nn.release();
    return 0;
}
