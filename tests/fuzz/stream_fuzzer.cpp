// libFuzzer target: whole streams through the product library's exports, with the
// host's choices of sample cuts, skip levels, modes and events taken from the input's
// first bytes (layout in tests/support/fuzz_host.h).
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const LibraryExports lib{CreateH264Decoder, H264CreateDecoder};
    const std::string fault = RunStreamFuzzInput(lib, data, size);
    if (!fault.empty()) {
        fprintf(stderr, "stream_fuzzer: %s\n", fault.c_str());
        abort();
    }
    return 0;
}
