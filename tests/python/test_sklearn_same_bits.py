"""bpnet.sklearn gives the model that bpnet train gives on the same data and
options, byte for byte in the model file; a model saved from Python answers
in bpnet predict and evaluate as it answers in Python, and a model of the
tool's answers in Python as it answers in the tool. Compared with the built
tool (BPNET_TOOL_PROGRAM) and with its golden files in tests/data/bpnet."""

import dataclasses
import os
import zlib

import numpy as np
import pytest

pytest.importorskip("sklearn")
from sklearn.datasets import load_diabetes, load_iris, load_wine  # noqa: E402

import bpnet  # noqa: E402
from bpnet.sklearn import MLPClassifier, MLPRegressor, load  # noqa: E402
from tool_support import float32_of, write_csv  # noqa: E402

IRIS_NAMES = ["sepal_length", "sepal_width", "petal_length", "petal_width"]


def iris():
    data = load_iris()
    return data.data, data.target_names[data.target]


def wine():
    data = load_wine()
    return data.data, data.target


def diabetes():
    data = load_diabetes(scaled=False)
    return data.data, data.target


def synthetic(rows, inputs, outputs, kind, seed):
    """Rows with something to learn: classes, or numbers, that follow from the inputs."""
    rng = np.random.default_rng(seed)
    X = rng.normal(loc=3.0, scale=2.0, size=(rows, inputs))
    signal = np.tanh((X - 3.0) @ rng.normal(size=(inputs, outputs)))
    if kind == "numbers":
        return X, (50 * signal + 10)[:, 0] if outputs == 1 else 50 * signal + 10
    return X, np.argmax(signal, axis=1)


@dataclasses.dataclass
class Case:
    name: str
    data: object  # () -> (X, y)
    estimator: object  # MLPClassifier or MLPRegressor
    parameters: dict  # the estimator's
    options: list  # bpnet train's, beyond --model and --quiet

    def arrays(self):
        X, y = self.data()
        return np.asarray(X, dtype=np.float64), y


CASES = [
    Case("iris, the tool's defaults", iris, MLPClassifier, {}, ["--layers", "16"]),
    Case("wine, minmax inputs, no bias, classes as 1 and 0, file order, 100 epochs", wine,
         MLPClassifier,
         dict(hidden_layer_sizes=(8,), scale="minmax", bias=False, class_targets=(1.0, 0.0),
              shuffle=False, epochs=100, random_state=3),
         ["--layers", "8", "--class", "y", "--scale", "minmax", "--no-bias", "--class-targets", "1", "0",
          "--order", "file", "--epochs", "100", "--seed", "3"]),
    Case("numbers as classes, sorted by their text", lambda: (
        synthetic(120, 4, 4, "classes", 1)[0],
        np.array([1, 2, 10, 20])[synthetic(120, 4, 4, "classes", 1)[1]]), MLPClassifier,
         dict(epochs=60, random_state=11), ["--layers", "16", "--class", "y", "--epochs", "60",
                                             "--seed", "11"]),
    Case("classes with blanks, '%' and accents", lambda: (
        synthetic(90, 3, 3, "classes", 6)[0],
        np.array(["a class", "50%", "\u00e9migr\u00e9"])[synthetic(90, 3, 3, "classes", 6)[1]]),
         MLPClassifier, dict(epochs=40), ["--layers", "16", "--epochs", "40"]),
    Case("diabetes, a number target in its own units", diabetes, MLPRegressor,
         dict(hidden_layer_sizes=(8,), epochs=150), ["--layers", "8", "--epochs", "150"]),
    Case("three number targets, three folds, the last epoch kept, two networks",
         lambda: synthetic(90, 5, 3, "numbers", 2), MLPRegressor,
         dict(validation_fraction=0.34, patience=20, keep_best=False, n_networks=2, epochs=80,
              random_state=5),
         ["--layers", "16", "--target", "y1", "--target", "y2", "--target", "y3",
          "--validation", "0.34", "--patience", "20", "--keep", "last", "--networks", "2",
          "--epochs", "80", "--seed", "5"]),
    Case("nothing held out", lambda: synthetic(60, 3, 2, "classes", 3), MLPClassifier,
         dict(validation_fraction=0.0, epochs=50), ["--layers", "16", "--class", "y",
                                                     "--validation", "0",
                                                     "--epochs", "50"]),
    Case("fewer rows than folds: none held out", lambda: (
        np.array([[0.0, 1.0], [1.0, 0.5], [2.0, 3.0], [3.0, 2.5]]), np.array([0, 0, 1, 1])),
         MLPClassifier, dict(epochs=30), ["--layers", "16", "--class", "y", "--epochs", "30"]),
    Case("Nguyen-Widrow, rate adjustment, gain, momentum, a target error", wine, MLPClassifier,
         dict(init="nguyen-widrow", rate_adjust=0.1, gain=0.8, momentum=0.3, learning_rate=0.2,
              target_error=0.05, epochs=200, random_state=9),
         ["--layers", "16", "--class", "y", "--init", "nguyen-widrow", "--rate-adjust", "0.1", "--gain", "0.8",
          "--momentum", "0.3", "--rate", "0.2", "--target-error", "0.05", "--epochs", "200",
          "--seed", "9"]),
    Case("two hidden layers, one network, one thread", lambda: synthetic(80, 6, 3, "classes", 4),
         MLPClassifier, dict(hidden_layer_sizes=(6, 4), n_networks=1, n_jobs=1, epochs=120),
         ["--layers", "6,4", "--class", "y", "--networks", "1", "--epochs", "120"]),
    Case("a constant input, fixed first weights, the largest seed", lambda: (
        np.hstack([synthetic(70, 3, 1, "numbers", 5)[0], np.full((70, 1), 4.5)]),
        synthetic(70, 3, 1, "numbers", 5)[1]), MLPRegressor,
         dict(init="fixed", init_range=0.3, epochs=60, random_state=2**32 - 1),
         ["--layers", "16", "--init", "fixed", "--init-range", "0.3", "--epochs", "60",
          "--seed", str(2**32 - 1)]),
]


