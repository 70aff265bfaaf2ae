"""Arrays given to bpnet.Network: what is refused, with which ValueError,
and what is converted (float64 to float32 to the nearest, copies of arrays
that are not C-contiguous, lists), which must train and run exactly as the
float32 array it stands for."""

import dataclasses
import re
from typing import Callable

import numpy as np
import pytest

import bpnet

INPUTS, OUTPUTS, ROWS = 3, 2, 5


def network():
    return bpnet.Network([INPUTS, 4, OUTPUTS], learning_rate=0.3, momentum=0.4, seed=11)


def good_samples():
    rng = np.random.default_rng(3)
    X = rng.uniform(-1, 1, (ROWS, INPUTS)).astype(np.float32)
    Y = rng.uniform(-0.9, 0.9, (ROWS, OUTPUTS)).astype(np.float32)
    return X, Y


def with_value(array, place, value, dtype=np.float32):
    array = np.array(array, dtype=dtype)
    array[place] = value
    return array


@dataclasses.dataclass
class Refused:
    name: str
    call: Callable  # (network, X, Y) -> what must be refused
    message: str    # the whole ValueError message, as a regular expression
    error: type = ValueError


def train(X=None, Y=None, **arguments):
    def call(net, good_X, good_Y):
        return net.train(good_X if X is None else X, good_Y if Y is None else Y, 3, **arguments)
    return call


def run(x, **arguments):
    return lambda net, good_X, good_Y: net.run(x, **arguments)


def set_weights(weights):
    def call(net, good_X, good_Y):
        net.weights = weights(net)
    return call


