// Sample files of the library's own format, as the tool reads them: a line
// becomes the floats of a sample by the library's parser, with the bias
// input after its inputs where the model has one. Training, evaluation and
// prediction take this one road for a line.
#pragma once

#include "data/data_layout.h"

#include <bpnet/owned_network.h>
#include <bpnet/sample_reader.h>
#include <string>
#include <string_view>
#include <vector>

namespace bpnet::cli {

// Throws UserError where the reader stopped short of the end of `path`:
// "samples.txt:7: the line is longer than 16777216 bytes", "samples.txt:
// cannot be read: Input/output error", "folder: is a folder, not a data
// file".
void refuseIfUnread(const SampleReader& file, const std::string& path);

class SampleLines {
public:
    // For lines of `inputs` inputs and `outputs` targets (the bias not
    // counted) in the model's layout.
    SampleLines(int inputs, int outputs, const SampleModel& model);

    // The line's inputs (the bias last, where there is one) and targets.
    // Values that the line leaves out keep those of the line before, as the
    // library's parser keeps them.
    void valuesOf(std::string_view line, std::vector<float>& inputs, std::vector<float>& targets);

private:
    OwnedNetwork parser; // a network of the lines' shape, whose parser stores the values
    SampleModel model;
};

} // namespace bpnet::cli
