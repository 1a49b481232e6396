/*
 * Cuts the byte stream into units and peeks into them. FindNextStartCode locates the next unit
 * across sample borders; the other functions take a collected unit that still begins with its
 * start code, find its payload through PayloadOffset and, where Exp-Golomb codes are parsed, work
 * on a short de-escaped copy, leaving the unit unchanged.
 */
#include "frontend/start_code.h"

#include <cstring>

#include "common/emulation_prevention.h"
#include "common/start_code_scan.h"
#include "common/stream_reader.h"

namespace {
// Every field of the new-picture test sits within the first 42 bytes of a slice header.
constexpr uint32_t kHeaderPeekBytes = 48;
}  // namespace

// Returns 0 when found, 1 when not. offset counts the bytes of data that still belong to the
// previous unit, skip is the index of the new header byte, and tailFill loses the start-code bytes
// already collected. With a tail ending 00 00 and data 01 65, tailFill drops by 2, offset is 0,
// skip is 1 and type is 5.
int32_t FindNextStartCode(const uint8_t* data, int32_t length, int32_t* offset, int32_t* type,
                          int32_t* skip, const uint8_t* tail, int32_t* tailFill) {
    // A start code split between the end of the collected bytes and this sample.
    if (tail && *tailFill >= 1 && length >= 1) {
        const int32_t n = *tailFill;
        const uint8_t* end = tail + n;
        if (n >= 3 && end[-3] == 0 && end[-2] == 0 && end[-1] == 1) {
            *tailFill -= 3;
            *offset = 0;
            *type = data[0] & 31;
            *skip = 0;
            return 0;
        }
        if (length > 1 && data[0] == 1 && n >= 2 && end[-2] == 0 && end[-1] == 0) {
            *tailFill -= 2;
            *offset = 0;
            *type = data[1] & 31;
            *skip = 1;
            return 0;
        }
        if (length > 2 && data[0] == 0 && data[1] == 1 && end[-1] == 0) {
            *tailFill -= 1;
            *offset = 0;
            *type = data[2] & 31;
            *skip = 2;
            return 0;
        }
    }
    // The header byte lies inside data too: the prefix ends before its last byte.
    if (length >= 4) {
        // A prefix in the very last three bytes is left unfound: its header byte comes with the
        // next sample, and the tail test above then completes it.
        const int32_t i = int32_t(FindStartCodePrefix(data, 0, size_t(length) - 1));
        if (i < length - 1) {
            *offset = i;
            *type = data[i + 3] & 31;
            *skip = i + 3;
            return 0;
        }
    }
    *offset = length;
    *skip = length;
    return 1;
}

// The result may equal length, when nothing follows the header byte.
int32_t PayloadOffset(const uint8_t* unit, uint32_t length) {
    if (length >= 5 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) return 5;
    if (length >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) return 4;
    return -1;
}

uint32_t CopyRbspPrefix(const uint8_t* unit, uint32_t length, uint8_t* out, uint32_t max) {
    const int32_t start = PayloadOffset(unit, length);
    if (start < 0) return 0;
    return RemoveEmulationPrevention(unit + start, length - uint32_t(start), out, max);
}

void ReadSliceStartKeys(const uint8_t* unit, uint32_t length, const ParameterSetStore& store,
                        SliceStartKeys* k) {
    std::memset(k, 0, sizeof(*k));
    const int32_t start = PayloadOffset(unit, length);
    if (start < 0) return;
    const uint8_t header = unit[start - 1];
    k->idr = (header & 31) == 5;
    k->nal_ref_idc = (header >> 5) & 3;

    uint8_t rbsp[kHeaderPeekBytes];
    StreamReader r;
    r.start = rbsp;
    r.length = CopyRbspPrefix(unit, length, rbsp, sizeof(rbsp));
    ExpGolomb_Parser::InitReader(&r);
    if (!ReadSliceHeaderIds(&r, k) || k->pic_parameter_set_id >= ParameterSetStore::kPpsSlots) return;
    const PpsSliceKeys& pps = store.pps_keys[k->pic_parameter_set_id];
    if (!store.pps_present[k->pic_parameter_set_id] || !pps.valid) return;
    const SpsSliceKeys& sps = store.sps_keys[pps.seq_parameter_set_id];
    if (!store.sps_present[pps.seq_parameter_set_id] || !sps.valid) return;
    ReadSliceStartFields(&r, sps, pps, k);
}

// An Exp-Golomb 0 is the single bit 1, so a set top bit means first_mb_in_slice is 0.
int32_t IsFirstSliceOfPicture(const uint8_t* unit, uint32_t length) {
    const int32_t start = PayloadOffset(unit, length);
    if (start < 0 || uint32_t(start) >= length) return 0;
    return (unit[start] & 0x80) ? 1 : 0;
}

uint32_t ReadSliceType(const uint8_t* unit, uint32_t length) {
    uint8_t rbsp[16];
    StreamReader r;
    r.start = rbsp;
    r.length = CopyRbspPrefix(unit, length, rbsp, sizeof(rbsp));
    ExpGolomb_Parser::InitReader(&r);
    ExpGolomb_Parser::ReadUe(&r);  // first_mb_in_slice
    const uint32_t slice_type = ExpGolomb_Parser::ReadUe(&r);
    // A cut header gives a value that matches no slice type, so TryStartPoint does not take it for
    // an intra slice.
    return ExpGolomb_Parser::Overrun(&r) ? 0xFFFFFFFFu : slice_type;
}
