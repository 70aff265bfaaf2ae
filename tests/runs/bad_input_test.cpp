// Bad input gets a defined answer: no crash, no hang, no write out of bounds.
#include "bpnet/network.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"
#include "support/xor_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bpnet {
namespace {

using testing::allWeights;
using testing::readFile;
using testing::writeFile;

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

class BadInput : public testing::XorFixture {
protected:
    // Trains a network for 5 epochs on a file holding just these contents. The target error of -1
    // is below anything a mean square error can be, so training is not cut short by reaching it.
    // Each call overwrites samples.txt, which is fine because training on the earlier contents has
    // finished by then.
    Network& trainedOn(const std::string& contents) {
        writeFile("samples.txt", contents);
        Network& nn = xorNetwork();
        nn.train("samples.txt", 5, -1.0f, TargetsFirst);
        return nn;
    }
};

// Each file trains bit for bit like its plain counterpart.
TEST_F(BadInput, OddLinesTrainLikeTheirPlainReading) {
    // With TargetsFirst the first number is the target and the next two are the inputs; values
    // beyond those three are ignored. In TabJoinsTwoNumbers the tab does not split the token, so
    // "1\t0" reads as 1 and the sample is 1 1 0. The strings holding a NUL pass their length, 11
    // or 9, because construction from a plain literal would stop at the NUL. The byte order mark
    // is a literal of its own so that its last hexadecimal escape does not swallow the digit 1.
    const struct {
        const char* name;
        std::string contents;
        std::string plain;
    } cases[] = {
        {"OneMegabyteLine", "1 0 1" + repeat(" 7", 500000) + "\n", "1 0 1\n"},
        {"TenThousandValues", "1 0 1" + repeat(" 5", 10000) + "\n", "1 0 1\n"},
        {"TenThousandCharacterToken", "1." + std::string(9998, '0') + " 0 1\n", "1 0 1\n"},
        {"NulEndsTheTokensValue", std::string("1\0junk 0 1\n", 11), "1 0 1\n"},
        {"NulIsNoSeparator", std::string("1 0\0 1 1\n", 9), "1 0 1\n"},
        {"LeadingWhiteSpaceIsSkipped", "\t1 \v0 1\n", "1 0 1\n"},
        {"TabJoinsTwoNumbers", "1\t0 1 0\n", "1 1 0\n"},
        {"ControlCharacterIsZero", "\x01 1 0\n", "0 1 0\n"},
        {"NonAsciiIsZero", "\xc3\xa9 1 0\n", "0 1 0\n"},
        {"ByteOrderMarkMakesTheFirstValueZero",
         "\xef\xbb\xbf"
         "1 0 1\n",
         "0 0 1\n"},
        {"HexadecimalNumbers", "0x1 0x0 0x1p0\n", "1 0 1\n"},
        {"TrailingJunkIsIgnored", "1abc 0.5.5 1e1e1\n", "1 0.5 10\n"},
    };
    for (const auto& c : cases) {
        Network& nn = trainedOn(c.contents);
        Network& plain = trainedOn(c.plain);
        EXPECT_EQ(allWeights(nn), allWeights(plain)) << c.name;
        EXPECT_EQ(nn.getAverageError(), plain.getAverageError()) << c.name;
    }
}

TEST_F(BadInput, InfinityAndOverflowTravelIntoTheErrorAndTheReport) {
    // A float ends near 3.4e38, so 1e39 and -1e39 become infinities just as "inf" does.
    for (const char* line : {"inf 0 1\n", "1e39 0 1\n", "-1e39 0 1\n"}) {
        writeFile("samples.txt", line);
        Network& nn = xorNetwork();
        // A single epoch, because its error is computed before the weights have taken in the
        // infinity. The second call below starts from the changed weights, and its error is NaN
        // instead of infinite.
        nn.train("samples.txt", 1, -1.0f, TargetsFirst);
        EXPECT_TRUE(std::isinf(nn.targets[0])) << line;
        EXPECT_TRUE(std::isinf(nn.getAverageError())) << line;
        EXPECT_TRUE(std::isnan(nn.learningRate)) << line << ": 0 times infinity";
        EXPECT_NE(readFile("result.log").find("final average mse: inf\n"), std::string::npos);
        nn.train("samples.txt", 1, -1.0f, TargetsFirst);
        EXPECT_TRUE(std::isnan(nn.getAverageError())) << line << ": the weights are spoilt";
    }
}

TEST_F(BadInput, NotANumberTravelsIntoTheWeightsAndTheReport) {
    Network& nn = trainedOn("nan 0 1\n");
    EXPECT_TRUE(std::isnan(nn.getAverageError()));
    // Indexed by layer, unit and source unit: one weight into the last layer, reached through the
    // output's error.
    EXPECT_TRUE(std::isnan(nn.weights[2][0][0]));
    const std::string report = readFile("result.log");
    EXPECT_NE(report.find("final average mse: "), std::string::npos);
    // Searched for apart from the label, since a NaN may be printed with a sign, as "-nan".
    EXPECT_NE(report.find("nan"), std::string::npos);
}

TEST_F(BadInput, ADirectoryAsSampleFileIsOneThatCannotBeOpened) {
    std::filesystem::create_directory("samples");
    Network& nn = xorNetwork();
    const std::vector<float> before = allWeights(nn);
    // A mark that training would overwrite: finding 4 afterwards shows that the call gave up
    // before counting epochs. On Linux opening a directory for reading can succeed and fail at the
    // first read, so this case differs from a missing file.
    nn.epochsNeeded = 4;
    nn.train("samples", 500, 0.01f, TargetsFirst);
    EXPECT_EQ(nn.getEpochsNeeded(), 4);
    EXPECT_EQ(nn.getAverageError(), 0.0f);
    EXPECT_EQ(allWeights(nn), before);
    nn.evaluate("samples", "log.txt", TargetsFirst);
    EXPECT_EQ(readFile("log.txt"), "");
}

TEST_F(BadInput, AnUnreadableSampleFileIsOneThatCannotBeOpened) {
    writeFile("samples.txt", "1 0 1\n");
    std::filesystem::permissions("samples.txt", std::filesystem::perms::none);
    const bool stillReadable = std::ifstream("samples.txt").is_open(); // so it is for root
    Network& nn = xorNetwork();
    nn.epochsNeeded = 4;
    nn.train("samples.txt", 3, -1.0f, TargetsFirst);
    // The mark of 4 differs from the 3 epochs asked for, so the count tells whether training ran:
    // 3 where the permissions do not bind the user, 4 where the file stayed closed.
    EXPECT_EQ(nn.getEpochsNeeded(), stillReadable ? 3 : 4);
}

TEST_F(BadInput, ALogInAMissingDirectoryIsSkippedSilently) {
    writeFile("samples.txt", "1 0 1\n0 1 1\n");
    Network& nn = xorNetwork();
    nn.evaluate("samples.txt", "missing/log.txt", TargetsFirst);
    EXPECT_FALSE(std::filesystem::exists("missing"));
    // Input 0 is 0 in the first sample and 1 in the second, so a 1 here proves that the failed log
    // did not stop the loop.
    EXPECT_EQ(nn.inputs[0], 1.0f); // the last sample was evaluated
    EXPECT_EQ(nn.previousOutputs[0][0], 0.0f);
}

} // namespace
} // namespace bpnet
