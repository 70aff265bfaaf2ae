// Network files: a saved network loads back bit for bit, goes on training
// exactly as the one that was saved, and every bad file or failed save is
// refused with a message that names the file, leaving everything as it was.
#include "bpnet/create_network.h"
#include "bpnet/network.h"
#include "bpnet/network_file.h"
#include "files/number_text.h"
#include "support/float_bits.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bpnet {
namespace {

using testing::bitsOf;
using testing::floatOfBits;
using testing::readFile;
using testing::recordBits;
using testing::ScratchDirectory;
using testing::writeFile;

// One parameter set of the RoundTrip tests. `sizes` runs from the input layer to the output layer.
// `name` becomes part of the test's name, so it has to be unique and made of letters and digits.
struct Configuration {
    const char* name;
    std::vector<int> sizes;
    int scheme;
    float range, rate, momentum, rateAdjust;
    int layout;
};

// GoogleTest finds this function by its argument type and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Configuration& c, std::ostream* os) {
    *os << c.name;
}

// `lines` sample lines of values for the network's inputs and outputs.
std::string sampleText(const std::vector<int>& sizes, unsigned seed, int lines) {
    // The standard fixes the sequence of mt19937 for a given seed, so the same arguments give the
    // same text on each run. A draw that leaves 1250 modulo 2001 becomes 250 and is written
    // "250e-3", which is 0.25; the values run from -1 to 1.
    std::mt19937 random(seed);
    std::string text;
    const int values = sizes.front() + sizes.back();
    for (int i = 0; i < lines; ++i) {
        for (int v = 0; v < values; ++v) {
            text +=
                std::to_string(int(random() % 2001) - 1000) + "e-3" + (v + 1 < values ? " " : "\n");
        }
    }
    return text;
}

class RoundTrip : public ::testing::TestWithParam<Configuration> {
protected:
    void SetUp() override {
        // The two files have different seeds and lengths, so training on b.txt after a.txt is not
        // a mere repetition of the first training.
        writeFile("a.txt", sampleText(GetParam().sizes, 1, 6));
        writeFile("b.txt", sampleText(GetParam().sizes, 2, 5));
    }
    void TearDown() override {
        for (Network* nn : {&first, &second}) {
            nn->release();
        }
    }
    // A network of the configuration with the same first weights every time.
    void configure(Network& nn) {
        const Configuration& c = GetParam();
        // The generator is seeded anew for each network, right before its creation, so that a
        // second network starts from the weights of the first and not from the numbers that follow
        // them.
        std::srand(7);
        nn.setLearningRate(c.rate);
        nn.setMomentum(c.momentum);
        nn.setRateAdjust(c.rateAdjust);
        nn.setGain(1.0f);
        nn.setInitialisation(c.scheme, c.range);
        createNetwork(nn, c.sizes);
    }
    void train(Network& nn, const char* samples) { nn.train(samples, 4, -1.0f, GetParam().layout); }
    ScratchDirectory directory;
    Network first, second;
};

TEST_P(RoundTrip, KeepsEveryFieldEveryArrayAndTheNotes) {
    configure(first);
    train(first, "a.txt");
    // The empty note in the middle and the quotes in the last check that notes are kept as they
    // are, neither dropped nor escaped.
    const std::vector<std::string> notes = {"columns: a, b", "", "classes \"x\" y"};
    saveNetwork(first, "net.bpnet", notes);

    // Starts with an entry that the file does not hold, so that a load which appended to the list
    // instead of replacing it would fail.
    std::vector<std::string> loadedNotes = {"replaced"};
    loadNetwork(second, "net.bpnet", &loadedNotes);
    EXPECT_EQ(recordBits(second), recordBits(first));
    EXPECT_EQ(loadedNotes, notes);
}

