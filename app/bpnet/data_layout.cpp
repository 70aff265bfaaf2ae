/*
 * Turns CSV rows into the numbers a network takes, in two stages. DataLayout::measure reads the
 * data once: the first two rows decide on a header, assignRoles gives each column its role, gather
 * collects statistics row by row, and settle then fixes each column's range or classes. Roles must
 * stand before the first gather, which treats cells by them, and a target counts as numeric until
 * settle has the whole column's evidence. After that the layout is only read: matchColumns fits
 * another file's first row to it, and sampleOf and inputsOf turn rows into floats.
 */
#include "data_layout.h"

#include "errors.h"

#include <algorithm>
#include <bpnet/file_error.h>
#include <charconv>
#include <cmath>
#include <set>

namespace bpnet::cli {
namespace {

// A target column with more distinct values than this, not all numbers, is
// taken for a mistake rather than for classes.
constexpr std::size_t mostClasses = 1000;

// Shared by scaledTarget and targetOfOutput, which undo each other only while both use the same
// bound; a network trained under another bound would have its outputs mapped back wrongly.
constexpr double targetBound = 0.9; // number targets are scaled into -0.9 ... 0.9

// Digits alone pass, so a sign, a blank or an empty text is refused, and std::stoul in columnNamed
// cannot meet a text without a number.
bool isWholeNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string where(const std::string& path, const CsvRow& row) {
    return path + ":" + std::to_string(row.line) + ": ";
}

// The index counts from 0 and the label from 1. A column without a header's name is already called
// "column 3", which is then not said twice.
std::string columnLabel(const Column& column, std::size_t index) {
    const std::string number = "column " + std::to_string(index + 1);
    return column.name == number ? number : number + " (" + quoted(column.name) + ")";
}

// What is wrong with a cell that should hold a number: it is empty or
// holds something else.
std::string notANumber(const std::string& path, const CsvRow& row, const Column& column,
                       std::size_t index) {
    // The index is the cell's place in this row, which may differ from the column's place in the
    // layout when inputsOf reads through a source mapping.
    const std::string& cell = row.fields[index];
    return where(path, row) + columnLabel(column, index) + ": " +
           (cell.empty() ? "the cell is empty" : quoted(cell) + " is not a number");
}

// The number in the row's cell `index`, which the layout's `column` reads.
double numberIn(const std::string& path, const CsvRow& row, const Column& column,
                std::size_t index) {
    double value;
    if (!readNumber(row.fields[index], value)) {
        throw UserError(notANumber(path, row, column, index));
    }
    return value;
}

std::string listOf(const std::vector<Column>& columns) {
    std::string list;
    for (const Column& column : columns) {
        list += (list.empty() ? "" : ", ") + column.name;
    }
    return list;
}

// The first row is a header where some column holds text there and a
// number in the second row, or, in a file of one row, anywhere.
bool looksLikeHeader(const CsvRow& first, const CsvRow* second) {
    double value;
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        // The second row's width is checked here because gather has not yet refused ragged rows.
        // With "name,age" above "Ann,41", the second column has text over a number, so the first
        // row is a header; with text in both rows throughout, it is taken for data.
        const bool numberBelow =
            !second || (i < second->fields.size() && readNumber(second->fields[i], value));
        if (!readNumber(first.fields[i], value) && numberBelow) {
            return true;
        }
    }
    return false;
}

// The column that a --target or --ignore names: a header's name, else a
// number from 1.
std::size_t columnNamed(const std::vector<Column>& columns, bool header, const std::string& name,
                        const std::string& path) {
    // Names are searched only under a header, and come before numbers: a column headed "2" is
    // found by that name even if it stands fifth. Of equal names the first wins.
    for (std::size_t i = 0; header && i < columns.size(); ++i) {
        if (columns[i].name == name) {
            return i;
        }
    }
    if (isWholeNumber(name)) {
        // More than nine digits become 0, which the range check below refuses; this keeps
        // std::stoul from throwing on a number too large for it.
        const unsigned long number = name.size() > 9 ? 0 : std::stoul(name);
        if (number >= 1 && number <= columns.size()) {
            return number - 1;
        }
        throw UserError(path + ": has no column " + name + "; its columns are numbered 1 to " +
                        std::to_string(columns.size()));
    }
    throw UserError(path + ": has no column named " + quoted(name) +
                    (header ? "; its columns are: " + listOf(columns)
                            : "; it has no header, so columns are named by their numbers from 1"));
}

// Expects every column as Input, and at least one column. Targets come first, so that an ignored
// column can be checked against them; this also covers the default target, the last column, which
// cannot be ignored unless another target is named.
void assignRoles(std::vector<Column>& columns, bool header, const DataOptions& options,
                 const std::string& path) {
    std::vector<std::size_t> targets;
    for (const std::string& name : options.targets) {
        targets.push_back(columnNamed(columns, header, name, path));
    }
    if (targets.empty()) {
        targets.push_back(columns.size() - 1);
    }
    for (const std::size_t i : targets) {
        // A role other than Input can only come from an earlier turn of this loop, for example
        // when the same column is given once by name and once by number.
        if (columns[i].role != ColumnRole::Input) {
            throw UserError(path + ": " + columnLabel(columns[i], i) +
                            " is named twice as a target");
        }
        columns[i].role = ColumnRole::NumberTarget; // until a cell that is not a number
    }
    for (const std::string& name : options.ignored) {
        const std::size_t i = columnNamed(columns, header, name, path);
        if (columns[i].isTarget()) {
            throw UserError(path + ": " + columnLabel(columns[i], i) +
                            " cannot be both a target and ignored");
        }
        columns[i].role = ColumnRole::Ignored;
    }
    if (std::none_of(columns.begin(), columns.end(),
                     [](const Column& c) { return c.role == ColumnRole::Input; })) {
        throw UserError(path + ": no column is left for the inputs");
    }
}

// What the measuring pass gathers of one column.
struct ColumnStatistics {
    // Starting from the infinities lets the first number set both ends without a special case.
    double least = INFINITY, greatest = -INFINITY;
    bool allNumbers = true;
    // Filled for numeric targets too, since only the last row can show that no cell holds text.
    // The set also gives the sorted order that the classes need.
    std::set<std::string> values; // of targets, while there are few enough
    bool tooManyValues = false;
};

void gather(const std::vector<Column>& columns, const CsvRow& row, const std::string& path,
            std::vector<ColumnStatistics>& statistics) {
    // Must come first, as the loop below indexes the row's cells by the layout's columns.
    if (row.fields.size() != columns.size()) {
        throw UserError(where(path, row) + std::to_string(row.fields.size()) +
                        " fields, expected " + std::to_string(columns.size()) +
                        " as in the first row");
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        ColumnStatistics& s = statistics[i];
        const std::string& cell = row.fields[i];
        if (column.role == ColumnRole::Ignored) {
            continue;
        }
        double value;
        const bool number = readNumber(cell, value);
        if (column.role == ColumnRole::Input && !number) {
            throw UserError(notANumber(path, row, column, i) +
                            " (use --ignore to leave the column out, or --target to predict it)");
        }
        if (number) {
            s.least = std::min(s.least, value);
            s.greatest = std::max(s.greatest, value);
        } else {
            // Only a target gets this far without a number, since an input cell has thrown above.
            // One text cell is enough to make the whole column a class column.
            if (cell.empty()) {
                throw UserError(where(path, row) + columnLabel(column, i) +
                                ": the cell is empty, and a target needs a value");
            }
            s.allNumbers = false;
        }
        if (column.isTarget() && !s.tooManyValues) {
            // The cell's text is kept, not its value, so "1" and "1.0" are two classes if the
            // column turns out to hold classes.
            s.values.insert(cell);
            // The 1001st distinct value sets the flag and ends the collecting, which bounds the
            // memory for a long numeric column. The flag alone is no error: settle ignores it
            // where all cells are numbers.
            s.tooManyValues = s.values.size() > mostClasses;
        }
    }
}

// Inputs and all-number targets leave early with their range, before the class limits apply, so a
// numeric target may have any number of distinct values.
void settle(Column& column, std::size_t index, ColumnStatistics& s, const std::string& path) {
    column.least = s.least;
    column.greatest = s.greatest;
    if (!column.isTarget() || s.allNumbers) {
        return;
    }
    if (s.tooManyValues) {
        throw UserError(path + ": " + columnLabel(column, index) + " holds more than " +
                        std::to_string(mostClasses) +
                        " different values, not all numbers: too many to be classes");
    }
    if (s.values.size() < 2) {
        throw UserError(path + ": " + columnLabel(column, index) + " holds one class only, " +
                        quoted(*s.values.begin()) + "; a class column needs two or more");
    }
    column.role = ColumnRole::ClassTarget;
    // The set's order is the one std::lower_bound relies on in sampleOf, and it also fixes which
    // output stands for which class.
    column.classes.assign(s.values.begin(), s.values.end());
    // The range covered only those cells that happened to be numbers, or is still infinite where
    // none were, so it is cleared for a class column.
    column.least = column.greatest = 0;
}

} // namespace

