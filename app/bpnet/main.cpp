// bpnet: trains a network on one's own CSV data, shows its progress and
// learning curve, evaluates it and predicts with it.
#include "commands/commands.h"
#include "reports/number_text.h"
#include "system/errors.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <bpnet/library.h>
#include <bpnet/network.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace bpnet::cli;

// The keys are the words that the options accept: IsMember checks against them, and settle() looks
// the value up, so a new entry needs no other change than the help text.
const std::map<std::string, int> schemes = {{"fixed", bpnet::FixedRange},
                                            {"scaled", bpnet::InputScaled},
                                            {"nguyen-widrow", bpnet::NguyenWidrow}};
const std::map<std::string, int> layouts = {{"targets-first", bpnet::TargetsFirst},
                                            {"inputs-first", bpnet::InputsFirst}};

// A delimiter of one character; "tab" and "\t" name the tab.
std::string checkDelimiter(std::string& text) {
    // The text is changed in place, which CLI11 passes on to the option, so settle() finds a real
    // tab. The second form is a backslash and a 't' as typed in a shell.
    if (text == "tab" || text == "\\t") {
        text = "\t";
    }
    // An empty answer means valid, as in every CLI11 check. Size counts bytes, so a character of
    // several bytes in UTF-8 is refused.
    return text.size() == 1 && text != "\"" && text != "\n" && text != "\r"
               ? ""
               : "a delimiter is one character other than a quote or a line break, or \"tab\"";
}

// Checks of option values, which CLI11 reports with exit status 2.
CLI::Validator positiveFinite() {
    return CLI::Validator(
        [](std::string& text) {
            double value;
            // `value` is compared only after readNumber has set it; not-a-number fails the
            // comparison and is refused.
            return readNumber(text, value) && value > 0 ? "" : "must be a number above 0";
        },
        "POSITIVE");
}

CLI::Validator fraction(double least, double greatest, const char* name) {
    // The limits are captured by value, since the check runs during parsing, long after this
    // function has returned. Both ends are allowed.
    return CLI::Validator(
        [=](std::string& text) {
            double value;
            return readNumber(text, value) && value >= least && value <= greatest
                       ? std::string()
                       : "must be a number from " + numberText(least) + " to " +
                             numberText(greatest);
        },
        name);
}

// The words that options take, turned into their values when parsing ends.
struct Words {
    // One object serves train, cross-validate and search, which works because a run takes exactly
    // one command. `keep` starts empty to tell "not given" from either word.
    std::string delimiter = ",", scheme = "scaled", layout = "targets-first", scale = "standard",
                order = "shuffled", keep;
    std::vector<float> classTargets = {0.9f, -0.9f};
};

// The options keep references to `o` and `w`, which must therefore outlive the parsing.
void addDataOptions(CLI::App* command, TrainOptions& o, Words& w) {
    command->add_option("--target", o.columns.targets,
                        "a column to predict, by its name or its number from 1; repeat for "
                        "more (default: the last column)");
    command->add_option("--class", o.columns.classes,
                        "a target column whose values are classes, even where they are "
                        "numbers; repeat for more");
    command->add_option("--ignore", o.columns.ignored, "a column to leave out; repeat for more");
    // Three states: neither flag leaves the field untouched, so the header is detected, and the
    // two flags exclude each other.
    auto* header = command->add_flag_callback(
        "--header", [&o] { o.columns.header = true; },
        "the first row names the columns (default: detected)");
    command
        ->add_flag_callback(
            "--no-header", [&o] { o.columns.header = false; }, "the first row is data")
        ->excludes(header);
    command->add_option("--delimiter", w.delimiter, "field delimiter")
        ->capture_default_str()
        ->check(CLI::Validator(checkDelimiter, "CHAR"));
    command
        ->add_option("--scale", w.scale,
                     "inputs standardised from their mean and standard deviation (standard), "
                     "scaled to -1 ... 1 from their least and greatest value (minmax), or kept "
                     "as they are (none)")
        ->capture_default_str()
        ->check(CLI::IsMember({"standard", "minmax", "none"}));
    command->add_flag_callback(
        "--no-bias", [&o] { o.columns.bias = false; },
        "no bias input (by default an input of 1 follows the data's inputs)");
    // Given as "0.9,-0.9". Exactly two values are demanded because settle() reads both by index.
    command
        ->add_option("--class-targets", w.classTargets,
                     "the targets of a class output: the row's class, the others")
        ->delimiter(',')
        ->expected(2)
        ->capture_default_str();
    // Kept in a variable so that the options below can demand it. The opposite demand, that
    // --samples needs --outputs, is checked in the commands' callbacks.
    auto* samples = command->add_flag("--samples", o.samples,
                                      "DATA is a sample file of the library's own format");
    // The range starts at 1, which leaves 0 free to mean "not given" in those callbacks.
    command->add_option("--outputs", o.outputs, "the targets of each line of a sample file")
        ->needs(samples)
        ->check(CLI::Range(1, 1000000));
    command->add_option("--layout", w.layout, "the order of a sample file's values")
        ->capture_default_str()
        ->needs(samples)
        ->check(CLI::IsMember(layouts));
}

