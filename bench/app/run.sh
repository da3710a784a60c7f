#!/usr/bin/env bash
# Release to text through the whole app: on a private X server and sound server the app
# dictates recordings of about 5, 30 and 120 s into a text field, typed and pasted, and each
# dictation's stages (the app logs them) go into their section of docs/benchmarks.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=build/release
cmake --preset release -DQUORVEL_DEV_SIGNING=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel_app_bundle quorvel_dictation_demo
python=$(sed -n 's/^QUORVEL_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
work="$build/bench/results/app"
rm -rf "$work" && mkdir -p "$work"
recording="$build/Quorvel.app/Contents/Resources/SelfTest.wav"
# The self-test recording once, 7 and 27 times over: about 5, 30 and 120 s.
for copies in 1 7 27; do
  sox $(for _ in $(seq "$copies"); do echo "$recording"; done) "$work/x$copies.wav"
done
for copies in 1 7 27; do
  for mode in type paste; do
    "$build/tests/e2e/quorvel_dictation_demo" "$work/shots-$copies-$mode" "$work/x$copies.wav" "$mode" \
      | grep '^dictation of ' | sed "s/^/$mode /" >> "$work/stages.txt"
  done
done
"$python" "$root/bench/app/write_section.py" "$root/docs/benchmarks.md" "$work/stages.txt" "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "wrote the release-to-text section of docs/benchmarks.md"
