// The slice-parallel decoder's use of the host macroblock layer (macroblock
// configurations): the layer's picture start, called with the picture's start under the
// queue lock before any worker can take a further slice of the picture, and the slice
// data of each slice on the worker that parsed its header.
#include <algorithm>
#include <new>

#include "common/guard.h"
#include "dxva/slice_para_decoder.h"
#include "dxva_mb/host_mb_layer.h"
#include "dxva_mb/host_mb_view.h"
#include "dxva_mb/mb_layer.h"
#include "dxva_mb/slice_para_dxva1.h"

void HostMbLayerDeleter::operator()(HostMbLayer* layer) const { delete layer; }
void SliceParaDxva1MbDeleter::operator()(SliceParaDxva1Mb* d) const { delete d; }

namespace {

Dxva1MbInput InputOf(const SliceParaDxva1Mb& d, const HostMbPicture* view,
                     const std::vector<const AccelSliceHeaderRecord*>& slices) {
    Dxva1MbInput in;
    in.picture = view;
    in.slices = slices.data();
    in.slice_count = uint32_t(slices.size());
    for (uint32_t i = 0; i < 3; ++i) in.poc[i] = d.poc[i];
    return in;
}

// The slice-data loops' hand-over after each macroblock: its records and residual into
// the worker's sets. A failure is kept for the picture's end.
void SubmitDxva1Macroblock(MbLayerContext& ctx, void* owner) {
    SliceParaDxva1Mb& d = *static_cast<SliceParaDxva1Mb*>(owner);
    const HostMbLayer* l = d.layer;
    const uint32_t w = uint32_t(&ctx - l->contexts);
    if (w >= 2 || ctx.CurrMbAddr < 0 || uint32_t(ctx.CurrMbAddr) >= d.workers[w].slice_number.size()) return;
    SliceParaDxva1Mb::Worker& worker = d.workers[w];
    const uint32_t a = uint32_t(ctx.CurrMbAddr);
    worker.slice_number[a] = int32_t(ctx.slice_number);
    const HostMbPicture view = HostMbRowView(*l, worker.slice_number.data(), (ctx.slice_flags & 0x40) != 0, a);
    const HRESULT hr = worker.sets.StageMacroblock(InputOf(d, &view, worker.slices), a, l->side.residual[a]);
    if (hr != S_OK && worker.failure == S_OK) worker.failure = hr;
}

}  // namespace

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
    // DXVA1 residuals pass through the macroblock's block on their way into the
    // accelerator's residual buffers.
    start.with_residual = true;
    if (!StartMbPicture(l, start)) return kFmOutOfMemory;
    l.picture.rules = kSliceParallelMbRules;
    l.picture.rules.startup_drop = mb_startup_drop_;
    l.picture.decoding_error = &m_decoding_error;
    l.picture.flushing = &m_bFlushing;
    l.picture.observer = mb_observer_;
    l.picture.submit_macroblock = nullptr;
    l.picture.submit_owner = nullptr;
    // DXVA1 records go out only into a frame that began.
    if (start.dxva1 && submit_.frame_begun) return StartDxva1MbPicture();
    return 0;
}

