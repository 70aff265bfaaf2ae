// A model file as the tool keeps it: the network, and in its notes how the
// data maps onto it (data/data_layout.h), or that it was trained on a sample
// file of the library's own format, and how many members it holds. A model
// of several members is one network that holds them side by side
// (bpnet/side_by_side.h), whose outputs are every member's outputs, bit for
// bit; the model's answer is their mean.
#pragma once

#include "data/data_layout.h"

#include <bpnet/batch_run.h>
#include <bpnet/owned_network.h>
#include <optional>
#include <string>
#include <vector>

namespace bpnet::cli {

class Model {
public:
    // Loads `path`; throws NetworkFileError where it cannot, and UserError
    // where its notes are broken or do not fit its network.
    explicit Model(const std::string& path);
    // A model of trained members, joined side by side.
    Model(OwnedNetwork joined, std::optional<SampleModel> samples, DataLayout layout, int members);

    OwnedNetwork nn;
    std::optional<SampleModel> samples; // of a model trained on a sample file
    DataLayout layout;                  // of one trained on CSV data
    int members = 1;
    std::string path;

    int inputCount() const { return nn.inputCount(); }
    int outputCount() const { return nn.outputCount() / members; } // the answer's
    // Up to this many rows run at once (models/answer_batches.h runs them so).
    static constexpr int batchCapacity = BatchRun::defaultCapacity;
    // The answers for `count` rows (at most batchCapacity), row r's inputs at
    // inputs[r * inputCount()] on: row r's at [r * outputCount()] on, the
    // members' mean outputs, each row's the bits that it gets alone; valid
    // until the next call.
    const float* runMany(const float* inputs, int count);

private:
    void readNotes(const std::vector<std::string>& notes);
    void meanOfMembers(const float* outputs, float* mean) const;

    std::optional<BatchRun> batch; // made at the first runMany
    std::vector<float> answers;    // of runMany
};

} // namespace bpnet::cli
