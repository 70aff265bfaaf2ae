"""The bpnet tool as the tests of bpnet.sklearn run it: CSV files written so
that the tool reads back the same doubles, and its train, predict and
evaluate commands."""

import csv
import io
import json
import subprocess

import numpy as np


def write_csv(path, header, X, targets):
    """A CSV file of a header row, then a row per sample: the inputs as the
    shortest text of their doubles (which the tool reads back exactly), then
    the targets (classes as str() writes them, numbers as the inputs)."""
    targets = np.asarray(targets, dtype=object)
    targets = targets.reshape(len(X), -1)
    with open(path, "w", newline="") as out:
        rows = csv.writer(out, lineterminator="\n")
        rows.writerow(header)
        for inputs, row_targets in zip(np.asarray(X, dtype=np.float64), targets):
            rows.writerow([repr(float(v)) for v in inputs] + [
                repr(float(t)) if isinstance(t, (float, np.floating)) else str(t)
                for t in row_targets])


def read_table(text):
    """CSV text as its header and rows."""
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], rows[1:]


def float32_of(texts):
    """Numbers as the tool writes floats (the shortest text of a float32),
    read back to those floats."""
    return np.array([np.float32(float(t)) for t in texts], dtype=np.float32)


class Tool:
    def __init__(self, program, folder):
        self.program = program
        self.folder = folder

    def path(self, name):
        return str(self.folder / name)

    def run(self, *arguments, status=0):
        done = subprocess.run([self.program, *arguments], cwd=self.folder, capture_output=True,
                              text=True)
        assert done.returncode == status, "bpnet %s: exit status %d, not %d: %s" % (
            " ".join(arguments), done.returncode, status, done.stderr)
        return done

    def train(self, data, model, *options):
        self.run("train", data, "--model", model, "--quiet", *options)
        with open(self.path(model), "rb") as saved:
            return saved.read()

    def predict(self, model, data):
        """bpnet predict's answers: the header and the rows."""
        return read_table(self.run("predict", model, data).stdout)

    def evaluate(self, model, data):
        return json.loads(self.run("evaluate", model, data, "--json").stdout)
