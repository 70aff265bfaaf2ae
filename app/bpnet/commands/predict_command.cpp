// bpnet predict: a CSV row of the model's answers for every row of a data
// file, which may hold its targets or leave them out: for a class target
// the predicted class and every class's output, for a number target the
// predicted value in the data's units.
#include "commands/commands.h"
#include "data/sample_file.h"
#include "models/answer_batches.h"
#include "models/model.h"
#include "reports/number_text.h"
#include "reports/text_output.h"
#include "system/cleanup.h"
#include "system/errors.h"
#include "system/file_checks.h"

#include <algorithm>
#include <bpnet/sample_reader.h>

namespace bpnet::cli {
namespace {

// A field as RFC 4180 writes it, after `line`: quoted where it holds the
// delimiter, a quote, a line break or blanks at its ends.
void appendField(std::string& line, std::string_view text, char delimiter) {
    bool plain = text.empty() || (text.front() != ' ' && text.back() != ' ');
    for (const char c : text) {
        plain = plain && c != '"' && c != '\r' && c != '\n' && c != delimiter;
    }
    if (plain) {
        line += text;
        return;
    }
    line += '"';
    for (const char c : text) {
        line += c;
        if (c == '"') {
            line += '"';
        }
    }
    line += '"';
}

// Rows of fields, each row written as it ends.
class Rows {
public:
    Rows(TextOutput& out, char delimiter)
        : out(out), delimiter(delimiter),
          // the text of a number (digits, ".", "-", "e", "+", "inf", "nan")
          numbersNeedNoQuotes(std::string_view("0123456789.-+eEinfaINFA").find(delimiter) ==
                              std::string_view::npos) {}
    void add(std::string_view field) {
        separate();
        appendField(line, field, delimiter);
    }
    // A field as written() gives it, quoted where it must be.
    void addWritten(std::string_view field) {
        separate();
        line += field;
    }
    std::string written(std::string_view field) const {
        std::string text;
        appendField(text, field, delimiter);
        return text;
    }
    void add(float number) {
        separate();
        if (numbersNeedNoQuotes) {
            appendNumber(line, number);
        } else {
            appendField(line, numberText(number), delimiter);
        }
    }
    void end() {
        line += '\n';
        out.add(line);
        line.clear();
        first = true;
    }

private:
    void separate() {
        if (!first) {
            line += delimiter;
        }
        first = false;
    }

    TextOutput& out;
    char delimiter;
    bool numbersNeedNoQuotes;
    std::string line;
    bool first = true;
};

void predictCsv(Model& model, const std::string& path, TextOutput& out) {
    const DataLayout& layout = model.layout;
    CsvFile csv(path, layout.delimiter);
    CsvRow row;
    if (!csv.next(row)) {
        throw UserError(path + ": holds no data rows");
    }
    const ColumnMatch match = matchColumns(layout, row, path, false);
    Rows rows(out, layout.delimiter);
    for (const Column& column : layout.columns) {
        if (column.isTarget()) {
            rows.add(column.name);
        }
        for (const std::string& name : column.classes) {
            rows.add(column.name + ":" + name);
        }
    }
    rows.end();
    // Every data row has the fields of the first row, which matchColumns
    // checked: a header's, or the first data row's.
    const std::size_t expected = row.fields.size();
    if (match.hasHeader && !csv.next(row)) {
        return;
    }
    RowMapping mapping(layout, &match.source);
    // The targets, and each one's classes as the fields that name them,
    // written once.
    std::vector<const Column*> targets;
    std::vector<std::vector<std::string>> classFields;
    for (const Column& column : layout.columns) {
        if (column.isTarget()) {
            targets.push_back(&column);
            classFields.emplace_back();
            for (const std::string& name : column.classes) {
                classFields.back().push_back(rows.written(name));
            }
        }
    }
    std::vector<float> inputs;
    // The rows run a batch at a time, and are written in their order.
    auto batches = answerBatches<float>(model, 0, [&](const float* outputs, const float*) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const Column* column = targets[t];
            if (column->role == ColumnRole::NumberTarget) {
                rows.add(static_cast<float>(column->targetOfOutput(*outputs++)));
                continue;
            }
            const std::size_t count = column->classes.size();
            rows.addWritten(classFields[t][std::max_element(outputs, outputs + count) - outputs]);
            for (std::size_t c = 0; c < count; ++c) {
                rows.add(*outputs++);
            }
        }
        rows.end();
    });
    try {
        do {
            if (row.fields.size() != expected) {
                throw UserError(path + ":" + std::to_string(row.line) + ": " +
                                std::to_string(row.fields.size()) + " fields, expected " +
                                std::to_string(expected));
            }
            mapping.inputsOf(row, path, inputs);
            batches.add(inputs.data(), nullptr);
        } while (csv.next(row));
    } catch (const UserError&) {
        batches.finish(); // the answers of the rows before the one refused
        throw;
    }
    batches.finish();
}

void predictSamples(Model& model, const std::string& path, TextOutput& out) {
    SampleReader file(path.c_str());
    refuseIfUnread(file, path);
    Rows rows(out, ',');
    for (int i = 0; i < model.outputCount(); ++i) {
        rows.add("output " + std::to_string(i + 1));
    }
    rows.end();
    const int bias = model.samples->bias ? 1 : 0;
    SampleLines lines(model.inputCount() - bias, model.outputCount(), *model.samples);
    std::vector<float> inputs, targets;
    auto batches = answerBatches<float>(model, 0, [&](const float* outputs, const float*) {
        for (int i = 0; i < model.outputCount(); ++i) {
            rows.add(outputs[i]);
        }
        rows.end();
    });
    for (std::string_view line; file.nextSample(line);) {
        lines.valuesOf(line, inputs, targets);
        batches.add(inputs.data(), nullptr);
    }
    batches.finish();
    refuseIfUnread(file, path);
}

} // namespace

int predict(const PredictOptions& options) {
    refuseSameFiles({{options.model, "the model"}, {options.data, "the data"}},
                    {{options.output, "the answers"}});
    Model model(options.model);
    installSignalHandlers();
    if (!options.output.empty()) {
        removeLeftoversOf(options.output);
    }
    TextOutput out(options.output);
    sayWhenStopped(out.whenStopped());
    if (model.samples) {
        predictSamples(model, options.data, out);
    } else {
        predictCsv(model, options.data, out);
    }
    out.finish();
    return 0;
}

} // namespace bpnet::cli
