// The calling thread's reading of a slice header: new-picture detection, picture order
// count and DOC, marking of the previous picture, frame_num gaps, and the syntax that
// list building and marking need.
#include "common/trace_log.h"
#include "decoder/h264_decoder.h"
#include "dpb/ref_pic_manager.h"
#include "h264/poc.h"
#include "h264/slice_header.h"

namespace {

// A list of the header into the words list modification reads: idc and its one value
// per operation, ended by 3 unless all 32 are used.
void KeepModification(const RefPicListModification& m, uint32_t* idc, uint32_t* arg) {
    for (uint32_t i = 0; i < m.count; ++i) {
        const RefPicListModificationOp& op = m.ops[i];
        idc[i] = op.modification_of_pic_nums_idc;
        arg[i] = idc[i] <= 1 ? op.abs_diff_pic_num_minus1 : idc[i] == 2 ? op.long_term_pic_num
                                                                        : op.abs_diff_view_idx_minus1;
    }
    if (m.count < kMaxModificationOps) idc[m.count] = 3;
}

// The marking operations into the words marking reads, ended by 0 unless all 32 are
// used; true when one of them is operation 5.
bool KeepMarking(const DecRefPicMarking& m, uint32_t* ops, uint32_t* args) {
    bool mmco5 = false;
    for (uint32_t i = 0; i < m.count; ++i) {
        const MemoryManagementOp& e = m.ops[i];
        const uint32_t op = e.memory_management_control_operation;
        ops[i] = op;
        args[i] = op == 1   ? e.difference_of_pic_nums_minus1
                  : op == 2 ? e.long_term_pic_num
                  : op == 3 ? PackMmco3Arg(e.difference_of_pic_nums_minus1, e.long_term_frame_idx)
                  : op == 4 ? e.max_long_term_frame_idx_plus1
                  : op == 6 ? e.long_term_frame_idx
                            : 0;
        mmco5 |= op == 5;
    }
    if (m.count < kMaxModificationOps) ops[m.count] = 0;
    return mmco5;
}

}  // namespace

