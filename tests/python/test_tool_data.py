"""What the module gives of bpnet train's handling of data, for code that
trains as the tool does (bpnet.sklearn): the columns' statistics as the tool
measures them, the library's stratified folds, rows of one array selected by
group in train, networks joined side by side and split again, and numbers
in the text of the tool's notes."""

import dataclasses
import math
import os

import numpy as np
import pytest

import bpnet
from bpnet import _bpnet
from reference_support import epoch_figures, outcome_figures, write_table


def welford(column):
    """A column's statistics as the tool's addNumber takes them, in Python's
    doubles: the plain definition that column_statistics must give exactly."""
    least, greatest, mean, squares = math.inf, -math.inf, 0.0, 0.0
    for n, value in enumerate(column, start=1):
        least = value if value < least else least  # std::min keeps the first of equals
        greatest = value if greatest < value else greatest
        step = value - mean
        mean += step / n
        squares += step * (value - mean)
    return least, greatest, mean, math.sqrt(squares / len(column))


def bits64(values):
    return [np.float64(v).view(np.uint64) for v in values]


IRIS = np.loadtxt(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "examples",
                               "iris.csv"), delimiter=",", skiprows=1, usecols=range(4))


@dataclasses.dataclass
class StatisticsCase:
    name: str
    X: np.ndarray


STATISTICS_CASES = [
    StatisticsCase("the iris columns", IRIS),
    StatisticsCase("a constant column beside a varied one",
                   np.array([[3.5, 1.0], [3.5, -2.0], [3.5, 7.25]])),
    StatisticsCase("negative zero before zero", np.array([[-0.0], [0.0], [-0.0]])),
    StatisticsCase("one row", np.array([[1.5, -2.0, 1e300]])),
    StatisticsCase("large values with small differences",
                   1e9 + np.random.default_rng(3).normal(size=(500, 3))),
    StatisticsCase("float32 values, widened exactly",
                   np.random.default_rng(4).normal(size=(40, 5)).astype(np.float32)),
    StatisticsCase("Fortran order", np.asfortranarray(np.random.default_rng(5).uniform(
        -3, 3, size=(30, 4)))),
]


@pytest.mark.parametrize("case", STATISTICS_CASES, ids=lambda c: c.name)
def test_column_statistics_are_the_tools_running_sums(case):
    measured = bpnet.column_statistics(case.X)
    columns = np.asarray(case.X, dtype=np.float64).T
    expected = [welford(list(column)) for column in columns]
    for i, name in enumerate(["least", "greatest", "mean", "deviation"]):
        assert measured[i].dtype == np.float64
        assert bits64(measured[i]) == bits64([e[i] for e in expected]), name


def test_the_iris_statistics_are_those_of_the_tools_golden_model(test_data):
    """The tool's notes of examples/iris.csv (tests/data/bpnet/iris.bpnet)."""
    with open(os.path.join(test_data, "bpnet", "iris.bpnet")) as model:
        notes = [line.split()[3:] for line in model if line.startswith("note input ")]
    least, greatest, mean, deviation = bpnet.column_statistics(IRIS)
    for c, words in enumerate(notes):
        assert [float(w) for w in words] == [least[c], greatest[c], mean[c], deviation[c]]
    assert mean[0] == 5.843333333333333 and deviation[0] == 0.8253012917851417


@pytest.mark.parametrize("X, message", [
    (np.array([[1.0, np.nan]]), r"X\[0, 1\] is nan; every value must be a finite number"),
    (np.array([[1.0], [np.inf]]), r"X\[1, 0\] is inf"),
    (np.array([1.0, 2.0]), r"X must be a 2-D array.*its shape is \(2,\)"),
    (np.zeros((2, 2, 2)), r"its shape is \(2, 2, 2\)"),
    (np.zeros((0, 3)), "X holds no sample"),
    (np.array([[1, 2]], dtype=np.int64), r"X holds int64 values.*dtype=numpy.float64"),
    (np.array([["a"]]), "X holds <U1 values"),
], ids=["not a number", "an infinity", "1-D", "3-D", "no rows", "integers", "text"])
def test_column_statistics_refuse_what_is_not_finite_numbers_in_rows(X, message):
    with pytest.raises(ValueError, match=message):
        bpnet.column_statistics(X)


@dataclasses.dataclass
class FoldsCase:
    name: str
    stratum_rows: list
    fold_count: int
    seed: int
    order: str = "by stratum"  # or "interleaved": the strata's rows mixed


FOLDS_CASES = [
    FoldsCase("the iris classes into five folds", [50, 50, 50], 5, 1),
    FoldsCase("one stratum of regression rows", [97], 5, 7),
    FoldsCase("uneven classes, interleaved", [3, 41, 12, 1], 4, 2024, "interleaved"),
    FoldsCase("fewer rows than folds in a stratum", [2, 30], 10, 5, "interleaved"),
    FoldsCase("the largest fold count and seed", [200], 64, 2**64 - 1),
    FoldsCase("a single fold", [5, 6], 1, 0),
]


