// bpnet evaluate: a model's answers to every row of a data file, scored.
// Class targets: accuracy, the confusion matrix and each class's precision
// and recall, the highest output taken as the class. Number targets: mean
// squared and mean absolute error in the data's own units.
#include "commands/commands.h"
#include "data/fast/number_scan.h"
#include "data/sample_file.h"
#include "models/answer_batches.h"
#include "models/model.h"
#include "models/scores.h"
#include "system/errors.h"

#include <algorithm>
#include <bpnet/sample_reader.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bpnet::cli {
namespace {

// A row's truths, kept until its answer is known: each target column's
// class, or its number.
void truthsOf(const DataLayout& layout, const RowMapping& mapping, const CsvRow& row,
              std::vector<double>& truths) {
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const Column& column = layout.columns[i];
        if (column.role == ColumnRole::ClassTarget) {
            truths.push_back(mapping.classOf(i));
        } else if (column.role == ColumnRole::NumberTarget) {
            double actual = 0;
            fast::numberIn(row, i, actual); // sampleOf has read it
            truths.push_back(actual);
        }
    }
}

void addScores(std::vector<Score>& scores, const DataLayout& layout, const float* outputs,
               const double* truths) {
    std::size_t s = 0;
    for (const Column& column : layout.columns) {
        if (column.role == ColumnRole::ClassTarget) {
            addClass(scores[s], outputs, static_cast<std::size_t>(truths[s]));
            ++s;
        } else if (column.role == ColumnRole::NumberTarget) {
            const int at = scores[s].firstOutput;
            addNumber(scores[s], column.targetOfOutput(outputs[at]), truths[s]);
            ++s;
        }
    }
}

// The rows run a batch at a time, and are scored in their order.
std::vector<Score> scoreCsv(Model& model, const std::string& path) {
    const DataLayout& layout = model.layout;
    std::vector<Score> scores = scoresOf(layout);
    CsvFile csv(path, layout.delimiter);
    CsvRow row;
    if (!csv.next(row)) {
        throw UserError(path + ": holds no data rows");
    }
    const ColumnMatch match = matchColumns(layout, row, path, true);
    if (match.hasHeader && !csv.next(row)) {
        throw UserError(path + ": holds no data rows, only its header");
    }
    RowMapping mapping(layout);
    std::vector<float> inputs, targets;
    std::vector<double> truths; // one a score
    auto batches =
        answerBatches<double>(model, scores.size(), [&](const float* answer, const double* truth) {
            addScores(scores, layout, answer, truth);
        });
    do {
        mapping.sampleOf(row, path, inputs, targets); // checks every cell
        truths.clear();
        truthsOf(layout, mapping, row, truths);
        batches.add(inputs.data(), truths.data());
    } while (csv.next(row));
    batches.finish();
    return scores;
}

// A sample file: each output a number target, and with two outputs or more
// the highest output also taken as a class.
std::vector<Score> scoreSamples(Model& model, const std::string& path) {
    SampleReader file(path.c_str());
    refuseIfUnread(file, path);
    const int outputs = model.outputCount();
    std::vector<Score> scores = sampleScores(outputs);
    const int bias = model.samples->bias ? 1 : 0;
    SampleLines lines(model.inputCount() - bias, outputs, *model.samples);
    std::vector<float> inputs, targets;
    auto batches = answerBatches<float>(
        model, std::size_t(outputs), [&](const float* result, const float* target) {
            for (int i = 0; i < outputs; ++i) {
                addNumber(scores[i], result[i], target[i]);
            }
            if (outputs > 1) {
                addClass(scores.back(), result, highest(target, static_cast<std::size_t>(outputs)));
            }
        });
    for (std::string_view line; file.nextSample(line);) {
        lines.valuesOf(line, inputs, targets);
        batches.add(inputs.data(), targets.data());
    }
    batches.finish();
    refuseIfUnread(file, path);
    if (scores.front().rows == 0) {
        throw UserError(path + ": holds no sample before its first empty line");
    }
    return scores;
}

void printJson(const std::vector<Score>& scores, const EvaluateOptions& options) {
    std::string json = "{\"model\": " + jsonString(options.model) +
                       ", \"data\": " + jsonString(options.data) +
                       ", \"rows\": " + std::to_string(scores.front().rows) + ", \"targets\": [";
    for (std::size_t s = 0; s < scores.size(); ++s) {
        json += std::string(s ? ", " : "") + "{\"column\": " + jsonString(scores[s].column) +
                scoreJson(scores[s]) + "}";
    }
    std::printf("%s]}\n", json.c_str());
}

} // namespace

int evaluate(const EvaluateOptions& options) {
    Model model(options.model);
    const std::vector<Score> scores =
        model.samples ? scoreSamples(model, options.data) : scoreCsv(model, options.data);
    if (options.json) {
        printJson(scores, options);
    } else {
        printScores(scores, options.data);
    }
    return 0;
}

} // namespace bpnet::cli
