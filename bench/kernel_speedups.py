#!/usr/bin/env python3
"""Runs bench_kernels and prints, per kernel case, the median time of the portable and
of the SSE2 kernel and the speed-up, as a Markdown table.

usage: bench/kernel_speedups.py [BENCH_PROGRAM] [benchmark options ...]
   e.g. taskset -c 2 bench/kernel_speedups.py build/bench_kernels --benchmark_filter=Luma
"""
import json
import subprocess
import sys

PORTABLE, SSE2 = "portable", "sse2"


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/bench_kernels"
    options = sys.argv[2:] or ["--benchmark_min_time=0.05"]
    out = subprocess.run(
        [program, "--benchmark_format=json", "--benchmark_repetitions=5",
         "--benchmark_report_aggregates_only=true"] + options,
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"]
    print("| kernel | case | portable ns | SSE2 ns | speed-up |")
    print("|---|---|---:|---:|---:|")
    for name, portable in medians.items():
        if PORTABLE not in name:
            continue
        vector = medians.get(name.replace(PORTABLE, SSE2))
        if vector is None:
            continue
        kernel, _, rest = name.partition("/")
        case = rest.replace(PORTABLE + "/", "").replace("_" + PORTABLE, "").replace(PORTABLE, "")
        print(f"| {kernel[3:]} | {case.strip('/') or '-'} | {portable:.1f} | {vector:.1f} | "
              f"{portable / vector:.1f}x |")


if __name__ == "__main__":
    main()
