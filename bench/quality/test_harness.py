#!/usr/bin/python3
"""Checks of the quality harness itself: the splits hold the source data
exactly, without overlap, stratified; the ARFF files hold the CSV files'
rows; the class-sorted copies are the same rows in class order; the Weka
helper scores as Weka's own command line does; the measured run sees a
child's memory; the table counts the summary right.

Needs the splits (prepare_splits.py) for the checks of the splits; they are
skipped, with the reason, when the splits are missing.

Usage: /usr/bin/python3 test_harness.py [-v]
"""
import collections
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import common  # noqa: E402
import prepare_splits  # noqa: E402


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def read_arff_rows(path):
    with open(path) as f:
        text = f.read()
    data = text[text.lower().index("@data") + len("@data"):]
    return [line.split(",") for line in data.split("\n") if line.strip()]


def have_splits():
    return all(os.path.exists(os.path.join(common.SPLITS, s, "meta.json")) for s in common.all_sets())


@unittest.skipUnless(have_splits(), "no splits under %s: run prepare_splits.py" % common.SPLITS)
class Splits(unittest.TestCase):
    def test_each_split_partitions_the_source_rows_exactly(self):
        for name in common.DATASETS:
            X, y = prepare_splits.load(name)
            meta = common.read_meta(name)
            self.assertEqual((meta["rows"], meta["inputs"]), X.shape, name)
            for seed in common.SEEDS:
                folder = common.split_dir(name, seed)
                with open(os.path.join(folder, "split.json")) as f:
                    split = json.load(f)
                train, test = split["train"], split["test"]
                self.assertFalse(set(train) & set(test), "%s seed %d: rows on both sides" % (name, seed))
                self.assertEqual(sorted(train + test), list(range(len(X))), "%s seed %d" % (name, seed))
                self.assertEqual(len(test), math.ceil(common.TEST_SIZE * len(X)), name)
                for side, rows in (("train", train), ("test", test)):
                    header, body = read_csv(os.path.join(folder, side + ".csv"))
                    self.assertEqual(header[:meta["inputs"]], ["x%d" % (i + 1) for i in range(meta["inputs"])])
                    self.assertEqual(header[meta["inputs"]:], meta["targets"])
                    self.assertEqual(len(body), len(rows))
                    for line, i in zip(body, rows):
                        # The text reads back as the very double of the source.
                        self.assertEqual([float(v) for v in line[:meta["inputs"]]], list(X[i]),
                                         "%s seed %d %s row of source row %d" % (name, seed, side, i))
                        if meta["kind"] == "class":
                            self.assertEqual(line[-1], meta["classes"][y[i]])
                        else:
                            self.assertEqual([float(v) for v in line[meta["inputs"]:]], list(y[i]))

    def test_class_splits_are_stratified_and_seeds_differ(self):
        for name, (_, _, kind) in common.DATASETS.items():
            meta = common.read_meta(name)
            tests = []
            for seed in common.SEEDS:
                header, body = read_csv(os.path.join(common.split_dir(name, seed), "test.csv"))
                tests.append([tuple(r) for r in body])
                if kind != "class":
                    continue
                counts = collections.Counter(r[-1] for r in body)
                for c, total in zip(meta["classes"], meta["class_counts"]):
                    self.assertLessEqual(abs(counts[c] - common.TEST_SIZE * total), 1.0,
                                         "%s seed %d class %s: %d of %d in the test" % (name, seed, c, counts[c], total))
            self.assertNotEqual(tests[0], tests[1], name)
            self.assertNotEqual(tests[1], tests[2], name)

    def test_class_targets_are_text_and_regression_targets_numbers(self):
        for name, (_, _, kind) in common.DATASETS.items():
            header, body = read_csv(os.path.join(common.split_dir(name, 1), "train.csv"))
            meta = common.read_meta(name)
            if kind == "class":
                self.assertEqual(header[-1], "class")
                for r in body:
                    self.assertRegex(r[-1], r"^c\d+$")
                    self.assertRaises(ValueError, float, r[-1])
                self.assertEqual(len({r[-1] for r in body}), meta["outputs"], name)
            else:
                for r in body:
                    [float(v) for v in r[meta["inputs"]:]]

    def test_arff_rows_are_the_csv_rows(self):
        for name in common.all_sets():
            meta = common.read_meta(name)
            for seed in common.SEEDS:
                folder = common.split_dir(name, seed)
                for side in ("train", "test"):
                    _, body = read_csv(os.path.join(folder, side + ".csv"))
                    if meta["kind"] == "class":
                        self.assertEqual(read_arff_rows(os.path.join(folder, side + ".arff")), body, name)
                        with open(os.path.join(folder, side + ".arff")) as f:
                            self.assertIn("@attribute class {%s}" % ",".join(meta["classes"]), f.read())
                        continue
                    for k, target in enumerate(meta["targets"]):
                        rows = read_arff_rows(os.path.join(folder, "%s-%s.arff" % (side, target)))
                        self.assertEqual(rows, [r[:meta["inputs"]] + [r[meta["inputs"] + k]] for r in body],
                                         "%s seed %d %s %s" % (name, seed, side, target))

    def test_sorted_copies_are_the_training_rows_in_class_order(self):
        for base in common.SORTED_SETS:
            for seed in common.SEEDS:
                plain, ordered = common.split_dir(base, seed), common.split_dir(base + common.SORTED_SUFFIX, seed)
                _, train = read_csv(os.path.join(plain, "train.csv"))
                _, sorted_train = read_csv(os.path.join(ordered, "train.csv"))
                self.assertEqual(sorted(map(tuple, train)), sorted(map(tuple, sorted_train)))
                labels = [r[-1] for r in sorted_train]
                self.assertEqual(labels, sorted(labels), "%s seed %d not in class order" % (base, seed))
                self.assertNotEqual(train, sorted_train)
                with open(os.path.join(plain, "test.csv")) as a, open(os.path.join(ordered, "test.csv")) as b:
                    self.assertEqual(a.read(), b.read())


