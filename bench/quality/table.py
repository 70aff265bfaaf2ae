#!/usr/bin/python3
"""Prints Markdown tables of the quality harness's results.

Reads JSON-lines result files (run_peers.py's, run_bpnet.py's); for every
set x seed x tool x options the last record wins. A column is a tool with
its options; a cell is the mean over the seeds and, in brackets, the least
and the greatest. Tables: the test accuracy of the class sets, the test
mean squared error (in the data's units) of the regression sets (for a set
of several outputs the mean over them, and each output on rows of its own),
the class-sorted training copies against the same split unsorted, the
fitting time and the peak memory. Then, for every bpnet column, the summary:
within one point of the best peer's defaults on k of n class sets, a mean
squared error at or below the best peer's on m of r regression sets (the
best peer of a set: the peer column, at its defaults, with the best mean).

Usage: table.py FILE.jsonl... [--tools TOOL,...] [--bpnet-options OPTS]...
                [--sets SET,...] [--title TEXT]
--bpnet-options picks the bpnet columns by their options as recorded ("" is
the current defaults); without it every bpnet column found is shown.
"""
import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

PEERS = ("sklearn-adam", "sklearn-sgd", "weka", "nnet")
POINT = 0.01  # one percentage point of accuracy


def load(paths):
    latest = {}
    for path in paths:
        with open(path) as f:
            for number, line in enumerate(f, 1):
                line = line.strip()
                if not line:
                    continue
                try:
                    r = json.loads(line)
                except json.JSONDecodeError as e:
                    raise SystemExit("%s:%d: %s" % (path, number, e))
                latest[(r["set"], r["seed"], r["tool"], r.get("options", ""))] = r
    return latest


def column_name(tool, options):
    if tool == "bpnet":
        return "bpnet" if options == "" else "bpnet %s" % options
    return tool if options == "defaults" else "%s (%s)" % (tool, options)


class Cell:
    """The records of one set and one column, over the seeds."""

    def __init__(self, records):
        self.records = records
        self.ok = [r for r in records if r.get("status") == "ok"]
        self.failed = len(records) - len(self.ok)

    def values(self, key, index=None):
        out = []
        for r in self.ok:
            v = r.get(key)
            if index is not None:
                v = v[index] if v is not None else None
            if v is not None:
                out.append(float(v))
        return out

    def mean(self, key, index=None):
        v = self.values(key, index)
        return statistics.mean(v) if v and not self.failed else None


def fmt_range(values, scale, digits, significant):
    if not values:
        return "n/a"
    def f(v):
        return ("%.*g" % (digits, v * scale)) if significant else ("%.*f" % (digits, v * scale))
    mean = statistics.mean(values)
    if len(values) == 1:
        return f(mean)
    return "%s (%s–%s)" % (f(mean), f(min(values)), f(max(values)))