// The settings that a search may list: a value each for train and
// cross-validate, comma-separated lists for search.
void addListableOptions(CLI::App* command, NetworkChoices& n, ValidateOptions* search) {
    // Registers one option either for the list or for the single value, with the same name, text
    // and check. `list` is null unless `search` is set and is used only in that case. The check is
    // applied to each value of a list, so "0.1,0" is refused for --rate.
    const auto add = [&](const char* name, auto& single, auto* list, const char* what,
                         CLI::Validator check) {
        if (search) {
            command->add_option(name, *list, std::string(what) + "; a list of values to try")
                ->delimiter(',')
                ->check(check);
        } else {
            command->add_option(name, single, what)->capture_default_str()->check(check);
        }
    };
    // The pointer must be chosen with the conditional, as &search->epochs may not be formed from a
    // null `search`.
    add("--epochs", n.epochs, search ? &search->epochs : nullptr, "the most passes over the data",
        CLI::Range(1, 1000000000));
    add("--rate", n.rate, search ? &search->rates : nullptr, "learning rate", positiveFinite());
    add("--momentum", n.momentum, search ? &search->momenta : nullptr, "momentum",
        fraction(0, 1, "0...1"));
    // Here 0 is a valid value, as it turns the stopping off, so the range does not start at 1 as
    // for the epochs.
    add("--patience", n.patience, search ? &search->patiences : nullptr,
        "stop after this many epochs without a lower held-out error; 0: never",
        CLI::Range(0, 1000000000));
    add("--networks", n.networks, search ? &search->networks : nullptr,
        "networks trained side by side, each holding out another fold, their outputs averaged",
        CLI::Range(1, 1000));
}