@unittest.skipUnless(have_splits(), "no splits under %s: run prepare_splits.py" % common.SPLITS)
class WekaHelper(unittest.TestCase):
    """WekaFit must score as Weka's command line does, with the same options."""

    def cli(self, train, test, hidden, seed):
        out = subprocess.run(["java", "-cp", common.WEKA_JAR, "weka.classifiers.functions.MultilayerPerceptron",
                              "-t", train, "-T", test, "-H", str(hidden), "-S", str(seed), "-o", "-v"],
                             capture_output=True, text=True, check=True).stdout
        return out[out.index("=== Error on test data ==="):]

    def helper(self, train, test, hidden, seed):
        import run_peers
        run_peers.compile_weka_helper()
        out = subprocess.run(run_peers.JAVA + ["-cp", common.WEKA_JAR + ":" + run_peers.WEKA_CLASSES, "WekaFit",
                              train, test, str(hidden), str(seed)], capture_output=True, text=True, check=True).stdout
        return json.loads(out)

    def test_accuracy_matches_the_command_line(self):
        folder = common.split_dir("wine", 2)
        args = (os.path.join(folder, "train.arff"), os.path.join(folder, "test.arff"), 8, 2)
        cli = self.cli(*args)
        correct, total = (int(v) for v in (re.search(r"Correctly Classified Instances\s+(\d+)", cli).group(1),
                                           re.search(r"Total Number of Instances\s+(\d+)", cli).group(1)))
        self.assertEqual(self.helper(*args)["accuracy"], correct / total)

    def test_mse_matches_the_command_lines_rmse(self):
        folder = common.split_dir("sk-diabetes", 1)
        args = (os.path.join(folder, "train-y1.arff"), os.path.join(folder, "test-y1.arff"), 8, 1)
        rmse = float(re.search(r"Root mean squared error\s+([0-9.]+)", self.cli(*args)).group(1))
        self.assertAlmostEqual(math.sqrt(self.helper(*args)["mse"]), rmse, delta=0.00005 + 1e-9)


