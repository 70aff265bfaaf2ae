// Training from sources: a table, memory and a text file of the same floats
// train to the same bits; shuffled epochs; the held-out set, measured
// without a trace; the best network kept; patience; what is refused.
#include "bpnet/owned_network.h"
#include "bpnet/sample_table.h"
#include "bpnet/training_run.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace bpnet {
namespace {

using testing::recordBits;

// Samples as floats, inputs and targets apart, as memory sources take them.
struct Samples {
    // The members' order matters, since the tests fill this struct by position, as in {4, 2, {},
    // {}}.
    int inputCount = 0, outputCount = 0;
    std::vector<float> inputs, targets;
    // The count comes from the inputs alone, so inputCount must not be zero, and targets must hold
    // count() * outputCount values for the row arithmetic below to stay in range.
    std::size_t count() const { return inputs.size() / std::size_t(inputCount); }
};

// A text sample file whose every value reads back as the same float: the
// float's exact value in 17 digits, targets first.
void writeText(const Samples& samples, const char* path) {
    // With two targets and three inputs a line reads t0 t1 i0 i1 i2, so whoever reads the file has
    // to ask for TargetsFirst.
    std::FILE* file = std::fopen(path, "w");
    for (std::size_t s = 0; s < samples.count(); ++s) {
        for (int i = 0; i < samples.outputCount; ++i) {
            std::fprintf(file, "%.17g ", double(samples.targets[s * samples.outputCount + i]));
        }
        for (int i = 0; i < samples.inputCount; ++i) {
            std::fprintf(file, "%.17g ", double(samples.inputs[s * samples.inputCount + i]));
        }
        std::fprintf(file, "\n");
    }
    std::fclose(file);
}

void writeTable(const Samples& samples, const char* path) {
    SampleTableWriter writer(path, samples.inputCount, samples.outputCount);
    for (std::size_t s = 0; s < samples.count(); ++s) {
        // Row s starts at s times the row's width: with three inputs, row 2 begins at element 6.
        // The inputs and targets have separate widths and so separate offsets.
        writer.add(&samples.inputs[s * samples.inputCount],
                   &samples.targets[s * samples.outputCount]);
    }
    // Without finish() no table would appear at the path.
    writer.finish();
}

// The source is given pointers into the vectors, so the tests keep the Samples alive and unchanged
// for as long as the source is in use.
MemorySamples inMemory(const Samples& samples) {
    return MemorySamples({samples.inputs.data(), samples.inputs.size()},
                         {samples.targets.data(), samples.targets.size()}, samples.inputCount,
                         samples.outputCount);
}

// Floats of every kind a network meets: everyday decimals, wide and tiny
// magnitudes, subnormals, zeros of both signs.
float drawValue(std::mt19937& random) {
    // One draw picks the kind of value and further draws its size. In the two ldexp cases C++
    // leaves open which argument is drawn first, so expected results should come from another run
    // over the same samples, not from constants.
    switch (random() % 6) {
    case 0:
        // The draw becomes an int before 1000 is taken off, since an unsigned difference would
        // wrap instead of going negative. The result runs from -1 to 1 in steps of 0.001.
        return static_cast<float>(int(random() % 2001) - 1000) / 1000;
    case 1:
        return std::ldexp(static_cast<float>(random() % 1000000) / 1e6f, int(random() % 60) - 30);
    case 2:
        return -std::ldexp(static_cast<float>(random() % 1000000) / 1e6f, int(random() % 60) - 30);
    case 3:
        // The exponents run from -140 to -148, below the least normal float, 2^-126, and above the
        // least subnormal, 2^-149, so no value rounds to zero.
        return std::ldexp(1.0f, -140 - int(random() % 9)); // subnormal
    case 4:
        return random() % 2 ? 0.0f : -0.0f;
    default:
        return std::uniform_real_distribution<float>(-1, 1)(random);
    }
}

Samples drawSamples(std::mt19937& random, int inputCount, int outputCount, int count) {
    Samples samples{inputCount, outputCount, {}, {}};
    for (int s = 0; s < count; ++s) {
        for (int i = 0; i < inputCount; ++i) {
            samples.inputs.push_back(drawValue(random));
        }
        for (int i = 0; i < outputCount; ++i) {
            // Targets are spread evenly between -1 and 1; only the inputs get the extreme values
            // of drawValue.
            samples.targets.push_back(std::uniform_real_distribution<float>(-1, 1)(random));
        }
    }
    return samples;
}

struct Shape {
    // Layer sizes from the inputs to the outputs; the tests use front() and back() as the width of
    // a sample's inputs and targets.
    std::vector<int> sizes;
    NetworkSettings settings;
};

Shape drawShape(std::mt19937& random) {
    Shape shape;
    shape.sizes.push_back(1 + int(random() % 8));
    // The start value is drawn once, giving no, one or two layers between the inputs and the
    // outputs, so networks without a hidden layer are covered as well.
    for (int l = int(random() % 3); l > 0; --l) {
        shape.sizes.push_back(1 + int(random() % 10));
    }
    shape.sizes.push_back(1 + int(random() % 4));
    // A braced list is evaluated from left to right, so these draws come in a fixed order. The
    // first value runs from 0.05 to 0.545, the second from 0 to 0.9, the third from 0 to 0.2 and
    // the fourth from 0.5 to 2.4.
    shape.settings = {
        0.05f + float(random() % 100) / 200, float(random() % 10) / 10, float(random() % 3) / 10,
        0.5f + float(random() % 20) / 10,    int(random() % 3),         0.5f};
    return shape;
}

OwnedNetwork networkOf(const Shape& shape, unsigned seed) {
    // The first weights are drawn from std::rand, so seeding right before the network is made
    // gives equal networks for equal seeds. Runs that are to be compared each need their own call
    // with the same seed.
    std::srand(seed);
    return makeNetwork(shape.sizes, shape.settings);
}

class TrainingFromSources : public ::testing::Test {
protected:
    testing::ScratchDirectory directory;
};

// The same floats, from a text file, a table and memory, over random
// networks and data: the same weights and every other bit.
TEST_F(TrainingFromSources, ATableMemoryAndATextFileOfTheSameFloatsTrainAlike) {
    std::mt19937 random(2024);
    constexpr int cases = 200;
    for (int c = 0; c < cases; ++c) {
        // The generator runs on from case to case, so a failing case can only be reached again by
        // drawing all the cases before it.
        const Shape shape = drawShape(random);
        const Samples samples =
            drawSamples(random, shape.sizes.front(), shape.sizes.back(), 1 + int(random() % 40));
        writeText(samples, "samples.txt");
        writeTable(samples, "samples.table");
        const int epochs = 1 + int(random() % 6);

        // All three networks start from seed c, so any difference in their bits can only come from
        // where the samples were read.
        OwnedNetwork text = networkOf(shape, c);
        text->train("samples.txt", epochs, -1.0f, TargetsFirst);
        OwnedNetwork table = networkOf(shape, c);
        // The table is declared before the source that reads it, so it is also destroyed after it.
        const SampleTable opened("samples.table");
        TableSamples fromTable(opened);
        trainFrom(*table, fromTable, {epochs, -1.0f});
        OwnedNetwork memory = networkOf(shape, c);
        MemorySamples fromMemory = inMemory(samples);
        trainFrom(*memory, fromMemory, {epochs, -1.0f});

        // The run from the text file is the reference for the other two. A mismatch stops the test
        // at once, and the case number is printed.
        ASSERT_EQ(recordBits(*table), recordBits(*text)) << "case " << c;
        ASSERT_EQ(recordBits(*memory), recordBits(*text)) << "case " << c;
    }
}

TEST_F(TrainingFromSources, ASampleFileThroughTrainFromIsTheRecordsOwnRun) {
    std::mt19937 random(7);
    const Shape shape{{3, 5, 2}, {0.2f, 0.5f, 0.1f, 1, InputScaled, 0}};
    writeText(drawSamples(random, 3, 2, 30), "samples.txt");
    OwnedNetwork plain = networkOf(shape, 1);
    plain->train("samples.txt", 20, 0.001f, TargetsFirst);
    OwnedNetwork fromFile = networkOf(shape, 1);
    SampleFile file("samples.txt", TargetsFirst);
    const TrainingOutcome outcome = trainFrom(*fromFile, file, {20, 0.001f});
    EXPECT_EQ(recordBits(*fromFile), recordBits(*plain));
    // The outcome must agree with the run: all 20 epochs were trained, and it was their number
    // that ended it, not the 0.001f.
    EXPECT_EQ(outcome.epochs, 20);
    EXPECT_EQ(outcome.end, TrainingEnd::MaxEpochs);
}

class ShuffledTraining : public TrainingFromSources {
protected:
    // The directory member is built before SetUp runs, so the table lands in the scratch
    // directory. The table and the memory samples hold the same 500 rows.
    void SetUp() override {
        std::mt19937 random(11);
        samples = drawSamples(random, 4, 2, 500);
        writeTable(samples, "samples.table");
    }
    std::vector<std::uint32_t> trained(SampleOrder order, std::uint64_t seed, bool fromTable) {
        // Each call starts a new network from seed 3, so two results differ only through the
        // order, the shuffle's seed or the source.
        OwnedNetwork nn = networkOf(shape, 3);
        const SampleTable table("samples.table");
        TableSamples tableSamples(table);
        MemorySamples memorySamples = inMemory(samples);
        // Both sources are built whichever one is used. The casts give the two branches one common
        // type, which the conditional needs in order to bind a reference.
        SampleSource& source = fromTable ? static_cast<SampleSource&>(tableSamples)
                                         : static_cast<SampleSource&>(memorySamples);
        TrainingSettings settings{5, -1.0f};
        settings.order = order;
        settings.seed = seed;
        trainFrom(*nn, source, settings);
        return recordBits(*nn);
    }
    Samples samples;
    // The 4 inputs and 2 outputs have to match the samples drawn in SetUp.
    const Shape shape{{4, 6, 2}, {0.2f, 0.5f, 0, 1, InputScaled, 0}};
};

TEST_F(ShuffledTraining, TablesAndMemoryShuffleAlikeAndASeedRepeats) {
    // This run is the reference. The same seed must repeat it from either source, while another
    // seed or plain file order must lead to other weights.
    const auto tableRun = trained(SampleOrder::Shuffled, 42, true);
    EXPECT_EQ(trained(SampleOrder::Shuffled, 42, false), tableRun);
    EXPECT_EQ(trained(SampleOrder::Shuffled, 42, true), tableRun);
    EXPECT_NE(trained(SampleOrder::Shuffled, 43, true), tableRun);
    EXPECT_NE(trained(SampleOrder::File, 42, true), tableRun);
}

TEST_F(ShuffledTraining, AShuffleDrawsNothingFromTheWeightsGenerator) {
    trained(SampleOrder::Shuffled, 42, true); // draws its first weights after srand(3)
    // The next number shows how far the generator has moved. A shuffle that used std::rand would
    // have moved it further than making the network alone does, and the comparison at the end
    // would fail.
    const int next = std::rand();
    std::srand(3);
    OwnedNetwork drawn = networkOf(shape, 3);
    EXPECT_EQ(std::rand(), next);
}

// A selection of a table's rows trains as a table of those rows alone
// would, in file order; shuffled, a table and memory select alike.
TEST_F(ShuffledTraining, ASelectionOfRowsIsATableOfThoseRows) {
    std::vector<std::uint8_t> groups(samples.count());
    Samples chosen{4, 2, {}, {}};
    for (std::size_t s = 0; s < samples.count(); ++s) {
        // Rows go to groups 0, 1, 2 in turn and group 1 is left out, which keeps 333 of the 500
        // rows. The last row, 499, falls in group 1, so the end positions taken below stay inside
        // the vectors; another row count or grouping has to preserve that.
        groups[s] = static_cast<std::uint8_t>(s % 3);
        if (groups[s] != 1) {
            chosen.inputs.insert(chosen.inputs.end(), &samples.inputs[s * 4],
                                 &samples.inputs[s * 4 + 4]);
            chosen.targets.insert(chosen.targets.end(), &samples.targets[s * 2],
                                  &samples.targets[s * 2 + 2]);
        }
    }
    writeTable(chosen, "chosen.table");
    // Bit g of the mask selects group g, so 0b101 takes groups 0 and 2, the same rows that were
    // copied into chosen.
    const RowSelection rows{groups.data(), 0b101};
    const SampleTable whole("samples.table"), part("chosen.table");
    TableSamples selected(whole, rows), alone(part);
    EXPECT_EQ(selected.sampleCount(), static_cast<std::int64_t>(chosen.count()));
    OwnedNetwork fromSelection = networkOf(shape, 3), fromPart = networkOf(shape, 3);
    trainFrom(*fromSelection, selected, {4, -1.0f});
    trainFrom(*fromPart, alone, {4, -1.0f});
    EXPECT_EQ(recordBits(*fromSelection), recordBits(*fromPart));

    TrainingSettings shuffled{4, -1.0f};
    shuffled.order = SampleOrder::Shuffled;
    shuffled.seed = 8;
    MemorySamples inMemorySelected({samples.inputs.data(), samples.inputs.size()},
                                   {samples.targets.data(), samples.targets.size()}, 4, 2, rows);
    OwnedNetwork tableRun = networkOf(shape, 3), memoryRun = networkOf(shape, 3);
    // The source that has just run in file order is used again here, so a selection must also
    // survive a change of order. The shuffled run is compared with memory over the same rows, not
    // with the smaller table.
    trainFrom(*tableRun, selected, shuffled);
    trainFrom(*memoryRun, inMemorySelected, shuffled);
    EXPECT_EQ(recordBits(*tableRun), recordBits(*memoryRun));
}

// Held-out sets, on a network of two classes.
class HeldOut : public TrainingFromSources {
protected:
    void SetUp() override {
        // Both sets come from one generator, one after the other, so the held-out samples are not
        // the training samples.
        std::mt19937 random(5);
        training = drawSamples(random, 3, 2, 60);
        heldOut = drawSamples(random, 3, 2, 25);
    }
    // The held-out set's average error and accuracy for a network, measured
    // by hand: a forward pass per sample, the errors summed in float.
    static std::pair<float, float> measuredByHand(Network& nn, const Samples& samples) {
        // The tests compare this result for exact equality, so the sum has to be built as a float,
        // in sample order, and divided as a double. Summing in double could change the last bit.
        float sum = 0;
        int correct = 0;
        for (std::size_t s = 0; s < samples.count(); ++s) {
            // The widths 3 and 2 are fixed here and must follow the fixture's shape. The call
            // overwrites the network's inputs, targets and outputs, so it belongs after any
            // comparison of that network's bits.
            std::memcpy(nn.inputs, &samples.inputs[s * 3], 3 * sizeof(float));
            std::memcpy(nn.targets, &samples.targets[s * 2], 2 * sizeof(float));
            nn.feedForward();
            sum += nn.sampleError();
            // Two equal values count as the first class, for the outputs and the targets alike. A
            // sample is correct when both sides choose the same class, so outputs 0.4 and 0.4
            // agree with targets 0.7 and 0.1.
            const bool first = nn.getOutput(0) >= nn.getOutput(1);
            correct += first == (nn.targets[0] >= nn.targets[1]);
        }
        return {static_cast<float>(double(sum) / samples.count()),
                static_cast<float>(double(correct) / samples.count())};
    }
    // The run of `epochs` epochs with the held-out set watched, every epoch heard.
    TrainingOutcome watched(OwnedNetwork& nn, int epochs, bool keepBest, int patience,
                            std::vector<EpochResult>* heard = nullptr) {
        MemorySamples samples = inMemory(training), held = inMemory(heldOut);
        TrainingSettings settings{epochs, -1.0f};
        // The settings hold only a pointer to this local source, which is enough because trainFrom
        // returns before the source is destroyed.
        settings.heldOut = &held;
        settings.heldOutClasses = true;
        settings.keepBest = keepBest;
        settings.patience = patience;
        return trainFrom(*nn, samples, settings, [&](const EpochResult& result) {
            if (heard) {
                // The result is copied, since the reference is only given for the length of the
                // call. The callback always answers GoOn, so it never ends the run itself.
                heard->push_back(result);
            }
            return AfterEpoch::GoOn;
        });
    }
    OwnedNetwork trainedFor(int epochs) {
        // This is the reference run: the same start and data but no held-out set. The seed 9 must
        // stay equal to the one the tests give their watched networks.
        OwnedNetwork nn = networkOf(shape, 9);
        MemorySamples samples = inMemory(training);
        trainFrom(*nn, samples, {epochs, -1.0f});
        return nn;
    }
    Samples training, heldOut;
    const Shape shape{{3, 8, 2}, {0.3f, 0.6f, 0, 1, InputScaled, 0}};
};

TEST_F(HeldOut, LeavesNoTraceInTheTraining) {
    OwnedNetwork nn = networkOf(shape, 9);
    watched(nn, 30, false, 0);
    EXPECT_EQ(recordBits(*nn), recordBits(*trainedFor(30)));
}

// Held-out sets of one sample, and of sizes around the batches of 64 that
// they are measured in.
TEST_F(HeldOut, IsMeasuredAfterEveryEpochAsByHand) {
    std::mt19937 random(6);
    for (const std::size_t size : {25u, 1u, 63u, 64u, 65u, 129u}) {
        heldOut = drawSamples(random, 3, 2, size);
        OwnedNetwork nn = networkOf(shape, 9);
        std::vector<EpochResult> heard;
        watched(nn, 6, false, 0, &heard);
        ASSERT_EQ(heard.size(), 6u);
        for (int epoch = 1; epoch <= 6; ++epoch) {
            // The reference is trained anew from the start for every epoch count, so measuring by
            // hand cannot influence a later epoch. Epochs count from 1, hence the index epoch - 1.
            OwnedNetwork byHand = trainedFor(epoch);
            const auto [error, accuracy] = measuredByHand(*byHand, heldOut);
            EXPECT_EQ(heard[epoch - 1].heldOutError, error) << size << " samples, epoch " << epoch;
            EXPECT_EQ(heard[epoch - 1].heldOutAccuracy, accuracy)
                << size << " samples, epoch " << epoch;
        }
    }
}

TEST_F(HeldOut, TheBestEpochIsKeptWhole) {
    OwnedNetwork nn = networkOf(shape, 9);
    std::vector<EpochResult> heard;
    const TrainingOutcome outcome = watched(nn, 200, true, 0, &heard);
    int best = 1;
    for (const EpochResult& result : heard) {
        // Only a strictly lower error replaces the best, so the earliest of equal epochs stays.
        // Errors of 0.5, 0.4, 0.4 give epoch 2 and flags true, true, false. The first result is
        // compared with itself, which leaves best at 1.
        best = result.heldOutError < heard[best - 1].heldOutError ? result.epoch : best;
        EXPECT_EQ(result.lowestHeldOutError, result.epoch == best);
    }
    // If the last epoch were the best, the final network and the kept one would be the same, and
    // the comparison of bits below would prove nothing.
    ASSERT_LT(best, 200) << "the fixture needs a held-out error that rises again";
    EXPECT_EQ(outcome.bestEpoch, best);
    EXPECT_EQ(outcome.bestHeldOutError, heard[best - 1].heldOutError);
    EXPECT_TRUE(outcome.keptBest);
    EXPECT_EQ(outcome.epochs, 200);
    // All 200 epochs ran, yet the network must equal one trained only up to the best epoch, in
    // every recorded bit and not just in its weights.
    EXPECT_EQ(recordBits(*nn), recordBits(*trainedFor(best)));
}

TEST_F(HeldOut, PatienceStopsTheRunEpochsAfterTheBest) {
    OwnedNetwork nn = networkOf(shape, 9);
    const TrainingOutcome outcome = watched(nn, 200, false, 5);
    EXPECT_EQ(outcome.end, TrainingEnd::Patience);
    // With a patience of 5 and the best at epoch 12, say, the run ends after epoch 17. The best is
    // not asked to be kept, so the network is left as that last epoch made it.
    EXPECT_EQ(outcome.epochs, outcome.bestEpoch + 5);
    EXPECT_EQ(recordBits(*nn), recordBits(*trainedFor(outcome.epochs)));
}

TEST_F(TrainingFromSources, WhatCannotBeTrainedIsRefusedBeforeAnyEpoch) {
    std::mt19937 random(3);
    const Samples right = drawSamples(random, 3, 2, 10), wrong = drawSamples(random, 2, 2, 10);
    const Samples none{3, 2, {}, {}};
    writeText(right, "samples.txt");
    const struct {
        const char* name;
        // The cases refer to the sample sets above instead of copying them, so those sets must
        // outlive the table.
        const Samples& training;
        const Samples* heldOut;
        SampleOrder order;
        bool keepBest;
        int patience;
        const char* message; // of a SampleError, or null for std::invalid_argument
    } cases[] = {
        {"training data of another shape", wrong, nullptr, SampleOrder::File, false, 0,
         "the training data has samples of 2 inputs and 2 targets, but the network has 3 inputs "
         "and 2 outputs"},
        {"a held-out set of another shape", right, &wrong, SampleOrder::File, false, 0,
         "the held-out set has samples of 2 inputs and 2 targets, but the network has 3 inputs "
         "and 2 outputs"},
        {"an empty held-out set", right, &none, SampleOrder::File, false, 0,
         "the held-out set holds no sample"},
        {"the best kept without a held-out set", right, nullptr, SampleOrder::File, true, 0,
         nullptr},
        {"patience without a held-out set", right, nullptr, SampleOrder::File, false, 3, nullptr},
    };
    for (const auto& c : cases) {
        OwnedNetwork nn = makeNetwork({3, 4, 2});
        const auto before = recordBits(*nn);
        MemorySamples samples = inMemory(c.training);
        // The optional lives outside the if so that a held-out source, where a case has one, still
        // exists when trainFrom reads it through the pointer. emplace returns a reference to the
        // stored object, whose address goes into the settings.
        std::optional<MemorySamples> held;
        TrainingSettings settings{10, -1.0f};
        if (c.heldOut) {
            settings.heldOut = &held.emplace(inMemory(*c.heldOut));
        }
        settings.order = c.order;
        settings.keepBest = c.keepBest;
        settings.patience = c.patience;
        try {
            trainFrom(*nn, samples, settings);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SampleError& error) {
            // A case without a message expects std::invalid_argument. If it ends in a SampleError
            // instead, the comparison with an empty string reports the message that came.
            EXPECT_STREQ(error.what(), c.message ? c.message : "") << c.name;
        } catch (const std::invalid_argument&) {
            EXPECT_EQ(c.message, nullptr) << c.name;
        }
        // A refusal must leave no mark, so the network's bits are the same as before the call.
        EXPECT_EQ(recordBits(*nn), before) << c.name;
    }
    OwnedNetwork nn = makeNetwork({3, 4, 2});
    // The missing file's source is made outside EXPECT_THROW, so the error is expected from the
    // training, not from naming the file. The existing text file is refused only because a
    // shuffled order is asked of it.
    SampleFile text("samples.txt", TargetsFirst), missing("missing.txt", TargetsFirst);
    TrainingSettings shuffled{10, -1.0f};
    shuffled.order = SampleOrder::Shuffled;
    EXPECT_THROW(trainFrom(*nn, text, shuffled), SampleError);
    EXPECT_THROW(trainFrom(*nn, missing, {10, -1.0f}), SampleError);
}

// An empty table trains as an empty sample file does: every epoch runs,
// without a sample, to a not-a-number average, and no weight moves.
TEST_F(TrainingFromSources, AnEmptyTableTrainsAsAnEmptyFile) {
    SampleTableWriter("empty.table", 3, 2).finish();
    testing::writeFile("empty.txt", "");
    const Shape shape{{3, 4, 2}, {0.2f, 0.5f, 0, 1, InputScaled, 0}};
    OwnedNetwork fromFile = networkOf(shape, 2);
    fromFile->train("empty.txt", 5, 0.01f, TargetsFirst);
    OwnedNetwork fromTable = networkOf(shape, 2);
    const SampleTable table("empty.table");
    TableSamples samples(table);
    trainFrom(*fromTable, samples, {5, 0.01f});
    // The comparison is made on bits, under which equal NaN patterns match; as floats they would
    // never be equal.
    EXPECT_EQ(recordBits(*fromTable), recordBits(*fromFile));
    EXPECT_TRUE(std::isnan(fromTable->getAverageError()));
    // A comparison with NaN is false, so the average never counts as having come down to 0.01f,
    // and all five epochs are run.
    EXPECT_EQ(fromTable->getEpochsNeeded(), 5);
}

} // namespace
} // namespace bpnet