// Training on after a load gives the same report, log and arrays as
// training on without one: the momentum terms and the rate carry over.
TEST_P(RoundTrip, TrainingGoesOnExactlyWhereItStopped) {
    configure(first);
    train(first, "a.txt");
    train(first, "b.txt");
    // The report of the unbroken training is kept in memory here, because the trainings below
    // write result.log again.
    const std::string report = readFile("result.log");
    first.evaluate("b.txt", "on.log", GetParam().layout);

    Network saved;
    configure(saved);
    train(saved, "a.txt");
    saveNetwork(saved, "net.bpnet");
    // The first owner is released before the load, so `second` can depend on nothing but the file.
    saved.release();
    loadNetwork(second, "net.bpnet");
    train(second, "b.txt");
    EXPECT_EQ(readFile("result.log"), report);
    // The logs of both networks get different names, so that they can be compared after both
    // evaluations.
    second.evaluate("b.txt", "loaded.log", GetParam().layout);
    EXPECT_EQ(readFile("loaded.log"), readFile("on.log"));
    EXPECT_EQ(recordBits(second), recordBits(first));
}

// The sets cover none to three hidden layers, the three initialisation schemes, both sample
// layouts, and momentum and rate adjustment switched off and on. The last one has a layer without
// neurons, whose arrays are empty.
INSTANTIATE_TEST_SUITE_P(
    Configurations, RoundTrip,
    ::testing::Values(
        Configuration{
            "NoHiddenLayerFixedRange", {3, 2}, FixedRange, 0.4f, 0.3f, 0, 0, TargetsFirst},
        Configuration{
            "OneHiddenLayerInputScaled", {2, 3, 1}, InputScaled, 0, 0.5f, 0, 0, TargetsFirst},
        Configuration{"TwoHiddenLayersNguyenWidrowWithMomentum",
                      {4, 5, 3, 2},
                      NguyenWidrow,
                      0,
                      0.2f,
                      0.5f,
                      0,
                      InputsFirst},
        Configuration{"ThreeHiddenLayersWithRateAdjustment",
                      {3, 4, 4, 3, 2},
                      InputScaled,
                      0,
                      0.3f,
                      0.3f,
                      0.5f,
                      InputsFirst},
        Configuration{
            "AHiddenLayerOfSizeZero", {2, 0, 1}, FixedRange, 0.5f, 0.5f, 0.1f, 0.2f, TargetsFirst}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkFile, KeepsSpecialValuesToTheBit) {
    ScratchDirectory directory;
    const float specials[] = {-0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              FLT_MAX,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              floatOfBits(0x7fc00000),  // NaN
                              floatOfBits(0xffc00000),  // NaN, sign set
                              floatOfBits(0x7f800001),  // signalling NaN, payload 1
                              floatOfBits(0xffbfffff)}; // every payload bit but the quiet one
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    createNetwork(nn, {5, 2, 5});
    int i = 0;
    // Hands out the ten values in turn, starting again after the last. With sizes 5, 2 and 5 each
    // layer has ten weights, 2 times 5 and 5 times 2, so each of the two weight arrays receives
    // all ten values.
    const auto next = [&] { return specials[i++ % std::size(specials)]; };
    for (int l = 1; l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            for (int k = 0; k < nn.layerSizes[l - 1]; ++k) {
                nn.weights[l][j][k] = next();
            }
        }
    }
    // Goes on in the same cycle, four values a round: inputs[0] takes the first special value,
    // targets[0] the second, and inputs[1] the fifth.
    for (int k = 0; k < 5; ++k) {
        nn.inputs[k] = next();
        nn.targets[k] = next();
        nn.deltas[2][k] = next();
        nn.previousOutputs[0][k] = next();
    }
    // The single fields are assigned directly, without the setters, so that values no ordinary
    // set-up would give also have to survive the file.
    nn.learningRate = floatOfBits(0xffc00000);
    nn.gain = -0.0f;
    nn.momentum = -std::numeric_limits<float>::infinity();
    nn.averageError = std::numeric_limits<float>::denorm_min();
    nn.epochsNeeded = std::numeric_limits<int>::min();
    nn.initScheme = -7;
    saveNetwork(nn, "net.bpnet");

    Network loaded;
    loadNetwork(loaded, "net.bpnet");
    EXPECT_EQ(recordBits(loaded), recordBits(nn));
    loaded.release();
    nn.release();
}

