// bpnet.Network.train: arrays in memory through MemorySamples and
// trainFrom, the library's one training loop, with the GIL released while
// it works; the observer, a Python callable, is called with the GIL.
#include "arrays.h"
#include "bindings.h"

#include <bpnet/sample_source.h>
#include <bpnet/training_run.h>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace py = pybind11;
using namespace pybind11::literals;

namespace bpnet::python {
namespace {

// What an epoch ended with, as the observer sees it: the held-out figures
// are None where no held-out set (or, for the accuracy, no classes) was asked.
struct Epoch {
    // Held by value, so an observer may keep its Epoch objects after the callback has returned.
    EpochResult result;
    // The figures in result are plain floats that cannot say whether they were measured; these two
    // flags tell measured() when to give None instead.
    bool heldOut = false;
    bool classes = false;
};

// A float figure, or None where it was not measured.
py::object measured(bool asked, float value) {
    // Both arms are wrapped as py::object because the conditional operator needs one common type.
    return asked ? py::object(py::float_(value)) : py::object(py::none());
}

// Without a default case a compiler can warn when an enumerator is missing; the return after the
// switch serves values outside the enumeration. The docstring of end lists the same names.
std::string endName(TrainingEnd end) {
    switch (end) {
    case TrainingEnd::MaxEpochs:
        return "max_epochs";
    case TrainingEnd::ReachedTarget:
        return "reached_target";
    case TrainingEnd::Observer:
        return "observer";
    case TrainingEnd::Patience:
        return "patience";
    }
    return "unknown";
}

// How a run ended, as train returns it; figures of a best epoch are None
// where there was none.
struct Outcome {
    // A bestEpoch of 0 means that there was no best epoch, which the properties bound below test
    // before they show its figures. Epochs count from 1, so 0 is free for this.
    TrainingOutcome outcome;
    bool classes = false;
};

std::string figureText(const py::object& figure) {
    return py::repr(figure).cast<std::string>();
}

std::uint64_t shuffleSeed(const py::object& seed) {
    // The bounds are compared as Python ints, so 2**64 is refused here and the cast below cannot
    // overflow. None is refused as well, unlike in the constructor; the binding's default is 0.
    const bool fits =
        py::isinstance<py::int_>(seed) && seed >= py::int_(0) && seed <= py::int_(UINT64_MAX);
    if (!fits) {
        throw py::value_error("seed must be a whole number from 0 to 2**64 - 1, not " +
                              py::repr(seed).cast<std::string>());
    }
    return seed.cast<std::uint64_t>();
}

// Samples as rows of inputs and of targets, checked against the network and
// each other; `xName` and `yName` name them in messages.
struct Samples {
    // source() passes pointers into these rows, so a Samples must outlive the sources made from
    // it. train declares them in that order. Members are initialized in order of declaration, so a
    // fault in the inputs is reported before one in the targets.
    FloatRows inputs, targets;

    Samples(const Network& nn, py::handle x, py::handle y, const std::string& xName,
            const std::string& yName)
        : inputs(floatRows(x, xName, std::size_t(nn.layerSizes[0]), "input", Shape::Rows)),
          targets(floatRows(y, yName, std::size_t(nn.layerSizes[nn.layerCount - 1]), "output",
                            Shape::RowsOrOneColumn)) {
        // Tested before the counts are compared, so an empty X with an empty Y, whose counts
        // agree, is still refused.
        if (inputs.rows == 0) {
            throw py::value_error(xName + " holds no sample");
        }
        if (targets.rows != inputs.rows) {
            throw py::value_error(yName + " holds " + std::to_string(targets.rows) +
                                  " samples, but " + xName + " holds " +
                                  std::to_string(inputs.rows));
        }
    }

