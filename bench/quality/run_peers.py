#!/usr/bin/python3
"""Runs the peers on every split and appends one JSON line per set x seed x
tool to the results file.

Tools (every one with one hidden layer of the set's H; README.md has what
each one's defaults are):
  sklearn-adam  scikit-learn MLPClassifier / MLPRegressor, defaults (Adam)
  sklearn-sgd   the same with solver='sgd', batch_size=1 (on-line SGD)
  weka          Weka 3.6 MultilayerPerceptron, defaults but -H H -S SEED
                (one run per output for a set of several outputs)
  nnet          R nnet, defaults (maxit 100, decay 0), inputs standardised

The jobs (set x seed x tool) run --jobs at a time, each one a process of
its own with one thread (OMP_NUM_THREADS=1 and the like; the JVM with the
serial collector), timed and measured (peak resident memory) alone.

Usage: run_peers.py [--sets SET,...] [--tools TOOL,...] [--seeds 1,2,3] [--jobs N]
                    [--out FILE] [--timeout SECONDS] [--sgd-max-iter N]
                    [--sklearn-target standardise|raw]
"""
import argparse
import concurrent.futures
import datetime
import json
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

TOOLS = ("sklearn-adam", "sklearn-sgd", "weka", "nnet")
WEKA_CLASSES = os.path.join(common.RUNS, "weka-classes")
JAVA = ["java", "-Xmx2g", "-XX:+UseSerialGC"]


def compile_weka_helper():
    source = os.path.join(common.HERE, "WekaFit.java")
    target = os.path.join(WEKA_CLASSES, "WekaFit.class")
    if os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(source):
        return
    os.makedirs(WEKA_CLASSES, exist_ok=True)
    subprocess.run(["javac", "-cp", common.WEKA_JAR, "-d", WEKA_CLASSES, source], check=True)


def parse_json_line(out):
    for line in reversed(out.strip().split("\n")):
        line = line.strip()
        if line.startswith("{"):
            return json.loads(line)
    raise ValueError("no JSON line in the output")


def one_run(cmd, timeout):
    status, out, err, wall, peak = common.run_measured(cmd, timeout=timeout)
    if status != 0:
        raise RuntimeError("exit status %s: %s" % (status, (err or out).strip()[-2000:]))
    return parse_json_line(out), wall, peak


def run_job(name, seed, tool, args):
    meta = common.read_meta(name)
    folder = common.split_dir(name, seed)
    hidden = meta["hidden"]
    record = {
        "set": name, "seed": seed, "tool": tool, "kind": meta["kind"], "hidden": hidden,
        "options": "defaults", "started": datetime.datetime.now().isoformat(timespec="seconds"),
    }
    train_csv, test_csv = os.path.join(folder, "train.csv"), os.path.join(folder, "test.csv")
    try:
        if tool.startswith("sklearn"):
            model = tool.split("-")[1]
            cmd = [common.PYTHON, os.path.join(common.HERE, "sklearn_fit.py"), train_csv, test_csv,
                   "--hidden", str(hidden), "--seed", str(seed), "--model", model,
                   "--target", args.sklearn_target]
            settings = []
            if model == "sgd" and args.sgd_max_iter:
                cmd += ["--max-iter", str(args.sgd_max_iter)]
                settings.append("max_iter=%d" % args.sgd_max_iter)
            if meta["kind"] == "regression" and args.sklearn_target != "standardise":
                settings.append("target=%s" % args.sklearn_target)
            if settings:
                record["options"] = " ".join(settings)
            result, wall, peak = one_run(cmd, args.timeout)
            record["command"] = cmd
        elif tool == "nnet":
            cmd = ["Rscript", os.path.join(common.HERE, "nnet_fit.R"), train_csv, test_csv,
                   str(hidden), str(seed)]
            result, wall, peak = one_run(cmd, args.timeout)
            record["command"] = cmd
        elif tool == "weka":
            cp = common.WEKA_JAR + ":" + WEKA_CLASSES
            if meta["kind"] == "class":
                pairs = [("train.arff", "test.arff")]
            else:
                pairs = [("train-%s.arff" % t, "test-%s.arff" % t) for t in meta["targets"]]
            parts, wall, peak, commands = [], 0.0, 0, []
            for train_arff, test_arff in pairs:
                cmd = JAVA + ["-cp", cp, "WekaFit", os.path.join(folder, train_arff),
                              os.path.join(folder, test_arff), str(hidden), str(seed)]
                part, part_wall, part_peak = one_run(cmd, args.timeout)
                parts.append(part)
                wall += part_wall
                peak = max(peak, part_peak or 0)
                commands.append(cmd)
            record["command"] = commands if len(commands) > 1 else commands[0]
            result = {"fit_seconds": sum(p["fit_seconds"] for p in parts),
                      "weka_options": parts[0]["options"]}
            if meta["kind"] == "class":
                result["accuracy"] = parts[0]["accuracy"]
            else:
                result["mse_per_output"] = [p["mse"] for p in parts]
                result["mse"] = sum(result["mse_per_output"]) / len(parts)
                if len(parts) > 1:
                    result["runs"] = "one Weka run per output; times summed, memory the largest"
        else:
            raise ValueError("unknown tool %s" % tool)
        record.update(result)
        record.update(status="ok", wall_seconds=wall, peak_rss_kib=peak)
    except Exception as e:  # a failed run is a record too
        record.update(status="failed", error=str(e))
    return record