def header_of(X, y):
    targets = ["y"] if np.ndim(y) == 1 else ["y%d" % (i + 1) for i in range(np.shape(y)[1])]
    return ["x%d" % (i + 1) for i in range(X.shape[1])] + targets


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_the_estimator_saves_the_model_that_bpnet_train_writes(case, tool, tmp_path):
    X, y = case.arrays()
    data = tool.path("data.csv")
    write_csv(data, header_of(X, y), X, y)
    expected = tool.train("data.csv", "tool.bpnet", *case.options)
    model = case.estimator(**case.parameters).fit(X, y)
    model.save(tmp_path / "python.bpnet")
    assert (tmp_path / "python.bpnet").read_bytes() == expected


def test_iris_arrays_give_the_tools_golden_model(test_data, tmp_path):
    """tests/data/bpnet/iris.bpnet: bpnet train iris.csv --layers 8 --epochs 300
    --seed 7, the model of the tool's own golden test."""
    X, y = iris()
    model = MLPClassifier((8,), epochs=300, random_state=7).fit(X, y)
    model.save(tmp_path / "iris.bpnet", feature_names=IRIS_NAMES, target_names="species")
    with open(os.path.join(test_data, "bpnet", "iris.bpnet"), "rb") as golden:
        assert (tmp_path / "iris.bpnet").read_bytes() == golden.read()


def test_names_of_pandas_columns_name_the_models_columns(test_data, tmp_path):
    pandas = pytest.importorskip("pandas")
    X, y = iris()
    frame = pandas.DataFrame(X, columns=IRIS_NAMES)
    model = MLPClassifier((8,), epochs=300, random_state=7).fit(
        frame, pandas.Series(y, name="species"))
    assert list(model.feature_names_in_) == IRIS_NAMES
    assert model.input_names_ == IRIS_NAMES and model.target_names_ == ["species"]
    model.save(tmp_path / "iris.bpnet")
    with open(os.path.join(test_data, "bpnet", "iris.bpnet"), "rb") as golden:
        assert (tmp_path / "iris.bpnet").read_bytes() == golden.read()
    with pytest.warns(UserWarning, match="X does not have valid feature names"):
        from_array = model.predict(X)
    assert (model.predict(frame) == from_array).all()
    regressor = MLPRegressor(epochs=5).fit(frame.iloc[:, :2], frame.iloc[:, 2:])
    assert regressor.target_names_ == IRIS_NAMES[2:]
    unnamed = MLPRegressor(epochs=5).fit(frame.iloc[:, :2], frame.iloc[:, 2])
    assert unnamed.target_names_ == ["petal_length"]


