/*
 * Learns from a data file what each column is and how it is scaled, then turns rows into the
 * numbers a network takes. DataLayout::measure() reads the file once: it settles header and roles
 * from the first rows, gathers figures row by row, and writes them into the columns at the end.
 * RowMapping prepares those figures as flat arrays and uses them to scale one row after another.
 * matchColumns() fits the first row of a further file to a measured layout and says in which field
 * each column stands. Bad data ends the work with a UserError that names the file and, where one
 * row is at fault, mostly its line.
 */
#include "data/data_layout.h"

#include "data/fast/number_scan.h"
#include "system/errors.h"

#include <algorithm>
#include <bpnet/column_statistics.h>
#include <bpnet/file_error.h>
#include <charconv>
#include <cmath>
#include <map>

namespace bpnet::cli {
namespace {

// A target column of text with more distinct values than this is taken for
// a mistake rather than for classes, unless --class names it; one that
// --class names may have up to the second.
constexpr std::size_t mostClasses = 300;
constexpr std::size_t mostNamedClasses = 100000;

constexpr double targetBound = 0.9; // number targets are scaled into -0.9 ... 0.9

// Digits alone count, so "-1", "+2" and "1.0" are no column numbers and are reported as unknown
// names.
bool isWholeNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string where(const std::string& path, const CsvRow& row) {
    return path + ":" + std::to_string(row.line) + ": ";
}

// `index` counts from 0, the message from 1. A column without a header is itself named "column 3",
// so its name is not repeated after the number.
std::string columnLabel(const Column& column, std::size_t index) {
    const std::string number = "column " + std::to_string(index + 1);
    return column.name == number ? number : number + " (" + quoted(column.name) + ")";
}

// What is wrong with a cell that should hold a number: it is empty or
// holds something else.
std::string notANumber(const std::string& path, const CsvRow& row, const Column& column,
                       std::size_t index) {
    const std::string_view cell = row.fields[index];
    return where(path, row) + columnLabel(column, index) + ": " +
           (cell.empty() ? "the cell is empty" : quoted(cell) + " is not a number");
}

// The number in the row's cell `index`, which the layout's `column` reads.
double numberIn(const std::string& path, const CsvRow& row, const Column& column,
                std::size_t index) {
    double value;
    if (!fast::numberIn(row, index, value)) {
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
        // With "colour,size" above "red,31" the second column decides, being text above a number.
        // "a,b" above "c,d" gives no header, so the first row is then data. A column that the
        // second row is too short for does not count.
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
    // Without a header the names are made up by measure(), so they are not searched and a number
    // is needed. With one, names go first: a column headed "3" is found before the third column.
    for (std::size_t i = 0; header && i < columns.size(); ++i) {
        if (columns[i].name == name) {
            return i;
        }
    }
    if (isWholeNumber(name)) {
        // Ten digits or more become 0, which the range test refuses, so that std::stoul cannot
        // throw for a number too large.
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

// Refuses a header that names two columns alike, which --target and the
// model's notes could not tell apart.
void refuseDuplicateNames(const std::vector<Column>& columns, const std::string& path) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (std::size_t j = i + 1; j < columns.size(); ++j) {
            if (columns[i].name == columns[j].name) {
                throw UserError(path + ": columns " + std::to_string(i + 1) + " and " +
                                std::to_string(j + 1) + " are both named " +
                                quoted(columns[i].name) + "; every column needs a name of its own");
            }
        }
    }
}

// Turns the names in the options into roles. Targets come before the ignored columns so that a
// column named as both is noticed, and the search for a remaining input comes last, when the roles
// are settled.
void assignRoles(std::vector<Column>& columns, bool header, const DataOptions& options,
                 const std::string& path) {
    std::vector<std::size_t> targets;
    for (const std::string& name : options.targets) {
        targets.push_back(columnNamed(columns, header, name, path));
    }
    std::vector<std::size_t> classes;
    for (const std::string& name : options.classes) {
        classes.push_back(columnNamed(columns, header, name, path));
        // A class column is a target by itself; one that --target names too is not added again, or
        // the loop below would report it as named twice.
        if (std::find(targets.begin(), targets.end(), classes.back()) == targets.end()) {
            targets.push_back(classes.back());
        }
    }
    // With no target named, the last column is the target. Ignoring that column without naming
    // another target is therefore refused below.
    if (targets.empty()) {
        targets.push_back(columns.size() - 1);
    }
    for (const std::size_t i : targets) {
        // A role already changed means that an earlier entry led to the same column, perhaps once
        // by its name and once by its number.
        if (columns[i].role != ColumnRole::Input) {
            throw UserError(path + ": " + columnLabel(columns[i], i) +
                            " is named twice as a target");
        }
        // A number target until its first cell says otherwise.
        columns[i].role = std::find(classes.begin(), classes.end(), i) != classes.end()
                              ? ColumnRole::ClassTarget
                              : ColumnRole::NumberTarget;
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
struct ColumnFigures {
    ColumnStatistics numbers;
    // Lines count from 1, so 0 stands for "no number seen yet".
    long firstLine = 0; // of a number target: where its first value stands
    // std::less<> lets a cell be looked up as a string_view without making a string of it. The
    // map's order becomes the order of Column::classes in settle().
    std::map<std::string, long, std::less<>> values; // of class targets, with their rows
    bool tooManyValues = false;
};

// A target cell: a number of a number target, or a class. The first cell of
// a target not named by --class says which: a number, or text.
void gatherTarget(Column& column, std::size_t index, const CsvRow& row, const std::string& path,
                  ColumnFigures& s, bool namedClasses) {
    const std::string_view cell = row.fields[index];
    if (cell.empty()) {
        throw UserError(where(path, row) + columnLabel(column, index) +
                        ": the cell is empty, and a target needs a value");
    }
    double value = 0;
    // The cell of a class target is not read as a number, so the classes "1" and "1.0" stay apart.
    const bool number =
        column.role == ColumnRole::NumberTarget && fast::numberIn(row, index, value);
    // Only the first cell can switch the role, since a number sets firstLine. A column of "x" then
    // "3" has two classes; one of "3" then "x" is refused at the "x".
    if (column.role == ColumnRole::NumberTarget && s.firstLine == 0 && !number) {
        column.role = ColumnRole::ClassTarget; // text: the column's classes
    }
    if (column.role == ColumnRole::NumberTarget) {
        if (!number) {
            throw UserError(where(path, row) + columnLabel(column, index) + ": " + quoted(cell) +
                            " is not a number, but the column's first value, on line " +
                            std::to_string(s.firstLine) +
                            ", is: a target of numbers takes numbers only (--class " + column.name +
                            " makes it a class target)");
        }
        s.firstLine = s.firstLine == 0 ? row.line : s.firstLine;
        s.numbers.add(value);
        return;
    }
    // Past the limit nothing more is stored, which bounds the memory a column of free text takes.
    // The error itself waits for settle().
    if (s.tooManyValues) {
        return;
    }
    const auto known = s.values.find(cell);
    if (known != s.values.end()) {
        ++known->second;
        return;
    }
    s.values.emplace(cell, 1);
    // The limit itself is still allowed: a column not named by --class is marked at its 301st
    // different value.
    s.tooManyValues = s.values.size() > (namedClasses ? mostNamedClasses : mostClasses);
}

// The input columns of a row, read at once by the fast path; their
// numbers are added to the columns' statistics once the row is known to be
// good.
struct InputNumbers {
    // The list of inputs is fixed here, so the roles must be assigned before. A target that later
    // turns from numbers to classes does not change it. values[k] belongs to the column
    // columns_[k].
    explicit InputNumbers(const std::vector<Column>& columns) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].role == ColumnRole::Input) {
                columns_.push_back(i);
            }
        }
        values.resize(columns_.size());
    }

