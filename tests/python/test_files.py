"""Network files from Python: saved and loaded through the library's files,
read by the C++ library and written by it, pickled; their errors as
bpnet.FileError with the library's messages."""

import copy
import dataclasses
import os
import pathlib
import pickle
import re

import numpy as np
import pytest

import bpnet


def trained(seed=6):
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, (40, 4)).astype(np.float32)
    Y = np.eye(3, dtype=np.float32)[rng.integers(0, 3, 40)]
    net = bpnet.Network([4, 7, 3], learning_rate=0.25, momentum=0.5, rate_adjust=0.1, seed=seed)
    net.train(X, Y, 12, shuffle=True, seed=3)
    return net, X, Y


def file_bytes(path):
    with open(path, "rb") as saved:
        return saved.read()


def test_saved_and_loaded_with_its_notes_exactly(tmp_path):
    net, X, Y = trained()
    path = tmp_path / "net.bpnet"
    net.save(path, notes=["trained in Python", "a second note, with ümlauts"])
    loaded, notes = bpnet.Network.load(str(path))
    assert notes == ["trained in Python", "a second note, with ümlauts"]
    assert loaded.__getstate__() == net.__getstate__()
    assert loaded.sizes == (4, 7, 3)
    # Training goes on where the saved network stopped, momentum included.
    net.train(X, Y, 3)
    loaded.train(X, Y, 3)
    assert loaded.__getstate__() == net.__getstate__()


def test_a_file_saved_in_python_loads_and_runs_in_cpp(reference):
    net, X, _ = trained()
    net.save(reference.path("python.bpnet"), notes=["from Python"])
    answers = net.run(X)
    net.save(reference.path("python_after.bpnet"), notes=["from Python"])
    cpp_answers, cpp_after = reference.run(reference.path("python.bpnet"), X)
    np.testing.assert_array_equal(answers, cpp_answers)
    # The C++ program saves without notes; the rest is the same network.
    without_notes = file_bytes(reference.path("python_after.bpnet")).replace(
        b"note from Python\n", b"")
    assert without_notes == cpp_after


def test_a_file_of_the_cpp_tool_loads_runs_and_saves_back_the_same(reference, test_data, tmp_path):
    path = os.path.join(test_data, "bpnet", "iris.bpnet")  # written by bpnet train
    net, notes = bpnet.Network.load(path)
    assert net.sizes == (5, 40, 15)  # five members of 5-8-3 side by side
    assert notes[0] == "bpnet-csv 2" and notes[-1] == "class species setosa versicolor virginica"
    assert (net.learning_rate, net.momentum) == (float(np.float32(0.1)), 0.5)
    assert net.average_error == float(np.float32("0.06582425"))
    assert (net.epochs_needed, net.init, net.init_range) == (94, "scaled", 0.5)

    net.save(tmp_path / "again.bpnet", notes)
    assert file_bytes(tmp_path / "again.bpnet") == file_bytes(path)

    X = np.random.default_rng(1).uniform(-1, 1, (30, 5)).astype(np.float32)
    cpp_answers, _ = reference.run(path, X)
    np.testing.assert_array_equal(net.run(X), cpp_answers)


def test_pickled_and_copied_exactly():
    net, X, Y = trained()
    state = net.__getstate__()
    assert state.startswith(b"bpnet network 1\n")
    for again in (pickle.loads(pickle.dumps(net)), copy.deepcopy(net), copy.copy(net)):
        assert isinstance(again, bpnet.Network)
        assert again.__getstate__() == state
        again.train(X, Y, 2)
        assert again.__getstate__() != state
    assert net.__getstate__() == state  # the copies are networks of their own


@dataclasses.dataclass
class BadFile:
    name: str
    text: str  # the file's text; None: no file at all
    message: str  # after the path, as a regular expression


