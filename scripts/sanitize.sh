#!/usr/bin/env bash
# The sanitizer checks of scripts/test.sh, each in a tree of its own that builds only the
# test programs it runs:
# - build-tsan (ThreadSanitizer): the threaded tests: events and waits, reference and
#   progress waits, corpus streams of every picture structure and coding tool decoded
#   with 1, 2 and 8 processors, damaged streams (sequence switches under one SPS id
#   among them), a host's calls from several threads through the loaded library, and the
#   accelerated decoders' intake, slice workers and surface waits, and their macroblock
#   configurations on a few streams;
# - build-asan (AddressSanitizer with its leak check, and UBSan): what the library
#   promises a host through its exports (pictures held past the decoder that made them,
#   calls from any thread, the ends of a stream, a sequence switch after a dropped field)
#   and the lifecycle cycles (decoders made, fed, flushed, reset and deleted over and over
#   through the loaded library); the fuzz corpus replayed, the exports; accelerated
#   decoders made and deleted a thousand times; damaged streams through the accelerated
#   road's host macroblock layer and its units. Leaks are checked here rather than in a
#   LeakSanitizer tree of their own: the standalone LeakSanitizer of g++ 12 can crash in
#   its own thread registry when a process has made about a thousand threads (it reads
#   the registry unlocked while another thread's start grows it), which these tests do.
# Exits non-zero when a check fails or a sanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QB_JOBS:-4}

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_SANITIZE=thread -DQB_BUILD_BENCH=OFF >/dev/null
ninja -C build-tsan -j"$jobs" test_platform test_recon test_decoder test_frontend test_dxva
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_SANITIZE=address,undefined -DQB_BUILD_BENCH=OFF >/dev/null
ninja -C build-asan -j"$jobs" test_frontend test_dxva test_dxva_mb

streams=(main_cabac_b high_cabac_ref16_p paff_cavlc_b_temporal mbaff_cabac_b_temporal fmo1_dispersed mvc128_field)
corpus_filter=$(printf 'Exact/DecoderCorpus.*/%s:' "${streams[@]}")
# Damaged streams on 8 processors too.
damaged=(high_cavlc_8x8 mbaff_cavlc_b_spatial paff_cavlc_b_temporal slices_field_cavlc)
damaged_filter=$(printf '*DamagedStreamCorpus.*/%s:' "${damaged[@]}")

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
logs=$(mktemp -d)
names=()
pids=()
run() {
  local name=$1
  shift
  names+=("$name")
  timeout 1200 "$@" >"$logs/$name.log" 2>&1 &
  pids+=($!)
}
run tsan-platform build-tsan/test_platform
run tsan-waits build-tsan/test_recon --gtest_filter='*ReferenceWait*:*Progress*'
run tsan-corpus build-tsan/test_decoder --gtest_filter="${corpus_filter%:}"
run tsan-damaged build-tsan/test_decoder --gtest_filter="${damaged_filter}DamagedStreamCorpusSwitches.*"
run tsan-host build-tsan/test_frontend --gtest_filter='HostPromises*'
run tsan-dxva build-tsan/test_dxva --gtest_filter='-*Corpus*'
# Every accelerated configuration over streams whose pictures are dropped by rule: the
# longest run under ThreadSanitizer, so a group of its own.
run tsan-dxva-drops build-tsan/test_dxva --gtest_filter='AcceleratedDropsCorpus.*'
# Macroblock configurations: the slice workers, the execute thread and the host's thread
# over slices, fields, MBAFF and slice groups; the picture-parallel workers and submit
# thread over a wide stream.
mb_streams=(main_cabac_slices4 paff_cavlc_b_temporal mbaff_cavlc_b_spatial)
mb_filter=$(printf '*MacroblockCorpus.*/dxva?_mb_%s:' "${mb_streams[@]}")
mb_filter+='*MacroblockSliceGroupCorpus.*/dxva?_mb_fmo1_dispersed:'
run tsan-dxva-mb build-tsan/test_dxva --gtest_filter="${mb_filter}*PictureParaSubmitCorpus.*/dxva?_mb_high_cabac_1920x1080_short"
run leaks-dxva build-asan/test_dxva --gtest_filter='-*Corpus*'
run leaks-replay build-asan/test_frontend --gtest_filter='*FuzzCorpusReplay*:Exports*'
run asan-host build-asan/test_frontend --gtest_filter='HostPromises*:DecoderLifecycle.*'
run asan-host-mb build-asan/test_dxva --gtest_filter='*HostMbDamagedCorpus*'
run asan-host-mb-units build-asan/test_dxva_mb

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "sanitize.sh: ${names[$i]} passed ($(grep -c '^\[       OK \]' "$logs/${names[$i]}.log") tests)"
  else
    status=1
    echo "sanitize.sh: ${names[$i]} FAILED"
    log="$logs/${names[$i]}.log"
    report='WARNING: ThreadSanitizer|ERROR: (Leak|Address)Sanitizer|runtime error|SUMMARY|^\[  FAILED'
    if grep -qE "$report" "$log"; then
      grep -E "$report" -A12 "$log" | head -60 || true
    else
      # No sanitizer report and no failed test (a watchdog, the timeout, a crash): the
      # log's end says which, and the groups after this one are still reported.
      tail -n 20 "$log"
    fi
  fi
done
rm -rf "$logs"
exit $status
