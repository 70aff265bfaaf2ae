// Arbitrary bytes as the weights, inputs and targets of a network with a
// large first layer: the steps that a training run takes, with the range of
// the weights known and followed through every update, must give the bits of
// the plain steps, whatever the values.
#include "core/training_steps.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// 4,096 weights in 64 rows, then 128: a forward copy of the first layer where
// the kernels in use keep one.
constexpr int inputCount = 64, hiddenCount = 64, outputCount = 2;

// Floats drawn from the data, which is read round and round: mostly small
// dyadic values of every unit (which the cheaper paths take), sometimes
// zeros of either sign or any bit pattern at all.
class Floats {
public:
    Floats(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    float next() {
        const std::uint8_t kind = byte();
        if (kind < 24) {
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) {
                bits = bits << 8 | byte();
            }
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        if (kind < 64) {
            return kind % 2 ? -0.0f : 0.0f;
        }
        const auto units = static_cast<std::int16_t>(byte() << 8 | byte());
        return std::ldexp(float(units), -(kind % 48));
    }
    std::uint8_t byte() { return data_[position_++ % size_]; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

void fill(bpnet::Network& a, bpnet::Network& b, int layer, Floats& floats) {
    for (int j = 0; j < a.layerSizes[layer]; ++j) {
        for (int k = 0; k < a.layerSizes[layer - 1]; ++k) {
            a.weights[layer][j][k] = b.weights[layer][j][k] = floats.next();
        }
    }
}

bool same(const float* a, const float* b, int count) {
    for (int i = 0; i < count; ++i) {
        const bool bothNaN = std::isnan(a[i]) && std::isnan(b[i]);
        if (!bothNaN && std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

bool sameState(const bpnet::Network& a, const bpnet::Network& b) {
    for (int l = 1; l < a.layerCount; ++l) {
        for (int j = 0; j < a.layerSizes[l]; ++j) {
            if (!same(a.weights[l][j], b.weights[l][j], a.layerSizes[l - 1])) {
                return false;
            }
        }
        if (!same(a.outputs[l], b.outputs[l], a.layerSizes[l])) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Floats floats(data, size);
    const std::uint8_t settings = floats.byte();
    bpnet::Network tracked, plain;
    for (bpnet::Network* nn : {&tracked, &plain}) {
        nn->setLearningRate(0.25f + settings % 4 * 0.25f);
        nn->setMomentum(settings / 4 % 4 * 0.25f);
        nn->setGain(1.0f);
        nn->setInitialisation(bpnet::FixedRange, 0.5f);
        nn->create(inputCount, outputCount, 1, hiddenCount);
    }
    fill(tracked, plain, 1, floats);
    fill(tracked, plain, 2, floats);
    bpnet::detail::TrainingSteps steps(tracked);
    for (int sample = 0; sample < 8; ++sample) {
        if (sample % 4 == 0) { // as at the start of an epoch
            steps.beginEpoch();
        }
        for (int i = 0; i < inputCount; ++i) {
            tracked.inputs[i] = plain.inputs[i] = floats.next();
        }
        for (int i = 0; i < outputCount; ++i) {
            tracked.targets[i] = plain.targets[i] = floats.next();
        }
        steps.learnSample();
        plain.feedForward();
        plain.computeDeltas();
        plain.updateWeights();
        if (!sameState(tracked, plain)) {
            std::abort();
        }
    }
    tracked.release();
    plain.release();
    return 0;
}
