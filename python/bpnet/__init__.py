"""Exact multilayer perceptrons trained by on-line back-propagation.

The Python face of the bpnet library: a bias-free multilayer perceptron,
trained sample by sample on NumPy arrays by the library's own training loop,
so that the same floats give the same weights, to the last bit, as the C++
library gives. docs/python.md describes it whole.

    import numpy, bpnet
    X = numpy.array([[0, 0], [0, 1], [1, 1], [1, 0]], dtype=numpy.float32)
    Y = numpy.array([0, 1, 0, 1], dtype=numpy.float32)
    net = bpnet.Network([2, 3, 1], seed=1)
    outcome = net.train(X, Y, 500, target_error=0.01)
    net.run([1, 0])                     # array([0.810216], dtype=float32)

Arrays: float32 is used as it is; float64 is rounded to float32, to the
nearest, as numpy.astype does; other dtypes are refused (ValueError), as are
shapes that do not fit the network and values that are not finite numbers;
arrays that are not C-contiguous are copied. Training and running release
the GIL.

What bpnet train does with its data, for code that trains as it does:
bpnet.column_statistics (the columns measured as the tool measures a CSV
file), bpnet.StratifiedFolds (its held-out folds), Network.train's groups,
taken and held_out_groups (rows of one array selected by fold), and
bpnet.join_members and bpnet.split_members (networks side by side as one
model). bpnet.sklearn holds scikit-learn estimators that train as the tool
does and read and write its model files; it needs scikit-learn.

Errors: bpnet.FileError (an OSError) for network files that cannot be
written or read, with the library's message (file, line, what is wrong);
bpnet.SampleError (a ValueError) for samples the library cannot use;
ValueError for bad arguments; RuntimeError for a network used by another
thread while it trains or runs.
"""

from bpnet._bpnet import (
    Epoch,
    FileError,
    Network,
    SampleError,
    StratifiedFolds,
    TrainingOutcome,
    column_statistics,
    join_members,
    kernels_in_use,
    library_version,
    split_members,
)

__all__ = [
    "Epoch",
    "FileError",
    "Network",
    "SampleError",
    "StratifiedFolds",
    "TrainingOutcome",
    "column_statistics",
    "join_members",
    "kernels_in_use",
    "library_version",
    "split_members",
]

__version__ = library_version()

# The classes are the extension's; they are known by the package's name.
for _name in __all__:
    _value = globals()[_name]
    if isinstance(_value, type):
        _value.__module__ = "bpnet"
del _name, _value
