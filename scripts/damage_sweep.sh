#!/usr/bin/env bash
# The suite's damaged-stream tests over every corpus stream instead of their sample (by
# hand, not in CI): each stream cut short, with bits flipped, with units dropped and
# repeated, fed by access units, in random pieces and byte by byte on 1 and 8
# processors, then a clean copy that must decode as the reference once the hidden run
# after its IDR picture has passed (streams the manifest marks exact); and field, MBAFF
# and frame streams spliced under one SPS id, damaged the same ways, at every skip level.
#   scripts/damage_sweep.sh [SEED] [PARALLEL] [MINUTES]     (default: the suite's seed, 4)
# A different SEED gives different damage. With MINUTES, sweeps with seeds SEED, SEED+1,
# ... follow each other until the time is up (a campaign). QB_SANITIZE (e.g.
# address,undefined) runs it in a sanitizer tree of its own, build-sweep-<sanitizers>,
# which is made first; QB_SWITCH_RUNS sets the spliced runs per sweep (default 200).
# Prints the figures (sweeps, decoder runs, time, sanitizer reports); exits non-zero on
# any failure or report.
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${1:-20261226}
parallel=${2:-4}
minutes=${3:-0}

if [ -n "${QB_SANITIZE:-}" ]; then
  tree=build-sweep-${QB_SANITIZE//,/-}
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_SANITIZE="$QB_SANITIZE" -DQB_BUILD_BENCH=OFF >/dev/null
  ninja -C "$tree" -j"${QB_JOBS:-4}" test_decoder >/dev/null
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
  export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
else
  tree=build
  "$(pwd)/scripts/setup.sh" >/dev/null
fi

export QB_DAMAGE_STREAMS=all
export QB_SWITCH_RUNS=${QB_SWITCH_RUNS:-200}
export GTEST_TOTAL_SHARDS=$parallel
logs=$(mktemp -d)
start=$(date +%s)
deadline=$((start + minutes * 60))
status=0
sweeps=0
while :; do
  export QB_DAMAGE_SEED=$((seed + sweeps))
  # A campaign's last sweep is cut at the deadline: the tests it finished count.
  limit=$((deadline - $(date +%s)))
  [ "$minutes" = 0 ] && limit=86400
  pids=()
  for ((i = 0; i < parallel; i++)); do
    GTEST_SHARD_INDEX=$i timeout "$limit" "$tree/test_decoder" --gtest_filter='*DamagedStreamCorpus*' \
      >"$logs/$sweeps-$i.log" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do
    rc=0
    wait "$p" || rc=$?
    [ "$rc" = 0 ] || [ "$rc" = 124 ] || { status=1; echo "damage_sweep.sh: seed $QB_DAMAGE_SEED failed"; }
  done
  sweeps=$((sweeps + 1))
  [ "$(date +%s)" -lt "$deadline" ] || break
done
cat "$logs"/*.log | grep -E '^\[  FAILED  \]|Failure|Expected|Which is|actual|damaged stream run .*bound|SUMMARY: |ERROR: ' |
  sort | uniq -c | sort -rn | head -40 || true
runs=$(cat "$logs"/*.log | sed -n 's/^damaged stream \(switch \)\{0,1\}runs: \([0-9]*\)$/\2/p' | paste -sd+ | bc)
reports=$(cat "$logs"/*.log | grep -cE 'ERROR: (Address|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer' || true)
echo "damage_sweep.sh: $sweeps sweeps (seeds $seed to $((seed + sweeps - 1))) in $((($(date +%s) - start) / 60)) min," \
  "${runs:-0} decoder runs, $(cat "$logs"/*.log | grep -c '^\[       OK \]') tests passed," \
  "$(cat "$logs"/*.log | grep -c '^\[  FAILED  \].*(.*ms)$') failed, $reports sanitizer reports (logs: $logs)"
[ "$reports" = 0 ] || status=1
exit $status
