#!/usr/bin/env python3
"""Times bpnet against FANN on every workload in one invocation.

Each repetition runs every workload once with each contender, ours twice,
alternating on one pinned processor core, and the table gives the medians:
time per epoch and per sample-update, and the median of the repetitions'
ratios of our time to FANN's (the machines are shared and their speed
drifts, so only times taken side by side are compared). Our first run
trains from the text sample file, which Network::train re-reads and
re-parses every epoch; our second from a binary sample table of the same
samples (written once, untimed), through trainFrom, as bpnet train trains;
FANN trains from data read once into memory. The targets are for the
table. The report that every text run writes at its end is timed apart and
left out of our epoch time.

A second table times saving the 784-128-10 network to a file and loading it
back (ours: written whole, flushed to the disk and renamed into place; FANN:
fann_save and fann_create_from_file), unless workloads are named and
"files" is not among them; a third, bpnet's passes over a CSV of about 1 GB
against the least a reader must do (bench/csv_passes.py), unless workloads
are named and "csv" is not among them.

Usage: compare.py [--build DIR] [--data DIR] [--repetitions N] [--csv-rows N]
                  [--csv-repetitions N] [--require-targets] [workload ...]
With --require-targets it exits 1 when a ratio misses its target.
Needs the bench preset's build (cmake --preset bench && cmake --build --preset bench),
Debian's libfann-dev, libfann-doc, dataset-fashion-mnist and libfast-float-dev.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name, layer sizes, epochs, our learning rate, momentum, target ratio (from the table)
WORKLOADS = [
    ("xor", [2, 3, 1], 500, 0.5, 0.0, 1.5),
    ("thyroid", [21, 16, 3], 50, 0.1, 0.1, 0.6),
    ("mushroom", [125, 32, 2], 20, 0.1, 0.1, 0.3),
    ("fashion", [784, 128, 10], 2, 0.1, 0.1, 0.35),
    ("dense", [20, 16, 3], 2, 0.2, 0.5, 0.6),
]


FILE_SIZES = [784, 128, 10]
FILE_TARGET = 0.3


# Our program writes result.log where it runs: in a scratch folder, not here.
SCRATCH = tempfile.TemporaryDirectory(prefix="bpnet-bench-run-")


def run(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True,
                         cwd=SCRATCH.name).stdout
    return dict(item.split("=", 1) for item in out.split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--data")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--csv-rows", type=int, default=6600000)
    parser.add_argument("--csv-repetitions", type=int, default=3)
    parser.add_argument("--require-targets", action="store_true")
    parser.add_argument("workloads", nargs="*")
    args = parser.parse_args()
    chosen = [w for w in WORKLOADS if not args.workloads or w[0] in args.workloads]
    data = args.data or tempfile.mkdtemp(prefix="bpnet-bench-")
    missing = [w[0] for w in chosen
               if not all(os.path.exists(os.path.join(data, w[0] + kind))
                          for kind in (".samples", ".fann"))]
    if missing:
        subprocess.run([sys.executable, os.path.join(HERE, "prepare_workloads.py"), data] + missing,
                       check=True)
    core = max(os.sched_getaffinity(0))
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {core})
    all_met = compare_training(args, chosen, data) if chosen else True
    if not args.workloads or "files" in args.workloads:
        all_met = compare_files(args) and all_met
    if not args.workloads or "csv" in args.workloads:
        sys.path.insert(0, HERE)
        import csv_passes
        # The CSV of a gigabyte is drawn once into a folder that stays.
        folder = os.path.join(args.data, "csv") if args.data else csv_passes.DATA
        results = csv_passes.measure(args.build, folder, args.csv_rows, args.csv_repetitions,
                                     core)
        print()
        print(csv_passes.report(args.csv_rows, args.csv_repetitions, core, *results))
    return 0 if all_met or not args.require_targets else 1


def compare_training(args, chosen, data):
    """The training table; returns whether every target is met."""
    ours_program = os.path.join(args.build, "bench", "bpnet-train-bench")
    fann_program = os.path.join(args.build, "bench", "fann-peer")
    times = {w[0]: {"text": [], "table": [], "fann": []} for w in chosen}
    info = {}
    for _ in range(args.repetitions):
        for name, sizes, epochs, rate, momentum, _target in chosen:
            tail = [str(epochs), str(rate), str(momentum)] + [str(s) for s in sizes]
            samples = os.path.join(data, name + ".samples")
            ours = run([ours_program, samples] + tail)
            table = run([ours_program, "--table", samples] + tail)
            fann = run([fann_program, os.path.join(data, name + ".fann")] + tail)
            times[name]["text"].append(float(ours["epoch_seconds"]))
            times[name]["table"].append(float(table["epoch_seconds"]))
            times[name]["fann"].append(float(fann["epoch_seconds"]))
            info[name] = (int(ours["samples"]), int(fann["connections"]), ours["kernels"],
                          float(ours["report_seconds"]))

    print("machine: %d cores, runs pinned to one; our kernels: %s; medians of %d alternating"
          " repetitions" % (os.cpu_count(), info[chosen[0][0]][2], args.repetitions))
    print("| workload | layers | connections (ours / FANN, with bias) | epochs |"
          " ours per epoch, text / table | FANN per epoch | ours per sample, table |"
          " FANN per sample | ratio, text | ratio, table | target (table) | report |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    all_met = True
    for name, sizes, epochs, _rate, _momentum, target in chosen:
        samples, fann_connections, _kernels, report = info[name]
        median = {k: statistics.median(v) for k, v in times[name].items()}
        connections = sum(a * b for a, b in zip(sizes, sizes[1:]))
        ratio = {k: statistics.median(o / f for o, f in zip(times[name][k], times[name]["fann"]))
                 for k in ("text", "table")}
        met = ratio["table"] <= target
        all_met = all_met and met
        print("| %s | %s | %d / %d | %d | %.3f / %.3f ms | %.3f ms | %.3f us | %.3f us | %.2fx |"
              " %.2fx | %.2fx %s | %.1f ms |"
              % (name, "-".join(map(str, sizes)), connections, fann_connections, epochs,
                 median["text"] * 1e3, median["table"] * 1e3, median["fann"] * 1e3,
                 median["table"] / samples * 1e6, median["fann"] / samples * 1e6, ratio["text"],
                 ratio["table"], target, "met" if met else "NOT met", report * 1e3))
    return all_met


def compare_files(args):
    """The network file table; returns whether the target is met."""
    tail = [SCRATCH.name, "5"] + [str(s) for s in FILE_SIZES]
    ours_program = os.path.join(args.build, "bench", "bpnet-file-bench")
    fann_program = os.path.join(args.build, "bench", "fann-file-peer")
    runs = {"ours": [], "fann": []}
    for _ in range(args.repetitions):
        runs["ours"].append(run([ours_program] + tail))
        runs["fann"].append(run([fann_program] + tail))
    total = {k: [float(r["save_seconds"]) + float(r["load_seconds"]) for r in v]
             for k, v in runs.items()}
    ratio = statistics.median(o / f for o, f in zip(total["ours"], total["fann"]))
    median = {k: {key: statistics.median(float(r[key]) for r in v)
                  for key in ("save_seconds", "load_seconds", "bytes")} for k, v in runs.items()}
    print()
    print("network files: machine of %d cores, runs pinned to one; medians of %d alternating"
          " repetitions, each the median of 5 saves and loads" % (os.cpu_count(), args.repetitions))
    print("| layers | bytes (ours / FANN) | ours save | ours load | FANN save |"
          " FANN load | ratio (save + load) | target |")
    print("|---|---|---|---|---|---|---|---|")
    ours, fann = median["ours"], median["fann"]
    print("| %s | %d / %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2fx | %.1fx %s |"
          % ("-".join(map(str, FILE_SIZES)), ours["bytes"], fann["bytes"],
             ours["save_seconds"] * 1e3, ours["load_seconds"] * 1e3,
             fann["save_seconds"] * 1e3, fann["load_seconds"] * 1e3, ratio, FILE_TARGET,
             "met" if ratio <= FILE_TARGET else "NOT met"))
    return ratio <= FILE_TARGET


if __name__ == "__main__":
    sys.exit(main())
