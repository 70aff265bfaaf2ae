// The training run: epochs over a sample file until the target is reached.
#include "bpnet/network.h"
#include "bpnet/sample_reader.h"
#include "fast/training_steps.h"
#include "model/numeric_model.h"

namespace bpnet {

void Network::train(const char* samplePath, int maxEpochs, float targetError, int layout) {
    averageError = 0;
    SampleReader file(samplePath);
    if (file.isOpen()) {
        detail::TrainingSteps steps(*this);
        epochsNeeded = 0;
        while (epochsNeeded < maxEpochs) {
            int sampleCount = 0;
            float errorSum = 0;
            std::string_view line;
            steps.beginEpoch();
            while (file.nextSample(line)) {
                parseSample(line, layout);
                steps.learnSample();
                errorSum += sampleError(); // a float sum, rounded after every addition
                ++sampleCount;
            }
            file.rewind();
            const float previousAverage = averageError;
            averageError = model::epochAverage(errorSum, sampleCount);
            if (averageError <= targetError) {
                break;
            }
            // An epoch without samples leaves the rate alone: its NaN average
            // would spoil every later run.
            if (sampleCount > 0) {
                learningRate =
                    model::adjustedRate(learningRate, rateAdjust, averageError, previousAverage);
            }
            ++epochsNeeded;
        }
    }
    file.close();
    writeReport();
}

} // namespace bpnet
