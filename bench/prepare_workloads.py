#!/usr/bin/env python3
"""Converts the benchmark workloads from Debian's packages into a directory.

For each workload it writes NAME.samples, our sample lines (targets first,
then the inputs), and NAME.fann, the same samples in FANN's data-file format
(a header "samples inputs outputs", then alternating input and output lines).

  exclusive-or   2-3-1     the shipped app/input.txt
  thyroid       21-16-3    libfann-doc: thyroid.train
  mushroom     125-32-2    libfann-doc: mushroom.train
  fashion      784-128-10  dataset-fashion-mnist: the first 5,000 training
                           images, pixels scaled to 0..1, one-hot targets
  dense         20-16-3    100,000 rows drawn here with a fixed seed: 20
                           everyday decimals (prices, lengths, shares,
                           counts, temperatures), one-hot targets of 3
                           classes that a linear rule with noise decides

Usage: prepare_workloads.py OUTPUT_DIRECTORY [workload ...]
"""
import gzip
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FANN_DATA = "/usr/share/doc/libfann-dev/examples/datasets"
FASHION = "/usr/share/datasets/fashion-mnist"


def read_fann(path):
    with open(path) as f:
        count, n_in, n_out = (int(x) for x in f.readline().split())
        numbers = f.read().split()
    samples = []
    width = n_in + n_out
    for i in range(count):
        row = numbers[i * width:(i + 1) * width]
        samples.append((row[:n_in], row[n_in:]))
    return samples


def exclusive_or():
    samples = []
    with open(os.path.join(HERE, "..", "app", "input.txt")) as f:
        for line in f:
            target, a, b = line.split()
            samples.append(([a, b], [target]))
    return samples


def fashion(count=5000):
    with gzip.open(os.path.join(FASHION, "train-images-idx3-ubyte.gz")) as f:
        _, n, rows, cols = struct.unpack(">IIII", f.read(16))
        pixels = f.read(count * rows * cols)
    with gzip.open(os.path.join(FASHION, "train-labels-idx1-ubyte.gz")) as f:
        f.read(8)
        labels = f.read(count)
    size = rows * cols
    samples = []
    for i in range(count):
        image = pixels[i * size:(i + 1) * size]
        inputs = ["0" if p == 0 else "%.6g" % (p / 255.0) for p in image]
        targets = ["1" if c == labels[i] else "0" for c in range(10)]
        samples.append((inputs, targets))
    return samples


def dense(count=100000, seed=20):
    """Rows of 20 decimals as people write them, in ranges near 0 ... 1 so
    that the activations are not saturated: two to four significant digits,
    a few negative, a few whole numbers, and a class from a noisy linear rule."""
    rng = random.Random(seed)
    # Each column: (decimals, low, high); the values are scaled by 1 / 10^k as written.
    columns = [(2, 0, 1), (1, 0, 5), (3, -1, 1), (2, 0, 2), (0, 0, 9), (2, -0.5, 1.5),
               (1, 0, 3), (3, 0, 1), (2, 0, 1), (1, -2, 2), (2, 0, 0.5), (3, 0, 0.2),
               (2, 0, 1), (0, 0, 4), (1, 0, 1), (2, -1, 1), (3, 0, 1), (2, 0, 3),
               (1, 0, 2), (2, 0, 1)]
    weights = [rng.uniform(-1, 1) for _ in columns]
    samples = []
    for _ in range(count):
        values = [round(rng.uniform(low, high), places) for places, low, high in columns]
        texts = ["%.*f" % (places, v) for (places, _, _), v in zip(columns, values)]
        score = sum(w * float(t) for w, t in zip(weights, texts)) + rng.gauss(0, 0.3)
        label = 0 if score < -0.2 else 1 if score < 0.6 else 2
        samples.append((texts, ["1" if c == label else "0" for c in range(3)]))
    return samples


WORKLOADS = {
    "xor": exclusive_or,
    "thyroid": lambda: read_fann(os.path.join(FANN_DATA, "thyroid.train")),
    "mushroom": lambda: read_fann(os.path.join(FANN_DATA, "mushroom.train")),
    "fashion": fashion,
    "dense": dense,
}


def write(directory, name, samples):
    with open(os.path.join(directory, name + ".samples"), "w") as f:
        for inputs, targets in samples:
            f.write(" ".join(targets + inputs) + "\n")
    with open(os.path.join(directory, name + ".fann"), "w") as f:
        f.write("%d %d %d\n" % (len(samples), len(samples[0][0]), len(samples[0][1])))
        for inputs, targets in samples:
            f.write(" ".join(inputs) + "\n" + " ".join(targets) + "\n")


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for name in sys.argv[2:] or WORKLOADS:
        write(directory, name, WORKLOADS[name]())


if __name__ == "__main__":
    main()
