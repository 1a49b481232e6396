#!/usr/bin/env bash
# Soak run (by hand, not in CI): decodes every exact corpus stream ROUNDS times with the
# host program, each time with a random sample cut (access units, 1 byte for streams
# under 40 KB, or a random size up to 16 KB) and a random processor count, and compares every checksum
# (both views of two-view streams) with the manifest.
#   scripts/soak.sh [ROUNDS] [PARALLEL] [SEED]          (default: 50 4 $RANDOM)
# Prints one line per mismatch or failure and a summary; exits 1 on any.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-50}
parallel=${2:-4}
seed=${3:-$RANDOM}
"$root/scripts/setup.sh" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One job line per decode: file md5 md5_view1 threads sample_size.
RANDOM=$seed
for ((r = 0; r < rounds; r++)); do
  while IFS=$'\t' read -r file _ _ _ _ _ _ _ _ md5 md5_view1 compare; do
    [ "$compare" = exact ] || continue
    threads=$(((RANDOM % 8) + 1))
    size=$(stat -c %s "tests/streams/$file")
    case $((RANDOM % 4)) in
      0) cut=0 ;;
      1) if [ "$size" -lt 40000 ]; then cut=1; else cut=$(((RANDOM % 64) + 1)); fi ;;
      2) cut=$(((RANDOM % 4096) + 1)) ;;
      # At most a few pictures per sample: the host program takes pictures only between
      # data calls, and a data call whose pictures fill every picture buffer waits for
      # the host to take one.
      *) cut=$(((RANDOM % 16384) + 1)) ;;
    esac
    echo "$file $md5 $md5_view1 $threads $cut $r"
  done < <(tail -n +2 tests/streams/manifest.tsv)
done >"$work/jobs"

decode_one() {
  local file=$1 md5=$2 md5_view1=$3 threads=$4 cut=$5 round=$6
  local out=$work/$round-$file.yuv
  local args=(--full-quality --md5 --quiet --threads "$threads" -o "$out")
  [ "$cut" != 0 ] && args+=(--sample-size "$cut")
  [ "$md5_view1" != - ] && args+=(--mvc)
  local got
  if ! got=$(timeout 600 "$root/build/qbh264dec" "${args[@]}" "$root/tests/streams/$file" 2>&1); then
    echo "FAIL $file threads=$threads sample_size=$cut: exit status $?"
    rm -f "$work/$round-$file".*
    return
  fi
  rm -f "$work/$round-$file".*
  local want="md5=$md5"
  [ "$md5_view1" != - ] && want="$want md5_view1=$md5_view1"
  local have
  have=$(echo "$got" | grep -E '^md5(_view1)?=' | tr '\n' ' ' | sed 's/ $//')
  if [ "$have" != "$want" ]; then
    echo "MISMATCH $file threads=$threads sample_size=$cut: $have (want $want)"
  else
    echo ok
  fi
}
export -f decode_one
export work root

echo "soak.sh: $(wc -l <"$work/jobs") decodes, $rounds rounds, seed $seed"
xargs -P "$parallel" -L 1 bash -c 'decode_one "$@"' _ <"$work/jobs" >"$work/results"
bad=$(grep -vc '^ok$' "$work/results" || true)
grep -v '^ok$' "$work/results" || true
echo "soak.sh: $(grep -c '^ok$' "$work/results") matched, $bad failed"
[ "$bad" = 0 ]
