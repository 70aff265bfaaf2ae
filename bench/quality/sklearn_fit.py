#!/usr/bin/python3
"""Fits one scikit-learn MLP on a split's train.csv, scores it on test.csv
and prints one JSON object: the accuracy (class sets) or the mean squared
error in the data's units (regression, each output and their mean), the
seconds of fit() alone, the iterations run and whether fit() warned that it
did not converge.

Models, all with one hidden layer of H units and random_state=SEED, every
other parameter at scikit-learn's default:
  adam: Pipeline(StandardScaler(), MLPClassifier(hidden_layer_sizes=(H,)))
  sgd:  the same with solver='sgd', batch_size=1 (on-line SGD)
and MLPRegressor likewise for regression, its target standardised with
TransformedTargetRegressor(StandardScaler()) unless --target raw.

Usage: sklearn_fit.py TRAIN.csv TEST.csv --hidden H --seed SEED --model adam|sgd
                      [--max-iter N] [--target standardise|raw]
"""
import argparse
import csv
import json
import sys
import time
import warnings

import numpy as np
from sklearn.compose import TransformedTargetRegressor
from sklearn.exceptions import ConvergenceWarning
from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.pipeline import Pipeline
from sklearn.preprocessing import StandardScaler


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, rows = rows[0], rows[1:]
    targets = [i for i, name in enumerate(header) if name == "class" or name.startswith("y")]
    inputs = [i for i in range(len(header)) if i not in targets]
    X = np.array([[float(r[i]) for i in inputs] for r in rows])
    if header[targets[0]] == "class":
        return X, np.array([r[targets[0]] for r in rows]), "class"
    return X, np.array([[float(r[i]) for i in targets] for r in rows]), "regression"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("train")
    parser.add_argument("test")
    parser.add_argument("--hidden", type=int, required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--model", choices=("adam", "sgd"), required=True)
    parser.add_argument("--max-iter", type=int, help="scikit-learn's default, 200, unless given")
    parser.add_argument("--target", choices=("standardise", "raw"), default="standardise")
    args = parser.parse_args()
    X, y, kind = read(args.train)
    Xt, yt, kind_t = read(args.test)
    assert kind == kind_t
    params = {"hidden_layer_sizes": (args.hidden,), "random_state": args.seed}
    if args.model == "sgd":
        params.update(solver="sgd", batch_size=1)
    if args.max_iter:
        params["max_iter"] = args.max_iter
    if kind == "class":
        net = MLPClassifier(**params)
        model = Pipeline([("scale", StandardScaler()), ("mlp", net)])
    else:
        net = MLPRegressor(**params)
        model = Pipeline([("scale", StandardScaler()), ("mlp", net)])
        if args.target == "standardise":
            model = TransformedTargetRegressor(regressor=model, transformer=StandardScaler())
        if y.shape[1] == 1:
            y = y[:, 0]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", ConvergenceWarning)
        start = time.perf_counter()
        model.fit(X, y)
        fit_seconds = time.perf_counter() - start
    fitted = model.regressor_ if kind == "regression" and args.target == "standardise" else model
    mlp = fitted.named_steps["mlp"]
    result = {
        "fit_seconds": fit_seconds,
        "iterations": int(mlp.n_iter_),
        "max_iter": int(mlp.max_iter),
        "not_converged": any(issubclass(w.category, ConvergenceWarning) for w in caught),
    }
    predicted = model.predict(Xt)
    if kind == "class":
        result["accuracy"] = float(np.mean(predicted == yt))
    else:
        predicted = np.asarray(predicted).reshape(len(yt), -1)
        per_output = ((predicted - yt) ** 2).mean(axis=0)
        result["mse_per_output"] = [float(v) for v in per_output]
        result["mse"] = float(per_output.mean())
    json.dump(result, sys.stdout)
    print()


if __name__ == "__main__":
    main()
