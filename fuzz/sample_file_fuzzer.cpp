// Arbitrary bytes as a sample file: a few training epochs and an evaluation
// on a small network chosen by the first bytes.
#include "bpnet/network.h"
#include "scratch_directory.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    enterScratchDirectory();
    {
        std::ofstream file("samples.txt", std::ios::binary);
        file.write(reinterpret_cast<const char*>(data) + 3, static_cast<std::streamsize>(size - 3));
    }
    const int layout = data[0] % 2 ? bpnet::InputsFirst : bpnet::TargetsFirst;
    const int scheme = data[0] / 2 % 4; // the three schemes and one that draws nothing

    bpnet::Network nn;
    nn.setLearningRate(0.25f + data[1] % 4 * 0.25f);
    nn.setMomentum(data[1] / 4 % 4 * 0.25f);
    nn.setRateAdjust(data[1] / 16 % 4 * 0.5f);
    nn.setGain(1.0f);
    nn.setInitialisation(scheme, 0.5f);
    const int inputCount = 1 + data[2] % 4;
    const int outputCount = 1 + data[2] / 4 % 3;
    const int hidden = 1 + data[2] / 12 % 4;
    switch (data[2] / 48 % 3) {
    case 0:
        nn.create(inputCount, outputCount, 0);
        break;
    case 1:
        nn.create(inputCount, outputCount, 1, hidden);
        break;
    default:
        nn.create(inputCount, outputCount, 2, hidden, 0);
        break;
    }
    nn.train("samples.txt", 3, 0.01f, layout);
    nn.evaluate("samples.txt", "log.txt", layout);
    nn.release();
    return 0;
}
