#!/usr/bin/env bash
# Runs the microphone-path benchmarks on the optimised preset (3 repetitions, medians) and
# writes their section of docs/benchmarks.md, leaving the other sections as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=build/release
cmake --preset release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel_audio_bench
python=$(sed -n 's/^QUORVEL_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
out="$build/bench/results/audio.json"
mkdir -p "$(dirname "$out")"
"$build/bench/audio/quorvel_audio_bench" --benchmark_repetitions=3 --benchmark_out="$out" \
  --benchmark_out_format=json "$@"
"$python" "$root/bench/audio/write_section.py" "$root/docs/benchmarks.md" "$out"
echo "wrote the microphone section of docs/benchmarks.md"
