#!/usr/bin/env bash
# Sets up a fresh machine if needed and builds the signed app bundle. On a desktop session
# (DISPLAY set) it then starts Quorvel; without a display it runs a dictation demo: on a
# private X server and sound server, Quorvel dictates SelfTest.wav into a text field while
# the hotkey is held; it prints what was typed and saves screenshots in build/release/demo-shots.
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
cmake --build build/release -j "$(nproc)" --target quorvel_dictation_demo
exec build/release/tests/e2e/quorvel_dictation_demo build/release/demo-shots
