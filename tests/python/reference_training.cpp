// What the C++ library does, for the Python module's tests to compare with:
// a network made and trained from a sample table (trainFrom) or a text
// sample file (Network::train), then saved; or a saved network loaded and
// run over raw float32 inputs. Floats in arguments and answers are their
// 32 bits in hexadecimal, so nothing is rounded on the way.
//
//   reference_training train OUT.bpnet key=value...
//     sizes=2,3,1 rate= momentum= rate-adjust= gain= init-range= (float bits)
//     init=0|1|2 [seed=N] epochs=N target= (float bits)
//     text=SAMPLES.txt layout=3|4            Network::train, in file order
//     table=SAMPLES.table [shuffle=SEED] [held-out=HELD.table] [classes=1]
//       [keep-best=1] [patience=N]           trainFrom, printing every
//       epoch ("epoch" and its figures) and the outcome ("outcome" ...)
//       [groups=GROUPS.u8 taken=MASK [held-out-taken=MASK]]
//                                            the rows of the table whose
//       groups (a byte a row) the hexadecimal mask takes, and held out from
//       the same table, RowSelections as bpnet train makes them
//   reference_training folds SEED FOLDS ROWS,ROWS... STRATUM...
//     the fold of each row of the strata given, through StratifiedFolds
//   reference_training run NET.bpnet INPUTS.f32 OUTPUTS.f32 AFTER.bpnet
//     every sample of INPUTS through Network::run; the outputs to OUTPUTS,
//     the network after the runs to AFTER
#include <bpnet/folds.h>
#include <bpnet/network_file.h>
#include <bpnet/owned_network.h>
#include <bpnet/sample_table.h>
#include <bpnet/training_run.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Options = std::map<std::string, std::string>;

std::string option(const Options& options, const std::string& key) {
    const auto found = options.find(key);
    if (found == options.end()) {
        throw std::runtime_error("missing " + key + "=");
    }
    return found->second;
}

float floatFromBits(const std::string& text) {
    const auto bits = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(bits));
    return text;
}

std::vector<int> sizesFrom(const std::string& text) {
    std::vector<int> sizes;
    std::istringstream in(text);
    for (std::string size; std::getline(in, size, ',');) {
        sizes.push_back(std::stoi(size));
    }
    return sizes;
}

