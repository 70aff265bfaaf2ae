/*
 * Turns a reader's errno value into an error for the user, and a line of text into floats: the
 * parser of a small network fills that network's own buffers, which are then copied into the
 * caller's vectors.
 */
#include "data/sample_file.h"

#include "system/errors.h"

#include <cerrno>

namespace bpnet::cli {

void refuseIfUnread(const SampleReader& file, const std::string& path) {
    switch (file.error()) {
    case 0:
        return;
    case EISDIR:
        throw UserError(path + ": is a folder, not a data file");
    case EOVERFLOW:
        throw UserError(path + ":" + std::to_string(file.lineNumber()) + ": " +
                        file.errorMessage());
    default:
        throw UserError(path + ": cannot be read: " + file.errorMessage());
    }
}

SampleLines::SampleLines(int inputs, int outputs, const SampleModel& model)
    : parser(makeNetwork({inputs, outputs})), model(model) {}

void SampleLines::valuesOf(std::string_view line, std::vector<float>& inputs,
                           std::vector<float>& targets) {
    parser->parseSample(line, model.layout);
    const FloatSpan in{parser->inputs, static_cast<std::size_t>(parser.inputCount())};
    inputs.assign(in.begin(), in.end());
    // The parser knows nothing of the bias: with 2 inputs on the line, `inputs` comes back with 3
    // values.
    if (model.bias) {
        inputs.push_back(1.0f);
    }
    targets.assign(parser->targets, parser->targets + parser.outputCount());
}

} // namespace bpnet::cli
