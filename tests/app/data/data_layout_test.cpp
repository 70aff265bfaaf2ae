// The bpnet tool's road from a row to a sample (RowMapping, data/data_layout.h)
// against the columns' plain definitions, Column::scaledInput,
// scaledTarget and classIndex, value by value: every scaling, columns that
// scale to 0, ignored columns, class and number targets, data without its
// targets; and the message of each cell it refuses.
#include "data/csv_file.h"
#include "data/data_layout.h"
#include "support/float_bits.h"
#include "support/scratch_directory.h"
#include "system/errors.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bpnet::cli {
namespace {

using testing::bitsOf;
using testing::ScratchDirectory;
using testing::writeFile;

// Builds a six-column layout by hand, writes small CSV texts to data.csv, reads them back as rows
// and puts these through RowMapping. The samples that come out are compared with values worked out
// column by column from the same layout, or between differently quoted copies of one table;
// refused cells are compared by message. The helpers use a path relative to the working directory,
// so a test has to hold a ScratchDirectory before it writes. A RowMapping is built once per layout
// and then reused for row after row.
Column inputColumn(const char* name, double least, double greatest, double mean, double deviation) {
    Column column;
    column.name = name;
    column.least = least;
    column.greatest = greatest;
    column.mean = mean;
    column.deviation = deviation;
    return column;
}

// The tests address these columns by position: 0 to 2 are inputs, 3 is ignored, 4 is the class
// target and 5 the number target. Moving one means changing the indices, the CSV texts and the
// column numbers in the expected messages.
DataLayout layoutOf(Scaling scaling, bool bias) {
    DataLayout layout;
    layout.scaling = scaling;
    layout.bias = bias;
    layout.columns = {inputColumn("w", -1.5, 7.25, 2.1, 0.7),
                      inputColumn("flat", 3, 3, 3, 0), // scales to 0
                      inputColumn("h", 0.001, 1e6, 17.5, 3.3)};
    Column ignored;
    ignored.name = "note";
    ignored.role = ColumnRole::Ignored;
    layout.columns.push_back(ignored);
    Column kind;
    kind.name = "kind";
    kind.role = ColumnRole::ClassTarget;
    kind.classes = {"large", "medium", "small"};
    layout.columns.push_back(kind);
    Column price = inputColumn("price", 2.5, 99.75, 0, 0);
    price.role = ColumnRole::NumberTarget;
    layout.columns.push_back(price);
    return layout;
}

std::vector<CsvRow> rowsOf(const std::string& text) {
    writeFile("data.csv", text);
    CsvFile csv("data.csv", ',');
    std::vector<CsvRow> rows;
    for (CsvRow row; csv.next(row);) {
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows hold the least and greatest of w, h and price, values other than 3 in the flat column,
// an empty ignored cell and a quoted number. The blanks around 4 must be gone from the field,
// since readNumber refuses a cell with blanks.
TEST(RowMapping, GivesEveryColumnsPlainValueBitForBit) {
    const ScratchDirectory directory;
    const std::vector<CsvRow> rows =
        rowsOf("1.25,3,0.5,x,small,7.5\n-1.5,2,1e6,,large,2.5\n7.25,-0,0.001,y,medium,99.75\n"
               "\"3.3\", 4 ,17.5,z,small,50\n0,0,0,q,large,3.14159\n");
    ASSERT_EQ(rows.size(), 5u);
    for (const Scaling scaling : {Scaling::Standard, Scaling::MinMax, Scaling::None}) {
        for (const bool bias : {true, false}) {
            SCOPED_TRACE(std::string(scalingName(scaling)) + (bias ? " with bias" : ""));
            const DataLayout layout = layoutOf(scaling, bias);
            RowMapping mapping(layout);
            for (const CsvRow& row : rows) {
                SCOPED_TRACE(row.line);
                std::vector<float> inputs, targets;
                mapping.sampleOf(row, "data.csv", inputs, targets);
                std::vector<float> expected;
                // Only the three input columns add to the inputs. The value is scaled as a double
                // and narrowed to float once, at the end; narrowing earlier could change the last
                // bit.
                for (const std::size_t i : {0, 1, 2}) {
                    double value;
                    ASSERT_TRUE(readNumber(row.fields[i], value));
                    expected.push_back(
                        static_cast<float>(layout.columns[i].scaledInput(value, scaling)));
                }
                // The bias is a constant 1 after the last input, so a sample has four inputs with
                // it and three without.
                if (bias) {
                    expected.push_back(1.0f);
                }
                ASSERT_EQ(inputs.size(), expected.size());
                for (std::size_t k = 0; k < inputs.size(); ++k) {
                    // Comparing bits tells -0 from 0, which == on floats would not.
                    EXPECT_EQ(bitsOf(inputs[k]), bitsOf(expected[k])) << "input " << k;
                }
                const int kind = layout.columns[4].classIndex(row.fields[4]);
                // classOf answers for the row last given to sampleOf, so it has to be asked after
                // that call and before the next row.
                EXPECT_EQ(mapping.classOf(4), kind);
                double price;
                ASSERT_TRUE(readNumber(row.fields[5], price));
                // A class target takes one output per class, 0.9 for the row's class and -0.9 for
                // the others, and a number target takes one. "small" has index 2, so it gives
                // -0.9, -0.9, 0.9 and then the scaled price.
                const std::vector<float> expectedTargets = {
                    kind == 0 ? 0.9f : -0.9f, kind == 1 ? 0.9f : -0.9f, kind == 2 ? 0.9f : -0.9f,
                    static_cast<float>(layout.columns[5].scaledTarget(price))};
                ASSERT_EQ(targets.size(), expectedTargets.size());
                for (std::size_t k = 0; k < targets.size(); ++k) {
                    EXPECT_EQ(bitsOf(targets[k]), bitsOf(expectedTargets[k])) << "target " << k;
                }
            }
        }
    }
}

// Data without its targets, its inputs where the match puts them.
TEST(RowMapping, ReadsTheInputsWhereTheSourceSaysTheyStand) {
    const ScratchDirectory directory;
    const DataLayout layout = layoutOf(Scaling::Standard, true);
    // One entry per layout column: the field of the row that holds it, or -1 where the data has no
    // such column. Here the row has four fields and both targets are absent. The mapping is given
    // a pointer, so the vector is declared first and outlives it.
    const std::vector<int> source = {0, 1, 2, 3, -1, -1};
    RowMapping mapping(layout, &source);
    const std::vector<CsvRow> rows = rowsOf("1.25,3,0.5,x\n");
    std::vector<float> inputs;
    mapping.inputsOf(rows[0], "data.csv", inputs);
    EXPECT_EQ(inputs, (std::vector<float>{static_cast<float>((1.25 - 2.1) / 0.7), 0.0f,
                                          static_cast<float>((0.5 - 17.5) / 3.3), 1.0f}));
}

// The same data as plain cells, in quotes (both for the fast path) and
// with a cell in quotes that holds a line break, which only libcsv reads,
// in every row or every other: the same statistics and the same samples,
// in rows of every kind of number.
TEST(RowMapping, GivesRowsWhatItGivesThemWhateverReadsThem) {
    const ScratchDirectory directory;
    const std::vector<std::vector<std::string>> rows = {
        {"w", "h", "kind", "note"}, {"1.5", "-0", "a", "x"},   {"0", "2e3", "b", "x"},
        {"+7", "1e-310", "a", "x"}, {"0.000", ".5", "b", "x"}, {"-2.25", "5.", "a", "x"},
        {"3", "0.1", "b", "x"},     {"1e2", "-7.75", "a", "x"}};
    const auto textOf = [&](const char* how) {
        std::string text;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t i = 0; i < rows[r].size(); ++i) {
                const bool last = i + 1 == rows[r].size();
                const std::string way = how;
                const std::string cell = rows[r][i];
                // Only the last cell, which belongs to the ignored note column, gets the line
                // break, so no value can change. The header is left alone because "note" must
                // still match the ignored name. The third way breaks the odd rows 1, 3, 5 and 7,
                // so that both kinds of reading alternate within one file.
                text += way == "plain"                                ? cell
                        : way == "quoted"                             ? "\"" + cell + "\""
                        : last && r > 0 && (way == "broken" || r % 2) ? "\"" + cell + "\n\""
                                                                      : cell;
                text += last ? "\n" : ",";
            }
        }
        return text;
    };
    const auto samplesOf = [](const std::string& text) {
        writeFile("data.csv", text);
        DataOptions options;
        options.targets = {"kind"};
        options.ignored = {"note"};
        const DataLayout layout = DataLayout::measure("data.csv", options);
        std::vector<std::vector<float>> samples = {};
        RowMapping mapping(layout);
        CsvFile csv("data.csv", ',');
        CsvRow row;
        // Steps over the header, which measure has read for the column names but which is no
        // sample.
        csv.next(row);
        while (csv.next(row)) {
            std::vector<float> inputs, targets;
            mapping.sampleOf(row, "data.csv", inputs, targets);
            inputs.insert(inputs.end(), targets.begin(), targets.end());
            samples.push_back(inputs);
        }
        // The notes stand for the measured statistics, so a difference in measuring shows even
        // where the samples agree.
        return std::make_pair(layout.notes(1), samples);
    };
    const auto expected = samplesOf(textOf("plain"));
    // Seven data rows must give seven samples; without this check, readings that all came out
    // empty would still agree.
    EXPECT_EQ(expected.second.size(), rows.size() - 1);
    for (const char* how : {"quoted", "broken", "every other broken"}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(samplesOf(textOf(how)), expected);
    }
}

// The cases also fix the order of the checks: the field count first, then the inputs from left to
// right, then the targets. With "x" for h and "huge" for kind, h is the one named. The flat column
// scales to 0 whatever it holds, yet its cell must still be a number.
TEST(RowMapping, RefusesEachBadCellWithItsPlace) {
    const ScratchDirectory directory;
    const struct {
        const char* name;
        std::string row;
        std::string message;
    } cases[] = {
        {"TooFewFields", "1,2,3,x,small\n", "data.csv:1: 5 fields, expected 6"},
        {"InputNotANumber", "1,2,three,x,small,7\n",
         "data.csv:1: column 3 (\"h\"): \"three\" is not a number"},
        {"FirstBadInputNamed", "1,two,three,x,small,7\n",
         "data.csv:1: column 2 (\"flat\"): \"two\" is not a number"},
        {"EmptyInput", "1,2,,x,small,7\n", "data.csv:1: column 3 (\"h\"): the cell is empty"},
        {"UnderflowIsNoNumber", "1e-400,2,3,x,small,7\n",
         "data.csv:1: column 1 (\"w\"): \"1e-400\" is not a number"},
        {"InputsBeforeTargets", "1,2,x,x,huge,7\n",
         "data.csv:1: column 3 (\"h\"): \"x\" is not a number"},
        {"UnknownClass", "1,2,3,x,huge,7\n",
         "data.csv:1: column 5 (\"kind\"): \"huge\" is not one of the classes the model was "
         "trained on"},
        {"TargetNotANumber", "1,2,3,x,small,cheap\n",
         "data.csv:1: column 6 (\"price\"): \"cheap\" is not a number"},
    };
    const DataLayout layout = layoutOf(Scaling::Standard, true);
    // One mapping serves all cases, so a refused row must not spoil the next one.
    RowMapping mapping(layout);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CsvRow> rows = rowsOf(c.row);
        std::vector<float> inputs, targets;
        // Stays empty if nothing is thrown, which matches no expected message, so an accepted bad
        // cell fails the test.
        std::string message;
        try {
            mapping.sampleOf(rows.at(0), "data.csv", inputs, targets);
        } catch (const UserError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
    }
}

} // namespace
} // namespace bpnet::cli
