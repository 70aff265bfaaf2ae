#!/usr/bin/env bash
# Builds and runs the consumer against a package installed under PREFIX,
# once through find_package and once through pkg-config, runs the installed
# bpnet tool from another folder, and trains with the installed Python
# module (under /usr, from Debian's site-packages without PYTHONPATH).
# Usage: tests/consumer/run.sh PREFIX
set -euo pipefail
prefix=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
echo "find_package consumer: $("$work/cmake/consumer")"

pc_dir=$(dirname "$(find "$prefix"/lib* -name bpnet.pc -print -quit)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs bpnet)
# shellcheck disable=SC2086 # the flags are words
g++ -std=c++17 "$here/consumer.cpp" $flags -o "$work/pkg-config-consumer"
echo "pkg-config consumer: $("$work/pkg-config-consumer")"

if [ -x "$prefix/bin/bpnet" ]; then
    (cd "$work" && "$prefix/bin/bpnet" train "$here/../../examples/iris.csv" --layers 8 \
        --model iris.bpnet --quiet >/dev/null &&
        echo "installed bpnet: $("$prefix/bin/bpnet" evaluate iris.bpnet "$here/../../examples/iris.csv" | sed -n 2p)")
fi

module=$(find "$prefix"/lib* -path '*-packages/bpnet/__init__.py' -print -quit 2>/dev/null)
if [ -n "$module" ]; then
    site=$(dirname "$(dirname "$module")")
    [ "$prefix" = /usr ] || export PYTHONPATH="$site"
    (cd "$work" && /usr/bin/python3 - "$site" <<'PY'
import os, sys
import numpy as np
import bpnet
assert os.path.dirname(os.path.dirname(bpnet.__file__)) == sys.argv[1], bpnet.__file__
X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=np.float32)
Y = np.array([0, 1, 1, 0], dtype=np.float32)
net = bpnet.Network([2, 3, 1], seed=1)
outcome = net.train(X, Y, 500, target_error=0.01)
assert net.epochs_needed == 360, net.epochs_needed
print("installed Python module: bpnet %s from %s, exclusive-or in %d epochs"
      % (bpnet.__version__, sys.argv[1], net.epochs_needed))
try:
    from sklearn.datasets import load_iris
except ImportError:
    print("installed Python module: bpnet.sklearn not tried, scikit-learn is not installed")
else:
    from bpnet.sklearn import MLPClassifier
    iris = load_iris()
    model = MLPClassifier(epochs=50).fit(iris.data, iris.target)
    print("installed Python module: bpnet.sklearn on iris, training accuracy %.4f"
          % model.score(iris.data, iris.target))
PY
    )
fi