// Every 65,521st bit pattern, all exponents, both signs and every kind of
// NaN among them, reads back as itself.
TEST(NumberText, EveryFloatReadsBackToItsBits) {
    // The edges that the stride below would miss: both zeros, the smallest and the largest
    // denormal, the smallest normal number, the largest finite one, both infinities, and NaNs with
    // different signs and payloads.
    std::vector<std::uint32_t> patterns = {0x00000000, 0x80000000, 0x00000001, 0x007fffff,
                                           0x00800000, 0x7f7fffff, 0x7f800000, 0xff800000,
                                           0x7fc00000, 0xffc00000, 0x7f800001, 0xffffffff};
    // The stride is odd, so the low bits vary as well; a stride of 65536 would leave the low 16
    // bits zero throughout. The last pattern is 4294967071, and one more step passes 2^32, which
    // is why the counter has 64 bits: one of 32 bits would wrap round and never end the loop.
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521) {
        patterns.push_back(static_cast<std::uint32_t>(bits));
    }
    for (const std::uint32_t bits : patterns) {
        std::string text;
        detail::appendFloat(text, floatOfBits(bits));
        float value = 0;
        ASSERT_TRUE(detail::readFloat(text, value)) << text;
        ASSERT_EQ(bitsOf(value), bits) << text;
    }
    // appendFloat adds to the end of the string, so the three texts stand in it without
    // separators.
    std::string text;
    detail::appendFloat(text, 0.1f);
    detail::appendFloat(text, floatOfBits(0xffc00000));
    detail::appendFloat(text, floatOfBits(0x7f800001));
    EXPECT_EQ(text, "0.1-nannan(0x1)"); // shortest forms
}

TEST(NumberText, RefusesEveryOtherForm) {
    // Some of these look almost right. 3.5e38 is above the largest float, about 3.4028e38, and
    // 1e-50 is below the smallest denormal. A NaN's payload cannot be 0, as those bits are an
    // infinity's, nor 0x800000, as it has 23 bits and ends at 0x7fffff.
    const char* const floats[] = {
        "",       "+1",    " 1",    "1 ",   "1e",       "0x1p3",         "--1",    "1,5",
        "3.5e38", "1e-50", "nan()", "nanx", "nan(0x0)", "nan(0x800000)", "nan(12)"};
    for (const char* token : floats) {
        float value;
        EXPECT_FALSE(detail::readFloat(token, value)) << '"' << token << '"';
    }
    float value;
    // The length of 2 keeps the zero byte in the string. A reader that stopped at the first zero
    // byte would take this for "1".
    EXPECT_FALSE(detail::readFloat(std::string("1\0", 2), value));
    // 2147483648 is one more than the largest 32-bit int, so it must be refused and not wrapped to
    // a negative number.
    const char* const ints[] = {"", "+1", "1.0", "2147483648", "1e3", " 1"};
    for (const char* token : ints) {
        int n;
        EXPECT_FALSE(detail::readInt(token, n)) << '"' << token << '"';
    }
}

