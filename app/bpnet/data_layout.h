// How the columns of a CSV file become a network's inputs and outputs: a
// target column of numbers is a regression output, scaled into -0.9 ... 0.9
// for training and back for reports; a target column of anything else is a
// class, one output per class (1 for the row's class, 0 for the others,
// classes in sorted order); every other column is an input, scaled to
// -1 ... 1 from the training data's least and greatest value unless
// scaling is off. The layout is measured in one pass over the training data
// and kept in the model file's notes, so that evaluate and predict apply
// the same mapping.
#pragma once

#include "csv_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bpnet::cli {

enum class ColumnRole { Input, ClassTarget, NumberTarget, Ignored };

struct Column {
    std::string name; // the header's cell, or "column N"
    ColumnRole role = ColumnRole::Input;
    double least = 0, greatest = 0;   // in the training data: inputs and number targets
    std::vector<std::string> classes; // class targets: every class, sorted

    bool isTarget() const {
        return role == ColumnRole::ClassTarget || role == ColumnRole::NumberTarget;
    }
    int outputCount() const;
    double scaledInput(double value, bool scaleInputs) const;
    double scaledTarget(double value) const;
    double targetOfOutput(double output) const; // scaledTarget undone
};

// What the command line says of the data.
struct DataOptions {
    char delimiter = ',';
    std::optional<bool> header;       // unset: detected
    std::vector<std::string> targets; // names or numbers from 1; none: the last column
    std::vector<std::string> ignored;
    bool scaleInputs = true;
};

// A cell's number: a decimal as people write it, a leading '+' allowed,
// blanks around it already trimmed; false for anything else, infinities and
// not-a-number included.
bool readNumber(std::string_view cell, double& value);

class DataLayout {
public:
    // The training data's columns and statistics, from one pass over `file`,
    // which messages call `name` (where it is a copy of the user's data) or
    // by its path. Throws UserError, naming the file, line and column, for a
    // ragged row, an input cell that is not a number, an unknown target
    // column, a file without data rows or a class column with only one class.
    static DataLayout measure(const std::string& file, const DataOptions& options,
                              const std::string& name = "");

    // The layout kept in a model file's notes; throws UserError naming the
    // model where they hold none, and the note's line where one is broken
    // or the notes leave a setting out or name no input or no target.
    static DataLayout fromNotes(const std::vector<std::string>& notes, const std::string& model);
    std::vector<std::string> notes() const;

    int inputCount() const;
    int outputCount() const;

    // The values of one row of a file whose columns are `columns`, as a
    // sample line holds them: the targets, then the inputs. Throws UserError
    // for a cell that the layout cannot take.
    void sampleOf(const CsvRow& row, const std::string& path, std::vector<float>& targets,
                  std::vector<float>& inputs) const;

    // The inputs alone, from the row's columns `source` gives for the
    // layout's (ColumnMatch), or from the layout's own where it is null.
    void inputsOf(const CsvRow& row, const std::vector<int>* source, const std::string& path,
                  std::vector<float>& inputs) const;

    std::vector<Column> columns;
    char delimiter = ',';
    bool header = false;
    bool scaleInputs = true;
    long rows = 0; // of the training data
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

// The notes of a model trained on a sample file with that layout, and the
// layout that such notes give; none where the notes are not of such a
// model. Throws UserError, naming the model and the note's line, where
// they are such a model's but broken.
std::vector<std::string> sampleNotes(int layout);
std::optional<int> sampleLayoutOf(const std::vector<std::string>& notes, const std::string& model);

} // namespace bpnet::cli
