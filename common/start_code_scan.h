// The search for the next 00 00 01 in a byte stream, shared by every reader that cuts
// one: the library's sample assembly and the host program's access-unit splitter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Position of the first 00 00 01 that starts at or after from and ends by end (its three
// bytes in [from, end)), or end when there is none. memchr finds each 01 byte, which in
// coded data is rare, many bytes at a time; only there are the two bytes before looked at.
inline size_t FindStartCodePrefix(const uint8_t* data, size_t from, size_t end) {
    if (end < 3 || from > end - 3) return end;
    for (size_t at = from + 2; at < end; ++at) {
        const void* one = std::memchr(data + at, 1, end - at);
        if (!one) break;
        at = size_t(static_cast<const uint8_t*>(one) - data);
        if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
    }
    return end;
}
