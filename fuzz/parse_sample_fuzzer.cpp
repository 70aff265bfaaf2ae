// Arbitrary bytes as one sample line, on networks of varied sizes and both
// layouts. Every stored value must be atof's answer for its token, by an
// independent split of the line, and nothing else may change.
#include "bpnet/network.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs of spaces and commas count as one separator, so no token is empty. Any other byte, a tab or
// a zero byte included, stays in its token.
std::vector<std::string> tokensOf(const std::string& line) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : line) {
        if (c == ' ' || c == ',') {
            if (!token.empty()) {
                tokens.push_back(token);
            }
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) {
        tokens.push_back(token);
    }
    return tokens;
}

// Compares bits because == would call equal not-a-numbers different and 0 and -0 the same.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // A first byte of 29 gives 1 + 5 = 6 inputs and 1 + 3 = 4 outputs.
    const int inputCount = 1 + data[0] % 8;
    const int outputCount = 1 + data[0] / 8 % 4;
    // On a remainder of 2 the byte itself is the layout; the check below expects anything but
    // InputsFirst to put the targets first.
    const int layout = data[1] % 3 == 0   ? bpnet::InputsFirst
                       : data[1] % 3 == 1 ? bpnet::TargetsFirst
                                          : data[1];
    const std::string line(reinterpret_cast<const char*>(data) + 2, size - 2);

    bpnet::Network nn;
    nn.setInitialisation(bpnet::FixedRange, 0);
    nn.create(inputCount, outputCount, 1, 2);
    // The filler shows which values were left alone: after a short line, the places without a
    // token must still hold -3.5.
    std::vector<float> expected(inputCount + outputCount, -3.5f); // targets, then inputs
    std::fill(nn.targets, nn.targets + outputCount, -3.5f);
    std::fill(nn.inputs, nn.inputs + inputCount, -3.5f);
    nn.parseSample(line, layout);

    const std::vector<std::string> tokens = tokensOf(line);
    const int firstCount = layout == bpnet::InputsFirst ? inputCount : outputCount;
    for (std::size_t i = 0; i < tokens.size() && i < expected.size(); ++i) {
        const float value = static_cast<float>(std::atof(tokens[i].c_str()));
        const bool first = static_cast<int>(i) < firstCount;
        // With InputsFirst, 2 inputs and 1 output, tokens 0 and 1 go to places 1 and 2, and token
        // 2 to place 0. Otherwise the line already has the order of the expected values.
        const std::size_t at =
            layout == bpnet::InputsFirst ? (first ? outputCount + i : i - firstCount) : i;
        expected[at] = value;
    }
    for (int i = 0; i < outputCount; ++i) {
        if (!sameBits(nn.targets[i], expected[i])) {
            std::abort();
        }
    }
    for (int i = 0; i < inputCount; ++i) {
        if (!sameBits(nn.inputs[i], expected[outputCount + i])) {
            std::abort();
        }
    }
    nn.release();
    return 0;
}
