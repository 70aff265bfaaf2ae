#!/usr/bin/python3
"""Writes the harness's seeded 70/30 splits of every data set.

For each set and seed: SPLITS/SET/seedN/train.csv and test.csv (a header
row; inputs x1..xn; a class set's target is the column "class" holding the
class names as text, c0, c1, ... zero-padded to one width; a regression
set's targets are the numbers y1..yk), the same rows as ARFF for Weka
(train.arff and test.arff with a nominal class, or train-yK.arff and
test-yK.arff, one per regression output), and split.json with the row
numbers of each side. SPLITS/SET/meta.json describes the set. Class sets
are split stratified by class, regression sets plainly, both with
sklearn.model_selection.train_test_split(test_size=0.3, random_state=seed).

The sets of SORTED_SETS also get SET-sorted: the same split, its training
rows ordered by class (stable: the split's order within a class), the test
file the same.

Usage: prepare_splits.py [--splits DIR] [SET ...]
"""
import argparse
import json
import os
import shutil
import sys

import numpy as np
from sklearn import datasets as skdata
from sklearn.model_selection import train_test_split

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def read_fann(path):
    with open(path) as f:
        samples, inputs, outputs = (int(n) for n in f.readline().split())
        values = np.array(f.read().split(), dtype=float)
    if values.size != samples * (inputs + outputs):
        raise SystemExit("%s: %d values, not %d" % (path, values.size, samples * (inputs + outputs)))
    values = values.reshape(samples, inputs + outputs)
    return values[:, :inputs], values[:, inputs:]


def load(name):
    """Returns X (rows x inputs), and y: class numbers 0..c-1 for a class
    set, or a rows x k array of targets for a regression set."""
    source, source_name, kind = common.DATASETS[name]
    if source == "sklearn":
        if source_name == "diabetes":
            # The data in its own units (age in years, BMI, ...), not the
            # centred and scaled copy that load_diabetes gives by default.
            X, y = skdata.load_diabetes(return_X_y=True, scaled=False)
        else:
            X, y = getattr(skdata, "load_" + source_name)(return_X_y=True)
        if kind == "class":
            return X.astype(float), y.astype(int)
        return X.astype(float), y.reshape(-1, 1).astype(float)
    parts = [read_fann(os.path.join(common.FANN_DIR, "%s.%s" % (source_name, side)))
             for side in ("train", "test")]
    X = np.vstack([p[0] for p in parts])
    Y = np.vstack([p[1] for p in parts])
    if kind == "regression":
        return X, Y
    if Y.shape[1] == 1:
        levels = np.unique(Y[:, 0])
        if len(levels) != 2:
            raise SystemExit("%s: one output with %d values is not a class set" % (name, len(levels)))
        return X, np.searchsorted(levels, Y[:, 0])
    top = Y.max(axis=1, keepdims=True)
    if ((Y == top).sum(axis=1) != 1).any():
        raise SystemExit("%s: a row without a single highest output" % name)
    return X, Y.argmax(axis=1)


def number(v):
    """The shortest text that reads back as the same double."""
    v = float(v)
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    return repr(v)


def write_csv(path, X, y, kind, class_names):
    n_in = X.shape[1]
    with open(path, "w") as f:
        if kind == "class":
            f.write(",".join(["x%d" % (i + 1) for i in range(n_in)] + ["class"]) + "\n")
            for row, label in zip(X, y):
                f.write(",".join([number(v) for v in row] + [class_names[label]]) + "\n")
        else:
            names = ["y%d" % (k + 1) for k in range(y.shape[1])]
            f.write(",".join(["x%d" % (i + 1) for i in range(n_in)] + names) + "\n")
            for row, targets in zip(X, y):
                f.write(",".join([number(v) for v in row] + [number(t) for t in targets]) + "\n")


def write_arff(path, relation, X, target, target_name, class_names):
    """A nominal class when class_names is given, else a numeric target."""
    with open(path, "w") as f:
        f.write("@relation %s\n\n" % relation)
        for i in range(X.shape[1]):
            f.write("@attribute x%d numeric\n" % (i + 1))
        if class_names is not None:
            f.write("@attribute %s {%s}\n" % (target_name, ",".join(class_names)))
        else:
            f.write("@attribute %s numeric\n" % target_name)
        f.write("\n@data\n")
        for row, t in zip(X, target):
            last = class_names[t] if class_names is not None else number(t)
            f.write(",".join([number(v) for v in row] + [last]) + "\n")


