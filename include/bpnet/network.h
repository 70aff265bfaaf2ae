// A bias-free multilayer perceptron trained by on-line back-propagation.
//
// Every stored number is a 32-bit float or int. Arithmetic on the way to a
// stored float is carried in double and rounded to float where it is stored,
// so every result is fixed to the last bit.
#pragma once

#include "bpnet/export.h"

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

struct BPNET_API Network {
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

    // Construction sets every field to 0 or null: a record holds no storage
    // until `create`, and every setting is 0 until set (a gain of 0 makes
    // every output 0). Destruction frees nothing: call `release`.
    Network() = default;
    Network(const Network&) = delete; // owns raw storage: never copied
    Network& operator=(const Network&) = delete;

    // ---- Lifecycle

    // Frees the storage that the record holds, then allocates every array
    // for inputCount inputs, outputCount outputs and hiddenLayerCount hidden
    // layers, whose sizes follow as further int arguments, the one nearest
    // the inputs first; zeroes the outputs and error terms; and draws the
    // first weights with initScheme, initRange and learningRate as they are
    // set now (from std::rand, never seeded here). Throws std::bad_alloc
    // where the storage cannot be had, negative sizes included, leaving the
    // record empty; nothing leaks. createNetwork (create_network.h) takes the
    // sizes as a list.
    void create(int inputCount, int outputCount, unsigned hiddenLayerCount, ...);
    // Frees all storage; the record may be created again. Safe to repeat.
    void release();

    // ---- Settings: each stores its arguments, checks nothing, throws nothing

    void setLearningRate(float value); // read by create (InputScaled) and every update
    void setMomentum(float value);     // weight of the previous sample's gradient step
    void setRateAdjust(float value);   // the training run's per-epoch rate adjustment
    void setGain(float value);         // read by every forward pass; set it before the first
    // The scheme and range that the next `create` draws the first weights with.
    void setInitialisation(int scheme, float range);

    // ---- Data and queries. They need a created record and check no index.

    void setInput(int index, float value); // 0 <= index < layerSizes[0]
    void run();                            // one forward pass over the current inputs
    float getOutput(int index) const;      // of the last forward pass
    float getAverageError() const;         // of the last training run's last epoch
    int getEpochsNeeded() const;           // of the last training run

    // ---- Weight initialisation, called by `create`

    void initialiseWeights(); // every weight by initScheme; one draw per weight
    // One draw of std::rand scaled to low ... high, both ends possible.
    float randomBetween(float low, float high) const;
    // The float sum of the rounded squares of neuron's incoming weights.
    float squaredWeightSum(int layer, int neuron) const;

    // ---- Forward pass; needs a created record whose inputs are set

    float activate(float x) const; // 2 / (1 + e^(-gain x)) - 1, rounded as the model says
    void feedForward();            // outputs move to previousOutputs, then every layer

    // ---- Learning step, after a forward pass over the current inputs

    float activationSlope(float output) const; // (1 - output^2) / 2, whatever the gain
    void computeDeltas();                      // deltas move to previousDeltas, then new terms
    void updateWeights();                      // gradient step plus momentum term, every weight
    float sampleError() const;                 // half the sum of squared output errors

    // ---- Sample files and runs over them; need a created record

    // Stores the values of one sample line into targets and inputs in the
    // order `layout` gives (a SampleLayout); values beyond the arrays are
    // ignored, and a line with fewer leaves the rest as they were.
    void parseSample(std::string_view line, int layout);
    // Epochs over the sample file until one's average error is targetError
    // or less, or maxEpochs have run, adjusting the learning rate after
    // every epoch that does not stop the run; then writes "result.log" in
    // the working directory.
    // A file that cannot be opened runs no epoch; nothing is reported or
    // thrown (trainObserved, observed_training.h, says whether it opened).
    void train(const char* samplePath, int maxEpochs, float targetError, int layout);
    void writeReport() const; // "result.log" in the working directory; failures are silent
    // Every sample of the file through the network, without learning, one
    // line of logPath each; logPath is created or emptied in every case.
    void evaluate(const char* samplePath, const char* logPath, int layout);
};

} // namespace bpnet