    // The row's inputs, in `values`; false at a cell that is not a number.
    bool read(const CsvRow& row) {
        return fast::numbersIn(row, columns_.data(), columns_.size(), values.data());
    }

    // Adds what the last read() left in `values`, so it may follow only a read() that returned
    // true.
    void addTo(std::vector<ColumnFigures>& statistics) const {
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            statistics[columns_[k]].numbers.add(values[k]);
        }
    }

    std::vector<std::size_t> columns_;
    std::vector<double> values;
};

// A row's cells, column by column: its targets' and its inputs', whose
// statistics are added once every cell of the row is known to be good.
void gather(std::vector<Column>& columns, const CsvRow& row, const std::string& path,
            std::vector<ColumnFigures>& statistics, InputNumbers& inputs,
            const std::vector<std::size_t>& targets, const std::vector<bool>& namedClasses) {
    // Checked first, because the code below indexes the row's fields by column.
    if (row.fields.size() != columns.size()) {
        throw UserError(where(path, row) + std::to_string(row.fields.size()) +
                        " fields, expected " + std::to_string(columns.size()) +
                        " as in the first row");
    }
    // Reading all inputs first keeps the usual row quick. Only when one of them fails are the
    // cells walked one by one, to find the one to name.
    if (inputs.read(row)) {
        for (const std::size_t i : targets) {
            gatherTarget(columns[i], i, row, path, statistics[i], namedClasses[i]);
        }
        inputs.addTo(statistics);
        return;
    }
    // A cell that is not a number, refused where it stands among the columns.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Going from left to right reports the first bad cell, be it a target or an input. The
        // loop counts on fast::numberIn refusing a cell wherever fast::numbersIn refused the row;
        // otherwise it would end without an error and the row would count without its inputs.
        Column& column = columns[i];
        double value;
        if (column.isTarget()) {
            gatherTarget(column, i, row, path, statistics[i], namedClasses[i]);
        } else if (column.role == ColumnRole::Input && !fast::numberIn(row, i, value)) {
            throw UserError(notANumber(path, row, column, i) +
                            " (use --ignore to leave the column out, or --target to predict it)");
        }
    }
}