// A small trained network's file, and a record that holds another network,
// which no refused load may change.
class BadFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::srand(3);
        Network saved;
        saved.setLearningRate(0.5f);
        saved.setGain(1.0f);
        saved.setInitialisation(InputScaled, 0);
        createNetwork(saved, {2, 2, 1});
        writeFile("xor.txt", "0 0 0\n1 0 1\n1 1 0\n0 1 1\n");
        saved.train("xor.txt", 3, -1.0f, TargetsFirst);
        saveNetwork(saved, "good.bpnet", {"a note"});
        good = readFile("good.bpnet");
        saved.release();

        held.setLearningRate(0.25f);
        held.setGain(1.0f);
        held.setInitialisation(FixedRange, 0.5f);
        // The sizes differ from those of the saved network, so that a refused load which had
        // already replaced some of the storage would show.
        createNetwork(held, {3, 4, 2});
        held.train("xor.txt", 2, -1.0f, TargetsFirst);
        // Taken after the training, as the state that expectRefused compares with after each
        // refused load.
        heldBits = recordBits(held);
    }
    void TearDown() override { held.release(); }

    // `good` with the first `find` replaced by `replace`.
    std::string edited(const std::string& find, const std::string& replace) const {
        std::string text = good;
        const std::size_t at = text.find(find);
        // Catches a case whose `find` text is not in the file; without this, the unchanged good
        // file would be tested in place of the intended damage.
        EXPECT_NE(at, std::string::npos) << find;
        return at == std::string::npos ? text : text.replace(at, find.size(), replace);
    }
    // The weights line of layer 1, neuron 0, without its line end.
    std::string firstWeightsLine() const {
        const std::size_t begin = good.find("weights 1 0 ");
        return good.substr(begin, good.find('\n', begin) - begin);
    }
    // `message` need only be the beginning of the error's text, so that a test may leave out a
    // long ending. The notes are checked along with the network: a refused load changes neither.
    void expectRefused(const std::string& path, const std::string& message) {
        std::vector<std::string> notes = {"kept"};
        try {
            loadNetwork(held, path.c_str(), &notes);
            ADD_FAILURE() << "loaded " << path << "; expected: " << message;
        } catch (const NetworkFileError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
        }
        EXPECT_EQ(recordBits(held), heldBits) << message;
        EXPECT_EQ(notes, std::vector<std::string>{"kept"}) << message;
    }
    ScratchDirectory directory;
    std::string good;
    Network held;
    std::vector<std::uint32_t> heldBits;
};

TEST_F(BadFile, EachIsRefusedWithItsMessageAndTheRecordUnchanged) {
    const std::string weights = firstWeightsLine();
    // "weights 1 0 " has 12 characters, so the first weight begins at position 12 and ends before
    // the next blank.
    const std::string firstWeight = weights.substr(12, weights.find(' ', 12) - 12);
    const std::string withoutEnd = good.substr(0, good.rfind("end\n"));
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"Empty", "", "bad.bpnet:1: the file ends where \"bpnet network 1\" was expected"},
        {"WrongFirstLine", edited("bpnet network 1", "FANN_FLO_2.1"),
         "bad.bpnet:1: not a bpnet network file: the first line is \"FANN_FLO_2.1\""},
        {"NewerVersion", edited("bpnet network 1", "bpnet network 2"),
         "bad.bpnet:1: written in version 2 of the network file format, by a newer bpnet; this "
         "library reads version 1 and older"},
        {"NegativeSize", edited("layers 2 2 1", "layers 2 -2 1"),
         "bad.bpnet:2: layer 1 has -2 neurons; a size cannot be negative"},
        {"HugeSizes", edited("layers 2 2 1", "layers 2 2000000000 2000000000 2000000000 1"),
         "bad.bpnet:2: these layer sizes need more storage than the address space holds"},
        {"OneLayer", edited("layers 2 2 1", "layers 2"),
         "bad.bpnet:2: a network has two layers or more, not 1"},
        {"AValueTooFew", edited(weights, weights.substr(0, weights.rfind(' '))),
         "bad.bpnet:14: layer 1 neuron 0 holds 1 weights, expected 2"},
        {"AValueTooMany", edited(weights, weights + " 0.5"),
         "bad.bpnet:14: layer 1 neuron 0 holds 3 weights, expected 2"},
        {"Junk", edited(weights, "weights 1 0 x 1"),
         "bad.bpnet:14: layer 1 neuron 0, value 1: \"x\" is not a number"},
        {"IncompleteExponent", edited(weights, "weights 1 0 1e 1"),
         "bad.bpnet:14: layer 1 neuron 0, value 1: \"1e\" is not a number"},
        {"NulByte", edited(weights, std::string("weights 1 0 1\0 1", 16)),
         "bad.bpnet:14: layer 1 neuron 0, value 1: \"1\\x00\" is not a number"},
        {"TwoBlanks", edited(weights, "weights 1 0  " + firstWeight),
         "bad.bpnet:14: values are separated by single blanks, with none at either end"},
        {"ASettingMissing", edited("gain 1\n", ""),
         "bad.bpnet:6: expected \"gain\", found \"initScheme\""},
        {"ASettingNotANumber", edited("gain 1\n", "gain one\n"),
         "bad.bpnet:6: gain: \"one\" is not a number"},
        {"ACarriageReturnInANote", edited("note a note", "note a\rnote"),
         "bad.bpnet:11: a note cannot hold a carriage return"},
        {"RowsOutOfOrder", edited("weights 1 0 ", "weights 1 1 "),
         "bad.bpnet:14: expected neuron 0"},
        {"Truncated", good.substr(0, good.find("weights 2 0")),
         "bad.bpnet:16: the file ends where the weights of layer 2 neuron 0 was expected"},
        {"NoEnd", withoutEnd, "bad.bpnet:29: the file ends where \"end\" was expected"},
        {"AnythingAfterTheEnd", good + "weights 1 0 1 1\n",
         "bad.bpnet:30: nothing may follow \"end\""},
        {"AnEmptyLineAfterTheEnd", good + "\n", "bad.bpnet:30: nothing may follow \"end\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the messages can all name bad.bpnet.
        writeFile("bad.bpnet", c.text);
        expectRefused("bad.bpnet", c.message);
    }
}

