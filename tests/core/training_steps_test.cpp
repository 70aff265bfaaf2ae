// The training steps, with the ranges of the weights followed and, where the
// kernels in use keep one, a forward copy of the weights of wide layers moved
// with the rows, give the bits of the plain steps sample after sample.
#include "core/training_steps.h"

#include <bpnet/create_network.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace bpnet::detail {
namespace {

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameState(const Network& stepped, const Network& plain, const std::string& where) {
    for (int l = 1; l < plain.layerCount; ++l) {
        for (int j = 0; j < plain.layerSizes[l]; ++j) {
            ASSERT_TRUE(sameBits(stepped.outputs[l][j], plain.outputs[l][j]))
                << where << ", output " << l << "," << j;
            for (int k = 0; k < plain.layerSizes[l - 1]; ++k) {
                ASSERT_TRUE(sameBits(stepped.weights[l][j][k], plain.weights[l][j][k]))
                    << where << ", weight " << l << "," << j << "," << k;
            }
        }
    }
}

TEST(TrainingSteps, GiveThePlainStepsBitsSampleAfterSample) {
    const struct {
        const char* name;
        std::vector<int> sizes;
    } cases[] = {
        {"OnePanelOfSixtyFour", {100, 64, 3}}, {"TwoPanels", {37, 130, 2}},
        {"ImageLike", {784, 128, 10}},         {"SmallLayersWithoutCopies", {21, 16, 3}},
        {"TwoWideLayers", {50, 72, 64, 4}},
    };
    for (const auto& c : cases) {
        Network stepped, plain;
        for (Network* nn : {&stepped, &plain}) {
            nn->setLearningRate(0.3f);
            nn->setMomentum(0.5f);
            nn->setGain(1.0f);
            nn->setInitialisation(InputScaled, 0);
            std::srand(11);
            createNetwork(*nn, c.sizes);
        }
        std::mt19937 random(12);
        const int inputs = c.sizes.front(), outputs = c.sizes.back();
        {
            TrainingSteps steps(stepped);
            for (int sample = 0; sample < 12; ++sample) {
                if (sample % 4 == 0) {
                    steps.beginEpoch();
                }
                for (int i = 0; i < inputs; ++i) {
                    // Runs of zeros, which the kernels leave out; grey levels elsewhere.
                    const bool zero = (i + sample) % 11 < 4;
                    const float value = zero ? 0.0f : float(random() % 255 + 1) / 255.0f;
                    stepped.inputs[i] = plain.inputs[i] = value;
                }
                for (int i = 0; i < outputs; ++i) {
                    stepped.targets[i] = plain.targets[i] = i == sample % outputs ? 1.0f : 0.0f;
                }
                steps.learnSample();
                plain.feedForward();
                plain.computeDeltas();
                plain.updateWeights();
                expectSameState(stepped, plain,
                                std::string(c.name) + ", sample " + std::to_string(sample));
            }
        }
        stepped.release();
        plain.release();
    }
}

} // namespace
} // namespace bpnet::detail
