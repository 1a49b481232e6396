/*
 * Copies a NAL unit into a growing buffer, where AnnexbNALU converts it in place, and sets a bit
 * reader behind its header byte.
 */
#include "dxva/rbsp_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/aligned_memory.h"
#include "common/nal_reader.h"

RbspBuffer::~RbspBuffer() { AlignedFree(data_); }

bool RbspBuffer::Convert(const uint8_t* unit, uint32_t size, uint32_t max_escaped, uint32_t* nal_ref_idc,
                         uint32_t* nal_unit_type, StreamReader* reader) {
    // A unit cut at max_escaped does not stop at its real end, so zeros there may be data and are
    // kept.
    const bool whole = size <= max_escaped;
    const uint32_t n = whole ? size : max_escaped;
    // Freeing before allocating is enough, since no earlier content is kept.
    if (capacity_ < n + 8) {
        AlignedFree(data_);
        capacity_ = std::max<uint32_t>(n + 8, 4096);
        data_ = AlignedAlloc(capacity_);
        if (!data_) {
            // Zero capacity makes the next call allocate again.
            capacity_ = 0;
            return false;
        }
    }
    std::memcpy(data_, unit, n);
    NaluRecord rec{};
    rec.buffer = data_;
    rec.available = n;
    AnnexbNALU nalu;
    if (nalu.NextUnit(&rec) <= 0 || rec.payload_length < 1) return false;
    if (data_[0] > 128) return false;
    *nal_ref_idc = rec.nal_ref_idc;
    *nal_unit_type = rec.nal_unit_type;
    uint32_t length = rec.payload_length;
    if (whole) length = StripTrailingZeros(data_, length);
    *reader = StreamReader{};
    reader->start = data_ + 1;
    reader->length = length - 1;
    ExpGolomb_Parser::InitReader(reader);
    return true;
}
