// The front end's cost per byte of a stream: the start-code search alone, and whole
// data calls (search, assembly, unit actions, hand-on) for samples cut small and large.
// The stream is synthetic: SPS, PPS, an IDR slice, then P slices of a few kilobytes
// whose payload holds no start code.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frontend/h264_mgr.h"
#include "frontend/start_code.h"

namespace {

std::vector<uint8_t> SyntheticStream() {
    // SPS (profile 77, 11x9 macroblocks, poc type 2), PPS, then slices.
    std::vector<uint8_t> s = {0, 0, 0, 1, 0x67, 0x4D, 0x00, 0x1E, 0xDA, 0x0B, 0x13, 0x90,
                              0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int i = 0; i < 400; ++i) {
        const bool idr = i == 0;
        s.insert(s.end(), {0, 0, 1, uint8_t(idr ? 0x65 : 0x41), 0x88});
        const int size = 2000 + 37 * (i % 100);
        for (int j = 0; j < size; ++j) s.push_back(uint8_t(byte(gen)));
    }
    return s;
}

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream = SyntheticStream();
    return stream;
}

void BM_FindNextStartCode(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream();
    for (auto _ : state) {
        int32_t at = 0, units = 0;
        while (at < int32_t(s.size())) {
            int32_t offset, type, skip, fill = 0;
            if (FindNextStartCode(s.data() + at, int32_t(s.size()) - at, &offset, &type, &skip, nullptr, &fill))
                break;
            at += skip + 1;
            ++units;
        }
        benchmark::DoNotOptimize(units);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_FindNextStartCode);

// Samples of state.range(0) bytes through a configured software front end.
void BM_DataCalls(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream();
    const size_t piece = size_t(state.range(0));
    IVideoDecoder* decoder = nullptr;
    CreateH264Decoder(&decoder);
    DecoderConfig config{};
    config.mode_flags = kModeSoftware;
    decoder->InitDecoder(&config);
    bool started = false;
    for (auto _ : state) {
        for (size_t at = 0; at < s.size(); at += piece) {
            InputSample in{};
            in.data = s.data() + at;
            in.length = uint32_t(std::min(piece, s.size() - at));
            in.start_time = int64_t(at);
            in.duration = 1;
            SampleOutput out{};
            decoder->DecodeSample(&in, &out);
        }
        started = started || static_cast<CH264Mgr*>(decoder)->m_pDecoder != nullptr;
        decoder->ReSetDecoder(0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    if (!started) state.SkipWithError("the stream never reached a start point");
    decoder->Delete();
}
BENCHMARK(BM_DataCalls)->Arg(7)->Arg(4096)->Arg(1 << 20);

}  // namespace
