#!/usr/bin/env bash
# make install / make uninstall in a temporary HOME, from an already built bundle: exactly the
# bundle, the desktop entry and the icon appear and go again; the installed app's engine admits
# the installed app; a broken model set is refused and changes nothing; a good one is
# installed, signed again and used.
#   install_test.sh <source dir> <build dir>
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
"$app/Contents/MacOS/Quorvel" --self-test >"$work/selftest.log" 2>&1 || { cat "$work/selftest.log"; fail "self-test"; }

# A model set that does not match its manifest: refused with the reason, nothing changes.
before=$(cd "$app" && find . -type f -exec sha256sum {} + | sort)
cp -r "$build/tools/bundle/model_sets/tone" "$work/bad"
echo "extra" >>"$work/bad/vocab.json"
if run_make install MODELS="$work/bad" 2>"$work/refused.log"; then fail "a broken set was installed"; fi
grep -q "vocab.json size" "$work/refused.log" || { cat "$work/refused.log"; fail "no reason given"; }
[[ "$(cd "$app" && find . -type f -exec sha256sum {} + | sort)" == "$before" ]] || fail "the refused set changed the bundle"
[[ "$(files)" == "$expected" ]] || fail "the refused set left: $(files)"

# A good set (another valid one): installed in place of the bundled one and signed again.
run_make install MODELS="$build/tools/bundle/model_sets/tone-2layer" >/dev/null
cmp -s "$engine_models/MANIFEST.json" "$build/tools/bundle/model_sets/tone-2layer/MANIFEST.json" || fail "set not installed"
"$app/Contents/MacOS/Quorvel" --self-test >"$work/selftest2.log" 2>&1 || true
grep -q "^engine: " "$work/selftest2.log" || { cat "$work/selftest2.log"; fail "the engine refused the re-signed app"; }

run_make uninstall >/dev/null
[[ -z "$(files)" ]] || fail "uninstall left: $(files)"
[[ ! -e "$HOME/.local/lib/quorvel" ]] || fail "uninstall left the app folder"
echo "install and uninstall leave exactly their files"
