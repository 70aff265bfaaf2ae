"""What the C++ library does with the same floats, through the program
reference_training (reference_training.cpp), and the files it reads: sample
tables, text sample files and raw float32 inputs."""

import struct
import subprocess

import numpy as np

INIT_SCHEMES = {"fixed": 0, "scaled": 1, "nguyen-widrow": 2}
TARGETS_FIRST, INPUTS_FIRST = 4, 3


def bits(value):
    """The 32 bits of a float32, in hexadecimal, as reference_training writes them."""
    return "%08x" % int(np.asarray(value, dtype=np.float32).view(np.uint32))


def as_rows(values, rows):
    return np.asarray(values, dtype=np.float32).reshape(rows, -1)


def write_table(path, X, Y):
    """A sample table (docs/file-formats.md) of the float32 rows X and Y."""
    X = np.asarray(X, dtype=np.float32)
    Y = as_rows(Y, len(X))
    header = struct.pack("=8sIIIIQ32x", b"bpnettab", 1, 0x01020304, X.shape[1], Y.shape[1],
                         len(X))
    with open(path, "wb") as table:
        table.write(header)
        np.hstack([X, Y]).astype("=f4").tofile(table)


def write_text(path, X, Y, layout):
    """A text sample file whose values read back to the float32s themselves:
    each written as the decimal of its double, which atof gives back exactly."""
    X = np.asarray(X, dtype=np.float32)
    Y = as_rows(Y, len(X))
    with open(path, "w") as text:
        for inputs, targets in zip(X, Y):
            row = (list(inputs) + list(targets)) if layout == INPUTS_FIRST else (
                list(targets) + list(inputs))
            text.write(" ".join(repr(float(v)) for v in row) + "\n")


def epoch_figures(epoch):
    """A bpnet.Epoch as reference_training prints an epoch."""
    nan = float("nan")
    return " ".join([
        str(epoch.epoch), bits(epoch.average_error), bits(epoch.learning_rate),
        str(int(epoch.reached_target)),
        bits(nan if epoch.held_out_error is None else epoch.held_out_error),
        bits(nan if epoch.held_out_accuracy is None else epoch.held_out_accuracy),
        str(int(epoch.lowest_held_out_error))])


def outcome_figures(outcome):
    """A bpnet.TrainingOutcome as reference_training prints one."""
    nan = float("nan")
    return " ".join([
        str(outcome.epochs), outcome.end, str(outcome.best_epoch or 0),
        bits(nan if outcome.best_held_out_error is None else outcome.best_held_out_error),
        bits(nan if outcome.best_held_out_accuracy is None else outcome.best_held_out_accuracy),
        str(int(outcome.kept_best))])


class Reference:
    def __init__(self, program, folder):
        self.program = program
        self.folder = folder

    def path(self, name):
        return str(self.folder / name)

    def _call(self, *arguments):
        done = subprocess.run([self.program, *arguments], cwd=self.folder, capture_output=True,
                              text=True)
        assert done.returncode == 0, "reference_training %s failed: %s" % (
            arguments[0], done.stderr)
        return done.stdout

    def train(self, out, sizes, network, epochs, samples, network_seed=None, target_error=0.0,
              layout=None, **training):
        """Makes and trains a network as the C++ library does, and saves it
        to `out`. `network` holds bpnet.Network's settings and `network_seed`
        its seed, `training` train's other arguments; `samples` is a
        sample table, or with `layout` a text sample file (Network::train).
        With a table, returns the epochs' and the outcome's figures."""
        arguments = [
            "train", out, "sizes=" + ",".join(str(s) for s in sizes),
            "rate=" + bits(network.get("learning_rate", 0.5)),
            "momentum=" + bits(network.get("momentum", 0.0)),
            "rate-adjust=" + bits(network.get("rate_adjust", 0.0)),
            "gain=" + bits(network.get("gain", 1.0)),
            "init=%d" % INIT_SCHEMES[network.get("init", "scaled")],
            "init-range=" + bits(network.get("init_range", 0.0)),
            "epochs=%d" % epochs, "target=" + bits(target_error)]
        if network_seed is not None:
            arguments.append("seed=%d" % network_seed)
        if layout is not None:
            arguments += ["text=" + samples, "layout=%d" % layout]
            assert not training, "Network::train takes no more than the samples"
        else:
            arguments.append("table=" + samples)
            if training.get("shuffle"):
                arguments.append("shuffle=%d" % training.get("seed", 0))
            if training.get("held_out"):
                arguments.append("held-out=" + training["held_out"])
            for flag in ("held_out_classes", "keep_best"):
                if training.get(flag):
                    arguments.append({"held_out_classes": "classes",
                                      "keep_best": "keep-best"}[flag] + "=1")
            if training.get("patience"):
                arguments.append("patience=%d" % training["patience"])
            if training.get("groups") is not None:
                groups = self.path("groups.u8")
                np.asarray(training["groups"], dtype=np.uint8).tofile(groups)
                arguments += ["groups=" + groups, "taken=%x" % training["taken_mask"]]
                if training.get("held_out_mask") is not None:
                    arguments.append("held-out-taken=%x" % training["held_out_mask"])
        lines = self._call(*arguments).splitlines()
        epochs_seen = [line[len("epoch "):] for line in lines if line.startswith("epoch ")]
        outcome = [line[len("outcome "):] for line in lines if line.startswith("outcome ")]
        return epochs_seen, (outcome[0] if outcome else None)

    def folds(self, seed, fold_count, stratum_rows, strata):
        """The fold of each row of these strata, through the library's
        StratifiedFolds."""
        answer = self._call("folds", str(seed), str(fold_count),
                            ",".join(str(r) for r in stratum_rows), *(str(s) for s in strata))
        return [int(line) for line in answer.split()]

    def run(self, network_path, X):
        """Loads the network file, runs every row of X through it as the C++
        library does; returns the outputs and the network file after the runs."""
        X = np.ascontiguousarray(X, dtype=np.float32)
        inputs, outputs, after = (self.path(n) for n in ("inputs.f32", "outputs.f32",
                                                         "after.bpnet"))
        X.astype("=f4").tofile(inputs)
        self._call("run", network_path, inputs, outputs, after)
        with open(after, "rb") as saved:
            return np.fromfile(outputs, dtype="=f4").reshape(len(X), -1), saved.read()
