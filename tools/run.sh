#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds the signed app bundle and runs its engine self-test:
# the engine is started through the client's launcher, warmed up, and transcribes SelfTest.wav
# one-shot and as a stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/setup.sh"
cmake --preset release -DQUORVEL_DEV_SIGNING=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target quorvel_app_bundle
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" build/release/Quorvel.app/Contents/MacOS/quorvel-selftest
