// The cost of a diagnostic line that the trace component does not want.
#include <benchmark/benchmark.h>

#include "common/trace_log.h"

static void BM_TraceLogAboveMaximum(benchmark::State& state) {
    int doc = 0;
    for (auto _ : state) {
        TraceLog(5, "[SW] slice DOC=%d", doc);
        benchmark::DoNotOptimize(++doc);
    }
}
BENCHMARK(BM_TraceLogAboveMaximum);
