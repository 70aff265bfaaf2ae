"""bpnet.Network trains to the same bits as the C++ library on the same
floats: every epoch's figures, the outcome and the whole network file
(every setting, weight and array) agree with reference_training, which
trains through trainFrom on a sample table or through Network::train on a
text sample file."""

import dataclasses
import zlib

import numpy as np
import pytest

import bpnet
from reference_support import (INPUTS_FIRST, TARGETS_FIRST, epoch_figures, outcome_figures,
                               write_table, write_text)


@dataclasses.dataclass
class Case:
    name: str
    sizes: tuple
    network: dict  # bpnet.Network's settings
    seed: int
    epochs: int
    rows: int
    classes: bool = False  # one-hot targets of a class each, else numbers
    held_out_rows: int = 0
    training: dict = dataclasses.field(default_factory=dict)  # train's other arguments
    target_error: float = 0.0
    expected_end: str = "max_epochs"
    layout: int = TARGETS_FIRST  # of the text sample file, where the case has one

    def data(self):
        """Samples with something to learn: targets that follow from the inputs."""
        rng = np.random.default_rng(zlib.crc32(self.name.encode()))
        inputs, outputs = self.sizes[0], self.sizes[-1]
        mixing = rng.normal(size=(inputs, outputs))

        def samples(rows):
            X = rng.uniform(-1, 1, size=(rows, inputs)).astype(np.float32)
            if self.classes:
                Y = np.eye(outputs, dtype=np.float32)[np.argmax(X @ mixing, axis=1)]
            else:
                Y = (0.9 * np.tanh(X @ mixing)).astype(np.float32)
            return X, (Y[:, 0] if outputs == 1 else Y)

        return samples(self.rows), (samples(self.held_out_rows) if self.held_out_rows else None)

    def text_sample_file(self):
        """Whether Network::train can do the same: file order, nothing held out."""
        return not self.training and not self.held_out_rows


CASES = [
    Case("one hidden layer with momentum, in file order", (5, 8, 2),
         dict(learning_rate=0.3, momentum=0.5), seed=7, epochs=40, rows=120),
    Case("two hidden layers, rate adjustment, Nguyen-Widrow first weights", (6, 9, 7, 3),
         dict(learning_rate=0.4, momentum=0.2, rate_adjust=-0.3, gain=0.7,
              init="nguyen-widrow"), seed=12, epochs=30, rows=90, layout=INPUTS_FIRST),
    Case("no hidden layer, fixed first weights, one output", (4, 1),
         dict(learning_rate=0.1, init="fixed", init_range=0.25), seed=3, epochs=25, rows=50),
    Case("target error reached", (3, 6, 1), dict(learning_rate=0.5), seed=4, epochs=500,
         rows=40, target_error=0.004, expected_end="reached_target"),
    Case("shuffled every epoch", (8, 12, 4), dict(learning_rate=0.2, momentum=0.5), seed=99,
         epochs=30, rows=200, classes=True, training=dict(shuffle=True, seed=2024)),
    Case("held-out classes, the best epoch kept, patience", (10, 16, 3),
         dict(learning_rate=0.2, momentum=0.5), seed=5, epochs=400, rows=150, classes=True,
         held_out_rows=80,
         training=dict(shuffle=True, seed=5, held_out_classes=True, keep_best=True, patience=5),
         expected_end="patience"),
    Case("held-out numbers, watched only", (3, 5, 2), dict(learning_rate=0.3, momentum=0.3),
         seed=8, epochs=20, rows=60, held_out_rows=30),
    Case("digits-size layers on the vector kernels", (64, 32, 10),
         dict(learning_rate=0.2, momentum=0.5), seed=1, epochs=6, rows=300, classes=True,
         held_out_rows=100, training=dict(shuffle=True, seed=77, held_out_classes=True)),
    Case("odd sizes beyond a vector's lanes", (37, 29, 13), dict(learning_rate=0.1, momentum=0.7,
         gain=1.3), seed=2, epochs=5, rows=90),
]


def train_in_python(case, X, Y, held_out):
    net = bpnet.Network(case.sizes, seed=case.seed, **case.network)
    seen = []
    outcome = net.train(X, Y, case.epochs, target_error=case.target_error, held_out=held_out,
                        observer=lambda epoch: seen.append(epoch_figures(epoch)),
                        **case.training)
    return net, seen, outcome


def file_bytes(path):
    with open(path, "rb") as saved:
        return saved.read()


