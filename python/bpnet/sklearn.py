"""scikit-learn estimators of bpnet networks, trained as bpnet train trains.

    from sklearn.datasets import load_iris
    from bpnet.sklearn import MLPClassifier
    iris = load_iris()
    model = MLPClassifier().fit(iris.data, iris.target_names[iris.target])
    model.predict(iris.data[:3])          # array(['setosa', 'setosa', 'setosa'], ...)
    model.save("iris.bpnet", feature_names=["sepal_length", "sepal_width",
               "petal_length", "petal_width"], target_names="species")

MLPClassifier and MLPRegressor follow the recipe of `bpnet train` with its
defaults: inputs standardised with the training rows' mean and population
standard deviation and a bias input of 1 after them; classes trained as 0.9
for the row's class and -0.9 for the others, number targets scaled from
their least and greatest value into -0.9 ... 0.9; a fifth of the rows held
out (one of five stratified folds, another for each network) and the network
of the epoch of the lowest held-out error kept, after 200 epochs without a
lower one at the latest; five networks whose outputs are averaged, trained
side by side on threads. The same data and options give the same model as
the tool, bit for bit, and save() writes the tool's model file, which
`bpnet evaluate` and `bpnet predict` read; load() reads the tool's.
docs/python.md says the rest: parameters, the same bits and their limits,
and which of scikit-learn's estimator checks apply.

There is no partial_fit: the recipe measures the inputs over all the
training rows before the first epoch, holds rows out and keeps the best
epoch, none of which an update on one batch at a time can do.
"""

import math
import numbers
import os
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

import bpnet
from bpnet import _bpnet
from bpnet import _layout

__all__ = ["MLPClassifier", "MLPRegressor", "load"]

DEFAULT_SEED = 1  # bpnet train's --seed
INIT_SCHEMES = {"fixed": 0, "scaled": 1, "nguyen-widrow": 2}


def _available_cores():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:  # not Linux
        return max(1, os.cpu_count() or 1)


def _refuse(what):
    raise ValueError(what)


def _keep_parameters(estimator, values):
    """What an estimator's __init__ does, and all it does: keeps every
    parameter as it is given, as scikit-learn's get_params and clone ask."""
    for name, value in values.items():
        if name != "self":
            setattr(estimator, name, value)


def _target_names(y, columns):
    """The target columns' names: a pandas Series' name or a DataFrame's
    columns where they are text, else y (one target given as 1-D, `columns`
    None) or y1 ... yk (k columns)."""
    names = getattr(y, "columns", None)
    names = [getattr(y, "name", None)] if names is None else list(names)
    if all(isinstance(n, str) for n in names) and len(names) == (columns or 1):
        return names
    return ["y"] if columns is None else ["y%d" % (i + 1) for i in range(columns)]


def _fits_float32(value):
    """A finite number whose float32 is finite too: a setting the library keeps."""
    with np.errstate(over="ignore"):
        return math.isfinite(value) and math.isfinite(np.float32(value))


def _shortest(value):
    """A float32 setting as the shortest decimal that reads back to it."""
    return float(_layout.number_text(value, float32=True))


