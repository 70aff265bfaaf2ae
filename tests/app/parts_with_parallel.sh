#!/usr/bin/env bash
# A search spread over three shares that GNU parallel runs side by side, as
# it would over several machines (parallel --sshlogin): the merged parts
# print the table of one run, byte for byte.
# Usage: parts_with_parallel.sh BPNET IRIS_CSV; exits 77 (skipped) without GNU parallel.
set -euo pipefail
bpnet=$1
data=$(realpath "$2")
command -v parallel >/dev/null || { echo "skipped: GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
search=(search "$data" --layers 2 --layers 5 --rate 0.05,0.2 --epochs 40 --folds 3 --quiet)
parallel --will-cite "'$bpnet'" "${search[@]}" --part {}/3 '>' part-{}.jsonl ::: 1 2 3
"$bpnet" merge part-1.jsonl part-2.jsonl part-3.jsonl > merged.txt
"$bpnet" "${search[@]}" > single.txt
cmp merged.txt single.txt
echo "three parts through GNU parallel merge into the single run's table ($(wc -l < single.txt) lines)"
