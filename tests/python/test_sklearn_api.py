"""bpnet.sklearn as a scikit-learn estimator: scikit-learn's own estimator
checks, Pipeline, cross_val_score and GridSearchCV in processes of their
own, pickling, and the refusals of arrays, parameters and model files that
do not fit, with one clear sentence each."""

import copy
import dataclasses
import os
import pickle

import numpy as np
import pytest

pytest.importorskip("sklearn")
from scipy import sparse  # noqa: E402
from sklearn.base import clone  # noqa: E402
from sklearn.datasets import load_iris, load_wine  # noqa: E402
from sklearn.exceptions import NotFittedError  # noqa: E402
from sklearn.model_selection import GridSearchCV, StratifiedKFold, cross_val_score  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402
from sklearn.utils.estimator_checks import (  # noqa: E402
    check_estimators_data_not_an_array, parametrize_with_checks)

import bpnet  # noqa: E402
import bpnet.sklearn as bpnet_sklearn  # noqa: E402
from bpnet.sklearn import MLPClassifier, MLPRegressor, load  # noqa: E402

# The checks fit dozens of times: short runs of two networks on two threads.
CHECKED = [MLPClassifier(epochs=60, n_networks=2, patience=20, n_jobs=2),
           MLPRegressor(epochs=60, n_networks=2, patience=20, n_jobs=2)]


@parametrize_with_checks(CHECKED)
def test_scikit_learns_estimator_checks(estimator, check):
    check(estimator)


@pytest.mark.parametrize("estimator", CHECKED, ids=lambda e: type(e).__name__)
def test_the_not_an_array_half_of_the_data_check_without_pandas(estimator):
    """check_*_data_not_an_array is skipped whole where pandas is missing; its
    first half, array-like objects that are not arrays, needs no pandas."""
    X = np.array([[3, 0], [0, 1], [0, 2], [1, 1], [1, 2], [2, 1], [0, 3], [1, 0], [2, 0],
                  [4, 4], [2, 3], [3, 2]], dtype=np.float64)
    y = np.array([1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2])
    check_estimators_data_not_an_array(type(estimator).__name__, estimator, X, y, "NotAnArray")


def iris():
    data = load_iris()
    return data.data, data.target_names[data.target]


def test_in_a_pipeline_and_cross_validated(tmp_path):
    X, y = iris()
    pipeline = make_pipeline(StandardScaler(), MLPClassifier(epochs=100, n_networks=2))
    folds = StratifiedKFold(3, shuffle=True, random_state=0)
    scores = cross_val_score(pipeline, X, y, cv=folds)
    by_hand = [clone(pipeline).fit(X[a], y[a]).score(X[b], y[b]) for a, b in folds.split(X, y)]
    assert scores.tolist() == by_hand
    assert min(scores) > 0.85


def test_grid_search_in_processes_gives_the_scores_of_one_process():
    X, y = load_wine(return_X_y=True)
    grid = {"hidden_layer_sizes": [(4,), (8,)], "learning_rate": [0.05, 0.2]}
    searches = [GridSearchCV(MLPClassifier(epochs=40, n_networks=2, n_jobs=1), grid, cv=3,
                             n_jobs=jobs).fit(X, y) for jobs in (1, 2)]
    one, two = (s.cv_results_["mean_test_score"].tolist() for s in searches)
    assert one == two
    assert searches[1].best_params_ in [dict(hidden_layer_sizes=h, learning_rate=r)
                                        for h in grid["hidden_layer_sizes"]
                                        for r in grid["learning_rate"]]
    assert searches[1].best_score_ == max(two) > 0.9
    assert (searches[1].predict(X) == searches[0].predict(X)).all()


def test_pickled_and_copied_the_same_model(tmp_path):
    X, y = iris()
    model = MLPClassifier(epochs=50, n_networks=3).fit(X, y)
    for again in (pickle.loads(pickle.dumps(model)), copy.deepcopy(model)):
        assert (again.network_outputs(X) == model.network_outputs(X)).all()
        again.save(tmp_path / "again.bpnet")
        model.save(tmp_path / "model.bpnet")
        assert (tmp_path / "again.bpnet").read_bytes() == (tmp_path / "model.bpnet").read_bytes()
    assert not hasattr(clone(model), "networks_")


