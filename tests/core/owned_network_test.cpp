// The owner of a network: what it makes is what create makes with the same
// settings, and it answers through the record it holds.
#include "bpnet/network_file.h"
#include "bpnet/owned_network.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace bpnet {
namespace {

// The settings are given by position: learning rate, momentum, rate adjustment, gain, scheme,
// range. The sizes run from input to output here, while create takes the same network as 3, 2, 1,
// 5.
TEST(OwnedNetwork, MakeNetworkSetsTheSettingsBeforeItDrawsTheFirstWeights) {
    const NetworkSettings settings{0.3f, 0.4f, 0.01f, 1.5f, NguyenWidrow, 0.25f};
    std::srand(7);
    const OwnedNetwork owned = makeNetwork({3, 5, 2}, settings);
    Network plain;
    plain.setLearningRate(0.3f);
    plain.setMomentum(0.4f);
    plain.setRateAdjust(0.01f);
    plain.setGain(1.5f);
    plain.setInitialisation(NguyenWidrow, 0.25f);
    // Seeded again after makeNetwork has used up its draws, so both networks start from the same
    // generator state.
    std::srand(7);
    plain.create(3, 2, 1, 5);
    EXPECT_EQ(testing::recordBits(*owned), testing::recordBits(plain));
    // The plain record has to be released by hand; the owned one is left to its owner.
    plain.release();
}

// No seed is needed, because the settings are compared and the weights are not.
TEST(OwnedNetwork, TheDefaultSettingsAreTheDemonstrations) {
    const OwnedNetwork owned = makeNetwork({2, 3, 1});
    EXPECT_EQ(owned->learningRate, 0.5f);
    EXPECT_EQ(owned->momentum, 0.0f);
    EXPECT_EQ(owned->rateAdjust, 0.0f);
    EXPECT_EQ(owned->gain, 1.0f);
    EXPECT_EQ(owned->initScheme, InputScaled);
}

TEST(OwnedNetwork, CountsAndOutputsComeFromTheRecord) {
    OwnedNetwork owned = makeNetwork({2, 3, 4});
    EXPECT_EQ(owned.inputCount(), 2);
    EXPECT_EQ(owned.outputCount(), 4);
    owned->setInput(0, 0.5f);
    owned->setInput(1, -1.0f);
    owned->run();
    // Taken after run. Its size must be confirmed before the loop, which indexes four elements.
    const FloatSpan outputs = owned.outputs();
    ASSERT_EQ(outputs.size, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(outputs[i], owned->getOutput(i));
    }
}

// Equal record bits mean that the weights come back without loss through the file. The notes are
// returned through the optional pointer, and a missing file raises NetworkFileError instead of
// giving an empty network.
TEST(OwnedNetwork, LoadsAFileIntoANetworkOfItsOwn) {
    const testing::ScratchDirectory scratch;
    OwnedNetwork saved = makeNetwork({2, 3, 1});
    saveNetwork(*saved, "net.bpnet", {"a note"});
    std::vector<std::string> notes;
    const OwnedNetwork loaded = loadNetwork("net.bpnet", &notes);
    EXPECT_EQ(testing::recordBits(*loaded), testing::recordBits(*saved));
    EXPECT_EQ(notes, std::vector<std::string>{"a note"});
    EXPECT_THROW(loadNetwork("missing.bpnet"), NetworkFileError);
}

} // namespace
} // namespace bpnet
