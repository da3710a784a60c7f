#!/usr/bin/env bash
# The development certificate script and quorvel_sign_bundle() end to end: a small project
# assembles an app with a nested engine and signs it with this run's own development
# certificate; openssl then checks both signatures. HOME and XDG_DATA_HOME point into a
# temporary folder.
#   sign_bundle_cmake_test.sh <source dir> <quorvel-sign>
set -euo pipefail
source_dir=$1
sign_tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data
fail() { echo "FAIL: $*" >&2; exit 1; }

# The certificate is made once; a second run prints the same fingerprint.
script=$source_dir/tools/make-dev-signing-cert.sh
first=$("$script")
second=$("$script")
signing=$XDG_DATA_HOME/quorvel/dev-signing
[[ $first =~ ^[0-9a-f]{40}$ ]] || fail "fingerprint '$first'"
[[ $first == "$second" ]] || fail "a second run made a new certificate"
[[ $("$script" --print-dir) == "$first $signing" ]] || fail "--print-dir"
[[ $(stat -c %a "$signing") == 700 ]] || fail "folder mode $(stat -c %a "$signing")"
[[ $(stat -c %a "$signing/key.pem") == 600 ]] || fail "key mode $(stat -c %a "$signing/key.pem")"
expected=$(openssl x509 -in "$signing/cert.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' | tr A-F a-f)
[[ $first == "$expected" ]] || fail "fingerprint $first, openssl says $expected"
if QUORVEL_DEV_SIGNING_DIR=$source_dir/build/dev-signing "$script" 2>/dev/null; then
  fail "made a key inside the repository"
fi

mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(SignFixture NONE)
include("$source_dir/cmake/QuorvelSigning.cmake")
set(staged \${CMAKE_BINARY_DIR}/staged/Quorvel.app)
file(WRITE \${staged}/Contents/Info.json [[{"CFBundleIdentifier": "local.test.app", "CFBundleExecutable": "true"}]])
file(WRITE \${staged}/Contents/XPCServices/QuorvelEngine.xpc/Contents/Info.json [[{"CFBundleIdentifier": "local.test.app.engine", "CFBundleExecutable": "true"}]])
file(COPY /bin/true DESTINATION \${staged}/Contents/MacOS)
file(COPY /bin/true DESTINATION \${staged}/Contents/XPCServices/QuorvelEngine.xpc/Contents/MacOS)
set(app \${CMAKE_BINARY_DIR}/Quorvel.app)
add_custom_target(assemble ALL COMMAND \${CMAKE_COMMAND} -E copy_directory \${staged} \${app})
quorvel_sign_bundle(assemble BUNDLE \${app})
CMAKE
cmake -S "$work/project" -B "$work/build" -G Ninja -DQUORVEL_SIGN_TOOL="$sign_tool" > "$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure"; }
grep -q "^QUORVEL_LOCAL_SIGNER:STRING=$first\$" "$work/build/CMakeCache.txt" || fail "QUORVEL_LOCAL_SIGNER is not the fingerprint"
cmake --build "$work/build" > "$work/build.log" || { cat "$work/build.log"; fail "build"; }

app=$work/build/Quorvel.app
engine=$app/Contents/XPCServices/QuorvelEngine.xpc
for bundle in "$engine" "$app"; do
  signature=$bundle/Contents/_CodeSignature
  openssl cms -verify -binary -inform DER -in "$signature/CodeSignature.p7s" -content "$signature/CodeResources.json" \
    -noverify -signer "$work/signer.pem" -out /dev/null 2>/dev/null || fail "$bundle: the CMS does not verify"
  cmp -s <(openssl x509 -in "$work/signer.pem" -outform DER) <(openssl x509 -in "$signing/cert.pem" -outform DER) ||
    fail "$bundle: not signed with the development certificate"
done
nested=$(sha256sum "$engine/Contents/_CodeSignature/CodeResources.json" | cut -d' ' -f1)
grep -q "\"Contents/XPCServices/QuorvelEngine.xpc\": \"$nested\"" "$app/Contents/_CodeSignature/CodeResources.json" ||
  fail "the app does not pin the engine's manifest"
echo "1 passed, 0 failed"