int32_t CH264DXVASliceParaDecoder::StartDxva1MbPicture() {
    HostMbLayer& l = *host_mb_;
    if (!dxva1_mb_) {
        dxva1_mb_.reset(new (std::nothrow) SliceParaDxva1Mb);
        if (!dxva1_mb_) return kFmOutOfMemory;
    }
    SliceParaDxva1Mb& d = *dxva1_mb_;
    const MbPictureState& p = l.picture;
    const uint32_t frame_mbs = p.PicWidthInMbs * p.FrameHeightInMbs;
    // About one eighteenth of the frame per submission; every macroblock below 36.
    const uint32_t threshold = frame_mbs < 36 ? 0 : (frame_mbs / 18) & ~1u;
    const auto* host = reinterpret_cast<const HostCallbackTable*>(host_callbacks_);
    const uint32_t N = p.PicSizeInMbs;
    for (SliceParaDxva1Mb::Worker& w : d.workers) {
        w.sets.Configure(&submit_.dxva1, &mb_lock_, threshold, host);
        w.slice_number.assign(N, kNoSlice);
        w.slices.clear();
        w.failure = S_OK;
    }
    d.layer = &l;
    const SurfaceRecord& r = *picture_.current;
    d.picture = {r.surface_index,
                 (picture_.structure ? kDxva1MbFieldPicture : 0u) | (picture_.structure == 2 ? kDxva1MbBottomField : 0u),
                 16 * p.PicWidthInMbs, 16 * p.PicHeightInMbs};
    d.poc[0] = r.POC[picture_.structure];
    d.poc[1] = r.POC[1];
    d.poc[2] = r.POC[2];
    l.picture.submit_macroblock = SubmitDxva1Macroblock;
    l.picture.submit_owner = &d;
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
    SliceParaDxva1Mb::Worker* dxva1 = l->picture.submit_macroblock ? &dxva1_mb_->workers[worker] : nullptr;
    if (dxva1) {
        {
            CriticalSectionLock lock(queue_lock_);
            if (dxva1->slices.size() <= s.slice_number) dxva1->slices.resize(s.slice_number + 1, nullptr);
            dxva1->slices[s.slice_number] = &SliceRecord(s.slice_number);
        }
        Dxva1MbPictureRecord picture = dxva1_mb_->picture;
        if (s.mbaff) picture.structure_bits |= kDxva1MbMbaffFrame;
        dxva1->sets.SetPicture(picture);
        // The slice's residual buffers; without them the slice is not decoded.
        const HRESULT hr = dxva1->sets.BeginSlice();
        if (hr != S_OK) {
            if (dxva1->failure == S_OK) dxva1->failure = hr;
            return;
        }
    }
    const uint32_t cabac = l->picture.current_pps->entropy_coding_mode_flag;
    if (!Guarded(" Crash in CH264DXVASliceParaDecoder::DecodeSliceData() ", [&] { DecodeSliceData(ctx, cabac); }))
        m_decoding_error = 1;
    if (dxva1) {
        // The slice's picture record and pending sets; its residual buffers go back.
        const HRESULT hr = dxva1->sets.EndSlice();
        if (hr != S_OK && dxva1->failure == S_OK) dxva1->failure = hr;
    }
    sc.mbs_done = ctx.mbs_done;
    if (l->picture.not_shown.load()) {
        CriticalSectionLock lock(fm_lock_);
        l->picture.current->flags |= kSurfNotShown;
    }
}

uint32_t CH264DXVASliceParaDecoder::HostMacroblocksDone() const {
    return host_mb_ ? host_mb_->contexts[0].mbs_done + host_mb_->contexts[1].mbs_done : 0;
}

HRESULT CH264DXVASliceParaDecoder::SendUndecodedDxva1Macroblocks() {
    HostMbLayer* l = host_mb_.get();
    if (!l || !dxva1_mb_ || !l->picture.submit_macroblock) return S_OK;
    SliceParaDxva1Mb& d = *dxva1_mb_;
    HRESULT first = d.workers[0].failure != S_OK ? d.workers[0].failure : d.workers[1].failure;
    const uint32_t N = l->picture.PicSizeInMbs;
    const uint32_t done = HostMacroblocksDone();
    // A picture without a decoded macroblock is not sent at all.
    if (done == 0 || done >= N) return first;
    d.joined.resize(N);
    for (uint32_t a = 0; a < N; ++a) d.joined[a] = std::max(d.workers[0].slice_number[a], d.workers[1].slice_number[a]);
    std::vector<const AccelSliceHeaderRecord*>& slices = d.workers[0].slices;
    slices.assign(slice_records_.size(), nullptr);
    for (uint32_t i = 0; i < slices.size(); ++i) slices[i] = &slice_records_[i];
    const bool mbaff = (contexts_[submit_.context].slice_flags & kSliceFlagMbaff) != 0;
    Dxva1MbSets& sets = d.workers[0].sets;
    Dxva1MbPictureRecord picture = d.picture;
    if (mbaff) picture.structure_bits |= kDxva1MbMbaffFrame;
    sets.SetPicture(picture);
    HRESULT hr = sets.BeginSlice();
    if (hr == S_OK) {
        for (uint32_t a = 0; a < N && hr == S_OK; ++a) {
            if (d.joined[a] != kNoSlice) continue;
            const HostMbPicture view = HostMbRowView(*l, d.joined.data(), mbaff, a);
            hr = sets.StageMacroblock(InputOf(d, &view, slices), a, nullptr);
        }
        const HRESULT end = sets.EndSlice();
        if (hr == S_OK) hr = end;
    }
    return first != S_OK ? first : hr;
}
