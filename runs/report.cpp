// The training report "result.log": shape, results and every weight.
#include "bpnet/network.h"

#include <fstream>

namespace bpnet {

void Network::writeReport() const {
    std::ofstream log("result.log");
    log << "number of layers : " << layerCount << std::endl;
    for (int l = 0; l < layerCount; ++l) {
        log << "neuron numbers in layer " << l << ": " << layerSizes[l] << std::endl;
    }
    log << std::endl;
    log << "number of epoch needed: " << epochsNeeded << std::endl;
    log << "final average mse: " << averageError << std::endl;
    log << std::endl;
    log << "weights value: " << std::endl;
    log << "==============" << std::endl;
    for (int l = 1; l < layerCount; ++l) {
        log << std::endl;
        log << "layer: " << l << std::endl;
        for (int j = 0; j < layerSizes[l]; ++j) {
            for (int k = 0; k < layerSizes[l - 1]; ++k) {
                // Source index first, then neuron index, with no separator.
                log << "w" << k << j << ": " << weights[l][j][k] << std::endl;
            }
        }
    }
    log.close();
}

} // namespace bpnet
