#!/usr/bin/env bash
# Runs one libFuzzer target for a given number of executions, by hand:
#   tools/fuzz.sh <target> <executions> [more libFuzzer arguments]
# for example `tools/fuzz.sh wav_file_fuzzer 5000000 -jobs=4`. New inputs stay in
# build/fuzz/fuzz-corpus/<target>; a crash leaves its input in the current folder.
# Targets: the ones of `cmake --build build/fuzz --target help | grep _fuzzer`.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 <target> <executions> [libFuzzer arguments]" >&2
  exit 2
fi
target=$1 runs=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake --preset fuzz -S "$root" >/dev/null
cmake --build "$root/build/fuzz" -j "$(nproc)" --target "$target"
args_file="$root/build/fuzz/fuzzers/$target.args"
[ -f "$args_file" ] || { echo "fuzz.sh: $target is not a fuzz target" >&2; exit 2; }
mapfile -t args <"$args_file"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
exec "$root/build/fuzz/fuzzers/$target" -runs="$runs" "$@" "${args[@]}"