// std::from_chars takes no leading '+', so one is removed first; a lone "+" then leaves an empty
// cell, which fails.
bool readNumber(std::string_view cell, double& value) {
    if (!cell.empty() && cell.front() == '+') {
        cell.remove_prefix(1);
    }
    const char* const end = cell.data() + cell.size();
    const auto [stop, error] = std::from_chars(cell.data(), end, value);
    // The order matters: value is looked at only after a successful parse, as it may be unset
    // otherwise. The test for the end refuses "12kg", the error code refuses "1e999", and isfinite
    // refuses the texts "inf" and "nan", which from_chars accepts.
    return !cell.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

int Column::outputCount() const {
    return role == ColumnRole::ClassTarget    ? static_cast<int>(classes.size())
           : role == ColumnRole::NumberTarget ? 1
                                              : 0;
}

// With a range of 10 to 30, 25 becomes 2 * 15 / 20 - 1 = 0.5. Nothing is clipped, so 40 in later
// data becomes 2. A constant column gives 0 instead of a division by zero.
double Column::scaledInput(double value, bool scaleInputs) const {
    if (!scaleInputs) {
        return value;
    }
    return greatest > least ? 2 * (value - least) / (greatest - least) - 1 : 0;
}

// With a range of 10 to 30, 25 becomes 1.8 * 15 / 20 - 0.9 = 0.45. A constant target is 0.
double Column::scaledTarget(double value) const {
    return greatest > least ? 2 * targetBound * (value - least) / (greatest - least) - targetBound
                            : 0;
}

// With a range of 10 to 30, 0.45 gives 1.35 / 1.8 * 20 + 10 = 25. Outputs beyond the bound land
// outside the training range, and a constant target gives its one value whatever the output is.
double Column::targetOfOutput(double output) const {
    return greatest > least
               ? (output + targetBound) / (2 * targetBound) * (greatest - least) + least
               : least;
}

DataLayout DataLayout::measure(const std::string& file, const DataOptions& options,
                               const std::string& name) {
    const std::string& path = name.empty() ? file : name;
    CsvFile csv(file, options.delimiter, path);
    CsvRow first, second;
    if (!csv.next(first)) {
        throw UserError(path + ": holds no data rows");
    }
    // Both rows are read ahead because finding a header may need the second; they are then passed
    // to take in file order, so no second pass is needed.
    const bool hasSecond = csv.next(second);
    DataLayout layout;
    layout.delimiter = options.delimiter;
    layout.scaleInputs = options.scaleInputs;
    layout.header = options.header.value_or(looksLikeHeader(first, hasSecond ? &second : nullptr));
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        Column column;
        column.name = layout.header ? first.fields[i] : "column " + std::to_string(i + 1);
        layout.columns.push_back(column);
    }
    assignRoles(layout.columns, layout.header, options, path);

    std::vector<ColumnStatistics> statistics(layout.columns.size());
    const auto take = [&](const CsvRow& row) {
        gather(layout.columns, row, path, statistics);
        ++layout.rows;
    };
    if (!layout.header) {
        take(first);
    }
    if (hasSecond) {
        take(second);
        for (CsvRow row; csv.next(row);) {
            take(row);
        }
    }
    // Only a file with a header can get here with no rows, since without one the first row has
    // been counted.
    if (layout.rows == 0) {
        throw UserError(path + ": holds no data rows, only its header");
    }
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        settle(layout.columns[i], i, statistics[i], path);
    }
    return layout;
}

