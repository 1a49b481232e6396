// The reference lists of each slice of the open picture, built over the frame manager's
// records with the shared list rules and the accelerated decoders' policy, and what a
// test sees of them.
#include <algorithm>

#include "common/trace_log.h"
#include "dxva/accel_ref_view.h"
#include "dxva/slice_para_decoder.h"

int32_t CH264DXVASliceParaDecoder::BuildSliceLists(uint32_t worker) {
    SliceContext& ctx = contexts_[worker];
    const SliceHeaderSyntax& h = ctx.header;
    SliceHeaderRecord& record = SliceRecord(ctx.slice_number);
    SurfaceRecord* cur = picture_.current;
    const uint32_t kind = h.slice_type_kind;
    ctx.list_length[0] = ctx.list_length[1] = 0;
    for (auto& l : ctx.list) std::fill(std::begin(l), std::end(l), nullptr);
    AccelRefView& v = ref_view_;
    {
        CriticalSectionLock lock(fm_lock_);
        FillRefView(m_FrmMgr, picture_.view, INT32_MAX, &v);
    }
    RefCurrentPicture current{};
    current.structure = picture_.structure;
    current.frame_num = picture_.frame_num;
    current.MaxFrameNum = MaxFrameNum;
    current.PicOrderCnt = picture_.structure == 1 ? poc_counts_.top : picture_.structure == 2 ? poc_counts_.bottom
                                                                                              : poc_counts_.own;
    current.DOC = picture_.doc;
    RefPicLists lists{};
    const uint32_t n_lists = kind == kSliceTypeB ? 2 : kind == kSliceTypeI || kind == kSliceTypeSI ? 0
                                                                                                   : 1;
    int32_t result = 0;
    if (n_lists && !ctx.idr) {
        const RefListPolicy policy = AccelListPolicy(active_sps_->num_ref_frames, false);
        InitRefPicLists(v.view(), current, kind == kSliceTypeB, policy, &lists);
        for (uint32_t x = 0; x < n_lists && result == 0; ++x) {
            const RefPicListModification& m = h.modification[x];
            if (!m.ref_pic_list_modification_flag) continue;
            uint32_t idc[kMaxSliceListOps + 1], value[kMaxSliceListOps + 1];
            for (uint32_t i = 0; i < m.count; ++i) {
                const RefPicListModificationOp& op = m.ops[i];
                idc[i] = op.modification_of_pic_nums_idc;
                value[i] = idc[i] == 2 ? op.long_term_pic_num : idc[i] >= 4 ? op.abs_diff_view_idx_minus1
                                                                            : op.abs_diff_pic_num_minus1;
            }
            idc[m.count] = 3;
            value[m.count] = 0;
            if (ModifyRefPicList(v.view(), current, policy, lists.entry[x], h.num_ref_idx_active[x], idc, value,
                                 picture_.view == 1) != 0) {
                result = kHdrModification;
            } else {
                lists.count[x] = std::max(lists.count[x], h.num_ref_idx_active[x]);
            }
        }
        if (result != 0) {
            CriticalSectionLock lock(fm_lock_);
            if (cur) {
                cur->flags |= kSurfNotShown;
                if (ConfigBitstreamRaw != 0) cur->flags |= kSurfModificationFailed;
            }
            TraceLog(4, "[HW] DOC=%d. Skipped: ReorderRefList() failed, hr = 0x%x.", picture_.doc,
                     uint32_t(result));
        }
    }
    for (uint32_t x = 0; x < 2; ++x) {
        const uint32_t n = x < n_lists && !ctx.idr ? std::min(lists.count[x], kMaxListEntries) : 0;
        ctx.num_ref_idx_active[x] = x < n_lists ? h.num_ref_idx_active[x] : 0;
        ctx.list_length[x] = n;
        record.list_length[x] = n;
        for (uint32_t j = 0; j < kMaxListEntries; ++j) {
            uint8_t structure = 0;
            SurfaceRecord* p = j < n ? RecordOf(v, lists.entry[x][j], cur ? cur->other_view : nullptr, &structure)
                                     : nullptr;
            ctx.list[x][j] = p;
            record.ref_pictures[x][j] = p;
            record.ref_structure[x][j] = p ? structure : 0;
        }
        // Long slice control sends a short list at its active length, its last entry repeated.
        if (ConfigBitstreamRaw == 1 && n > 0 && n < ctx.num_ref_idx_active[x]) {
            const uint32_t active = std::min(ctx.num_ref_idx_active[x], kMaxListEntries);
            for (uint32_t j = n; j < active; ++j) {
                record.ref_pictures[x][j] = record.ref_pictures[x][j - 1];
                record.ref_structure[x][j] = record.ref_structure[x][j - 1];
            }
            record.list_length[x] = active;
        }
    }
    if (slice_observer_) ObserveSlice(ctx, record, v);
    return result;
}

void CH264DXVASliceParaDecoder::ObserveSlice(const SliceContext& ctx, const SliceHeaderRecord& record,
                                             const AccelRefView& v) {
    SliceSeen s;
    s.doc = picture_.doc;
    s.slice_number = ctx.slice_number;
    s.structure = picture_.structure;
    s.frame_num = picture_.frame_num;
    s.top_poc = poc_counts_.top;
    s.bottom_poc = poc_counts_.bottom;
    if (picture_.structure == 1) s.bottom_poc = picture_.current ? picture_.current->POC[2] : 0;
    if (picture_.structure == 2) s.top_poc = picture_.current ? picture_.current->POC[1] : 0;
    s.sps = *active_sps_;
    s.pps = *active_pps_;
    auto seen = [](const SurfaceRecord* r, uint32_t structure) {
        SeenRef e{};
        if (!r) return SeenRef{~0u, structure, 0, 0, 0, 0};
        const uint32_t s_ = structure;
        e.frame_num = uint32_t(std::max({r->FrameNum[0], r->FrameNum[1], r->FrameNum[2], 0}));
        e.structure = s_;
        e.poc = s_ == 0 ? std::min(r->POC[1], r->POC[2]) : r->POC[s_];
        const uint32_t lt = s_ == 0 ? kSurfLongFrame : s_ == 1 ? kSurfLongTop
                                                               : kSurfLongBottom;
        e.long_term = (r->flags & lt) ? 1 : 0;
        e.long_term_frame_idx = uint32_t(std::max({r->LongTermFrameIdx[0], r->LongTermFrameIdx[1], r->LongTermFrameIdx[2], 0}));
        e.non_existing = r->surface_index == kNoSurface ? 1 : 0;
        return e;
    };
    for (uint32_t x = 0; x < 2; ++x) {
        s.num_ref_idx_active[x] = ctx.num_ref_idx_active[x];
        for (uint32_t j = 0; j < ctx.list_length[x]; ++j) s.lists[x].push_back(seen(ctx.list[x][j], record.ref_structure[x][j]));
        for (uint32_t j = 0; j < record.list_length[x]; ++j)
            s.sent[x].push_back(seen(record.ref_pictures[x][j], record.ref_structure[x][j]));
    }
    if (ctx.slice_number == 0) {
        for (uint32_t i = 0; i < v.count; ++i) {
            const SurfaceRecord* r = v.records[i];
            for (uint32_t f = 1; f <= 2; ++f)
                if (v.frames[i].reference & f) s.references.push_back(seen(r, f));
        }
    }
    slice_observer_(s);
}