class _Estimator(BaseEstimator):
    """What the classifier and the regressor share: the parameters' checks,
    the training of the members, their runs and the model file."""

    _classes = False  # the targets are one class each

    # ---- Parameters

    def _hidden_sizes(self):
        sizes = self.hidden_layer_sizes
        sizes = (sizes,) if isinstance(sizes, numbers.Integral) else tuple(sizes)
        if not sizes or not all(isinstance(s, numbers.Integral) and 1 <= s <= 1000000
                                for s in sizes):
            _refuse("hidden_layer_sizes must be one or more whole numbers from 1 to 1000000, "
                    "a hidden layer's size each, not %r" % (self.hidden_layer_sizes,))
        return [int(s) for s in sizes]

    def _seed(self):
        state = self.random_state
        if state is None:
            return DEFAULT_SEED
        if isinstance(state, numbers.Integral) and not isinstance(state, bool):
            if not 0 <= state <= 0xFFFFFFFF:
                _refuse("random_state must be None, a whole number from 0 to 2**32 - 1 or a "
                        "NumPy random generator, not %r" % (state,))
            return int(state)
        if isinstance(state, np.random.RandomState):
            return int(state.randint(0, 2**32, dtype=np.uint64))
        if isinstance(state, np.random.Generator):
            return int(state.integers(0, 2**32, dtype=np.uint64))
        _refuse("random_state must be None, a whole number from 0 to 2**32 - 1 or a NumPy "
                "random generator, not %r" % (state,))

    def _threads(self):
        jobs = self.n_jobs
        if jobs is None or jobs == -1:
            return min(_available_cores(), self.n_networks)
        if not isinstance(jobs, numbers.Integral) or jobs < 1:
            _refuse("n_jobs must be None or -1 (the cores this process may use), or a whole "
                    "number of threads from 1, not %r" % (jobs,))
        return min(int(jobs), self.n_networks)

    def _fold_count(self, rows):
        """The folds of the rows, one of which each network holds out, as
        bpnet train counts them: round(1 / validation_fraction), none where the
        rows are fewer than the folds."""
        fraction = self.validation_fraction
        if not isinstance(fraction, numbers.Real) or not 0 <= fraction <= 0.5:
            _refuse("validation_fraction must be a number from 0 (none held out) to 0.5, not %r"
                    % (fraction,))
        if fraction == 0:
            return 0
        folds = math.floor(1 / fraction + 0.5)  # std::lround
        if folds > 64:
            _refuse("validation_fraction %r makes %d folds; 64 at the most (a fraction of "
                    "1/64 or more)" % (fraction, folds))
        return folds if rows >= folds else 0

    def _check_parameters(self):
        def whole(name, least, most=10**9):
            value = getattr(self, name)
            if (not isinstance(value, numbers.Integral) or isinstance(value, bool)
                    or not least <= value <= most):
                _refuse("%s must be a whole number from %d to %d, not %r"
                        % (name, least, most, value))

        def number(name, test, what):
            value = getattr(self, name)
            if (not isinstance(value, numbers.Real) or isinstance(value, bool)
                    or not _fits_float32(value) or not test(value)):
                _refuse("%s must be %s, not %r" % (name, what, value))

        def flag(name):
            if not isinstance(getattr(self, name), (bool, np.bool_)):
                _refuse("%s must be True or False, not %r" % (name, getattr(self, name)))

        self._hidden_sizes()
        whole("epochs", 0)
        whole("patience", 0)
        whole("n_networks", 1, 1000)
        number("learning_rate", lambda v: v > 0, "a number above 0")
        number("momentum", lambda v: 0 <= v <= 1, "a number from 0 to 1")
        number("rate_adjust", lambda v: True, "a finite number")
        number("gain", lambda v: v > 0, "a number above 0")
        number("init_range", lambda v: True, "a finite number")
        number("target_error", lambda v: True, "a finite number")
        if self.init not in INIT_SCHEMES:
            _refuse("init must be 'fixed', 'scaled' or 'nguyen-widrow', not %r" % (self.init,))
        if self.scale not in _layout.SCALINGS:
            _refuse("scale must be 'standard', 'minmax' or 'none', not %r" % (self.scale,))
        for name in ("shuffle", "keep_best", "bias"):
            flag(name)
        self._threads()

    # ---- Training

    def _input_layout(self, X, targets):
        """The layout of X's columns (their statistics, as the tool measures
        them) and then of the target columns."""
        least, greatest, mean, deviation = _bpnet.column_statistics(X)
        names = getattr(self, "feature_names_in_", None)
        names = [str(n) for n in names] if names is not None else [
            "x%d" % (i + 1) for i in range(X.shape[1])]
        columns = [_layout.Column(names[i], "input", least[i], greatest[i], mean[i],
                                  deviation[i]) for i in range(X.shape[1])]
        return _layout.Layout(columns + targets, scale=self.scale, bias=self.bias,
                              class_targets=getattr(self, "class_targets", (0.9, -0.9)))

    def _train_members(self, inputs, targets, stratum_rows, strata):
        """The members, trained as bpnet train's jobsOf sets them up: member m
        draws its first weights after srand(seed + m), shuffles from (seed <<
        32) | m and holds out fold m % K of the stratified folds."""
        seed = self._seed()
        fold_count = self._fold_count(len(inputs))
        folds = None
        if fold_count:
            folds = _bpnet.StratifiedFolds(stratum_rows, fold_count, seed).folds_of(strata)
        sizes = [inputs.shape[1]] + self._hidden_sizes() + [targets.shape[1]]
        members = [bpnet.Network(sizes, learning_rate=self.learning_rate,
                                 momentum=self.momentum, rate_adjust=self.rate_adjust,
                                 gain=self.gain, init=self.init, init_range=self.init_range,
                                 seed=(seed + m) & 0xFFFFFFFF)
                   for m in range(self.n_networks)]
        stop = threading.Event()
        broken = {}  # member: the epoch whose average error was not a number

        def train(m):
            def watch(epoch):
                if math.isnan(epoch.average_error):
                    broken[m] = epoch.epoch
                    stop.set()
                return not stop.is_set()

            options = dict(target_error=self.target_error, shuffle=self.shuffle,
                           seed=(seed << 32) | m, observer=watch)
            if fold_count:
                fold = m % fold_count
                options.update(groups=folds, held_out_groups=[fold],
                               taken=[g for g in range(fold_count) if g != fold],
                               held_out_classes=self._classes, keep_best=bool(self.keep_best),
                               patience=self.patience)
            return members[m].train(inputs, targets, self.epochs, **options)

        threads = self._threads()
        if threads == 1:
            outcomes = [train(m) for m in range(len(members))]
        else:
            pool = ThreadPoolExecutor(threads)
            try:
                outcomes = [f.result() for f in [pool.submit(train, m)
                                                  for m in range(len(members))]]
            except BaseException:  # Ctrl-C too: every member stops after its epoch
                stop.set()
                raise
            finally:
                pool.shutdown(wait=True, cancel_futures=True)
        if broken:
            m = min(broken)
            _refuse("the average error of network %d became not a number in epoch %d (is the "
                    "learning rate too high?); training stopped" % (m + 1, broken[m]))
        self.networks_ = members
        self.outcomes_ = [dict(epochs=o.epochs, end=o.end, best_epoch=o.best_epoch,
                               best_held_out_error=o.best_held_out_error,
                               best_held_out_accuracy=o.best_held_out_accuracy,
                               kept_best=o.kept_best) for o in outcomes]
        self.n_iter_ = max(o.epochs for o in outcomes)
        self.held_out_rows_ = 0 if folds is None else [
            int(np.count_nonzero(folds == m % fold_count)) for m in range(len(members))]
        self._run_lock = threading.Lock()

    # ---- Runs

    def _mean_outputs(self, X):
        """The model's answers for rows of X, as bpnet predict gives them: every
        member's outputs summed in double in the members' order, divided by
        their count and rounded to float32 once."""
        check_is_fitted(self, "networks_")
        X = self._validate_data(X, dtype=np.float64, reset=False)
        inputs = self._layout.scaled_inputs(X)
        total = np.zeros((len(inputs), self.networks_[0].output_count))
        with self._run_lock:  # a network runs in one thread at a time
            for network in self.networks_:
                total += network.run(inputs, keep_state=True)
        return (total / len(self.networks_)).astype(np.float32)

    # ---- Model files

    def save(self, path, *, feature_names=None, target_names=None):
        """Writes the model in the format of bpnet train (the members joined
        side by side as one network, the layout in its notes), which bpnet
        evaluate and bpnet predict read with a CSV file of these columns: the
        inputs, named x1 ... xn (or feature_names_in_, or feature_names), then
        the target (y, or y1 ... yk for k number targets, or target_names).
        Whole or not at all; bpnet.FileError where it cannot be written."""
        check_is_fitted(self, "networks_")
        layout = self._layout
        columns = [_layout.Column(c.name, c.role, c.least, c.greatest, c.mean, c.deviation,
                                  c.classes) for c in layout.columns]
        for role_names, given, what in ((("input",), feature_names, "feature_names"),
                                        (("class", "number"), target_names, "target_names")):
            if given is None:
                continue
            given = [given] if isinstance(given, str) else [str(n) for n in given]
            chosen = [c for c in columns if c.role in role_names]
            if len(given) != len(chosen):
                _refuse("%s must name %d columns, not %d" % (what, len(chosen), len(given)))
            for column, name in zip(chosen, given):
                column.name = name
        names = [c.name for c in columns]
        for i, name in enumerate(names):
            if name in names[:i]:
                _refuse("two columns are both named %r; every column needs a name of its own"
                        % name)
        notes = _layout.Layout(columns, layout.scale, layout.bias,
                               (layout.class_on, layout.class_off), layout.delimiter,
                               layout.header).notes(len(self.networks_))
        bpnet.join_members(self.networks_).save(path, notes=notes)

    def _adopt(self, network, layout, members):
        """The fitted state of a model file: its members, layout and settings."""
        self.networks_ = _bpnet.split_members(network, members)
        self._layout = layout
        first = self.networks_[0]
        self.hidden_layer_sizes = tuple(first.sizes[1:-1])
        self.learning_rate = _shortest(first.learning_rate)
        self.momentum = _shortest(first.momentum)
        self.rate_adjust = _shortest(first.rate_adjust)
        self.gain = _shortest(first.gain)
        self.init = first.init if first.init in INIT_SCHEMES else self.init
        self.init_range = _shortest(first.init_range)
        self.n_networks, self.scale, self.bias = members, layout.scale, layout.bias
        self.n_features_in_ = len(layout.inputs())
        self.input_names_ = [c.name for c in layout.inputs()]
        self.target_names_ = [c.name for c in layout.targets()]
        self.outcomes_, self.n_iter_, self.held_out_rows_ = [], 0, 0
        self._run_lock = threading.Lock()

    @classmethod
    def load(cls, path):
        """A fitted estimator of a model file that bpnet train (or save) wrote;
        ValueError where the file holds a model of another kind."""
        estimator = load(path)
        if not isinstance(estimator, cls):
            _refuse("%s: is a model of %s, not for %s" % (
                os.fspath(path), "classes" if estimator._classes else "numbers", cls.__name__))
        return estimator

    def __getstate__(self):
        state = dict(super().__getstate__())
        state.pop("_run_lock", None)
        return state

    def __setstate__(self, state):
        super().__setstate__(state)
        if "networks_" in self.__dict__:
            self._run_lock = threading.Lock()