// `search` is null for train and cross-validate. With it, the five listable settings go to its
// lists, and the options below still go to `n` as single values shared by every combination.
void addNetworkOptions(CLI::App* command, NetworkChoices& n, Words& w,
                       ValidateOptions* search = nullptr) {
    addListableOptions(command, n, search);
    command
        ->add_option("--target-error", n.targetError,
                     "stop after the first epoch whose average sample error is this or less")
        ->capture_default_str();
    command
        ->add_option("--rate-adjust", n.rateAdjust,
                     "coefficient of the learning rate's adjustment after every epoch")
        ->capture_default_str();
    command->add_option("--gain", n.gain, "steepness of the activation")
        ->capture_default_str()
        ->check(positiveFinite());
    // Bound to the word, not to the number, so that the default shown in the help is a word too;
    // settle() translates it.
    command->add_option("--init", w.scheme, "first weights: fixed, scaled or nguyen-widrow")
        ->capture_default_str()
        ->check(CLI::IsMember(schemes));
    command->add_option("--init-range", n.initRange, "half-width of the fixed first weights")
        ->capture_default_str();
    command
        ->add_option("--seed", n.seed,
                     "seed of the first weights, the shuffles and the held-out rows")
        ->capture_default_str();
    command->add_option("--order", w.order, "each epoch's order: shuffled anew, or the file's")
        ->capture_default_str()
        ->check(CLI::IsMember({"shuffled", "file"}));
    // The upper limit of 0.5 keeps round(1 / it) at 2 or more: 0.2 makes five folds, 0.5 two.
    command
        ->add_option("--validation", n.validation,
                     "the part of the rows held out and watched after every epoch, a fold of "
                     "round(1 / it), stratified by class; 0 holds out none")
        ->capture_default_str()
        ->check(fraction(0, 0.5, "0...0.5"));
    // Cannot be combined with everything: train's callback refuses it beside --validation, and the
    // two validating commands refuse it altogether.
    command->add_option("--validation-data", n.validationData,
                        "a file of held-out rows, with the training data's columns, instead");
    // Has no default to show, as the default depends on whether rows are held out.
    command
        ->add_option("--keep", w.keep,
                     "the network of the epoch of the lowest held-out error (best), or of the "
                     "last (last); default: best where rows are held out")
        ->check(CLI::IsMember({"best", "last"}));
    command
        ->add_option("--jobs", n.jobs,
                     "threads that train networks at once (default: the cores this process may "
                     "use)")
        ->check(CLI::Range(1, 4096));
}

// Turns the words of the options into their values.
void settle(TrainOptions& o, const Words& w) {
    // checkDelimiter has made sure of one character, and the default is one as well.
    o.columns.delimiter = w.delimiter[0];
    // IsMember lets only three words through, so the last branch is "none".
    o.columns.scaling = w.scale == "standard" ? Scaling::Standard
                        : w.scale == "minmax" ? Scaling::MinMax
                                              : Scaling::None;
    o.columns.classOn = w.classTargets[0];
    o.columns.classOff = w.classTargets[1];
    // at() would throw for an unknown word, but IsMember has already refused it.
    o.network.scheme = schemes.at(w.scheme);
    o.network.shuffle = w.order == "shuffled";
    // Left alone when --keep was not given, so that the choice can still follow from whether rows
    // are held out.
    if (!w.keep.empty()) {
        o.network.keepBest = w.keep == "best";
    }
    o.layout = layouts.at(w.layout);
}

void addTrain(CLI::App& app, TrainOptions& o, Words& w) {
    CLI::App* train = app.add_subcommand("train", "Train networks on a CSV file and save them");
    train
        ->add_option("DATA", o.data, "CSV file of the training data (a sample file with --samples)")
        ->required();
    train->add_option("--model", o.model, "where the trained model goes")->required();
    // A comma separates layers: "32,8" gives two hidden layers of 32 and 8.
    train
        ->add_option("--layers", o.network.hidden,
                     "sizes of the hidden layers, such as 16 or 32,8; the input and output "
                     "layers come from the data")
        ->required()
        ->delimiter(',')
        ->check(CLI::Range(1, 1000000));
    addDataOptions(train, o, w);
    addNetworkOptions(train, o.network, w);
    train->add_option("--history", o.history, "a CSV file of every epoch of every network");
    train->add_option("--plot", o.plot, "a PNG picture of the learning curves (needs gnuplot)")
        ->check(CLI::Validator(
            [](std::string& path) {
                // The size is tested first, since size() - 4 would wrap around for a shorter path;
                // ".png" alone is refused too. For "curve.png", 9 characters, the comparison
                // begins at 5.
                return path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0
                           ? ""
                           : "the picture is a PNG file, whose name ends in .png";
            },
            "FILE.png"));
    train->add_flag("--quiet", o.quiet, "show neither what was understood nor the progress");
    // Runs once train's options are parsed, for rules that span several of them. What it throws is
    // a ParseError, so main ends with status 2. `train` is captured as a pointer by value because
    // the local variable is gone by then.
    train->callback([&o, &w, train] {
        if (o.samples && o.outputs == 0) {
            throw CLI::ValidationError("--samples", "needs --outputs");
        }
        // Asks whether --validation was typed, not for its value, which has a default and would
        // not tell.
        if (!o.network.validationData.empty() && train->count("--validation") > 0) {
            throw CLI::ValidationError("--validation-data", "replaces --validation; give one");
        }
        settle(o, w);
    });
}