X0, Y0 = good_samples()
F = np.float32
REFUSED = [
    Refused("X of one dimension", train(X=np.zeros(3, F)),
            r"X must be a 2-D array, a row per sample and a column per input; "
            r"its shape is \(3,\)"),
    Refused("X of three dimensions", train(X=np.zeros((5, 3, 1), F)),
            r"X must be a 2-D array, a row per sample and a column per input; "
            r"its shape is \(5, 3, 1\)"),
    Refused("X a single number", train(X=2.0),
            r"X must be a 2-D array, a row per sample and a column per input; its shape is \(\)"),
    Refused("X with an input too few", train(X=np.zeros((5, 2), F)),
            r"X holds 2 inputs a sample, but the network has 3"),
    Refused("Y with an output too many", train(Y=np.zeros((5, 3), F)),
            r"Y holds 3 outputs a sample, but the network has 2"),
    Refused("Y of one dimension for two outputs", train(Y=np.zeros(5, F)),
            r"Y must be a 2-D array, a row per sample and a column per output \(or 1-D, where "
            r"the network has one output\); its shape is \(5,\)"),
    Refused("Y with a sample too few", train(Y=np.zeros((4, 2), F)),
            r"Y holds 4 samples, but X holds 5"),
    Refused("X with no sample", train(X=np.zeros((0, 3), F), Y=np.zeros((0, 2), F)),
            r"X holds no sample"),
    Refused("X of int64", train(X=np.zeros((5, 3), np.int64)),
            r"X holds int64 values; it must be float32 or float64 \(convert it with "
            r"numpy.asarray\(X, dtype=numpy.float32\), say\)"),
    Refused("Y of booleans", train(Y=np.zeros((5, 2), bool)),
            r"Y holds bool values; it must be float32 or float64 .*"),
    Refused("X of float16", train(X=np.zeros((5, 3), np.float16)),
            r"X holds float16 values; it must be float32 or float64 .*"),
    Refused("X of complex numbers", train(X=np.zeros((5, 3), complex)),
            r"X holds complex128 values; it must be float32 or float64 .*"),
    Refused("X of long doubles", train(X=np.zeros((5, 3), np.longdouble)),
            r"X holds float128 values; it must be float32 or float64 .*"),
    Refused("X of strings, from a list", train(X=[["1", "2", "3"]] * 5),
            r"X holds <U1 values; it must be float32 or float64 .*"),
    Refused("X of Python objects", train(X=np.array([[1.0, None, 2.0]] * 5, dtype=object)),
            r"X holds object values; it must be float32 or float64 .*"),
    Refused("X a ragged list", train(X=[[1.0, 2.0, 3.0], [1.0]]),
            r"X cannot be made an array of numbers: ValueError: .*"),
    Refused("X with a not-a-number", train(X=with_value(X0, (2, 1), np.nan)),
            r"X\[2, 1\] is nan; every value must be a finite number"),
    Refused("Y with an infinity", train(Y=with_value(Y0, (4, 0), np.inf)),
            r"Y\[4, 0\] is inf; every value must be a finite number"),
    Refused("X with a minus infinity in float64", train(X=with_value(X0, (0, 2), -np.inf,
                                                                     np.float64)),
            r"X\[0, 2\] is -inf; every value must be a finite number"),
    Refused("X with a float64 beyond float32", train(X=with_value(X0, (1, 2), 1e39, np.float64)),
            r"X\[1, 2\] is 1e\+39, beyond the range of a 32-bit float"),
    Refused("held-out X with a not-a-number",
            train(held_out=(with_value(X0, (0, 0), np.nan), Y0)),
            r"held_out\[0\]\[0, 0\] is nan; every value must be a finite number"),
    Refused("held-out X with an input too few", train(held_out=(np.zeros((5, 2), F), Y0)),
            r"held_out\[0\] holds 2 inputs a sample, but the network has 3"),
    Refused("held-out Y with a sample too many", train(held_out=(X0, np.zeros((6, 2), F))),
            r"held_out\[1\] holds 6 samples, but held_out\[0\] holds 5"),
    Refused("held-out set with no sample",
            train(held_out=(np.zeros((0, 3), F), np.zeros((0, 2), F))),
            r"held_out\[0\] holds no sample"),
    Refused("held-out set not a pair", train(held_out=(X0,)),
            r"held_out must be None or a pair \(X, Y\) of held-out samples"),
    Refused("held-out set an array", train(held_out=X0),
            r"held_out must be None or a pair \(X, Y\) of held-out samples"),
    Refused("negative epochs", lambda net, X, Y: net.train(X, Y, -1),
            r"epochs must be 0 or more, not -1"),
    Refused("negative patience", train(patience=-2, held_out=(X0, Y0)),
            r"patience must be 0 \(none\) or more, not -2"),
    Refused("a target error that is not a number", train(target_error=float("nan")),
            r"target_error must be a finite number, not nan"),
    Refused("a negative shuffle seed", train(shuffle=True, seed=-1),
            r"seed must be a whole number from 0 to 2\*\*64 - 1, not -1"),
    Refused("a shuffle seed beyond 64 bits", train(shuffle=True, seed=2**64),
            r"seed must be a whole number from 0 to 2\*\*64 - 1, not 18446744073709551616"),
    Refused("the best epoch kept without a held-out set", train(keep_best=True),
            r"keeping the best epoch and stopping for patience need a held-out set"),
    Refused("patience without a held-out set", train(patience=3),
            r"keeping the best epoch and stopping for patience need a held-out set"),
    Refused("an observer that cannot be called", train(observer=3),
            r"observer must be None or a callable taking a bpnet.Epoch", TypeError),
    Refused("one sample of an input too many", run(np.zeros(4, F)),
            r"x holds 4 inputs, but the network has 3"),
    Refused("samples of an input too many", run(np.zeros((2, 4), F))
            , r"x holds 4 inputs a sample, but the network has 3"),
    Refused("samples of three dimensions", run(np.zeros((2, 3, 1), F)),
            r"x must be a 1-D array of one sample's inputs or a 2-D array, a row per sample "
            r"and a column per input; its shape is \(2, 3, 1\)"),
    Refused("one sample with a not-a-number", run(np.array([0.5, np.nan, 1], F)),
            r"x\[1\] is nan; every value must be a finite number"),
    Refused("samples of unsigned bytes", run(np.zeros((2, 3), np.uint8)),
            r"x holds uint8 values; it must be float32 or float64 .*"),
    Refused("weights for a layer too few", set_weights(lambda net: net.weights[:1]),
            r"weights must be a list of 2 arrays, one per layer after the inputs"),
    Refused("weights of a transposed shape",
            set_weights(lambda net: [net.weights[0].T, net.weights[1]]),
            r"weights\[0\] must be of shape \(4, 3\), a row per neuron of layer 1 and a column "
            r"per neuron of layer 0, not \(3, 4\)"),
    Refused("weights with an infinity",
            set_weights(lambda net: [net.weights[0], with_value(net.weights[1], (1, 3), np.inf)]),
            r"weights\[1\]\[1, 3\] is inf; every value must be a finite number"),
    Refused("weights of int32",
            set_weights(lambda net: [net.weights[0], np.zeros((2, 4), np.int32)]),
            r"weights\[1\] holds int32 values; it must be float32 or float64 .*"),
]


