// A fixture for runs over sample files: a fresh working directory, and
// networks of the demonstration's shape and settings, each with the same
// first weights, released at the end of the test.
#pragma once

#include "bpnet/network.h"
#include "support/scratch_directory.h"

#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>

namespace bpnet::testing {

class XorFixture : public ::testing::Test {
protected:
    void TearDown() override {
        for (Network& nn : networks) {
            nn.release();
        }
    }
    Network& xorNetwork(float rateAdjust = 0.0f) {
        std::srand(1);
        Network& nn = networks.emplace_back();
        nn.setLearningRate(0.5f);
        nn.setMomentum(0.0f);
        nn.setRateAdjust(rateAdjust);
        nn.setGain(1.0f);
        nn.setInitialisation(InputScaled, 0.0f);
        nn.create(2, 1, 1, 3);
        return nn;
    }
    ScratchDirectory directory;
    std::deque<Network> networks;
};

} // namespace bpnet::testing
