// The scores of a model's answers, target by target: for a class target,
// the confusion matrix (accuracy, each class's precision and recall), the
// highest output taken as the class; for a number target, the mean squared
// and mean absolute error in the data's own units. evaluate prints them for
// a data file, cross-validate and search for the folds of a table.
#pragma once

#include "data/data_layout.h"
#include "reports/json.h"

#include <string>
#include <vector>

namespace bpnet::cli {

struct Score {
    std::string column;
    int firstOutput = 0;
    bool isClass = false;
    std::vector<std::string> classes;
    std::vector<std::vector<long>> confusion; // [actual][predicted]
    double squared = 0, absolute = 0;         // number targets
    long rows = 0;

    long correct() const;
    long actual(std::size_t c) const;
    long predicted(std::size_t c) const;
    double accuracy() const { return rows ? double(correct()) / rows : 0; }
    double meanSquared() const { return squared / rows; }
    double meanAbsolute() const { return absolute / rows; }
};

// The empty scores of a layout's targets, in the order of its outputs.
std::vector<Score> scoresOf(const DataLayout& layout);
// The empty scores of a sample file's outputs: each a number, and with two
// or more the highest output also taken as a class.
std::vector<Score> sampleScores(int outputs);

void addNumber(Score& score, double predicted, double actual);
void addClass(Score& score, const float* outputs, std::size_t actual);
std::size_t highest(const float* values, std::size_t count);

// Adds a sample's answer `outputs` to the scores, its targets as a sample
// table holds them (a class's at the highest target, a number scaled as
// the layout scales it; a sample file's as they are, `layout` null).
void addSample(std::vector<Score>& scores, const DataLayout* layout, const float* outputs,
               const float* targets);

void printScores(const std::vector<Score>& scores, const std::string& data);
// The scores' figures as JSON members of a target's object, after its column.
std::string scoreJson(const Score& score);

} // namespace bpnet::cli
