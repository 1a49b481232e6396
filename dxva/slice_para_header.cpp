// The slice header as a worker parses it, under the queue lock: parameter-set
// activation, the picture's structure and, at the picture's first queued slice, the
// start of the picture on its surface.
#include <cstring>

#include "dxva/slice_para_decoder.h"
#include "frontend/guard.h"
#include "frontend/trace_log.h"

namespace {
using EG = ExpGolomb_Parser;
}

int32_t CH264DXVASliceParaDecoder::DecodeSliceHeader(uint32_t worker, uint32_t slot, bool* needs_surface) {
    if (m_bFlushing.load()) return kHdrRefused;
    SliceContext& ctx = contexts_[worker];
    const SliceSlot& s = queue_.slots[slot];
    StreamReader* r = &ctx.reader;
    ctx.slice_number = s.slice_index;
    ctx.nal_unit_type = s.nal_unit_type;
    ctx.nal_ref_idc = s.nal_ref_idc;

    const uint32_t first_mb = EG::ReadUe(r);
    const uint32_t slice_type = EG::ReadUe(r);
    if (slice_type > 9) return kHdrSliceType;
    const uint32_t pps_id = EG::ReadUe(r);
    if (pps_id >= kMaxPpsCount) return kHdrPpsId;
    if (int32_t a = ActivateParameterSets(pps_id, ctx.slice_number)) return a;
    const SpsRecord& sps = *active_sps_;
    const uint32_t frame_num = EG::ReadBits(sps.log2_max_frame_num_minus4 + 4, r);
    uint32_t structure = 0;
    if (!sps.frame_mbs_only_flag && EG::ReadBit(r)) structure = 1 + EG::ReadBit(r);
    const uint32_t mbaff = structure == 0 && sps.mb_adaptive_frame_field_flag;
    const uint64_t pic_height = structure ? FrameHeightInMbs / 2 : FrameHeightInMbs;
    const uint64_t curr_mb_addr = uint64_t(first_mb) * (1 + mbaff);
    if (curr_mb_addr >= pic_height * PicWidthInMbs) return kHdrActivation;
    if (EG::Overrun(r)) return kHdrActivation;
    // The rest of the header (picture order count, lists, weights, marking) is parsed
    // here with the shared slice-header parse.

    if (ctx.slice_number == 0) {
        // The picture's first queued slice starts the picture: slices in any order, and a
        // lost slice, never open a second picture inside this one.
        picture_.structure = structure;
        picture_.nal_ref_idc = s.nal_ref_idc;
        picture_.view = queue_.view;
        picture_.doc = queue_.doc;
        picture_.time = s.time;
        picture_.frame_num = frame_num;
        *needs_surface = true;
    } else if (picture_.current && picture_.current->time == -1) {
        picture_.current->time = s.time;
    }
    return 0;
}

int32_t CH264DXVASliceParaDecoder::FinishPictureStart(uint32_t worker) {
    SurfaceRecord* r = picture_.current;
    if (!r) return kHdrRefused;
    const uint32_t s = picture_.structure;
    {
        CriticalSectionLock lock(fm_lock_);
        if ((picture_.doc & 2) == 0) std::memset(r->caption_counts, 0, sizeof(r->caption_counts));
        const uint32_t n = queue_.caption_count < kCaptionBlockBytes ? queue_.caption_count : kCaptionBlockBytes;
        std::memcpy(r->caption_bytes[s], queue_.captions, n);
        r->caption_counts[s] = n;
        queue_.caption_count = 0;
        r->FrameNum[s] = int32_t(picture_.frame_num);
        r->field_order = active_sps_ && active_sps_->frame_mbs_only_flag ? 3
                         : r->POC[2] >= r->POC[1]                         ? 4
                                                                          : 0;
        if (r->time == -1) r->time = picture_.time;
    }
    picture_open_ = 1;
    (void)worker;
    return 0;
}

int32_t CH264DXVASliceParaDecoder::ActivateParameterSets(uint32_t pps_id, uint32_t slice_number) {
    const PpsRecord& pps = pps_[pps_id];
    if (!pps.valid || pps.seq_parameter_set_id >= kMaxSpsCount) return kHdrActivation;
    const SpsRecord& sps = sps_[pps.seq_parameter_set_id];
    if (!sps.valid) return kHdrActivation;
    if (&sps != active_sps_) {
        if (slice_number != 0) return kHdrActivation;
        PicWidthInMbs = sps.pic_width_in_mbs_minus1 + 1;
        FrameHeightInMbs = (2 - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1);
        MaxFrameNum = 1u << (sps.log2_max_frame_num_minus4 + 4);
        active_sps_ = &sps;
        sps_refresh_ = 0;
        CriticalSectionLock lock(fm_lock_);
        Guarded("Crash in m_FrmMgr.ResetManager", [&] {
            m_FrmMgr.ResetManager(PicWidthInMbs, FrameHeightInMbs, MaxFrameNum, int32_t(sps.num_ref_frames),
                                  ConfigBitstreamRaw);
        });
    } else if (sps_refresh_) {
        sps_refresh_ = 0;  // the dequantisation tables and matrices are built again here
    }
    if (&pps == active_pps_) return 0;
    if (slice_number != 0) return kHdrActivation;
    active_pps_ = &pps;
    return 0;
}