@pytest.mark.parametrize("case", REFUSED, ids=lambda case: case.name)
def test_refused_with_a_clear_error_and_nothing_changed(case):
    net = network()
    before = net.__getstate__()
    X, Y = good_samples()
    with pytest.raises(case.error) as raised:
        case.call(net, X, Y)
    assert type(raised.value) is case.error  # not a subclass of the library's
    assert re.fullmatch(case.message, str(raised.value)), str(raised.value)
    assert net.__getstate__() == before


@dataclasses.dataclass
class Converted:
    name: str
    given: Callable   # the float32 array -> the same values in another form
    meant: Callable = lambda a: a  # the float32 array -> the float32 array the form stands for


def float64_between(a):
    # float64 values off the float32 grid, with both roundings in play: the
    # nearest float32 of each is `a` itself.
    step = np.spacing(a.astype(np.float32)).astype(np.float64)
    nudge = np.where(np.arange(a.size).reshape(a.shape) % 2, 0.3, -0.3)
    return a.astype(np.float64) + step * nudge


CONVERTED = [
    Converted("float32, C-contiguous", lambda a: a),
    Converted("float64 holding float32 values", lambda a: a.astype(np.float64)),
    Converted("float64 between float32 values, rounded to the nearest", float64_between),
    Converted("Fortran order", np.asfortranarray),
    Converted("every other column of a wider array",
              lambda a: np.repeat(a, 2, axis=1)[:, ::2]),
    Converted("rows in reverse, a view of negative stride", lambda a: a[::-1],
              lambda a: a[::-1].copy()),
    Converted("big-endian float32", lambda a: a.astype(">f4")),
    Converted("lists of Python floats", lambda a: a.tolist()),
]


@pytest.mark.parametrize("case", CONVERTED, ids=lambda case: case.name)
def test_converted_arrays_train_and_run_as_the_float32_array(case):
    X, Y = good_samples()
    given, meant = network(), network()
    given.train(case.given(X), case.given(Y), 4, held_out=(case.given(X), case.given(Y)))
    meant.train(case.meant(X), case.meant(Y), 4, held_out=(case.meant(X), case.meant(Y)))
    assert given.__getstate__() == meant.__getstate__()
    np.testing.assert_array_equal(given.run(case.given(X)), meant.run(case.meant(X)))
    weights = meant.weights
    given.weights = [case.given(w) for w in weights]
    meant.weights = [case.meant(w) for w in weights]
    assert given.__getstate__() == meant.__getstate__()


def stored_inputs(net):
    """The inputs line of the network's file: the floats it last ran on."""
    lines = net.__getstate__().decode().splitlines()
    return next(line for line in lines if line.startswith("inputs ")).split()[1:]


def test_float64_is_rounded_to_the_nearest_float32():
    net = network()
    net.run(np.array([0.1, 1 / 3, 2 / 3]))
    # Truncated, they would be 0.099999994, 0.3333333 and 0.6666666.
    assert stored_inputs(net) == ["0.1", "0.33333334", "0.6666667"]


def test_lists_of_python_ints_are_numbers():
    net = network()
    np.testing.assert_array_equal(net.run([1, 0, 2]), net.run(np.array([1.0, 0.0, 2.0], F)))
    assert stored_inputs(net) == ["1", "0", "2"]


def test_one_sample_gives_one_row_of_outputs_and_no_sample_none():
    net = network()
    X, _ = good_samples()
    one = net.run(X[2])
    assert one.shape == (OUTPUTS,) and one.dtype == np.float32
    rows = net.run(X)
    assert rows.shape == (ROWS, OUTPUTS) and rows.dtype == np.float32
    np.testing.assert_array_equal(rows[2], one)
    assert net.run(np.zeros((0, INPUTS), F)).shape == (0, OUTPUTS)


def test_one_output_takes_its_targets_in_one_dimension():
    X, _ = good_samples()
    y = np.linspace(-0.5, 0.5, ROWS, dtype=F)
    flat, column = (bpnet.Network([INPUTS, 2, 1], seed=4) for _ in range(2))
    flat.train(X, y, 3)
    column.train(X, y[:, None], 3)
    assert flat.__getstate__() == column.__getstate__()
