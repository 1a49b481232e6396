// Sequence and picture parameter sets of the slice-parallel decoder: parsed with the
// shared parsers, stored by the accelerated rules (an identical re-sent active set
// changes nothing and waits for nothing).
#include <cstring>

#include "common/aligned_memory.h"
#include "h264/pps.h"
#include "h264/sps.h"
#include "dxva/slice_para_decoder.h"
#include "common/trace_log.h"

namespace {
using EG = ExpGolomb_Parser;
}

int32_t CH264DXVASliceParaDecoder::StoreSps(StreamReader* rbsp) {
    // The id and the four constraint bits after constraint_set3_flag, read ahead.
    StreamReader peek = *rbsp;
    EG::ReadBits(8, &peek);
    const uint32_t flags = EG::ReadBits(8, &peek);
    EG::ReadBits(8, &peek);
    if (EG::ReadUe(&peek) >= kMaxSpsCount) return kHdrSpsId;
    const bool mvc = mvc_output_.load() != 0;
    if (!mvc && (flags & 0x0F) != 0) return kHdrRefused;

    SpsRecord sps{};
    MvcViewInfo views = mvc_;
    views.mvc_mode = mvc;
    if (DecodeSPS(rbsp, &sps, &views) != 0) return kHdrRefused;
    if (sps.chroma_format_idc != 1) {
        // The accelerators are configured for 8-bit 4:2:0 pictures.
        TraceLog(3, "[HW] DecodeSPS: chroma_format_idc=%u not supported (8-bit 4:2:0 only)", sps.chroma_format_idc);
        return kHdrRefused;
    }
    mvc_ = views;
    TraceLog(4, "[HW] DecodeSPS.profile_idc=%d,ref_num=%d,width_mbs=%d,height_mbs=%d,frame_only=%d,MBAFF=%d",
             int(sps.profile_idc), int(sps.num_ref_frames), int(sps.pic_width_in_mbs_minus1 + 1),
             int(sps.pic_height_in_map_units_minus1 + 1), int(sps.frame_mbs_only_flag),
             int(sps.mb_adaptive_frame_field_flag));
    SpsRecord& slot = sps_[sps.seq_parameter_set_id];
    if (slot.valid && &slot == active_sps_) {
        if (std::memcmp(&slot, &sps, sizeof(sps)) == 0) return 0;
        WaitUntilIdle();
        if (slot.pic_width_in_mbs_minus1 != sps.pic_width_in_mbs_minus1 ||
            slot.pic_height_in_map_units_minus1 != sps.pic_height_in_map_units_minus1 ||
            slot.log2_max_frame_num_minus4 != sps.log2_max_frame_num_minus4 ||
            slot.num_ref_frames != sps.num_ref_frames || slot.frame_mbs_only_flag != sps.frame_mbs_only_flag)
            active_sps_ = nullptr;
        else
            sps_refresh_ = 1;
    } else {
        WaitUntilIdle();
    }
    slot = sps;
    return 0;
}

int32_t CH264DXVASliceParaDecoder::StorePps(StreamReader* rbsp) {
    StreamReader peek = *rbsp;
    if (EG::ReadUe(&peek) >= kMaxPpsCount) return kHdrPpsId;
    PpsRecord pps{};
    const int32_t r = DecodePPS(rbsp, &pps, sps_, mvc_output_.load());
    if (r != 0) {
        AlignedFree(pps.slice_group_id);
        return kHdrRefused;
    }
    PpsRecord& slot = pps_[pps.pic_parameter_set_id];
    if (slot.valid && &slot == active_pps_ && std::memcmp(&slot, &pps, sizeof(pps)) == 0) {
        AlignedFree(pps.slice_group_id);
        return 0;
    }
    WaitUntilIdle();
    const int32_t copied = CopyPpsRecord(&slot, &pps);
    AlignedFree(pps.slice_group_id);
    active_pps_ = nullptr;
    return copied == 0 ? 0 : kHdrRefused;
}