    // May be called more than once with different selections: with held_out_groups, train makes
    // both the training and the held-out source from the same arrays.
    MemorySamples source(RowSelection rows = {}) const {
        return MemorySamples({inputs.data(), inputs.size()}, {targets.data(), targets.size()},
                             int(inputs.columns), int(targets.columns), rows);
    }
};

// A group (0 to 255) for every row of X, which `taken` and held_out_groups
// select rows by, as the library's RowSelection does: the folds of a
// cross-validation, or the held-out part, of one array.
struct Groups {
    // selection() hands out a pointer into this array, so the Groups object has to live as long as
    // any source that uses such a selection.
    py::array_t<std::uint8_t, py::array::c_style> values;

    Groups(const py::object& groups, std::size_t rows) {
        // asarray accepts lists and arrays alike. The kind is checked before any conversion, so
        // floats and bools are refused rather than truncated to groups.
        const py::array given = py::module_::import("numpy").attr("asarray")(groups);
        const char kind = given.dtype().kind();
        if (kind != 'i' && kind != 'u') {
            throw py::value_error("groups must be whole numbers from 0 to 255, a group per row "
                                  "of X, not " +
                                  py::str(py::handle(given.dtype())).cast<std::string>());
        }
        // ndim is tested first, because shape(0) throws for an array without dimensions, as
        // asarray makes from a single number.
        if (given.ndim() != 1 || std::size_t(given.shape(0)) != rows) {
            throw py::value_error("groups must be a 1-D array of a group per row of X (" +
                                  std::to_string(rows) + ")");
        }
        // Widened to 64 bits so that the range check sees the real value: cast directly to a byte,
        // 256 would become 0 and pass. Unsigned values of 2**63 and more turn negative here and
        // are refused too.
        const py::array_t<std::int64_t> numbers =
            given.attr("astype")("int64").cast<py::array_t<std::int64_t>>();
        values = py::array_t<std::uint8_t, py::array::c_style>(given.shape(0));
        for (std::size_t r = 0; r < rows; ++r) {
            const std::int64_t group = numbers.data()[r];
            if (group < 0 || group > 255) {
                throw py::value_error("groups[" + std::to_string(r) + "] is " +
                                      std::to_string(group) + "; a group is 0 to 255");
            }
            values.mutable_data()[r] = std::uint8_t(group);
        }
    }

