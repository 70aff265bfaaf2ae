// Trains a network on one sample file, evaluates it on another and prints
// its classification accuracy there, the highest output taken as the class.
//
// bpnet-train-evaluate --train FILE --test FILE --layers 21,16,3
//                      [--epochs 100] [--rate 0.1] [--momentum 0] [--target 0] [--log FILE]
#include <bpnet/create_network.h>
#include <bpnet/network.h>
#include <bpnet/sample_reader.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const usage =
    "usage: bpnet-train-evaluate --train FILE --test FILE --layers SIZES [options]\n"
    "Trains on the samples of --train, evaluates the samples of --test into the log and\n"
    "prints the accuracy on them, the highest output taken as the class. Sample lines hold\n"
    "the targets first, then the inputs; the training report goes to result.log.\n"
    "  --layers SIZES   layer sizes from the inputs to the outputs, such as 21,16,3\n"
    "  --epochs N       the largest number of training epochs (default 100)\n"
    "  --rate R         learning rate (default 0.1)\n"
    "  --momentum M     momentum (default 0)\n"
    "  --target E       stop after the first epoch whose average error is E or less (default 0)\n"
    "  --log FILE       evaluation log (default evaluation.log)\n";

// The defaults are repeated in the usage text and must change together with it. An empty train,
// test or layers means that the option was not given.
struct Options {
    std::string train, test, log = "evaluation.log";
    std::vector<int> layers;
    int epochs = 100;
    float rate = 0.1f, momentum = 0.0f, target = 0.0f;
};

// The one exception type that main turns into a message and exit status 2.
struct BadArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

float parseNumber(const std::string& option, const char* text) {
    char* end;
    // strtod sets errno on a range error but does not clear it on success, so an old value could
    // pass for a failure.
    errno = 0;
    const double value = std::strtod(text, &end);
    // Refuses text without a number, text with anything after the number, such as 0.1x, and values
    // out of double's range. The isfinite test is needed because strtod also reads inf and nan.
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        throw BadArgument(option + " takes a number, not \"" + text + "\"");
    }
    return static_cast<float>(value);
}

int parseCount(const std::string& option, const char* text, int smallest) {
    char* end;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The upper bound of 1000000000 keeps the value within a 32-bit int, so the cast below loses
    // nothing.
    if (end == text || *end != '\0' || errno == ERANGE || value < smallest || value > 1000000000) {
        throw BadArgument(option + " takes a whole number of at least " + std::to_string(smallest) +
                          ", not \"" + text + "\"");
    }
    return static_cast<int>(value);
}

std::vector<int> parseLayers(const char* text) {
    std::vector<int> layers;
    std::string size;
    // The loop has no end condition because the terminating null closes a size just as a comma
    // does: 21,16,3 stores 21 and 16 at the commas and 3 at the end. An empty size, as in 21,,3 or
    // after a trailing comma, reaches parseCount as empty text and is refused.
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            layers.push_back(parseCount("each size of --layers", size.c_str(), 1));
            size.clear();
            if (*p == '\0') {
                break;
            }
        } else {
            size += *p;
        }
    }
    if (layers.size() < 2) {
        throw BadArgument("--layers takes two sizes or more, such as 21,16,3");
    }
    return layers;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    // Options come in pairs of name and value, hence the step of two.
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        // Tested before the value is looked for, as help takes none.
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (i + 1 == argc) {
            throw BadArgument(option + " needs a value");
        }
        const char* value = argv[i + 1];
        if (option == "--train") {
            options.train = value;
        } else if (option == "--test") {
            options.test = value;
        } else if (option == "--log") {
            options.log = value;
        } else if (option == "--layers") {
            options.layers = parseLayers(value);
        } else if (option == "--epochs") {
            options.epochs = parseCount(option, value, 0);
        } else if (option == "--rate") {
            options.rate = parseNumber(option, value);
        } else if (option == "--momentum") {
            options.momentum = parseNumber(option, value);
        } else if (option == "--target") {
            options.target = parseNumber(option, value);
        } else {
            throw BadArgument("unknown option " + option);
        }
    }
    // An empty value, such as --train "", counts as missing too.
    if (options.train.empty() || options.test.empty() || options.layers.empty()) {
        throw BadArgument("--train, --test and --layers are required");
    }
    // Opening both files here reports an unreadable one before any time goes into training.
    for (const std::string& path : {options.train, options.test}) {
        if (!std::ifstream(path)) {
            throw BadArgument("cannot read " + path);
        }
    }
    return options;
}