def test_predict_proba_ranks_as_predict_and_adds_up_to_one():
    X, y = iris()
    model = MLPClassifier(epochs=50).fit(X, y)
    proba = model.predict_proba(X)
    assert proba.shape == (150, 3) and (proba >= 0).all() and (proba <= 1).all()
    assert np.allclose(proba.sum(axis=1), 1)
    assert (model.classes_[np.argmax(proba, axis=1)] == model.predict(X)).all()
    outputs = model.network_outputs(X).astype(np.float64)
    assert np.allclose(proba, (outputs + 1) / (outputs + 1).sum(axis=1, keepdims=True))
    assert np.allclose(model.predict_log_proba(X), np.log(proba))


def test_the_fitted_attributes():
    X, y = iris()
    model = MLPClassifier((8,), epochs=300, random_state=7).fit(X, y)
    assert [o["best_epoch"] for o in model.outcomes_] == [94, 119, 50, 22, 20]
    assert [o["end"] for o in model.outcomes_] == ["patience", "max_epochs", "patience",
                                                     "patience", "patience"]
    assert model.n_iter_ == 300
    assert model.held_out_rows_ == [30] * 5
    assert [n.sizes for n in model.networks_] == [(5, 8, 3)] * 5
    assert model.input_names_ == ["x1", "x2", "x3", "x4"] and model.target_names_ == ["y"]
    regressor = MLPRegressor(epochs=5, validation_fraction=0).fit(X[:, :3], X[:, 3:])
    assert regressor.n_outputs_ == 1 and regressor.predict(X[:, :3]).shape == (150, 1)
    assert regressor.held_out_rows_ == 0 and regressor.target_names_ == ["y1"]


def test_arrays_that_are_not_contiguous_or_float64_train_on_their_values(tmp_path):
    X, y = iris()
    saved = []
    for given in (X, np.asfortranarray(X), np.repeat(X, 2, axis=1)[:, ::2], X.tolist()):
        MLPClassifier(epochs=20).fit(given, y).save(tmp_path / "m.bpnet")
        saved.append((tmp_path / "m.bpnet").read_bytes())
    assert saved == saved[:1] * 4
    X32 = X.astype(np.float32)
    a = MLPClassifier(epochs=20).fit(X32, y)
    b = MLPClassifier(epochs=20).fit(X32.astype(np.float64), y)
    assert (a.network_outputs(X) == b.network_outputs(X)).all()
    ints = MLPRegressor(epochs=5).fit(np.arange(40).reshape(20, 2), np.arange(20))
    assert ints.predict([[3, 4]]).shape == (1,)


@dataclasses.dataclass
class BadArrays:
    name: str
    method: str  # fit or predict
    X: object
    y: object = None
    error: type = ValueError
    message: str = ""


X4, Y4 = np.random.default_rng(1).normal(size=(12, 4)), np.arange(12) % 3
BAD_ARRAYS = [
    BadArrays("1-D inputs", "fit", np.zeros(12), Y4, message="Expected 2D array, got 1D"),
    BadArrays("3-D inputs", "fit", np.zeros((12, 2, 2)), Y4, message="Found array with dim 3"),
    BadArrays("not a number", "fit", np.where(X4 > 1, np.nan, X4), Y4,
              message="Input X contains NaN"),
    BadArrays("an infinity", "fit", np.where(X4 > 1, np.inf, X4), Y4,
              message="Input X contains infinity"),
    BadArrays("no rows", "fit", np.zeros((0, 4)), np.zeros(0), message="0 sample"),
    BadArrays("text", "fit", np.array([["a", "b"]] * 12), Y4,
              message="could not convert string to float"),
    BadArrays("complex numbers", "fit", X4 + 1j, Y4, message="Complex data not supported"),
    BadArrays("fewer classes than rows", "fit", X4, Y4[:-1],
              message="inconsistent numbers of samples"),
    BadArrays("one class", "fit", X4, np.zeros(12), message="one class only, 0.0"),
    BadArrays("numbers for classes", "fit", X4, np.linspace(0, 1, 12),
              message="Unknown label type: 'continuous'"),
    BadArrays("no target", "fit", X4, None, message="requires y to be passed"),
    BadArrays("a sparse matrix", "fit", sparse.csr_matrix(X4), Y4, error=TypeError,
              message="dense data is required"),
    BadArrays("other inputs than fitted", "predict", np.zeros((3, 5)),
              message="X has 5 features, but MLPClassifier is expecting 4"),
    BadArrays("a row as 1-D", "predict", np.zeros(4), message="Expected 2D array, got 1D"),
    BadArrays("not a number to predict", "predict", np.full((2, 4), np.nan),
              message="Input X contains NaN"),
]


