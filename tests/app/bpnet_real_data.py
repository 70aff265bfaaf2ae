#!/usr/bin/env python3
"""bpnet on real data: thyroid (21 inputs, 3 classes) and building (14
inputs, 3 numbers) from Debian's libfann-doc, converted into CSV with a
header and the class names as text, trained with the tool's defaults and
evaluated on both halves. The figures are those the README quotes; every
build and processor gives the same.

Usage: bpnet_real_data.py BPNET CONVERTER; exits 77 (skipped) without the data.
"""
import json
import os
import subprocess
import sys
import tempfile

DATA = "/usr/share/doc/libfann-dev/examples/datasets"


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def main():
    bpnet, converter = (os.path.abspath(p) for p in sys.argv[1:3])
    if not os.path.exists(os.path.join(DATA, "thyroid.train")):
        print("skipped: Debian's libfann-doc is not installed")
        return 77
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        for half in ("train", "test"):
            run(sys.executable, converter, "%s/thyroid.%s" % (DATA, half), "thyroid-%s.csv" % half,
                "--classes", "hyper,hypo,normal")
            run(sys.executable, converter, "%s/building.%s" % (DATA, half), "building-%s.csv" % half,
                "--outputs", "electricity,hot_water,cold_water")
        run(bpnet, "train", "thyroid-train.csv", "--layers", "16", "--model", "thyroid.bpnet",
            "--quiet")
        run(bpnet, "train", "building-train.csv", "--layers", "16", "--target", "electricity",
            "--target", "hot_water", "--target", "cold_water", "--model", "building.bpnet",
            "--quiet")
        expected = {
            ("thyroid", "train"): [{"correct": 3585, "accuracy": 0.995833333}],
            ("thyroid", "test"): [{"correct": 3535, "accuracy": 0.981944444}],
            ("building", "train"): [
                {"mean_squared_error": 0.00512305677, "mean_absolute_error": 0.0497282289},
                {"mean_squared_error": 0.00381099531, "mean_absolute_error": 0.0429481753},
                {"mean_squared_error": 0.00697269491, "mean_absolute_error": 0.0631012477}],
            ("building", "test"): [
                {"mean_squared_error": 0.00520731705, "mean_absolute_error": 0.0499840358},
                {"mean_squared_error": 0.00344164448, "mean_absolute_error": 0.042899002},
                {"mean_squared_error": 0.00762426084, "mean_absolute_error": 0.0669497358}],
        }
        failed = False
        for (name, half), targets in expected.items():
            scores = json.loads(run(bpnet, "evaluate", name + ".bpnet", "%s-%s.csv" % (name, half),
                                    "--json"))
            for target, figures in zip(scores["targets"], targets):
                for key, value in figures.items():
                    if target[key] != value:
                        print("%s %s, %s %s: %s, expected %s"
                              % (name, half, target["column"], key, target[key], value))
                        failed = True
            print("%s %s: %s" % (name, half, json.dumps(scores["targets"])))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
