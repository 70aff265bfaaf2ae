#!/usr/bin/env python3
"""Times bpnet's passes over a CSV file against the least a reader must do.

It draws a CSV of about 1 GB (by default 6,600,000 rows of 20 everyday
decimals, prices, lengths, shares, counts and temperatures of two to eight
characters, and a class of three, "small", "medium" or "large", that a noisy
linear rule decides) into a folder outside the repository, once, and a copy
of it whose every class and first number are quoted, which the tool reads
through libcsv; 100,000 rows more of the same kind train the models that
evaluate and predict use. Then, on one pinned core, each repetition runs one
after the other, for each file:

  minimal fast_float   bench/csv_minimal_reader.cpp: lines split at LF, each
                       number read by fast_float from where the last ended
  minimal from_chars   the same with a memchr for the comma and
                       std::from_chars
  statistics pass      bpnet-csv-pass-bench: DataLayout::measure, as
                       bpnet train runs it (the tool has no flag for one pass)
  conversion pass      the same program, right after: every row into the
                       floats of a sample table in a scratch folder,
                       written whole (a scratch table: renamed into
                       place, not flushed to the disk)
  train, whole run     bpnet train DATA --layers 2 --networks 1 --jobs 1
                       --epochs 1: both passes, one epoch, the model saved;
                       "less the epoch" takes off the time the tool reports
                       for its epoch
  evaluate             bpnet evaluate with a model of one 22-2-3 network, whose
                       sums cost little beside the reading
  minimal with answers the minimal fast_float reader writing, as it reads,
                       what predict writes for three classes, the least of
                       it: each row's class and three numbers between -1
                       and 1 as their shortest texts (std::to_chars), the
                       file flushed to the disk and renamed into place
  predict --output     bpnet predict with the same model, its answers
                       written to a file
  evaluate, 5 x 16     bpnet evaluate with a model of the defaults (five
                       networks of 16 hidden neurons side by side): the
                       whole command as users run it, most of it the networks

and prints a table of the medians: seconds, MB/s of the CSV, the median of
the repetitions' ratios to the minimal fast_float reader's time on the same
file (the machines are shared, so only times taken side by side are
compared), and the peak resident memory of the process.

Usage: csv_passes.py [--build DIR] [--data DIR] [--rows N] [--repetitions N]
                     [--core N] [--skip-default-model]
Needs the bench preset's build (cmake --preset bench && cmake --build
--preset bench), which holds the tool, bpnet-csv-pass-bench and
bpnet-csv-minimal-reader (built where Debian's libfast-float-dev is
installed).
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(tempfile.gettempdir(), "bpnet-csv-passes")  # outside the repository

# Each column: (decimals, low, high), as written.
COLUMNS = [(2, 0, 9999), (2, 0, 250), (4, -10, 10), (3, 0, 100), (0, 0, 500000), (2, -40, 45),
           (2, 100, 220), (5, 0, 1), (2, 0, 5000), (3, -50, 50), (3, 0, 60), (4, 0, 1),
           (3, 1, 20), (0, 0, 40000), (2, 0, 1000), (4, -5, 5), (3, 0, 250), (2, 1000, 50000),
           (2, 0, 120), (4, 0, 1)]
CLASSES = ["small", "medium", "large"]


def write_whole(path, header, lines):
    """Writes the header and the lines, in pieces of 10,000, into a file that
    takes `path` once it is whole."""
    with open(path + ".part", "w") as out:
        out.write(header)
        piece = []
        for line in lines:
            piece.append(line)
            if len(piece) == 10000:
                out.write("".join(piece))
                piece = []
        out.write("".join(piece))
    os.replace(path + ".part", path)


def draw(path, rows, seed):
    """Writes `rows` rows and a header, drawn with `seed`; each column's values
    come from a pool of 4,096, and the classes from a rule, both drawn with
    the same seed for every file, so that drawing a gigabyte takes a minute
    or two and every file holds data of the same kind."""
    rng = random.Random(20)
    pools = []
    for places, low, high in COLUMNS:
        values = [round(rng.uniform(low, high), places) for _ in range(4096)]
        pools.append([("%.*f" % (places, v), (v - low) / (high - low)) for v in values])
    weights = [rng.uniform(-1, 1) for _ in COLUMNS]
    rng.seed(seed)

    def lines():
        for _ in range(rows):
            cells = [pool[rng.getrandbits(12)] for pool in pools]
            score = sum(w * c[1] for w, c in zip(weights, cells)) + rng.gauss(0, 0.3)
            label = CLASSES[0 if score < -0.4 else 1 if score < 0.4 else 2]
            yield ",".join(c[0] for c in cells) + "," + label + "\n"

    write_whole(path, ",".join("c%d" % i for i in range(len(COLUMNS))) + ",kind\n", lines())


def quote(source, path):
    """The same rows with every class, every first number and the header's
    names in quotes."""
    with open(source) as f:
        header = ",".join('"%s"' % name for name in f.readline().rstrip("\n").split(","))

        def lines():
            for line in f:
                first, rest = line.rstrip("\n").split(",", 1)
                middle, label = rest.rsplit(",", 1)
                yield '"%s",%s,"%s"\n' % (first, middle, label)

        write_whole(path, header + "\n", lines())


def prepare(data, rows):
    os.makedirs(data, exist_ok=True)
    files = {"plain": os.path.join(data, "plain-%d.csv" % rows),
             "quoted": os.path.join(data, "quoted-%d.csv" % rows),
             "training": os.path.join(data, "training-100000.csv")}
    if not os.path.exists(files["plain"]):
        print("drawing %s" % files["plain"], file=sys.stderr)
        draw(files["plain"], rows, seed=20)
    if not os.path.exists(files["quoted"]):
        print("quoting it into %s" % files["quoted"], file=sys.stderr)
        quote(files["plain"], files["quoted"])
    if not os.path.exists(files["training"]):
        draw(files["training"], 100000, seed=21)
    return files


def run(command, core, cwd):
    """Runs `command` pinned to `core`: its output, its wall seconds and its
    peak resident memory in bytes, which GNU time reports where it is
    installed (Debian's package time), else None."""
    timer = ["/usr/bin/time", "-f", "peak memory %M KB"] if os.path.exists("/usr/bin/time") else []
    start = time.perf_counter()
    done = subprocess.run(timer + ["taskset", "-c", str(core)] + command, cwd=cwd,
                          capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(command), done.stderr.strip()))
    found = re.search(r"peak memory (\d+) KB", done.stderr)
    return done.stdout + done.stderr, seconds, int(found.group(1)) * 1024 if found else None


