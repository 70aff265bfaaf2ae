#!/usr/bin/python3
"""Training speed and memory of the Python module against scikit-learn.

On the digits of scikit-learn (load_digits, bundled: 1,797 rows of 64
inputs, 10 classes), a 64-32-10 network trained for 200 epochs by
bpnet.Network.train (on-line, one update per sample, rate 0.2, momentum 0.5,
shuffled every epoch), by the estimator bpnet.sklearn.MLPClassifier with the
bpnet tool's defaults and hidden_layer_sizes=(32,), epochs=200 (a bias input,
a fifth of the rows held out and measured after every epoch, the best epoch
kept; one network, or the default five on five threads), by scikit-learn's
MLPClassifier with solver='sgd' and batch_size=1 (also one update per
sample) and by MLPClassifier's default Adam (mini-batches of 200). Each fit
runs in a process of its own, which reports the fit's wall and CPU time and
its peak resident memory (resource.getrusage) before and after the fit: the
difference is what the fit itself took. The inputs are scaled to -1 ... 1
for all three; BLAS runs on one thread unless --blas-threads says more, as
bpnet trains on one.

Usage (from the repository's root, after building the default preset):
    /usr/bin/python3 bench/python_bench.py [--repetitions N] [--epochs N]
        [--module build/default/python] [--only bpnet,sgd,adam]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = {
    "bpnet": "bpnet.Network.train (on-line, rate 0.2, momentum 0.5)",
    "estimator1": "bpnet.sklearn.MLPClassifier(n_networks=1), the tool's defaults",
    "estimator5": "bpnet.sklearn.MLPClassifier(), five networks on five threads",
    "sgd": "MLPClassifier(solver='sgd', batch_size=1)",
    "adam": "MLPClassifier() (Adam, batches of 200)",
}


def fit_in_this_process(peer, epochs, seed):
    """Fits one peer and prints what it measured as one JSON line."""
    import resource
    import time
    import warnings

    import numpy as np
    from sklearn.datasets import load_digits

    digits = load_digits()
    X = (digits.data / 8.0 - 1.0).astype(np.float32)
    y = digits.target
    if peer == "bpnet":
        import bpnet
        Y = np.eye(10, dtype=np.float32)[y]
        model = bpnet.Network([64, 32, 10], learning_rate=0.2, momentum=0.5, seed=seed)
        fit = lambda: model.train(X, Y, epochs, shuffle=True, seed=seed).epochs
        predict = lambda: np.argmax(model.run(X), axis=1)
    elif peer.startswith("estimator"):
        from bpnet.sklearn import MLPClassifier
        model = MLPClassifier((32,), epochs=epochs, n_networks=int(peer[len("estimator"):]),
                              random_state=seed)
        fit = lambda: model.fit(X, y).n_iter_
        predict = lambda: model.predict(X)
    else:
        from sklearn.exceptions import ConvergenceWarning
        from sklearn.neural_network import MLPClassifier
        warnings.simplefilter("ignore", ConvergenceWarning)
        options = dict(solver="sgd", batch_size=1) if peer == "sgd" else {}
        model = MLPClassifier(hidden_layer_sizes=(32,), max_iter=epochs, random_state=seed,
                              **options)
        fit = lambda: model.fit(X, y).n_iter_
        predict = lambda: model.predict(X)
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    epochs_run = fit()
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    print(json.dumps({
        "epochs": epochs_run,
        "seconds": seconds,
        "cpu_seconds": (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime),
        "peak_before_mb": before.ru_maxrss / 1024,
        "peak_after_mb": after.ru_maxrss / 1024,
        "training_accuracy": float(np.mean(predict() == y)),
        "rows": int(len(X)),
    }))


def measure(peer, arguments):
    environment = dict(os.environ)
    module = os.path.abspath(arguments.module)
    environment["PYTHONPATH"] = os.pathsep.join(
        p for p in (module, environment.get("PYTHONPATH")) if p)
    for variable in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        environment[variable] = str(arguments.blas_threads)
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--fit", peer,
                           "--epochs", str(arguments.epochs), "--seed", str(arguments.seed)],
                          env=environment, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit("python_bench: %s failed:\n%s" % (peer, done.stderr))
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--epochs", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--blas-threads", type=int, default=1)
    parser.add_argument("--module", default=os.path.join(HERE, os.pardir, "build", "default",
                                                         "python"),
                        help="the folder that holds the package bpnet (the build's python/)")
    parser.add_argument("--only", default=",".join(PEERS))
    parser.add_argument("--fit", choices=sorted(PEERS), help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.fit:
        fit_in_this_process(arguments.fit, arguments.epochs, arguments.seed)
        return

    print("digits: 1797 rows, 64 inputs, 32 hidden, 10 classes; %d epochs at most; median of %d "
          "runs; BLAS threads %d" % (arguments.epochs, arguments.repetitions,
                                     arguments.blas_threads))
    print()
    print("| trainer | epochs | fit (s) | per epoch (ms) | CPU (s) | peak memory (MB) | "
          "the fit's own (MB) | training accuracy |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for peer in arguments.only.split(","):
        runs = [measure(peer, arguments) for _ in range(arguments.repetitions)]
        seconds = statistics.median(r["seconds"] for r in runs)
        cpu = statistics.median(r["cpu_seconds"] for r in runs)
        epochs = runs[0]["epochs"]
        peak = max(r["peak_after_mb"] for r in runs)
        own = max(r["peak_after_mb"] - r["peak_before_mb"] for r in runs)
        print("| %s | %d | %.2f | %.2f | %.2f | %.1f | %.1f | %.2f%% |" % (
            PEERS[peer], epochs, seconds, 1000 * seconds / epochs, cpu, peak, own,
            100 * runs[0]["training_accuracy"]))


if __name__ == "__main__":
    main()