// Runs once per column after the last row and moves its figures into the layout. It needs at least
// one row, which measure() makes sure of.
void settle(Column& column, std::size_t index, const ColumnFigures& s, const std::string& path,
            bool namedClasses) {
    column.least = s.numbers.least();
    column.greatest = s.numbers.greatest();
    column.mean = s.numbers.mean();
    column.deviation = s.numbers.deviation();
    if (column.role != ColumnRole::ClassTarget) {
        return;
    }
    if (s.tooManyValues) {
        throw UserError(path + ": " + columnLabel(column, index) + " holds more than " +
                        std::to_string(namedClasses ? mostNamedClasses : mostClasses) +
                        " different values: too many to be classes" +
                        (namedClasses ? ""
                                      : " (--class " + column.name + " takes up to " +
                                            std::to_string(mostNamedClasses) + ")"));
    }
    // There is a first value to name here: at least one row was read, and gatherTarget() refuses
    // empty target cells.
    if (s.values.size() < 2) {
        throw UserError(path + ": " + columnLabel(column, index) + " holds one class only, " +
                        quoted(s.values.begin()->first) + "; a class column needs two or more");
    }
    // The map yields the names in ascending order, which the binary search of classIndex() depends
    // on. classRows[i] is the number of rows of classes[i], so the two lists must grow together.
    for (const auto& [name, rows] : s.values) {
        column.classes.push_back(name);
        column.classRows.push_back(rows);
    }
    // No numbers were added for a class column, so zeros replace whatever the empty statistics
    // gave.
    column.least = column.greatest = column.mean = column.deviation = 0;
}

} // namespace

