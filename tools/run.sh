#!/usr/bin/env bash
# Sets up a fresh machine if needed and builds the signed app bundle. On a desktop session
# (DISPLAY set) it then starts Quorvel; without a display it runs the app's engine self-test:
# the engine is started through the client's launcher, warmed up, and transcribes
# SelfTest.wav one-shot and as a stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/setup.sh"
cmake --preset release -DQUORVEL_DEV_SIGNING=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target quorvel_app_bundle
app=build/release/Quorvel.app/Contents/MacOS/Quorvel
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$app"
fi
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" "$app" --self-test
