// What the test accelerators' tests send as a sound picture: a P picture (frame_num 1,
// a reference) of slices that refer to surface 9, with picture parameters that agree.
#pragma once

#include <cstring>
#include <vector>

#include "platform/dxva_h264.h"
#include "support/bit_writer.h"

// One P slice NAL unit with its start code, beginning at macroblock first_mb; field -1
// for a frame of a frames-only sequence, else 0 top or 1 bottom field of a sequence
// with fields.
inline std::vector<uint8_t> KitSlice(uint32_t first_mb, bool four_byte_start = false, int field = -1) {
    BitWriter w;
    // first_mb_in_slice, slice_type P (all), pic_parameter_set_id, frame_num (4 bits),
    // the field flags, pic_order_cnt_lsb (4 bits), then some of the rest.
    w.Ue(first_mb).Ue(5).Ue(0).U(4, 1);
    if (field >= 0) w.Bit(1).Bit(uint64_t(field));
    w.U(4, 2).Bits("1 0 1 1").Trailing();
    return AnnexBNal(0x41, w.bytes(), four_byte_start);
}

// Picture parameters that agree with KitSlice on target.
inline void WritePictureParams(uint8_t* bytes, uint32_t target, uint32_t feedback) {
    DXVA_PicParams_H264 pp{};
    pp.CurrPic = DXVA_PicEntry_H264::Make(target, 0);
    pp.StatusReportFeedbackNumber = feedback;
    SetBits(pp.wBitFields, PicParamsBits::frame_mbs_only_flag, 1);
    SetBits(pp.wBitFields, PicParamsBits::RefPicFlag, 1);
    pp.frame_num = 1;
    std::memset(pp.RefFrameList, 0xFF, sizeof(pp.RefFrameList));
    pp.RefFrameList[0] = DXVA_PicEntry_H264::Make(9, 0);
    pp.UsedForReferenceFlags = 3;
    std::memcpy(bytes, &pp, sizeof(pp));
}

// The long slice record of KitSlice(first_mb) at location.
inline DXVA_Slice_H264_Long KitLongSlice(uint32_t location, uint32_t bytes, uint32_t first_mb) {
    DXVA_Slice_H264_Long s{};
    s.BSNALunitDataLocation = location;
    s.SliceBytesInBuffer = bytes;
    s.first_mb_in_slice = uint16_t(first_mb);
    s.slice_type = 5;
    std::memset(s.RefPicList, 0xFF, sizeof(s.RefPicList));
    s.RefPicList[0][0] = DXVA_PicEntry_H264::Make(9, 0);
    return s;
}
