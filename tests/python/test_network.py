"""bpnet.Network itself: creation and its refusals, the settings as the
float32s the library stores, the first weights and their seed, the weights
read and set, and what the module says of the library."""

import math
import os
import re

import numpy as np
import pytest

import bpnet


@pytest.mark.parametrize("arguments, error, message", [
    pytest.param(dict(sizes=[3]), ValueError,
                 r"a network needs two layer sizes or more \(its inputs and its outputs\), not 1",
                 id="one layer"),
    pytest.param(dict(sizes=[]), ValueError, r"a network needs two layer sizes or more .*, not 0",
                 id="no layer"),
    pytest.param(dict(sizes=[3, 0, 2]), ValueError,
                 r"every layer needs a neuron at least; sizes\[1\] is 0", id="an empty layer"),
    pytest.param(dict(sizes=[-4, 2]), ValueError,
                 r"every layer needs a neuron at least; sizes\[0\] is -4", id="a negative size"),
    pytest.param(dict(sizes=[2, 1], learning_rate=float("nan")), ValueError,
                 r"learning_rate must be a finite number that fits a 32-bit float, not nan",
                 id="a rate that is not a number"),
    pytest.param(dict(sizes=[2, 1], momentum=1e39), ValueError,
                 r"momentum must be a finite number that fits a 32-bit float, not 1e\+39",
                 id="a momentum beyond float32"),
    pytest.param(dict(sizes=[2, 1], gain=float("-inf")), ValueError,
                 r"gain must be a finite number that fits a 32-bit float, not -inf",
                 id="an infinite gain"),
    pytest.param(dict(sizes=[2, 1], rate_adjust=float("inf")), ValueError,
                 r"rate_adjust must be a finite number .*", id="an infinite rate adjustment"),
    pytest.param(dict(sizes=[2, 1], init="fixed", init_range=float("nan")), ValueError,
                 r"init_range must be a finite number .*", id="a range that is not a number"),
    pytest.param(dict(sizes=[2, 1], init="uniform"), ValueError,
                 r"init must be 'fixed', 'scaled' or 'nguyen-widrow', not 'uniform'",
                 id="an unknown scheme"),
    pytest.param(dict(sizes=[2, 1], seed=-1), ValueError,
                 r"seed must be None or a whole number from 0 to 2\*\*32 - 1, not -1",
                 id="a negative seed"),
    pytest.param(dict(sizes=[2, 1], seed=2**32), ValueError,
                 r"seed must be None or a whole number from 0 to 2\*\*32 - 1, not 4294967296",
                 id="a seed beyond 32 bits"),
    pytest.param(dict(sizes=[2, 1], seed=1.5), ValueError,
                 r"seed must be None or a whole number .*, not 1.5", id="a fractional seed"),
    pytest.param(dict(sizes=[2.5, 1]), TypeError,
                 r"__init__\(\): incompatible constructor arguments.*sizes=\[2.5, 1\]",
                 id="a fractional size"),
    pytest.param(dict(sizes=[2, 1], init_range="wide"), TypeError,
                 r"__init__\(\): incompatible constructor arguments.*init_range='wide'",
                 id="a range that is text"),
    pytest.param(dict(sizes=[2**31 - 1, 2**31 - 1, 2**31 - 1]), MemoryError,
                 r"the network's storage cannot be had: these layer sizes need more memory "
                 r"than there is",
                 id="sizes beyond the address space"),
])
def test_creation_refuses_what_does_not_fit(arguments, error, message):
    with pytest.raises(error) as raised:
        bpnet.Network(**arguments)
    assert re.fullmatch(message, str(raised.value), re.DOTALL), str(raised.value)


def test_settings_are_the_float32s_the_library_stores():
    net = bpnet.Network([3, 5, 2], learning_rate=0.1, momentum=0.3, rate_adjust=-0.7, gain=1.1,
                        init="fixed", init_range=0.2, seed=1)
    assert net.sizes == (3, 5, 2)
    assert (net.input_count, net.output_count) == (3, 2)
    for name, value in [("learning_rate", 0.1), ("momentum", 0.3), ("rate_adjust", -0.7),
                        ("gain", 1.1), ("init_range", 0.2)]:
        assert getattr(net, name) == float(np.float32(value)), name
    assert net.init == "fixed"
    assert (net.average_error, net.epochs_needed) == (0.0, 0)
    assert repr(net) == ("bpnet.Network([3, 5, 2], learning_rate=0.1, momentum=0.3, "
                         "rate_adjust=-0.7, gain=1.1, init='fixed', init_range=0.2)")