// std::from_chars takes no leading plus sign, so one is removed: "+5" reads as 5. The whole cell
// must be used up, so "5x" and " 5" fail; "1e999" is out of range, and "inf" and "nan" parse but
// are not finite. After a failure `value` may have changed all the same: "5x" leaves 5 in it.
bool readNumber(std::string_view cell, double& value) {
    if (!cell.empty() && cell.front() == '+') {
        cell.remove_prefix(1);
    }
    const char* const end = cell.data() + cell.size();
    const auto [stop, error] = std::from_chars(cell.data(), end, value);
    return !cell.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

int Column::outputCount() const {
    return role == ColumnRole::ClassTarget    ? static_cast<int>(classes.size())
           : role == ColumnRole::NumberTarget ? 1
                                              : 0;
}

// With mean 10 and deviation 2, Standard turns 14 into 2. With a range of 10 to 20, MinMax turns
// 10 into -1, 15 into 0 and 20 into 1; a value outside the measured range is not clipped, so 25
// gives 2. A column whose values are all alike gives 0 instead of a division by zero. RowMapping
// repeats these formulas, so a change here is needed there too.
double Column::scaledInput(double value, Scaling scaling) const {
    switch (scaling) {
    case Scaling::Standard:
        return deviation > 0 ? (value - mean) / deviation : 0;
    case Scaling::MinMax:
        return greatest > least ? 2 * (value - least) / (greatest - least) - 1 : 0;
    default:
        return value;
    }
}

// For a measured range of 0 to 10, the values 0, 5 and 10 become -0.9, 0 and 0.9. targetOfOutput()
// is the inverse and must change along with this.
double Column::scaledTarget(double value) const {
    return greatest > least ? 2 * targetBound * (value - least) / (greatest - least) - targetBound
                            : 0;
}

// Needs `classes` in ascending order, as settle() leaves them. lower_bound finds the first name
// not below the cell, so the comparison afterwards tells a match from a mere neighbour; -1 means
// no such class.
int Column::classIndex(std::string_view cell) const {
    const auto found = std::lower_bound(classes.begin(), classes.end(), cell);
    return found == classes.end() || *found != cell ? -1
                                                    : static_cast<int>(found - classes.begin());
}

// Undoes scaledTarget(): with a range of 0 to 10 an output of 0.45 gives 1.35 / 1.8 * 10 = 7.5. An
// output beyond 0.9 either way gives a value outside the range, and a column of one value gives
// that value whatever the output.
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
    // The second row is read ahead because the guess at a header compares the two; both are kept
    // and counted below.
    const bool hasSecond = csv.next(second);
    DataLayout layout;
    layout.delimiter = options.delimiter;
    layout.scaling = options.scaling;
    layout.bias = options.bias;
    layout.classOn = options.classOn;
    layout.classOff = options.classOff;
    // A header setting in the options overrides the guess, though the guess is worked out either
    // way.
    layout.header = options.header.value_or(looksLikeHeader(first, hasSecond ? &second : nullptr));
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        Column column;
        column.name =
            layout.header ? std::string(first.fields[i]) : "column " + std::to_string(i + 1);
        layout.columns.push_back(column);
    }
    // Comes before the roles, since a name is looked up by its first match.
    refuseDuplicateNames(layout.columns, path);
    assignRoles(layout.columns, layout.header, options, path);
    std::vector<bool> namedClasses;
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        // Recorded before any row is gathered: afterwards a class target may be one that --class
        // named or one whose first cell was text, and the two have different limits and messages.
        namedClasses.push_back(layout.columns[i].role == ColumnRole::ClassTarget);
        if (layout.columns[i].isTarget()) {
            targets.push_back(i);
        }
    }

    std::vector<ColumnFigures> statistics(layout.columns.size());
    InputNumbers inputs(layout.columns);
    const auto take = [&](const CsvRow& row) {
        gather(layout.columns, row, path, statistics, inputs, targets, namedClasses);
        // Reached only when gather() has not thrown, so a refused row is not counted.
        ++layout.rows;
    };
    if (!layout.header) {
        take(first);
    }
    if (hasSecond) {
        take(second);
        // `row` lives through the whole loop, so that next() can take back its storage for later
        // rows.
        for (CsvRow row; csv.next(row);) {
            take(row);
        }
    }
    // This happens when the sole row was taken as the header, by the guess or by the option.
    if (layout.rows == 0) {
        throw UserError(path + ": holds no data rows, only its header");
    }
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        settle(layout.columns[i], i, statistics[i], path, namedClasses[i]);
    }
    return layout;
}

