// A bias-free multilayer perceptron trained by on-line back-propagation.
//
// Every stored number is a 32-bit float or int. Arithmetic on the way to a
// stored float is carried in double and rounded to float where it is stored,
// so every result is fixed to the last bit.
#pragma once

#include <string_view>

namespace bpnet {

// Selects the weight initialisation that `create` ends with.
enum InitScheme : int {
    FixedRange = 0,   // uniform in [-initRange, +initRange]
    InputScaled = 1,  // uniform in [-r, +r], r = sqrt(learningRate / inputCount)
    NguyenWidrow = 2, // uniform in [-1, +1], then rescaled neuron by neuron
};                    // any other value draws nothing and leaves the weights 0

// Order of the values in a sample line.
enum SampleLayout : int {
    InputsFirst = 3,  // the inputs, then the targets
    TargetsFirst = 4, // the targets, then the inputs; so is every value but 3
};

struct Network {
    // Shape
    int layerCount = 0;        // input and output layer included, at least 2
    int* layerSizes = nullptr; // neurons per layer, input layer first
    // Settings
    float learningRate = 0; // step size; training adjusts it after every epoch
    float rateAdjust = 0;   // coefficient of that per-epoch adjustment
    float momentum = 0;     // weight of the previous sample's gradient step
    float gain = 0;         // steepness of the activation
    float initRange = 0;    // half-width of the FixedRange initialisation
    int initScheme = 0;     // an InitScheme value
    // Result of the last training run
    float averageError = 0; // mean sample error of its last epoch
    // Current sample
    float* inputs = nullptr;  // layerSizes[0] values
    float* targets = nullptr; // layerSizes[layerCount - 1] values
    // Storage, owned; rows of the per-neuron arrays exist for every layer
    float*** weights = nullptr;        // weights[l][j][k]: neuron k of l-1 to neuron j of l
    float** outputs = nullptr;         // of the latest forward pass
    float** previousOutputs = nullptr; // of the forward pass before it
    float** deltas = nullptr;          // error terms of the latest delta computation
    float** previousDeltas = nullptr;  // error terms of the one before it
    // Result of the last training run
    int epochsNeeded = 0; // epochs run before the one that reached the target

    Network() = default;
    Network(const Network&) = delete; // owns raw storage: never copied
    Network& operator=(const Network&) = delete;

    // Lifecycle. `create` reads initScheme, initRange and learningRate, so the
    // settings come first. It frees storage that the record still holds; if
    // an allocation fails it frees what it had, leaves the record empty and
    // lets std::bad_alloc through. `release` frees all storage and may be
    // called again.
    void create(int inputCount, int outputCount, unsigned hiddenLayerCount, ...);
    void release();

    // Settings: each stores its arguments and may be called at any time.
    void setLearningRate(float value);
    void setMomentum(float value);
    void setRateAdjust(float value);
    void setGain(float value);
    void setInitialisation(int scheme, float range);

    // Data and queries; indices are not checked.
    void setInput(int index, float value);
    void run(); // one forward pass
    float getOutput(int index) const;
    float getAverageError() const;
    int getEpochsNeeded() const;

    // Weight initialisation, called by `create`.
    void initialiseWeights();
    float randomBetween(float low, float high) const;
    float squaredWeightSum(int layer, int neuron) const;

    // Forward pass: outputs move to previousOutputs, then every layer is computed.
    float activate(float x) const;
    void feedForward();

    // Learning step, after a forward pass over the current inputs.
    float activationSlope(float output) const;
    void computeDeltas();      // deltas move to previousDeltas, then new terms
    void updateWeights();      // gradient step plus momentum term, every weight
    float sampleError() const; // half the sum of squared output errors

    // Sample files and runs over them.
    void parseSample(std::string_view line, int layout); // values beyond the arrays are ignored
    void train(const char* samplePath, int maxEpochs, float targetError, int layout);
    void writeReport() const; // "result.log" in the working directory
    void evaluate(const char* samplePath, const char* logPath, int layout);
};

} // namespace bpnet
