// The sample reader: the lines of a pass, and why a pass ended short of the
// end of the file (a failed open, a failed read, a line beyond the limit,
// a pipe read a second time); the runs stay silent about all of them.
#include "bpnet/sample_reader.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"
#include "support/xor_fixture.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bpnet {
namespace {

using testing::allWeights;
using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

// What one pass gives: its lines, then the error and the line number.
struct Pass {
    std::vector<std::string> lines;
    int error = 0;
    long lineNumber = 0;
};

Pass passOver(SampleReader& file) {
    Pass pass;
    for (std::string_view line; file.nextSample(line);) {
        pass.lines.emplace_back(line);
    }
    pass.error = file.error();
    pass.lineNumber = file.lineNumber();
    return pass;
}

// A pipe holding `text` (at most a pipe's buffer), its writing end closed,
// opened by a path of its own; the descriptor of its reading end is kept
// open until the object goes.
class FilledPipe {
public:
    explicit FilledPipe(const std::string& text) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), ssize_t(text.size()));
        ::close(ends[1]);
        readEnd = ends[0];
        path = "/proc/self/fd/" + std::to_string(readEnd);
    }
    ~FilledPipe() { ::close(readEnd); }
    std::string path;

private:
    int readEnd = -1;
};

const std::string longLine = std::string(200000, '7'); // longer than the first buffer
const std::string longestLine(SampleReader::longestLine, '1');

TEST(SampleReader, EachFileGivesItsLinesAndWhyItsPassEnded) {
    ScratchDirectory directory;
    std::filesystem::create_directory("folder");
    const struct {
        const char* name;
        std::string contents; // written to samples.txt, unless the path is another
        std::string path;
        Pass first;
    } cases[] = {
        {"LinesToTheEnd", "1 0 1\n0 1 1\n", "", {{"1 0 1", "0 1 1"}, 0, 2}},
        {"CarriageReturnsBelongToTheLineEnd",
         "1 0 1\r\n0 1\r1\r\n",
         "",
         {{"1 0 1", "0 1\r1"}, 0, 2}},
        {"AnEmptyLineEndsThePass", "1 0 1\n\n0 1 1\n", "", {{"1 0 1"}, 0, 1}},
        {"ALastLineWithoutALineFeed", "1 0 1\n0 1 1", "", {{"1 0 1", "0 1 1"}, 0, 2}},
        {"ALineLongerThanTheBuffer", "1\n" + longLine + "\n2\n", "", {{"1", longLine, "2"}, 0, 3}},
        {"ALineOfTheLongestLength", longestLine + "\r\n", "", {{longestLine}, 0, 1}},
        {"ALineOneByteLonger", "1\n1" + longestLine + "\n2\n", "", {{"1"}, EOVERFLOW, 2}},
        {"ALastLineOneByteLonger", "1" + longestLine, "", {{}, EOVERFLOW, 1}},
        {"Missing", "", "missing.txt", {{}, ENOENT, 1}},
        {"AFolder", "", "folder", {{}, EISDIR, 1}},
        {"AReadThatFails", "", "/proc/self/mem", {{}, EIO, 1}}, // pread at 0 fails with EIO
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("samples.txt", c.contents);
        SampleReader file(c.path.empty() ? "samples.txt" : c.path.c_str());
        const Pass pass = passOver(file);
        EXPECT_EQ(pass.lines, c.first.lines);
        EXPECT_EQ(pass.error, c.first.error);
        EXPECT_EQ(pass.lineNumber, c.first.lineNumber);
        std::string_view after;
        if (c.first.error != 0) {
            EXPECT_FALSE(file.nextSample(after)) << "an error holds for the rest of the pass";
        }
        file.rewind();
        const Pass again = passOver(file);
        EXPECT_EQ(again.lines, c.first.lines) << "a second pass";
        EXPECT_EQ(again.error, c.first.error) << "a second pass";
    }
}

