"""Shared by the quality harness's scripts: the data sets, the rule for the
hidden size, where the splits and the results live, and the measured run of
a child process (its wall time and its peak resident memory)."""
import json
import os
import signal
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
RUNS = os.environ.get("QUALITY_RUNS", "/work/quality-runs")
SPLITS = os.path.join(RUNS, "splits")
RESULTS = os.path.join(RUNS, "results")
SEEDS = (1, 2, 3)
TEST_SIZE = 0.3
FANN_DIR = "/usr/share/doc/libfann-dev/examples/datasets"
PYTHON = "/usr/bin/python3"
WEKA_JAR = "/usr/share/java/weka.jar"

# name in the harness -> (source, name at the source, kind)
# kind: "class" (one target column "class" of text) or "regression"
# (targets y1..yk, numbers).
DATASETS = {
    "iris": ("sklearn", "iris", "class"),
    "wine": ("sklearn", "wine", "class"),
    "breast-cancer": ("sklearn", "breast_cancer", "class"),
    "digits": ("sklearn", "digits", "class"),
    "sk-diabetes": ("sklearn", "diabetes", "regression"),
    "thyroid": ("fann", "thyroid", "class"),
    "gene": ("fann", "gene", "class"),
    "mushroom": ("fann", "mushroom", "class"),
    "soybean": ("fann", "soybean", "class"),
    "pima": ("fann", "diabetes", "class"),
    "two-spiral": ("fann", "two-spiral", "class"),
    "abelone": ("fann", "abelone", "regression"),
    "bank32fm": ("fann", "bank32fm", "regression"),
    "kin32fm": ("fann", "kin32fm", "regression"),
    "pumadyn-32fm": ("fann", "pumadyn-32fm", "regression"),
    "census-house": ("fann", "census-house", "regression"),
    "building": ("fann", "building", "regression"),
}

# Class sets that also get a copy of each training file with its rows
# ordered by class (the test file is the same): "<name>-sorted".
SORTED_SETS = ("digits", "gene")
SORTED_SUFFIX = "-sorted"


def hidden_size(rows, inputs, outputs):
    """The one hidden layer's size, from the set's size alone (all rows,
    before the split; outputs = classes for a class set): 32 for 64 inputs
    or more or 10 classes or more, else 8 under 500 rows, else 16."""
    if inputs >= 64 or outputs >= 10:
        return 32
    return 8 if rows < 500 else 16


def all_sets(include_sorted=True):
    names = list(DATASETS)
    if include_sorted:
        names += [s + SORTED_SUFFIX for s in SORTED_SETS]
    return names


def base_set(name):
    return name[:-len(SORTED_SUFFIX)] if name.endswith(SORTED_SUFFIX) else name


def split_dir(name, seed):
    return os.path.join(SPLITS, name, "seed%d" % seed)


def read_meta(name):
    with open(os.path.join(SPLITS, name, "meta.json")) as f:
        return json.load(f)


def single_threaded_env():
    env = dict(os.environ)
    for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS",
                "BLIS_NUM_THREADS", "NUMEXPR_NUM_THREADS", "VECLIB_MAXIMUM_THREADS"):
        env[var] = "1"
    return env


def run_measured(cmd, timeout=None, env=None, cwd=None):
    """Runs cmd under /usr/bin/time; returns (exit status, stdout, stderr,
    wall seconds, peak resident memory of the child in KiB or None)."""
    fd, stats = tempfile.mkstemp(prefix="quality-time-", suffix=".txt")
    os.close(fd)
    start = time.monotonic()
    # A session of its own, so that a timeout ends the whole process group
    # (time and the command under it), not time alone.
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", stats] + list(cmd),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env if env is not None else single_threaded_env(),
                            cwd=cwd, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        status = -9
        err += "\n[harness] killed after %s s" % timeout
    wall = time.monotonic() - start
    peak = None
    try:
        with open(stats) as f:
            lines = [l for l in f.read().split("\n") if l.strip()]
        # time prints "Command exited with non-zero status N" first then.
        peak = int(lines[-1])
    except (OSError, ValueError, IndexError):
        pass
    finally:
        os.unlink(stats)
    return status, out, err, wall, peak


def append_record(path, record):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    line = json.dumps(record, sort_keys=True)
    with open(path, "a") as f:
        f.write(line + "\n")
