#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan, UBSan and coverage over the whole library)
# in build-fuzz/ and runs them:
#   scripts/fuzz.sh [stream|unit|both] [SECONDS] [JOBS]        (default: both 1800 2)
# Each target starts from the corpus seeds (tests/streams) and the corpus kept in
# tests/fuzz/corpus/<target>/; what it grows goes to build-fuzz/work/<target>/grown.
# Crash, leak and hang (an input over 10 s) files land in build-fuzz/work/<target>/;
# keep fixed ones in tests/fuzz/crashes/ (replayed by the suite).
#   scripts/fuzz.sh merge [stream|unit|both]
# minimises the kept corpus and the grown inputs (build-fuzz/work/<target>/grown*) of up
# to 32 KB into tests/fuzz/corpus/<target>/: inputs that add coverage to the seeds'
# only (the seeds themselves stay out of it, as they are rebuilt from the corpus
# streams each run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

command -v clang++ >/dev/null || {
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang
}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
ninja -C build-fuzz -j"${QB_JOBS:-4}" stream_fuzzer unit_fuzzer fuzz_seeds

work=build-fuzz/work
mkdir -p "$work/stream/seeds" "$work/unit/seeds"
if [ -z "$(ls -A "$work/stream/seeds")" ]; then
  build-fuzz/fuzz_seeds tests/streams "$work/stream/seeds" "$work/unit/seeds"
fi

# The largest corpus stream but the benchmark ones is 0.4 MB: seeds are not cut.
common=(-max_len=600000 -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=2048 -detect_leaks=1
  -print_final_stats=1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local target=$1 seconds=$2 jobs=$3
  local dir=$work/$target
  mkdir -p "$dir/grown" "tests/fuzz/corpus/$target"
  echo "fuzz.sh: $target for ${seconds}s with $jobs jobs (log: $dir/fuzz-*.log)"
  (cd "$dir" && "$root/build-fuzz/${target}_fuzzer" "${common[@]}" -max_total_time="$seconds" \
    -jobs="$jobs" -workers="$jobs" -artifact_prefix="$root/$dir/" \
    grown "$root/tests/fuzz/corpus/$target" seeds >/dev/null 2>&1) || true
  cat "$dir"/fuzz-*.log | grep -E "^stat::|Done [0-9]+ runs|ERROR|SUMMARY" | sort | uniq -c | sort -rn | head -20
  ls "$dir" | grep -E "^(crash|leak|timeout|oom|slow-unit)-" || echo "fuzz.sh: $target found no fault"
}

merge() {
  local target=$1
  local dir=$work/$target
  local out=tests/fuzz/corpus/$target
  mkdir -p "$out"
  rm -rf "${dir:?}/merged" "${dir:?}/candidates" "$dir/merge.ctl"
  mkdir -p "$dir/merged" "$dir/candidates"
  # Kept inputs stay small (the suite replays them, the repository holds them): only
  # those up to 32 KB are candidates.
  find "$out" "$dir"/grown* -type f -size -32769c -exec cp -t "$dir/candidates" {} +
  # The seeds go in first, so that what they already cover needs no input of its own;
  # they leave again afterwards.
  cp "$dir/seeds"/* "$dir/merged"/
  # Coverage edges only (no hit counts): a few hundred inputs rather than thousands.
  build-fuzz/${target}_fuzzer "${common[@]}" -use_counters=0 -merge=1 -merge_control_file="$dir/merge.ctl" \
    "$dir/merged" "$dir/candidates" >"$dir/merge.log" 2>&1
  for f in "$dir/seeds"/*; do rm -f "$dir/merged/$(basename "$f")"; done
  rm -f "$out"/*
  cp "$dir/merged"/* "$out"/ 2>/dev/null || true
  echo "fuzz.sh: $out holds $(ls "$out" | wc -l) inputs, $(du -sh "$out" | cut -f1)"
}

mode=${1:-both}
if [ "$mode" = merge ]; then
  what=${2:-both}
  [ "$what" = both ] && set -- stream unit || set -- "$what"
  for t in "$@"; do merge "$t"; done
  exit 0
fi
seconds=${2:-1800}
jobs=${3:-2}
case $mode in
  stream | unit) run "$mode" "$seconds" "$jobs" ;;
  both)
    run stream "$seconds" "$jobs" >"$work/stream.summary" &
    run unit "$seconds" "$jobs" >"$work/unit.summary" &
    wait
    cat "$work/stream.summary" "$work/unit.summary"
    ;;
  *)
    echo "usage: scripts/fuzz.sh [stream|unit|both] [SECONDS] [JOBS] | merge [stream|unit|both]" >&2
    exit 2
    ;;
esac