GOOD = bpnet.Network([2, 3, 1], seed=1).__getstate__().decode()
BAD_FILES = [
    BadFile("missing", None, r": cannot be opened: No such file or directory"),
    BadFile("empty", "", r':1: the file ends where "bpnet network 1" was expected'),
    BadFile("another format", "FANN_FLO_2.1\n",
            r':1: not a bpnet network file: the first line is "FANN_FLO_2.1", '
            r'expected "bpnet network 1"'),
    BadFile("a newer version", GOOD.replace("bpnet network 1", "bpnet network 2"),
            r":1: written in version 2 of the network file format, by a newer bpnet; "
            r"this library reads version 1 and older"),
    BadFile("a negative layer size", GOOD.replace("layers 2 3 1", "layers 2 -3 1"),
            r":2: layer 1 has -3 neurons; a size cannot be negative"),
    BadFile("a weight too many", re.sub(r"(weights 1 0 \S+ \S+)", r"\1 0.5", GOOD),
            r":\d+: layer 1 neuron 0 holds 3 weights, expected 2"),
    BadFile("truncated", GOOD[:GOOD.index("weights 2 0")],
            r":\d+: the file ends where the weights of layer 2 neuron 0 was expected"),
    BadFile("something after the end", GOOD + "more\n", r':\d+: nothing may follow "end"'),
]


@pytest.mark.parametrize("case", BAD_FILES, ids=lambda case: case.name)
def test_a_bad_file_raises_FileError_with_the_librarys_message(case, tmp_path):
    path = tmp_path / "net.bpnet"
    if case.text is not None:
        path.write_text(case.text)
    with pytest.raises(bpnet.FileError) as raised:
        bpnet.Network.load(path)
    assert isinstance(raised.value, OSError)
    assert re.fullmatch(re.escape(str(path)) + case.message, str(raised.value)), str(raised.value)


def test_a_folder_is_not_a_network_file(tmp_path):
    with pytest.raises(bpnet.FileError, match=r": is a folder, not a network file$"):
        bpnet.Network.load(tmp_path)


@pytest.mark.parametrize("path, notes, message", [
    pytest.param("missing/net.bpnet", [], r".*missing/net\.bpnet: .*No such file or directory",
                 id="into a missing folder"),
    pytest.param("net.bpnet", ["one", "two\nlines"],
                 r".*net\.bpnet: note 2 holds a line break, which a note cannot keep",
                 id="a note with a line feed"),
    pytest.param("net.bpnet", ["a\rb"],
                 r".*net\.bpnet: note 1 holds a line break, which a note cannot keep",
                 id="a note with a carriage return"),
])
def test_what_cannot_be_saved_raises_FileError_and_leaves_the_earlier_file(
        path, notes, message, tmp_path):
    target = tmp_path / path
    if target.parent.exists():
        target.write_text("earlier\n")
    net, _, _ = trained()
    with pytest.raises(bpnet.FileError) as raised:
        net.save(target, notes=notes)
    assert re.fullmatch(message, str(raised.value)), str(raised.value)
    if target.parent.exists():
        assert target.read_text() == "earlier\n"
        assert sorted(p.name for p in tmp_path.iterdir()) == ["net.bpnet"]


def test_paths_as_str_bytes_and_pathlike(tmp_path):
    net, _, _ = trained()
    for path in (str(tmp_path / "a.bpnet"), os.fsencode(tmp_path / "b.bpnet"),
                 pathlib.Path(tmp_path / "c.bpnet")):
        net.save(path)
        loaded, notes = bpnet.Network.load(path)
        assert loaded.__getstate__() == net.__getstate__() and notes == []


def test_a_loaded_scheme_beyond_the_known_ones_reads_as_its_number(tmp_path):
    path = tmp_path / "net.bpnet"
    path.write_text(GOOD.replace("initScheme 1", "initScheme 7"))
    net, _ = bpnet.Network.load(path)
    assert net.init == 7
    assert "init=7" in repr(net)
