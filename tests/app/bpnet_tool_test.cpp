// The bpnet tool, run as a process in a fresh working directory whose
// TMPDIR is a folder of its own, so that a test sees every file it leaves.
#include "support/scratch_directory.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bpnet {
namespace {

using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

const std::filesystem::path golden = BPNET_TEST_DATA "/bpnet";
const std::string iris = BPNET_SOURCE_DIR "/examples/iris.csv";

struct Outcome {
    int status;
    std::string out, errors;
};

// Runs bpnet with `arguments` (words for the shell, quoted by the caller
// where needed) and the scratch folder "tmp" as TMPDIR.
Outcome bpnet(const std::string& arguments, const std::string& environment = "") {
    std::filesystem::create_directories("tmp");
    const std::string command = "TMPDIR=tmp " + environment + " '" BPNET_TOOL_PROGRAM "' " +
                                arguments + " > out.txt 2> errors.txt < /dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile("out.txt"), readFile("errors.txt")};
}

bool emptyFolder(const char* path) {
    return std::filesystem::is_empty(path);
}

class BpnetTool : public ::testing::Test {
protected:
    ScratchDirectory directory;
};

// The model, the scores and the answers for the shipped iris data, written
// by the program in a folder holding iris.csv: bpnet train iris.csv
// --layers 8 --epochs 300 --seed 7 --model iris.bpnet, then evaluate
// iris.bpnet iris.csv --json, and predict iris.bpnet iris.csv.
TEST_F(BpnetTool, MatchesTheGoldenFilesForTheShippedIrisData) {
    std::filesystem::copy_file(iris, "iris.csv");
    const Outcome trained =
        bpnet("train iris.csv --layers 8 --epochs 300 --seed 7 --model iris.bpnet --quiet");
    ASSERT_EQ(trained.status, 0) << trained.errors;
    EXPECT_EQ(trained.errors, "");
    EXPECT_NE(trained.out.find("trained 300 epochs in "), std::string::npos) << trained.out;
    EXPECT_NE(trained.out.find("; model saved to iris.bpnet\n"), std::string::npos) << trained.out;
    EXPECT_EQ(readFile("iris.bpnet"), readFile(golden / "iris.bpnet"));

    const Outcome scored = bpnet("evaluate iris.bpnet iris.csv --json");
    EXPECT_EQ(scored.status, 0) << scored.errors;
    EXPECT_EQ(scored.out, readFile(golden / "iris-evaluate.json"));

    const Outcome answered = bpnet("predict iris.bpnet iris.csv --output answers.csv");
    EXPECT_EQ(answered.status, 0) << answered.errors;
    EXPECT_EQ(readFile("answers.csv"), readFile(golden / "iris-predict.csv"));
    EXPECT_TRUE(emptyFolder("tmp"));
}

// Data without its target column gets the same answers; a header that
// differs is refused, naming the column.
TEST_F(BpnetTool, PredictsForDataWithoutTheTargetsAndRefusesOtherColumns) {
    ASSERT_EQ(bpnet("train '" + iris + "' --layers 8 --epochs 20 --model iris.bpnet").status, 0);
    std::istringstream rows(readFile(iris));
    std::string inputsOnly, renamed, line;
    for (bool first = true; std::getline(rows, line); first = false) {
        inputsOnly += line.substr(0, line.rfind(',')) + "\n";
        renamed += (first ? "sepal_length,width,petal_length,petal_width,species" : line) + "\n";
    }
    writeFile("inputs.csv", inputsOnly);
    writeFile("renamed.csv", renamed);
    const Outcome all = bpnet("predict iris.bpnet '" + iris + "'");
    const Outcome inputs = bpnet("predict iris.bpnet inputs.csv");
    EXPECT_EQ(inputs.status, 0) << inputs.errors;
    EXPECT_EQ(inputs.out, all.out);

    const Outcome refused = bpnet("predict iris.bpnet renamed.csv");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, "bpnet: renamed.csv: column 2 is \"width\", but the model's "
                              "training data had \"sepal_width\" there\n");
    const Outcome unscored = bpnet("evaluate iris.bpnet inputs.csv");
    EXPECT_EQ(unscored.status, 1);
    EXPECT_EQ(unscored.errors, "bpnet: inputs.csv:1: 4 fields, but the model was trained on the 5 "
                               "columns sepal_length, sepal_width, petal_length, petal_width, "
                               "species\n");
}

