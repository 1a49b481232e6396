// libFuzzer target: one NAL unit (SPS, PPS, SEI, slice or any other) put into a valid
// stream whose parameter sets the decoder already holds (layout in
// tests/support/fuzz_host.h).
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_host.h"

namespace {
const std::vector<UnitFuzzBase>& Bases() {
    static const std::vector<UnitFuzzBase> bases = LoadUnitFuzzBases(QB_TEST_STREAMS_DIR);
    return bases;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (Bases().empty()) {
        fprintf(stderr, "unit_fuzzer: no base streams in %s\n", QB_TEST_STREAMS_DIR);
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const LibraryExports lib{CreateH264Decoder, H264CreateDecoder};
    const std::string fault = RunUnitFuzzInput(lib, Bases(), data, size);
    if (!fault.empty()) {
        fprintf(stderr, "unit_fuzzer: %s\n", fault.c_str());
        abort();
    }
    return 0;
}