def strata_of(case):
    strata = np.repeat(np.arange(len(case.stratum_rows)), case.stratum_rows)
    if case.order == "interleaved":
        strata = strata[np.random.default_rng(case.seed % 1000).permutation(len(strata))]
    return strata


@pytest.mark.parametrize("case", FOLDS_CASES, ids=lambda c: c.name)
def test_stratified_folds_are_the_librarys(case, reference):
    strata = strata_of(case)
    folds = bpnet.StratifiedFolds(case.stratum_rows, case.fold_count, case.seed)
    got = folds.folds_of(strata)
    assert got.dtype == np.uint8
    assert got.tolist() == reference.folds(case.seed, case.fold_count, case.stratum_rows, strata)
    one_by_one = bpnet.StratifiedFolds(case.stratum_rows, case.fold_count, case.seed)
    assert [one_by_one.next(int(s)) for s in strata] == got.tolist()
    # Evenly: within every stratum, and over all rows, the folds differ by a row at most.
    for stratum in [None] + list(range(len(case.stratum_rows))):
        chosen = got if stratum is None else got[strata == stratum]
        sizes = np.bincount(chosen, minlength=case.fold_count)
        assert sizes.max() - sizes.min() <= 1, stratum


def test_stratified_folds_of_rows_in_parts_are_those_of_the_whole():
    case = FOLDS_CASES[2]  # uneven classes, interleaved
    strata = strata_of(case)
    whole = bpnet.StratifiedFolds(case.stratum_rows, case.fold_count, case.seed).folds_of(strata)
    folds = bpnet.StratifiedFolds(case.stratum_rows, case.fold_count, case.seed)
    parts = [folds.folds_of(strata[:7]), [folds.next(int(strata[7]))], folds.folds_of(strata[8:])]
    assert np.concatenate(parts).tolist() == whole.tolist()


def test_stratified_folds_refused_rows_change_nothing():
    folds = bpnet.StratifiedFolds([2, 3], 5, 1)
    with pytest.raises(ValueError, match="stratum 0 has given all of its 2 rows"):
        folds.folds_of([1, 0, 0, 0])  # the last row is one too many
    with pytest.raises(ValueError, match="stratum 7 is not one of the 2"):
        folds.folds_of([1, 7])
    fresh = bpnet.StratifiedFolds([2, 3], 5, 1)
    assert folds.folds_of([1, 0, 1, 0, 1]).tolist() == fresh.folds_of([1, 0, 1, 0, 1]).tolist()


@pytest.mark.parametrize("make, message", [
    (lambda: bpnet.StratifiedFolds([10], 0, 1), "1 to 64 folds, not 0"),
    (lambda: bpnet.StratifiedFolds([10], 65, 1), "1 to 64 folds, not 65"),
    (lambda: bpnet.StratifiedFolds([], 5, 1), "one stratum at least"),
    (lambda: bpnet.StratifiedFolds([10], 5, -1), "seed must be a whole number"),
    (lambda: bpnet.StratifiedFolds([2, 3], 5, 1).next(2), "stratum 2 is not one of the 2"),
    (lambda: bpnet.StratifiedFolds([2, 3], 5, 1).folds_of([0, 0, 0]),
     "stratum 0 has given all of its 2 rows"),
    (lambda: bpnet.StratifiedFolds([2, 3], 5, 1).folds_of([0.5]), "whole numbers, not float64"),
    (lambda: bpnet.StratifiedFolds([2, 3], 5, 1).folds_of([[0]]), "1-D array"),
], ids=["no folds", "too many folds", "no strata", "negative seed", "unknown stratum",
        "a stratum beyond its rows", "strata not whole", "strata not 1-D"])
def test_stratified_folds_refuse_what_the_library_cannot_take(make, message):
    with pytest.raises(ValueError, match=message):
        make()


@pytest.mark.parametrize("value, float32, text", [
    (0.0001, False, "1e-04"),  # shorter in scientific form than 0.0001
    (0.001, False, "0.001"),  # a tie: the fixed form
    (2.0, False, "2"),
    (-0.0, False, "-0"),
    (123456.0, False, "123456"),
    (1e16, False, "1e+16"),
    (1e22, False, "1e+22"),
    (5.843333333333333, False, "5.843333333333333"),
    (0.1, False, "0.1"),
    (0.9, True, "0.9"),
    (-0.9, True, "-0.9"),
    (0.1, True, "0.1"),
    (1 / 3, True, "0.33333334"),
    (1 / 3, False, "0.3333333333333333"),
], ids=lambda v: repr(v))
def test_numbers_are_written_as_the_tools_notes_write_them(value, float32, text):
    assert _bpnet._shortest_text(value, float32=float32) == text
    read = float(text)
    assert (np.float32(read) == np.float32(value)) if float32 else read == value