def cost(name, tool):
    """A rough guess of a job's time, to start the longest ones first."""
    meta = common.read_meta(name)
    size = meta["rows"] * (meta["inputs"] + meta["outputs"]) * meta["hidden"]
    return size * {"weka": 4 * max(1, len(meta["targets"]) if meta["kind"] != "class" else 1),
                   "sklearn-sgd": 3, "nnet": 2, "sklearn-adam": 1}[tool]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sets", default=",".join(common.all_sets()))
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--seeds", default=",".join(str(s) for s in common.SEEDS))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--out", default=os.path.join(common.RESULTS, "peers.jsonl"))
    parser.add_argument("--timeout", type=float, default=3600, help="seconds per run")
    parser.add_argument("--sgd-max-iter", type=int, help="max_iter of sklearn-sgd (default: sklearn's 200)")
    parser.add_argument("--sklearn-target", choices=("standardise", "raw"), default="standardise",
                        help="a regression target standardised (TransformedTargetRegressor) or raw")
    args = parser.parse_args()
    sets = args.sets.split(",")
    tools = args.tools.split(",")
    seeds = [int(s) for s in args.seeds.split(",")]
    for t in tools:
        if t not in TOOLS:
            parser.error("unknown tool %s (one of %s)" % (t, ", ".join(TOOLS)))
    for s in sets:
        if not os.path.exists(os.path.join(common.SPLITS, s, "meta.json")):
            parser.error("no splits of %s under %s: run prepare_splits.py" % (s, common.SPLITS))
    if "weka" in tools:
        compile_weka_helper()
    jobs = [(s, seed, t) for s in sets for seed in seeds for t in tools]
    jobs.sort(key=lambda j: -cost(j[0], j[2]))
    lock = threading.Lock()
    done = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_job, s, seed, t, args) for s, seed, t in jobs]
        for future in concurrent.futures.as_completed(futures):
            record = future.result()
            with lock:
                common.append_record(args.out, record)
                done += 1
            figure = record.get("accuracy", record.get("mse"))
            print("[%d/%d] %-14s seed %d %-12s %s %s %.1f s" % (
                done, len(jobs), record["set"], record["seed"], record["tool"], record["status"],
                "" if figure is None else "%.6g" % figure, record.get("wall_seconds", 0)),
                flush=True)
            if record["status"] != "ok":
                print("    " + record["error"], flush=True)


if __name__ == "__main__":
    main()
