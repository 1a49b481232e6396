#!/usr/bin/env bash
# Builds the library and the host program when missing or out of date, and decodes one
# stream with the host program:
#   scripts/decode.sh INPUT OUTPUT [qbh264dec options...]
# Set-up progress goes to stderr; the host program's report to stdout.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: scripts/decode.sh INPUT OUTPUT [qbh264dec options...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
input="$1"
output="$2"
shift 2
"$root/scripts/setup.sh" --decoder >&2
exec "$root/build/qbh264dec" --full-quality --md5 "$@" -o "$output" "$input"
