#!/usr/bin/env bash
# make install / make uninstall in a temporary HOME, from an already built bundle: exactly the
# bundle, the desktop entry and the icon appear and go again; the installed app's engine admits
# the installed app; a broken model set is refused and changes nothing; a good one is
# installed, signed again and used, with its own check recording, the bundled one for a copy of
# the bundled set, or none, which the check says without failing.
#   install_test.sh <source dir> <build dir>
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d)
held=
trap '[[ -z "$held" ]] || kill $held 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }
files() { (cd "$HOME" && find . -type f ! -path './.local/lib/quorvel/Quorvel.app/*' | sort); }
run_make() { make -s -C "$src" "$@" BUILD_DIR="$build" SKIP_BUILD=1; }
id=local.brenik.quorvel
app="$HOME/.local/lib/quorvel/Quorvel.app"
engine_models="$app/Contents/XPCServices/QuorvelEngine.xpc/Contents/Resources/models"

run_make install >/dev/null
expected="./.local/share/applications/$id.desktop
./.local/share/icons/hicolor/scalable/apps/$id.svg"
[[ "$(files)" == "$expected" ]] || fail "install left: $(files)"
[[ -x "$app/Contents/MacOS/Quorvel" ]] || fail "no app executable"
desktop-file-validate "$HOME/.local/share/applications/$id.desktop" || fail "the entry does not validate"
grep -qx "Exec=\"$app/Contents/MacOS/Quorvel\"" "$HOME/.local/share/applications/$id.desktop" || fail "Exec"
# Reinstalling while a program runs from the bundle (a copy of sleep stands for the app) keeps
# that bundle's files until it ends; the next install takes them away.
previous="$HOME/.local/lib/quorvel/.previous"
cp /bin/sleep "$app/Contents/MacOS/held"
"$app/Contents/MacOS/held" 600 &
held=$!
run_make install >/dev/null
[[ ! -e "$app/Contents/MacOS/held" ]] || fail "the old bundle is still the installed one"
[[ -x "$(find "$previous" -path '*/Quorvel.app/Contents/MacOS/held')" ]] || fail "the running bundle was deleted"
[[ -x "$(find "$previous" -path '*/Quorvel.app/Contents/MacOS/Quorvel')" ]] || fail "the running bundle lost its app"
kill "$held"; wait "$held" 2>/dev/null || true; held=
run_make install >/dev/null
[[ ! -e "$previous" ]] || fail "a bundle nothing runs from was kept: $(ls "$previous")"

"$app/Contents/MacOS/Quorvel" --self-test >"$work/selftest.log" 2>&1 || { cat "$work/selftest.log"; fail "self-test"; }


# A model set that does not match its manifest: refused with the reason, nothing changes.
before=$(cd "$app" && find . -type f -exec sha256sum {} + | sort)
cp -r "$build/tools/bundle/model_sets/tone" "$work/bad"
echo "extra" >>"$work/bad/vocab.json"
if run_make install MODELS="$work/bad" 2>"$work/refused.log"; then fail "a broken set was installed"; fi
grep -q "vocab.json size" "$work/refused.log" || { cat "$work/refused.log"; fail "no reason given"; }
[[ "$(cd "$app" && find . -type f -exec sha256sum {} + | sort)" == "$before" ]] || fail "the refused set changed the bundle"
[[ "$(files)" == "$expected" ]] || fail "the refused set left: $(files)"