TEST_F(BadFile, AMissingFileAndAFolderAreRefused) {
    expectRefused("missing.bpnet", "missing.bpnet: cannot be opened: No such file or directory");
    std::filesystem::create_directory("folder.bpnet");
    expectRefused("folder.bpnet", "folder.bpnet: is a folder, not a network file");
}

// A line is read whole only up to its limit, so that a file without line
// ends cannot fill the memory.
TEST_F(BadFile, ALineOrANoteBeyondItsLimitIsRefused) {
    // The limit is 16777280 bytes, the longest note and 64 more, so the lines of longestNote + 65
    // bytes below are one byte too long. The long note's line has 16777222 bytes with its "note "
    // and stays within the limit, so there the check of the note itself has to refuse it.
    const std::string limit = std::to_string(longestNote + 64);
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"AFirstLineWithoutEnd", std::string(longestNote + 65, '0'),
         "bad.bpnet:1: the line is longer than " + limit +
             " bytes, the most a line of this file may hold"},
        {"ALongNote", edited("note a note", "note " + std::string(longestNote + 1, 'n')),
         "bad.bpnet:11: the note is longer than 16777216 bytes, the most a note holds"},
        {"AWeightsLineBeyondItsLayer",
         edited(firstWeightsLine(), std::string(longestNote + 65, '1')),
         "bad.bpnet:14: the line is longer than " + limit +
             " bytes, the most a line of this file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("bad.bpnet", c.text);
        expectRefused("bad.bpnet", c.message);
    }
    // This device gives zero bytes without end and never a line end, so the load returns at all
    // only because the line is cut off at its limit.
    expectRefused("/dev/zero",
                  "/dev/zero:1: the line is longer than " + limit + " bytes, the most a line");
}

// Note k stands on line 10 + k, as firstNoteLine says, which messages about
// notes rely on.
TEST_F(BadFile, TheFirstNoteStandsWhereFirstNoteLineSays) {
    // The message is built from the constant here, while the table of bad files has the number 11
    // written out; the two tests together hold firstNoteLine to the file's real layout.
    writeFile("bad.bpnet", edited("note a note", "note a\rnote"));
    expectRefused("bad.bpnet", "bad.bpnet:" + std::to_string(firstNoteLine) +
                                   ": a note cannot hold a carriage return");
}

TEST_F(BadFile, CarriageReturnsBeforeLineFeedsReadLikeLineFeeds) {
    std::string text;
    for (const char c : good) {
        // Turns each line end into a carriage return and a line feed and copies all other
        // characters as they are.
        text += c == '\n' ? "\r\n" : std::string(1, c);
    }
    writeFile("crlf.bpnet", text);
    std::vector<std::string> notes;
    // Here the load must succeed, so `held` gives up its own network for the one in the file and
    // heldBits no longer applies.
    loadNetwork(held, "crlf.bpnet", &notes);
    Network fromLineFeeds;
    loadNetwork(fromLineFeeds, "good.bpnet");
    EXPECT_EQ(recordBits(held), recordBits(fromLineFeeds));
    EXPECT_EQ(notes, std::vector<std::string>{"a note"});
    fromLineFeeds.release();
}

