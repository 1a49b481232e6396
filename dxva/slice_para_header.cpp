// The slice header as a worker parses it, under the queue lock: parameter-set
// activation, the picture's structure and, at the picture's first queued slice, the
// start of the picture on its surface.
#include <algorithm>
#include <cstring>

#include "common/guard.h"
#include "common/trace_log.h"
#include "dxva/accel_slice_header.h"
#include "dxva/slice_para_decoder.h"
#include "h264/poc.h"
#include "h264/slice_start.h"

// Reads one queued slice's header in stages, because later fields can be parsed only once the
// parameter sets they depend on are active; a nonzero return refuses the slice. Slice 0 must be
// parsed first: it activates the sets and fixes the order counts that later slices are held to.
// Its work is split in two: DecodeSliceHeader fills picture_ and asks for a surface, and once
// picture_.current is set, FinishPictureStart labels that surface, begins the picture and builds
// slice 0's lists. Later slices build their lists at once.
int32_t CH264DXVASliceParaDecoder::DecodeSliceHeader(uint32_t worker, uint32_t slot, bool* needs_surface) {
    if (m_bFlushing.load()) return kHdrRefused;
    SliceContext& ctx = contexts_[worker];
    const SliceSlot& s = queue_.slots[slot];
    StreamReader* r = &ctx.reader;
    ctx.slice_number = s.slice_index;
    ctx.nal_unit_type = s.nal_unit_type;
    ctx.nal_ref_idc = s.nal_ref_idc;

    SliceStartKeys k{};
    k.idr = uint8_t(queue_.idr);
    k.nal_ref_idc = uint8_t(s.nal_ref_idc);
    if (!ReadSliceHeaderIds(r, &k)) return kHdrActivation;
    if (k.slice_type > 9) return kHdrSliceType;
    // Types 5 to 9 repeat 0 to 4, so 7 becomes 2 and counts as I. Remainders 3 and 4 add no bit to
    // the mask.
    const uint32_t t = k.slice_type % 5;
    submit_.slice_type_mask |= t == 2 ? kSliceMaskI : t == 0 ? kSliceMaskP
                                                  : t == 1   ? kSliceMaskB
                                                             : 0;
    AccelSliceHeaderRecord& record = SliceRecord(ctx.slice_number);
    record.coded_slice_type = uint8_t(k.slice_type);
    record.slice_type = int8_t(t);
    record.first_mb_in_slice = k.first_mb_in_slice;
    ctx.idr = queue_.idr;
    // The id indexes pps_ in ActivateParameterSets, which does no range check of its own.
    if (k.pic_parameter_set_id >= kMaxPpsCount) return kHdrPpsId;
    if (int32_t a = ActivateParameterSets(k.pic_parameter_set_id, ctx.slice_number)) return a;
    const SpsRecord& sps = *active_sps_;
    if (!ReadSliceStartFields(r, SliceKeysOf(sps), SliceKeysOf(*active_pps_), &k)) return kHdrActivation;
    const uint32_t structure = k.field_pic_flag ? 1u + k.bottom_field_flag : 0u;
    const uint32_t mbaff = structure == 0 && sps.mb_adaptive_frame_field_flag;
    const uint64_t pic_height = structure ? FrameHeightInMbs / 2 : FrameHeightInMbs;
    // With mbaff, first_mb_in_slice counts macroblock pairs, so it is doubled. In a 120 by 68
    // frame 4079 gives 8158, below the limit of 8160, while 4080 gives 8160 and is refused. The
    // 64-bit product keeps a huge value from wrapping back into range.
    const uint64_t curr_mb_addr = uint64_t(k.first_mb_in_slice) * (1 + mbaff);
    // The flags below are only ever ORed in, so slice 0 clears both workers' contexts for the new
    // picture.
    if (ctx.slice_number == 0) contexts_[0].slice_flags = contexts_[1].slice_flags = 0;
    if (active_pps_->num_slice_groups_minus1) ctx.slice_flags |= kSliceFlagSliceGroups;
    if (mbaff) ctx.slice_flags |= kSliceFlagMbaff;
    if (curr_mb_addr >= pic_height * PicWidthInMbs) return kHdrActivation;

    // Every slice derives the picture's order counts from the state the picture began
    // with; a slice whose counts differ does not belong to the picture.
    PocSliceFields fields;
    PocFieldsOf(k, &fields);
    if (ctx.slice_number == 0) {
        // Saved before ComputePoc advances poc_state_, so that later slices can start from the
        // same point.
        poc_before_picture_ = poc_state_;
        if (ComputePoc(sps, fields, &poc_state_, &poc_counts_) != 0) return kHdrActivation;
    } else {
        PocState state = poc_before_picture_;
        // Working on copies keeps a later slice from advancing the shared state again; a count
        // that ComputePoc leaves untouched compares equal.
        PicOrderCounts counts = poc_counts_;
        if (ComputePoc(sps, fields, &state, &counts) != 0) return kHdrActivation;
        if (counts.own != poc_counts_.own || counts.top != poc_counts_.top || counts.bottom != poc_counts_.bottom) {
            TraceLog(3, "[HW] DOC=%d. slice %u has the picture order count %d, its picture %d", queue_.doc,
                     ctx.slice_number, counts.own, poc_counts_.own);
            return kHdrActivation;
        }
    }
    // The rest of the header, with the accelerated decoders' refusals.
    SliceHeaderSyntax& h = ctx.header;
    h.start = k;
    const SliceHeaderSets sets = SliceHeaderSetsOf(sps, *active_pps_);
    if (!ReadRedundantPicCnt(r, sets, &h)) return kHdrActivation;
    if (int32_t refused = ReadSliceHeaderRest(r, sets, AccelSliceHeaderPolicy(false), &h)) {
        if (refused == kHdrModification)
            TraceLog(4, "[HW] DOC=%d. Skipped: Decode_ref_list_reordering() failed, hr = 0x%x.", queue_.doc,
                     uint32_t(refused));
        return refused;
    }
    FillSliceHeaderRecord(h, *active_pps_, &record);
    if (h.pred_weight_table_present || record.implicit_weights) ctx.slice_flags |= kSliceFlagWeighted;
    if (ctx.slice_number < sets_[set_index_].slices.size()) {
        BitstreamSlice& b = sets_[set_index_].slices[ctx.slice_number];
        // The reader now stands just behind the header, so this must follow ReadSliceHeaderRest.
        // The intake appends to the set under queue_lock_, so the data address is good only while
        // that lock is held.
        b.bit_offset = SliceDataBitOffset(uint32_t(ExpGolomb_Parser::Position(r)), active_pps_->entropy_coding_mode_flag,
                                          sets_[set_index_].data + b.offset, b.size, private_guid_.load() != 0);
    }

    if (ctx.slice_number == 0) {
        // The picture's first queued slice starts the picture: slices in any order, and a
        // lost slice, never open a second picture inside this one. Its lists are built
        // once it has its surface.
        picture_.structure = structure;
        picture_.nal_ref_idc = s.nal_ref_idc;
        picture_.view = queue_.view;
        picture_.inter_view_refs[0] = queue_.inter_view_refs[0];
        picture_.inter_view_refs[1] = queue_.inter_view_refs[1];
        picture_.doc = queue_.doc;
        picture_.time = s.time;
        picture_.frame_num = k.frame_num;
        picture_.marking = MarkingOf(h, queue_.idr, s.nal_ref_idc);
        *needs_surface = true;
        // Returns without lists: the caller has to provide picture_.current and then call
        // FinishPictureStart.
        return 0;
    }
    // A time of -1 means none yet; a later slice that carries one can still supply it.
    if (picture_.current && picture_.current->time == -1) {
        CriticalSectionLock lock(fm_lock_);
        picture_.current->time = s.time;
    }
    return BuildSliceLists(worker);
}