def write_split(folder, name, X, y, kind, class_names, train, test):
    os.makedirs(folder, exist_ok=True)
    for side, rows in (("train", train), ("test", test)):
        write_csv(os.path.join(folder, side + ".csv"), X[rows], y[rows], kind, class_names)
        if kind == "class":
            write_arff(os.path.join(folder, side + ".arff"), "%s-%s" % (name, side),
                       X[rows], y[rows], "class", class_names)
        else:
            for k in range(y.shape[1]):
                write_arff(os.path.join(folder, "%s-y%d.arff" % (side, k + 1)),
                           "%s-%s-y%d" % (name, side, k + 1), X[rows], y[rows, k],
                           "y%d" % (k + 1), None)
    with open(os.path.join(folder, "split.json"), "w") as f:
        json.dump({"train": [int(i) for i in train], "test": [int(i) for i in test]}, f)


def prepare(name):
    source, source_name, kind = common.DATASETS[name]
    X, y = load(name)
    rows, inputs = X.shape
    meta = {
        "name": name,
        "source": source,
        "source_name": source_name,
        "kind": kind,
        "rows": rows,
        "inputs": inputs,
        "constant_inputs": int((X.max(axis=0) == X.min(axis=0)).sum()),
        "duplicate_rows": int(rows - len(np.unique(np.column_stack([X, y]), axis=0))),
        "test_size": common.TEST_SIZE,
        "seeds": list(common.SEEDS),
    }
    if kind == "class":
        n_classes = int(y.max()) + 1
        width = len(str(n_classes - 1))
        class_names = ["c%0*d" % (width, c) for c in range(n_classes)]
        meta["classes"] = class_names
        meta["class_counts"] = [int((y == c).sum()) for c in range(n_classes)]
        meta["outputs"] = n_classes
        meta["targets"] = ["class"]
    else:
        class_names = None
        meta["outputs"] = y.shape[1]
        meta["targets"] = ["y%d" % (k + 1) for k in range(y.shape[1])]
    meta["hidden"] = common.hidden_size(rows, inputs, meta["outputs"])
    index = np.arange(rows)
    made = [name]
    for seed in common.SEEDS:
        train, test = train_test_split(index, test_size=common.TEST_SIZE, random_state=seed,
                                       stratify=y if kind == "class" else None)
        write_split(common.split_dir(name, seed), name, X, y, kind, class_names, train, test)
        if name in common.SORTED_SETS:
            ordered = train[np.argsort(y[train], kind="stable")]
            write_split(common.split_dir(name + common.SORTED_SUFFIX, seed), name, X, y, kind,
                        class_names, ordered, test)
    with open(os.path.join(common.SPLITS, name, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    if name in common.SORTED_SETS:
        sorted_meta = dict(meta, name=name + common.SORTED_SUFFIX, sorted_copy_of=name)
        with open(os.path.join(common.SPLITS, name + common.SORTED_SUFFIX, "meta.json"), "w") as f:
            json.dump(sorted_meta, f, indent=1)
        made.append(name + common.SORTED_SUFFIX)
    return meta, made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--splits", default=common.SPLITS)
    parser.add_argument("sets", nargs="*", default=list(common.DATASETS))
    args = parser.parse_args()
    common.SPLITS = args.splits
    for name in args.sets:
        if name not in common.DATASETS:
            parser.error("unknown set %s (one of %s)" % (name, ", ".join(common.DATASETS)))
    for name in args.sets:
        for stale in (name, name + common.SORTED_SUFFIX):
            shutil.rmtree(os.path.join(common.SPLITS, stale), ignore_errors=True)
        meta, made = prepare(name)
        print("%-14s %-10s rows %5d inputs %3d outputs %2d H %2d constant inputs %2d duplicate rows %3d -> %s"
              % (name, meta["kind"], meta["rows"], meta["inputs"], meta["outputs"], meta["hidden"],
                 meta["constant_inputs"], meta["duplicate_rows"], ", ".join(made)))


if __name__ == "__main__":
    main()
