// bpnet: trains a network on one's own CSV data, shows its progress and
// learning curve, evaluates it and predicts with it.
#include "commands.h"
#include "errors.h"

#include <CLI/CLI.hpp>
#include <bpnet/library.h>
#include <bpnet/network.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace bpnet::cli;

const std::map<std::string, int> schemes = {{"fixed", bpnet::FixedRange},
                                            {"scaled", bpnet::InputScaled},
                                            {"nguyen-widrow", bpnet::NguyenWidrow}};
const std::map<std::string, int> layouts = {{"targets-first", bpnet::TargetsFirst},
                                            {"inputs-first", bpnet::InputsFirst}};

// A delimiter of one character; "tab" and "\t" name the tab.
std::string checkDelimiter(std::string& text) {
    if (text == "tab" || text == "\\t") {
        text = "\t";
    }
    return text.size() == 1 && text != "\"" && text != "\n" && text != "\r"
               ? ""
               : "a delimiter is one character other than a quote or a line break, or \"tab\"";
}

void addTrain(CLI::App& app, TrainOptions& o, std::string& delimiter, std::string& scheme,
              std::string& layout, std::string& scale) {
    CLI::App* train = app.add_subcommand("train", "Train a network on a CSV file and save it");
    TrainingSettings& n = o.network;
    train
        ->add_option("DATA", o.data, "CSV file of the training data (a sample file with --samples)")
        ->required();
    train->add_option("--model", o.model, "where the trained model goes")->required();
    train
        ->add_option("--layers", n.hidden,
                     "sizes of the hidden layers, such as 16 or 32,8; the input and output "
                     "layers come from the data")
        ->required()
        ->delimiter(',')
        ->check(CLI::Range(1, 1000000));
    train->add_option("--target", o.columns.targets,
                      "a column to predict, by its name or its number from 1; repeat for more "
                      "(default: the last column)");
    train->add_option("--ignore", o.columns.ignored, "a column to leave out; repeat for more");
    train->add_option("--epochs", n.epochs, "the most passes over the data")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000000));
    train
        ->add_option("--target-error", n.targetError,
                     "stop after the first epoch whose average sample error is this or less")
        ->capture_default_str();
    train->add_option("--rate", n.rate, "learning rate")->capture_default_str();
    train->add_option("--momentum", n.momentum, "momentum")->capture_default_str();
    train
        ->add_option("--rate-adjust", n.rateAdjust,
                     "coefficient of the learning rate's adjustment after every epoch")
        ->capture_default_str();
    train->add_option("--gain", n.gain, "steepness of the activation")->capture_default_str();
    train->add_option("--init", scheme, "first weights: fixed, scaled or nguyen-widrow")
        ->capture_default_str()
        ->check(CLI::IsMember(schemes));
    train->add_option("--init-range", n.initRange, "half-width of the fixed first weights")
        ->capture_default_str();
    train->add_option("--seed", n.seed,
                      "seed of the random first weights (default: the same "
                      "weights on every run)");
    auto* header = train->add_flag_callback(
        "--header", [&o] { o.columns.header = true; },
        "the first row names the columns (default: detected)");
    train
        ->add_flag_callback(
            "--no-header", [&o] { o.columns.header = false; }, "the first row is data")
        ->excludes(header);
    train->add_option("--delimiter", delimiter, "field delimiter")
        ->capture_default_str()
        ->check(CLI::Validator(checkDelimiter, "CHAR"));
    train
        ->add_option("--scale", scale,
                     "inputs scaled to -1 ... 1 from their least and greatest "
                     "value (minmax), or kept as they are (none)")
        ->capture_default_str()
        ->check(CLI::IsMember({"minmax", "none"}));
    auto* samples = train->add_flag("--samples", o.samples,
                                    "DATA is a sample file of the library's own format");
    train->add_option("--outputs", o.outputs, "the targets of each line of a sample file")
        ->needs(samples)
        ->check(CLI::Range(1, 1000000));
    train->add_option("--layout", layout, "the order of a sample file's values")
        ->capture_default_str()
        ->needs(samples)
        ->check(CLI::IsMember(layouts));
    train->add_option("--history", o.history, "a CSV file of every epoch's error, rate and time");
    train->add_option("--plot", o.plot, "a PNG picture of the learning curve (needs gnuplot)");
    train->add_flag("--quiet", o.quiet, "show no progress");
    train->callback([&o, &delimiter, &scheme, &layout, &scale, samples] {
        if (*samples && o.outputs == 0) {
            throw CLI::ValidationError("--samples", "needs --outputs");
        }
        o.columns.delimiter = delimiter[0];
        o.columns.scaleInputs = scale == "minmax";
        o.network.scheme = schemes.at(scheme);
        o.layout = layouts.at(layout);
    });
}

void addEvaluate(CLI::App& app, EvaluateOptions& o) {
    CLI::App* evaluate = app.add_subcommand(
        "evaluate", "Score a trained model on a data file that holds the targets");
    evaluate->add_option("MODEL", o.model, "a model saved by bpnet train")->required();
    evaluate->add_option("DATA", o.data, "a data file with the training data's columns")
        ->required();
    evaluate->add_flag("--json", o.json, "print the scores as one JSON object");
}

void addPredict(CLI::App& app, PredictOptions& o) {
    CLI::App* predict =
        app.add_subcommand("predict", "Write the model's answers for every row of a data file");
    predict->add_option("MODEL", o.model, "a model saved by bpnet train")->required();
    predict
        ->add_option("DATA", o.data,
                     "a data file with the training data's columns, or without its targets")
        ->required();
    predict->add_option("--output", o.output,
                        "CSV file for the answers (default: standard output)");
}

int run(const CLI::App& app, const TrainOptions& train, const EvaluateOptions& evaluate,
        const PredictOptions& predict) {
    if (app.got_subcommand("train")) {
        return bpnet::cli::train(train);
    }
    if (app.got_subcommand("evaluate")) {
        return bpnet::cli::evaluate(evaluate);
    }
    return bpnet::cli::predict(predict);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app("bpnet " + std::string(bpnet::libraryVersion()) +
                 ": multilayer perceptrons trained by on-line back-propagation, on your own data");
    app.set_version_flag("--version", std::string("bpnet ") + bpnet::libraryVersion() +
                                          " (kernels: " + bpnet::kernelsInUse() + ")");
    app.require_subcommand(1);
    TrainOptions train;
    EvaluateOptions evaluate;
    PredictOptions predict;
    std::string delimiter = ",", scheme = "scaled", layout = "targets-first", scale = "minmax";
    addTrain(app, train, delimiter, scheme, layout, scale);
    addEvaluate(app, evaluate);
    addPredict(app, predict);
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "train" && first != "evaluate" &&
        first != "predict") {
        std::fprintf(stderr,
                     "bpnet: there is no command %s; the commands are train, evaluate and "
                     "predict (bpnet --help says more)\n",
                     first.c_str());
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr,
                     "bpnet: %s\nRun 'bpnet --help' or 'bpnet COMMAND --help' for the options.\n",
                     error.what());
        return 2;
    }
    // A write to a pipe whose reader is gone fails with EPIPE, which the
    // commands report, instead of ending the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const int status = run(app, train, evaluate, predict);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            throw UserError(std::string("standard output: cannot be written: ") +
                            std::strerror(errno));
        }
        return status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "bpnet: out of memory\n");
        return 1;
    } catch (const std::exception& error) { // UserError, FileError and NetworkFileError among them
        std::fprintf(stderr, "bpnet: %s\n", error.what());
        return 1;
    }
}