// Registers cross-validate or search, which share their code and most options. Each call needs its
// own `o`, as the fields set here differ between the two.
void addValidation(CLI::App& app, ValidateOptions& o, Words& w, bool search) {
    CLI::App* command =
        search ? app.add_subcommand("search", "Try every combination of listed settings, each "
                                              "scored by cross-validation, best first")
               : app.add_subcommand("cross-validate",
                                    "Score the networks' settings by k-fold cross-validation");
    o.search = search;
    // Set before --folds is added, because capture_default_str takes the value that the field
    // holds at that moment for the help.
    o.folds = search ? 5 : 10;
    TrainOptions& t = o.train;
    command->add_option("DATA", t.data, "CSV file of the data (a sample file with --samples)")
        ->required();
    if (search) {
        // Unlike train's --layers this is not split at commas: "--layers 16 --layers 32,8" lists
        // two networks to try, the second with two hidden layers.
        command
            ->add_option("--layers", o.layers,
                         "sizes of the hidden layers, such as 16 or 32,8; repeat for more "
                         "to try")
            ->required();
        command->add_option("--model", o.model,
                            "where the best setting goes, trained on every row as train trains");
    } else {
        command->add_option("--layers", t.network.hidden, "sizes of the hidden layers")
            ->required()
            ->delimiter(',')
            ->check(CLI::Range(1, 1000000));
    }
    addDataOptions(command, t, w);
    // A search hands over `o` itself, whose lists take the listable settings.
    addNetworkOptions(command, t.network, w, search ? &o : nullptr);
    command->add_option("--folds", o.folds, "the folds of the cross-validation")
        ->capture_default_str()
        ->check(CLI::Range(2, 64));
    command->add_flag("--json", o.json, "print the figures as one JSON object");
    // "2/5" is cut at the slash into share 2 of 5. Excluded beside --json, since a share is
    // printed in a format of its own.
    command
        ->add_option_function<std::string>(
            "--part",
            [&o](const std::string& text) {
                const std::size_t slash = text.find('/');
                double index, count;
                // The order matters: without a slash nothing is read, and the numbers are compared
                // only after both were read. They are read as doubles, so the floor tests are what
                // refuses "1.5/3".
                if (slash == std::string::npos || !readNumber(text.substr(0, slash), index) ||
                    !readNumber(text.substr(slash + 1), count) || index < 1 || count < 1 ||
                    index > count || index != std::floor(index) || count != std::floor(count)) {
                    throw CLI::ValidationError("--part", "takes I/P, share I of P, 1 <= I <= P");
                }
                o.partIndex = int(index);
                o.partCount = int(count);
            },
            "run share I of P of the folds and print their figures as JSON lines, for merge")
        ->excludes(command->get_option("--json"));
    command->add_flag("--quiet", t.quiet, "show no progress");
    // The held-out file is refused because each fold is already the held-out part of its own run.
    command->callback([&o, &w] {
        if (o.train.samples && o.train.outputs == 0) {
            throw CLI::ValidationError("--samples", "needs --outputs");
        }
        if (!o.train.network.validationData.empty()) {
            throw CLI::ValidationError("--validation-data",
                                       "the folds hold the rows out; it is train's alone");
        }
        settle(o.train, w);
    });
}