TEST(SampleReader, APipeGivesItsLinesOnceAndFailsASecondPass) {
    FilledPipe pipe("1 0 1\n0 1 1\n");
    SampleReader file(pipe.path.c_str());
    ASSERT_TRUE(file.isOpen());
    const Pass first = passOver(file);
    EXPECT_EQ(first.lines, (std::vector<std::string>{"1 0 1", "0 1 1"}));
    EXPECT_EQ(first.error, 0);
    file.rewind();
    const Pass second = passOver(file);
    EXPECT_EQ(second.lines, std::vector<std::string>{});
    EXPECT_EQ(second.error, ESPIPE);
    EXPECT_EQ(file.errorMessage(), "Illegal seek");
}

TEST(SampleReader, SaysWhyInWords) {
    ScratchDirectory directory;
    writeFile("samples.txt", "1\n" + std::string(SampleReader::longestLine + 1, '2') + "\n");
    const struct {
        const char* path;
        std::string message;
    } cases[] = {
        {"samples.txt", "the line is longer than 16777216 bytes"},
        {"missing.txt", "No such file or directory"},
        {"/proc/self/mem", "Input/output error"},
    };
    for (const auto& c : cases) {
        SampleReader file(c.path);
        passOver(file);
        EXPECT_EQ(file.errorMessage(), c.message) << c.path;
    }
    writeFile("fine.txt", "1 0 1\n");
    SampleReader fine("fine.txt");
    passOver(fine);
    EXPECT_EQ(fine.errorMessage(), "");
}

TEST(SampleValueCount, CountsTheRunsBetweenSpacesAndCommas) {
    const struct {
        std::string line;
        std::size_t count;
    } cases[] = {
        {"", 0},          {"1", 1},         {"1 0 1", 3}, {" ,1,, 2 ,", 2},
        {"1\t0 1", 2},    {"a b,c", 3},     {",,, ", 0},  {std::string("1\0 2", 4), 2},
        {"1e5 -2 .5", 3}, {"1,2,3,4,5", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sampleValueCount(c.line), c.count) << '"' << c.line << '"';
    }
}

// Whatever stopped the reader, training and evaluation take it as the end
// of the file: the same weights, epochs, average and log as a file that
// ends there.
class SilentRuns : public testing::XorFixture {};

TEST_F(SilentRuns, AReadErrorEndsThePassAsTheEndOfTheFileDoes) {
    const struct {
        const char* name;
        std::string path;
        std::string contents; // of samples.txt, where the path is samples.txt
        std::string endingThere;
    } cases[] = {
        {"AReadThatFails", "/proc/self/mem", "", ""},
        {"ALineTooLong", "samples.txt",
         "1 0 1\n0 1 1\n" + std::string(SampleReader::longestLine + 1, '1') + "\n1 1 0\n",
         "1 0 1\n0 1 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("samples.txt", c.contents);
        writeFile("plain.txt", c.endingThere);
        Network& nn = xorNetwork();
        nn.train(c.path.c_str(), 3, -1.0f, TargetsFirst);
        Network& plain = xorNetwork();
        plain.train("plain.txt", 3, -1.0f, TargetsFirst);
        EXPECT_EQ(allWeights(nn), allWeights(plain));
        EXPECT_EQ(nn.getEpochsNeeded(), plain.getEpochsNeeded());
        EXPECT_EQ(std::isnan(nn.getAverageError()), std::isnan(plain.getAverageError()));
        if (!std::isnan(plain.getAverageError())) {
            EXPECT_EQ(nn.getAverageError(), plain.getAverageError());
        }
        nn.evaluate(c.path.c_str(), "log.txt", TargetsFirst);
        plain.evaluate("plain.txt", "plain-log.txt", TargetsFirst);
        EXPECT_EQ(readFile("log.txt"), readFile("plain-log.txt"));
    }
}

} // namespace
} // namespace bpnet