@pytest.mark.parametrize("case", CASES, ids=lambda case: case.name)
def test_training_on_arrays_gives_trainFroms_bits(case, reference):
    (X, Y), held_out = case.data()
    net, seen, outcome = train_in_python(case, X, Y, held_out)
    net.save(reference.path("python.bpnet"))

    write_table(reference.path("samples.table"), X, Y)
    training = dict(case.training)
    if held_out:
        write_table(reference.path("held_out.table"), *held_out)
        training["held_out"] = reference.path("held_out.table")
    cpp_epochs, cpp_outcome = reference.train(
        reference.path("cpp.bpnet"), case.sizes, case.network, case.epochs,
        reference.path("samples.table"), network_seed=case.seed, target_error=case.target_error,
        **training)

    assert outcome.end == case.expected_end
    assert len(seen) == outcome.epochs
    assert seen == cpp_epochs
    assert outcome_figures(outcome) == cpp_outcome
    assert file_bytes(reference.path("python.bpnet")) == file_bytes(reference.path("cpp.bpnet"))


@pytest.mark.parametrize("case", [c for c in CASES if c.text_sample_file()],
                         ids=lambda case: case.name)
def test_training_on_arrays_gives_Network_trains_bits_on_a_text_file(case, reference):
    (X, Y), _ = case.data()
    net, _, _ = train_in_python(case, X, Y, None)
    net.save(reference.path("python.bpnet"))

    write_text(reference.path("samples.txt"), X, Y, case.layout)
    reference.train(reference.path("cpp.bpnet"), case.sizes, case.network, case.epochs,
                    reference.path("samples.txt"), network_seed=case.seed,
                    target_error=case.target_error, layout=case.layout)

    assert file_bytes(reference.path("python.bpnet")) == file_bytes(reference.path("cpp.bpnet"))


def test_the_exclusive_or_demonstrations_numbers():
    # app/main.cpp on app/input.txt, in a process whose rand is unseeded
    # (as srand(1) leaves it): tests/data/xor/console.txt and the network
    # file's example in docs/file-formats.md.
    X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=np.float32)
    Y = np.array([0, 1, 1, 0], dtype=np.float32)
    net = bpnet.Network([2, 3, 1], learning_rate=0.5, init="scaled", seed=1)
    outcome = net.train(X, Y, 500, target_error=0.01)

    assert (outcome.epochs, outcome.end) == (361, "reached_target")
    assert net.epochs_needed == 360
    assert np.float32(net.average_error) == np.float32("0.009923841")
    hidden, output = net.weights
    np.testing.assert_array_equal(hidden, np.array(
        [[2.1845114, -0.3253762], [4.1855044, 4.1587105], [0.35327867, -2.1979754]],
        dtype=np.float32))
    np.testing.assert_array_equal(output, np.array([[-2.8133585, 4.145316, 2.7368264]],
                                                   dtype=np.float32))
    answers = net.run([[1, 1], [0, 0], [1, 0], [0, 1]])[:, 0]
    assert ["%f" % a for a in answers] == ["0.049360", "0.000000", "0.810216", "0.814687"]


def test_a_run_in_python_and_in_cpp_leaves_the_same_network(reference):
    # A forward pass is what the next training step's momentum term sees, so
    # a run must leave the network as Network::run leaves it. All 120 rows: more
    # than the batches that most of them run in.
    case = CASES[0]
    (X, Y), _ = case.data()
    net, _, _ = train_in_python(case, X, Y, None)
    net.save(reference.path("trained.bpnet"))
    answers = net.run(X)
    net.save(reference.path("python_after.bpnet"))

    cpp_answers, cpp_after = reference.run(reference.path("trained.bpnet"), X)

    np.testing.assert_array_equal(answers, cpp_answers)
    assert file_bytes(reference.path("python_after.bpnet")) == cpp_after


def test_keep_state_leaves_no_trace_of_a_run():
    case = CASES[0]
    (X, Y), _ = case.data()
    straight, _, _ = train_in_python(case, X, Y, None)
    straight.train(X, Y, 5)

    interrupted, _, _ = train_in_python(case, X, Y, None)
    interrupted.run(X[:9], keep_state=True)
    interrupted.run(X[3], keep_state=True)
    interrupted.train(X, Y, 5)

    changed, _, _ = train_in_python(case, X, Y, None)
    changed.run(X[:9])
    changed.train(X, Y, 5)

    assert pickled(interrupted) == pickled(straight)
    assert pickled(changed) != pickled(straight)


def pickled(net):
    return net.__getstate__()
