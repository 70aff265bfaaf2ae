/*
 * Adds up how well outputs match targets, row by row, and reports the sums as text or JSON.
 * scoresOf or sampleScores lays out one empty Score per figure, addSample then feeds each row into
 * all of them, and printScores and scoreJson turn the totals into means and ratios. addSample
 * finds its Score by position, so the scores must come from the same layout, in the same order, as
 * the one it is given. Classes are kept as a confusion table, with the actual class as the row and
 * the predicted one as the column.
 */
#include "models/scores.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bpnet::cli {
namespace {

Score classScore(const std::string& column, int firstOutput, std::vector<std::string> classes) {
    Score score;
    score.column = column;
    score.firstOutput = firstOutput;
    score.isClass = true;
    // Sized before the names are moved away, as `classes` is unspecified after that.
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

std::string percent(long part, long whole) {
    char text[32];
    // A class that never occurred or was never predicted has no ratio, so a dash stands in for a
    // division by zero.
    if (whole == 0) {
        return "-";
    }
    std::snprintf(text, sizeof text, "%.2f%%", 100.0 * part / whole);
    return text;
}

// The same empty case as in percent, but as null, since JSON has no NaN.
std::string jsonRatio(long part, long whole) {
    return whole == 0 ? "null" : jsonNumber(double(part) / whole);
}

} // namespace

// The diagonal of the table, where the actual and the predicted class agree; 0 for a number's
// score, which has no classes.
long Score::correct() const {
    long sum = 0;
    for (std::size_t c = 0; c < classes.size(); ++c) {
        sum += confusion[c][c];
    }
    return sum;
}

// A row's sum, the divisor of recall.
long Score::actual(std::size_t c) const {
    long sum = 0;
    for (const long n : confusion[c]) {
        sum += n;
    }
    return sum;
}

// A column's sum, the divisor of precision.
long Score::predicted(std::size_t c) const {
    long sum = 0;
    for (const auto& row : confusion) {
        sum += row[c];
    }
    return sum;
}

// The first of equal values wins: 0.2, 0.7, 0.7 gives 1. An empty range gives 0.
std::size_t highest(const float* values, std::size_t count) {
    return static_cast<std::size_t>(std::max_element(values, values + count) - values);
}

std::vector<Score> scoresOf(const DataLayout& layout) {
    std::vector<Score> scores;
    int output = 0;
    for (const Column& column : layout.columns) {
        if (column.role == ColumnRole::ClassTarget) {
            scores.push_back(classScore(column.name, output, column.classes));
        } else if (column.role == ColumnRole::NumberTarget) {
            scores.push_back(numberScore(column.name, output));
        }
        // Added for every column, so that firstOutput is the target's place in the network's
        // outputs: a class target with 3 outputs, then a number, start at 0 and 3.
        output += column.outputCount();
    }
    return scores;
}

std::vector<Score> sampleScores(int outputs) {
    std::vector<Score> scores;
    for (int i = 0; i < outputs; ++i) {
        scores.push_back(numberScore("output " + std::to_string(i + 1), i));
    }
    // Several outputs are also scored as a choice among classes, so 3 outputs make 4 scores; with
    // a single output the highest would always be right.
    if (outputs > 1) {
        std::vector<std::string> classes;
        for (int i = 0; i < outputs; ++i) {
            classes.push_back(std::to_string(i + 1));
        }
        scores.push_back(classScore("highest output", 0, classes));
    }
    return scores;
}

void addNumber(Score& score, double predicted, double actual) {
    const double difference = predicted - actual;
    // Only sums are kept here; dividing by `rows` waits until the figures are reported.
    score.squared += difference * difference;
    score.absolute += std::fabs(difference);
    ++score.rows;
}

void addClass(Score& score, const float* outputs, std::size_t actual) {
    // `actual` is used as an index unchecked and must be below the number of classes.
    ++score.confusion[actual][highest(outputs + score.firstOutput, score.classes.size())];
    ++score.rows;
}

void addSample(std::vector<Score>& scores, const DataLayout* layout, const float* outputs,
               const float* targets) {
    std::size_t s = 0;
    if (!layout) {
        // Undoes the layout of sampleScores: 4 scores mean 3 outputs and the class score last, 1
        // score means one output and no class score.
        const std::size_t count = scores.size() > 1 ? scores.size() - 1 : 1;
        for (; s < count; ++s) {
            addNumber(scores[s], outputs[s], targets[s]);
        }
        if (s < scores.size()) {
            // The actual class is the position of the highest target, found by the same tie rule
            // as the prediction.
            addClass(scores[s], outputs, highest(targets, count));
        }
        return;
    }
    for (const Column& column : layout->columns) {
        if (!column.isTarget()) {
            continue;
        }
        // `s` advances at targets only, in step with scoresOf, which made no score for other
        // columns.
        Score& score = scores[s++];
        const int at = score.firstOutput;
        if (column.role == ColumnRole::ClassTarget) {
            addClass(score, outputs, highest(targets + at, column.classes.size()));
        } else {
            // Output and target both go through the column's conversion before they are
            // subtracted, so the error is measured on the converted values.
            addNumber(score, column.targetOfOutput(outputs[at]),
                      column.targetOfOutput(targets[at]));
        }
    }
}

void printScores(const std::vector<Score>& scores, const std::string& data) {
    // Needs at least one score. The first one's row count speaks for all, as addSample adds each
    // row to every score.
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
        // One width serves all columns, at least that of the longest heading, so that names,
        // counts and percentages line up.
        int width = 9; // "precision"
        for (const std::string& name : score.classes) {
            width = std::max(width, static_cast<int>(name.size()));
        }
        std::printf("  %-*s", width, "actual");
        for (const std::string& name : score.classes) {
            std::printf(" %*s", width, name.c_str());
        }
        std::printf(" %*s\n", width, "recall");
        for (std::size_t a = 0; a < score.classes.size(); ++a) {
            std::printf("  %-*s", width, score.classes[a].c_str());
            for (const long n : score.confusion[a]) {
                std::printf(" %*ld", width, n);
            }
            // Recall ends each actual class's row, while precision belongs to the columns and so
            // gets a line of its own below.
            std::printf(" %*s\n", width, percent(score.confusion[a][a], score.actual(a)).c_str());
        }
        std::printf("  %-*s", width, "precision");
        for (std::size_t p = 0; p < score.classes.size(); ++p) {
            std::printf(" %*s", width, percent(score.confusion[p][p], score.predicted(p)).c_str());
        }
        std::printf("\n");
    }
}

