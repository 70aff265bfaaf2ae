// The evaluation run: every sample through the network, one log line each.
#include "bpnet/network.h"
#include "bpnet/sample_reader.h"

#include <fstream>

namespace bpnet {

void Network::evaluate(const char* samplePath, const char* logPath, int layout) {
    SampleReader file(samplePath);
    std::ofstream log(logPath); // created or emptied whatever the sample file holds
    const int outputCount = layerSizes[layerCount - 1];
    std::string_view line;
    while (file.nextSample(line)) {
        parseSample(line, layout);
        feedForward();
        computeDeltas();
        log << "expected output: ";
        for (int i = 0; i < outputCount; ++i) {
            log << targets[i] << " ";
        }
        log << " calculated output: ";
        for (int i = 0; i < outputCount; ++i) {
            log << getOutput(i) << " ";
        }
        log << " mse error : " << sampleError() << std::endl;
    }
}

} // namespace bpnet
