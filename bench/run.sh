#!/usr/bin/env bash
# Builds the optimised preset, generates the bulk model set if it is missing (about 0.5 GB,
# build tree only), runs the benchmarks on the bulk and the tone set, and writes
# docs/benchmarks.md (the typing soak, an hour and a half, only by bench/typing/run.sh soak).
# Each timing runs 3 times and the report takes the median, as a shared machine is noisy.
# Extra arguments go to every benchmark run (for example --benchmark_filter=one_shot).
# QUORVEL_BENCH_THREADS sets the encoder's threads (default 8, as in the engine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/setup.sh"

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel_bench quorvel_bulk_model_set
models=$(sed -n 's/^QUORVEL_MODEL_SETS_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
python=$(sed -n 's/^QUORVEL_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
threads=${QUORVEL_BENCH_THREADS:-8}

results="$build/bench/results"
mkdir -p "$results"
outputs=()
for set in bulk tone; do
  out="$results/$set.json"
  "$build/bench/quorvel_bench" --models="$models/$set" --threads="$threads" \
    --benchmark_repetitions=3 --benchmark_out="$out" --benchmark_out_format=json "$@"
  outputs+=("$out")
done
mkdir -p "$root/docs"
"$python" "$root/bench/write_report.py" "$root/docs/benchmarks.md" "${outputs[@]}"
"$root/bench/audio/run.sh"
"$root/bench/app/run.sh"
"$root/bench/typing/run.sh" typing
echo "wrote docs/benchmarks.md"