int DataLayout::inputCount() const {
    return static_cast<int>(std::count_if(columns.begin(), columns.end(), [](const Column& c) {
        return c.role == ColumnRole::Input;
    }));
}

int DataLayout::outputCount() const {
    int count = 0;
    for (const Column& column : columns) {
        count += column.outputCount();
    }
    return count;
}

// Does not check the row's width, so the caller must make sure that every position read exists.
// Ignored columns and targets are skipped, and the inputs keep the layout's order.
void DataLayout::inputsOf(const CsvRow& row, const std::vector<int>* source,
                          const std::string& path, std::vector<float>& inputs) const {
    inputs.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].role != ColumnRole::Input) {
            continue;
        }
        // A source of -1 is never used as an index here: matchColumns gives it to targets only,
        // and those were skipped above.
        const std::size_t from = source ? static_cast<std::size_t>((*source)[i]) : i;
        const double value = numberIn(path, row, columns[i], from);
        inputs.push_back(static_cast<float>(columns[i].scaledInput(value, scaleInputs)));
    }
}

void DataLayout::sampleOf(const CsvRow& row, const std::string& path, std::vector<float>& targets,
                          std::vector<float>& inputs) const {
    if (row.fields.size() != columns.size()) {
        throw UserError(where(path, row) + std::to_string(row.fields.size()) +
                        " fields, expected " + std::to_string(columns.size()));
    }
    inputsOf(row, nullptr, path, inputs);
    targets.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const std::string& cell = row.fields[i];
        if (column.role == ColumnRole::ClassTarget) {
            // The match is by exact text, so a cell "1.0" is not the class "1".
            const auto found = std::lower_bound(column.classes.begin(), column.classes.end(), cell);
            if (found == column.classes.end() || *found != cell) {
                throw UserError(where(path, row) + columnLabel(column, i) + ": " + quoted(cell) +
                                " is not one of the classes the model was trained on");
            }
            // For the classes cat, dog and fox, a cell "dog" appends 0, 1, 0.
            for (const std::string& name : column.classes) {
                targets.push_back(name == cell ? 1.0f : 0.0f);
            }
        } else if (column.role == ColumnRole::NumberTarget) {
            targets.push_back(
                static_cast<float>(column.scaledTarget(numberIn(path, row, column, i))));
        }
    }
}

