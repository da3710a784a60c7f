#!/usr/bin/env bash
# Makes this machine's development signing certificate and key, once, outside the repository,
# and prints the certificate's SHA-1 fingerprint (40 lowercase hex digits). With --print-dir it
# prints "<fingerprint> <folder>" instead. Running it again only prints.
#   folder: $QUORVEL_DEV_SIGNING_DIR, else ${XDG_DATA_HOME:-$HOME/.local/share}/quorvel/dev-signing
set -euo pipefail

dir=${QUORVEL_DEV_SIGNING_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/quorvel/dev-signing}
repo=$(cd "$(dirname "$0")/.." && pwd -P)

umask 077
mkdir -p "$dir"
chmod 0700 "$dir"
dir=$(cd "$dir" && pwd -P)
case "$dir/" in
  "$repo"/*) echo "refusing to keep a signing key inside the repository: $dir" >&2; exit 1 ;;
esac

if [[ ! -s $dir/cert.pem || ! -s $dir/key.pem ]]; then
  tmp=$(mktemp -d "$dir/.new.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 36500 \
    -subj "/CN=Quorvel local development" \
    -addext "basicConstraints=critical,CA:FALSE" \
    -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=codeSigning" 2>/dev/null
  # Key first: a key without certificate is made again next time, never the reverse.
  mv "$tmp/key.pem" "$dir/key.pem"
  mv "$tmp/cert.pem" "$dir/cert.pem"
fi

fingerprint=$(openssl x509 -in "$dir/cert.pem" -outform DER | sha1sum | cut -d' ' -f1)
if [[ ${1:-} == --print-dir ]]; then
  echo "$fingerprint $dir"
else
  echo "$fingerprint"
fi
