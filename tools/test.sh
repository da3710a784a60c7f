#!/usr/bin/env bash
# Sets up a fresh machine if needed, then builds and runs every test: the whole suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded layers again under
# ThreadSanitizer (the app's threads among them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/setup.sh"

# QUORVEL_JOBS bounds the build's and the tests' parallel jobs on a shared machine.
jobs=${QUORVEL_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan_suppressions.txt}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer: dispatch, IPC, engine client, recognition core; the app's scheduler, audio thread, cue player and dictation against the engine"
# The app's tests start their own private Xvfb, sound server and engine where they need them.
tsan_tests=(platform_dispatch_tests platform_ipc_tests shared_tests core_tests app_support_tests
  app_audio_tests app_audio_pulse_tests app_hud_tests app_desktop_pulse_tests app_dictation_tests app_dictation_engine_tests)
cmake --preset tsan >/dev/null
cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
for t in "${tsan_tests[@]}"; do
  exe=$(find build/tsan/tests -type f -name "$t" -perm -u+x | head -n 1)
  [ -n "$exe" ] || { echo "test.sh: $t was not built" >&2; exit 1; }
  echo "-- $t"
  "$exe" --gtest_brief=1
done

echo "== libFuzzer: short runs over the IPC decoders, the WAV reader, the settings file, the model set's JSON files and desktop entries"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs" --target quorvel_fuzzers
ctest --test-dir build/fuzz --output-on-failure -L fuzz
