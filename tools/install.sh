#!/usr/bin/env bash
# Installs the built, signed Quorvel.app into the user's own folders, or takes it away again:
#   install <build dir> [<model set folder>]   uninstall
# The bundle goes to ~/.local/lib/quorvel/Quorvel.app, its desktop entry (named by the app's
# desktop-file ID, its bundle identifier) to $XDG_DATA_HOME/applications, its icon to the
# hicolor theme. A model set given (its MANIFEST.json, the files it names, and its own check
# recording if it has one) is checked by the engine itself and replaces the bundled one; the
# bundle is then signed again with the build's certificate. Everything is staged
# first: a refused set or any failure leaves what is installed as it was.
set -euo pipefail

lib_dir="$HOME/.local/lib/quorvel"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}"
apps_dir="$data_dir/applications"
icon_dir="$data_dir/icons/hicolor/scalable/apps"

previous_dir="$lib_dir/.previous"

stage=
trap '[[ -z "$stage" ]] || rm -rf "$stage"' EXIT

die() { echo "install: $*" >&2; exit 1; }

identifier() {
  /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["CFBundleIdentifier"])' "$1/Contents/Info.json"
}

# MANIFEST.json and the plain file names its "files" list names, one a line; fails on a
# manifest that cannot be read or a name that is not a plain file name.
set_files() {
  /usr/bin/python3 - "$1" <<'PY' || die "the manifest $1 cannot be read"
import json, sys
files = json.load(open(sys.argv[1], encoding="utf-8"))["files"]
names = ["MANIFEST.json"] + [f["name"] for f in files]
for name in names:
    if not isinstance(name, str) or not name or name in (".", "..") or "/" in name or "\n" in name or "\0" in name:
        sys.exit("not a plain file name: %r" % (name,))
print("\n".join(names))
PY
}

cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# A value of the desktop entry's Exec key: the path as one quoted argument (the desktop entry
# rules), then with the string escapes of every value.
exec_value() {
  local arg=$1
  case $arg in *[[:cntrl:]]*) die "the install path holds a control character: $arg" ;; esac
  arg=${arg//\\/\\\\}; arg=${arg//\"/\\\"}; arg=${arg//\`/\\\`}; arg=${arg//\$/\\\$}
  arg="\"$arg\""
  arg=${arg//%/%%}
  printf '%s' "${arg//\\/\\\\}"
}

# Whether a running program's executable lies in folder $1.
in_use() {
  local exe target
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    [[ $target == "$1"/* ]] && return 0
  done
  return 1
}

# Takes away the bundles earlier installs moved aside that nothing runs from any more.
prune_previous() {
  local kept
  for kept in "$previous_dir"/*/; do
    [[ -d $kept ]] || continue
    kept=${kept%/}
    in_use "$kept" || rm -rf "$kept"
  done
  rmdir "$previous_dir" 2>/dev/null || true
}

install_app() {
  local build=$1 models=${2:-}
  local source="$build/Quorvel.app"
  [[ -f "$source/Contents/Info.json" ]] || die "no built app bundle in $build (build the target quorvel_app_bundle)"
  local id
  id=$(identifier "$source")
  [[ $id =~ ^[A-Za-z0-9][A-Za-z0-9.-]*$ ]] || die "the bundle identifier is not a desktop-file ID: $id"
  [[ $id == *.* ]] || die "the bundle identifier is not a desktop-file ID: $id"

  mkdir -p "$lib_dir" "$apps_dir" "$icon_dir"
  stage=$(mktemp -d "$lib_dir/.install.XXXXXX")
  cp -a "$source" "$stage/Quorvel.app"
  local staged="$stage/Quorvel.app"
  local engine="$staged/Contents/XPCServices/QuorvelEngine.xpc/Contents"

  if [[ -n "$models" ]]; then
    [[ -d "$models" ]] || die "$models is not a folder"
    [[ -f "$models/MANIFEST.json" && ! -L "$models/MANIFEST.json" ]] || die "$models has no MANIFEST.json"
    rm -rf "$engine/Resources/models"
    mkdir "$engine/Resources/models"
    # Only the set's own files, the manifest and what it names, and only regular files: other
    # files in the folder are not the set's, and links would reach outside the bundle.
    local names name
    names=$(set_files "$models/MANIFEST.json")
    while IFS= read -r name; do
      [[ -f "$models/$name" && ! -L "$models/$name" ]] || die "the model set in $models lacks $name; nothing was installed"
      cp -p "$models/$name" "$engine/Resources/models/"
    done <<<"$names"
    # The check recording is spoken for one set: the set's own ("SelfTest.wav" and the sentence
    # in "SelfTest.txt"); else the bundled one for the bundled set (the same manifest names the
    # same files, and the engine holds them to it below); else none, as the bundled one would
    # fail with any other set, and the check then only asks the engine for an answer.
    local resources="$staged/Contents/Resources"
    local bundled_manifest="$source/Contents/XPCServices/QuorvelEngine.xpc/Contents/Resources/models/MANIFEST.json"
    if [[ -f "$models/SelfTest.wav" && ! -L "$models/SelfTest.wav" && -f "$models/SelfTest.txt" && ! -L "$models/SelfTest.txt" ]]; then
      rm -f "$resources/SelfTest.wav" "$resources/SelfTest.txt"
      cp -p "$models/SelfTest.wav" "$models/SelfTest.txt" "$resources/"
    elif ! cmp -s "$models/MANIFEST.json" "$bundled_manifest"; then
      rm -f "$resources/SelfTest.wav" "$resources/SelfTest.txt"
    fi
    # The copy is what gets signed, so it is what the engine checks.
    local verdict
    if ! verdict=$("$engine/MacOS/QuorvelEngine" --verify-models "$engine/Resources/models" 2>&1); then
      verdict=${verdict##*$'\n'}
      die "the model set in $models was refused (${verdict#*/models: }); nothing was installed"
    fi
    local cert key
    cert=$(cache_value "$build" QUORVEL_SIGNING_CERT)
    key=$(cache_value "$build" QUORVEL_SIGNING_KEY)
    [[ -n "$cert" && -n "$key" ]] || die "the build has no signing certificate: configure it with -DQUORVEL_DEV_SIGNING=ON"
    "$build/tools/quorvel-sign" --certificate "$cert" --key "$key" "$staged" >/dev/null
  fi

  local entry="$stage/$id.desktop"
  cat > "$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quorvel
GenericName=Dictation
Comment=Hold a key, speak, and the words appear at the cursor
Exec=$(exec_value "$lib_dir/Quorvel.app/Contents/MacOS/Quorvel")
Icon=$id
Terminal=false
Categories=Utility;Accessibility;
StartupNotify=false
X-GNOME-UsesNotifications=true
ENTRY
  desktop-file-validate "$entry" || die "the desktop entry did not validate"
  cp "$staged/Contents/Resources/AppIcon.svg" "$stage/$id.svg"

  # In place: the old bundle moves aside first and stays while a program runs from it, so a
  # running app (and its engine) keeps its files; the next start uses the new bundle.
  if [[ -e "$lib_dir/Quorvel.app" ]]; then
    mkdir -p "$previous_dir"
    mv "$lib_dir/Quorvel.app" "$(mktemp -d "$previous_dir/XXXXXX")/Quorvel.app"
  fi
  mv "$staged" "$lib_dir/Quorvel.app"
  prune_previous
  mv "$stage/$id.desktop" "$apps_dir/$id.desktop"
  mv "$stage/$id.svg" "$icon_dir/$id.svg"
  echo "Installed Quorvel into $lib_dir/Quorvel.app"
}

# Takes away everything install put in place, the bundles moved aside included, whether or not
# the app runs: a running program keeps the files it has open until it ends.
uninstall_app() {
  local app="$lib_dir/Quorvel.app" bundle id=
  for bundle in "$app" "$previous_dir"/*/Quorvel.app; do
    [[ -f "$bundle/Contents/Info.json" ]] || continue
    id=$(identifier "$bundle")
    break
  done
  if [[ -z "$id" && ! -e "$lib_dir" ]]; then
    echo "Quorvel is not installed in $lib_dir"
    return 0
  fi
  # Its login item would start a program that is gone.
  [[ ! -x "$app/Contents/MacOS/Quorvel" ]] || "$app/Contents/MacOS/Quorvel" --unregister-login-item || true
  local running=
  in_use "$lib_dir" && running=1
  [[ -z "$id" ]] || rm -f "$apps_dir/$id.desktop" "$icon_dir/$id.svg"
  rm -rf "$lib_dir"
  echo "Removed Quorvel; its settings in ${XDG_CONFIG_HOME:-$HOME/.config}/quorvel stay"
  [[ -z "$running" ]] || echo "Quorvel still runs from the removed files: quit it, and nothing of it is left"
}

case ${1:-} in
  install) shift; install_app "$@" ;;
  uninstall) uninstall_app ;;
  *) die "usage: install.sh install <build dir> [<model set>] | uninstall" ;;
esac
