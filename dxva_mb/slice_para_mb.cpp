// The slice-parallel decoder's use of the host macroblock layer (macroblock
// configurations): the layer's picture start, called with the picture's start under the
// queue lock before any worker can take a further slice of the picture, and the slice
// data of each slice on the worker that parsed its header.
#include <new>

#include "common/guard.h"
#include "dxva/slice_para_decoder.h"
#include "dxva_mb/host_mb_layer.h"
#include "dxva_mb/mb_layer.h"

void HostMbLayerDeleter::operator()(HostMbLayer* layer) const { delete layer; }

int32_t CH264DXVASliceParaDecoder::StartHostMbPicture() {
    if (!host_mb_) {
        host_mb_.reset(new (std::nothrow) HostMbLayer);
        if (!host_mb_) return kFmOutOfMemory;
        for (uint32_t w = 0; w < 2; ++w) {
            host_mb_->contexts[w].cavlc = new (std::nothrow) CAVLC_Parser;
            if (!host_mb_->contexts[w].cavlc) return kFmOutOfMemory;
        }
    }
    HostMbLayer& l = *host_mb_;
    MbPictureStart start{};
    start.record = picture_.current;
    start.view = picture_.view;
    start.structure = picture_.structure;
    start.DOC = picture_.doc;
    start.sps = active_sps_;
    start.pps = active_pps_;
    start.dequant = &dequant_;
    start.dxva1 = (params_.mode & kAccelModeDxva1) != 0;
    start.with_residual = !start.dxva1;
    if (!StartMbPicture(l, start)) return kFmOutOfMemory;
    l.picture.rules = kSliceParallelMbRules;
    l.picture.rules.startup_drop = mb_startup_drop_;
    l.picture.decoding_error = &m_decoding_error;
    l.picture.flushing = &m_bFlushing;
    l.picture.observer = mb_observer_;
    return 0;
}

void CH264DXVASliceParaDecoder::DecodeHostMacroblocks(uint32_t worker) {
    HostMbLayer* l = host_mb_.get();
    if (!l || !l->picture.current || worker >= 2) return;
    SliceContext& sc = contexts_[worker];
    MbLayerContext& ctx = l->contexts[worker];
    MbSliceStart s{};
    // The header records grow with the picture under the queue lock, and the slice's
    // start may build the picture's slice-group map that both workers read.
    {
        CriticalSectionLock lock(queue_lock_);
        const AccelSliceHeaderRecord& rec = SliceRecord(sc.slice_number);
        s.slice_type = uint32_t(rec.slice_type);
        s.first_mb_in_slice = rec.first_mb_in_slice;
        s.list_structure[0] = rec.ref_structure[0];
        s.list_structure[1] = rec.ref_structure[1];
        const SliceHeaderSyntax& h = sc.header;
        s.slice_number = sc.slice_number;
        s.mbaff = (sc.slice_flags & kSliceFlagMbaff) != 0;
        s.slice_groups = (sc.slice_flags & kSliceFlagSliceGroups) != 0;
        s.slice_group_change_cycle = h.slice_group_change_cycle;
        s.slice_qp = h.slice_qp;
        s.cabac_init_idc = h.cabac_init_idc;
        s.direct_spatial_mv_pred_flag = h.direct_spatial_mv_pred_flag;
        for (uint32_t x = 0; x < 2; ++x) {
            s.num_ref_idx_active[x] = sc.num_ref_idx_active[x];
            s.list_length[x] = sc.lists.length[x];
            s.list[x] = sc.lists.pictures[x];
        }
        // Filled with the slice's lists for every B slice with temporal direct prediction.
        if (s.slice_type == 1 && !h.direct_spatial_mv_pred_flag) s.dist_scale_factor = sc.dist_scale_factor;
        StartMbSlice(*l, ctx, s);
    }
    ctx.reader = sc.reader;
    const uint32_t cabac = l->picture.current_pps->entropy_coding_mode_flag;
    if (!Guarded(" Crash in CH264DXVASliceParaDecoder::DecodeSliceData() ", [&] { DecodeSliceData(ctx, cabac); }))
        m_decoding_error = 1;
    sc.mbs_done = ctx.mbs_done;
    if (l->picture.not_shown.load()) {
        CriticalSectionLock lock(fm_lock_);
        l->picture.current->flags |= kSurfNotShown;
    }
}
