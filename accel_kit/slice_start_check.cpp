/*
 * Parses the start of each slice header straight from the bitstream and reports differences from
 * the control records and picture parameters through the caller's callback. It first rebuilds
 * parameter sets from the picture parameters, because the header's layout depends on them, so
 * wrong parameters can also show up as an unreadable header. A second routine builds short control
 * records by scanning a buffer for start codes.
 */
#include "accel_kit/slice_start_check.h"

#include <cstring>

#include "accel_kit/sequence_buffers.h"
#include "common/emulation_prevention.h"
#include "common/stream_reader.h"
#include "h264/slice_start.h"

namespace {

// Size of the unescaped copy of a slice's start; only the first header fields are read, so the
// rest need not be copied.
constexpr uint32_t kPeekBytes = 48;

}  // namespace

void CheckSliceStarts(const DXVA_PicParams_H264& pp, const uint8_t* control, uint32_t count, bool long_form,
                      const uint8_t* bitstream, const SliceStartCheck& expect, bool intra_flag_sent) {
    SpsRecord sps_record{};
    PpsRecord pps_record{};
    // The header fields read here do not depend on weight lists, so no matrices are passed and the
    // order given is irrelevant.
    RebuildParameterSets(pp, nullptr, MatrixOrder::kZigZag, &sps_record, &pps_record);
    const SpsSliceKeys sps = SliceKeysOf(sps_record);
    const PpsSliceKeys pps = SliceKeysOf(pps_record);
    const uint32_t record = long_form ? sizeof(DXVA_Slice_H264_Long) : sizeof(DXVA_Slice_H264_Short);
    bool all_intra = true;
    bool switching = false;  // SP and SI slices: IntraPicFlag is not judged
    for (uint32_t i = 0; i < count; ++i) {
        DXVA_Slice_H264_Long s{};
        // The short record is the leading part of the long one, so one structure serves both; for
        // short records the remaining fields stay 0.
        std::memcpy(&s, control + size_t(i) * record, record);
        const uint8_t* u = bitstream + s.BSNALunitDataLocation;
        // A start code is 00 00 01 or 00 00 00 01, so the NAL header byte is at offset 3 or 4.
        const uint32_t head = u[2] == 1 ? 3 : 4;
        if (s.SliceBytesInBuffer <= head + 1) continue;
        const std::string name = "slice " + std::to_string(i);
        const uint8_t nal = u[head];
        const uint32_t skip = (nal & 31) == 20 ? 4 : 1;  // a slice extension's three bytes
        // Keeps the unsigned subtraction below above 0. With a 3-byte start code, a type-20 unit
        // needs at least 8 bytes; shorter ones are passed over without a report.
        if (s.SliceBytesInBuffer <= head + skip) continue;
        uint8_t rbsp[kPeekBytes];
        StreamReader r;
        r.start = rbsp;
        r.length = RemoveEmulationPrevention(u + head + skip, s.SliceBytesInBuffer - head - skip, rbsp,
                                             sizeof(rbsp));
        ExpGolomb_Parser::InitReader(&r);
        SliceStartKeys k{};
        // An IDR picture of its view: type 5, or a type-20 extension's non_idr_flag 0.
        k.idr = (nal & 31) == 5 || ((nal & 31) == 20 && (u[head + 1] & 0x40) == 0);
        // For example 0x65 gives type 5 and nal_ref_idc 3. Both keys come from the NAL header and
        // are set before the slice header is parsed, since its syntax depends on the IDR state.
        k.nal_ref_idc = (nal >> 5) & 3;
        if (!expect(ReadSliceHeaderIds(&r, &k) && ReadSliceStartFields(&r, sps, pps, &k),
                    name + ": its header cannot be read with the picture parameters"))
            continue;
        all_intra &= k.slice_type % 5 == 2;
        switching |= k.slice_type % 5 >= 3;
        if (long_form) {
            expect(s.first_mb_in_slice == k.first_mb_in_slice,
                   name + ": first_mb_in_slice " + std::to_string(s.first_mb_in_slice) + ", the header has " +
                       std::to_string(k.first_mb_in_slice));
            // Compared without the modulo, so 2 and 7 differ here.
            expect(s.slice_type == k.slice_type, name + ": slice_type " + std::to_string(s.slice_type) +
                                                     ", the header has " + std::to_string(k.slice_type));
        }
        expect(pp.frame_num == k.frame_num, name + ": frame_num " + std::to_string(pp.frame_num) +
                                                ", the header has " + std::to_string(k.frame_num));
        expect(GetBits(pp.wBitFields, PicParamsBits::field_pic_flag) == k.field_pic_flag,
               name + ": field_pic_flag differs from the header");
        // The bottom-field flag counts only in field pictures; a frame has to have 0.
        expect(pp.CurrPic.AssociatedFlag() == unsigned(k.field_pic_flag && k.bottom_field_flag),
               name + ": CurrPic's bottom-field flag differs from the header");
        expect(GetBits(pp.wBitFields, PicParamsBits::RefPicFlag) == (k.nal_ref_idc != 0),
               name + ": RefPicFlag differs from nal_ref_idc");
    }
    if (count && !switching && intra_flag_sent)
        expect(GetBits(pp.wBitFields, PicParamsBits::IntraPicFlag) == unsigned(all_intra),
               "IntraPicFlag differs from the picture's slice types");
}

std::vector<DXVA_Slice_H264_Short> SplitSliceUnits(const uint8_t* u, uint32_t bytes) {
    std::vector<DXVA_Slice_H264_Short> units;
    for (uint32_t k = 0; k + 3 < bytes; ++k) {
        if (u[k] != 0 || u[k + 1] != 0 || u[k + 2] != 1) continue;
        // Size 0 marks a unit that is still open. Any start code closes it, even one of another
        // NAL type: starts at 0 (type 5), 100 (type 6) and 120 (type 1) in 200 bytes give sizes
        // 100 and 80.
        if (!units.empty() && units.back().SliceBytesInBuffer == 0)
            units.back().SliceBytesInBuffer = k - units.back().BSNALunitDataLocation;
        const unsigned t = u[k + 3] & 0x1F;
        if (t == 1 || t == 5 || t == 20) units.push_back({k, 0, 0});
        // With the loop's own increment, the scan goes on at the NAL header byte.
        k += 2;
    }
    if (!units.empty() && units.back().SliceBytesInBuffer == 0)
        units.back().SliceBytesInBuffer = bytes - units.back().BSNALunitDataLocation;
    return units;
}