    // The rows of the groups `taken` names (None: groups 0 to 63, every
    // row whose group is below 64); `name` names the argument.
    RowSelection selection(const py::object& taken, const std::string& name) const {
        // The mask has one bit per group, bit g for group g, all set at first. Groups from 64 to
        // 255 may stand in the array but have no bit, which makes them a way to leave rows out.
        RowSelection rows{values.data(), ~std::uint64_t(0)};
        if (!taken.is_none()) {
            // Cleared before the loop sets its bits, so an empty list of groups selects nothing
            // and ends in the error about no row.
            rows.taken = 0;
            for (const py::handle group : py::iter(taken)) {
                // Python's ints and NumPy's alike, as operator.index takes them.
                const py::object index =
                    py::reinterpret_steal<py::object>(PyNumber_Index(group.ptr()));
                // PyNumber_Index gives null and sets a TypeError for something like 1.0. The error
                // is cleared so that the ValueError below replaces it and none stays pending
                // during later Python calls.
                if (!index) {
                    PyErr_Clear();
                }
                const bool fits = index && index >= py::int_(0) && index <= py::int_(63);
                if (!fits) {
                    throw py::value_error(name + " must be groups from 0 to 63, not " +
                                          py::repr(group).cast<std::string>());
                }
                // The shifted one is 64 bits wide because an int could not reach the higher
                // groups. Groups 0 and 3 give 1 | 8 = 9, and naming a group twice changes nothing.
                rows.taken |= std::uint64_t(1) << index.cast<int>();
            }
        }
        // A valid group may still have no row, so the rows themselves are counted: [7] is refused
        // when no row of X is in group 7.
        std::size_t count = 0;
        for (py::ssize_t r = 0; r < values.shape(0); ++r) {
            count += rows.takes(std::uint64_t(r));
        }
        if (count == 0) {
            throw py::value_error(name + " selects no row of X");
        }
        return rows;
    }
};

// All Python arguments are read, checked and converted with the GIL held, before the network is
// marked as worked on, so a refused argument leaves it unchanged. What follows uses only the
// converted rows and settings, apart from the observer.
Outcome train(NetworkOwner& owner, const py::object& x, const py::object& y, int epochs,
              double targetError, bool shuffle, const py::object& seed, const py::object& groups,
              const py::object& taken, const py::object& heldOut, const py::object& heldOutGroups,
              bool heldOutClasses, bool keepBest, int patience, const py::object& observer) {
    // This lets an observer of a running training through, since reading is allowed to it; its
    // call of train is then refused when Work is constructed below.
    const Network& shape = owner.reading();
    if (epochs < 0) {
        throw py::value_error("epochs must be 0 or more, not " + std::to_string(epochs));
    }
    if (patience < 0) {
        throw py::value_error("patience must be 0 (none) or more, not " + std::to_string(patience));
    }
    // Tests the float that will be stored, so 1e39 is refused although it is finite as a double.
    if (!std::isfinite(static_cast<float>(targetError))) {
        throw py::value_error("target_error must be a finite number, not " +
                              py::repr(py::float_(targetError)).cast<std::string>());
    }
    // Checked up front, so a wrong observer fails at once and not after a whole first epoch.
    if (!observer.is_none() && !PyCallable_Check(observer.ptr())) {
        throw py::type_error("observer must be None or a callable taking a bpnet.Epoch");
    }
    TrainingSettings settings;
    settings.maxEpochs = epochs;
    settings.targetError = static_cast<float>(targetError);
    settings.order = shuffle ? SampleOrder::Shuffled : SampleOrder::File;
    // The seed is checked even when shuffle is false.
    settings.seed = shuffleSeed(seed);
    settings.heldOutClasses = heldOutClasses;
    settings.keepBest = keepBest;
    settings.patience = patience;

    const Samples training(shape, x, y, "X", "Y");
    std::optional<Groups> rowGroups;
    if (!groups.is_none()) {
        rowGroups.emplace(groups, training.inputs.rows);
    } else if (!taken.is_none() || !heldOutGroups.is_none()) {
        // Refusing held_out_groups without groups here is what allows rowGroups to be dereferenced
        // further down without another test.
        throw py::value_error(std::string(taken.is_none() ? "held_out_groups" : "taken") +
                              " selects rows by their groups, which need groups");
    }
    MemorySamples trainingSource =
        training.source(rowGroups ? rowGroups->selection(taken, "taken") : RowSelection{});
    // Both are declared at function scope because settings.heldOut will point into watchedSource,
    // which in turn is built from watched or training; all of them must last until trainFrom
    // returns.
    std::optional<Samples> watched;
    std::optional<MemorySamples> watchedSource;
    if (!heldOutGroups.is_none()) {
        if (!heldOut.is_none()) {
            throw py::value_error("held_out and held_out_groups are two ways to give the "
                                  "held-out samples; give one");
        }
        // The two selections are made independently, so a group named in both is in the training
        // and the held-out rows alike. With taken left at None, that holds for every group named
        // here.
        watchedSource.emplace(
            training.source(rowGroups->selection(heldOutGroups, "held_out_groups")));
        settings.heldOut = &*watchedSource;
    } else if (!heldOut.is_none()) {
        // Only a tuple or list counts as a pair: an array with two rows is a sequence of length 2
        // as well and would otherwise be split into X and Y.
        if (!py::isinstance<py::tuple>(heldOut) && !py::isinstance<py::list>(heldOut)) {
            throw py::value_error("held_out must be None or a pair (X, Y) of held-out samples");
        }
        const py::sequence pair = heldOut;
        if (py::len(pair) != 2) {
            throw py::value_error("held_out must be None or a pair (X, Y) of held-out samples");
        }
        // Checked against the same network as the training samples, and named by position so that
        // messages point to the right half of the pair.
        watched.emplace(shape, pair[0], pair[1], "held_out[0]", "held_out[1]");
        watchedSource.emplace(watched->source());
        settings.heldOut = &*watchedSource;
    }
    const bool hasHeldOut = settings.heldOut != nullptr;

    // Called after every epoch by the loop, which runs without the GIL: with
    // the GIL taken back, Ctrl-C is heard here, between epochs, and the
    // observer is asked whether to go on.
    const EpochObserver afterEpoch = [&](const EpochResult& result) {
        py::gil_scoped_acquire gil;
        // Python's signal handlers run only when asked for, which native code has to do itself. A
        // nonzero result means that a handler raised, such as KeyboardInterrupt, and the pending
        // error is carried on as a C++ exception.
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
        if (observer.is_none()) {
            return AfterEpoch::GoOn;
        }
        // Lets the observer read the network, for example its weights, while changes stay refused.
        // It is declared after gil and so ends before it: the mark returns to Working while the
        // GIL is still held.
        const NetworkOwner::Observation observed(owner);
        // The classes flag needs both conditions, so held_out_classes without a held-out set gives
        // an accuracy of None.
        const py::object answer = observer(Epoch{result, hasHeldOut, hasHeldOut && heldOutClasses});
        // An observer without a return statement answers None, which must not count as false; only
        // another false value, such as False or 0, stops the run.
        if (answer.is_none()) {
            return AfterEpoch::GoOn;
        }
        // The result is negative when the truth test itself raises, as it does for a NumPy array
        // of several elements.
        const int truth = PyObject_IsTrue(answer.ptr());
        if (truth < 0) {
            throw py::error_already_set();
        }
        return truth ? AfterEpoch::GoOn : AfterEpoch::Stop; // a false answer stops the run
    };
    // As in run, Work comes before the GIL release so that the mark is cleared with the GIL held
    // again, also when an exception leaves trainFrom.
    const NetworkOwner::Work work(owner);
    py::gil_scoped_release released;
    return {trainFrom(work.network(), trainingSource, settings, afterEpoch),
            hasHeldOut && heldOutClasses};
}

// No constructor is bound, so Python code gets Epoch objects only through its observer.
void bindEpoch(py::module_& module) {
    py::class_<Epoch> epoch(module, "Epoch",
                            "What an epoch of a training run ended with, as its observer hears.");
    epoch.def_property_readonly(
        "epoch", [](const Epoch& e) { return e.result.epoch; },
        "The epochs run so far, this one included: 1 for the first.");
    epoch.def_property_readonly(
        "average_error", [](const Epoch& e) { return double(e.result.averageError); },
        "This epoch's average sample error.");
    epoch.def_property_readonly(
        "learning_rate", [](const Epoch& e) { return double(e.result.learningRate); },
        "The learning rate for the next epoch, adjusted as training adjusts it.");
    epoch.def_property_readonly(
        "reached_target", [](const Epoch& e) { return e.result.reachedTarget; },
        "The average is at or below the target error, so the run ends here.");
    epoch.def_property_readonly(
        "held_out_error", [](const Epoch& e) { return measured(e.heldOut, e.result.heldOutError); },
        "The held-out set's average sample error after this epoch; None without one.");
    epoch.def_property_readonly(
        "held_out_accuracy",
        [](const Epoch& e) { return measured(e.classes, e.result.heldOutAccuracy); },
        "The share of held-out samples whose highest output stands where their highest target "
        "does; None unless held_out_classes.");
    epoch.def_property_readonly(
        "lowest_held_out_error", [](const Epoch& e) { return e.result.lowestHeldOutError; },
        "No earlier epoch of the run measured a held-out error as low.");
    // The floats are widened to double before printing, so a learning rate of 0.1 shows as
    // 0.10000000149011612, whereas the repr of the network prints 0.1.
    epoch.def("__repr__", [](const Epoch& e) {
        return "bpnet.Epoch(epoch=" + std::to_string(e.result.epoch) +
               ", average_error=" + figureText(py::float_(e.result.averageError)) +
               ", learning_rate=" + figureText(py::float_(e.result.learningRate)) +
               ", reached_target=" + (e.result.reachedTarget ? "True" : "False") +
               ", held_out_error=" + figureText(measured(e.heldOut, e.result.heldOutError)) +
               ", held_out_accuracy=" + figureText(measured(e.classes, e.result.heldOutAccuracy)) +
               ", lowest_held_out_error=" + (e.result.lowestHeldOutError ? "True" : "False") + ")";
    });
}

void bindOutcome(py::module_& module) {
    py::class_<Outcome> outcome(module, "TrainingOutcome", "How a training run ended.");
    outcome.def_property_readonly(
        "epochs", [](const Outcome& o) { return o.outcome.epochs; }, "The epochs that ran.");
    outcome.def_property_readonly(
        "end", [](const Outcome& o) { return endName(o.outcome.end); },
        "Why it ended: 'max_epochs', 'reached_target', 'observer' or 'patience'.");
    outcome.def_property_readonly(
        "best_epoch",
        [](const Outcome& o) {
            return o.outcome.bestEpoch ? py::object(py::int_(o.outcome.bestEpoch))
                                       : py::object(py::none());
        },
        "The epoch of the lowest held-out error; None without a held-out set.");
    outcome.def_property_readonly(
        "best_held_out_error",
        [](const Outcome& o) {
            return measured(o.outcome.bestEpoch != 0, o.outcome.bestHeldOutError);
        },
        "The held-out error of best_epoch, or None.");
    outcome.def_property_readonly(
        "best_held_out_accuracy",
        [](const Outcome& o) {
            // Needs a best epoch and a measured accuracy; either one missing gives None.
            return measured(o.outcome.bestEpoch != 0 && o.classes, o.outcome.bestHeldOutAccuracy);
        },
        "The held-out accuracy of best_epoch, or None (also without held_out_classes).");
    outcome.def_property_readonly(
        "kept_best", [](const Outcome& o) { return o.outcome.keptBest; },
        "The network ended as it was after best_epoch (keep_best).");
    outcome.def("__repr__", [](const Outcome& o) {
        // The best figures are read through the properties bound above, so the rules for None stay
        // in one place.
        const py::object self = py::cast(o);
        return "bpnet.TrainingOutcome(epochs=" + std::to_string(o.outcome.epochs) + ", end='" +
               endName(o.outcome.end) + "', best_epoch=" + figureText(self.attr("best_epoch")) +
               ", best_held_out_error=" + figureText(self.attr("best_held_out_error")) +
               ", best_held_out_accuracy=" + figureText(self.attr("best_held_out_accuracy")) +
               ", kept_best=" + (o.outcome.keptBest ? "True" : "False") + ")";
    });
}

} // namespace

// The classes are registered before train is defined, because pybind11 writes the signature into
// the docstring at that moment and would show the C++ type name for an unregistered return type.
void bindTraining(py::module_& module, NetworkClass& network) {
    bindEpoch(module);
    bindOutcome(module);
    network.def("train", &train, "X"_a, "Y"_a, "epochs"_a, py::kw_only(), "target_error"_a = 0.0,
                "shuffle"_a = false, "seed"_a = 0, "groups"_a = py::none(), "taken"_a = py::none(),
                "held_out"_a = py::none(), "held_out_groups"_a = py::none(),
                "held_out_classes"_a = false, "keep_best"_a = false, "patience"_a = 0,
                "observer"_a = py::none(),
                "Epochs of on-line back-propagation over the rows of X (inputs) and Y (targets), "
                "the library's training loop to the same bits, until an epoch's average sample "
                "error is target_error or less or `epochs` have run. With groups (a group from "
                "0 to 255 per row), it trains on the rows of the groups `taken` names and holds "
                "out those of held_out_groups, selections of the same arrays. Returns a "
                "TrainingOutcome.");
}

} // namespace bpnet::python
