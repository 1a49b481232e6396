#!/usr/bin/env bash
# The suite's damaged-stream test over every corpus stream instead of its sample (by hand,
# not in CI): each stream cut short, with bits flipped, with units dropped and repeated,
# fed by access units, in random pieces and byte by byte on 1 and 8 processors, then a
# clean copy that must decode as the reference once the hidden run after its IDR picture
# has passed (streams the manifest marks exact).
#   scripts/damage_sweep.sh [SEED] [PARALLEL]              (default: the suite's seed, 4)
# A different SEED gives different damage. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${1:-}
parallel=${2:-4}
"$(pwd)/scripts/setup.sh" >/dev/null

export QB_DAMAGE_STREAMS=all
[ -n "$seed" ] && export QB_DAMAGE_SEED=$seed
export GTEST_TOTAL_SHARDS=$parallel
logs=$(mktemp -d)
pids=()
for ((i = 0; i < parallel; i++)); do
  GTEST_SHARD_INDEX=$i build/test_decoder --gtest_filter='*DamagedStreamCorpus.*' >"$logs/$i.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
cat "$logs"/*.log | grep -E '^\[  FAILED  \]|Failure|Expected|Which is|actual|damaged stream run' | sort -u || true
echo "damage_sweep.sh: $(cat "$logs"/*.log | grep -c '^\[       OK \]') streams passed, $(cat "$logs"/*.log |
  grep -E '^\[  FAILED  \].*DamagedStreamCorpus\..*GetParam\(\) = [^ ]*$' | sort -u | wc -l) failed (logs: $logs)"
exit $status