const char* endName(bpnet::TrainingEnd end) {
    switch (end) {
    case bpnet::TrainingEnd::MaxEpochs:
        return "max_epochs";
    case bpnet::TrainingEnd::ReachedTarget:
        return "reached_target";
    case bpnet::TrainingEnd::Observer:
        return "observer";
    case bpnet::TrainingEnd::Patience:
        return "patience";
    }
    return "unknown";
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

// The rows that the groups and a mask of them select; every row without groups.
bpnet::RowSelection selection(const std::vector<std::uint8_t>& groups, const Options& options,
                              const std::string& key) {
    if (groups.empty()) {
        return {};
    }
    return {groups.data(), std::stoull(option(options, key), nullptr, 16)};
}

void trainFromTable(bpnet::Network& nn, const Options& options, int epochs, float target) {
    const bpnet::SampleTable table(option(options, "table"));
    const std::vector<std::uint8_t> groups =
        options.count("groups") ? bytesOf(option(options, "groups")) : std::vector<std::uint8_t>();
    bpnet::TableSamples samples(table, selection(groups, options, "taken"));
    bpnet::TrainingSettings settings;
    settings.maxEpochs = epochs;
    settings.targetError = target;
    if (options.count("shuffle")) {
        settings.order = bpnet::SampleOrder::Shuffled;
        settings.seed = std::stoull(option(options, "shuffle"));
    }
    std::unique_ptr<bpnet::SampleTable> heldOutTable;
    std::optional<bpnet::TableSamples> heldOut;
    if (options.count("held-out")) {
        heldOutTable = std::make_unique<bpnet::SampleTable>(option(options, "held-out"));
        heldOut.emplace(*heldOutTable);
        settings.heldOut = &*heldOut;
    } else if (options.count("held-out-taken")) {
        heldOut.emplace(table, selection(groups, options, "held-out-taken"));
        settings.heldOut = &*heldOut;
    }
    settings.heldOutClasses = options.count("classes") != 0;
    settings.keepBest = options.count("keep-best") != 0;
    settings.patience = options.count("patience") ? std::stoi(option(options, "patience")) : 0;
    const bpnet::TrainingOutcome outcome =
        bpnet::trainFrom(nn, samples, settings, [](const bpnet::EpochResult& r) {
            std::printf("epoch %d %s %s %d %s %s %d\n", r.epoch, bitsOf(r.averageError).c_str(),
                        bitsOf(r.learningRate).c_str(), int(r.reachedTarget),
                        bitsOf(r.heldOutError).c_str(), bitsOf(r.heldOutAccuracy).c_str(),
                        int(r.lowestHeldOutError));
            return bpnet::AfterEpoch::GoOn;
        });
    std::printf("outcome %d %s %d %s %s %d\n", outcome.epochs, endName(outcome.end),
                outcome.bestEpoch, bitsOf(outcome.bestHeldOutError).c_str(),
                bitsOf(outcome.bestHeldOutAccuracy).c_str(), int(outcome.keptBest));
}

int train(const std::string& out, const Options& options) {
    bpnet::NetworkSettings settings;
    settings.learningRate = floatFromBits(option(options, "rate"));
    settings.momentum = floatFromBits(option(options, "momentum"));
    settings.rateAdjust = floatFromBits(option(options, "rate-adjust"));
    settings.gain = floatFromBits(option(options, "gain"));
    settings.initScheme = std::stoi(option(options, "init"));
    settings.initRange = floatFromBits(option(options, "init-range"));
    if (options.count("seed")) {
        std::srand(static_cast<unsigned>(std::stoul(option(options, "seed"))));
    }
    bpnet::OwnedNetwork nn = bpnet::makeNetwork(sizesFrom(option(options, "sizes")), settings);
    const int epochs = std::stoi(option(options, "epochs"));
    const float target = floatFromBits(option(options, "target"));
    if (options.count("text")) {
        nn->train(option(options, "text").c_str(), epochs, target,
                  std::stoi(option(options, "layout")));
    } else {
        trainFromTable(*nn, options, epochs, target);
    }
    bpnet::saveNetwork(*nn, out.c_str());
    return 0;
}

int run(const char* networkPath, const char* inputsPath, const char* outputsPath,
        const char* afterPath) {
    bpnet::OwnedNetwork nn = bpnet::loadNetwork(networkPath);
    std::ifstream in(inputsPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> inputs(bytes.size() / sizeof(float));
    std::memcpy(inputs.data(), bytes.data(), inputs.size() * sizeof(float));
    const std::size_t count = nn.inputCount();
    std::ofstream out(outputsPath, std::ios::binary);
    for (std::size_t r = 0; r + count <= inputs.size(); r += count) {
        for (std::size_t i = 0; i < count; ++i) {
            nn->setInput(int(i), inputs[r + i]);
        }
        nn->run();
        const bpnet::FloatSpan outputs = nn.outputs();
        out.write(reinterpret_cast<const char*>(outputs.data), std::streamsize(outputs.size * 4));
    }
    bpnet::saveNetwork(*nn, afterPath);
    return out ? 0 : 1;
}

int folds(char** argv, int argc) {
    std::vector<std::uint64_t> rows;
    for (const int count : sizesFrom(argv[4])) {
        rows.push_back(std::uint64_t(count));
    }
    bpnet::StratifiedFolds folds(rows, std::stoi(argv[3]), std::stoull(argv[2]));
    for (int a = 5; a < argc; ++a) {
        std::printf("%d\n", int(folds.next(std::stoul(argv[a]))));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "train" && argc > 2) {
            Options options;
            for (int a = 3; a < argc; ++a) {
                const std::string pair = argv[a];
                const std::size_t equals = pair.find('=');
                options[pair.substr(0, equals)] =
                    equals == std::string::npos ? "" : pair.substr(equals + 1);
            }
            return train(argv[2], options);
        }
        if (command == "folds" && argc >= 5) {
            return folds(argv, argc);
        }
        if (command == "run" && argc == 6) {
            return run(argv[2], argv[3], argv[4], argv[5]);
        }
        std::fprintf(stderr, "usage: reference_training train OUT.bpnet key=value... | run "
                             "NET.bpnet INPUTS.f32 OUTPUTS.f32 AFTER.bpnet\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reference_training: %s\n", e.what());
        return 1;
    }
}
