#!/usr/bin/env bash
# Typing through the whole app on a private X server and sound server, release build, tone set;
# each writes its own section of docs/benchmarks.md.
#
#   bench/typing/run.sh typing [ROUNDS]  into a GTK field, a Qt field and xterm under openbox:
#                                        the self-test sentence once (about 70 characters) and
#                                        11 times over (about 820), ROUNDS rounds (3)
#   bench/typing/run.sh soak [COUNT]     the self-test sentence COUNT times in a row (1000)
#                                        into the scene's field, each checked exact, the app's
#                                        footprint after each
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
kind=${1:-typing}
case "$kind" in
  typing) count=${2:-3} target=quorvel_typing_bench ;;
  soak) count=${2:-1000} target=quorvel_typing_soak ;;
  *) echo "usage: $0 typing [ROUNDS] | soak [COUNT]" >&2; exit 2 ;;
esac
# The typing targets and the window manager are benchmark-only packages.
[ "$kind" = typing ] && "$root/tools/setup.sh" --bench
build=build/release
cmake --preset release -DQUORVEL_DEV_SIGNING=ON >/dev/null
cmake --build "$build" -j 3 --target "$target"
python=$(sed -n 's/^QUORVEL_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
work="$build/bench/results/typing"
mkdir -p "$work"
load=$(cut -d' ' -f1-3 /proc/loadavg)
status=0
if [ "$kind" = typing ]; then
  recording="$build/Quorvel.app/Contents/Resources/SelfTest.wav"
  sox $(for _ in $(seq 11); do echo "$recording"; done) "$work/x11.wav"
  "$build/bench/typing/quorvel_typing_bench" "$work/typing.txt" "$count" "$recording" 1 "$work/x11.wav" 11 \
    || status=$?
else
  "$build/bench/typing/quorvel_typing_soak" "$count" "$work/soak.txt" || status=$?
fi
"$python" "$root/bench/typing/write_section.py" "$kind" "$root/docs/benchmarks.md" "$work/$kind.txt" "$(nproc)" \
  "$load" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "wrote the $kind section of docs/benchmarks.md"
exit "$status"
