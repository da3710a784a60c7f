#!/usr/bin/env bash
# Runs the microphone-path benchmarks on the optimised preset (3 repetitions, medians) and press
# to first sample on a private sound server, and writes their sections of docs/benchmarks.md,
# leaving the other sections as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=build/release
cmake --preset release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel_audio_bench quorvel_capture_start_bench
python=$(sed -n 's/^QUORVEL_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
out="$build/bench/results/audio.json"
mkdir -p "$(dirname "$out")"
"$build/bench/audio/quorvel_audio_bench" --benchmark_repetitions=3 --benchmark_out="$out" \
  --benchmark_out_format=json "$@"
start="$build/bench/results/capture_start.json"
"$build/bench/audio/quorvel_capture_start_bench" --benchmark_out="$start" --benchmark_out_format=json
"$python" "$root/bench/audio/write_section.py" "$root/docs/benchmarks.md" "$out" "$start"
echo "wrote the microphone sections of docs/benchmarks.md"