// The text starts with a comma and has no braces: the caller puts it inside an object that already
// has a member.
std::string scoreJson(const Score& score) {
    if (!score.isClass) {
        return ", \"kind\": \"number\", \"mean_squared_error\": " +
               jsonNumber(score.meanSquared()) +
               ", \"mean_absolute_error\": " + jsonNumber(score.meanAbsolute());
    }
    std::string classes, confusion, precision, recall;
    // Here c is the actual class for the table's row and recall, but the predicted one for
    // precision. With rows 8, 2 and 1, 9, the first class has precision 8/9 and recall 8/10, and
    // the accuracy is 17/20.
    for (std::size_t c = 0; c < score.classes.size(); ++c) {
        const char* comma = c ? ", " : "";
        classes += comma + jsonString(score.classes[c]);
        std::string counts;
        for (std::size_t p = 0; p < score.classes.size(); ++p) {
            counts += (p ? ", " : "") + std::to_string(score.confusion[c][p]);
        }
        confusion += comma + ("[" + counts + "]");
        precision += comma + jsonRatio(score.confusion[c][c], score.predicted(c));
        recall += comma + jsonRatio(score.confusion[c][c], score.actual(c));
    }
    return ", \"kind\": \"class\", \"classes\": [" + classes +
           "], \"accuracy\": " + jsonRatio(score.correct(), score.rows) +
           ", \"correct\": " + std::to_string(score.correct()) + ", \"confusion\": [" + confusion +
           "], \"precision\": [" + precision + "], \"recall\": [" + recall + "]";
}

} // namespace bpnet::cli
