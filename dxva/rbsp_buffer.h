// A NAL unit of the accelerated intake converted to RBSP in a buffer of the decoder's
// own (the host's bytes stay as they are): both decoder classes read parameter sets and
// slice headers through it.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"

class RbspBuffer {
public:
    RbspBuffer() = default;
    ~RbspBuffer();
    RbspBuffer(const RbspBuffer&) = delete;
    RbspBuffer& operator=(const RbspBuffer&) = delete;

    // Copies at most max_escaped bytes of the unit (start code included), removes the
    // emulation-prevention bytes and places reader behind the NAL header byte. False
    // when memory is exhausted, the unit holds no start code and header, or its
    // forbidden_zero_bit is set.
    bool Convert(const uint8_t* unit, uint32_t size, uint32_t max_escaped, uint32_t* nal_ref_idc,
                 uint32_t* nal_unit_type, StreamReader* reader);
    // The converted unit, header byte first.
    const uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
};
