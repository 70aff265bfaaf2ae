// Networks side by side: the joined network answers as every network does,
// bit for bit; split, it gives the networks back whole; what is not side by
// side is refused.
#include "bpnet/side_by_side.h"
#include "support/network_values.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace bpnet {
namespace {

// Network m is seeded with m + 3, so the networks differ from one another but are the same in
// every run. Their weights lie between -4 and 4.
std::vector<OwnedNetwork> drawn(const std::vector<int>& sizes, int count) {
    std::vector<OwnedNetwork> networks;
    for (int m = 0; m < count; ++m) {
        std::srand(unsigned(m) + 3);
        networks.push_back(makeNetwork(sizes, {0.5f, 0, 0, 1.5f, FixedRange, 4.0f}));
    }
    return networks;
}

// The pointers are borrowed from the owners, so the vector of networks must outlive them.
std::vector<const Network*> pointersTo(const std::vector<OwnedNetwork>& networks) {
    std::vector<const Network*> pointers;
    for (const OwnedNetwork& network : networks) {
        pointers.push_back(&*network);
    }
    return pointers;
}

// Shapes with zero to three hidden layers, one of them with layers of equal size, where a mix-up
// of two layers would not show as a wrong size.
const std::vector<std::vector<int>> shapes = {{3, 5, 2}, {4, 1}, {6, 8, 4, 3}, {2, 3, 3, 3, 1}};

// Weights of every sign and size, inputs that saturate some outputs.
TEST(SideBySide, TheJoinedNetworkAnswersAsEveryNetworkDoesBitForBit) {
    std::mt19937 random(11);
    for (const std::vector<int>& sizes : shapes) {
        for (const int count : {1, 2, 5}) {
            const std::vector<OwnedNetwork> networks = drawn(sizes, count);
            OwnedNetwork joined = joinSideBySide(pointersTo(networks));
            ASSERT_EQ(joined.inputCount(), sizes.front());
            // The input layer is shared and so keeps its size, while the other layers hold count
            // networks' neurons one after another.
            ASSERT_EQ(joined.outputCount(), sizes.back() * count);
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<float> inputs(std::size_t(sizes.front()));
                for (float& input : inputs) {
                    input = std::uniform_real_distribution<float>(-3, 3)(random);
                }
                std::copy(inputs.begin(), inputs.end(), joined->inputs);
                joined->run();
                for (int m = 0; m < count; ++m) {
                    const OwnedNetwork& alone = networks[std::size_t(m)];
                    // The pointer in the record is not made const by a const owner, so the inputs
                    // of these networks can still be written.
                    std::copy(inputs.begin(), inputs.end(), alone->inputs);
                    alone->run();
                    for (int o = 0; o < sizes.back(); ++o) {
                        // Network m's outputs start at m * sizes.back(). With two outputs a
                        // network, output 1 of network 1 is at 1 * 2 + 1 = 3.
                        EXPECT_EQ(joined.outputs()[std::size_t(m * sizes.back() + o)],
                                  alone.outputs()[std::size_t(o)])
                            << "network " << m << " of " << count << ", output " << o;
                    }
                }
            }
        }
    }
}

// The networks are run and given error terms before joining, so outputs, targets and deltas hold
// values that could get lost. Comparing freshly created networks would test little beyond the
// weights.
TEST(SideBySide, SplitGivesTheNetworksBackWhole) {
    for (const std::vector<int>& sizes : shapes) {
        const std::vector<OwnedNetwork> networks = drawn(sizes, 3);
        for (const OwnedNetwork& network : networks) {
            network->inputs[0] = 0.25f; // the first's inputs are the joined network's
            network->run();
            network->targets[0] = 0.5f;
            // Comes after run and the target, since it reads both.
            network->computeDeltas();
        }
        const OwnedNetwork joined = joinSideBySide(pointersTo(networks));
        const std::vector<OwnedNetwork> again = splitSideBySide(*joined, 3);
        ASSERT_EQ(again.size(), 3u);
        for (std::size_t m = 0; m < 3; ++m) {
            EXPECT_EQ(testing::recordBits(*again[m]), testing::recordBits(*networks[m]))
                << "network " << m;
        }
    }
}

TEST(SideBySide, WhatIsNotSideBySideIsRefused) {
    const std::vector<OwnedNetwork> two = drawn({3, 4, 2}, 2);
    const OwnedNetwork joined = joinSideBySide(pointersTo(two));
    // The joined sizes are 3, 8, 4, so hidden neurons 0 to 3 belong to network 0 and 4 to 7 to
    // network 1. A split has no place for a weight between the two and must refuse it.
    joined->weights[2][0][5] = 1; // network 0's output from network 1's hidden neuron
    const OwnedNetwork other = makeNetwork({3, 5, 2});
    const struct {
        const char* name;
        std::function<void()> call;
        // The whole text is compared. The message counts weight layers from 0, so weights[2][0][5]
        // in the record appears there as weights[1][0, 5].
        const char* message;
    } cases[] = {
        {"no network", [] { joinSideBySide({}); },
         "networks side by side need one network at least"},
        {"networks of other sizes",
         [&] {
             joinSideBySide({&*two[0], &*other});
         },
         "members of a model share their layer sizes; member 1's differ from member 0's"},
        {"a layer that does not divide", [&] { splitSideBySide(*joined, 3); },
         "layer 1 holds 8 neurons, which 3 members cannot share"},
        {"a weight between two networks", [&] { splitSideBySide(*joined, 2); },
         "the network is not 2 members side by side: weights[1][0, 5] joins member 0 to member 1"},
        {"no count", [&] { splitSideBySide(*joined, 0); }, "count must be 1 or more, not 0"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached if the call returns normally. An exception of another type is not caught
            // below and fails the test through GoogleTest.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

} // namespace
} // namespace bpnet
