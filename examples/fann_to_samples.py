#!/usr/bin/env python3
"""Converts a FANN data file into bpnet sample lines.

FANN's format: a header line "samples inputs outputs", then for every sample
a line of its inputs and a line of its outputs. bpnet's: one line per sample,
the targets first, then the inputs, separated by blanks.

Usage: fann_to_samples.py FANN_FILE SAMPLE_FILE
"""
import sys


def convert(source, destination):
    with open(source) as f:
        header = f.readline().split()
        if len(header) != 3 or not all(h.isdigit() for h in header):
            raise ValueError("%s: the first line is not 'samples inputs outputs'" % source)
        count, inputs, outputs = (int(h) for h in header)
        numbers = f.read().split()
    if len(numbers) != count * (inputs + outputs):
        raise ValueError("%s: %d values, where %d samples of %d inputs and %d outputs need %d"
                         % (source, len(numbers), count, inputs, outputs,
                            count * (inputs + outputs)))
    width = inputs + outputs
    with open(destination, "w") as f:
        for i in range(count):
            sample = numbers[i * width:(i + 1) * width]
            f.write(" ".join(sample[inputs:] + sample[:inputs]) + "\n")
    return count


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        count = convert(sys.argv[1], sys.argv[2])
    except (OSError, ValueError) as error:
        sys.stderr.write("fann_to_samples: %s\n" % error)
        return 1
    print("%s: %d samples" % (sys.argv[2], count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
