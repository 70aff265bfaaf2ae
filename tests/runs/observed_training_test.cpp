// The observed training run is the training run's loop: the same bits with
// or without an observer, and a stop after epoch k is a run of k epochs.
#include "bpnet/network.h"
#include "bpnet/observed_training.h"
#include "bpnet/sample_source.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"
#include "support/xor_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bpnet {
namespace {

using testing::readFile;
using testing::recordBits;
using testing::writeFile;

class ObservedTraining : public testing::XorFixture {
protected:
    void SetUp() override { writeFile("samples.txt", "0 0 0\n1 0 1\n1 1 0\n0 1 1\n"); }
};

TEST_F(ObservedTraining, GivesTheBitsOfTheRunWithoutAnObserver) {
    Network& plain = xorNetwork();
    plain.train("samples.txt", 500, 0.01f, TargetsFirst);
    const std::string report = readFile("result.log");
    std::filesystem::remove("result.log");

    Network& observed = xorNetwork();
    std::vector<EpochResult> heard;
    ASSERT_TRUE(trainObserved(observed, "samples.txt", 500, 0.01f, TargetsFirst,
                              [&](const EpochResult& result) {
                                  heard.push_back(result);
                                  return AfterEpoch::GoOn;
                              }));
    EXPECT_FALSE(std::filesystem::exists("result.log")) << "the observed run writes no report";
    EXPECT_EQ(recordBits(observed), recordBits(plain));
    observed.writeReport();
    EXPECT_EQ(readFile("result.log"), report);

    ASSERT_EQ(heard.size(), 361u); // 360 epochs before the one that reached the target
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].epoch, static_cast<int>(i) + 1);
        EXPECT_EQ(heard[i].reachedTarget, i + 1 == heard.size());
        EXPECT_EQ(heard[i].learningRate, 0.5f);
    }
    EXPECT_EQ(heard.back().averageError, plain.getAverageError());
}

// With momentum and a rate adjustment, so that every epoch's state counts.
TEST_F(ObservedTraining, AStopAfterEpochKIsARunOfKEpochs) {
    for (const int k : {1, 2, 7, 50}) {
        Network& plain = xorNetwork(0.75f);
        plain.setMomentum(0.5f);
        plain.train("samples.txt", k, -1.0f, TargetsFirst);

        Network& stopped = xorNetwork(0.75f);
        stopped.setMomentum(0.5f);
        int lastHeard = 0;
        trainObserved(stopped, "samples.txt", 500, -1.0f, TargetsFirst,
                      [&](const EpochResult& result) {
                          lastHeard = result.epoch;
                          EXPECT_EQ(result.learningRate, stopped.learningRate);
                          return result.epoch == k ? AfterEpoch::Stop : AfterEpoch::GoOn;
                      });
        EXPECT_EQ(lastHeard, k);
        EXPECT_EQ(stopped.getEpochsNeeded(), k);
        EXPECT_EQ(recordBits(stopped), recordBits(plain)) << "stopped after epoch " << k;
    }
}

TEST_F(ObservedTraining, AFileThatCannotBeOpenedRunsNoEpoch) {
    Network& nn = xorNetwork();
    nn.epochsNeeded = 9;
    bool heard = false;
    EXPECT_FALSE(trainObserved(nn, "missing.txt", 5, 0.0f, TargetsFirst, [&](const EpochResult&) {
        heard = true;
        return AfterEpoch::GoOn;
    }));
    EXPECT_FALSE(heard);
    EXPECT_EQ(nn.getEpochsNeeded(), 9);
    EXPECT_EQ(nn.getAverageError(), 0.0f);
}

// A file that cannot be read on is an error for the observed run, and an
// end for the record's own run, which reports nothing: /proc/self/mem opens
// and then fails every read with EIO.
TEST_F(ObservedTraining, AReadErrorIsAnErrorNotAnEnd) {
    Network& observed = xorNetwork();
    try {
        trainObserved(observed, "/proc/self/mem", 5, 0.0f, TargetsFirst,
                      [](const EpochResult&) { return AfterEpoch::GoOn; });
        ADD_FAILURE() << "the read error was taken for the end of the file";
    } catch (const SampleError& error) {
        EXPECT_STREQ(error.what(), "/proc/self/mem:1: cannot be read: Input/output error");
    }
    Network& plain = xorNetwork();
    plain.train("/proc/self/mem", 5, 0.0f, TargetsFirst);
    EXPECT_EQ(plain.getEpochsNeeded(), 5);
}

} // namespace
} // namespace bpnet
