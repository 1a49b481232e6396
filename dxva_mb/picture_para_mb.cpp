// The picture-parallel decoder's use of the host macroblock layer: each worker has a
// layer of its own for its picture, and all share the first layer's record tables, so
// that direct prediction on one worker reads the tables of a co-located picture that
// another worker decoded in an earlier group. The tables of a group's records are made
// on the host's thread before the workers start (the shared list is only read while
// they run); each worker starts its picture at its first slice header, decodes the data
// of each slice after its header, and counts the macroblocks at the picture's end.
#include <new>

#include "common/guard.h"
#include "dxva/picture_para_decoder.h"
#include "dxva_mb/host_mb_layer.h"
#include "dxva_mb/mb_layer.h"

bool CH264DXVAPictureParaDecoder::PrepareHostMbTables(SurfaceRecord* record) {
    if (!host_mb_[0]) {
        for (uint32_t w = 0; w < kWorkers; ++w) {
            std::unique_ptr<HostMbLayer> l(new (std::nothrow) HostMbLayer);
            if (!l) return false;
            l->contexts[0].cavlc = new (std::nothrow) CAVLC_Parser;
            if (!l->contexts[0].cavlc) return false;
            if (w) l->tables_owner = host_mb_[0].get();
            host_mb_[w] = std::move(l);
        }
    }
    return PrepareRecordTables(*host_mb_[0], record, PicWidthInMbs, FrameHeightInMbs) != nullptr;
}

int32_t CH264DXVAPictureParaDecoder::StartHostMbPicture(uint32_t worker, const QueuedPicture& q) {
    PictureContext& c = contexts_[worker];
    HostMbLayer* l = host_mb_[worker].get();
    if (!l || !c.current || !c.active_pps) return kFmOutOfMemory;
    c.dequant.scaling_matrix_present =
        active_sps_->seq_scaling_matrix_present_flag || c.active_pps->pic_scaling_matrix_present_flag ? 1 : 0;
    SetupScalingMatrices(&c.dequant, active_sps_, c.active_pps);
    MbPictureStart start{};
    start.record = c.current;
    start.view = 0;
    start.structure = q.structure;
    start.DOC = q.DOC;
    start.sps = active_sps_;
    start.pps = c.active_pps;
    start.dequant = &c.dequant;
    start.dxva1 = (params_.mode & kAccelModeDxva1) != 0;
    start.with_residual = true;  // DXVA1 records are made at the picture's end
    if (!StartMbPicture(*l, start)) return kFmOutOfMemory;
    l->picture.rules = kPictureParallelMbRules;
    l->picture.rules.startup_drop = mb_startup_drop_;
    l->picture.decoding_error = &m_decoding_error;
    l->picture.flushing = &flushing_;
    l->picture.observer = mb_observer_;
    c.mb_picture_started = true;
    return 0;
}

void CH264DXVAPictureParaDecoder::DecodeHostMacroblocks(uint32_t worker, const QueuedPicture& q, uint32_t slice) {
    PictureContext& c = contexts_[worker];
    HostMbLayer* l = host_mb_[worker].get();
    if (!l || !c.mb_picture_started) return;
    MbLayerContext& ctx = l->contexts[0];
    const SliceHeaderSyntax& h = c.header;
    const uint32_t kind = h.slice_type_kind;
    MbSliceStart s{};
    s.slice_number = slice;
    s.slice_type = h.start.slice_type % 5;
    s.first_mb_in_slice = h.start.first_mb_in_slice;
    s.mbaff = q.structure == 0 && active_sps_->mb_adaptive_frame_field_flag ? 1 : 0;
    s.slice_groups = c.active_pps->num_slice_groups_minus1 ? 1 : 0;
    s.slice_group_change_cycle = h.slice_group_change_cycle;
    s.slice_qp = h.slice_qp;
    s.cabac_init_idc = h.cabac_init_idc;
    s.direct_spatial_mv_pred_flag = h.direct_spatial_mv_pred_flag;
    s.num_ref_idx_active[0] = kind == kSliceTypeI || kind == kSliceTypeSI ? 0 : h.num_ref_idx_active[0];
    s.num_ref_idx_active[1] = kind == kSliceTypeB ? h.num_ref_idx_active[1] : 0;
    for (uint32_t x = 0; x < 2; ++x) {
        s.list_length[x] = c.lists.length[x];
        s.list[x] = c.lists.pictures[x];
        s.list_structure[x] = c.lists.structures[x];
    }
    // Filled with the slice's lists for every B slice with temporal direct prediction.
    if (kind == kSliceTypeB && !h.direct_spatial_mv_pred_flag) s.dist_scale_factor = c.dist_scale_factor;
    StartMbSlice(*l, ctx, s);
    ctx.reader = c.slice_data;
    const uint32_t cabac = c.active_pps->entropy_coding_mode_flag;
    if (!Guarded(" Crash in CH264DXVAPictureParaDecoder::DecodeSliceData() ", [&] { DecodeSliceData(ctx, cabac); }))
        m_decoding_error = 1;
    c.mbs_done = ctx.mbs_done;
}

void CH264DXVAPictureParaDecoder::EndHostMbPicture(uint32_t worker) {
    PictureContext& c = contexts_[worker];
    HostMbLayer* l = host_mb_[worker].get();
    if (!c.current) return;
    // A picture that lacks macroblocks is not shown, and counts against its group's
    // reference picture.
    const bool complete = c.mb_picture_started && c.mbs_done == l->picture.PicSizeInMbs;
    if (!complete) m_decoding_error = 1;
    if (!complete || l->picture.not_shown.load()) {
        CriticalSectionLock lock(fm_lock_);
        c.current->flags |= kSurfNotShown;
    }
}
