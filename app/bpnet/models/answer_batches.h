// Rows run through a model a batch at a time (Model::runMany, each row's
// answer the bits that it would have alone), and handed back in their order
// with what the caller kept of each: its targets, its truths, or nothing.
#pragma once

#include "models/model.h"

#include <cstddef>
#include <vector>

namespace bpnet::cli {

template <typename Kept, typename Take> class AnswerBatches {
public:
    // `take(answer, kept)` is called for every row, in the rows' order, with
    // the row's answer (model.outputCount() floats) and its `keptPerRow`
    // values; both are valid during the call alone.
    AnswerBatches(Model& model, std::size_t keptPerRow, Take take)
        : model(model), keptPerRow(keptPerRow), take(take) {}

    // A row's inputs (model.inputCount() floats) and what to keep with it;
    // a row that fills the batch runs it.
    void add(const float* inputs, const Kept* kept) {
        if (pending == 0) { // the batch before is done, or was given up
            this->inputs.clear();
            this->kept.clear();
        }
        this->inputs.insert(this->inputs.end(), inputs, inputs + model.inputCount());
        this->kept.insert(this->kept.end(), kept, kept + keptPerRow);
        if (++pending == Model::batchCapacity) {
            finish();
        }
    }

    // Runs the rows that wait for a full batch. Where `take` throws, the
    // rest of the batch is given up: a second call runs none of it again.
    void finish() {
        const std::size_t count = std::size_t(pending);
        if (count == 0) {
            return;
        }
        pending = 0;
        const float* const answers = model.runMany(inputs.data(), int(count));
        const std::size_t answerSize = std::size_t(model.outputCount());
        for (std::size_t r = 0; r < count; ++r) {
            take(answers + r * answerSize, kept.data() + r * keptPerRow);
        }
    }

private:
    Model& model;
    std::size_t keptPerRow;
    Take take;
    std::vector<float> inputs;
    std::vector<Kept> kept;
    int pending = 0;
};

// AnswerBatches that keep `keptPerRow` values of type Kept with each row.
template <typename Kept, typename Take>
AnswerBatches<Kept, Take> answerBatches(Model& model, std::size_t keptPerRow, Take take) {
    return AnswerBatches<Kept, Take>(model, keptPerRow, take);
}

} // namespace bpnet::cli