// On a tie the first index wins: 0.2, 0.7, 0.7 gives 1. It returns 0 when count is 0 or 1.
int highest(const float* values, int count) {
    int best = 0;
    for (int i = 1; i < count; ++i) {
        if (values[i] > values[best]) {
            best = i;
        }
    }
    return best;
}

// Runs every sample of the file before its first empty line through the
// network; returns how many there were and how many got the right class.
std::pair<int, int> classify(bpnet::Network& nn, const std::string& path, int outputCount) {
    bpnet::SampleReader file(path.c_str());
    std::vector<float> outputs(outputCount);
    int samples = 0;
    int right = 0;
    for (std::string_view line; file.nextSample(line);) {
        // Parsing goes before run and before the comparison below, which reads the sample's
        // targets from the network.
        nn.parseSample(line, bpnet::TargetsFirst);
        nn.run();
        for (int i = 0; i < outputCount; ++i) {
            outputs[i] = nn.getOutput(i);
        }
        ++samples;
        // The comparison adds 1 when the highest output and the highest target share an index, and
        // 0 otherwise.
        right += highest(outputs.data(), outputCount) == highest(nn.targets, outputCount);
    }
    return {samples, right};
}

} // namespace

// Exits with 0 after printing an accuracy, 1 when the test file holds no sample, and 2 on a bad
// argument.
int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const BadArgument& error) {
        std::fprintf(stderr, "bpnet-train-evaluate: %s\nRun it with --help for the options.\n",
                     error.what());
        return 2;
    }

    // A plain Network, not an OwnedNetwork, so its storage is released by hand below.
    bpnet::Network nn;
    nn.setLearningRate(options.rate);
    nn.setMomentum(options.momentum);
    // With a factor of 0 the rate adjustment multiplies by 0 + 1, so for finite errors the
    // learning rate stays as given.
    nn.setRateAdjust(0);
    nn.setGain(1);
    nn.setInitialisation(bpnet::InputScaled, 0);
    // Comes after the settings, because it initialises the weights, and before train, which needs
    // the storage.
    bpnet::createNetwork(nn, options.layers);
    nn.train(options.train.c_str(), options.epochs, options.target, bpnet::TargetsFirst);
    std::printf("trained on %s: %d epochs, final average error %g\n", options.train.c_str(),
                nn.getEpochsNeeded(), double(nn.getAverageError()));

    nn.evaluate(options.test.c_str(), options.log.c_str(), bpnet::TargetsFirst);
    // Runs the test samples through the network again, since the accuracy needs counts of its own.
    // It must come before release, which frees the outputs and targets that it reads.
    const auto [samples, right] = classify(nn, options.test, options.layers.back());
    // Placed ahead of the test below so that both ways out have freed the storage; nothing after
    // it uses the network.
    nn.release();
    // Also keeps the percentage below from dividing by zero.
    if (samples == 0) {
        std::fprintf(stderr, "bpnet-train-evaluate: %s holds no sample\n", options.test.c_str());
        return 1;
    }
    // The factor 100.0 comes first and makes the division one of doubles: 45 right of 60 gives
    // 75.00%, where 45 / 60 in int would give 0.
    std::printf("accuracy on %s: %.2f%% (%d of %d samples), log in %s\n", options.test.c_str(),
                100.0 * right / samples, right, samples, options.log.c_str());
    return 0;
}
