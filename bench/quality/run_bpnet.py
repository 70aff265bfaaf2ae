#!/usr/bin/python3
"""Trains and scores bpnet on every split and appends one JSON line per set
x seed to the results file.

Each run is
    bpnet train SPLIT/train.csv --layers H --model MODEL --quiet [--target yK ...] EXTRA...
    bpnet evaluate MODEL SPLIT/test.csv --json
where H is the set's hidden size, --target is given only for a set of
several regression outputs (one per output; --no-targets leaves it out),
and EXTRA is every argument after "--", passed to bpnet train untouched and
recorded as the run's options. The train process is timed and measured
(peak resident memory) alone; evaluate is not part of the time.

Usage: run_bpnet.py [--bpnet PATH] [--sets SET,...] [--seeds 1,2,3] [--jobs N]
                    [--out FILE] [--timeout SECONDS] [--keep-models DIR]
                    [--no-targets] [-- EXTRA ARGS FOR bpnet train...]
Example: run_bpnet.py -- --rate 0.05 --epochs 1000
"""
import argparse
import concurrent.futures
import datetime
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

DEFAULT_BPNET = os.path.join(common.REPO, "build", "default", "app", "bpnet", "bpnet")


def describe_binary(path):
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    try:
        version = subprocess.run([path, "--version"], capture_output=True, text=True,
                                 timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        version = None
    return {"bpnet": os.path.abspath(path), "bpnet_sha256": digest, "bpnet_version": version}


def run_job(name, seed, args, extra, binary, model_dir):
    meta = common.read_meta(name)
    folder = common.split_dir(name, seed)
    record = {
        "set": name, "seed": seed, "tool": "bpnet", "kind": meta["kind"],
        "hidden": meta["hidden"], "options": shlex.join(extra), "extra_args": extra,
        "started": datetime.datetime.now().isoformat(timespec="seconds"),
    }
    record.update(binary)
    model = os.path.join(model_dir, "%s-seed%d.bpnet" % (name, seed))
    cmd = [args.bpnet, "train", os.path.join(folder, "train.csv"), "--layers", str(meta["hidden"]),
           "--model", model, "--quiet"]
    if meta["kind"] == "regression" and len(meta["targets"]) > 1 and not args.no_targets:
        for target in meta["targets"]:
            cmd += ["--target", target]
    cmd += extra
    record["command"] = cmd
    try:
        status, out, err, wall, peak = common.run_measured(cmd, timeout=args.timeout)
        record.update(wall_seconds=wall, fit_seconds=wall, peak_rss_kib=peak,
                      train_output=(out + err).strip()[-1000:])
        if status != 0:
            raise RuntimeError("bpnet train: exit status %s: %s" % (status, (err or out).strip()[-2000:]))
        found = re.search(r"trained (\d+) epochs", out + err)
        if found:
            record["epochs"] = int(found.group(1))
        scored = subprocess.run([args.bpnet, "evaluate", model, os.path.join(folder, "test.csv"),
                                 "--json"], capture_output=True, text=True, timeout=args.timeout)
        if scored.returncode != 0:
            raise RuntimeError("bpnet evaluate: exit status %s: %s"
                               % (scored.returncode, (scored.stderr or scored.stdout).strip()[-2000:]))
        report = json.loads(scored.stdout)
        targets = report["targets"]
        if meta["kind"] == "class":
            if len(targets) != 1 or targets[0].get("kind") != "class":
                raise RuntimeError("evaluate did not score one class target: %s" % scored.stdout[:500])
            record["accuracy"] = float(targets[0]["accuracy"])
        else:
            by_column = {t["column"]: t for t in targets}
            missing = [t for t in meta["targets"] if t not in by_column]
            if missing:
                raise RuntimeError("evaluate did not score %s" % ", ".join(missing))
            per_output = [float(by_column[t]["mean_squared_error"]) for t in meta["targets"]]
            record["mse_per_output"] = per_output
            record["mse"] = sum(per_output) / len(per_output)
        record["test_rows"] = report.get("rows")
        record["status"] = "ok"
    except Exception as e:  # a failed run is a record too
        record.update(status="failed", error=str(e))
    finally:
        if not args.keep_models and os.path.exists(model):
            os.unlink(model)
    return record


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        cut = argv.index("--")
        argv, extra = argv[:cut], argv[cut + 1:]
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     usage="%(prog)s [options] [-- EXTRA ARGS FOR bpnet train...]")
    parser.add_argument("--bpnet", default=DEFAULT_BPNET, help="the bpnet binary (default: %(default)s)")
    parser.add_argument("--sets", default=",".join(common.all_sets()))
    parser.add_argument("--seeds", default=",".join(str(s) for s in common.SEEDS))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--out", default=os.path.join(common.RESULTS, "bpnet.jsonl"))
    parser.add_argument("--timeout", type=float, default=3600, help="seconds per run")
    parser.add_argument("--keep-models", metavar="DIR", help="keep the models in DIR")
    parser.add_argument("--no-targets", action="store_true",
                        help="give no --target for sets of several outputs (say them in EXTRA)")
    args = parser.parse_args(argv)
    if not os.access(args.bpnet, os.X_OK):
        parser.error("no bpnet binary at %s (build it, or give --bpnet)" % args.bpnet)
    sets = args.sets.split(",")
    seeds = [int(s) for s in args.seeds.split(",")]
    for s in sets:
        if not os.path.exists(os.path.join(common.SPLITS, s, "meta.json")):
            parser.error("no splits of %s under %s: run prepare_splits.py" % (s, common.SPLITS))
    binary = describe_binary(args.bpnet)
    if args.keep_models:
        os.makedirs(args.keep_models, exist_ok=True)
        model_dir = args.keep_models
    else:
        os.makedirs(common.RUNS, exist_ok=True)
        model_dir = tempfile.mkdtemp(prefix="bpnet-models-", dir=common.RUNS)
    jobs = [(s, seed) for s in sets for seed in seeds]
    done = 0
    failed = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [pool.submit(run_job, s, seed, args, extra, binary, model_dir) for s, seed in jobs]
            for future in concurrent.futures.as_completed(futures):
                record = future.result()
                common.append_record(args.out, record)
                done += 1
                figure = record.get("accuracy", record.get("mse"))
                print("[%d/%d] %-14s seed %d bpnet %s %s %s %.1f s" % (
                    done, len(jobs), record["set"], record["seed"], record["options"] or "(defaults)",
                    record["status"], "" if figure is None else "%.6g" % figure,
                    record.get("wall_seconds", 0)), flush=True)
                if record["status"] != "ok":
                    failed += 1
                    print("    " + record["error"], flush=True)
    finally:
        if not args.keep_models:
            try:
                os.rmdir(model_dir)
            except OSError:
                pass
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