# A good set (another valid one): installed in place of the bundled one and signed again,
# without the other files that lie in its folder.
cp -r "$build/tools/bundle/model_sets/tone-2layer" "$work/good"
echo "not the set's" >"$work/good/notes.txt"
run_make install MODELS="$work/good" >/dev/null
cmp -s "$engine_models/MANIFEST.json" "$build/tools/bundle/model_sets/tone-2layer/MANIFEST.json" || fail "set not installed"
[[ ! -e "$engine_models/notes.txt" ]] || fail "a file the manifest does not name was installed"
[[ ! -e "$app/Contents/Resources/SelfTest.wav" ]] || fail "the bundled set's check recording stayed with another set"
# Without a recording of its own the check only asks the engine, and that it answered is no failure.
"$app/Contents/MacOS/Quorvel" --self-test >"$work/answered.log" 2>&1 || { cat "$work/answered.log"; fail "a set without a recording failed its check"; }
grep -q "the engine answered" "$work/answered.log" || { cat "$work/answered.log"; fail "the check did not say the engine answered"; }
# A copy of the bundled set keeps the bundled recording, spoken for it, and passes its check.
cp -r "$build/tools/bundle/model_sets/tone" "$work/copy"
run_make install MODELS="$work/copy" >/dev/null
[[ -e "$app/Contents/Resources/SelfTest.wav" ]] || fail "a copy of the bundled set lost its check recording"
"$app/Contents/MacOS/Quorvel" --self-test >"$work/copy.log" 2>&1 || { cat "$work/copy.log"; fail "a copy of the bundled set failed its check"; }
# A set with its own check recording brings it, with its sentence.
cp "$build/tools/bundle/model_sets/audio/self_test.wav" "$work/good/SelfTest.wav"
echo "the set's own sentence" >"$work/good/SelfTest.txt"
run_make install MODELS="$work/good" >/dev/null
cmp -s "$app/Contents/Resources/SelfTest.wav" "$work/good/SelfTest.wav" || fail "the set's check recording was not installed"
cmp -s "$app/Contents/Resources/SelfTest.txt" "$work/good/SelfTest.txt" || fail "the set's check sentence was not installed"
[[ ! -e "$engine_models/SelfTest.wav" ]] || fail "the check recording went among the model files"
"$app/Contents/MacOS/Quorvel" --self-test >"$work/selftest2.log" 2>&1 || true
grep -q "^engine: " "$work/selftest2.log" || { cat "$work/selftest2.log"; fail "the engine refused the re-signed app"; }
# --self-test holds the recording to the set's own sentence: the bundled set hears the bundled
# sentence in its recording, which is not the one this set's text names.
cp -r "$build/tools/bundle/model_sets/tone" "$work/own"
cp "$build/tools/bundle/model_sets/audio/self_test.wav" "$work/own/SelfTest.wav"
echo "the set's own sentence" >"$work/own/SelfTest.txt"
run_make install MODELS="$work/own" >/dev/null
if "$app/Contents/MacOS/Quorvel" --self-test >"$work/selftest3.log" 2>&1; then
  cat "$work/selftest3.log"; fail "the self-test passed against the set's own sentence"
fi
grep -q "does NOT match" "$work/selftest3.log" || { cat "$work/selftest3.log"; fail "the self-test did not compare"; }

# The engines the self-tests started idle on from their bundles, which stay while they run.
for exe in /proc/[0-9]*/exe; do
  [[ "$(readlink "$exe" 2>/dev/null)" == "$HOME"/* ]] || continue
  pid=${exe#/proc/}; pid=${pid%/exe}
  kill "$pid" 2>/dev/null && tail --pid="$pid" -f /dev/null
done
run_make uninstall >/dev/null
[[ -z "$(files)" ]] || fail "uninstall left: $(files)"
[[ ! -e "$HOME/.local/lib/quorvel" ]] || fail "uninstall left the app folder"

# Uninstalling while the app runs, from the installed bundle and from one an install moved
# aside, takes everything away all the same and says the app still runs; the programs keep
# running on what they hold open.
run_make install >/dev/null
cp /bin/sleep "$app/Contents/MacOS/held"
"$app/Contents/MacOS/held" 600 &
held=$!
run_make install >/dev/null
[[ -d "$previous" ]] || fail "the running bundle was not moved aside"
cp /bin/sleep "$app/Contents/MacOS/held"
"$app/Contents/MacOS/held" 600 &
held="$held $!"
run_make uninstall >"$work/uninstall.log"
[[ -z "$(files)" ]] || fail "uninstall while the app runs left: $(files)"
[[ ! -e "$HOME/.local/lib/quorvel" ]] || fail "uninstall while the app runs left: $(find "$HOME/.local/lib/quorvel" -maxdepth 3)"
grep -q "still runs" "$work/uninstall.log" || { cat "$work/uninstall.log"; fail "uninstall did not say the app still runs"; }
for pid in $held; do kill -0 "$pid" || fail "uninstall stopped a running program"; done
kill $held; wait $held 2>/dev/null || true; held=
# A bundle an earlier uninstall left aside, with no app installed, goes too; then there is
# nothing to uninstall, which is said and is no failure.
mkdir -p "$previous/old"
cp -a "$build/Quorvel.app" "$previous/old/Quorvel.app"
run_make uninstall >/dev/null
[[ ! -e "$HOME/.local/lib/quorvel" ]] || fail "uninstall left what an earlier one left: $(ls -A "$HOME/.local/lib/quorvel")"
run_make uninstall >"$work/again.log" || fail "uninstalling nothing failed"
grep -q "not installed" "$work/again.log" || { cat "$work/again.log"; fail "uninstalling nothing did not say so"; }
echo "install and uninstall leave exactly their files"
