#!/usr/bin/env python3
"""An independent model of the network's numeric path, in Python.

Python floats are IEEE doubles, so every intermediate is a double; f32()
rounds to the nearest 32-bit float wherever the library stores a float.
It runs the exclusive-or demonstration from a sample file and prints the
console lines, or with --report / --log the text of "result.log" or of the
evaluation log; with --compare DIR it checks DIR's console.txt, result.log
and log.txt, the program's own output, against its own and exits 1 on any
difference.
The random draws come from the C library's rand, from its initial state.
"""
import ctypes
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


libc = ctypes.CDLL(None)
libc.rand.restype = ctypes.c_int
RAND_MAX = 2147483647  # glibc


def draw():
    return libc.rand() // ((RAND_MAX + 1) // 32768)


def random_between(low, high):
    return f32((draw() / 32767.0) * (high - low) + low)


class Net:
    def __init__(self, sizes, rate, momentum, gain, rate_adjust):
        self.sizes = sizes
        self.rate, self.momentum, self.gain, self.rate_adjust = rate, momentum, gain, rate_adjust
        n = len(sizes)
        zeros = lambda: [[0.0] * s for s in sizes]
        self.out, self.prev_out, self.delta, self.prev_delta = zeros(), zeros(), zeros(), zeros()
        self.inputs = [0.0] * sizes[0]
        self.targets = [0.0] * sizes[-1]
        u = f32(rate / sizes[0])
        r = f32(math.sqrt(u))
        self.w = [None] + [[[random_between(-r, r) for _ in range(sizes[l - 1])]
                            for _ in range(sizes[l])] for l in range(1, n)]
        self.average, self.epochs = 0.0, 0

    def activate(self, x):
        t = f32(self.gain * -1.0 * x)
        e = f32(math.exp(t)) if t < 89 else math.inf
        return f32(2.0 / (1.0 + e) - 1.0)

    @staticmethod
    def slope(y):
        return f32((1.0 - f32(y * y)) * 0.5)

    def forward(self):
        for l, size in enumerate(self.sizes):
            for j in range(size):
                self.prev_out[l][j] = self.out[l][j]
                if l == 0:
                    self.out[0][j] = self.inputs[j]
                    continue
                s = 0.0
                for k in range(self.sizes[l - 1]):
                    s = f32(s + self.out[l - 1][k] * self.w[l][j][k])
                self.out[l][j] = self.activate(s)

    def deltas(self):
        last = len(self.sizes) - 1
        for i in range(self.sizes[last]):
            y = self.out[last][i]
            self.prev_delta[last][i] = self.delta[last][i]
            self.delta[last][i] = f32((self.targets[i] - y) * self.slope(y))
        for l in range(last - 1, 0, -1):
            for j in range(self.sizes[l]):
                s = 0.0
                for k in range(self.sizes[l + 1]):
                    s = f32(self.delta[l + 1][k] * self.w[l + 1][k][j] + s)
                self.prev_delta[l][j] = self.delta[l][j]
                self.delta[l][j] = f32(self.slope(self.out[l][j]) * s)

    def update(self):
        for l in range(1, len(self.sizes)):
            for j in range(self.sizes[l]):
                for k in range(self.sizes[l - 1]):
                    g = f32(self.rate * self.delta[l][j] * self.out[l - 1][k])
                    p = f32(self.rate * self.prev_delta[l][j] * self.prev_out[l - 1][k])
                    self.w[l][j][k] = f32((self.w[l][j][k] + g) + self.momentum * p)

    def error(self):
        s = 0.0
        for t, y in zip(self.targets, self.out[-1]):
            d = f32(t - y)
            s = f32(s + f32(d * d))
        return f32(s / 2.0)

    def parse(self, line):
        values = [float(tok) for tok in line.replace(",", " ").split(" ") if tok]
        n_out = self.sizes[-1]
        for i, v in enumerate(values[: n_out + self.sizes[0]]):
            if i < n_out:
                self.targets[i] = f32(v)
            else:
                self.inputs[i - n_out] = f32(v)

    def train(self, samples, max_epochs, target):
        self.average = 0.0
        self.epochs = 0
        while self.epochs < max_epochs:
            total = 0.0
            for line in samples:
                self.parse(line)
                self.forward()
                self.deltas()
                self.update()
                total = f32(total + self.error())
            previous = self.average
            self.average = f32(total / len(samples))
            if self.average <= target:
                break
            self.rate = f32((self.rate_adjust * self.average * previous + 1.0) * self.rate)
            self.epochs += 1


def g6(x):
    return "%g" % x


def demonstration(path, mode):
    libc.srand(1)  # the generator's state before any draw
    with open(path) as f:
        samples = []
        for line in f.read().split("\n"):
            if not line:
                break
            samples.append(line)
    net = Net([2, 3, 1], 0.5, 0.0, 1.0, 0.0)
    net.train(samples, 500, f32(0.01))
    if mode == "--report":
        lines = ["number of layers : 3"]
        lines += ["neuron numbers in layer %d: %d" % (l, s) for l, s in enumerate(net.sizes)]
        lines += ["", "number of epoch needed: %d" % net.epochs,
                  "final average mse: " + g6(net.average), "", "weights value: ", "=" * 14]
        for l in range(1, 3):
            lines += ["", "layer: %d" % l]
            for j in range(net.sizes[l]):
                for k in range(net.sizes[l - 1]):
                    lines.append("w%d%d: %s" % (k, j, g6(net.w[l][j][k])))
        return "\n".join(lines) + "\n"
    console = ["number of epoch: %i with final error: %f" % (net.epochs, net.average)]
    for a, b in ((1, 1), (0, 0), (1, 0), (0, 1)):
        net.inputs = [float(a), float(b)]
        net.forward()
        console.append("%d XOR %d is %f" % (a, b, net.out[-1][0]))
    log = []
    for line in samples:
        net.parse(line)
        net.forward()
        net.deltas()
        log.append("expected output: %s  calculated output: %s  mse error : %s"
                   % (g6(net.targets[0]), g6(net.out[-1][0]), g6(net.error())))
    return "\n".join(log if mode == "--log" else console) + "\n"


def main():
    path = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else "--console"
    if mode != "--compare":
        sys.stdout.write(demonstration(path, mode))
        return 0
    differing = []
    for name, part in (("console.txt", "--console"), ("result.log", "--report"), ("log.txt", "--log")):
        with open("%s/%s" % (sys.argv[3], name)) as f:
            if f.read() != demonstration(path, part):
                differing.append(name)
    print("differs from the independent model: " + ", ".join(differing) if differing
          else "console.txt, result.log and log.txt agree with the independent model")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
