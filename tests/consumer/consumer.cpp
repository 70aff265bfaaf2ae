// Uses the installed library: a 2-2-1 network with set weights, one pass.
#include <bpnet/network.h>
#include <bpnet/owned_network.h>
#include <cstdio>

int main() {
    bpnet::NetworkSettings settings;
    settings.initScheme = bpnet::FixedRange; // of range 0: every weight 0
    const bpnet::OwnedNetwork nn = bpnet::makeNetwork({2, 2, 1}, settings);
    nn->weights[1][0][0] = 0.5f;
    nn->weights[1][0][1] = 1.0f;
    nn->weights[2][0][0] = 2.0f;
    nn->setInput(0, 1.0f);
    nn->setInput(1, 0.5f);
    nn->run();
    const float output = nn->getOutput(0);
    std::printf("output %.9g\n", double(output));
    return output == 0.431808144f ? 0 : 1; // activate(2 * activate(1))
}
