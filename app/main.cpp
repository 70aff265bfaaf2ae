// Trains exclusive-or on a 2-3-1 network from "input.txt" in the working
// directory, prints the result and the four answers, and logs an evaluation.
#include <bpnet/network.h>
#include <bpnet/owned_network.h>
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
    bpnet::NetworkSettings settings; // set before the first weights are drawn
    settings.learningRate = 0.5f;
    settings.momentum = 0;
    settings.rateAdjust = 0;
    settings.gain = 1;
    settings.initScheme = bpnet::InputScaled;
    settings.initRange = 0;
    const bpnet::OwnedNetwork nn = bpnet::makeNetwork({2, 3, 1}, settings); // freed when it goes
    nn->train(samplePath, 500, 0.01f, bpnet::TargetsFirst);
    std::printf("number of epoch: %i with final error: %f\n", nn->getEpochsNeeded(),
                double(nn->getAverageError()));

    struct Query {
        float a, b;
        const char* label;
    };
    const Query queries[] = {
        {1, 1, "1 XOR 1"}, {0, 0, "0 XOR 0"}, {1, 0, "1 XOR 0"}, {0, 1, "0 XOR 1"}};
    for (const Query& query : queries) {
        nn->setInput(0, query.a);
        nn->setInput(1, query.b);
        nn->run();
        std::printf("%s is %f\n", query.label, double(nn->getOutput(0)));
    }

    nn->evaluate(samplePath, "log.txt", bpnet::TargetsFirst);

    if (const char* problem = sampleFileProblem(samplePath)) {
        std::fprintf(stderr, "bpnet-xor: the sample file %s %s\n", samplePath, problem);
        return 1;
    }
    return 0;
}