// The bias counts as one input more, so three input columns with it make 4. inputsOf() fills a
// vector of this length.
int DataLayout::inputCount() const {
    return static_cast<int>(
               std::count_if(columns.begin(), columns.end(),
                             [](const Column& c) { return c.role == ColumnRole::Input; })) +
           (bias ? 1 : 0);
}

// The first class target in column order, or null where the targets are all numbers. The pointer
// leads into `columns` and lasts only while that vector is left unchanged.
const Column* DataLayout::stratum() const {
    for (const Column& column : columns) {
        if (column.role == ColumnRole::ClassTarget) {
            return &column;
        }
    }
    return nullptr;
}

// Equals the number of targets that sampleOf() writes for a row: one for a number, one per class
// for a class column.
int DataLayout::outputCount() const {
    int count = 0;
    for (const Column& column : columns) {
        count += column.outputCount();
    }
    return count;
}

// Lays out the scaling of the inputs in parallel lists, where entry k of each belongs to the same
// input. `source` gives the field of a row in which each layout column stands; null means the same
// position. For columns t, a, b and rows without the target t it is -1, 0, 1, so the inputs come
// from fields 0 and 1. The -1 must stand at targets only, which are skipped before the cast to an
// unsigned index.
RowMapping::RowMapping(const DataLayout& layout, const std::vector<int>* source) : layout(layout) {
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const Column& column = layout.columns[i];
        if (column.role != ColumnRole::Input) {
            continue;
        }
        inputColumns.push_back(i);
        inputFields.push_back(source ? static_cast<std::size_t>((*source)[i]) : i);
        const bool standard = layout.scaling == Scaling::Standard;
        const bool minMax = layout.scaling == Scaling::MinMax;
        const bool constant =
            (standard && !(column.deviation > 0)) || (minMax && !(column.greatest > column.least));
        if (constant) {
            // Kept as a position among the inputs, not as a column number, because inputsOf() uses
            // it to index `values`.
            constants.push_back(inputColumns.size() - 1);
        }
        offset.push_back(standard ? column.mean : minMax ? column.least : 0);
        // A constant column gets the divisor 1, which avoids dividing by zero; its result is
        // replaced by 0 afterwards.
        divisor.push_back(constant   ? 1
                          : standard ? column.deviation
                          : minMax   ? column.greatest - column.least
                                     : 1);
    }
    values.resize(inputColumns.size());
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const Column& column = layout.columns[i];
        if (column.isTarget()) {
            targetColumns.push_back(i);
        }
        if (column.role == ColumnRole::ClassTarget) {
            // Finders are added in column order, the order of targetColumns, which lets sampleOf()
            // step through both side by side.
            finders.emplace_back(column);
        }
    }
    classes.assign(layout.columns.size(), -1);
}

// Every input as Column::scaledInput says, one scaling at a time: (value -
// mean) / deviation, 2 * (value - least) / (greatest - least) - 1, or the
// value; 0 for a column that scales to 0.
void RowMapping::inputsOf(const CsvRow& row, const std::string& path, std::vector<float>& inputs) {
    // The number of fields is not compared here; sampleOf() does so before it calls, and other
    // callers must pass rows that hold each field in inputFields.
    const std::size_t count = inputColumns.size();
    if (!fast::numbersIn(row, inputFields.data(), count, values.data())) {
        for (std::size_t k = 0; k < count; ++k) { // throws at the first that is no number
            numberIn(path, row, layout.columns[inputColumns[k]], inputFields[k]);
        }
    }
    switch (layout.scaling) {
    case Scaling::Standard:
        for (std::size_t k = 0; k < count; ++k) {
            values[k] = (values[k] - offset[k]) / divisor[k];
        }
        break;
    case Scaling::MinMax:
        for (std::size_t k = 0; k < count; ++k) {
            values[k] = 2 * (values[k] - offset[k]) / divisor[k] - 1;
        }
        break;
    default:
        break;
    }
    // Must follow the scaling, which under MinMax would leave a constant column at 2 * 0 / 1 - 1 =
    // -1.
    for (const std::size_t k : constants) {
        values[k] = 0;
    }
    inputs.resize(count + (layout.bias ? 1 : 0));
    for (std::size_t k = 0; k < count; ++k) {
        // A cell of 1e39 is finite as a double and so was accepted as a number, but has no finite
        // float.
        inputs[k] = static_cast<float>(values[k]);
        if (!std::isfinite(inputs[k])) { // a number kept as it is, beyond a float's range
            const Column& column = layout.columns[inputColumns[k]];
            throw UserError(where(path, row) + columnLabel(column, inputFields[k]) + ": " +
                            quoted(row.fields[inputFields[k]]) +
                            " is beyond the range of the network's numbers (about 3.4e38)");
        }
    }
    if (layout.bias) {
        inputs[count] = 1.0f;
    }
}

