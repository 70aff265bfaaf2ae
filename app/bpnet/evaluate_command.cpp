// bpnet evaluate: a model's answers to every row of a data file, scored.
// Class targets: accuracy, the confusion matrix and each class's precision
// and recall, the highest output taken as the class. Number targets: mean
// squared and mean absolute error in the data's own units.
#include "commands.h"
#include "errors.h"
#include "fast/number_scan.h"
#include "model.h"
#include "sample_file.h"

#include <algorithm>
#include <bpnet/sample_reader.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bpnet::cli {
namespace {

// The running tally of one target. A class target fills the confusion matrix, a number target the
// two error sums, and both count their rows. The sums become means only when printed.
struct Score {
    std::string column;
    int firstOutput = 0;
    bool isClass = false;
    std::vector<std::string> classes;
    std::vector<std::vector<long>> confusion; // [actual][predicted]
    double squared = 0, absolute = 0;         // number targets
    long rows = 0;

    long correct() const {
        long sum = 0;
        for (std::size_t c = 0; c < classes.size(); ++c) {
            sum += confusion[c][c];
        }
        return sum;
    }
    // A row of the matrix summed: how often the class occurs in the data, which recall is divided
    // by.
    long actual(std::size_t c) const {
        long sum = 0;
        for (const long n : confusion[c]) {
            sum += n;
        }
        return sum;
    }
    // A column of the matrix summed: how often the model chose the class, which precision is
    // divided by. It is 0 for a class never chosen.
    long predicted(std::size_t c) const {
        long sum = 0;
        for (const auto& row : confusion) {
            sum += row[c];
        }
        return sum;
    }
};

// Of equal values the first wins.
std::size_t highest(const float* outputs, std::size_t count) {
    return static_cast<std::size_t>(std::max_element(outputs, outputs + count) - outputs);
}

Score classScore(const std::string& column, int firstOutput, std::vector<std::string> classes) {
    Score score;
    score.column = column;
    score.firstOutput = firstOutput;
    score.isClass = true;
    // Must run before classes is moved from below, as its size shapes the matrix.
    score.confusion.assign(classes.size(), std::vector<long>(classes.size(), 0));
    score.classes = std::move(classes);
    return score;
}

Score numberScore(const std::string& column, int output) {
    Score score;
    score.column = column;
    score.firstOutput = output;
    return score;
}

void addNumber(Score& score, double predicted, double actual) {
    const double difference = predicted - actual;
    score.squared += difference * difference;
    score.absolute += std::fabs(difference);
    ++score.rows;
}

// The highest output is sought among this target's own outputs, and its place counts from
// firstOutput, so it serves directly as the predicted class's index.
void addClass(Score& score, const float* outputs, std::size_t actual) {
    ++score.confusion[actual][highest(outputs + score.firstOutput, score.classes.size())];
    ++score.rows;
}

// Builds one score per target column, then runs the model on each row and adds to all of them.
// Scores are laid out as the outputs are: a class column of three classes followed by a number
// column gives first outputs 0 and 3.
std::vector<Score> scoreCsv(Model& model, const std::string& path) {
    const DataLayout& layout = model.layout;
    std::vector<Score> scores;
    int output = 0;
    for (const Column& column : layout.columns) {
        if (column.role == ColumnRole::ClassTarget) {
            scores.push_back(classScore(column.name, output, column.classes));
        } else if (column.role == ColumnRole::NumberTarget) {
            scores.push_back(numberScore(column.name, output));
        }
        output += column.outputCount();
    }
    CsvFile csv(path, layout.delimiter);
    CsvRow row;
    if (!csv.next(row)) {
        throw UserError(path + ": holds no data rows");
    }
    // Targets are required, as there is nothing to score against without them.
    const ColumnMatch match = matchColumns(layout, row, path, true);
    // With a header, the row is replaced by the first data row; otherwise it already holds one.
    // Either way the loop below starts with a row in hand, hence the do-while, and every score
    // ends with at least one row.
    if (match.hasHeader && !csv.next(row)) {
        throw UserError(path + ": holds no data rows, only its header");
    }
    RowMapping mapping(layout);
    std::vector<float> inputs, targets;
    do {
        mapping.sampleOf(row, path, inputs, targets); // checks every cell
        const float* outputs = model.run(inputs);
        // Steps through the scores alongside the target columns. This pairs them rightly only
        // because the scores were made in the same column order.
        std::size_t s = 0;
        for (std::size_t i = 0; i < layout.columns.size(); ++i) {
            const Column& column = layout.columns[i];
            if (column.role == ColumnRole::ClassTarget) {
                addClass(scores[s++], outputs, static_cast<std::size_t>(mapping.classOf(i)));
            } else if (column.role == ColumnRole::NumberTarget) {
                double actual;
                // Takes the cell's own number, not the scaled target, and the output is scaled
                // back below, so the error is in the data's units. For a range of 0 to 100, an
                // output off by 0.09 is an error of 0.09 / 1.8 * 100 = 5.
                fast::numberIn(row, i, actual);
                const int at = scores[s].firstOutput;
                addNumber(scores[s++], column.targetOfOutput(outputs[at]), actual);
            }
        }
    } while (csv.next(row));
    return scores;
}

// A sample file: each output a number target, and with two outputs or more
// the highest output also taken as a class.
std::vector<Score> scoreSamples(Model& model, const std::string& path) {
    SampleReader file(path.c_str());
    refuseIfUnread(file, path);
    const int outputs = model.outputCount();
    std::vector<Score> scores;
    for (int i = 0; i < outputs; ++i) {
        scores.push_back(numberScore("output " + std::to_string(i + 1), i));
    }
    if (outputs > 1) {
        std::vector<std::string> classes;
        for (int i = 0; i < outputs; ++i) {
            classes.push_back(std::to_string(i + 1));
        }
        // Stays last, so that scores[i] is output i's for every output and scores.back() is the
        // class score. Its classes are the output numbers, from 1.
        scores.push_back(classScore("highest output", 0, classes));
    }
    // The model's input count includes the bias input where there is one; the line reader is given
    // the count without it.
    const int bias = model.samples->bias ? 1 : 0;
    SampleLines lines(model.inputCount() - bias, outputs, *model.samples);
    std::vector<float> inputs, targets;
    for (std::string_view line; file.nextSample(line);) {
        lines.valuesOf(line, inputs, targets);
        const float* result = model.run(inputs);
        for (int i = 0; i < outputs; ++i) {
            // Compared as they stand, since a sample file has no column ranges to scale back by.
            addNumber(scores[i], result[i], targets[i]);
        }
        if (outputs > 1) {
            // The actual class is the highest target value; where several are equal, the first of
            // them counts.
            addClass(scores.back(), result,
                     highest(targets.data(), static_cast<std::size_t>(outputs)));
        }
    }
    // Checked again because the loop ends at whatever makes nextSample return false.
    refuseIfUnread(file, path);
    // Also keeps the printing functions from dividing by a row count of zero.
    if (scores.front().rows == 0) {
        throw UserError(path + ": holds no sample before its first empty line");
    }
    return scores;
}

// 3 of 8 gives "37.50%". A dash stands where there is nothing to divide by, such as the precision
// of a class never predicted.
std::string percent(long part, long whole) {
    char text[32];
    if (whole == 0) {
        return "-";
    }
    std::snprintf(text, sizeof text, "%.2f%%", 100.0 * part / whole);
    return text;
}

void printTable(const std::vector<Score>& scores, const std::string& data) {
    std::printf("%s: %ld rows\n", data.c_str(), scores.front().rows);
    for (const Score& score : scores) {
        if (!score.isClass) {
            std::printf("%s: mean squared error %.6g, mean absolute error %.6g\n",
                        score.column.c_str(), score.squared / score.rows,
                        score.absolute / score.rows);
            continue;
        }
        std::printf("%s: accuracy %s (%ld of %ld)\n", score.column.c_str(),
                    percent(score.correct(), score.rows).c_str(), score.correct(), score.rows);
        // Every column shares one width, that of the longest class name, and at least 9, which
        // also holds "100.00%".
        int width = 9; // "precision"
        for (const std::string& name : score.classes) {
            width = std::max(width, static_cast<int>(name.size()));
        }
        std::printf("  %-*s", width, "actual");
        for (const std::string& name : score.classes) {
            std::printf(" %*s", width, name.c_str());
        }
        std::printf(" %*s\n", width, "recall");
        // One line per actual class, its cells being the predicted classes, with recall at the
        // end. Precision belongs to the predicted classes, so it forms the bottom line under their
        // columns.
        for (std::size_t a = 0; a < score.classes.size(); ++a) {
            std::printf("  %-*s", width, score.classes[a].c_str());
            for (const long n : score.confusion[a]) {
                std::printf(" %*ld", width, n);
            }
            std::printf(" %*s\n", width, percent(score.confusion[a][a], score.actual(a)).c_str());
        }
        std::printf("  %-*s", width, "precision");
        for (std::size_t p = 0; p < score.classes.size(); ++p) {
            std::printf(" %*s", width, percent(score.confusion[p][p], score.predicted(p)).c_str());
        }
        std::printf("\n");
    }
}

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string jsonNumber(double value) {
    char text[32];
    // JSON has no infinity or not-a-number, so null takes their place.
    if (!std::isfinite(value)) {
        return "null";
    }
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A fraction, not a percentage: 3 of 4 gives 0.75. The cast avoids integer division, and null
// marks the cases where the table prints a dash.
std::string jsonRatio(long part, long whole) {
    return whole == 0 ? "null" : jsonNumber(double(part) / whole);
}

void printJson(const std::vector<Score>& scores, const EvaluateOptions& options) {
    std::string json = "{\"model\": " + jsonString(options.model) +
                       ", \"data\": " + jsonString(options.data) +
                       ", \"rows\": " + std::to_string(scores.front().rows) + ", \"targets\": [";
    for (std::size_t s = 0; s < scores.size(); ++s) {
        const Score& score = scores[s];
        // The std::string makes this a joining of strings; two plain literals cannot be added.
        json += std::string(s ? ", " : "") + "{\"column\": " + jsonString(score.column);
        if (!score.isClass) {
            json += ", \"kind\": \"number\", \"mean_squared_error\": " +
                    jsonNumber(score.squared / score.rows) +
                    ", \"mean_absolute_error\": " + jsonNumber(score.absolute / score.rows) + "}";
            continue;
        }
        std::string classes, confusion, precision, recall;
        for (std::size_t c = 0; c < score.classes.size(); ++c) {
            const char* comma = c ? ", " : "";
            classes += comma + jsonString(score.classes[c]);
            std::string counts;
            for (std::size_t p = 0; p < score.classes.size(); ++p) {
                counts += (p ? ", " : "") + std::to_string(score.confusion[c][p]);
            }
            // The brackets are joined to the counts first, as comma is a plain pointer that cannot
            // be added to a literal.
            confusion += comma + ("[" + counts + "]");
            precision += comma + jsonRatio(score.confusion[c][c], score.predicted(c));
            recall += comma + jsonRatio(score.confusion[c][c], score.actual(c));
        }
        json += ", \"kind\": \"class\", \"classes\": [" + classes +
                "], \"accuracy\": " + jsonRatio(score.correct(), score.rows) +
                ", \"correct\": " + std::to_string(score.correct()) + ", \"confusion\": [" +
                confusion + "], \"precision\": [" + precision + "], \"recall\": [" + recall + "]}";
    }
    // Passed as an argument, not as the format, so that a '%' in a column or file name is printed
    // as it is.
    std::printf("%s]}\n", json.c_str());
}

} // namespace

// The model's own kind decides how the data file is read. All rows are scored before anything is
// printed, so a bad row ends in an exception without partial results on the output.
int evaluate(const EvaluateOptions& options) {
    Model model(options.model);
    const std::vector<Score> scores =
        model.samples ? scoreSamples(model, options.data) : scoreCsv(model, options.data);
    if (options.json) {
        printJson(scores, options);
    } else {
        printTable(scores, options.data);
    }
    return 0;
}

} // namespace bpnet::cli
