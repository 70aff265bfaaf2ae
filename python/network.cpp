// bpnet.Network: creation through makeNetwork, the settings, the weights
// and runs over samples.
#include "arrays.h"
#include "bindings.h"

#include <algorithm>
#include <bpnet/batch_run.h>
#include <bpnet/owned_network.h>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace bpnet::python {
namespace {

// create looks the given name up here and initName searches the table the other way, so one new
// entry serves both directions. The error text in create and the docstring of init spell the names
// out themselves and need the same change.
const std::map<std::string, int> initSchemes = {
    {"fixed", FixedRange}, {"scaled", InputScaled}, {"nguyen-widrow", NguyenWidrow}};

// A setting as the float that the library stores, rounded to the nearest.
float settingValue(double value, const char* name) {
    // The cast comes before the check, so a double that is finite but too large for a float, such
    // as 1e39, becomes infinite and is refused together with nan and inf. A value too small for a
    // float, such as 1e-50, passes as 0.
    const float stored = static_cast<float>(value);
    if (!std::isfinite(stored)) {
        throw py::value_error(std::string(name) + " must be a finite number that fits a 32-bit " +
                              "float, not " + py::repr(py::float_(value)).cast<std::string>());
    }
    return stored;
}

// The shortest text that reads back to the float.
std::string floatText(float value) {
    // The longest results, such as -1.17549435e-38, take about half of the 32 characters, so the
    // error code of to_chars is not looked at. No terminating zero is written, hence the string
    // built from the end pointer. A float set from 0.1 gives "0.1", where its double value would
    // print as 0.10000000149011612.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The return type is a plain object because the result is a str for a scheme in the table and an
// int for any other, which representation then prints with and without quotes.
py::object initName(int scheme) {
    for (const auto& [name, value] : initSchemes) {
        if (value == scheme) {
            return py::str(name);
        }
    }
    return py::int_(scheme); // a loaded network may hold any scheme
}

// All arguments are checked before srand and makeNetwork are reached, so a refused call neither
// reseeds the C library's generator nor allocates a network.
NetworkOwner create(const std::vector<int>& sizes, double learningRate, double momentum,
                    double rateAdjust, double gain, const std::string& init, double initRange,
                    const py::object& seed) {
    if (sizes.size() < 2) {
        throw py::value_error("a network needs two layer sizes or more (its inputs and its "
                              "outputs), not " +
                              std::to_string(sizes.size()));
    }
    // The sizes are signed ints, so this stops zero and negative sizes alike: [4, 0, 2] is refused
    // with "sizes[1] is 0".
    for (std::size_t l = 0; l < sizes.size(); ++l) {
        if (sizes[l] < 1) {
            throw py::value_error("every layer needs a neuron at least; sizes[" +
                                  std::to_string(l) + "] is " + std::to_string(sizes[l]));
        }
    }
    NetworkSettings settings;
    settings.learningRate = settingValue(learningRate, "learning_rate");
    settings.momentum = settingValue(momentum, "momentum");
    settings.rateAdjust = settingValue(rateAdjust, "rate_adjust");
    settings.gain = settingValue(gain, "gain");
    settings.initRange = settingValue(initRange, "init_range");
    const auto scheme = initSchemes.find(init);
    if (scheme == initSchemes.end()) {
        throw py::value_error("init must be 'fixed', 'scaled' or 'nguyen-widrow', not '" + init +
                              "'");
    }
    settings.initScheme = scheme->second;
    if (!seed.is_none()) {
        // The type test must come first, since comparing a str with an int would raise Python's
        // own TypeError instead of the message below. The bounds are compared as Python ints, so
        // 2**32 is refused exactly and the later cast cannot overflow.
        const bool fits = py::isinstance<py::int_>(seed) && seed >= py::int_(0) &&
                          seed <= py::int_(std::uint64_t(UINT32_MAX));
        if (!fits) {
            throw py::value_error("seed must be None or a whole number from 0 to 2**32 - 1, not " +
                                  py::repr(seed).cast<std::string>());
        }
        // srand sets the state of the whole process, so a seeded creation also changes what other
        // callers of rand draw next. Without a seed the sequence goes on from where it stands.
        std::srand(seed.cast<unsigned>()); // as the bpnet tool seeds the first weights
    }
    try {
        return NetworkOwner(makeNetwork(sizes, settings));
    } catch (const std::bad_alloc&) {
        // The Python error has to be set before the throw, because error_already_set picks up the
        // pending error when it is constructed.
        PyErr_SetString(PyExc_MemoryError, "the network's storage cannot be had: these layer "
                                           "sizes need more memory than there is");
        throw py::error_already_set();
    }
}

// Rows [0, count) of `in` through the network a batch at a time, their
// outputs into `to`: Network::run's bits, and no trace on the network.
void runInBatches(const Network& nn, const float* in, std::size_t count, float* to) {
    // Returns before a BatchRun is built, which is the usual way for one or two samples, since run
    // then leaves no row to batch.
    if (count == 0) {
        return;
    }
    BatchRun batch(nn);
    const std::size_t inputCount = std::size_t(batch.inputCount());
    const std::size_t outputCount = std::size_t(batch.outputCount());
    for (std::size_t r = 0; r < count; r += std::size_t(batch.capacity())) {
        // The last batch may be short: with a capacity of 64, 150 rows go as 64, 64 and 22. Row r
        // keeps its place in the input and in the answers, whatever batch it falls into.
        const std::size_t rows = std::min(count - r, std::size_t(batch.capacity()));
        const float* const outputs = batch.run(in + r * inputCount, int(rows));
        std::copy(outputs, outputs + rows * outputCount, to + r * outputCount);
    }
}

// Every sample of `x` through the network, with the outputs Network::run
// gives each; the outputs as float32, shaped as the samples were. The last
// two samples take a forward pass each, as Network::run does, so that the
// network holds what a later training step reads (inputs, outputs and
// previous outputs are those of the last two passes), unless `keepState`.
py::array_t<float> run(NetworkOwner& owner, const py::object& x, bool keepState) {
    // Refuses a network that another thread works on before any time is spent converting x.
    const Network& shape = owner.reading();
    const std::size_t inputCount = std::size_t(shape.layerSizes[0]);
    const std::size_t outputCount = std::size_t(shape.layerSizes[shape.layerCount - 1]);
    const FloatRows rows = floatRows(x, "x", inputCount, "input", Shape::RowsOrOneRow);
    py::array_t<float> answers = rows.oneRow ? py::array_t<float>(outputCount)
                                             : py::array_t<float>({rows.rows, outputCount});
    // The pointer is taken while the GIL is held; after its release the code touches only raw
    // memory, never a Python object.
    float* to = answers.mutable_data();
    // Work must be declared before the GIL is released. Destruction runs backwards, so the GIL is
    // taken again first and only then does Work set the owner back to idle. rows and answers,
    // declared earlier still, also outlive the part without the GIL.
    const NetworkOwner::Work work(owner);
    py::gil_scoped_release released;
    Network& nn = work.network();
    // With 10 rows, 8 go in batches and 2 as forward passes on the network; a single row takes one
    // pass and no batch. With keepState all 10 are batched and nn itself is not written to.
    const std::size_t passes = keepState ? 0 : std::min<std::size_t>(rows.rows, 2);
    const std::size_t batched = rows.rows - passes;
    const float* in = rows.data();
    runInBatches(nn, in, batched, to);
    // The pointer is taken once and read after each pass, so this relies on run writing the last
    // layer's outputs to the same storage. Each row is copied out before the next pass overwrites
    // it.
    const float* out = nn.outputs[nn.layerCount - 1];
    for (std::size_t r = batched; r < rows.rows; ++r) {
        std::copy(in + r * inputCount, in + (r + 1) * inputCount, nn.inputs);
        nn.run();
        std::copy(out, out + outputCount, to + r * outputCount);
    }
    // Returning the local moves or elides it, so no reference count changes although the GIL is
    // still released at this point.
    return answers;
}

// The inputs have no weights leading into them, so the loops start at layer 1 and layer l lands at
// list index l - 1. Sizes [4, 3, 2] give arrays of shape (3, 4) and (2, 3).
py::list weights(const NetworkOwner& owner) {
    const Network& nn = owner.reading();
    py::list layers;
    for (int l = 1; l < nn.layerCount; ++l) {
        const std::size_t neurons = nn.layerSizes[l], sources = nn.layerSizes[l - 1];
        py::array_t<float> layer({neurons, sources});
        float* to = layer.mutable_data();
        for (std::size_t j = 0; j < neurons; ++j) {
            // Copied neuron by neuron, since each has its own row pointer and nothing here assumes
            // that the rows lie next to each other.
            std::copy(nn.weights[l][j], nn.weights[l][j] + sources, to + j * sources);
        }
        layers.append(layer);
    }
    return layers;
}

// Every layer is checked before any weight changes.
void setWeights(NetworkOwner& owner, const py::sequence& layers) {
    const Network& shape = owner.reading();
    // A str is a sequence to Python too, and "ab" would pass the length test of a network with
    // three layers, so strings are ruled out by type.
    if (py::isinstance<py::str>(layers) || py::len(layers) != std::size_t(shape.layerCount - 1)) {
        throw py::value_error("weights must be a list of " + std::to_string(shape.layerCount - 1) +
                              " arrays, one per layer after the inputs");
    }
    std::vector<FloatRows> checked;
    for (int l = 1; l < shape.layerCount; ++l) {
        const std::string name = "weights[" + std::to_string(l - 1) + "]";
        FloatRows rows = floatRows(layers[l - 1], name, anyColumns, "neuron", Shape::Rows);
        const std::size_t neurons = shape.layerSizes[l], sources = shape.layerSizes[l - 1];
        // Both dimensions are compared here so that one message can report them together. A
        // transposed array is refused unless the two layers are of equal size, where the shape
        // cannot tell.
        if (rows.rows != neurons || rows.columns != sources) {
            throw py::value_error(name + " must be of shape (" + std::to_string(neurons) + ", " +
                                  std::to_string(sources) + "), a row per neuron of layer " +
                                  std::to_string(l) + " and a column per neuron of layer " +
                                  std::to_string(l - 1) + ", not (" + std::to_string(rows.rows) +
                                  ", " + std::to_string(rows.columns) + ")");
        }
        checked.push_back(std::move(rows));
    }
    // Asked for only after the loop above, because indexing the sequence can run Python code and
    // the state of the network may have changed meanwhile. From here on no Python code runs, so
    // the writes follow the check directly.
    Network& nn = owner.changing();
    for (int l = 1; l < nn.layerCount; ++l) {
        const float* from = checked[l - 1].data();
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            // The rows lie one after another: with 4 neurons in the layer below, neuron 2 takes
            // the values 8 to 11.
            std::copy(from + j * nn.layerSizes[l - 1], from + (j + 1) * nn.layerSizes[l - 1],
                      nn.weights[l][j]);
        }
    }
}

// Written in the form of a constructor call with the current settings. Neither seed nor weights
// appear, so evaluating the text gives a network with the same settings but newly drawn weights.
std::string representation(const NetworkOwner& owner) {
    const Network& nn = owner.reading();
    std::string sizes;
    for (int l = 0; l < nn.layerCount; ++l) {
        sizes += (l ? ", " : "") + std::to_string(nn.layerSizes[l]);
    }
    return "bpnet.Network([" + sizes + "], learning_rate=" + floatText(nn.learningRate) +
           ", momentum=" + floatText(nn.momentum) + ", rate_adjust=" + floatText(nn.rateAdjust) +
           ", gain=" + floatText(nn.gain) +
           ", init=" + py::repr(initName(nn.initScheme)).cast<std::string>() +
           ", init_range=" + floatText(nn.initRange) + ")";
}

// A setting as a read and write property: Python floats in, float32 stored.
void bindSetting(NetworkClass& network, const char* name, float Network::*field, const char* doc) {
    // The getter and setter keep the name pointer and the member pointer by value, so name must
    // stay valid as long as the property does; string literals do.
    network.def_property(
        name, [field](const NetworkOwner& owner) { return double(owner.reading().*field); },
        [field, name](NetworkOwner& owner, double value) {
            // Converted before changing() is asked, so a value that does not fit is reported even
            // while the network is busy, and nothing is written. Setting 0.1 reads back as
            // 0.10000000149011612, the stored float widened.
            const float stored = settingValue(value, name);
            owner.changing().*field = stored;
        },
        doc);
}

} // namespace

