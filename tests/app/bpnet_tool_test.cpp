// The bpnet tool, run as a process in a fresh working directory whose
// TMPDIR is a folder of its own, so that a test sees every file it leaves.
#include "support/scratch_directory.h"

#include <algorithm>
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
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bpnet {
namespace {

using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

// Checks the command-line tool from outside: its exit status, its two output streams and the files
// it leaves. bpnet() runs it to its end through a shell and returns what came out; Running starts
// it directly as a child process that a test can interrupt, kill or watch on a terminal. Helpers
// such as waitFor and leftovers look at the files of such a child to tell when it has come far
// enough for the signal. Both ways of starting the tool set TMPDIR to tmp, which is why many tests
// end by asking whether tmp is empty.
const std::filesystem::path golden = BPNET_TEST_DATA "/bpnet";
const std::string iris = BPNET_SOURCE_DIR "/examples/iris.csv";

// `status` is the exit status, or -1 where the shell did not end by an exit. `out` is empty where
// the run sent its output to another file than out.txt.
struct Outcome {
    int status;
    std::string out, errors;
};

// Where a run's standard streams go: by default no input, the output to
// out.txt; `from` is a shell command whose output is piped in.
struct Streams {
    std::string from;
    std::string output = "> out.txt";
};

// Runs bpnet with `arguments` (words for the shell, quoted by the caller
// where needed) and the scratch folder "tmp" as TMPDIR.
Outcome bpnet(const std::string& arguments, const std::string& environment = "",
              const Streams& streams = {}) {
    std::filesystem::create_directories("tmp");
    // A run whose streams name another output does not touch out.txt, so an earlier run's output
    // would be taken for its own. errors.txt needs no such care, as each run here truncates it.
    std::filesystem::remove("out.txt");
    // The assignments stand directly before the tool, so they hold for it alone and not for the
    // command that feeds the pipe. Without such a command the input is /dev/null, and the tool
    // cannot wait for a keyboard.
    const std::string command = (streams.from.empty() ? "" : streams.from + " | ") + "TMPDIR=tmp " +
                                environment + " '" + BPNET_TOOL_PROGRAM "' " + arguments + " " +
                                streams.output + " 2> errors.txt" +
                                (streams.from.empty() ? " < /dev/null" : "");
    // system gives a wait status, not an exit status. In a pipeline the shell takes the status of
    // the last command, which is the tool, so a failing command in `from` does not show here.
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
            std::filesystem::exists("out.txt") ? readFile("out.txt") : "", readFile("errors.txt")};
}

// is_empty throws for a folder that does not exist, so tmp must have been made before, as bpnet
// and Running do.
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
// iris.bpnet iris.csv --json, and predict iris.bpnet iris.csv; the same on
// one thread and on eight.
TEST_F(BpnetTool, MatchesTheGoldenFilesForTheShippedIrisData) {
    std::filesystem::copy_file(iris, "iris.csv");
    // The thread count must not change a byte of the model: each of the three runs replaces
    // iris.bpnet and is compared with the golden file. The model of the last run is the one scored
    // below.
    for (const char* jobs : {"", " --jobs 1", " --jobs 8"}) {
        SCOPED_TRACE(jobs);
        const Outcome trained = bpnet(
            std::string(
                "train iris.csv --layers 8 --epochs 300 --seed 7 --model iris.bpnet --quiet") +
            jobs);
        ASSERT_EQ(trained.status, 0) << trained.errors;
        EXPECT_EQ(trained.errors, "");
        // rfind from position 0 can match at the start alone, so 0 means that the output begins
        // with this text. The comparison stops before the running time, which differs from run to
        // run.
        EXPECT_EQ(
            trained.out.rfind("trained 220 to 300 epochs of 5 networks (4 of them stopped 200 "
                              "epochs after their lowest held-out error) in ",
                              0),
            0u)
            << trained.out;
        EXPECT_EQ(readFile("iris.bpnet"), readFile(golden / "iris.bpnet"));
    }

    const Outcome scored = bpnet("evaluate iris.bpnet iris.csv --json");
    EXPECT_EQ(scored.status, 0) << scored.errors;
    EXPECT_EQ(scored.out, readFile(golden / "iris-evaluate.json"));

    const Outcome answered = bpnet("predict iris.bpnet iris.csv --output answers.csv");
    EXPECT_EQ(answered.status, 0) << answered.errors;
    EXPECT_EQ(readFile("answers.csv"), readFile(golden / "iris-predict.csv"));
    EXPECT_TRUE(emptyFolder("tmp"));
}

// A model of the first format of the notes (no bias input, classes trained
// as 1 and 0, inputs scaled to -1 ... 1) scores and answers as it did.
TEST_F(BpnetTool, AModelOfTheFirstFormatAnswersAsItDid) {
    std::filesystem::copy_file(iris, "iris.csv");
    std::filesystem::copy_file(golden / "iris-first-format.bpnet", "iris.bpnet");
    const Outcome scored = bpnet("evaluate iris.bpnet iris.csv --json");
    EXPECT_EQ(scored.status, 0) << scored.errors;
    EXPECT_EQ(scored.out, readFile(golden / "iris-first-format-evaluate.json"));
    const Outcome answered = bpnet("predict iris.bpnet iris.csv");
    EXPECT_EQ(answered.out, readFile(golden / "iris-first-format-predict.csv"));
}

// Data without its target column gets the same answers; a header that
// differs is refused, naming the column.
TEST_F(BpnetTool, PredictsForDataWithoutTheTargetsAndRefusesOtherColumns) {
    ASSERT_EQ(bpnet("train '" + iris + "' --layers 8 --epochs 20 --model iris.bpnet").status, 0);
    std::istringstream rows(readFile(iris));
    std::string inputsOnly, renamed, line;
    // The header is cut like the rows, so the names that remain still match:
    // 5.1,3.5,1.4,0.2,setosa becomes 5.1,3.5,1.4,0.2. In the renamed copy the header alone
    // changes, its second name from sepal_width to width.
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

// Rows that do not fit the first row are refused by predict and evaluate
// alike, the first data row after a header too, and empty cells in a row
// that libcsv read (a file whose lines end in CR alone) are empty, not
// numbers.
TEST_F(BpnetTool, PredictAndEvaluateRefuseRowsThatDoNotFit) {
    ASSERT_EQ(
        bpnet("train '" + iris + "' --layers 2 --epochs 5 --networks 1 --model iris.bpnet").status,
        0);
    const std::string header = "sepal_length,sepal_width,petal_length,petal_width,species";
    const struct {
        const char* name;
        std::string data, message;
    } cases[] = {
        {"AShortRowAfterTheHeader", header + "\n5.1\n", "data.csv:2: 1 fields, expected 5"},
        {"ALongRowAfterTheHeader", header + "\n5.1,3.5,1.4,0.2,setosa,x\n5.1,3.5\n",
         "data.csv:2: 6 fields, expected 5"},
        {"EmptyCellsOfARowThatLibcsvRead", header + "\r,,,,\r",
         "data.csv:1: column 1 (\"sepal_length\"): the cell is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("data.csv", c.data);
        for (const char* command : {"predict", "evaluate"}) {
            const Outcome outcome = bpnet(std::string(command) + " iris.bpnet data.csv");
            EXPECT_EQ(outcome.status, 1) << command;
            EXPECT_EQ(outcome.errors, "bpnet: " + c.message + "\n") << command;
        }
    }
}

// Answers go out in blocks of 64 KiB as the rows are run, a batch at a
// time: a refused row stops predict with the answers before it out, all but
// the last block's, whichever place in a batch it has.
TEST_F(BpnetTool, ARefusedRowStopsPredictWithTheAnswersBeforeItOut) {
    ASSERT_EQ(
        bpnet("train '" + iris + "' --layers 2 --epochs 5 --networks 1 --model iris.bpnet").status,
        0);
    const std::string irisText = readFile(iris);
    const std::string header = irisText.substr(0, irisText.find('\n') + 1);
    const std::string irisRows = irisText.substr(header.size());
    std::string rows;
    // Enough rows that the answers run past the first 64 KiB, so that there are rows to refuse on
    // both sides of the block's end.
    while (rows.size() < 200000) {
        rows += irisRows;
    }
    writeFile("good.csv", header + rows);
    const Outcome good = bpnet("predict iris.bpnet good.csv");
    ASSERT_EQ(good.status, 0) << good.errors;
    // The row whose answer ends the first block, and rows around it.
    std::size_t firstBlock = 0;
    // Counts the lines of the good answers, the header among them, whose line feed lies in the
    // first 65536 bytes. A missing line feed gives npos, which is not below 65536, so the loop
    // ends there too.
    for (std::size_t end = good.out.find('\n'); end < 65536; end = good.out.find('\n', end + 1)) {
        ++firstBlock;
    }
    // Puts the bad row at 28 places, from 70 rows before firstBlock to 65 after it; steps of 5
    // reach different places in a batch. The subtraction is unsigned, so firstBlock must be at
    // least 70.
    for (std::size_t before = firstBlock - 70; before < firstBlock + 70; before += 5) {
        // `cut` becomes the offset in `rows` just after the first `before` rows, where the bad row
        // goes in; `answered` becomes the offset in the good answers just after their header and
        // the answers to those same rows.
        std::size_t cut = 0, answered = 0;
        for (std::size_t r = 0; r < before; ++r) {
            cut = rows.find('\n', cut) + 1;
        }
        for (std::size_t r = 0; r <= before; ++r) { // the answers' header line too
            answered = good.out.find('\n', answered) + 1;
        }
        writeFile("data.csv",
                  header + rows.substr(0, cut) + "5.1,x,1.4,0.2,setosa\n" + rows.substr(cut));
        const Outcome refused = bpnet("predict iris.bpnet data.csv");
        SCOPED_TRACE(before);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.errors, "bpnet: data.csv:" + std::to_string(before + 2) +
                                      ": column 2 (\"sepal_width\"): \"x\" is not a number\n");
        // What came out must be a beginning of the good answers that lacks less than one block. If
        // `answered` is 70000, the size must be above 4464 and at most 70000: more would be an
        // answer to the bad row or a later one, less would be a block lost.
        EXPECT_EQ(refused.out, good.out.substr(0, refused.out.size()));
        EXPECT_GT(refused.out.size() + 65536, answered);
        EXPECT_LE(refused.out.size(), answered);
    }
}

// 301 rows, each with a class of its own from k0 to k300: one class more than the 300 the message
// allows, the least that is refused.
std::string manyClasses() {
    std::string data = "w,h,kind\n";
    for (int i = 0; i < 301; ++i) {
        data += "1,2,k" + std::to_string(i) + "\n";
    }
    return data;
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
        {"NotANumberInATargetOfNumbers", "w,h,price\n1,2,3.5\n3,4,NA\n", "",
         "data.csv:3: column 3 (\"price\"): \"NA\" is not a number, but the column's first value, "
         "on line 2, is: a target of numbers takes numbers only (--class price makes it a class "
         "target)"},
        {"DuplicateNames", "w,kind,w\n1,a,2\n3,b,4\n", "--target kind",
         "data.csv: columns 1 and 3 are both named \"w\"; every column needs a name of its own"},
        {"TooManyClasses", manyClasses(), "",
         "data.csv: column 3 (\"kind\") holds more than 300 different values: too many to be "
         "classes (--class kind takes up to 100000)"},
        {"AnInputBeyondAFloat", "a,b,kind\n1,2,x\n1e300,3,y\n", "--scale none",
         "data.csv:3: column 1 (\"a\"): \"1e300\" is beyond the range of the network's numbers "
         "(about 3.4e38)"},
        {"Missing", "", "missing.csv", "missing.csv: cannot be read: No such file or directory"},
        {"Folder", "", "folder.csv", "folder.csv: is a folder, not a data file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("data.csv", c.data);
        // Options that name a .csv file stand in place of data.csv: the case Folder runs train
        // folder.csv with the common ending, while UnknownTarget runs train data.csv --target
        // colour with it.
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
    // Three rows of two classes. One class name holds both the delimiter and a line feed, and the
    // target's own name holds quotes, so writing them back needs quotes around the field and each
    // inner quote doubled.
    writeFile("quoted.csv",
              "\"w\";h;\"the \"\"kind\"\"\"\r\n1.5;2;\"a;\nb\"\r\n3;4;c\r\n2;2;\"a;\nb\"\r\n");
    const Outcome trained =
        bpnet("train quoted.csv --delimiter ';' --layers 2 --epochs 5 --model q.bpnet");
    ASSERT_EQ(trained.status, 0) << trained.errors;
    // The answers' columns are the predicted class, then one output for each class, named by the
    // target, a colon and the class. They are quoted by the same rule as the data and split by the
    // data's delimiter.
    const std::string header =
        "\"the \"\"kind\"\"\";\"the \"\"kind\"\":a;\nb\";\"the \"\"kind\"\":c\"\n";
    const Outcome answered = bpnet("predict q.bpnet quoted.csv");
    EXPECT_EQ(answered.out.substr(0, header.size()), header);
    // Each row's predicted class quoted where it holds the delimiter, then
    // the two classes' outputs.
    std::string_view answers = std::string_view(answered.out).substr(header.size());
    for (int row = 0; row < 3; ++row) {
        const std::string_view quotedClass = "\"a;\nb\";";
        // The class is taken off by its known text before the end of the row is sought, because
        // the quoted class holds a line feed of its own. With its delimiter it is 7 characters
        // long, the other class 2, and 0 marks neither.
        const std::size_t classLength = answers.substr(0, quotedClass.size()) == quotedClass
                                            ? quotedClass.size()
                                        : answers.substr(0, 2) == "c;" ? 2
                                                                       : 0;
        ASSERT_NE(classLength, 0u) << answered.out;
        answers.remove_prefix(classLength);
        const std::size_t end = answers.find('\n');
        ASSERT_NE(end, std::string_view::npos) << answered.out;
        EXPECT_EQ(std::count(answers.begin(), answers.begin() + end, ';'), 1) << answered.out;
        answers.remove_prefix(end + 1);
    }
    EXPECT_TRUE(answers.empty()) << answered.out;

    // The first row here is numbers, so it counts as data: the score speaks of 3 rows and calls
    // the target column 3, by its number. A target of numbers is scored by its squared error, not
    // by accuracy.
    writeFile("plain.csv", "1,2,0.5\n3,4,0.25\n5,6,1\n");
    ASSERT_EQ(bpnet("train plain.csv --layers 2 --epochs 5 --model p.bpnet").status, 0);
    const Outcome scored = bpnet("evaluate p.bpnet plain.csv");
    EXPECT_EQ(scored.out.rfind("plain.csv: 3 rows\ncolumn 3: mean squared error ", 0), 0u)
        << scored.out;
}

// A header cell may be empty; its column's note keeps the empty name, and
// the model reads back, the column ignored or not.
TEST_F(BpnetTool, AColumnWithoutANameIsKeptInTheNotes) {
    writeFile("data.csv", "w,,h,kind\n1,5,2,a\n3,6,4,b\n2,7,2,a\n");
    // The nameless column is trained on at first and then left out by its number, since it has no
    // name to give.
    for (const char* ignored : {"", " --ignore 2"}) {
        SCOPED_TRACE(ignored);
        const Outcome trained = bpnet(
            std::string("train data.csv --layers 2 --epochs 5 --quiet --model m.bpnet") + ignored);
        ASSERT_EQ(trained.status, 0) << trained.errors;
        const Outcome scored = bpnet("evaluate m.bpnet data.csv");
        EXPECT_EQ(scored.status, 0) << scored.errors;
        EXPECT_EQ(scored.out.rfind("data.csv: 3 rows\nkind: accuracy ", 0), 0u) << scored.out;
    }
}

TEST_F(BpnetTool, TrainsOnASampleFileOfTheLibrarysOwnFormat) {
    const std::string samples = BPNET_TEST_DATA "/xor_two_classes.txt";
    // The file's lines do not say which of their numbers are targets, so --outputs has to.
    // evaluate is given no such option: it takes what it needs from the model.
    const Outcome trained = bpnet(
        "train '" + samples + "' --samples --outputs 2 --layers 4 --epochs 2000 --model xor.bpnet");
    ASSERT_EQ(trained.status, 0) << trained.errors;
    const Outcome scored = bpnet("evaluate xor.bpnet '" + samples + "'");
    EXPECT_NE(scored.out.find("highest output: accuracy 100.00% (4 of 4)"), std::string::npos)
        << scored.out;
    EXPECT_EQ(bpnet("train '" + samples + "' --samples --layers 4 --model x.bpnet").errors,
              "bpnet: --samples: needs --outputs\nRun 'bpnet --help' or 'bpnet COMMAND --help' for "
              "the options.\n");
}

// A command line that cannot be understood ends with status 2, while data or a model that is
// refused ends with 1, so a script can tell them apart.
TEST_F(BpnetTool, BadOptionsAreNamedWithExitStatusTwo) {
    writeFile("data.csv", "1,2,a\n3,4,b\n");
    // `named` is a part of the message, sought anywhere in it. Where it is the option's name alone
    // the wording is left open; where it gives a range the bounds are fixed too, such as 0 to 0.5
    // for --validation.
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
        {"train data.csv --layers 2 --model m.bpnet --rate 0", "--rate: must be a number above 0"},
        {"train data.csv --layers 2 --model m.bpnet --rate nan",
         "--rate: must be a number above 0"},
        {"train data.csv --layers 2 --model m.bpnet --rate inf",
         "--rate: must be a number above 0"},
        {"train data.csv --layers 2 --model m.bpnet --momentum 1.5",
         "--momentum: must be a number from 0 to 1"},
        {"train data.csv --layers 2 --model m.bpnet --gain 0", "--gain: must be a number above 0"},
        {"train data.csv --layers 2 --model m.bpnet --epochs 0", "--epochs"},
        {"train data.csv --layers 2 --model m.bpnet --validation 0.7",
         "--validation: must be a number from 0 to 0.5"},
        {"train data.csv --layers 2 --model m.bpnet --validation -0.1",
         "--validation: must be a number from 0 to 0.5"},
        {"train data.csv --layers 2 --model m.bpnet --validation 0.1 --validation-data data.csv",
         "--validation-data: replaces --validation; give one"},
        {"train data.csv --layers 2 --model m.bpnet --networks 0", "--networks"},
        {"train data.csv --layers 2 --model m.bpnet --plot curve.jpg",
         "the picture is a PNG file, whose name ends in .png"},
        {"train data.csv --layers 2 --model m.bpnet --keep first", "--keep"},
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
    // The one failure that is let pass: the tool ends with status 1 because gnuplot is not there.
    // Another failure goes on to the assertion below.
    if (trained.status == 1 && trained.errors.find("needs gnuplot") != std::string::npos) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    ASSERT_EQ(trained.status, 0) << trained.errors;
    const std::string history = readFile("history.csv");
    const std::string header =
        "network,epoch,average_error,held_out_error,held_out_accuracy,learning_rate,seconds\n";
    EXPECT_EQ(history.substr(0, header.size()), header);
    // One header line and a row for each epoch of each network: 1 + 5 * 40 = 201. This needs each
    // network to run its full 40 epochs.
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1 + 5 * 40);
    for (int network = 1; network <= 5; ++network) {
        // The line feed in front ties the number to the first column, so the row found is the last
        // epoch of this very network.
        EXPECT_NE(history.find("\n" + std::to_string(network) + ",40,"), std::string::npos)
            << "network " << network;
    }
    const std::string png = readFile("curve.png");
    ASSERT_GT(png.size(), 24u);
    // A PNG file begins with 8 fixed bytes. Then comes the first chunk: 4 bytes of length, the
    // type IHDR at 12, the width at 16 and the height at 20. The size check above covers these 24
    // bytes.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // PNG numbers have their highest byte first. The casts keep bytes above 127 from turning
    // negative where char is signed: the height 500 is stored as 00 00 01 F4, and F4 as a signed
    // char would be -12 and make the whole result -12.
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
    // PATH is set for the tool alone, which is started by its path, so that a search for gnuplot
    // finds nothing. The test thus works whether or not gnuplot is installed.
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
    // Starts the tool without a shell, so that `pid` is the tool's own and a signal reaches it
    // directly. The argument strings have to live until the child calls execv; the copy of memory
    // that fork gives the child sees to that.
    explicit Running(const std::vector<std::string>& arguments, bool onATerminal = false) {
        // execv takes an array of non-const pointers that ends with a null, but does not write
        // through them, so the const_casts do no harm.
        std::vector<char*> argv = {const_cast<char*>(BPNET_TOOL_PROGRAM)};
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::filesystem::create_directories("tmp");
        // forkpty opens a new terminal, makes it the child's three standard streams and leaves its
        // other end in `terminal`. After a plain fork the child keeps the test's own input, and
        // its two outputs are set up below.
        pid = onATerminal ? forkpty(&terminal, nullptr, nullptr, nullptr) : fork();
        if (pid == 0) {
            if (!onATerminal) {
                // Opened in the child, so the files are emptied when it runs, not when the
                // constructor returns: a test that uses errors.txt again has to see a sign of the
                // new run before it reads the file.
                dup2(::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
                dup2(::open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            }
            setenv("TMPDIR", "tmp", 1);
            execv(argv[0], argv.data());
            // Reached only where execv failed. _exit ends the child without running the exit
            // handlers or flushing the buffers that it copied from the test program; 127 is the
            // shells' status for a command that was not found.
            _exit(127);
        }
    }
    // Everything written to the terminal until the process ends.
    std::string terminalOutput() {
        // Call it before wait: a terminal holds a limited amount, and a tool that nobody reads
        // from would stop in a write and not end. On Linux the read fails once the child's end is
        // closed, so the loop ends on any result that is not above 0.
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
    // Gives the exit status, or -1 for a process that a signal ended, as after kill -9. It reaps
    // the process, so it is called once for each Running, and signals are sent before it.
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
    // The remainders give each row four small numbers, and every third row, from the first on, has
    // the class y: for i = 10 the row is 3,10,10,0,x and for i = 9 it is 2,9,9,4,y.
    std::string data = "a,b,c,d,kind\n";
    for (int i = 0; i < 100000; ++i) {
        data += std::to_string(i % 7) + "," + std::to_string(i % 11) + "," +
                std::to_string(i % 13) + "," + std::to_string(i % 5) + "," + (i % 3 ? "x" : "y") +
                "\n";
    }
    writeFile(path, data);
}

// More epochs than a test could wait for, so that the run is still busy when the signal comes. The
// history is asked for because its rows show the tests that an epoch has ended.
const std::vector<std::string> longTraining = {"train",     "large.csv",  "--layers", "64,64",
                                               "--epochs",  "100000",     "--model",  "m.bpnet",
                                               "--history", "history.csv"};

// Waits until `file` holds `text`, checking every millisecond for a minute.
bool waitFor(const char* file, const std::string& text, int atLeastLines = 0) {
    // An empty text is found in any file, so a call with one waits for the lines alone. A file
    // that does not exist counts as empty. The time to read the file comes on top of each
    // millisecond, so the wait can last longer than a minute.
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
    // Two lines are the header and the first epoch's row, so an epoch has ended and there is a
    // network to save.
    ASSERT_TRUE(waitFor("history.csv", "", 2)) << "no epoch ended";
    run.interrupt();
    // 130 is 128 + 2, the status that shells give for an end by SIGINT. The tool exits with it by
    // itself, as wait would give -1 had the signal ended it.
    EXPECT_EQ(run.wait(), 130);
    EXPECT_NE(readFile("errors.txt").find("stopping after this epoch"), std::string::npos);
    EXPECT_NE(readFile("out.txt").find("stopped by Ctrl-C after "), std::string::npos);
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
        // The rows of the attempt before would satisfy waitFor at once, before the new run has
        // ended an epoch.
        std::filesystem::remove("history.csv");
        Running run(longTraining);
        ASSERT_TRUE(waitFor("history.csv", "", 2)) << "no epoch ended";
        run.interrupt();
        // Two signals sent close together can arrive as one, so the second waits for the message
        // that answers the first. errors.txt no longer holds an earlier attempt's message: the new
        // run emptied it before its first epoch.
        ASSERT_TRUE(waitFor("errors.txt", "stopping after this epoch"));
        run.interrupt();
        EXPECT_EQ(run.wait(), 130);
        // Both signs together mean that the epoch ended between the two signals: the model was
        // replaced, and the run reports an ordinary stop. Where one is missing, the attempt counts
        // and is judged below.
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
    // The carriage return goes back to the start of the line, and the escape sequence below clears
    // the line from the cursor to its end, so that a shorter text leaves no remains of a longer
    // one.
    EXPECT_NE(shown.find("\repoch "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\033[K"), std::string::npos) << shown;
    EXPECT_NE(shown.find("epoch 30/30 of 5 networks: error "), std::string::npos) << shown;

    const Outcome plain = bpnet("train '" + iris + "' --layers 4 --epochs 30 --model p.bpnet");
    // Takes the last line: the search starts at the last character but one, to pass over the final
    // line feed. For the two lines a and bc, 5 characters with their line feeds, it starts at 3,
    // finds the line feed at 1, and the last line begins at 2. With no earlier line feed npos + 1
    // is 0, the whole text.
    const std::string last =
        plain.errors.substr(plain.errors.rfind('\n', plain.errors.size() - 2) + 1);
    EXPECT_EQ(last.rfind("epoch 30/30 of 5 networks: error ", 0), 0u) << plain.errors;
    EXPECT_NE(last.find(", held-out "), std::string::npos) << last;
    // Seven lines: six that say what the tool understood of the data and will train, and one for
    // the last epoch.
    EXPECT_EQ(std::count(plain.errors.begin(), plain.errors.end(), '\n'), 7) << plain.errors;
    EXPECT_EQ(bpnet("train '" + iris + "' --layers 4 --epochs 30 --model q.bpnet --quiet").errors,
              "");
}

// Before it trains, the tool says what it understood of the data and what
// it will train; --quiet says nothing.
TEST_F(BpnetTool, SaysWhatItUnderstoodBeforeTraining) {
    std::filesystem::copy_file(iris, "iris.csv");
    const Outcome outcome = bpnet("train iris.csv --layers 8 --epochs 3 --jobs 2 --model u.bpnet",
                                  "", {"", "> out.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // The network of 5-8-3 has the four columns and the bias as inputs, the 8 of --layers, and an
    // output for each class. One fold of 5 out of 150 rows is 30 rows.
    const std::string understood =
        "iris.csv: 150 rows\n"
        "  inputs: 4 columns of numbers, standardised: sepal_length, sepal_width, petal_length "
        "and petal_width\n"
        "  bias: an input of 1 for every row\n"
        "  target: species, a class of 3: setosa, versicolor and virginica (trained as 0.9 for "
        "the row's class, -0.9 for the others)\n"
        "  held out: 1 fold of 5 (about 30 rows, each class in its share), another for each "
        "network, watched after every epoch\n"
        "  networks: 5 of 5-8-3, their outputs averaged, trained on 2 threads; 3 epochs at most, "
        "learning rate 0.1, momentum 0.5, shuffled\n";
    EXPECT_EQ(outcome.errors.substr(0, understood.size()), understood);

    // The other choices: no bias, so 2-2-1 and no line about it; a target of numbers, so its range
    // from 100 to 300 instead of classes; and four rows, too few to hold any out.
    writeFile("prices.csv", "size,rooms,price\n50,2,100\n80,3,180\n65,3,150\n120,5,300\n");
    const Outcome number =
        bpnet("train prices.csv --layers 2 --epochs 3 --no-bias --scale minmax --model p.bpnet");
    ASSERT_EQ(number.status, 0) << number.errors;
    const std::string numbers =
        "prices.csv: 4 rows\n"
        "  inputs: 2 columns of numbers, scaled to -1 ... 1: size and rooms\n"
        "  target: price, a number from 100 to 300 (trained as -0.9 ... 0.9)\n"
        "  held out: nothing (the rows are too few for a fold of each); every epoch trains on all "
        "4 rows and the last is kept\n"
        "  networks: 5 of 2-2-1,";
    EXPECT_EQ(number.errors.substr(0, numbers.size()), numbers);
}

// --class makes a column of numbers a class target; --validation-data
// holds out another file's rows for every network.
TEST_F(BpnetTool, TakesClassesOfNumbersAndHeldOutRowsFromAnotherFile) {
    // By default a column of numbers is a target of numbers; --class takes its values 1 and 2 as
    // the names of two classes.
    writeFile("labels.csv", "w,h,label\n1,2,1\n3,4,2\n1,3,1\n4,4,2\n2,2,1\n5,4,2\n");
    ASSERT_EQ(bpnet("train labels.csv --layers 2 --epochs 20 --model n.bpnet --class label --quiet")
                  .status,
              0);
    const Outcome scored = bpnet("evaluate n.bpnet labels.csv");
    EXPECT_EQ(scored.out.rfind("labels.csv: 6 rows\nlabel: accuracy ", 0), 0u) << scored.out;
    EXPECT_NE(scored.out.find("  actual            1         2"), std::string::npos) << scored.out;

    std::istringstream rows(readFile(iris));
    std::string header, line, training, heldOut;
    std::getline(rows, header);
    // Every fourth row goes to the held-out file, starting with the first: of 150 rows 38 are held
    // out and 112 are trained on. The header was read before the loop, so that both files can be
    // given it.
    for (int i = 0; std::getline(rows, line); ++i) {
        (i % 4 == 0 ? heldOut : training) += line + "\n";
    }
    writeFile("training.csv", header + "\n" + training);
    writeFile("held-out.csv", header + "\n" + heldOut);
    const Outcome watched = bpnet("train training.csv --layers 4 --epochs 50 --model v.bpnet "
                                  "--validation-data held-out.csv");
    ASSERT_EQ(watched.status, 0) << watched.errors;
    EXPECT_NE(watched.errors.find("  held out: the rows of held-out.csv, watched after every "
                                  "epoch\n"),
              std::string::npos)
        << watched.errors;
    EXPECT_NE(watched.out.find("; held-out error "), std::string::npos) << watched.out;
    writeFile("other.csv", "a,b\n1,2\n");
    EXPECT_EQ(bpnet("train training.csv --layers 4 --epochs 5 --model w.bpnet --quiet "
                    "--validation-data other.csv")
                  .errors,
              "bpnet: other.csv:1: 2 fields, but the model was trained on the 5 columns "
              "sepal_length, sepal_width, petal_length, petal_width, species\n");
}

// A cross-validation gives the same figures on one thread and on eight; a
// fold count that a class cannot fill is refused; its JSON holds every fold.
TEST_F(BpnetTool, CrossValidatesTheSameOnAnyNumberOfThreads) {
    std::filesystem::copy_file(iris, "iris.csv");
    const std::string command = "cross-validate iris.csv --layers 4 --epochs 100 --folds 5 --quiet";
    const Outcome one = bpnet(command + " --jobs 1");
    ASSERT_EQ(one.status, 0) << one.errors;
    // The outputs must be the same byte for byte, so the order in which the threads finish their
    // folds may not show in them.
    EXPECT_EQ(bpnet(command + " --jobs 8").out, one.out);
    EXPECT_EQ(one.out.rfind("iris.csv: 5-fold cross-validation of 5 networks of 5-4-3 (150 rows)\n"
                            "fold  rows  species accuracy\n"
                            "   1    30  ",
                            0),
              0u)
        << one.out;
    EXPECT_NE(one.out.find("\nmean  "), std::string::npos) << one.out;
    const Outcome json = bpnet(command + " --json");
    EXPECT_EQ(json.out.rfind("{\"data\": \"iris.csv\", \"rows\": 150, \"folds\": 5, "
                             "\"settings\": [{\"rank\": 1, \"settings\": \"5 networks of 5-4-3\", "
                             "\"targets\": [{\"column\": \"species\", \"kind\": \"class\", "
                             "\"accuracy\": {\"folds\": [",
                             0),
              0u)
        << json.out;

    // Each class is shared among the folds, so with 60 folds the 50 setosa rows would leave some
    // folds without the class. The message gives the largest count that works.
    const Outcome tooMany = bpnet("cross-validate iris.csv --layers 4 --folds 60 --quiet");
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_EQ(tooMany.errors, "bpnet: iris.csv: the class \"setosa\" of species has 50 rows, "
                              "fewer than the 60 folds; use --folds 50 or fewer\n");
    EXPECT_TRUE(emptyFolder("tmp"));
}

// A search ranks its settings best first; --model trains the best as train
// would; its parts, run apart, merge into the table of one run.
TEST_F(BpnetTool, SearchesSettingsAndMergesItsParts) {
    std::filesystem::copy_file(iris, "iris.csv");
    // Two layer choices by two rates are 4 settings, and with 3 folds each the search has 12 folds
    // to train, which the three parts share below.
    const std::string command =
        "search iris.csv --layers 2 --layers 6 --rate 0.02,0.2 --epochs 60 --folds 3 --quiet";
    const Outcome whole = bpnet(command + " --model best.bpnet");
    ASSERT_EQ(whole.status, 0) << whole.errors;
    EXPECT_EQ(whole.out.rfind("iris.csv: 4 settings, each by 3-fold cross-validation (150 rows), "
                              "best first\nrank  species accuracy     sd  settings\n   1  ",
                              0),
              0u)
        << whole.out;
    // The first row under the heading is the best setting. Its text starts two characters after
    // `best` and runs to the end of the line. From a text such as layers 6, rate 0.2, epochs 60
    // the pieces cut out below are 6 and 0.2; the 7 and the 5 are the lengths of the words layers
    // and rate with their space.
    const std::size_t best = whole.out.find("  layers ");
    ASSERT_NE(best, std::string::npos);
    const std::string setting = whole.out.substr(best + 2, whole.out.find('\n', best) - best - 2);
    const std::string layers = setting.substr(7, setting.find(',') - 7);
    const std::string rate = setting.substr(setting.find("rate ") + 5,
                                            setting.find(", epochs") - setting.find("rate ") - 5);
    // Training the printed setting by hand must give the very file that --model wrote, so the
    // table has to print the setting exactly enough to repeat the run.
    ASSERT_EQ(bpnet("train iris.csv --layers " + layers + " --rate " + rate +
                    " --epochs 60 --quiet --model trained.bpnet")
                  .status,
              0);
    EXPECT_EQ(readFile("best.bpnet"), readFile("trained.bpnet")) << setting;

    // Each part's output goes through the shell to a file named by the part's first digit,
    // part-1.jsonl to part-3.jsonl, so share.out stays empty.
    for (const char* part : {"1/3", "2/3", "3/3"}) {
        const Outcome share = bpnet(command + " --part " + part, "",
                                    {"", "> part-" + std::string(1, part[0]) + ".jsonl"});
        ASSERT_EQ(share.status, 0) << share.errors;
    }
    const Outcome merged = bpnet("merge part-1.jsonl part-2.jsonl part-3.jsonl");
    EXPECT_EQ(merged.status, 0) << merged.errors;
    EXPECT_EQ(merged.out, bpnet(command).out);
    // 12 folds in three parts are 4 each, so leaving out one part leaves 4 missing.
    EXPECT_EQ(
        bpnet("merge part-1.jsonl part-3.jsonl").errors.rfind("bpnet: 4 folds are missing (", 0),
        0u);
    EXPECT_EQ(bpnet("merge part-1.jsonl part-1.jsonl").errors,
              "bpnet: part-1.jsonl:1: fold 1 of setting 1 again, after part-1.jsonl:1\n");
    const Outcome other =
        bpnet("search iris.csv --layers 3 --epochs 5 --folds 3 --quiet --part 1/2", "",
              {"", "> other.jsonl"});
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(bpnet("merge part-1.jsonl other.jsonl").errors,
              "bpnet: other.jsonl:1: a part of another run: its data or settings differ from those "
              "of the first part\n");
}

// Waits until a run's sample table is in place in its scratch folder, which
// it is just before the training begins, checking every millisecond for a
// minute.
bool waitForTable() {
    for (int i = 0; i < 60000; ++i) {
        // A run may remove its folder while this looks through tmp; with the error code given,
        // exists then answers false instead of throwing.
        for (const auto& folder : std::filesystem::directory_iterator("tmp")) {
            std::error_code error;
            if (std::filesystem::exists(folder.path() / "samples.table", error)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(BpnetTool, CtrlCStopsACrossValidationAndPrintsWhatFinished) {
    writeLargeData("large.csv");
    // 4 folds on 2 threads, each fold one network: none can finish its 100000 epochs before the
    // interrupt, hence the 0 folds done below.
    Running run({"cross-validate", "large.csv", "--layers", "64,64", "--epochs", "100000",
                 "--folds", "4", "--networks", "1", "--jobs", "2"});
    ASSERT_TRUE(waitForTable()) << "the sample table was never written";
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the trainings begin
    run.interrupt();
    EXPECT_EQ(run.wait(), 130);
    EXPECT_NE(readFile("errors.txt").find("stopping after this epoch"), std::string::npos);
    EXPECT_EQ(readFile("out.txt").rfind("large.csv: 4-fold cross-validation of 1 network of "
                                        "5-64-64-2 (100000 rows), 0 folds done\n",
                                        0),
              0u)
        << readFile("out.txt");
    EXPECT_TRUE(emptyFolder("tmp"));
}

// The golden iris model with its first `find` replaced by `replace`.
std::string editedModel(const std::string& find, const std::string& replace) {
    // Called while the cases are built, so a text that is not in the model is reported there.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; the unchanged
    // model is returned instead, and its case fails as well.
    std::string text = readFile(golden / "iris.bpnet");
    const std::size_t at = text.find(find);
    EXPECT_NE(at, std::string::npos) << find;
    return at == std::string::npos ? text : text.replace(at, find.size(), replace);
}

// A model of the iris data whose notes are broken is refused before any use,
// with the line of the note; it used to abort (a delimiter that is not a
// number) or crash (a class target without classes).
TEST_F(BpnetTool, EachBrokenModelIsRefusedWithTheLineOfItsNote) {
    std::filesystem::copy_file(iris, "iris.csv");
    const std::string classes = "note class species setosa versicolor virginica";
    // The line numbers follow the order of the model's notes: the delimiter on 12, the header on
    // 13, the inputs from 18 and, after four of them, the class on 22. Notes that are missing or
    // do not fit the network have no line to name. 3 networks of 3 classes make 9 outputs and 5
    // networks of 2 classes make 10, against the 15 of 5 * 3 in the file. A long note is quoted by
    // its first 60 characters and three dots.
    const struct {
        const char* name;
        std::string model;
        std::string message;
    } cases[] = {
        {"ADelimiterThatIsNoNumber", editedModel("note delimiter 44", "note delimiter x"),
         "m.bpnet:12: note \"delimiter x\": \"x\" is not the character code of a delimiter"},
        {"ADelimiterThatIsAQuote", editedModel("note delimiter 44", "note delimiter 34"),
         "m.bpnet:12: note \"delimiter 34\": a delimiter is no quote or line break"},
        {"ADelimiterBeyondAByte", editedModel("note delimiter 44", "note delimiter 300"),
         "m.bpnet:12: note \"delimiter 300\": \"300\" is not the character code of a delimiter"},
        {"TwoValues", editedModel("note delimiter 44", "note delimiter 44 45"),
         "m.bpnet:12: note \"delimiter 44 45\": expected one value after \"delimiter\""},
        {"AHeaderNeither0Nor1", editedModel("note header 1", "note header 2"),
         "m.bpnet:13: note \"header 2\": \"2\" is not 0 or 1"},
        {"ASettingMissing", editedModel("note header 1\n", ""),
         "m.bpnet: its notes do not give the header"},
        {"ASettingTwice", editedModel("note header 1\n", "note header 1\nnote header 0\n"),
         "m.bpnet:14: note \"header 0\": gives the header a second time"},
        {"AnUnknownScaling", editedModel("note scale standard", "note scale log"),
         "m.bpnet:14: note \"scale log\": \"log\" is not standard, minmax or none"},
        {"ASettingOfTheFirstFormat", editedModel("note scale standard", "note scale-inputs 1"),
         "m.bpnet:14: note \"scale-inputs 1\": \"scale-inputs\" is neither a setting nor a "
         "column's role"},
        {"ABiasNeither0Nor1", editedModel("note bias 1", "note bias yes"),
         "m.bpnet:15: note \"bias yes\": \"yes\" is not 0 or 1"},
        {"OneClassTarget", editedModel("note class-targets 0.9 -0.9", "note class-targets 0.9"),
         "m.bpnet:16: note \"class-targets 0.9\": expected two values after \"class-targets\""},
        {"NoMembers", editedModel("note members 5", "note members 0"),
         "m.bpnet:17: note \"members 0\": \"0\" is not a count of networks from 1 to 1000"},
        {"MembersThatDoNotFitTheNetwork", editedModel("note members 5", "note members 3"),
         "m.bpnet: its notes name 5 inputs and 9 outputs of 3 networks, but its network has 5 and "
         "15"},
        {"AClassTargetWithoutClasses", editedModel(classes, "note class species"),
         "m.bpnet:22: note \"class species\": a class column needs a name and two classes or "
         "more"},
        {"AClassTargetOfOneClass", editedModel(classes, "note class species setosa"),
         "m.bpnet:22: note \"class species setosa\": a class column needs a name and two classes "
         "or more"},
        {"ClassesOutOfOrder",
         editedModel(classes, "note class species virginica setosa versicolor"),
         "m.bpnet:22: note \"class species virginica setosa versicolor\": the classes are not in "
         "sorted order, each once"},
        {"AnUnknownRole", editedModel("note input sepal_length", "note colour sepal_length"),
         "m.bpnet:18: note \"colour sepal_length 4.3 7.9 5.843333333333333 0.825301291785...\": "
         "\"colour\" is neither a setting nor a column's role"},
        {"ALeastAboveTheGreatest", editedModel("sepal_length 4.3 7.9", "sepal_length 7.9 4.3"),
         "m.bpnet:18: note \"input sepal_length 7.9 4.3 5.843333333333333 0.8253012917851...\": "
         "the least value is greater than the greatest"},
        {"ALeastThatIsNoNumber", editedModel("sepal_length 4.3 7.9", "sepal_length nan 7.9"),
         "m.bpnet:18: note \"input sepal_length nan 7.9 5.843333333333333 0.8253012917851...\": "
         "\"nan\" is not a number"},
        {"ANegativeDeviation", editedModel(" 0.8253012917851417", " -0.8253012917851417"),
         "m.bpnet:18: note \"input sepal_length 4.3 7.9 5.843333333333333 -0.825301291785...\": "
         "the standard deviation is below 0"},
        {"AnInputWithoutItsMean",
         editedModel("sepal_length 4.3 7.9 5.843333333333333 0.8253012917851417",
                     "sepal_length 4.3 7.9"),
         "m.bpnet:18: note \"input sepal_length 4.3 7.9\": expected a name, then the least, the "
         "greatest and the mean value and the standard deviation after \"input\""},
        {"ClassesThatDoNotFitTheNetwork",
         editedModel(classes, "note class species setosa versicolor"),
         "m.bpnet: its notes name 5 inputs and 10 outputs of 5 networks, but its network has 5 "
         "and 15"},
        {"NoTarget", editedModel(classes, "note ignored species"),
         "m.bpnet: its notes name no target column"},
        {"SampleNotesWithASettingOfCsv", editedModel("note bpnet-csv 2", "note bpnet-samples 2"),
         "m.bpnet:12: note \"delimiter 44\": \"delimiter\" is not a setting of a sample file's "
         "model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("m.bpnet", c.model);
        for (const char* command : {"predict", "evaluate"}) {
            const Outcome outcome = bpnet(std::string(command) + " m.bpnet iris.csv");
            EXPECT_EQ(outcome.status, 1) << command;
            EXPECT_EQ(outcome.errors, "bpnet: " + c.message + "\n") << command;
            EXPECT_EQ(outcome.out, "") << command;
        }
    }
    const std::string body = readFile(golden / "iris.bpnet");
    // Builds a sample file's model around the same network: the text before the CSV notes, two
    // notes of the other kind, and the rest from the line that starts with `inputs`. The + 1 steps
    // over the line feed, which the inserted text already ends with.
    const std::string samples = body.substr(0, body.find("note bpnet-csv 2")) +
                                "note bpnet-samples 2\nnote layout x\n" +
                                body.substr(body.find("\ninputs ") + 1);
    writeFile("s.bpnet", samples);
    EXPECT_EQ(bpnet("predict s.bpnet iris.csv").errors,
              "bpnet: s.bpnet:12: note \"layout x\": \"x\" is not a sample layout (3 or 4)\n");
}

// A device node like /dev/null or /dev/full of the test's own (only where
// the process may make devices, as root may), so that a fault cannot
// replace the machine's own.
bool madeDevice(const char* name, unsigned minor) {
    // On Linux the memory devices have the major number 1, with minor 3 for null and 7 for full.
    // mknod fails without the right to make devices, and the callers then leave out that part of
    // the test.
    return ::mknod(name, S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// Each edge is refused before any work with one message and exit status 1,
// every file left as it was: outputs that are inputs (the same file under
// another name or a hard link), data that cannot be read more than once,
// lines and networks beyond their bounds, full outputs.
TEST_F(BpnetTool, EachEdgeIsRefusedBeforeAnyWorkWithOneMessage) {
    std::filesystem::copy_file(iris, "iris.csv");
    // A second name of the same file: comparing paths would not find it, so the cases with
    // linked.csv need a comparison of the files themselves.
    std::filesystem::create_hard_link("iris.csv", "linked.csv");
    writeFile("m.bpnet", readFile(golden / "iris.bpnet"));
    writeFile("long.txt", "1 0 1 0\n" + std::string(16777217, '1') + "\n");
    writeFile("xor.bpnet", "");
    ASSERT_EQ(bpnet("train '" BPNET_TEST_DATA "/xor_two_classes.txt' --samples --outputs 2 "
                    "--layers 2 --epochs 1 --model xor.bpnet")
                  .status,
              0);
    const std::string layers = "--layers 1000000,1000000: 5 networks of 5, 1000000, 1000000 and "
                               "3 neurons, and the model that joins them, need 120.0 TB of memory, "
                               "more than the ";
    // `output` has a default, so most cases leave it out. The case that sends standard output to
    // the data uses >>, because > would empty iris.csv before the tool starts. /dev/zero gives
    // bytes without end and no line feed, which reaches the bound on a line's length; writes to
    // /dev/full fail as on a full disk.
    const struct {
        const char* name;
        std::string arguments;
        std::string message; // its start, where the rest depends on the machine
        std::string output = "> out.txt";
    } cases[] = {
        {"TheModelIsTheData", "train iris.csv --layers 2 --model ./iris.csv --quiet",
         "./iris.csv: is the same file as the training data iris.csv, which the model would "
         "overwrite; nothing was done"},
        {"TheModelIsAHardLinkOfTheData", "train iris.csv --layers 2 --model linked.csv --quiet",
         "linked.csv: is the same file as the training data iris.csv, which the model would "
         "overwrite; nothing was done"},
        {"TheHistoryIsTheData",
         "train iris.csv --layers 2 --model n.bpnet --history iris.csv --quiet",
         "iris.csv: is the same file as the training data iris.csv, which the history would "
         "overwrite; nothing was done"},
        {"TheHistoryIsTheModel",
         "train iris.csv --layers 2 --model n.bpnet --history ./n.bpnet --quiet",
         "./n.bpnet: is the same file as the model n.bpnet, which the history would overwrite; "
         "nothing was done"},
        {"TheAnswersAreTheModel", "predict m.bpnet iris.csv --output m.bpnet",
         "m.bpnet: is the same file as the model m.bpnet, which the answers would overwrite; "
         "nothing was done"},
        {"TheAnswersAreTheData", "predict m.bpnet iris.csv --output linked.csv",
         "linked.csv: is the same file as the data iris.csv, which the answers would overwrite; "
         "nothing was done"},
        {"StandardOutputIsTheData", "predict m.bpnet iris.csv",
         "standard output: is the same file as the data iris.csv, which the answers would "
         "overwrite; nothing was done",
         ">> iris.csv"},
        {"DataFromADevice", "train /dev/zero --layers 2 --model n.bpnet --quiet",
         "/dev/zero: is a device, not a data file (train reads its data more than once; a pipe "
         "is copied first)"},
        {"SamplesFromADevice",
         "train /dev/zero --samples --outputs 1 --layers 2 --model n.bpnet --quiet",
         "/dev/zero: is a device, not a data file (train reads its data more than once; a pipe "
         "is copied first)"},
        {"AModelWithoutLineEnds", "evaluate /dev/zero iris.csv",
         "/dev/zero:1: the line is longer than 16777280 bytes, the most a line of this file may "
         "hold"},
        {"ASampleLineTooLong",
         "train long.txt --samples --outputs 2 --layers 2 --model n.bpnet --quiet",
         "long.txt:2: the line is longer than 16777216 bytes"},
        {"ASampleLineTooLongToScore", "evaluate xor.bpnet long.txt",
         "long.txt:2: the line is longer than 16777216 bytes"},
        {"SamplesThatCannotBeRead",
         "train /proc/self/mem --samples --outputs 1 --layers 2 --model n.bpnet --quiet",
         "/proc/self/mem: cannot be read: Input/output error"},
        {"SamplesToPredictThatCannotBeRead", "predict xor.bpnet /proc/self/mem",
         "/proc/self/mem: cannot be read: Input/output error"},
        {"LayersBeyondTheMemory", "train iris.csv --layers 1000000,1000000 --model n.bpnet --quiet",
         layers},
        {"AFullStandardOutput", "predict m.bpnet iris.csv",
         "standard output: cannot be written: No space left on device", "> /dev/full"},
        {"AFullStandardOutputForTheScores", "evaluate m.bpnet iris.csv",
         "standard output: cannot be written: No space left on device", "> /dev/full"},
        {"AFullHistory", "train iris.csv --layers 2 --model n.bpnet --history /dev/full --quiet",
         "/dev/full: cannot be written: No space left on device"},
    };
    const std::string data = readFile("iris.csv"), model = readFile("m.bpnet");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = bpnet(c.arguments, "", {"", c.output});
        EXPECT_EQ(outcome.status, 1);
        // 7 is the length of the tool's name with its colon and space, so the comparison covers
        // that and as much of the message as the case gives.
        EXPECT_EQ(outcome.errors.substr(0, c.message.size() + 7), "bpnet: " + c.message);
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1);
        EXPECT_EQ(readFile("iris.csv"), data);
        EXPECT_EQ(readFile("m.bpnet"), model);
        EXPECT_FALSE(std::filesystem::exists("n.bpnet"));
        EXPECT_TRUE(emptyFolder("tmp"));
    }
}

// A pipe (a named one, and standard input) is copied once into the scratch
// folder, so that the model is the one the same data in a file gives; a
// pipe that holds nothing trains nothing and saves nothing.
TEST_F(BpnetTool, DataThroughAPipeTrainsAsTheSameDataInAFile) {
    const std::string samples = BPNET_TEST_DATA "/xor_two_classes.txt";
    const std::string options = " --layers 8 --epochs 300 --seed 7 --quiet --model piped.bpnet";
    ASSERT_EQ(::mkfifo("data.fifo", 0600), 0);
    // Opening a pipe to write waits until someone opens it to read, so without a thread the test
    // would stop here and the tool would never start.
    std::thread writer([] { writeFile("data.fifo", readFile(iris)); });
    const Outcome named = bpnet("train data.fifo" + options);
    writer.join();
    EXPECT_EQ(named.status, 0) << named.errors;
    EXPECT_EQ(readFile("piped.bpnet"), readFile(golden / "iris.bpnet"));

    const Outcome standardInput = bpnet("train /dev/stdin" + options, "", {"cat '" + iris + "'"});
    EXPECT_EQ(standardInput.status, 0) << standardInput.errors;
    EXPECT_EQ(readFile("piped.bpnet"), readFile(golden / "iris.bpnet"));

    const std::string sampleOptions = " --samples --outputs 2 --layers 4 --epochs 50 --quiet";
    ASSERT_EQ(bpnet("train '" + samples + "'" + sampleOptions + " --model file.bpnet").status, 0);
    const Outcome piped = bpnet("train /dev/stdin" + sampleOptions + " --model piped.bpnet", "",
                                {"cat '" + samples + "'"});
    EXPECT_EQ(piped.status, 0) << piped.errors;
    EXPECT_EQ(readFile("piped.bpnet"), readFile("file.bpnet"));

    std::filesystem::remove("piped.bpnet");
    // Once for CSV data and once for samples. The command `true` writes nothing, so the tool reads
    // an empty pipe; the test looks for the words that both messages share.
    for (const char* kind : {"", sampleOptions.c_str()}) {
        const Outcome empty = bpnet(
            "train /dev/stdin --layers 4 --model piped.bpnet" + std::string(kind), "", {"true"});
        EXPECT_EQ(empty.status, 1);
        EXPECT_NE(empty.errors.find("/dev/stdin: holds no"), std::string::npos) << empty.errors;
        EXPECT_FALSE(std::filesystem::exists("piped.bpnet"));
    }
    EXPECT_TRUE(emptyFolder("tmp"));
}

// Devices and pipes as outputs are written directly, never renamed over; a
// link stays a link, and the file it names is replaced.
TEST_F(BpnetTool, OutputsThatAreNoRegularFilesAreWrittenDirectly) {
    std::filesystem::copy_file(iris, "iris.csv");
    writeFile("m.bpnet", readFile(golden / "iris.bpnet"));
    ASSERT_EQ(::mkfifo("model.fifo", 0600), 0);
    std::string received;
    // Opening the pipe to read waits for a writer, here the tool, so it is done in a thread.
    // `received` is read after join, when the thread no longer writes to it.
    std::thread reader([&] { received = readFile("model.fifo"); });
    const Outcome fifo = bpnet("train iris.csv --layers 8 --epochs 300 --seed 7 --quiet "
                               "--model model.fifo");
    reader.join();
    EXPECT_EQ(fifo.status, 0) << fifo.errors;
    EXPECT_EQ(received, readFile(golden / "iris.bpnet"));
    // Had the tool renamed a finished file over the name, a regular file would stand here.
    EXPECT_TRUE(std::filesystem::is_fifo("model.fifo"));

    // A link like /dev/stdout, to standard output, here a file.
    std::filesystem::create_symlink("/proc/self/fd/1", "stdout");
    // /proc/self is resolved by the process that opens it, so the link leads to the tool's own
    // standard output, which the shell has sent to out.txt; the answers are therefore in
    // linked.out.
    const Outcome linked = bpnet("predict m.bpnet iris.csv --output stdout");
    EXPECT_EQ(linked.status, 0) << linked.errors;
    EXPECT_EQ(linked.out, readFile(golden / "iris-predict.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink("stdout"));

    if (madeDevice("null", 3)) {
        const Outcome null = bpnet("train iris.csv --layers 2 --epochs 3 --quiet --model null");
        EXPECT_EQ(null.status, 0) << null.errors;
        EXPECT_TRUE(std::filesystem::is_character_file("null"));
    }
    if (madeDevice("full", 7)) {
        const Outcome full = bpnet("predict m.bpnet iris.csv --output full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.errors, "bpnet: full: cannot be written: No space left on device\n");
        EXPECT_TRUE(std::filesystem::is_character_file("full"));
    }
    EXPECT_TRUE(emptyFolder("tmp"));
}

// A run whose average error becomes not a number stops at once, says so
// and saves nothing.
TEST_F(BpnetTool, AnErrorThatIsNoNumberStopsTheRunAndSavesNothing) {
    // Two inputs and one target on each line. The word nan is read as not a number, so the first
    // sample already spoils the sum of the epoch's errors.
    writeFile("nan.txt", "nan 0 1\n1 1 0\n");
    const struct {
        const char* name;
        std::string arguments;
        std::string summary;
    } cases[] = {
        {"NotANumberFromTheFirstEpoch",
         "train nan.txt --samples --outputs 1 --layers 2 --epochs 3 --model z.bpnet",
         "bpnet: the average error of network 1 became not a number in epoch 1 (is the learning "
         "rate too high?); training stopped and nothing was saved\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = bpnet(c.arguments + " --quiet");
        EXPECT_EQ(outcome.status, 1) << outcome.errors;
        EXPECT_EQ(outcome.errors.substr(0, c.summary.size()), c.summary);
        EXPECT_NE(outcome.errors.find("; training stopped and nothing was saved\n"),
                  std::string::npos);
        EXPECT_FALSE(std::filesystem::exists("z.bpnet"));
        EXPECT_TRUE(emptyFolder("tmp"));
    }
}

// A history that fills up part-way (a file size limit stands for a full
// disk) costs the history, not the model: the reason, the model saved.
TEST_F(BpnetTool, AHistoryThatFillsUpSaysWhyAndTheModelIsSavedAllTheSame) {
    // `from` is put in front of the tool's pipe as it stands, so trap and ulimit run in the shell
    // itself and its children inherit them; the last word, true, is what feeds the pipe. With the
    // signal XFSZ ignored, a write beyond the limit fails with File too large instead of killing
    // the tool.
    const Outcome outcome =
        bpnet("train '" BPNET_TEST_DATA "/xor_two_classes.txt' --samples --outputs 2 --layers 4 "
              "--epochs 500 --model x.bpnet --history history.csv --quiet",
              "", {"trap '' XFSZ; ulimit -f 40; true"}); // room for the scratch table and the model
    EXPECT_EQ(outcome.status, 1);
    // The epoch at which the limit is reached is left open, so the message is compared by its
    // start and its end.
    const std::string start = "bpnet: history.csv: cannot be written from epoch ";
    const std::string end = " on: File too large; the model was saved all the same\n";
    EXPECT_EQ(outcome.errors.substr(0, start.size()), start) << outcome.errors;
    // Without this check the subtraction below would wrap round for a message that is too short,
    // and substr would throw.
    ASSERT_GT(outcome.errors.size(), end.size());
    EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - end.size()), end);
    EXPECT_NE(outcome.out.find("model saved to x.bpnet"), std::string::npos);
    EXPECT_EQ(bpnet("evaluate x.bpnet '" BPNET_TEST_DATA "/xor_two_classes.txt'").status, 0);
    EXPECT_EQ(readFile("history.csv").rfind("network,epoch,", 0), 0u);
}

// The answers to a pipe whose reader is gone stop at the first write that
// fails, with one message: the bad row at the end of the data is never read.
TEST_F(BpnetTool, AnswersToAClosedPipeStopAtOnce) {
    writeFile("m.bpnet", readFile(golden / "iris.bpnet"));
    const std::string shipped = readFile(iris);
    const std::string rows = shipped.substr(shipped.find('\n') + 1);
    std::string data = shipped;
    for (int i = 0; i < 300; ++i) {
        data += rows; // some 2.7 MB of answers, more than a pipe holds
    }
    // The x in the fourth column would bring a message about its line and column; that errors.txt
    // holds another message alone shows that the tool stopped before this row.
    writeFile("data.csv", data + "1,2,3,x,setosa\n");
    // A pipeline's status is that of its last command, `true`, so the subshell saves the tool's
    // own in status.txt. `true` ends without reading, and the tool's writes then meet a pipe with
    // no reader. A tool ended by SIGPIPE would give 141, which is 128 + 13; the expected 1 shows
    // that it saw the failed write itself.
    const std::string command = "(TMPDIR=tmp '" BPNET_TOOL_PROGRAM
                                "' predict m.bpnet data.csv 2> errors.txt; echo $? > status.txt) "
                                "| true";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readFile("status.txt"), "1\n");
    EXPECT_EQ(readFile("errors.txt"), "bpnet: standard output: cannot be written: Broken pipe\n");
}

// Files that name the run's folder: the scratch folders, and the temporary
// files beside an output.
std::vector<std::string> leftovers() {
    // Two kinds of name: a scratch folder begins with bpnet-, and an unfinished output has .tmp-
    // within its name. The finished outputs of the tests, such as m.bpnet, have neither.
    std::vector<std::string> names;
    for (const char* folder : {".", "tmp"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("bpnet-", 0) == 0 || name.find(".tmp-") != std::string::npos) {
                names.push_back(name);
            }
        }
    }
    return names;
}

// A run killed at once (kill -9) leaves its scratch folder, locked no
// more; a writer killed mid-write leaves its temporary file; the next run
// removes both and says so, and leaves a live run's alone.
TEST_F(BpnetTool, WhatAKilledRunLeftIsRemovedByTheNextAndSaidSo) {
    writeLargeData("large.csv");
    Running killed(longTraining);
    ASSERT_TRUE(waitFor("history.csv", "", 2)) << "no epoch ended";
    Running live({"train", "large.csv", "--layers", "64,64", "--epochs", "100000", "--model",
                  "live.bpnet", "--quiet"});
    // Both runs must have their folders before the first is killed, since a run removes what dead
    // runs left: a live run that started later would clean up what the next one is meant to find.
    for (int i = 0; i < 60000 && leftovers().size() < 2;
         ++i) { // until the live run's folder is made
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // SIGKILL cannot be caught, so the process has no chance to remove its folder; the -1 from
    // wait confirms that a signal ended it.
    kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.wait(), -1);
    const std::string folder = "bpnet-" + std::to_string(killed.pid) + "-";
    ASSERT_EQ(leftovers().size(), 2u); // the killed run's folder, and the live one's
    // Stands for the file of a writer killed part-way: a dot, the output's name, .tmp- and the
    // dead process's number. The next run must write m.bpnet too, as the unfinished file lies
    // beside that output.
    writeFile(".m.bpnet.tmp-" + std::to_string(killed.pid) + "-0", "partial");

    const Outcome next =
        bpnet("train '" + iris + "' --layers 2 --epochs 2 --quiet --model m.bpnet");
    EXPECT_EQ(next.status, 0) << next.errors;
    // The folder's name goes on after the process number in a way the test does not know, so the
    // message is compared in two pieces.
    const std::string removedFolder = "bpnet: removed tmp/" + folder;
    EXPECT_EQ(next.errors.substr(0, removedFolder.size()), removedFolder) << next.errors;
    EXPECT_NE(next.errors.find(", the temporary folder of an earlier run (process " +
                               std::to_string(killed.pid) + ") that ended without removing it\n"),
              std::string::npos);
    EXPECT_NE(next.errors.find("bpnet: removed .m.bpnet.tmp-" + std::to_string(killed.pid) +
                               "-0, the unfinished file of an earlier run that ended without "
                               "removing it\n"),
              std::string::npos)
        << next.errors;
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("bpnet-" + std::to_string(live.pid) + "-", 0), 0u) << "the live one";
    // Ends the live run, which would otherwise go on training after the test is over.
    live.interrupt();
    live.wait();
}

// Waits until gnuplot has drawn a whole picture in a scratch folder,
// checking every millisecond for a minute.
bool waitForPicture() {
    // The last 8 bytes of a PNG file are the type and the check sum of its closing chunk, so a
    // picture that ends with them was written to its end.
    const std::string end = std::string("IEND\xae\x42\x60\x82", 8);
    for (int i = 0; i < 60000; ++i) {
        for (const auto& folder : std::filesystem::directory_iterator("tmp")) {
            const std::filesystem::path picture = folder.path() / "curve.png";
            std::error_code error;
            const std::string held =
                std::filesystem::exists(picture, error) ? readFile(picture) : "";
            if (held.size() > end.size() && held.substr(held.size() - end.size()) == end) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A Ctrl-C while the model is written waits until it is whole, and says it
// was saved; one while the picture is drawn says the model was saved and
// the curve was not drawn.
TEST_F(BpnetTool, ACtrlCWhileTheFilesAreWrittenSaysWhatBecameOfThem) {
    writeFile("m.bpnet", "earlier");
    // Two hidden layers of 2000 have 4000000 weights between them, so writing the model takes long
    // enough to be interrupted; one epoch of one network without held-out rows gets there soon.
    Running saving({"train", iris, "--layers", "2000,2000", "--epochs", "1", "--networks", "1",
                    "--validation", "0", "--quiet", "--model", "m.bpnet"});
    // The temporary file beside the output appears when the model begins to be written, which is
    // the moment the signal is to hit.
    const auto saveStarted = [] {
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            if (entry.path().filename().string().rfind(".m.bpnet.tmp-", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 60000 && !saveStarted(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    saving.interrupt();
    EXPECT_EQ(saving.wait(), 130);
    EXPECT_EQ(readFile("errors.txt"), "\nbpnet: stopped; the model was saved to m.bpnet\n");
    const std::string saved = readFile("m.bpnet");
    // A model's last line is `end`, so the file was finished and not cut short by the signal.
    EXPECT_EQ(saved.substr(saved.size() - 4), "end\n");

    if (bpnet("train '" + iris + "' --layers 2 --epochs 1 --model p.bpnet --plot p.png")
            .errors.find("needs gnuplot") != std::string::npos) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    // Removed so that the wait below sees the new model and not the large one from before, which
    // has the same last line.
    std::filesystem::remove("m.bpnet");
    ASSERT_EQ(::mkfifo("curve.png", 0600), 0); // the picture waits for a reader that never comes
    Running drawing({"train", iris, "--layers", "2", "--epochs", "5", "--quiet", "--model",
                     "m.bpnet", "--plot", "curve.png"});
    // The model is finished first, then the picture in the scratch folder. The signal thus comes
    // once the drawing is done, while the tool cannot yet hand the picture over to the pipe
    // curve.png.
    ASSERT_TRUE(waitFor("m.bpnet", "end\n"));
    ASSERT_TRUE(waitForPicture()) << "gnuplot drew nothing";
    drawing.interrupt();
    EXPECT_EQ(drawing.wait(), 130);
    EXPECT_EQ(readFile("errors.txt"),
              "\nbpnet: stopped; the model was saved to m.bpnet; the learning curve was not "
              "drawn\n");
    EXPECT_TRUE(emptyFolder("tmp"));
}

} // namespace
} // namespace bpnet