@pytest.mark.parametrize("case", BAD_ARRAYS, ids=lambda c: c.name)
def test_arrays_that_do_not_fit_are_refused_in_one_sentence(case):
    model = MLPClassifier(epochs=5, n_networks=1)
    if case.method == "predict":
        model.fit(X4, Y4)
    with pytest.raises(case.error, match=case.message):
        if case.method == "fit":
            model.fit(case.X, case.y)
        else:
            model.predict(case.X)


def test_regression_targets_that_are_not_finite_are_refused():
    with pytest.raises(ValueError, match="Input y contains NaN"):
        MLPRegressor(epochs=5).fit(X4, np.where(Y4 > 1, np.nan, 1.0))
    with pytest.raises(ValueError, match="Input y contains infinity"):
        MLPRegressor(epochs=5).fit(X4, np.where(Y4 > 1, np.inf, 1.0))


def test_nothing_answers_before_fit(tmp_path):
    for method in ("predict", "predict_proba", "network_outputs"):
        with pytest.raises(NotFittedError):
            getattr(MLPClassifier(), method)(X4)
    with pytest.raises(NotFittedError):
        MLPRegressor().save(tmp_path / "m.bpnet")


@pytest.mark.parametrize("parameters, message", [
    (dict(hidden_layer_sizes=()), "hidden_layer_sizes must be one or more whole numbers"),
    (dict(hidden_layer_sizes=(4, 0)), r"not \(4, 0\)"),
    (dict(hidden_layer_sizes=(2.5,)), "hidden_layer_sizes must be"),
    (dict(epochs=-1), "epochs must be a whole number from 0"),
    (dict(epochs=2.0), "epochs must be a whole number"),
    (dict(learning_rate=0), "learning_rate must be a number above 0, not 0"),
    (dict(learning_rate=1e39), "learning_rate must be a number above 0, not 1e\\+39"),
    (dict(momentum=1.5), "momentum must be a number from 0 to 1"),
    (dict(gain=float("nan")), "gain must be a number above 0, not nan"),
    (dict(rate_adjust="0.1"), "rate_adjust must be a finite number, not '0.1'"),
    (dict(init="uniform"), "init must be 'fixed', 'scaled' or 'nguyen-widrow'"),
    (dict(scale="zscore"), "scale must be 'standard', 'minmax' or 'none'"),
    (dict(validation_fraction=0.6), "validation_fraction must be a number from 0"),
    (dict(validation_fraction=0.01), "makes 100 folds; 64 at the most"),
    (dict(patience=-2), "patience must be a whole number from 0"),
    (dict(n_networks=0), "n_networks must be a whole number from 1 to 1000"),
    (dict(n_jobs=0), "n_jobs must be None or -1"),
    (dict(shuffle="yes"), "shuffle must be True or False"),
    (dict(random_state=-1), "random_state must be None, a whole number from 0 to 2\\*\\*32 - 1"),
    (dict(random_state=2**32), "random_state must be None"),
    (dict(random_state="seed"), "random_state must be None"),
    (dict(class_targets=(0.9,)), "class_targets must be a pair of numbers"),
    (dict(class_targets=(float("inf"), 0)), "class_targets must be finite numbers"),
], ids=lambda v: repr(v) if isinstance(v, dict) else "")
def test_parameters_that_do_not_fit_are_refused_when_fitting(parameters, message):
    model = MLPClassifier(**parameters)
    assert model.get_params()[next(iter(parameters))] is next(iter(parameters.values()))
    with pytest.raises(ValueError, match=message):
        model.fit(X4, Y4)