void CH264DXVASliceParaDecoder::SetRecordPoc(SurfaceRecord* r, uint32_t structure) const {
    SetPictureOrderCounts(r, structure, poc_counts_, active_sps_ ? active_sps_->frame_mbs_only_flag : 1);
}

// Needs picture_.current and the picture_ fields left by slice 0. picture_open_ is set before the
// accelerator is called, so it stays 1 when a later step returns an error.
int32_t CH264DXVASliceParaDecoder::FinishPictureStart(uint32_t worker) {
    SurfaceRecord* r = picture_.current;
    if (!r) return kHdrRefused;
    const uint32_t s = picture_.structure;
    {
        // HandOutPicture reads these record fields under the same lock.
        CriticalSectionLock lock(fm_lock_);
        if ((picture_.doc & 2) == 0) std::memset(r->caption_counts, 0, sizeof(r->caption_counts));
        const uint32_t n = queue_.caption_count < kCaptionBlockBytes ? queue_.caption_count : kCaptionBlockBytes;
        std::memcpy(r->caption_bytes[s], queue_.captions, n);
        // Captions are kept per structure, so a second field does not overwrite the first one's
        // block; clearing the queue's count keeps them from being attached twice.
        r->caption_counts[s] = n;
        queue_.caption_count = 0;
        r->FrameNum[s] = int32_t(picture_.frame_num);
        SetRecordPoc(r, s);
        // Compares the record's order counts, so SetRecordPoc has to run first. Unless the stream
        // is frame-only (3), POC[1] = 8 and POC[2] = 9 give 4, and the reverse gives 0.
        r->field_order = active_sps_ && active_sps_->frame_mbs_only_flag ? 3
                         : r->POC[2] >= r->POC[1]                        ? 4
                                                                         : 0;
        if (r->time == -1) r->time = picture_.time;
    }
    picture_open_ = 1;
    if (HRESULT hr = BeginPicture_DXVA1(worker)) return hr;
    if (int32_t lists = BuildSliceLists(worker)) return lists;
    return ConfigBitstreamRaw == 0 ? StartHostMbPicture() : 0;
}

