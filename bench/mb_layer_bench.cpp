// Macroblock layer over a whole CAVLC stream and a whole CABAC stream (1920x1080, I/P/B,
// 8x8 transform): the software decoder with one worker, every NAL unit fed as the host
// does, pictures taken back at once. Until reconstruction is in, this is the speed of
// parsing (macroblock layer, slice headers, picture buffer); items are macroblocks.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"

namespace {

std::vector<uint8_t> ReadStream(const char* name) {
    const std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.rfind('/')) + "/../tests/streams/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Offsets of the 00 00 01 start codes.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) at.push_back(i);
    return at;
}

void TakeOutput(H264Decoder* d, uint32_t request, int64_t* pictures) {
    for (;;) {
        SwDecodeRecord r{};
        r.request = request;
        r.start_time = -1;
        d->DecodeInput(&r);
        if (r.result == 0) return;
        ++*pictures;
        d->ReleaseFrame(r.dpb_index);
    }
}

void BM_StreamOneWorker(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> stream = ReadStream(name);
    const std::vector<size_t> units = StartCodes(stream);
    if (units.empty()) {
        state.SkipWithError("stream missing");
        return;
    }
    std::vector<uint8_t> unit;
    int64_t pictures = 0;
    for (auto _ : state) {
        SetProcessorCountOverride(1);
        H264Decoder* d = new H264Decoder;
        d->Init(1920, 1080);
        ClearProcessorCountOverride();
        for (size_t i = 0; i < units.size(); ++i) {
            const size_t end = i + 1 < units.size() ? units[i + 1] : stream.size();
            unit.assign(stream.begin() + ptrdiff_t(units[i]), stream.begin() + ptrdiff_t(end));
            SwDecodeRecord r{};
            r.data = unit.data();
            r.size = uint32_t(unit.size());
            r.start_time = int64_t(i);
            r.request = kSwRequestUnits;
            d->DecodeInput(&r);
            TakeOutput(d, kSwRequestOutput, &pictures);
        }
        SwDecodeRecord end{};
        end.request = kSwRequestEndOfStream;
        end.start_time = -1;
        d->DecodeInput(&end);
        TakeOutput(d, kSwRequestDrainOutput, &pictures);
        d->Uninit();
        delete d;
    }
    state.SetItemsProcessed(pictures * (1920 / 16) * (1088 / 16));
    state.counters["pictures"] = benchmark::Counter(double(pictures), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_StreamOneWorker, Cavlc, "bench_cavlc_1920x1080.264")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StreamOneWorker, Cabac, "bench_high_1920x1080.264")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
