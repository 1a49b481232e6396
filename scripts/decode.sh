#!/usr/bin/env bash
# Builds what is missing and decodes one stream with the host program:
#   scripts/decode.sh INPUT OUTPUT [qbh264dec options...]
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: scripts/decode.sh INPUT OUTPUT [qbh264dec options...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
input="$(realpath "$1")"
output="$2"
shift 2
"$root/scripts/setup.sh" >/dev/null
exec "$root/build/qbh264dec" --full-quality --md5 "$@" -o "$output" "$input"