void bindNetwork(NetworkClass& network) {
    // create returns the owner by value and pybind11 moves it into the new Python object. The
    // default settings exist only here; create has none of its own.
    network.def(py::init(&create), "sizes"_a, py::kw_only(), "learning_rate"_a = 0.5,
                "momentum"_a = 0.0, "rate_adjust"_a = 0.0, "gain"_a = 1.0, "init"_a = "scaled",
                "init_range"_a = 0.0, "seed"_a = py::none(),
                "A network of these layer sizes (inputs first, outputs last, hidden layers "
                "between), its settings set before the first weights are drawn from the C "
                "library's rand; with a seed, srand(seed) first.");

    network.def_property_readonly(
        "sizes",
        [](const NetworkOwner& owner) {
            const Network& nn = owner.reading();
            return py::tuple(
                py::cast(std::vector<int>(nn.layerSizes, nn.layerSizes + nn.layerCount)));
        },
        "The layer sizes, inputs first.");
    network.def_property_readonly(
        "input_count", [](const NetworkOwner& owner) { return owner.reading().layerSizes[0]; });
    network.def_property_readonly("output_count", [](const NetworkOwner& owner) {
        const Network& nn = owner.reading();
        return nn.layerSizes[nn.layerCount - 1];
    });

    bindSetting(network, "learning_rate", &Network::learningRate,
                "The step size; a training run adjusts it after every epoch by rate_adjust.");
    bindSetting(network, "momentum", &Network::momentum,
                "The weight of the previous sample's gradient step.");
    bindSetting(network, "rate_adjust", &Network::rateAdjust,
                "The coefficient of the learning rate's adjustment after every epoch.");
    bindSetting(network, "gain", &Network::gain, "The steepness of the activation.");
    // init and init_range have no setter: they describe how the weights were drawn at creation,
    // and a later change would not draw them again.
    network.def_property_readonly(
        "init", [](const NetworkOwner& owner) { return initName(owner.reading().initScheme); },
        "How the first weights were drawn: 'fixed', 'scaled' or 'nguyen-widrow'.");
    network.def_property_readonly(
        "init_range", [](const NetworkOwner& owner) { return double(owner.reading().initRange); },
        "The half-width of the 'fixed' first weights.");
    network.def_property_readonly(
        "average_error",
        [](const NetworkOwner& owner) { return double(owner.reading().averageError); },
        "The average sample error of the last training run's last epoch.");
    network.def_property_readonly(
        "epochs_needed", [](const NetworkOwner& owner) { return owner.reading().epochsNeeded; },
        "The epochs of the last training run before the one that reached the target error.");

    // Since reading makes fresh arrays, an assignment such as net.weights[0][0, 1] = 5 changes
    // only the copy; the edited list has to be assigned back to take effect.
    network.def_property("weights", &weights, &setWeights,
                         "A float32 array per layer after the inputs, of a row per neuron and a "
                         "column per neuron of the layer below: weights[l - 1][j, k] is the "
                         "weight from neuron k of layer l - 1 to neuron j of layer l. Read, a "
                         "copy; set, a list of such arrays (float64 rounded to float32).");
    network.def("run", &run, "x"_a, py::kw_only(), "keep_state"_a = false,
                "The outputs for one sample (1-D) or a row of samples (2-D), as float32, each "
                "sample's those of a forward pass. The network is left as forward passes "
                "over the samples leave it, which the next training step's momentum term "
                "sees, as in the C++ library; keep_state=True leaves it as it was.");
    network.def("__repr__", &representation);
}

} // namespace bpnet::python
