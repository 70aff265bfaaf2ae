/*
 * Loads a model or takes one just trained, and answers rows with the mean of its members' outputs.
 * A loaded network is checked against its notes before the constructor returns, so runMany can
 * rely on the member count dividing the outputs evenly. The network's rows are wider than the
 * answer's by the factor `members`, and runMany steps through the two buffers with different
 * strides.
 */
#include "models/model.h"

#include "system/errors.h"

#include <algorithm>
#include <bpnet/network_file.h>

namespace bpnet::cli {
Model::Model(const std::string& path) : path(path) {
    std::vector<std::string> notes;
    // The network must be in place before readNotes, which compares the notes with its inputs and
    // outputs.
    nn = loadNetwork(path.c_str(), &notes);
    readNotes(notes);
}

Model::Model(OwnedNetwork joined, std::optional<SampleModel> samples, DataLayout layout,
             int members)
    : nn(std::move(joined)), samples(std::move(samples)), layout(std::move(layout)),
      members(members) {}

// The notes are checked against the network as a whole before any use.
void Model::readNotes(const std::vector<std::string>& notes) {
    samples = sampleModelOf(notes, path, members);
    if (!samples) {
        layout = DataLayout::fromNotes(notes, path, members);
    }
    // A sample model has no layout to compare, so its counts are the network's own and only the
    // later conditions can fail. A layout describes one member: 3 outputs and 5 members need a
    // network of 15.
    const int inputs = samples ? nn.inputCount() : layout.inputCount();
    const int outputs = samples ? nn.outputCount() : layout.outputCount() * members;
    // A bias takes up one input, so a sample model with one needs at least two.
    if (inputs != nn.inputCount() || outputs != nn.outputCount() ||
        nn.outputCount() % members != 0 || outputCount() == 0 ||
        inputCount() <= (samples && samples->bias ? 1 : 0)) {
        throw UserError(path + ": its notes name " + std::to_string(inputs) + " inputs and " +
                        std::to_string(outputs) + " outputs of " + std::to_string(members) +
                        (members == 1 ? " network" : " networks") + ", but its network has " +
                        std::to_string(nn.inputCount()) + " and " +
                        std::to_string(nn.outputCount()));
    }
}

// The mean in double, rounded once: the answer of one member is its output.
void Model::meanOfMembers(const float* outputs, float* mean) const {
    // Members lie one after another: with 3 outputs each, output 1 of member 2 is at 2 * 3 + 1 =
    // 7.
    const std::size_t size = std::size_t(outputCount());
    for (std::size_t o = 0; o < size; ++o) {
        double sum = 0;
        for (int m = 0; m < members; ++m) {
            sum += outputs[std::size_t(m) * size + o];
        }
        mean[o] = static_cast<float>(sum / members);
    }
}

const float* Model::runMany(const float* inputs, int count) {
    // Made once at full capacity, so `answers` is never resized later and each call overwrites the
    // answers of the one before.
    if (!batch) {
        batch.emplace(*nn, batchCapacity);
        answers.resize(std::size_t(batchCapacity) * std::size_t(outputCount()));
    }
    const float* const outputs = batch->run(inputs, count);
    // With 5 members of 3 outputs, row 2 is read from 30 on and its answer written from 6 on.
    const std::size_t all = std::size_t(nn.outputCount());
    for (std::size_t r = 0; r < std::size_t(count); ++r) {
        meanOfMembers(outputs + r * all, answers.data() + r * std::size_t(outputCount()));
    }
    return answers.data();
}

} // namespace bpnet::cli