def test_random_generators_draw_the_seed():
    a = MLPClassifier(epochs=5, random_state=np.random.RandomState(3)).fit(X4, Y4)
    b = MLPClassifier(epochs=5, random_state=np.random.RandomState(3)).fit(X4, Y4)
    c = MLPClassifier(epochs=5, random_state=np.random.default_rng(3)).fit(X4, Y4)
    assert (a.network_outputs(X4) == b.network_outputs(X4)).all()
    assert c.network_outputs(X4).shape == (12, 3)


def test_a_network_whose_error_becomes_not_a_number_stops_every_network(monkeypatch):
    class Diverging(bpnet.Network):
        """A network whose third epoch's average error is not a number."""

        def train(self, X, Y, epochs, *, observer, **options):
            def watched(epoch):
                if epoch.epoch == 3 and self.input_count == 5:
                    return observer(type("Epoch", (), dict(epoch=3, average_error=np.nan)))
                return observer(epoch)
            return super().train(X, Y, epochs, observer=watched, **options)

    monkeypatch.setattr(bpnet_sklearn.bpnet, "Network", Diverging)
    X, y = iris()
    with pytest.raises(ValueError, match="the average error of network 1 became not a number in "
                                         "epoch 3 \\(is the learning rate too high\\?\\)"):
        MLPClassifier(epochs=50, n_jobs=1).fit(X, y)


def test_save_refuses_names_that_do_not_fit(tmp_path):
    model = MLPClassifier(epochs=5, n_networks=1).fit(X4, Y4)
    with pytest.raises(ValueError, match="feature_names must name 4 columns, not 3"):
        model.save(tmp_path / "m.bpnet", feature_names=["a", "b", "c"])
    with pytest.raises(ValueError, match="two columns are both named 'a'"):
        model.save(tmp_path / "m.bpnet", feature_names=["a", "b", "c", "d"], target_names="a")
    assert not (tmp_path / "m.bpnet").exists()
    with pytest.raises(bpnet.FileError):
        model.save(tmp_path / "no such folder" / "m.bpnet")


def test_names_and_classes_of_any_text_go_through_the_notes(tmp_path):
    classes = np.array(["a class", "50%", "\u00e9migr\u00e9"])
    model = MLPClassifier(epochs=5, n_networks=2).fit(X4, classes[Y4])
    model.save(tmp_path / "m.bpnet", feature_names=["width (cm)", "b", "tab\there", "d%"],
               target_names="the kind")
    notes = bpnet.Network.load(tmp_path / "m.bpnet")[1]
    assert notes[-1] == "class the%20kind 50%25 a%20class \u00e9migr\u00e9"  # sorted by bytes
    assert [n.split(" ")[1] for n in notes[-5:-1]] == ["width%20(cm)", "b", "tab%09here", "d%25"]
    again = load(tmp_path / "m.bpnet")
    assert again.input_names_ == ["width (cm)", "b", "tab\there", "d%"]
    assert again.target_names_ == ["the kind"]
    assert list(again.classes_) == ["50%", "a class", "\u00e9migr\u00e9"]
    assert (again.predict(X4) == model.predict(X4)).all()


def model_with_notes(path, notes, sizes=(3, 16, 3)):
    bpnet.Network(list(sizes), seed=1).save(path, notes=notes)


SETTINGS = ["bpnet-csv 2", "delimiter 44", "header 1", "scale standard", "bias 1",
            "class-targets 0.9 -0.9", "members 1"]
COLUMNS = ["input a 0 1 0.5 0.25", "input b 0 2 1 0.5", "class y no yes"]


