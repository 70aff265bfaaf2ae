// The training run: epochs over a sample file until the target is reached.
#include "bpnet/network.h"
#include "bpnet/observed_training.h"
#include "bpnet/sample_reader.h"
#include "core/model/numeric_model.h"
#include "core/training_steps.h"

namespace bpnet {
namespace {

// The epochs of a training run; `observer`, where not null, hears of each.
bool runEpochs(Network& nn, const char* samplePath, int maxEpochs, float targetError, int layout,
               const EpochObserver* observer) {
    nn.averageError = 0;
    SampleReader file(samplePath);
    if (!file.isOpen()) {
        return false;
    }
    detail::TrainingSteps steps(nn);
    nn.epochsNeeded = 0;
    while (nn.epochsNeeded < maxEpochs) {
        int sampleCount = 0;
        float errorSum = 0;
        std::string_view line;
        steps.beginEpoch();
        while (file.nextSample(line)) {
            nn.parseSample(line, layout);
            steps.learnSample();
            errorSum += nn.sampleError(); // a float sum, rounded after every addition
            ++sampleCount;
        }
        file.rewind();
        const float previousAverage = nn.averageError;
        nn.averageError = model::epochAverage(errorSum, sampleCount);
        if (nn.averageError <= targetError) {
            if (observer) {
                (*observer)({nn.epochsNeeded + 1, nn.averageError, nn.learningRate, true});
            }
            break;
        }
        // An epoch without samples leaves the rate alone: its NaN average
        // would spoil every later run.
        if (sampleCount > 0) {
            nn.learningRate = model::adjustedRate(nn.learningRate, nn.rateAdjust, nn.averageError,
                                                  previousAverage);
        }
        ++nn.epochsNeeded;
        if (observer && (*observer)({nn.epochsNeeded, nn.averageError, nn.learningRate, false}) ==
                            AfterEpoch::Stop) {
            break;
        }
    }
    return true;
}

} // namespace

void Network::train(const char* samplePath, int maxEpochs, float targetError, int layout) {
    runEpochs(*this, samplePath, maxEpochs, targetError, layout, nullptr);
    writeReport();
}

bool trainObserved(Network& nn, const char* samplePath, int maxEpochs, float targetError,
                   int layout, const EpochObserver& observer) {
    return runEpochs(nn, samplePath, maxEpochs, targetError, layout, &observer);
}

} // namespace bpnet