// Returns 0 when the sets are active. Only slice 0 may switch to another SPS or PPS entry; a later
// slice naming a different one is refused, so the sizes and tables hold for the whole picture.
int32_t CH264DXVASliceParaDecoder::ActivateParameterSets(uint32_t pps_id, uint32_t slice_number) {
    const PpsRecord& pps = pps_[pps_id];
    if (!pps.valid || pps.seq_parameter_set_id >= kMaxSpsCount) return kHdrActivation;
    const SpsRecord& sps = sps_[pps.seq_parameter_set_id];
    if (!sps.valid) return kHdrActivation;
    // Compares table entries, not contents; an SPS flagged by sps_refresh_ in the same entry takes
    // the branch below, which rebuilds the dequantisation tables but leaves the sizes and the
    // frame manager alone.
    if (&sps != active_sps_) {
        if (slice_number != 0) return kHdrActivation;
        PicWidthInMbs = sps.pic_width_in_mbs_minus1 + 1;
        // Map units are two macroblock rows high when fields are allowed: 34 units give 68 rows,
        // or 34 rows if frame_mbs_only_flag is 1.
        FrameHeightInMbs = (2 - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1);
        MaxFrameNum = 1u << (sps.log2_max_frame_num_minus4 + 4);
        active_sps_ = &sps;
        sps_refresh_ = 0;
        InitDequantTables();
        CriticalSectionLock lock(fm_lock_);
        Guarded("Crash in m_FrmMgr.ResetManager", [&] {
            m_FrmMgr.ResetManager(PicWidthInMbs, FrameHeightInMbs, MaxFrameNum, int32_t(sps.num_ref_frames),
                                  ConfigBitstreamRaw);
        });
    } else if (sps_refresh_) {
        sps_refresh_ = 0;
        InitDequantTables();
    }
    // Reached after an SPS switch too: a PPS entry that now names another SPS needs nothing more,
    // as the tables were rebuilt above.
    if (&pps == active_pps_) return 0;
    if (slice_number != 0) return kHdrActivation;
    active_pps_ = &pps;
    InitDequantTables();
    return 0;
}