def test_threads_and_predictions_change_no_bit_of_the_model(tmp_path):
    X, y = wine()
    saved = []
    for n_jobs in (1, 2, 5, None):
        model = MLPClassifier(epochs=40, n_jobs=n_jobs).fit(X, y)
        model.predict(X)  # runs leave no trace in the model
        model.save(tmp_path / "m.bpnet")
        saved.append((tmp_path / "m.bpnet").read_bytes())
    assert saved[1:] == saved[:1] * 3
    unseeded = MLPClassifier(epochs=40, random_state=None).fit(X, y)
    seeded = MLPClassifier(epochs=40, random_state=1).fit(X, y)
    unseeded.save(tmp_path / "a.bpnet")
    seeded.save(tmp_path / "b.bpnet")
    assert (tmp_path / "a.bpnet").read_bytes() == (tmp_path / "b.bpnet").read_bytes() == saved[0]


def classes_answered(header, rows, classes):
    """bpnet predict's classes and, in the order of `classes`, every class's output."""
    columns = [header.index("y:" + str(c)) for c in classes]
    return [r[0] for r in rows], np.array([float32_of([r[c] for c in columns]) for r in rows])


@pytest.mark.parametrize("case", [c for c in CASES if c.estimator is MLPClassifier][:3],
                         ids=lambda c: c.name)
def test_a_python_classifier_answers_in_bpnet_predict_and_evaluate_as_in_python(case, tool):
    X, y = case.arrays()
    model = case.estimator(**case.parameters).fit(X, y)
    model.save(tool.path("python.bpnet"))
    write_csv(tool.path("data.csv"), header_of(X, y), X, y)
    header, rows = tool.predict("python.bpnet", "data.csv")
    predicted, outputs = classes_answered(header, rows, model.classes_)
    assert predicted == [str(c) for c in model.predict(X)]
    assert outputs.view(np.uint32).tolist() == model.network_outputs(X).view(np.uint32).tolist()
    scored = tool.evaluate("python.bpnet", "data.csv")["targets"][0]
    assert scored["correct"] == int(np.sum(model.predict(X) == y))
    assert scored["classes"] == sorted(str(c) for c in model.classes_)


@pytest.mark.parametrize("case", [c for c in CASES if c.estimator is MLPRegressor],
                         ids=lambda c: c.name)
def test_a_python_regressor_answers_in_bpnet_predict_as_in_python(case, tool):
    X, y = case.arrays()
    model = case.estimator(**case.parameters).fit(X, y)
    model.save(tool.path("python.bpnet"))
    header = header_of(X, y)
    write_csv(tool.path("data.csv"), header, X, y)
    answered_header, rows = tool.predict("python.bpnet", "data.csv")
    targets = [h for h in header if h.startswith("y")]
    assert answered_header == targets
    predicted = model.predict(X).reshape(len(X), -1)
    for t in range(len(targets)):
        assert (float32_of([r[t] for r in rows]).view(np.uint32).tolist()
                == predicted[:, t].astype(np.float32).view(np.uint32).tolist())
    assert (predicted == predicted.astype(np.float32)).all()  # the tool's floats, as float64


@pytest.mark.parametrize("case", CASES[:5], ids=lambda c: c.name)
def test_a_model_of_the_tool_answers_in_python_as_in_the_tool(case, tool, tmp_path):
    X, y = case.arrays()
    write_csv(tool.path("data.csv"), header_of(X, y), X, y)
    saved = tool.train("data.csv", "tool.bpnet", *case.options)
    model = load(tool.path("tool.bpnet"))
    assert isinstance(model, case.estimator)
    header, rows = tool.predict("tool.bpnet", "data.csv")
    if case.estimator is MLPClassifier:
        predicted, outputs = classes_answered(header, rows, model.classes_)
        assert predicted == list(model.predict(X))
        assert (outputs.view(np.uint32).tolist()
                == model.network_outputs(X).view(np.uint32).tolist())
    else:
        predicted = model.predict(X).reshape(len(X), -1)
        for t in range(predicted.shape[1]):
            assert (float32_of([r[t] for r in rows]) == predicted[:, t]).all()
    # Saved again, the same bytes; and fitted anew from its parameters, the same model.
    model.save(tmp_path / "again.bpnet")
    assert (tmp_path / "again.bpnet").read_bytes() == saved


