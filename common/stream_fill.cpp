/*
 * Fills a block in three stretches, ordinary stores up to a 16-byte boundary, streaming stores
 * over the aligned middle and ordinary stores for the tail, or with plain memset where SSE2 is
 * absent.
 */
#include "common/stream_fill.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void FillBypassingCachesPortable(void* dst, uint8_t value, size_t bytes) { std::memset(dst, value, bytes); }

void FillBypassingCaches(void* dst, uint8_t value, size_t bytes) {
#if defined(__SSE2__)
    // Below a few lines the ordinary stores cost less than the fence.
    if (bytes < 256) {
        std::memset(dst, value, bytes);
        return;
    }
    uint8_t* d = static_cast<uint8_t*>(dst);
    // _mm_stream_si128 faults on an address that is not 16-byte aligned. An address ending in hex
    // 5 gives 11, an aligned one 0; at most 15, so bytes cannot wrap below.
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    std::memset(d, value, head);
    d += head;
    bytes -= head;
    const __m128i v = _mm_set1_epi8(char(value));
    for (; bytes >= 64; bytes -= 64, d += 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), v);
    }
    for (; bytes >= 16; bytes -= 16, d += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
    // Under 16 bytes are left: 300 from an aligned start leave 300 - 256 - 32 = 12.
    std::memset(d, value, bytes);
    _mm_sfence();
#else
    FillBypassingCachesPortable(dst, value, bytes);
#endif
}
