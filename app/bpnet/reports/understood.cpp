/*
 * Puts into words what was read from the data and what will be trained. whatWasUnderstood() joins
 * the lines in a fixed order: the rows, the inputs and targets, the held-out rows, the networks.
 * For a CSV file the columns are described one by one by the helpers above it; a sample file gives
 * only its counts. Nothing is printed here: the text goes back to the caller.
 */
#include "reports/understood.h"

#include "reports/number_text.h"

#include <cstdio>

namespace bpnet::cli {
namespace {

// Six significant digits, for reading and not for reading back: 1234567 becomes "1.23457e+06".
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// "a, b and c", at most `most` of them, and how many more.
std::string names(const std::vector<std::string>& all, std::size_t most) {
    std::string text;
    const std::size_t shown = std::min(all.size(), most);
    for (std::size_t i = 0; i < shown; ++i) {
        // The last name gets " and " only where none is left out, since otherwise the count brings
        // its own: ten names with `most` 8 end in ", " and the eighth, then " and 2 more".
        const bool last = i + 1 == shown && shown == all.size();
        text += (i == 0 ? "" : last ? " and " : ", ") + all[i];
    }
    if (shown < all.size()) {
        text += " and " + std::to_string(all.size() - shown) + " more";
    }
    return text;
}

std::string inputsLine(const DataLayout& layout) {
    std::vector<std::string> inputs;
    for (const Column& column : layout.columns) {
        if (column.role == ColumnRole::Input) {
            inputs.push_back(column.name);
        }
    }
    const char* scaling = layout.scaling == Scaling::Standard ? "standardised"
                          : layout.scaling == Scaling::MinMax ? "scaled to -1 ... 1"
                                                              : "as they are";
    return "  inputs: " + std::to_string(inputs.size()) + " columns of numbers, " + scaling + ": " +
           names(inputs, 8) + "\n";
}

std::string targetLine(const DataLayout& layout, const Column& column) {
    // Any other role is described as a class, so the caller passes only columns that are targets.
    // The range -0.9 ... 0.9 is fixed text here, while the class values come from the layout.
    if (column.role == ColumnRole::NumberTarget) {
        return "  target: " + column.name + ", a number from " + shortNumber(column.least) +
               " to " + shortNumber(column.greatest) + " (trained as -0.9 ... 0.9)\n";
    }
    return "  target: " + column.name + ", a class of " + std::to_string(column.classes.size()) +
           ": " + names(column.classes, 6) + " (trained as " + shortNumber(layout.classOn) +
           " for the row's class, " + shortNumber(layout.classOff) + " for the others)\n";
}

std::string heldOutLine(const TrainingData& data, const TrainOptions& options) {
    const NetworkChoices& n = options.network;
    // A separate validation file goes before any fold, so it is asked about first.
    if (!n.validationData.empty()) {
        return "  held out: the rows of " + n.validationData + ", watched after every epoch\n";
    }
    // No inner folds although a validation share was asked for means that the rows did not
    // suffice. Returning here also keeps the division by `folds` below from dividing by zero.
    if (data.division.inner == 0) {
        const bool tooFew = n.validation > 0;
        return "  held out: nothing" +
               std::string(tooFew ? " (the rows are too few for a fold of each)" : "") +
               "; every epoch trains on all " + std::to_string(data.rows) +
               " rows and the last is kept\n";
    }
    const Column* stratum = data.csv ? data.csv->stratum() : nullptr;
    const int folds = data.division.inner;
    // Whole-number division, hence "about": 150 rows in 4 folds give 37.
    return "  held out: 1 fold of " + std::to_string(folds) + " (about " +
           std::to_string(data.rows / folds) + " rows" +
           (stratum ? ", each class in its share" : "") + ")" +
           (n.networks > 1 ? ", another for each network" : "") + ", watched after every epoch\n";
}

} // namespace

// {4, 8, 3} gives "4, 8 and 3" as a sentence, else "4,8,3" without blanks; an empty list gives an
// empty text.
std::string listed(const std::vector<int>& sizes, bool sentence) {
    std::string text;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const char* separator = !sentence ? "," : i + 1 == sizes.size() ? " and " : ", ";
        text += (i == 0 ? "" : separator) + std::to_string(sizes[i]);
    }
    return text;
}

std::string shapeOf(const std::vector<int>& sizes) {
    std::string text;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        text += (i == 0 ? "" : "-") + std::to_string(sizes[i]);
    }
    return text;
}

std::string whatWasUnderstood(const TrainingData& data, const TrainOptions& options,
                              const std::vector<int>& sizes, int threads) {
    std::string text = options.data + ": " + std::to_string(data.rows) + " rows\n";
    if (data.csv) {
        const DataLayout& layout = *data.csv;
        text += inputsLine(layout);
        if (layout.bias) {
            text += "  bias: an input of 1 for every row\n";
        }
        for (const Column& column : layout.columns) {
            if (column.isTarget()) {
                text += targetLine(layout, column);
            }
        }
    } else {
        // Without a CSV layout `data.samples` must be set, as it is read unchecked. `data.inputs`
        // includes the bias, which is taken off here and named apart.
        text += "  a sample file: " + std::to_string(data.inputs - (data.samples->bias ? 1 : 0)) +
                " inputs" + (data.samples->bias ? " and a bias input of 1" : "") + ", " +
                std::to_string(data.outputs) + " targets\n";
    }
    text += heldOutLine(data, options);
    const NetworkChoices& n = options.network;
    // The threads are named only for several networks.
    text += "  networks: " + std::to_string(n.networks) + " of " + shapeOf(sizes) +
            (n.networks > 1 ? ", their outputs averaged, trained on " + std::to_string(threads) +
                                  (threads == 1 ? " thread" : " threads")
                            : std::string()) +
            "; " + std::to_string(n.epochs) + " epochs at most, learning rate " +
            shortNumber(n.rate) + ", momentum " + shortNumber(n.momentum) +
            (n.shuffle ? ", shuffled" : ", in file order") + "\n";
    return text;
}

} // namespace bpnet::cli