class MLPClassifier(ClassifierMixin, _Estimator):
    """Networks of bpnet trained on classes as `bpnet train` trains them: an
    output per class (classes_ sorted as NumPy sorts them; the network's
    outputs in the order of their text, as the tool sorts a CSV's classes),
    0.9 for the row's class and -0.9 for the others. predict gives the class
    of the highest mean output, as bpnet predict does.

    Parameters, with bpnet train's defaults (docs/python.md has the table):
    hidden_layer_sizes=(16,), epochs=1000, learning_rate=0.1, momentum=0.5,
    rate_adjust=0.0, gain=1.0, init='scaled', init_range=0.5,
    target_error=0.0, shuffle=True, validation_fraction=0.2, keep_best=True,
    patience=200, n_networks=5, scale='standard', bias=True,
    class_targets=(0.9, -0.9), random_state=None (the tool's seed 1),
    n_jobs=None (a thread per network, up to the cores).
    """

    _classes = True

    def __init__(self, hidden_layer_sizes=(16,), *, epochs=1000, learning_rate=0.1, momentum=0.5,
                 rate_adjust=0.0, gain=1.0, init="scaled", init_range=0.5, target_error=0.0,
                 shuffle=True, validation_fraction=0.2, keep_best=True, patience=200,
                 n_networks=5, scale="standard", bias=True, class_targets=(0.9, -0.9),
                 random_state=None, n_jobs=None):
        _keep_parameters(self, locals())

    def _class_targets(self):
        pair = self.class_targets
        try:
            on, off = (float(v) for v in pair)
        except (TypeError, ValueError):
            _refuse("class_targets must be a pair of numbers (the row's class, the others), "
                    "not %r" % (pair,))
        if not all(_fits_float32(v) for v in (on, off)):
            _refuse("class_targets must be finite numbers, not %r" % (pair,))
        return on, off

    def _order_classes(self):
        """Where each of classes_ stands among the network's outputs: the tool
        sorts classes by their text's bytes, NumPy by value."""
        texts = [str(c) for c in self.classes_]
        for i, text in enumerate(texts):
            if text in texts[:i]:
                _refuse("the classes %r and %r are both written %r in a model file; give them "
                        "texts of their own" % (self.classes_[texts.index(text)],
                                                self.classes_[i], text))
        order = sorted(range(len(texts)),
                       key=lambda i: texts[i].encode("utf-8", "surrogateescape"))
        self._output_of_class = np.empty(len(texts), dtype=np.intp)
        self._output_of_class[order] = np.arange(len(texts))
        self._class_of_output = np.array(order, dtype=np.intp)
        return [texts[i] for i in order]

    def fit(self, X, y):
        """Trains the members on rows X and their classes y; returns self."""
        self._check_parameters()
        on, off = self._class_targets()
        names = _target_names(y, None)
        X, y = self._validate_data(X, y, dtype=np.float64)
        check_classification_targets(y)
        self.classes_, classes = np.unique(y, return_inverse=True)
        if len(self.classes_) < 2:
            _refuse("y holds one class only, %r; a classifier needs two classes or more"
                    % (self.classes_[0],))
        texts = self._order_classes()
        outputs = self._output_of_class[classes]
        targets = np.full((len(X), len(texts)), np.float32(off), dtype=np.float32)
        targets[np.arange(len(X)), outputs] = np.float32(on)
        self._layout = self._input_layout(X, [_layout.Column(names[0], "class", classes=texts)])
        self._train_members(self._layout.scaled_inputs(X), targets,
                            np.bincount(outputs, minlength=len(texts)).tolist(), outputs)
        self.input_names_ = [c.name for c in self._layout.inputs()]
        self.target_names_ = names
        return self

    def network_outputs(self, X):
        """The mean outputs of the members for rows of X (float32, -1 ... 1), a
        column per class of classes_: the numbers that bpnet predict writes
        beside each class."""
        return self._mean_outputs(X)[:, self._output_of_class]

    def predict(self, X):
        """The class of the highest mean output (the first of equal ones in
        the network's order), as bpnet predict answers."""
        outputs = self._mean_outputs(X)
        return self.classes_[self._class_of_output[np.argmax(outputs, axis=1)]]

    def predict_proba(self, X):
        """The mean outputs moved from -1 ... 1 into 0 ... 1 and divided by
        their sum: scores that rank the classes as predict does and add up to
        1, not calibrated probabilities."""
        shifted = (self.network_outputs(X).astype(np.float64) + 1) / 2
        total = shifted.sum(axis=1, keepdims=True)
        even = np.full_like(shifted, 1 / shifted.shape[1])
        with np.errstate(divide="ignore", invalid="ignore"):
            return np.where(total > 0, shifted / total, even)

    def predict_log_proba(self, X):
        with np.errstate(divide="ignore"):
            return np.log(self.predict_proba(X))

    def _adopt(self, network, layout, members):
        super()._adopt(network, layout, members)
        self.class_targets = (_shortest(layout.class_on), _shortest(layout.class_off))
        self.classes_ = np.unique(np.array(layout.targets()[0].classes))
        self._order_classes()

    def _more_tags(self):
        return {"binary_only": False, "multioutput": False}