def cell_text(cell, key, scale, digits, significant, index=None, bold=False):
    if not cell or not cell.records:
        return "–"
    text = fmt_range(cell.values(key, index), scale, digits, significant)
    if bold:
        text = "**%s**" % text
    if cell.failed:
        text += " [%d of %d failed]" % (cell.failed, len(cell.records))
    return text


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--tools", help="the tools to show, in this order (default: all found)")
    parser.add_argument("--bpnet-options", action="append",
                        help="a bpnet column by its recorded options; repeat for more")
    parser.add_argument("--sets", help="the sets to show (default: all found)")
    parser.add_argument("--title", default="Model quality")
    parser.add_argument("--note", action="append", default=[], help="a line under the title; repeat for more")
    parser.add_argument("--best-peer-only", action="store_true",
                        help="one column for the peers: the best one's figure, time and memory")
    args = parser.parse_args()
    latest = load(args.files)

    tools = args.tools.split(",") if args.tools else list(PEERS) + ["bpnet"]
    found = sorted({(k[2], k[3]) for k in latest}, key=lambda c: (tools.index(c[0]) if c[0] in tools else 99, c[1]))
    columns = [c for c in found if c[0] in tools]
    if args.bpnet_options is not None:
        wanted = args.bpnet_options
        columns = [c for c in columns if c[0] != "bpnet" or c[1] in wanted]
        missing = [o for o in wanted if ("bpnet", o) not in columns]
        if missing:
            raise SystemExit("no bpnet records with the options %s" % ", ".join(repr(o) for o in missing))
    if not columns:
        raise SystemExit("no records of the tools %s" % ", ".join(tools))
    peer_columns = [c for c in columns if c[0] in PEERS and c[1] == "defaults"]
    bpnet_columns = [c for c in columns if c[0] == "bpnet"]

    present = {k[0] for k in latest}
    order = [s for s in common.all_sets() if s in present] + sorted(present - set(common.all_sets()))
    if args.sets:
        order = [s for s in args.sets.split(",") if s in present]
    metas = {}
    for s in order:
        try:
            metas[s] = common.read_meta(s)
        except OSError:
            metas[s] = next(r for k, r in latest.items() if k[0] == s)
    cells = {}
    seeds_seen = {}
    for (s, seed, tool, options), r in latest.items():
        if (tool, options) in columns and s in metas:
            cells.setdefault((s, (tool, options)), []).append(r)
            seeds_seen.setdefault(s, set()).add(seed)
    cells = {k: Cell(sorted(v, key=lambda r: r["seed"])) for k, v in cells.items()}
    BEST = ("best peer", "defaults")
    shown = [BEST] + bpnet_columns if args.best_peer_only else columns
    names = ["best peer (defaults)" if c == BEST else column_name(*c) for c in shown]

    def is_sorted(s):
        return s.endswith(common.SORTED_SUFFIX)

    class_sets = [s for s in order if metas[s]["kind"] == "class" and not is_sorted(s)]
    regression_sets = [s for s in order if metas[s]["kind"] == "regression"]
    sorted_sets = [s for s in order if is_sorted(s)]

    def best_peer(s, key, better):
        """The best mean of the peers' defaults on s, and every column that has it."""
        means = [(cells[(s, c)].mean(key), c) for c in peer_columns if (s, c) in cells]
        means = [m for m in means if m[0] is not None]
        if not means:
            return None, []
        best = better(m[0] for m in means)
        return best, [c for v, c in means if v == best]

    def primary(s):
        return ("mse", min) if metas[s]["kind"] == "regression" else ("accuracy", max)

    def text(s, c, key, scale, digits, significant, index=None, bold=()):
        if c == BEST:
            best = best_peer(s, *primary(s))[1]
            if not best:
                return "–"
            t = cell_text(cells.get((s, best[0])), key, scale, digits, significant, index=index)
            return t if key == "fit_seconds" or key == "peak_rss_kib" or index is not None else \
                "%s %s" % (t, ", ".join(column_name(*b) for b in best))
        return cell_text(cells.get((s, c)), key, scale, digits, significant, index=index, bold=(c in bold))

    def mean_of(s, c, key):
        if c == BEST:
            best = best_peer(s, *primary(s))[1]
            c = best[0] if best else None
        return cells[(s, c)].mean(key) if (s, c) in cells else None

    out = ["# %s" % args.title, ""]
    for note in args.note:
        out += [note, ""]
    out.append("Test figures on seeded 70/30 splits (stratified for class sets), seeds %s; "
               "each cell is the mean over the seeds (least–greatest).%s" % (", ".join(str(s) for s in sorted(set().union(*seeds_seen.values()))),
               "" if args.best_peer_only else " **Bold**: the best peer at its defaults."))
    out.append("")

    if class_sets:
        out += ["## Class sets: test accuracy, %", ""]
        rows = []
        for s in class_sets:
            m = metas[s]
            best = best_peer(s, "accuracy", max)[1]
            row = [s, m["rows"], m["inputs"], m["outputs"], m["hidden"]]
            row += [text(s, c, "accuracy", 100, 2, False, bold=best) for c in shown]
            rows.append(row)
        out += [markdown(["set", "rows", "inputs", "classes", "H"] + names, rows), ""]

    if regression_sets:
        out += ["## Regression sets: test mean squared error, in the data's units", ""]
        rows = []
        for s in regression_sets:
            m = metas[s]
            best = best_peer(s, "mse", min)[1]
            row = [s, m["rows"], m["inputs"], m["outputs"], m["hidden"]]
            row += [text(s, c, "mse", 1, 4, True, bold=best) for c in shown]
            rows.append(row)
            if m["outputs"] > 1:
                for k, target in enumerate(m["targets"]):
                    row = ["  %s %s" % (s, target), "", "", "", ""]
                    row += [text(s, c, "mse_per_output", 1, 4, True, index=k) for c in shown]
                    rows.append(row)
        out += [markdown(["set", "rows", "inputs", "outputs", "H"] + names, rows), ""]

    if sorted_sets:
        out += ["## Class-sorted training files: test accuracy, %, and the change from the same "
                "splits unsorted, points", ""]
        rows = []
        for s in sorted_sets:
            base = common.base_set(s)
            row = [s]
            for c in shown:
                t = text(s, c, "accuracy", 100, 2, False)
                a, b = mean_of(s, c, "accuracy"), mean_of(base, c, "accuracy")
                if a is not None and b is not None:
                    t += " (%+.2f)" % (100 * (a - b))
                row.append(t)
            rows.append(row)
        out += [markdown(["set"] + names, rows), ""]

    all_sets = class_sets + regression_sets + sorted_sets
    if args.best_peer_only:
        out += ["The best peer's column is the peer at its defaults with the best mean figure on "
                "the set (the first of a tie), in the time and memory tables too.", ""]
    out += ["## Fitting time, seconds (mean over the seeds)", ""]
    out += ["Wall time of the fit alone for the peers (Weka: buildClassifier; scikit-learn: fit(); "
            "nnet: nnet()), of the whole `bpnet train` process (reading the CSV included) for "
            "bpnet; the jobs ran side by side on the machine's cores, one thread each.", ""]
    rows = [[s] + [text(s, c, "fit_seconds", 1, 3, True) for c in shown]
            for s in all_sets]
    out += [markdown(["set"] + names, rows), ""]
    out += ["## Peak memory, MiB (mean over the seeds)", ""]
    out += ["Peak resident memory of the process that fits (the JVM, Python with scikit-learn, "
            "R, bpnet train), from /usr/bin/time.", ""]
    rows = [[s] + [text(s, c, "peak_rss_kib", 1 / 1024, 3, True) for c in shown]
            for s in all_sets]
    out += [markdown(["set"] + names, rows), ""]

    out += ["## Summary", ""]
    if peer_columns:
        wins = {column_name(*c): 0 for c in peer_columns}
        for s in class_sets:
            for b in best_peer(s, "accuracy", max)[1]:
                wins[column_name(*b)] += 1
        for s in regression_sets:
            for b in best_peer(s, "mse", min)[1]:
                wins[column_name(*b)] += 1
        out.append("- Best peer at its defaults, sets won (of %d; a tie counts for each): %s."
                   % (len(class_sets) + len(regression_sets),
                      ", ".join("%s %d" % kv for kv in wins.items())))
    for c in bpnet_columns:
        within, tried_c, lower, tried_r, notes = 0, 0, 0, 0, []
        for s in class_sets:
            best, _ = best_peer(s, "accuracy", max)
            ours = cells[(s, c)].mean("accuracy") if (s, c) in cells else None
            if best is None:
                continue
            tried_c += 1
            if ours is not None and ours >= best - POINT - 1e-12:
                within += 1
            else:
                notes.append("%s %s" % (s, "n/a" if ours is None else "%+.2f" % (100 * (ours - best))))
        for s in regression_sets:
            best, _ = best_peer(s, "mse", min)
            ours = cells[(s, c)].mean("mse") if (s, c) in cells else None
            if best is None:
                continue
            tried_r += 1
            if ours is not None and ours <= best:
                lower += 1
            else:
                notes.append("%s %s" % (s, "n/a" if ours is None else "x%.3g" % (ours / best)))
        sorted_ok, sorted_tried = 0, 0
        for s in sorted_sets:
            a = cells[(s, c)].mean("accuracy") if (s, c) in cells else None
            b = cells[(common.base_set(s), c)].mean("accuracy") if (common.base_set(s), c) in cells else None
            if b is None:
                continue
            sorted_tried += 1
            if a is not None and a >= b - POINT - 1e-12:
                sorted_ok += 1
        line = ("- **%s**: within 1 point of the best peer's defaults on %d of %d class sets; "
                "MSE at or below the peers' best on %d of %d regression sets"
                % (column_name(*c), within, tried_c, lower, tried_r))
        if sorted_tried:
            line += "; class-sorted training within 1 point of unsorted on %d of %d" % (sorted_ok, sorted_tried)
        line += "."
        if notes:
            line += " Short of it (points of accuracy, or times the best MSE): " + ", ".join(notes) + "."
        out.append(line)
    print("\n".join(out))


if __name__ == "__main__":
    main()