// The names in the folder other than `kept`.
std::vector<std::string> namesBesides(const std::string& kept) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        // An empty `kept` matches no entry, so the whole folder is listed. The order is not fixed,
        // which does no harm while the callers compare the result with an empty list.
        if (entry.path().filename() != kept) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Holds a network that could be saved, so that each refusal comes from the path, the notes or the
// system and not from the network.
class FailedSave : public ::testing::Test {
protected:
    void SetUp() override {
        nn.setGain(1.0f);
        nn.setInitialisation(FixedRange, 0.5f);
        createNetwork(nn, {60, 40, 10}); // a file of some 30 KB
    }
    void TearDown() override { nn.release(); }
    void expectSaveRefused(const std::string& path, const std::string& message,
                           const std::vector<std::string>& notes = {}) {
        try {
            saveNetwork(nn, path.c_str(), notes);
            ADD_FAILURE() << "saved " << path << "; expected: " << message;
        } catch (const NetworkFileError& error) {
            // Compares the whole text, where BadFile's expectRefused compares only the beginning.
            EXPECT_EQ(error.what(), message);
        }
    }
    ScratchDirectory directory;
    Network nn;
};

TEST_F(FailedSave, APathThatIsAFolderOrInAMissingFolder) {
    std::filesystem::create_directory("net.bpnet");
    expectSaveRefused("net.bpnet", "net.bpnet: is a folder");
    // The save must not have put its temporary file inside the folder that it was given as a
    // target.
    EXPECT_TRUE(std::filesystem::is_empty("net.bpnet"));
    expectSaveRefused("missing/net.bpnet",
                      "missing/net.bpnet: cannot be written: No such file or directory");
    EXPECT_EQ(namesBesides("net.bpnet"), std::vector<std::string>{});
}

TEST_F(FailedSave, ANoteWithALineBreakOrANetworkWithoutStorage) {
    // Notes are counted from 1, so the second string is note 2. Each note takes one line of the
    // file, and a line break would turn the rest of it into a line of its own.
    expectSaveRefused("net.bpnet", "net.bpnet: note 2 holds a line break, which a note cannot keep",
                      {"fine", "two\nlines"});
    expectSaveRefused("net.bpnet", "net.bpnet: note 1 holds a line break, which a note cannot keep",
                      {"carriage\rreturn"});
    // Never passed to createNetwork, so it has no arrays to write.
    Network empty;
    try {
        saveNetwork(empty, "net.bpnet");
        ADD_FAILURE() << "saved a network without storage";
    } catch (const NetworkFileError& error) {
        EXPECT_STREQ(error.what(), "net.bpnet: the network holds no storage; create it first");
    }
    // No name at all: the refused saves created neither the target nor a temporary file that
    // stayed.
    EXPECT_EQ(namesBesides(""), std::vector<std::string>{});
}

TEST_F(FailedSave, ANoteLongerThanANoteKeeps) {
    // One byte over the limit, 16777217 against 16777216. The writer refuses here what the reader
    // would refuse on loading.
    expectSaveRefused("net.bpnet",
                      "net.bpnet: note 2 holds 16777217 bytes, more than the 16777216 a note keeps",
                      {"fine", std::string(longestNote + 1, 'n')});
    EXPECT_EQ(namesBesides(""), std::vector<std::string>{});
}

// A row of a layer of a million neurons and more takes more than 16 MiB,
// and reads back; saving and loading throw the file error of every file.
TEST(NetworkFile, ARowOfALargeLayerIsReadWhole) {
    ScratchDirectory directory;
    Network nn;
    nn.setInitialisation(FixedRange, 0.5f);
    // One output neuron with 1700000 inputs puts all the weights on a single line of the file.
    createNetwork(nn, {1700000, 1});
    saveNetwork(nn, "large.bpnet");
    const std::string text = readFile("large.bpnet");
    const std::size_t row = text.find("weights 1 0");
    // Guards the test itself: the row has to be longer than the longest note, or reading it back
    // would not show that the limit of a line grows with its layer.
    ASSERT_GT(text.find('\n', row), row + longestNote);
    Network loaded;
    loadNetwork(loaded, "large.bpnet");
    EXPECT_EQ(recordBits(loaded), recordBits(nn));
    loaded.release();
    nn.release();
    try {
        loadNetwork(loaded, "missing.bpnet");
        ADD_FAILURE() << "loaded a missing file";
    } catch (const FileError& error) {
        EXPECT_NE(dynamic_cast<const NetworkFileError*>(&error), nullptr);
    }
}