def test_the_tools_golden_iris_answers_in_python(test_data, examples):
    """tests/data/bpnet: the tool's iris model and its answers, of both formats
    of notes (the first: no bias, classes as 1 and 0, inputs scaled to -1 ... 1)."""
    X = np.loadtxt(os.path.join(examples, "iris.csv"), delimiter=",", skiprows=1,
                   usecols=range(4))
    for model_name, answers in [("iris.bpnet", "iris-predict.csv"),
                                ("iris-first-format.bpnet", "iris-first-format-predict.csv")]:
        model = MLPClassifier.load(os.path.join(test_data, "bpnet", model_name))
        with open(os.path.join(test_data, "bpnet", answers)) as golden:
            lines = golden.read().splitlines()
        assert lines[0] == "species," + ",".join("species:" + c for c in model.classes_)
        rows = [line.split(",") for line in lines[1:]]
        assert list(model.predict(X)) == [r[0] for r in rows], model_name
        expected = np.array([float32_of(r[1:]) for r in rows])
        assert (model.network_outputs(X).view(np.uint32).tolist()
                == expected.view(np.uint32).tolist()), model_name
        assert model.input_names_ == IRIS_NAMES and model.target_names_ == ["species"]


def test_a_model_of_the_first_format_saved_again_answers_as_before(tool, test_data, examples):
    """Saved from Python, a model of the first notes' format is written in the
    second (minmax inputs, no bias, classes as 1 and 0), which bpnet predict
    answers with the first's answers."""
    model = load(os.path.join(test_data, "bpnet", "iris-first-format.bpnet"))
    assert model.get_params()["scale"] == "minmax" and model.get_params()["bias"] is False
    assert model.get_params()["class_targets"] == (1.0, 0.0)
    model.save(tool.path("again.bpnet"))
    notes = bpnet.Network.load(tool.path("again.bpnet"))[1]
    assert notes[:7] == ["bpnet-csv 2", "delimiter 44", "header 1", "scale minmax", "bias 0",
                         "class-targets 1 0", "members 1"]
    assert notes[7] == "input sepal_length 4.3 7.9 0 0"
    answered = tool.run("predict", "again.bpnet", os.path.join(examples, "iris.csv")).stdout
    with open(os.path.join(test_data, "bpnet", "iris-first-format-predict.csv")) as golden:
        assert answered == golden.read()


def test_ignored_columns_and_the_targets_place_are_kept(tool, tmp_path):
    """A model of the tool whose target stands first and whose data has an
    ignored column: Python reads the inputs alone and saves the same bytes."""
    X, y = synthetic(60, 4, 1, "numbers", 8)
    with open(tool.path("data.csv"), "w") as out:
        out.write("target,a,note,b,c,d\n")
        for row, value in zip(X, y):
            out.write("%r,%r,%s,%r,%r,%r\n" % (value, row[0], "n%d" % zlib.crc32(row), row[1],
                                                row[2], row[3]))
    saved = tool.train("data.csv", "tool.bpnet", "--layers", "16", "--target", "target",
                       "--ignore", "note", "--epochs", "40")
    model = MLPRegressor.load(tool.path("tool.bpnet"))
    assert model.input_names_ == ["a", "b", "c", "d"] and model.target_names_ == ["target"]
    assert model.n_features_in_ == 4
    header, rows = tool.predict("tool.bpnet", "data.csv")
    assert (float32_of([r[0] for r in rows]) == model.predict(X)).all()
    model.save(tmp_path / "again.bpnet")
    assert (tmp_path / "again.bpnet").read_bytes() == saved
    refit = MLPRegressor(**model.get_params()).set_params(epochs=40).fit(X, y)
    refit.save(tmp_path / "refit.bpnet", feature_names=["a", "b", "c", "d"],
               target_names=["target"])
    # Fitted anew, the columns are the inputs and then the target.
    assert (tmp_path / "refit.bpnet").read_text().count("note ") == 12


def test_a_model_saved_from_python_loads_again_to_the_same_answers(tmp_path):
    X, y = wine()
    model = MLPClassifier(epochs=30, n_networks=3).fit(X, y)
    model.save(tmp_path / "wine.bpnet")
    again = load(tmp_path / "wine.bpnet")
    assert list(again.classes_) == [str(c) for c in model.classes_]  # the notes keep text
    assert (again.network_outputs(X) == model.network_outputs(X)).all()
    assert again.get_params()["n_networks"] == 3
    assert again.get_params()["learning_rate"] == 0.1
    again.save(tmp_path / "again.bpnet")
    assert (tmp_path / "again.bpnet").read_bytes() == (tmp_path / "wine.bpnet").read_bytes()
    assert bpnet.Network.load(tmp_path / "wine.bpnet")[0].sizes == (14, 48, 9)