TEST_F(BpnetTool, EachBadDataFileIsRefusedWithItsPlaceAndLeavesNoFile) {
    std::filesystem::create_directory("folder.csv");
    const struct {
        const char* name;
        std::string data;
        std::string options;
        std::string message;
    } cases[] = {
        {"RaggedRow", "w,h,kind\n1,2,a\n3,4,b\n5,c\n", "",
         "data.csv:4: 2 fields, expected 3 as in the first row"},
        {"InputNotANumber", "w,h,kind\n1,2,a\n3,x4,b\n", "",
         "data.csv:3: column 2 (\"h\"): \"x4\" is not a number (use --ignore to leave the column "
         "out, or --target to predict it)"},
        {"EmptyInputCell", "w,h,kind\n1,2,a\n,4,b\n", "",
         "data.csv:3: column 1 (\"w\"): the cell is empty (use --ignore to leave the column out, "
         "or --target to predict it)"},
        {"UnknownTarget", "w,h,kind\n1,2,a\n3,4,b\n", "--target colour",
         "data.csv: has no column named \"colour\"; its columns are: w, h, kind"},
        {"TargetBeyondTheColumns", "1,2,a\n3,4,b\n", "--target 4",
         "data.csv: has no column 4; its columns are numbered 1 to 3"},
        {"OnlyAHeader", "w,h,kind\n", "", "data.csv: holds no data rows, only its header"},
        {"Empty", "", "", "data.csv: holds no data rows"},
        {"BlankLines", "\n  \n\r\n", "", "data.csv: holds no data rows"},
        {"OneClass", "w,h,kind\n1,2,a\n3,4,a\n", "",
         "data.csv: column 3 (\"kind\") holds one class only, \"a\"; a class column needs two or "
         "more"},
        {"QuoteOutOfPlace", "w,h,kind\n1,2,a\n3,4,\"b\"c\n", "",
         "data.csv:3: a quote is out of place"},
        {"QuoteNotClosed", "w,h,kind\n1,2,a\n3,4,\"b\n", "",
         "data.csv:4: a quoted field is not closed"},
        {"NoInputLeft", "w,kind\n1,a\n2,b\n", "--ignore w",
         "data.csv: no column is left for the inputs"},
        {"Missing", "", "missing.csv", "missing.csv: cannot be read: No such file or directory"},
        {"Folder", "", "folder.csv", "folder.csv: is a folder, not a data file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("data.csv", c.data);
        const bool otherFile = c.options.find(".csv") != std::string::npos;
        const Outcome outcome = bpnet("train " + (otherFile ? c.options : "data.csv " + c.options) +
                                      " --layers 2 --model model.bpnet");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors, "bpnet: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists("model.bpnet"));
        EXPECT_TRUE(emptyFolder("tmp"));
    }
}

// RFC 4180 as people write it: quotes, a doubled quote, a line break within
// quotes, CR LF line ends, another delimiter, no header.
TEST_F(BpnetTool, ReadsQuotedFieldsOtherDelimitersAndDataWithoutAHeader) {
    writeFile("quoted.csv",
              "\"w\";h;\"the \"\"kind\"\"\"\r\n1.5;2;\"a;\nb\"\r\n3;4;c\r\n2;2;\"a;\nb\"\r\n");
    const Outcome trained =
        bpnet("train quoted.csv --delimiter ';' --layers 2 --epochs 5 --model q.bpnet");
    ASSERT_EQ(trained.status, 0) << trained.errors;
    const std::string header =
        "\"the \"\"kind\"\"\";\"the \"\"kind\"\":a;\nb\";\"the \"\"kind\"\":c\"\n";
    const Outcome answered = bpnet("predict q.bpnet quoted.csv");
    EXPECT_EQ(answered.out.substr(0, header.size()), header);

    writeFile("plain.csv", "1,2,0.5\n3,4,0.25\n5,6,1\n");
    ASSERT_EQ(bpnet("train plain.csv --layers 2 --epochs 5 --model p.bpnet").status, 0);
    const Outcome scored = bpnet("evaluate p.bpnet plain.csv");
    EXPECT_EQ(scored.out.rfind("plain.csv: 3 rows\ncolumn 3: mean squared error ", 0), 0u)
        << scored.out;
}

TEST_F(BpnetTool, TrainsOnASampleFileOfTheLibrarysOwnFormat) {
    const std::string samples = BPNET_TEST_DATA "/xor_two_classes.txt";
    const Outcome trained = bpnet("train '" + samples +
                                  "' --samples --outputs 2 --layers 4 --epochs 500 --rate 0.5 "
                                  "--momentum 0 --model xor.bpnet");
    ASSERT_EQ(trained.status, 0) << trained.errors;
    const Outcome scored = bpnet("evaluate xor.bpnet '" + samples + "'");
    EXPECT_NE(scored.out.find("highest output: accuracy 100.00% (4 of 4)"), std::string::npos)
        << scored.out;
    EXPECT_EQ(bpnet("train '" + samples + "' --samples --layers 4 --model x.bpnet").errors,
              "bpnet: --samples: needs --outputs\nRun 'bpnet --help' or 'bpnet COMMAND --help' for "
              "the options.\n");
}

TEST_F(BpnetTool, BadOptionsAreNamedWithExitStatusTwo) {
    writeFile("data.csv", "1,2,a\n3,4,b\n");
    const struct {
        const char* arguments;
        const char* named;
    } cases[] = {
        {"train data.csv --layers 2", "--model is required"},
        {"train data.csv --layers 2,x --model m.bpnet", "--layers"},
        {"train data.csv --layers 2 --model m.bpnet --epochs many", "--epochs"},
        {"train data.csv --layers 2 --model m.bpnet --init random", "--init"},
        {"train data.csv --layers 2 --model m.bpnet --delimiter ab", "--delimiter"},
        {"train data.csv --layers 2 --model m.bpnet --header --no-header", "--header"},
        {"train data.csv --layers 2 --model m.bpnet --colour red", "--colour"},
        {"fly", "there is no command fly"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = bpnet(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_NE(outcome.errors.find(c.named), std::string::npos)
            << c.arguments << ": " << outcome.errors;
        EXPECT_FALSE(std::filesystem::exists("m.bpnet"));
    }
    EXPECT_EQ(bpnet("--help").status, 0);
    EXPECT_NE(bpnet("train --help").out.find("--layers"), std::string::npos);
    const Outcome version = bpnet("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.substr(0, 12), "bpnet 0.1.0 ");
}

TEST_F(BpnetTool, WritesTheHistoryAndDrawsTheLearningCurve) {
    const Outcome trained = bpnet("train '" + iris +
                                  "' --layers 4 --epochs 40 --model iris.bpnet "
                                  "--history history.csv --plot curve.png");
    if (trained.status == 1 && trained.errors.find("needs gnuplot") != std::string::npos) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    ASSERT_EQ(trained.status, 0) << trained.errors;
    const std::string history = readFile("history.csv");
    EXPECT_EQ(history.substr(0, 41), "epoch,average_error,learning_rate,seconds");
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 41);
    const std::string png = readFile("curve.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto bigEndian = [&](std::size_t at) {
        return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 |
               (unsigned char)png[at + 2] << 8 | (unsigned char)png[at + 3];
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(16), 800u); // width
    EXPECT_EQ(bigEndian(20), 500u); // height
    EXPECT_TRUE(emptyFolder("tmp"));
}

TEST_F(BpnetTool, SaysSoWhenGnuplotIsMissingBeforeTraining) {
    const Outcome outcome = bpnet(
        "train '" + iris + "' --layers 4 --model iris.bpnet --plot curve.png", "PATH=/nowhere");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "bpnet: --plot needs gnuplot, which is not installed (on Debian: "
                              "apt-get install gnuplot-nox); nothing was trained\n");
    EXPECT_FALSE(std::filesystem::exists("iris.bpnet"));
}

// A process of bpnet with its standard error in a file, or on a terminal.
class Running {
public:
    explicit Running(const std::vector<std::string>& arguments, bool onATerminal = false) {
        std::vector<char*> argv = {const_cast<char*>(BPNET_TOOL_PROGRAM)};
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::filesystem::create_directories("tmp");
        pid = onATerminal ? forkpty(&terminal, nullptr, nullptr, nullptr) : fork();
        if (pid == 0) {
            if (!onATerminal) {
                dup2(::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
                dup2(::open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            }
            setenv("TMPDIR", "tmp", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // Everything written to the terminal until the process ends.
    std::string terminalOutput() {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void interrupt() { kill(pid, SIGINT); }
    pid_t pid;
    int terminal = -1;
};

// Rows enough that an epoch of a network with two hidden layers of 64 takes
// most of a second.
void writeLargeData(const char* path) {
    std::string data = "a,b,c,d,kind\n";
    for (int i = 0; i < 100000; ++i) {
        data += std::to_string(i % 7) + "," + std::to_string(i % 11) + "," +
                std::to_string(i % 13) + "," + std::to_string(i % 5) + "," + (i % 3 ? "x" : "y") +
                "\n";
    }
    writeFile(path, data);
}

const std::vector<std::string> longTraining = {"train",     "large.csv",  "--layers", "64,64",
                                               "--epochs",  "100000",     "--model",  "m.bpnet",
                                               "--history", "history.csv"};

// Waits until `file` holds `text`, checking every millisecond for a minute.
bool waitFor(const char* file, const std::string& text, int atLeastLines = 0) {
    for (int i = 0; i < 60000; ++i) {
        const std::string held = std::filesystem::exists(file) ? readFile(file) : "";
        if (held.find(text) != std::string::npos &&
            std::count(held.begin(), held.end(), '\n') >= atLeastLines) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(BpnetTool, CtrlCStopsAfterTheEpochAndSavesTheNetworkSoFar) {
    writeLargeData("large.csv");
    Running run(longTraining);
    ASSERT_TRUE(waitFor("history.csv", "", 2)) << "no epoch ended";
    run.interrupt();
    EXPECT_EQ(run.wait(), 130);
    EXPECT_NE(readFile("errors.txt").find("stopping after this epoch"), std::string::npos);
    EXPECT_NE(readFile("out.txt").find("stopped by Ctrl-C after epoch "), std::string::npos);
    EXPECT_EQ(readFile("m.bpnet").substr(0, 16), "bpnet network 1\n");
    EXPECT_TRUE(emptyFolder("tmp"));
}

// The second Ctrl-C is sent once the first was heard; where the epoch ended
// before it came (the network was then saved, as the first asked), the
// machine was too slow for the test, which tries again.
TEST_F(BpnetTool, ASecondCtrlCEndsAtOnceAndKeepsTheEarlierModel) {
    writeLargeData("large.csv");
    for (int attempt = 0; attempt < 3; ++attempt) {
        writeFile("m.bpnet", "earlier");
        std::filesystem::remove("history.csv");
        Running run(longTraining);
        ASSERT_TRUE(waitFor("history.csv", "", 2)) << "no epoch ended";
        run.interrupt();
        ASSERT_TRUE(waitFor("errors.txt", "stopping after this epoch"));
        run.interrupt();
        EXPECT_EQ(run.wait(), 130);
        if (readFile("m.bpnet") != "earlier" &&
            readFile("out.txt").find("stopped by Ctrl-C") != std::string::npos) {
            continue; // the epoch ended first
        }
        EXPECT_NE(readFile("errors.txt").find("stopped; nothing was saved"), std::string::npos);
        EXPECT_EQ(readFile("m.bpnet"), "earlier");
        EXPECT_TRUE(emptyFolder("tmp"));
        return;
    }
    ADD_FAILURE() << "every epoch ended before the second Ctrl-C";
}

// On a terminal the progress line is rewritten in place; elsewhere a short
// run shows its last epoch alone.
TEST_F(BpnetTool, ShowsProgressInPlaceOnATerminalAndPlainElsewhere) {
    Running onTerminal({"train", iris, "--layers", "4", "--epochs", "30", "--model", "t.bpnet"},
                       true);
    const std::string shown = onTerminal.terminalOutput();
    EXPECT_EQ(onTerminal.wait(), 0);
    EXPECT_NE(shown.find("\repoch "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\033[K"), std::string::npos) << shown;
    EXPECT_NE(shown.find("epoch 30 of 30, average error "), std::string::npos) << shown;

    const Outcome plain = bpnet("train '" + iris + "' --layers 4 --epochs 30 --model p.bpnet");
    EXPECT_EQ(plain.errors.rfind("epoch 30 of 30, average error ", 0), 0u) << plain.errors;
    EXPECT_EQ(std::count(plain.errors.begin(), plain.errors.end(), '\n'), 1) << plain.errors;
    EXPECT_EQ(bpnet("train '" + iris + "' --layers 4 --epochs 30 --model q.bpnet --quiet").errors,
              "");
}

} // namespace
} // namespace bpnet
