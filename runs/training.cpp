// The training run: epochs over a sample file until the target is reached.
#include "bpnet/network.h"
#include "sample_file.h"
#include "steps.h"

namespace bpnet {

void Network::train(const char* samplePath, int maxEpochs, float targetError, int layout) {
    averageError = 0;
    detail::SampleFile file(samplePath);
    if (file.isOpen()) {
        detail::WeightRanges ranges(*this); // only the updates below change the weights
        epochsNeeded = 0;
        while (epochsNeeded < maxEpochs) {
            int sampleCount = 0;
            float errorSum = 0;
            std::string_view line;
            ranges.measure(*this);
            while (file.nextSample(line)) {
                parseSample(line, layout);
                detail::feedForward(*this, ranges.byLayer());
                computeDeltas();
                detail::updateWeights(*this, ranges.byLayer());
                ranges.afterUpdate(*this);
                errorSum += sampleError();
                ++sampleCount;
            }
            file.rewind();
            const float previousAverage = averageError;
            averageError =
                static_cast<float>(double(errorSum) / sampleCount); // NaN without samples
            if (averageError <= targetError) {
                break;
            }
            // An epoch without samples leaves the rate alone: its NaN average
            // would spoil every later run.
            if (sampleCount > 0) {
                learningRate = static_cast<float>(
                    (double(rateAdjust) * averageError * previousAverage + 1.0) * learningRate);
            }
            ++epochsNeeded;
        }
    }
    file.close();
    writeReport();
}

} // namespace bpnet