def measure(build, data, rows, repetitions, core, default_model=True):
    """Runs every measure `repetitions` times on each file; returns the
    files, the measures' names and their times and peak memory."""
    tool = os.path.join(build, "app", "bpnet", "bpnet")
    passes = os.path.join(build, "bench", "bpnet-csv-pass-bench")
    minimal = os.path.join(build, "bench", "bpnet-csv-minimal-reader")
    for program in (tool, passes, minimal):
        if not os.path.exists(program):
            sys.exit("%s is missing: build the bench preset first" % program)
    files = prepare(data, rows)
    scratch = tempfile.mkdtemp(prefix="bpnet-csv-passes-run-")
    os.environ["TMPDIR"] = scratch  # the tool's scratch folders go there too
    try:
        small = os.path.join(scratch, "small.bpnet")
        default = os.path.join(scratch, "default.bpnet")
        subprocess.run([tool, "train", files["training"], "--layers", "2", "--networks", "1",
                        "--epochs", "5", "--model", small, "--quiet"], check=True,
                       capture_output=True)
        if default_model:
            subprocess.run([tool, "train", files["training"], "--layers", "16", "--epochs", "5",
                            "--model", default, "--quiet"], check=True, capture_output=True)
        answers = os.path.join(scratch, "answers.csv")
        trained = os.path.join(scratch, "trained.bpnet")
        measures = ["minimal fast_float", "minimal from_chars", "statistics pass",
                    "conversion pass", "train, whole run", "train, less the epoch", "evaluate",
                    "minimal with answers", "predict --output"] + (
                        ["evaluate, 5 x 16"] if default_model else [])
        times = {(name, kind): [] for name in measures for kind in ("plain", "quoted")}
        memory = {}

        def peak(name, kind, used):
            if used:
                memory[(name, kind)] = max(memory.get((name, kind), 0), used)

        for _ in range(repetitions):
            for kind in ("plain", "quoted"):
                data = files[kind]

                def took(name, seconds, used=None):
                    times[(name, kind)].append(seconds)
                    peak(name, kind, used)

                for reader in ("fast_float", "from_chars"):
                    out, _, used = run([minimal, data, reader], core, scratch)
                    took("minimal " + reader,
                         float(re.search(r"seconds=([0-9.]+)", out).group(1)), used)
                out, _, used = run([passes, data], core, scratch)
                # The program runs both passes: its memory is theirs.
                took("statistics pass",
                     float(re.search(r"statistics_seconds=([0-9.]+)", out).group(1)), used)
                took("conversion pass",
                     float(re.search(r"conversion_seconds=([0-9.]+)", out).group(1)), used)
                train = [tool, "train", data, "--layers", "2", "--networks", "1", "--jobs", "1",
                         "--epochs", "1", "--model", trained]
                out, seconds, used = run(train, core, scratch)
                took("train, whole run", seconds, used)
                epoch = float(re.search(r"trained 1 epochs in ([0-9.]+) s", out).group(1))
                took("train, less the epoch", seconds - epoch)
                out, _, used = run([minimal, data, "fast_float", answers], core, scratch)
                took("minimal with answers",
                     float(re.search(r"seconds=([0-9.]+)", out).group(1)), used)
                for name, model, output in [("evaluate", small, []),
                                            ("predict --output", small, ["--output", answers]),
                                            ("evaluate, 5 x 16", default, [])]:
                    if name in measures:
                        command = [tool, name.split()[0].rstrip(","), model, data] + output
                        _, seconds, used = run(command, core, scratch)
                        took(name, seconds, used)
        return files, measures, times, memory
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--data", default=DATA)
    parser.add_argument("--rows", type=int, default=6600000)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--skip-default-model", action="store_true")
    args = parser.parse_args()
    # The runs start in a scratch folder, so the paths given are made absolute.
    results = measure(os.path.abspath(args.build), os.path.abspath(args.data), args.rows,
                      args.repetitions, args.core, not args.skip_default_model)
    print(report(args.rows, args.repetitions, args.core, *results))


