// Micro-benchmarks of the numeric kernels and the parser at the workload sizes.
#include "bpnet/create_network.h"
#include "core/fast/kernels.h"
#include "core/training_steps.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::vector<int>> shapes = {{2, 3, 1}, {21, 16, 3}, {125, 32, 2}, {784, 128, 10}};

// Inputs shaped like the workloads': a 28 x 28 image of grey levels, 0
// outside an ellipse; 22 ones among 125 (one-hot attributes); else grey levels.
float typicalInput(int count, int i, std::mt19937& random) {
    const float grey = static_cast<float>(random() % 255 + 1) / 255.0f;
    if (count == 784) {
        const double row = (i / 28 - 13.5) / 12;
        const double column = (i % 28 - 13.5) / 9;
        return row * row + column * column < 1 ? grey : 0.0f;
    }
    if (count == 125) {
        return random() % 125 < 22 ? 1.0f : 0.0f;
    }
    return grey;
}

// A network of one of the shapes above with inputs, targets and one forward
// pass and delta computation done, so every kernel sees ordinary values.
struct Prepared {
    explicit Prepared(int shape) : sizes(shapes[shape]) {
        nn.setLearningRate(0.1f);
        nn.setMomentum(0.1f);
        nn.setGain(1);
        nn.setInitialisation(bpnet::InputScaled, 0);
        bpnet::createNetwork(nn, sizes);
        std::mt19937 random(7);
        for (int i = 0; i < sizes[0]; ++i) {
            nn.setInput(i, typicalInput(sizes[0], i, random));
        }
        for (int i = 0; i < sizes[2]; ++i) {
            nn.targets[i] = i == 0 ? 1.0f : 0.0f;
        }
        nn.feedForward();
        nn.computeDeltas();
        nn.feedForward();
    }
    ~Prepared() { nn.release(); }
    std::vector<int> sizes;
    bpnet::Network nn;
};

std::string shapeLabel(const std::vector<int>& sizes) {
    return std::to_string(sizes[0]) + "-" + std::to_string(sizes[1]) + "-" +
           std::to_string(sizes[2]);
}

std::string label(const std::vector<int>& sizes, bool rangesKnown) {
    return shapeLabel(sizes) + (rangesKnown ? ", ranges known" : "");
}

// Times one step on a prepared network: by the record's plain operation,
// or as a training run takes it, with the range of the weights known and
// followed, where the second argument is 1.
template <typename Plain, typename Ranged>
void timeStep(benchmark::State& state, Plain plain, Ranged ranged) {
    Prepared p(static_cast<int>(state.range(0)));
    const bool rangesKnown = state.range(1) != 0;
    bpnet::detail::TrainingSteps steps(p.nn);
    steps.beginEpoch();
    for (auto _ : state) {
        if (rangesKnown) {
            ranged(steps);
        } else {
            plain(p.nn);
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(label(p.sizes, rangesKnown));
}

void feedForward(benchmark::State& state) {
    timeStep(
        state, [](bpnet::Network& nn) { nn.feedForward(); },
        [](bpnet::detail::TrainingSteps& steps) { steps.forwardPass(); });
}

void deltasAndUpdate(benchmark::State& state) {
    timeStep(
        state,
        [](bpnet::Network& nn) {
            nn.computeDeltas();
            nn.updateWeights();
        },
        [](bpnet::detail::TrainingSteps& steps) { steps.learnFromForwardPass(); });
}

// The kernels' weight update alone, of a layer of range(0) rows of range(1)
// sources, with sources and error terms like a training run's.
void updateLayer(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-0.9f, 0.9f);
    const auto many = [&](int n) {
        std::vector<float> values(n);
        for (float& v : values) {
            v = value(random);
        }
        return values;
    };
    std::vector<std::vector<float>> storage;
    std::vector<float*> rows;
    for (int j = 0; j < count; ++j) {
        storage.push_back(many(width));
        rows.push_back(storage.back().data());
    }
    const std::vector<float> source = many(width), previousSource = many(width);
    const std::vector<float> deltas = many(count), previousDeltas = many(count);
    const bpnet::detail::Kernels& kernels = bpnet::detail::kernels();
    for (auto _ : state) {
        kernels.updateLayer(rows.data(), count, source.data(), previousSource.data(), width,
                            deltas.data(), previousDeltas.data(), 1e-6, 0.5,
                            bpnet::detail::unknownRange);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * width);
    state.SetLabel(kernels.name);
}

void parseSample(benchmark::State& state) {
    Prepared p(static_cast<int>(state.range(0)));
    std::mt19937 random(3);
    std::string line;
    const int values = p.sizes[0] + p.sizes[2];
    for (int i = 0; i < values; ++i) {
        line += random() % 2 ? "0 " : std::to_string(random() % 1000000 / 1e6).substr(0, 8) + " ";
    }
    for (auto _ : state) {
        p.nn.parseSample(line, bpnet::TargetsFirst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * values);
    state.SetLabel(shapeLabel(p.sizes));
}

BENCHMARK(feedForward)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});
BENCHMARK(deltasAndUpdate)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});
BENCHMARK(updateLayer)->ArgsProduct({{3, 16}, {16, 20, 21, 24}});
BENCHMARK(parseSample)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
