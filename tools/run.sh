#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds the optimised bundle and runs Quorvel's main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/setup.sh"
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
