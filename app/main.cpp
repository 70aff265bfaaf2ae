// Trains exclusive-or on a 2-3-1 network from "input.txt" in the working
// directory, prints the result and the four answers, and logs an evaluation.
#include <bpnet/network.h>
#include <bpnet/sample_reader.h>
#include <cstdio>
#include <string_view>

namespace {

constexpr const char* samplePath = "input.txt";

// What keeps the sample file from training the network, or null.
const char* sampleFileProblem(const char* path) {
    bpnet::SampleReader file(path);
    if (!file.isOpen()) {
        return "cannot be opened";
    }
    std::string_view line;
    if (!file.nextSample(line)) {
        return "holds no sample before its first empty line";
    }
    return nullptr;
}

} // namespace

int main() {
    bpnet::Network nn;
    nn.setLearningRate(0.5);
    nn.setMomentum(0.0);
    nn.setRateAdjust(0.0);
    nn.setGain(1.0);
    nn.setInitialisation(bpnet::InputScaled, 0.0);
    nn.create(2, 1, 1, 3);
    nn.train(samplePath, 500, 0.01f, bpnet::TargetsFirst);
    std::printf("number of epoch: %i with final error: %f\n", nn.getEpochsNeeded(),
                double(nn.getAverageError()));

    struct Query {
        float a, b;
        const char* label;
    };
    const Query queries[] = {
        {1, 1, "1 XOR 1"}, {0, 0, "0 XOR 0"}, {1, 0, "1 XOR 0"}, {0, 1, "0 XOR 1"}};
    for (const Query& query : queries) {
        nn.setInput(0, query.a);
        nn.setInput(1, query.b);
        nn.run();
        std::printf("%s is %f\n", query.label, double(nn.getOutput(0)));
    }

    nn.evaluate(samplePath, "log.txt", bpnet::TargetsFirst);
    nn.release();

    if (const char* problem = sampleFileProblem(samplePath)) {
        std::fprintf(stderr, "bpnet-xor: the sample file %s %s\n", samplePath, problem);
        return 1;
    }
    return 0;
}