def report(rows, repetitions, core, files, measures, times, memory):
    """The tables of the measures, as Markdown."""
    lines = ["CSV passes: machine of %d cores, runs pinned to core %d; medians of %d repetitions;"
             " ratio: the median of the repetitions' ratios to the minimal fast_float reader on"
             " the same file" % (os.cpu_count(), core, repetitions)]
    for kind in ("plain", "quoted"):
        size = os.path.getsize(files[kind])
        base = times[("minimal fast_float", kind)]
        lines += ["", "%s: %s, %.0f MB, %d rows" % (kind, os.path.basename(files[kind]),
                                                   size / 1e6, rows),
                  "| pass | seconds | MB/s | ratio | peak memory |", "|---|---|---|---|---|"]
        for name in measures:
            runs = times[(name, kind)]
            seconds = statistics.median(runs)
            ratio = statistics.median(r / b for r, b in zip(runs, base))
            peak = memory.get((name, kind))
            lines.append("| %s | %.2f | %.0f | %.2fx | %s |"
                         % (name, seconds, size / seconds / 1e6, ratio,
                            "%.1f MB" % (peak / 1e6) if peak else ""))
        written = zip(times[("predict --output", kind)], times[("minimal with answers", kind)])
        lines += ["", "predict --output: %.2fx of the minimal with answers"
                  % statistics.median(p / m for p, m in written)]
    return "\n".join(lines)


if __name__ == "__main__":
    main()