class MLPRegressor(RegressorMixin, _Estimator):
    """Networks of bpnet trained on numbers as `bpnet train` trains them: an
    output per target column, scaled from its least and greatest training
    value into -0.9 ... 0.9, and back for predict, which gives what bpnet
    predict writes (the float32 nearest the value, as float64).

    Parameters as MLPClassifier's, without class_targets.
    """

    def __init__(self, hidden_layer_sizes=(16,), *, epochs=1000, learning_rate=0.1, momentum=0.5,
                 rate_adjust=0.0, gain=1.0, init="scaled", init_range=0.5, target_error=0.0,
                 shuffle=True, validation_fraction=0.2, keep_best=True, patience=200,
                 n_networks=5, scale="standard", bias=True, random_state=None, n_jobs=None):
        _keep_parameters(self, locals())

    def fit(self, X, y):
        """Trains the members on rows X and their targets y (a value per row,
        or a row of values); returns self."""
        self._check_parameters()
        given = y
        X, y = self._validate_data(X, y, dtype=np.float64, multi_output=True, y_numeric=True)
        values = np.asarray(y, dtype=np.float64).reshape(len(y), -1)
        least, greatest, _, _ = _bpnet.column_statistics(values)
        names = _target_names(given, None if y.ndim == 1 else values.shape[1])
        self._layout = self._input_layout(X, [
            _layout.Column(names[i], "number", least[i], greatest[i])
            for i in range(values.shape[1])])
        self._target_shape_1d = y.ndim == 1
        self._train_members(self._layout.scaled_inputs(X),
                            _layout.scaled_targets(least, greatest, values), [len(X)],
                            np.zeros(len(X), dtype=np.int64))
        self.n_outputs_ = values.shape[1]
        self.input_names_ = [c.name for c in self._layout.inputs()]
        self.target_names_ = names
        return self

    def predict(self, X):
        """The targets of rows of X, in the data's units."""
        outputs = self._mean_outputs(X)
        columns = self._layout.targets()
        least = np.array([c.least for c in columns])
        greatest = np.array([c.greatest for c in columns])
        values = _layout.targets_of_outputs(least, greatest, outputs)
        values = values.astype(np.float32).astype(np.float64)
        return values[:, 0] if self._target_shape_1d else values

    def _adopt(self, network, layout, members):
        super()._adopt(network, layout, members)
        self.n_outputs_ = len(layout.targets())
        self._target_shape_1d = self.n_outputs_ == 1

    def _more_tags(self):
        return {"multioutput": True}