def test_settings_change_and_refuse_what_is_not_a_float32():
    net = bpnet.Network([2, 1], seed=1)
    net.learning_rate, net.momentum, net.rate_adjust, net.gain = 0.05, 0.9, 0.01, 2.5
    assert (net.learning_rate, net.momentum, net.rate_adjust, net.gain) == tuple(
        float(np.float32(v)) for v in (0.05, 0.9, 0.01, 2.5))
    with pytest.raises(ValueError, match=r"^gain must be a finite number .*, not nan$"):
        net.gain = float("nan")
    assert net.gain == 2.5
    for read_only in ("init", "init_range", "sizes", "average_error", "epochs_needed"):
        with pytest.raises(AttributeError):
            setattr(net, read_only, 1)


def test_the_library_defaults_are_the_demonstrations():
    net = bpnet.Network([2, 3, 1])
    assert (net.learning_rate, net.momentum, net.rate_adjust, net.gain, net.init,
            net.init_range) == (0.5, 0.0, 0.0, 1.0, "scaled", 0.0)


def weights_of(net):
    return [w.copy() for w in net.weights]


def test_a_seed_fixes_the_first_weights_and_none_goes_on_drawing():
    sizes = [4, 6, 3]
    first = weights_of(bpnet.Network(sizes, seed=42))
    again = weights_of(bpnet.Network(sizes, seed=42))
    other = weights_of(bpnet.Network(sizes, seed=43))
    for a, b in zip(first, again):
        np.testing.assert_array_equal(a, b)
    assert any((a != b).any() for a, b in zip(first, other))
    # Without a seed the draws go on from where rand stands.
    bpnet.Network(sizes, seed=42)
    following = weights_of(bpnet.Network(sizes))
    bpnet.Network(sizes, seed=42)
    for a, b in zip(following, weights_of(bpnet.Network(sizes))):
        np.testing.assert_array_equal(a, b)
    assert any((a != b).any() for a, b in zip(first, following))


@pytest.mark.parametrize("arguments, bound", [
    pytest.param(dict(init="fixed", init_range=0.3), lambda sizes, l: 0.3, id="fixed"),
    pytest.param(dict(init="scaled", learning_rate=0.4),
                 lambda sizes, l: math.sqrt(0.4 / sizes[0]), id="scaled"),
])
def test_the_first_weights_lie_in_their_schemes_range(arguments, bound):
    sizes = [20, 30, 10]
    net = bpnet.Network(sizes, seed=5, **arguments)
    for l, layer in enumerate(net.weights, start=1):
        assert layer.shape == (sizes[l], sizes[l - 1]) and layer.dtype == np.float32
        limit = np.float32(bound(sizes, l)) * np.float32(1 + 1e-6)
        assert np.abs(layer).max() <= limit
        assert np.abs(layer).max() > 0.8 * limit  # drawn across the range


def test_weights_set_give_the_forward_pass_of_the_library():
    # tests/consumer/consumer.cpp: a 2-2-1 network of set weights answers
    # activate(2 * activate(1)) to the inputs (1, 0.5).
    net = bpnet.Network([2, 2, 1], init="fixed", init_range=0.0)
    assert all((w == 0).all() for w in net.weights)
    net.weights = [np.array([[0.5, 1.0], [0.0, 0.0]]), np.array([[2.0, 0.0]], dtype=np.float32)]
    assert net.run([1.0, 0.5])[0] == np.float32(0.431808144)
    hidden, output = net.weights
    np.testing.assert_array_equal(hidden, np.array([[0.5, 1.0], [0.0, 0.0]], dtype=np.float32))
    hidden[0, 0] = 9  # a copy: the network keeps its own
    assert net.weights[0][0, 0] == 0.5


def test_the_library_and_its_kernels():
    assert bpnet.__version__ == bpnet.library_version()
    assert re.fullmatch(r"\d+\.\d+\.\d+", bpnet.__version__)
    if os.environ.get("BPNET_KERNELS") == "portable":
        assert bpnet.kernels_in_use() == "portable"
    else:
        assert bpnet.kernels_in_use() in ("avx512", "avx2", "portable")


def test_the_classes_are_known_by_the_packages_name():
    for name in ("Network", "Epoch", "TrainingOutcome", "FileError", "SampleError"):
        assert getattr(bpnet, name).__module__ == "bpnet"
    assert issubclass(bpnet.FileError, OSError)
    assert issubclass(bpnet.SampleError, ValueError)