// Takes rows with all the layout's columns in the layout's order: the targets are read at their
// layout position, not through `source`. `inputs` and `targets` are overwritten, so a caller can
// reuse them from row to row.
void RowMapping::sampleOf(const CsvRow& row, const std::string& path, std::vector<float>& inputs,
                          std::vector<float>& targets) {
    const std::vector<Column>& columns = layout.columns;
    if (row.fields.size() != columns.size()) {
        throw UserError(where(path, row) + std::to_string(row.fields.size()) +
                        " fields, expected " + std::to_string(columns.size()));
    }
    inputsOf(row, path, inputs);
    targets.clear();
    const fast::ClassFinder* finder = finders.data();
    for (const std::size_t i : targetColumns) {
        const Column& column = columns[i];
        const std::string_view cell = row.fields[i];
        if (column.role == ColumnRole::ClassTarget) {
            // The finder moves on at class targets alone, keeping it in step with `finders`. The
            // class found also stays in `classes` under the column's number until the next sample.
            const int found = classes[i] = (finder++)->find(cell);
            if (found < 0) {
                throw UserError(where(path, row) + columnLabel(column, i) + ": " + quoted(cell) +
                                " is not one of the classes the model was trained on");
            }
            for (int c = 0; c < column.outputCount(); ++c) {
                // Of three classes with the second one found, the targets are classOff, classOn,
                // classOff.
                targets.push_back(c == found ? layout.classOn : layout.classOff);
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
            inputsAlone.push_back(column.name);
        }
    }
    ColumnMatch match;
    // The field count decides. With five columns, one a target, a row of four fields lacks the
    // target and one of five has it; a row of three is assumed to have it and refused below for
    // its length. Ignored columns count in both cases, so they must still be there.
    match.hasTargets = targetsRequired || first.fields.size() != inputsAlone.size() ||
                       inputsAlone.size() == all.size();
    const std::vector<std::string>& expected = match.hasTargets ? all : inputsAlone;
    if (first.fields.size() != expected.size()) {
        throw UserError(where(path, first) + std::to_string(first.fields.size()) +
                        " fields, but the model was trained on the " + std::to_string(all.size()) +
                        " columns " + listOf(layout.columns) +
                        (targetsRequired ? "" : " (or those without the targets)"));
    }
    int next = 0;
    for (const Column& column : layout.columns) {
        // For columns a, t, b with target t, a file without targets gives 0, -1, 1 and a full one
        // 0, 1, 2.
        match.source.push_back(column.isTarget() && !match.hasTargets ? -1 : next++);
    }
    // A layout measured without a header has only made-up names, so the first row is then data
    // without a comparison.
    match.hasHeader = layout.header && std::equal(expected.begin(), expected.end(),
                                                  first.fields.begin(), first.fields.end());
    if (layout.header && !match.hasHeader) {
        // A row of data holds numbers where the inputs stand; any other row
        // is a header that differs, at its first name that differs.
        bool data = true;
        double value;
        for (std::size_t i = 0; i < layout.columns.size(); ++i) {
            // Only inputs are tested, as a target may be text and an ignored column may hold
            // anything. The index is not -1 here, since that stands at targets alone.
            data = data && (layout.columns[i].role != ColumnRole::Input ||
                            readNumber(first.fields[match.source[i]], value));
        }
        if (!data) {
            // A differing name exists: the lengths are equal and std::equal failed above, so `c`
            // stays within both lists.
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