@pytest.mark.parametrize("notes, sizes, message", [
    ([], (3, 16, 2), "is not a model of CSV data made by bpnet train"),
    (["bpnet-samples 2", "layout 4", "bias 0", "members 1"], (3, 16, 2),
     "is a model of a sample file"),
    (SETTINGS + ["delimiter 59"] + COLUMNS, (3, 16, 2),
     ':18: note "delimiter 59": gives the delimiter a second time'),
    (SETTINGS[:-1] + COLUMNS, (3, 16, 2), "its notes do not give the members"),
    (["bpnet-csv 2", "delimiter 34"] + SETTINGS[2:] + COLUMNS, (3, 16, 2),
     "a delimiter is no quote or line break"),
    (SETTINGS[:2] + ["header 2"] + SETTINGS[3:] + COLUMNS, (3, 16, 2), '"2" is not 0 or 1'),
    (SETTINGS[:3] + ["scale zscore"] + SETTINGS[4:] + COLUMNS, (3, 16, 2),
     '"zscore" is not standard, minmax or none'),
    (SETTINGS + COLUMNS[:2] + ["class y yes no"], (3, 16, 2),
     "the classes are not in sorted order, each once"),
    (SETTINGS + ["input a 2 1 0.5 0.25"] + COLUMNS[1:], (3, 16, 2),
     "the least value is greater than the greatest"),
    (SETTINGS + ["input a 0 1 0.5 -1"] + COLUMNS[1:], (3, 16, 2),
     "the standard deviation is below 0"),
    (SETTINGS + ["input a 0 1 0.5 x"] + COLUMNS[1:], (3, 16, 2), '"x" is not a number'),
    (SETTINGS + ["input a 0 1"] + COLUMNS[1:], (3, 16, 2),
     "expected a name, then the least, the greatest and the mean value"),
    (SETTINGS + ["feature a 0 1"] + COLUMNS[1:], (3, 16, 2),
     '"feature" is neither a setting nor a column.s role'),
    (SETTINGS + ["class y no"], (1, 16, 2), "a class column needs a name and two classes"),
    (SETTINGS + ["class y no yes"], (1, 16, 2), "its notes name no input column"),
    (SETTINGS[:-1] + ["members 2"] + COLUMNS, (3, 16, 2),
     "its notes name 3 inputs and 4 outputs of 2 networks, but its network has 3 and 2"),
], ids=["no notes", "a sample file's model", "a setting twice", "a setting missing",
        "a quote as delimiter", "a header of 2", "an unknown scaling", "classes out of order",
        "least above greatest", "a negative deviation", "a word for a number",
        "an input without its mean", "an unknown role", "one class", "no input",
        "members that do not fit the network"])
def test_broken_models_are_refused_as_the_tool_refuses_them(notes, sizes, message, tmp_path,
                                                           monkeypatch, request):
    monkeypatch.chdir(tmp_path)
    model_with_notes("m.bpnet", notes, sizes)
    with pytest.raises(ValueError, match=message) as refused:
        load("m.bpnet")
    program = os.environ.get("BPNET_TOOL_PROGRAM")
    if program and "sample file" not in message:
        (tmp_path / "d.csv").write_text("a,b,y\n0.5,1,yes\n")
        tool = request.getfixturevalue("tool")
        done = tool.run("evaluate", "m.bpnet", "d.csv", status=1)
        assert done.stderr.strip() == "bpnet: " + str(refused.value)


def test_models_that_the_estimators_cannot_be_are_refused(tmp_path):
    both = SETTINGS + COLUMNS + ["number z 0 1"]
    model_with_notes(tmp_path / "both.bpnet", both, (3, 16, 3))
    with pytest.raises(ValueError, match=r"its targets are y \(class\), z \(number\); "
                                         "bpnet.sklearn takes a model of one class target"):
        load(tmp_path / "both.bpnet")
    numbers = SETTINGS + COLUMNS[:2] + ["number z 0 1"]
    model_with_notes(tmp_path / "numbers.bpnet", numbers, (3, 16, 1))
    assert isinstance(load(tmp_path / "numbers.bpnet"), MLPRegressor)
    with pytest.raises(ValueError, match="is a model of numbers, not for MLPClassifier"):
        MLPClassifier.load(tmp_path / "numbers.bpnet")
    joined = SETTINGS[:-1] + ["members 2"] + COLUMNS
    model_with_notes(tmp_path / "joined.bpnet", joined, (3, 8, 4))
    with pytest.raises(ValueError, match="is not 2 members side by side"):
        load(tmp_path / "joined.bpnet")
    with pytest.raises(bpnet.FileError):
        load(tmp_path / "missing.bpnet")