void addMerge(CLI::App& app, MergeOptions& o) {
    CLI::App* merge = app.add_subcommand(
        "merge", "Merge the parts of a cross-validation or a search into its table");
    merge->add_option("PART", o.parts, "the JSON lines of a run with --part; one or more")
        ->required();
    merge->add_flag("--json", o.json, "print the figures as one JSON object");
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

// The options are bound to these fields by reference while the commands are registered.
// Cross-validation and search have an object each, since registering them sets different folds and
// search flags.
struct AllOptions {
    TrainOptions train;
    ValidateOptions crossValidation, search;
    MergeOptions merge;
    EvaluateOptions evaluate;
    PredictOptions predict;
};

// Exactly one command was parsed, so when none of the others matches, it is predict. The result is
// the exit status of the process.
int run(const CLI::App& app, const AllOptions& o) {
    if (app.got_subcommand("train")) {
        return bpnet::cli::train(o.train);
    }
    if (app.got_subcommand("cross-validate")) {
        return bpnet::cli::crossValidate(o.crossValidation);
    }
    if (app.got_subcommand("search")) {
        return bpnet::cli::crossValidate(o.search);
    }
    if (app.got_subcommand("merge")) {
        return bpnet::cli::merge(o.merge);
    }
    const EvaluateOptions& evaluate = o.evaluate;
    const PredictOptions& predict = o.predict;
    if (app.got_subcommand("evaluate")) {
        return bpnet::cli::evaluate(evaluate);
    }
    return bpnet::cli::predict(predict);
}

} // namespace

// Registers the commands, parses, then runs the chosen one. The exit status is 2 for a wrong
// command line, 1 for a failure while running, and otherwise what the command returns.
int main(int argc, char** argv) {
    CLI::App app("bpnet " + std::string(bpnet::libraryVersion()) +
                 ": multilayer perceptrons trained by on-line back-propagation, on your own data");
    app.set_version_flag("--version", std::string("bpnet ") + bpnet::libraryVersion() +
                                          " (kernels: " + bpnet::kernelsInUse() + ")");
    // Exactly one command, on which run() and the shared `words` rely.
    app.require_subcommand(1);
    // Both must live until run() has returned: the options and callbacks registered below refer to
    // them.
    AllOptions options;
    Words words;
    addTrain(app, options.train, words);
    addValidation(app, options.crossValidation, words, false);
    addValidation(app, options.search, words, true);
    addMerge(app, options.merge);
    addEvaluate(app, options.evaluate);
    addPredict(app, options.predict);
    // Caught before the parser so that a mistyped command gets a message listing the real ones. A
    // first argument that begins with '-', such as --help, and an empty one are left to the
    // parser. The list must be kept in step with the commands registered above.
    const std::string first = argc > 1 ? argv[1] : "";
    const auto commands = {"train", "cross-validate", "search", "merge", "evaluate", "predict"};
    if (!first.empty() && first[0] != '-' &&
        std::find(commands.begin(), commands.end(), first) == commands.end()) {
        std::fprintf(stderr,
                     "bpnet: there is no command %s; the commands are train, cross-validate, "
                     "search, merge, evaluate and predict (bpnet --help says more)\n",
                     first.c_str());
        return 2;
    }
    try {
        // Also runs the callback of the chosen command, so its options are settled when this
        // returns.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // The requests for help and the version are ParseErrors in CLI11 as well, so they must be
        // caught before the general case, which would report them as mistakes with status 2.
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
        const int status = run(app, options);
        // Output may still sit in the buffer, and a full disk would show only at exit, too late
        // for the status. ferror also catches an earlier failed write when the last flush has
        // nothing left to do.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            throw UserError(std::string("standard output: cannot be written: ") +
                            std::strerror(errno));
        }
        return status;
    } catch (const std::bad_alloc&) {
        // Must come before std::exception, from which bad_alloc derives, to give this plain
        // message instead of the library's what().
        std::fprintf(stderr, "bpnet: out of memory\n");
        return 1;
    } catch (const std::exception& error) { // UserError, FileError and NetworkFileError among them
        std::fprintf(stderr, "bpnet: %s\n", error.what());
        return 1;
    }
}
