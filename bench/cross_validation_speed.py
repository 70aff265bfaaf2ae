#!/usr/bin/env python3
"""Times a 10-fold cross-validation on 1, 2, 4, 8 and all of the cores this
process may use, and gives the speed-up over one core and the peak memory of
each run.

The data is the thyroid set of Debian's libfann-doc (7,200 rows, 21 inputs,
3 classes), its training and test files together, converted into CSV; the
networks are the tool's defaults with one hidden layer of 16: 10 folds of 5
networks, 50 trainings, which share nothing but the sample table.

Usage: cross_validation_speed.py [--bpnet PATH] [--epochs N] [--repetitions N]
Needs /usr/bin/time and libfann-doc.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = "/usr/share/doc/libfann-dev/examples/datasets"


def thyroid_csv(path):
    rows = []
    for half in ("train", "test"):
        with open(os.path.join(DATA, "thyroid." + half)) as f:
            count, inputs, outputs = (int(n) for n in f.readline().split())
            values = f.read().split()
        width = inputs + outputs
        for s in range(count):
            row = values[s * width:(s + 1) * width]
            scores = [float(v) for v in row[inputs:]]
            rows.append(row[:inputs] + [("hyper", "hypo", "normal")[scores.index(max(scores))]])
    with open(path, "w") as f:
        f.write(",".join(["x%d" % (i + 1) for i in range(len(rows[0]) - 1)] + ["class"]) + "\n")
        for row in rows:
            f.write(",".join(row) + "\n")


def run(bpnet, data, jobs, epochs):
    command = ["/usr/bin/time", "-f", "%e %M", bpnet, "cross-validate", data, "--layers", "16",
               "--folds", "10", "--epochs", str(epochs), "--jobs", str(jobs), "--quiet"]
    result = subprocess.run(command, capture_output=True, text=True, check=True)
    seconds, kib = result.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kib) / 1024, result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bpnet", default=os.path.join(HERE, "..", "build", "default", "app",
                                                        "bpnet", "bpnet"))
    parser.add_argument("--epochs", type=int, default=200)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    counts = sorted({n for n in (1, 2, 4, 8) if n <= cores} | {cores})
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "thyroid.csv")
        thyroid_csv(data)
        table, single, first = [], None, None
        for jobs in counts:
            runs = [run(args.bpnet, data, jobs, args.epochs) for _ in range(args.repetitions)]
            seconds = statistics.median(r[0] for r in runs)
            memory = max(r[1] for r in runs)
            if first is None:
                first = runs[0][2]
            elif any(r[2] != first for r in runs):
                print("the figures differ from those of one thread", file=sys.stderr)
                return 1
            single = single or seconds
            table.append((jobs, seconds, single / seconds, memory))
    print("| threads | seconds (median of %d) | speed-up | 0.7 x threads | peak memory, MiB |"
          % args.repetitions)
    print("|---|---|---|---|---|")
    for jobs, seconds, speedup, memory in table:
        print("| %d | %.2f | %.2f | %.1f | %.1f |" % (jobs, seconds, speedup, 0.7 * jobs, memory))
    print("\nSame figures on every thread count: yes (%d cores may be used)" % cores)
    return 0


if __name__ == "__main__":
    sys.exit(main())