ColumnMatch matchColumns(const DataLayout& layout, const CsvRow& first, const std::string& path,
                         bool targetsRequired) {
    std::vector<std::string> all, inputsAlone;
    for (const Column& column : layout.columns) {
        all.push_back(column.name);
        if (!column.isTarget()) {
            // Ignored columns count here too: a file may leave out its targets, but not the
            // columns that training ignored.
            inputsAlone.push_back(column.name);
        }
    }
    ColumnMatch match;
    // The number of fields decides. For five columns with one target, four fields mean that the
    // targets are left out, unless they are required; any other count is held against the full
    // list below.
    match.hasTargets = targetsRequired || first.fields.size() != inputsAlone.size() ||
                       inputsAlone.size() == all.size();
    const std::vector<std::string>& expected = match.hasTargets ? all : inputsAlone;
    if (first.fields.size() != expected.size()) {
        throw UserError(where(path, first) + std::to_string(first.fields.size()) +
                        " fields, but the model was trained on the " + std::to_string(all.size()) +
                        " columns " + listOf(layout.columns) +
                        (targetsRequired ? "" : " (or those without the targets)"));
    }
    // Numbers only the columns that the file has. For input, target, input, the source is 0, 1, 2
    // with targets and 0, -1, 1 without.
    int next = 0;
    for (const Column& column : layout.columns) {
        match.source.push_back(column.isTarget() && !match.hasTargets ? -1 : next++);
    }
    // Names must agree exactly and in order. A layout without a header takes the first row for
    // data, whatever it holds.
    match.hasHeader = layout.header && first.fields == expected;
    if (layout.header && !match.hasHeader) {
        // A row of data holds numbers where the inputs stand; any other row
        // is a header that differs, at its first name that differs.
        bool data = true;
        double value;
        for (std::size_t i = 0; i < layout.columns.size(); ++i) {
            // The role is tested first, so the -1 of a target left out never becomes an index.
            data = data && (layout.columns[i].role != ColumnRole::Input ||
                            readNumber(first.fields[match.source[i]], value));
        }
        if (!data) {
            // A difference is sure to be found: both lists have the same length by now, and equal
            // ones would have set hasHeader.
            const std::size_t c = static_cast<std::size_t>(
                std::mismatch(expected.begin(), expected.end(), first.fields.begin()).first -
                expected.begin());
            throw UserError(path + ": column " + std::to_string(c + 1) + " is " +
                            quoted(first.fields[c]) + ", but the model's training data had " +
                            quoted(expected[c]) + " there");
        }
    }
    return match;
}

} // namespace bpnet::cli