def load(path):
    """A fitted MLPClassifier (a model of one class target) or MLPRegressor
    (of number targets) from a model file that bpnet train or save() wrote.
    Raises bpnet.FileError where the file cannot be read, ValueError where its
    notes are not those of a model of CSV data, are broken, do not fit its
    network, or give targets of both kinds or more than one class target."""
    network, notes = bpnet.Network.load(path)
    model = os.fspath(path)
    model = model.decode() if isinstance(model, bytes) else model
    layout, members = _layout.layout_from_notes(notes, model)
    inputs, outputs = layout.input_count(), layout.output_count() * members
    sizes = network.sizes
    if inputs != sizes[0] or outputs != sizes[-1]:
        _refuse("%s: its notes name %d inputs and %d outputs of %d %s, but its network has %d "
                "and %d" % (model, inputs, outputs, members,
                            "network" if members == 1 else "networks", sizes[0], sizes[-1]))
    targets = layout.targets()
    if len(targets) == 1 and targets[0].role == "class":
        estimator = MLPClassifier()
    elif all(t.role == "number" for t in targets):
        estimator = MLPRegressor()
    else:
        _refuse("%s: its targets are %s; bpnet.sklearn takes a model of one class target or "
                "of number targets" % (model, ", ".join("%s (%s)" % (t.name, t.role)
                                                       for t in targets)))
    estimator._adopt(network, layout, members)
    return estimator
