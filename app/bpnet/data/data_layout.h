// How the columns of a CSV file become a network's inputs and outputs.
// A target column whose first cell is a number is a regression output,
// scaled into -0.9 ... 0.9 for training and back for reports; a target
// column of text, or one named by --class, is a class: one output per
// class, classes in sorted order, the row's class at `classOn` and the
// others at `classOff`. Every other column is an input, standardised (its
// training mean taken off, divided by its standard deviation), scaled to
// -1 ... 1 from its least and greatest value, or kept as it is; a bias
// input of 1 follows the columns' inputs unless it is turned off. The
// layout is measured in one pass over the training data and kept in the
// model file's notes, so that evaluate and predict apply the same mapping
// (sampleOf, the one road from a row to a sample's floats).
#pragma once

#include "data/csv_file.h"
#include "data/fast/class_finder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bpnet::cli {

enum class ColumnRole { Input, ClassTarget, NumberTarget, Ignored };

enum class Scaling {
    Standard, // (value - mean) / standard deviation
    MinMax,   // the least value to -1, the greatest to 1
    None,     // as it is
};

struct Column {
    std::string name; // the header's cell, or "column N"
    ColumnRole role = ColumnRole::Input;
    // In the training data, of inputs and number targets.
    double least = 0, greatest = 0;
    double mean = 0, deviation = 0;   // inputs
    std::vector<std::string> classes; // class targets: every class, sorted
    std::vector<long> classRows;      // class targets: the training rows of each class

    bool isTarget() const {
        return role == ColumnRole::ClassTarget || role == ColumnRole::NumberTarget;
    }
    int outputCount() const;
    double scaledInput(double value, Scaling scaling) const;
    double scaledTarget(double value) const;
    double targetOfOutput(double output) const; // scaledTarget undone
    // Where the row's class `cell` stands among the classes, or -1.
    int classIndex(std::string_view cell) const;
};

// What the command line says of the data.
struct DataOptions {
    char delimiter = ',';
    std::optional<bool> header;       // unset: detected
    std::vector<std::string> targets; // names or numbers from 1; none: the last column
    std::vector<std::string> classes; // targets that are classes, even of numbers
    std::vector<std::string> ignored;
    Scaling scaling = Scaling::Standard;
    bool bias = true;
    float classOn = 0.9f, classOff = -0.9f;
};

// A cell's number: a decimal as people write it, a leading '+' allowed,
// blanks around it already trimmed; false for anything else, infinities and
// not-a-number included. std::from_chars reads it: this is the definition,
// which fast::readNumber (data/fast/number_scan.h) gives in fewer steps.
bool readNumber(std::string_view cell, double& value);

class DataLayout {
public:
    // The training data's columns and statistics, from one pass over `file`,
    // which messages call `name` (where it is a copy of the user's data) or
    // by its path. Throws UserError, naming the file, line and column, for a
    // ragged row, an input cell that is not a number, a cell that is not a
    // number in a target column of numbers, duplicate column names, an
    // unknown target column, a file without data rows, a class column with
    // one class or with more than a few hundred not named by --class.
    static DataLayout measure(const std::string& file, const DataOptions& options,
                              const std::string& name = "");

    // The layout kept in a model file's notes, and the network's members
    // (networks side by side whose outputs are averaged); throws UserError
    // naming the model where they hold none, and the note's line where one
    // is broken or the notes leave a setting out or name no input or no
    // target. Notes of the first format (no bias, classes as 1 and 0, the
    // inputs scaled to -1 ... 1 or kept) read as they were written.
    static DataLayout fromNotes(const std::vector<std::string>& notes, const std::string& model,
                                int& members);
    std::vector<std::string> notes(int members) const;

    int inputCount() const;  // the bias input included
    int outputCount() const; // of one member
    // The column of the first class target, which held-out rows are drawn
    // from evenly; null where no target is a class.
    const Column* stratum() const;

    std::vector<Column> columns;
    char delimiter = ',';
    bool header = false;
    Scaling scaling = Scaling::Standard;
    bool bias = true;
    float classOn = 0.9f, classOff = -0.9f;
    long rows = 0; // of the training data
};

// The road from a row to a sample's floats, made once for a pass over many
// rows: the input columns and their scaling side by side, so that a row's
// inputs are read, scaled and rounded to floats in one loop. Each input is
// Column::scaledInput of the cell's number, rounded to a float; the layout
// must outlive the mapping and stay as it is.
class RowMapping {
public:
    // Of the row's columns `source` gives for the layout's (ColumnMatch),
    // or of the layout's own where it is null.
    explicit RowMapping(const DataLayout& layout, const std::vector<int>* source = nullptr);

    // A row's inputs (the bias last) and targets; throws UserError for a
    // row of another width or a cell that the layout cannot take.
    void sampleOf(const CsvRow& row, const std::string& path, std::vector<float>& inputs,
                  std::vector<float>& targets);
    // The inputs alone; throws UserError for a cell the layout cannot take.
    void inputsOf(const CsvRow& row, const std::string& path, std::vector<float>& inputs);

    // The class of the last row that sampleOf took, of class target
    // `column`: Column::classIndex of its cell.
    int classOf(std::size_t column) const { return classes[column]; }

private:
    const DataLayout& layout;
    std::vector<std::size_t> inputColumns, inputFields; // the layout's, and the row's
    std::vector<double> offset, divisor;                // of each input's scaling
    std::vector<std::size_t> constants;                 // the inputs that scale to 0
    std::vector<double> values;                         // of the row being read
    std::vector<std::size_t> targetColumns;
    std::vector<fast::ClassFinder> finders; // of each class target, in order
    std::vector<int> classes;               // of every column: the last row's class
};

// Where a data file's columns stand, for evaluate and predict: for every
// column of the layout, the data's column, or -1 where the data leaves the
// targets out (allowed only where `targetsRequired` is false). Reads the
// first row to tell a header from data.
struct ColumnMatch {
    std::vector<int> source;
    bool hasHeader = false;
    bool hasTargets = true;
};
ColumnMatch matchColumns(const DataLayout& layout, const CsvRow& first, const std::string& path,
                         bool targetsRequired);

// A model of a sample file of the library's own: the file's layout and
// whether a bias input follows its inputs.
struct SampleModel {
    int layout = 4; // a SampleLayout
    bool bias = false;
};

// The notes of a model trained on a sample file, and the model that such
// notes give, with its members; none where the notes are not of such a
// model. Throws UserError, naming the model and the note's line, where
// they are such a model's but broken.
std::vector<std::string> sampleNotes(const SampleModel& model, int members);
std::optional<SampleModel> sampleModelOf(const std::vector<std::string>& notes,
                                         const std::string& model, int& members);

const char* scalingName(Scaling scaling); // "standard", "minmax", "none"

} // namespace bpnet::cli
