// The exclusive-or program, run as a process in a fresh working directory.
#include "support/scratch_directory.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

namespace bpnet {
namespace {

using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

// Runs the built program through the shell in a scratch directory and judges it by its exit
// status, its two output streams and the files result.log and log.txt it leaves there. Each test
// first sets up input.txt, or leaves it out, then calls runProgram, and only then reads the files.
// Successful training is compared with stored golden files, while failures are checked by message
// and by the parts of the output that must still appear.
const std::filesystem::path golden = BPNET_TEST_DATA "/xor";

struct Outcome {
    int status;
    std::string console, errors;
};

// The launcher macro is joined to the opening quote as a string literal, so it must be one, even
// if empty. Input comes from /dev/null, so a read from the console ends at once instead of hanging
// the test. std::system returns a wait status, which has to be decoded; -1 stands for a shell that
// did not exit normally.
Outcome runProgram() {
    const std::string command = std::string(BPNET_PROGRAM_LAUNCHER "'") + BPNET_XOR_PROGRAM +
                                "' > console.out 2> errors.out < /dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile("console.out"),
            readFile("errors.out")};
}

// A final line feed adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

void expectAnswerLines(const std::vector<std::string>& console) {
    ASSERT_EQ(console.size(), 5u);
    const char* starts[] = {"1 XOR 1 is ", "0 XOR 0 is ", "1 XOR 0 is ", "0 XOR 1 is "};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(console[i + 1].rfind(starts[i], 0), 0u) << console[i + 1];
    }
}

TEST(Program, MatchesTheGoldenOutputForTheShippedSamples) {
    ScratchDirectory directory;
    std::filesystem::copy_file(BPNET_SHIPPED_INPUT, "input.txt");
    // The second run finds the first one's logs in place and must still give the same files, so
    // they have to be replaced, not appended to.
    for (int run = 0; run < 2; ++run) {
        const Outcome outcome = runProgram();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(outcome.console, readFile(golden / "console.txt")) << "run " << run;
        EXPECT_EQ(readFile("result.log"), readFile(golden / "result.log")) << "run " << run;
        EXPECT_EQ(readFile("log.txt"), readFile(golden / "log.txt")) << "run " << run;
    }
}

TEST(Program, TrainsFromCarriageReturnLineEndsAsFromLineFeeds) {
    ScratchDirectory directory;
    writeFile("input.txt", "0 0 0\r\n1 0 1\r\n1 1 0\r\n0 1 1\r\n");
    const Outcome outcome = runProgram();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.console, readFile(golden / "console.txt"));
    EXPECT_EQ(readFile("log.txt"), readFile(golden / "log.txt"));
}

// Even with nothing to train on, the program prints all four answers and writes both logs; only
// the status and the error stream tell of the failure.
TEST(Program, WithoutSamplesFileItRunsThroughAndReportsTheFailure) {
    ScratchDirectory directory;
    const Outcome outcome = runProgram();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "bpnet-xor: the sample file input.txt cannot be opened\n");
    const std::vector<std::string> console = lines(outcome.console);
    expectAnswerLines(console);
    EXPECT_EQ(console[0], "number of epoch: 0 with final error: 0.000000");
    EXPECT_NE(readFile("result.log").find("number of epoch needed: 0\n"), std::string::npos);
    EXPECT_EQ(readFile("log.txt"), "");
}

// On Linux a directory can often be opened for reading and fails only at the first read, so a
// successful open alone does not prove a usable file.
TEST(Program, ReportsADirectoryNamedInputTxtAsUnopenable) {
    ScratchDirectory directory;
    std::filesystem::create_directory("input.txt");
    const Outcome outcome = runProgram();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "bpnet-xor: the sample file input.txt cannot be opened\n");
    expectAnswerLines(lines(outcome.console));
}

TEST(Program, WithoutSamplesBeforeAnEmptyLineItReportsTheFailure) {
    for (const std::string contents : {"", "\n0 0 0\n1 0 1\n"}) {
        // A fresh directory for each text keeps the logs of the first from being taken for those
        // of the second.
        ScratchDirectory directory;
        writeFile("input.txt", contents);
        const Outcome outcome = runProgram();
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors, "bpnet-xor: the sample file input.txt holds no sample before "
                                  "its first empty line\n");
        const std::vector<std::string> console = lines(outcome.console);
        expectAnswerLines(console);
        EXPECT_EQ(console[0].rfind("number of epoch: 500 with final error: ", 0), 0u);
        // Unlike a missing file, an empty set of samples still counts through 500 epochs, and the
        // error is no number. Searching for "nan" also accepts "-nan", as the sign printed may
        // vary.
        EXPECT_NE(console[0].find("nan"), std::string::npos) << console[0];
        EXPECT_NE(readFile("result.log").find("number of epoch needed: 500\n"), std::string::npos);
        EXPECT_EQ(readFile("log.txt"), "");
    }
}

} // namespace
} // namespace bpnet