def samples(rows, inputs, outputs, seed, classes=False):
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, size=(rows, inputs)).astype(np.float32)
    mixing = rng.normal(size=(inputs, outputs))
    if classes:
        Y = np.where(np.eye(outputs, dtype=bool)[np.argmax(X @ mixing, axis=1)], 0.9, -0.9)
    else:
        Y = 0.9 * np.tanh(X @ mixing)
    return X, Y.astype(np.float32)


def network_text(network, tmp_path, name):
    path = tmp_path / name
    network.save(path)
    return path.read_bytes()


def figures(curve, outcome):
    return [epoch_figures(e) for e in curve], outcome_figures(outcome)


def test_rows_taken_by_group_train_as_their_copy_in_file_order(tmp_path):
    X, Y = samples(60, 4, 2, 1)
    groups = np.arange(60) % 3
    selected = groups != 1
    by_group = bpnet.Network([4, 5, 2], learning_rate=0.3, momentum=0.5, seed=3)
    copied = bpnet.Network([4, 5, 2], learning_rate=0.3, momentum=0.5, seed=3)
    by_group.train(X, Y, 12, groups=groups, taken=[0, 2])
    copied.train(X[selected], Y[selected], 12)
    assert network_text(by_group, tmp_path, "a") == network_text(copied, tmp_path, "b")


@pytest.mark.parametrize("shuffle", [False, True], ids=["file order", "shuffled"])
def test_held_out_groups_measure_as_a_held_out_copy(shuffle, tmp_path):
    X, Y = samples(80, 5, 3, 2, classes=True)
    groups = np.random.default_rng(9).integers(0, 4, size=80)
    runs = []
    for held_out in ("groups", "copy"):
        net = bpnet.Network([5, 6, 3], learning_rate=0.2, momentum=0.5, seed=11)
        curve = []
        options = dict(shuffle=shuffle, seed=5, held_out_classes=True, keep_best=True,
                       patience=4, observer=curve.append)
        if held_out == "groups":
            outcome = net.train(X, Y, 40, groups=groups, taken=[1, 2, 3], held_out_groups=[0],
                                **options)
        else:
            # The training rows by group too: a shuffle of a selection is
            # not the shuffle of its copy.
            outcome = net.train(X, Y, 40, groups=groups, taken=[1, 2, 3],
                                held_out=(X[groups == 0], Y[groups == 0]), **options)
        runs.append((figures(curve, outcome), network_text(net, tmp_path, held_out)))
    assert runs[0] == runs[1]


def test_rows_selected_by_group_train_as_the_librarys_row_selections(reference, tmp_path):
    """Shuffled, held out by group and kept at the best epoch, as bpnet train
    trains a member: the same epochs and network as TableSamples with
    RowSelections of one table."""
    X, Y = samples(150, 6, 3, 3, classes=True)
    groups = bpnet.StratifiedFolds([150], 5, 1).folds_of(np.zeros(150, dtype=int))
    network = dict(learning_rate=0.1, momentum=0.5)
    table = reference.path("samples.table")
    write_table(table, X, Y)
    expected_epochs, expected_outcome = reference.train(
        reference.path("reference.bpnet"), (6, 8, 3), network, 60, table, network_seed=4,
        shuffle=True, seed=(1 << 32) | 2, held_out_classes=True, keep_best=True, patience=10,
        groups=groups, taken_mask=(2**64 - 1) & ~(1 << 2), held_out_mask=1 << 2)
    net = bpnet.Network([6, 8, 3], seed=4, **network)
    curve = []
    outcome = net.train(X, Y, 60, shuffle=True, seed=(1 << 32) | 2, groups=groups,
                        taken=[0, 1, 3, 4], held_out_groups=[2], held_out_classes=True,
                        keep_best=True, patience=10, observer=curve.append)
    assert figures(curve, outcome) == (expected_epochs, expected_outcome)
    with open(reference.path("reference.bpnet"), "rb") as saved:
        assert network_text(net, tmp_path, "python.bpnet") == saved.read()


