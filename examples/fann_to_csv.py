#!/usr/bin/env python3
"""Converts a data file in FANN's format (a header line "samples inputs
outputs", then alternating lines of inputs and outputs) into CSV with a
header row, for bpnet train.

Usage: fann_to_csv.py FANN_FILE CSV_FILE [--classes NAME,NAME,...] [--outputs NAME,...]
With --classes the outputs are one-hot and become one column "class" that
holds the name of the class whose output is highest; with --outputs they
stay numbers in columns of those names (default: y1, y2, ...). The inputs
are named x1, x2, ...
"""
import argparse
import csv


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fann")
    parser.add_argument("csv")
    parser.add_argument("--classes")
    parser.add_argument("--outputs")
    args = parser.parse_args()
    with open(args.fann) as source:
        samples, inputs, outputs = (int(n) for n in source.readline().split())
        values = source.read().split()
    classes = args.classes.split(",") if args.classes else None
    if classes and len(classes) != outputs:
        parser.error("%s has %d outputs, not %d classes" % (args.fann, outputs, len(classes)))
    names = args.outputs.split(",") if args.outputs else ["y%d" % (i + 1) for i in range(outputs)]
    with open(args.csv, "w", newline="") as target:
        writer = csv.writer(target)
        writer.writerow(["x%d" % (i + 1) for i in range(inputs)] + (["class"] if classes else names))
        width = inputs + outputs
        for s in range(samples):
            row = values[s * width:(s + 1) * width]
            x, y = row[:inputs], row[inputs:]
            if classes:
                scores = [float(v) for v in y]
                y = [classes[scores.index(max(scores))]]
            writer.writerow(x + y)


if __name__ == "__main__":
    main()