class MeasuredRun(unittest.TestCase):
    def test_peak_memory_and_status_of_the_child(self):
        status, out, _, wall, peak = common.run_measured(
            [common.PYTHON, "-c", "x = bytearray(300 * 1024 * 1024); x[::4096] = b'1' * len(x[::4096]); print('done')"])
        self.assertEqual((status, out), (0, "done\n"))
        self.assertGreater(peak, 300 * 1024)
        status, _, _, _, small = common.run_measured(["sh", "-c", "exit 3"])
        self.assertEqual(status, 3)
        self.assertLess(small, 100 * 1024)

    def test_timeout_ends_the_child(self):
        marker = tempfile.mktemp()
        status, _, err, wall, _ = common.run_measured(["sh", "-c", "sleep 3; touch %s" % marker], timeout=0.5)
        self.assertEqual(status, -9)
        self.assertLess(wall, 2.5)
        subprocess.run(["sleep", "3.5"])
        self.assertFalse(os.path.exists(marker), "the command went on after the timeout")


class TableSummary(unittest.TestCase):
    """The summary's counts on made-up records whose answer is known."""

    def records(self):
        out = []
        def add(s, tool, options, seed, **figures):
            out.append(dict(set=s, seed=seed, tool=tool, options=options, status="ok",
                            fit_seconds=1.0, peak_rss_kib=1024, **figures))
        for seed in (1, 2, 3):
            # iris: best peer weka at 0.95 (mean); bpnet 0.9405 is within one point.
            add("iris", "weka", "defaults", seed, accuracy=0.95)
            add("iris", "nnet", "defaults", seed, accuracy=0.90)
            add("iris", "bpnet", "", seed, accuracy=0.9405)
            # wine: bpnet 1.5 points short, mean-wise (0.93, 0.94, 0.935 against 0.95).
            add("wine", "weka", "defaults", seed, accuracy=0.95)
            add("wine", "nnet", "defaults", seed, accuracy=0.99 if seed == 1 else 0.5)
            add("wine", "bpnet", "", seed, accuracy=[0.93, 0.94, 0.935][seed - 1])
            # sk-diabetes: bpnet's MSE below the best peer's; building: above.
            add("sk-diabetes", "weka", "defaults", seed, mse=3000.0, mse_per_output=[3000.0])
            add("sk-diabetes", "bpnet", "", seed, mse=2999.0, mse_per_output=[2999.0])
            add("building", "nnet", "defaults", seed, mse=0.005, mse_per_output=[0.004, 0.005, 0.006])
            add("building", "bpnet", "", seed, mse=0.0051, mse_per_output=[0.004, 0.005, 0.0063])
            # A peer's non-default options never count as the best peer.
            add("building", "sklearn-sgd", "max_iter=5", seed, mse=0.0001, mse_per_output=[0.0001] * 3)
        return out

    def summary(self, records):
        with tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False) as f:
            for r in records:
                f.write(json.dumps(r) + "\n")
        try:
            out = subprocess.run([common.PYTHON, os.path.join(HERE, "table.py"), f.name],
                                 capture_output=True, text=True, check=True).stdout
        finally:
            os.unlink(f.name)
        return out

    def test_counts(self):
        out = self.summary(self.records())
        self.assertIn("within 1 point of the best peer's defaults on 1 of 2 class sets; "
                      "MSE at or below the peers' best on 1 of 2 regression sets", out)
        self.assertIn("wine -1.50", out)

    def test_a_failed_seed_is_not_a_success(self):
        records = self.records()
        for r in records:
            if r["set"] == "iris" and r["tool"] == "bpnet" and r["seed"] == 2:
                r["status"] = "failed"
                del r["accuracy"]
        out = self.summary(records)
        self.assertIn("on 0 of 2 class sets", out)
        self.assertIn("[1 of 3 failed]", out)

    def test_the_last_record_of_a_run_wins(self):
        records = self.records()
        records.append(dict(set="wine", seed=1, tool="bpnet", options="", status="ok", fit_seconds=1.0,
                            peak_rss_kib=1, accuracy=0.99))
        records.append(dict(set="wine", seed=2, tool="bpnet", options="", status="ok", fit_seconds=1.0,
                            peak_rss_kib=1, accuracy=0.99))
        self.assertIn("on 2 of 2 class sets", self.summary(records))


if __name__ == "__main__":
    unittest.main()