@pytest.mark.parametrize("options, message", [
    (dict(taken=[0]), "taken selects rows by their groups, which need groups"),
    (dict(held_out_groups=[0]), "held_out_groups selects rows by their groups"),
    (dict(groups=np.zeros(9, dtype=int)), r"a group per row of X \(10\)"),
    (dict(groups=np.full(10, 256)), r"groups\[0\] is 256; a group is 0 to 255"),
    (dict(groups=np.full(10, -1)), r"groups\[0\] is -1"),
    (dict(groups=np.zeros(10)), "whole numbers from 0 to 255.*not float64"),
    (dict(groups=np.zeros(10, dtype=int), taken=[64]), "groups from 0 to 63, not 64"),
    (dict(groups=np.zeros(10, dtype=int), taken=["0"]), "groups from 0 to 63, not '0'"),
    (dict(groups=np.zeros(10, dtype=int), taken=[1]), "taken selects no row of X"),
    (dict(groups=np.full(10, 70)), "taken selects no row of X"),
    (dict(groups=np.arange(10) % 2, held_out_groups=[1],
          held_out=(np.zeros((2, 3)), np.zeros((2, 1)))), "give one"),
    (dict(groups=np.zeros(10, dtype=int), held_out_groups=[3]),
     "held_out_groups selects no row of X"),
], ids=["taken without groups", "held-out groups without groups", "groups too few",
        "a group above 255", "a negative group", "groups not whole", "taken beyond 63",
        "taken not a number", "taken selects nothing", "groups beyond 63 are never taken",
        "two held-out sets", "held-out groups select nothing"])
def test_groups_that_do_not_fit_are_refused_before_any_epoch(options, message):
    X, Y = samples(10, 3, 1, 4)
    net = bpnet.Network([3, 2, 1], seed=1)
    before = net.weights
    with pytest.raises(ValueError, match=message):
        net.train(X, Y, 5, **options)
    assert all((a == b).all() for a, b in zip(before, net.weights))


def test_numpy_integers_name_groups():
    X, Y = samples(10, 3, 1, 4)
    groups = np.arange(10) % 2
    a, b = (bpnet.Network([3, 2, 1], seed=1) for _ in range(2))
    a.train(X, Y, 5, groups=groups, taken=np.array([1]))
    b.train(X, Y, 5, groups=groups, taken=[1])
    assert all((x == y).all() for x, y in zip(a.weights, b.weights))


def trained_members(count, sizes, seed=1):
    X, Y = samples(30, sizes[0], sizes[-1], seed)
    members = []
    for m in range(count):
        net = bpnet.Network(sizes, learning_rate=0.2, momentum=0.5, seed=seed + m)
        net.train(X, Y, 5, shuffle=True, seed=m)
        members.append(net)
    return members, X


@pytest.mark.parametrize("count, sizes", [(1, (4, 3, 2)), (3, (4, 3, 2)), (5, (5, 16, 3)),
                                          (2, (3, 4, 5, 1)), (4, (2, 1))],
                         ids=["one member", "three members", "the tool's five",
                              "two hidden layers", "no hidden layer"])
def test_joined_members_answer_as_the_members_side_by_side(count, sizes, tmp_path):
    members, X = trained_members(count, sizes)
    joined = bpnet.join_members(members)
    assert joined.sizes == (sizes[0],) + tuple(s * count for s in sizes[1:])
    expected = np.hstack([m.run(X, keep_state=True) for m in members])
    assert joined.run(X).view(np.uint32).tolist() == expected.view(np.uint32).tolist()
    for l, layer in enumerate(joined.weights):
        below = sizes[l]
        for m, member in enumerate(members):
            rows = slice(m * sizes[l + 1], (m + 1) * sizes[l + 1])
            columns = slice(0, sizes[0]) if l == 0 else slice(m * below, (m + 1) * below)
            assert (layer[rows, columns] == member.weights[l]).all()
            outside = np.ones(layer.shape, dtype=bool)
            outside[rows, columns] = False
            assert (layer[rows][outside[rows]] == 0).all()
    assert joined.learning_rate == members[0].learning_rate
    assert joined.average_error == members[0].average_error
    # Split and joined again, the same network, every array and setting.
    again = bpnet.join_members(bpnet.split_members(joined, count))
    assert network_text(again, tmp_path, "again") == network_text(joined, tmp_path, "joined")
    for member, split in zip(members, bpnet.split_members(joined, count)):
        assert all((a == b).all() for a, b in zip(member.weights, split.weights))


@pytest.mark.parametrize("make, message", [
    (lambda: bpnet.join_members([]), "one network at least"),
    (lambda: bpnet.join_members([bpnet.Network([3, 2, 1]), bpnet.Network([3, 4, 1])]),
     "member 1's differ from member 0's"),
    (lambda: bpnet.split_members(bpnet.Network([3, 4, 2]), 3),
     "layer 1 holds 4 neurons, which 3 members cannot share"),
    (lambda: bpnet.split_members(bpnet.Network([3, 4, 2], seed=1), 2),
     r"not 2 members side by side: weights\[1\]\[0, 2\] joins member 0 to member 1"),
    (lambda: bpnet.split_members(bpnet.Network([3, 4, 2]), 0), "count must be 1 or more"),
], ids=["no members", "members of other sizes", "a layer that does not divide",
        "a weight between members", "no count"])
def test_members_that_do_not_fit_are_refused(make, message):
    with pytest.raises(ValueError, match=message):
        make()