// A file size limit makes the write fail part-way, as a full disk does.
TEST_F(FailedSave, AWriteThatFailsPartWayLeavesTheEarlierFile) {
    Network small;
    small.setInitialisation(FixedRange, 0.5f);
    createNetwork(small, {2, 1});
    saveNetwork(small, "net.bpnet");
    small.release();
    const std::string earlier = readFile("net.bpnet");

    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // Below the size of the network's file, so the write starts and then fails. Only the soft
    // limit is lowered, since a process may raise that again up to the hard one without
    // privileges.
    limited.rlim_cur = 8192;
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with EFBIG instead, the "File too large" of the message.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    expectSaveRefused("net.bpnet", "net.bpnet: cannot be written: File too large");
    // The limit is put back before the signal, so that no write can meet the low limit while the
    // signal is deadly again.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readFile("net.bpnet"), earlier);
    EXPECT_EQ(namesBesides("net.bpnet"), std::vector<std::string>{});
}

// The folder's owner may write anywhere, so the save runs as another user
// where the tests run as root.
TEST_F(FailedSave, AnUnwritableFolderLeavesTheEarlierFile) {
    std::filesystem::create_directory("locked");
    writeFile("locked/net.bpnet", "earlier");
    // Nobody may write in the folder, but others may list and enter it, because the child may run
    // as a user who is not its owner.
    std::filesystem::permissions(
        "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    // A child makes the save, because a process that has given up root with setuid cannot take it
    // back, and the later tests need the user they started with.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root passes over the permissions of folders, so the save would succeed. The child
        // reports by its exit status: 0 for the expected refusal, 1 for a save that went through,
        // 2 if the user could not be changed, and 3 for another message.
        if (geteuid() == 0 && setuid(65534) != 0) {
            _exit(2);
        }
        try {
            saveNetwork(nn, "locked/net.bpnet");
        } catch (const NetworkFileError& error) {
            const bool expected = std::string(error.what()) ==
                                  "locked/net.bpnet: cannot be written: Permission denied";
            // _exit ends the child on the spot, without running the rest of the test program or
            // writing out buffered output that the parent will write too.
            _exit(expected ? 0 : 3);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    // Gives the owner write permission back; without it an ordinary user could not delete the file
    // in the folder.
    std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(readFile("locked/net.bpnet"), "earlier");
    // One entry, the earlier file, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("locked"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(NetworkStream, WritesTheTextThatTheFileHolds) {
    ScratchDirectory directory;
    Network nn;
    nn.setInitialisation(FixedRange, 0.5f);
    createNetwork(nn, {2, 3, 1});
    saveNetwork(nn, "net.bpnet", {"note"});
    std::ostringstream out;
    writeNetwork(nn, out, {"note"});
    // Both ways of writing must agree byte for byte, the note included.
    EXPECT_EQ(out.str(), readFile("net.bpnet"));
    std::istringstream in(out.str());
    Network read;
    readNetwork(read, in);
    EXPECT_EQ(recordBits(read), recordBits(nn));
    std::istringstream bad("bpnet network 1\nlayers 2\n");
    try {
        // The last argument stands in the message where the file's name would, as a stream has
        // none. The notes may be null when the caller does not want them.
        readNetwork(read, bad, nullptr, "given");
        ADD_FAILURE() << "read a bad stream";
    } catch (const NetworkFileError& error) {
        EXPECT_STREQ(error.what(), "given:2: a network has two layers or more, not 1");
    }
    read.release();
    nn.release();
}

} // namespace
} // namespace bpnet