int32_t H264Decoder::AnalyzeSlice(DecoderThreadContext* ctx, StreamReader* rd, uint32_t idr, uint32_t vflag,
                                  uint32_t nal_ref_idc, int32_t* new_sps, int32_t* status, int32_t* slice_kind_out,
                                  int32_t* pps_id_out) {
    *status = -1;
    *new_sps = -1;
    SliceHeaderSyntax h;
    SliceStartKeys& keys = h.start;
    keys = SliceStartKeys{};
    keys.idr = uint8_t(idr);
    keys.nal_ref_idc = uint8_t(nal_ref_idc);
    ReadSliceHeaderIds(rd, &keys);
    const uint32_t slice_type = keys.slice_type;
    const uint32_t pps_id = keys.pic_parameter_set_id;
    if (slice_type > 9 || pps_id >= kMaxPpsCount) return 0;
    const int32_t kind = int32_t(slice_type > 4 ? slice_type - 5 : slice_type);
    // SP and SI slices are not decoded; the worker would refuse them.
    if (kind > kSliceI) return 0;
    *slice_kind_out = kind;
    *pps_id_out = int32_t(pps_id);
    const PpsRecord* pps = &pps_table[pps_id];
    if (!pps->valid || pps->seq_parameter_set_id >= kMaxSpsCount) return 0;
    SpsRecord* sps = &sps_table[pps->seq_parameter_set_id];
    if (!sps->valid || sps->pic_order_cnt_type > 2) return 0;
    const int32_t sps_change = sps != active_sps ? int32_t(pps->seq_parameter_set_id) : -1;

    // The front of the header into locals: nothing changes until the slice is known to
    // be usable.
    const SliceHeaderSets sets = SliceHeaderSetsOf(*sps, *pps);
    ReadSliceStartFields(rd, sets.sps, sets.pps, &keys);
    const int32_t fn = int32_t(keys.frame_num);
    const int32_t fp = keys.field_pic_flag;
    const int32_t bf = keys.bottom_field_flag;
    const int32_t pic_id = idr ? int32_t(keys.idr_pic_id) : idr_pic_id;
    // redundant_pic_cnt keeps the rest of the header in step with the worker's parse;
    // redundant coded slices are dropped (the primary ones are decoded).
    if (!ReadRedundantPicCnt(rd, sets, &h) || h.redundant_pic_cnt != 0) return 0;

    // New picture: the first slice of a new primary coded picture (clause 7.4.1.2.4), a
    // change of view, or a slice that names another sequence.
    const bool is_new = stream.doc_counter < 0 || sps_change != -1 || int32_t(vflag) != prev_view_flag ||
                        BeginsNewPicture(last_slice, keys);

    const bool frame_num_changed = fn != last_frame_num;
    if (idr) last_frame_num = fn;
    const int32_t old_field = field_pic_flag;
    const int32_t old_structure = structure;
    const bool parity_changed = fp && bf != bottom_field_flag;
    frame_num = fn;
    field_pic_flag = fp;
    if (!sps->frame_mbs_only_flag) bottom_field_flag = bf;
    structure = fp ? (bf ? 2 : 1) : 0;
    mbaff_flag = sps->mb_adaptive_frame_field_flag && !fp ? 1 : 0;
    idr_pic_id = pic_id;
    last_slice = keys;
    prev_view_flag = int32_t(vflag);
    *new_sps = sps_change;

    int32_t result = 0;
    if (is_new) {
        if (!vflag) {
            if (picture_has_mmco5) {
                ResetPocAfterMmco5(&poc_state, old_structure, {top_poc, bottom_poc, this_poc});
                gap_frame_num = 0;
                prev_ref_frame_num = 0;
            }
            picture_has_mmco5 = 0;
            const PocSliceFields fields = {fn,
                                           fp,
                                           bf,
                                           int32_t(keys.pic_order_cnt_lsb),
                                           keys.delta_pic_order_cnt_bottom,
                                           {keys.delta_pic_order_cnt[0], keys.delta_pic_order_cnt[1]},
                                           idr,
                                           nal_ref_idc};
            PicOrderCounts counts = {top_poc, bottom_poc, this_poc};
            if (ComputePoc(*sps, fields, &poc_state, &counts) < 0) return 0;
            top_poc = counts.top;
            bottom_poc = counts.bottom;
            this_poc = frame_poc = counts.own;
        }
        prev_poc = this_poc;
        if (ctx->current_picture && dpb_manager) {
            CriticalSectionLock lock(DpbLock);
            dpb_manager->RefPicMarking(ctx);
            if ((stream.doc_counter & 2) == 0 && old_field && frame_num_changed && ctx->current_entry) {
                // The previous picture was a first field whose second never came (in
                // two-view decoding the first field of either view: the base view's
                // must not wait for its pair either).
                DpbEntry* e = ctx->current_entry;
                if (e->frame) e->frame->bSkipFrame.store(1, std::memory_order_relaxed);
                e->complete_fields_flag = 1;
                if ((stream.doc_counter & 1) && e->other_view) {
                    DpbEntry* base = e->other_view;
                    if (base->frame) base->frame->bSkipFrame.store(1, std::memory_order_relaxed);
                    base->complete_fields_flag = 1;
                }
            }
        }
        if (vflag) {
            stream.doc_counter += 1;
        } else if (structure == 0 || frame_num_changed || !parity_changed || (stream.doc_counter & 2) != 0 || !old_field) {
            stream.doc_counter = (stream.doc_counter + 4) & ~3;
        } else {
            stream.doc_counter += options.mvc_mode.load(std::memory_order_relaxed) ? 1 : 2;
        }
        if (stream.doc_counter == 0) stream.started_with_idr = int32_t(idr);
        TraceLog(5, "[SW] AnalyzeSlice.DOC=%d,POC=%d,SliceType=%d,IDRFlag=%d,bUseForRef=%d,skip_control=%d",
                 stream.doc_counter, this_poc, kind, idr, nal_ref_idc, options.skip_control.load(std::memory_order_relaxed));
        result = 1;
    }
    // From here on a damaged header loses the slice, but a picture begun above stays begun.
    *status = 0;

    if (!vflag) {
        if (sps->gaps_in_frame_num_value_allowed_flag) {
            // Gaps the sequence allows: "non-existing" frames fill them (clause 8.2.5.2).
            const int32_t max_fn = int32_t(1) << (sps->log2_max_frame_num_minus4 + 4);
            if (is_new && !idr && prev_ref_frame_num >= 0 && fn != prev_ref_frame_num &&
                fn != (prev_ref_frame_num + 1) % max_fn && dpb_manager && active_sps == sps) {
                TraceLog(4, "[SW] Frame num gap: cur=%d, prev_ref=%d", fn, prev_ref_frame_num);
                DrainWorkers();
                CriticalSectionLock lock(DpbLock);
                dpb_manager->FillFrameNumGap(ctx, uint32_t(prev_ref_frame_num), uint32_t(fn));
            }
        } else if (fn != 0 && fn - gap_frame_num != 1 && fn != gap_frame_num && stream.doc_counter > 20) {
            TraceLog(3, "[SW] Frame num discontinuity!! cur=%d, prev=%d", fn, gap_frame_num);
            if (dpb_manager) {
                DrainWorkers();
                CriticalSectionLock lock(DpbLock);
                dpb_manager->ResetRefsOnGap(ctx);
            }
        }
        gap_frame_num = fn;
        if (is_new && nal_ref_idc != 0) prev_ref_frame_num = fn;
    }

    // The rest as far as the marking; a refused header leaves the kept syntax as it was.
    if (ReadSliceHeaderRest(rd, sets, kSoftwareAnalysisPolicy, &h) != 0) {
        *status = -1;
        return result;
    }
    ctx->num_ref_idx_active[0] = int32_t(h.num_ref_idx_active[0]);
    ctx->num_ref_idx_active[1] = int32_t(h.num_ref_idx_active[1]);
    for (int l = 0; l < 2; ++l) KeepModification(h.modification[l], modification_op[l], modification_arg[l]);
    if (nal_ref_idc != 0) {
        const DecRefPicMarking& m = h.marking;
        if (idr) {
            ctx->no_output_of_prior_pics_flag = m.no_output_of_prior_pics_flag;
            ctx->long_term_reference_flag = m.long_term_reference_flag;
        } else {
            ctx->adaptive_ref_pic_marking_mode_flag = m.adaptive_ref_pic_marking_mode_flag;
            if (KeepMarking(m, mmco_op, mmco_arg)) {
                prev_ref_had_mmco5 = 1;
                picture_has_mmco5 = 1;
            }
        }
    }
    return result;
}
