#!/usr/bin/env bash
# Builds and runs the consumer against a package installed under PREFIX,
# once through find_package and once through pkg-config, and runs the
# installed bpnet tool from another folder.
# Usage: tests/consumer/run.sh PREFIX
set -euo pipefail
prefix=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
echo "find_package consumer: $("$work/cmake/consumer")"

pc_dir=$(dirname "$(find "$prefix"/lib* -name bpnet.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs bpnet)
# shellcheck disable=SC2086 # the flags are words
g++ -std=c++17 "$here/consumer.cpp" $flags -o "$work/pkg-config-consumer"
echo "pkg-config consumer: $("$work/pkg-config-consumer")"

if [ -x "$prefix/bin/bpnet" ]; then
    (cd "$work" && "$prefix/bin/bpnet" train "$here/../../examples/iris.csv" --layers 8 \
        --model iris.bpnet --quiet >/dev/null &&
        echo "installed bpnet: $("$prefix/bin/bpnet" evaluate iris.bpnet "$here/../../examples/iris.csv" | sed -n 2p)")
fi
