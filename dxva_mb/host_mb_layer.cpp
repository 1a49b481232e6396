/*
 * Prepares the state that workers decode a picture's macroblocks with, and owns the memory behind
 * it. StartMbPicture comes first: it sizes the side arrays, finds or makes the tables of the
 * target record and fills the layer's picture state from the parameter sets. StartMbSlice then
 * turns each slice's header values and reference lists into one worker's context, looking up the
 * tables that earlier pictures left with the reference records. Tables are found by record
 * pointer, in the layer's own list or in that of its tables_owner.
 */
#include "dxva_mb/host_mb_layer.h"

#include <algorithm>
#include <array>

#include "dxva/dist_scale_table.h"
#include "dxva/surface_record.h"
#include "dxva_mb/mb_layer.h"
#include "mb/dist_scale_factor.h"

HostMbLayer::~HostMbLayer() {
    // A layer whose tables_owner was set from the start adds its entries to the owner's list, so
    // its own is empty here and the owner frees the tables. The owner must outlive the layers that
    // borrow from it.
    for (RecordTables& r : record_tables) FreePictureTables(r.tables);
    FreeMbSideArrays(&side);
    for (MbLayerContext& c : contexts) delete c.cavlc;
}

namespace {

// Followed for one step only: the owner must have no owner itself, or its borrowers would search a
// different list than it does.
HostMbLayer& TablesOwner(HostMbLayer& layer) { return layer.tables_owner ? *layer.tables_owner : layer; }
const HostMbLayer& TablesOwner(const HostMbLayer& layer) { return layer.tables_owner ? *layer.tables_owner : layer; }

}  // namespace

MbPictureTables* FindPictureTables(const HostMbLayer& layer, const SurfaceRecord* record) {
    for (const HostMbLayer::RecordTables& r : TablesOwner(layer).record_tables)
        if (r.record == record) return r.tables;
    return nullptr;
}

MbPictureTables* PrepareRecordTables(HostMbLayer& layer, const SurfaceRecord* record, uint32_t W, uint32_t H) {
    std::vector<HostMbLayer::RecordTables>& all = TablesOwner(layer).record_tables;
    auto it = std::find_if(all.begin(), all.end(), [&](const HostMbLayer::RecordTables& r) { return r.record == record; });
    // Freeing leaves dangling any list_tables pointer taken from this entry for an earlier slice,
    // so the size may change only when no slice is still using them; StartMbSlice looks the
    // pointers up afresh.
    if (it != all.end() && it->tables && (it->tables->width != W || it->tables->height != H)) {
        FreePictureTables(it->tables);
        it->tables = nullptr;
    }
    // Insertion can move the entries, so the returned iterator replaces the old one and no other
    // thread may be searching the list. The tables themselves stay where they are. If allocation
    // fails, the entry remains with null tables and the next call tries again.
    if (it == all.end()) it = all.insert(it, {record, nullptr});
    if (!it->tables) it->tables = AllocPictureTables(W, H);
    return it->tables;
}

// A false return comes before layer.picture is written, which then still describes the previous
// picture, so no slice may be started after it.
bool StartMbPicture(HostMbLayer& layer, const MbPictureStart& start) {
    const SpsRecord& sps = *start.sps;
    const PpsRecord& pps = *start.pps;
    const uint32_t W = sps.pic_width_in_mbs_minus1 + 1;
    // Height of the whole frame: with frame_mbs_only_flag 0 and 34 map units it is 2 * 34 = 68
    // rows, and a field picture gets PicHeightInMbs 34 below.
    const uint32_t H = (2 - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1);
    MbSideArrays& side = layer.side;
    // Arrays that already hold residuals are kept when a picture of the same size does not ask for
    // them.
    if (side.width != W || side.height != H || (start.with_residual && !side.residual)) {
        FreeMbSideArrays(&side);
        if (!AllocMbSideArrays(&side, W, H, start.with_residual)) return false;
    }
    ClearSliceMap(&side);

    MbPictureTables* tables = nullptr;
    if (start.view == 0) {
        tables = PrepareRecordTables(layer, start.record, W, H);
        if (!tables) return false;
    }

    MbPictureState& p = layer.picture;
    p.current = start.record;
    p.tables = tables;
    p.structure = start.structure;
    p.side = &side;
    p.PicWidthInMbs = W;
    p.FrameHeightInMbs = H;
    p.PicHeightInMbs = start.structure ? H / 2 : H;
    p.PicSizeInMbs = W * p.PicHeightInMbs;
    p.DOC = start.DOC;
    p.chroma_format_idc = sps.chroma_format_idc;
    p.direct_8x8_inference_flag = sps.direct_8x8_inference_flag;
    p.constrained_intra_pred_flag = pps.constrained_intra_pred_flag;
    p.transform_8x8_mode_flag = pps.transform_8x8_mode_flag;
    p.num_ref_idx_l0_default_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
    p.chroma_qp_index_offset = pps.chroma_qp_index_offset;
    p.second_chroma_qp_index_offset = pps.second_chroma_qp_index_offset;
    p.level_scale_4x4 = start.dequant->level_scale_4x4;
    p.level_scale_8x8 = start.dequant->level_scale_8x8;
    p.dxva1 = start.dxva1;
    p.not_shown.store(0);
    for (MbLayerContext& c : layer.contexts) {
        c.picture = &p;
        c.mbs_done = 0;
        c.inter_mbs = 0;
    }
    p.current_sps = &sps;
    p.current_pps = &pps;
    p.slice_groups = nullptr;
    // StartMbSlice compares parameter sets by address only, so new contents at the same address
    // would otherwise go unnoticed.
    layer.groups_pps = nullptr;  // the slice-group map is built again at the first slice
    return true;
}

void StartMbSlice(HostMbLayer& layer, MbLayerContext& ctx, const MbSliceStart& s) {
    MbPictureState& p = layer.picture;
    ctx.picture = &p;
    ctx.slice_number = s.slice_number;
    ctx.slice_type = s.slice_type;
    ctx.slice_flags = (s.slice_groups ? 0x20u : 0u) | (s.mbaff ? 0x40u : 0u);
    // In an MBAFF frame the header counts macroblock pairs: first_mb_in_slice 10 starts at address
    // 20.
    ctx.CurrMbAddr = int32_t(s.first_mb_in_slice * (1 + s.mbaff));
    ctx.QP_Y = s.slice_qp;
    ctx.cabac_init_idc = s.cabac_init_idc;
    ctx.direct_spatial_mv_pred_flag = s.direct_spatial_mv_pred_flag;
    ctx.num_ref_idx_active[0] = s.num_ref_idx_active[0];
    ctx.num_ref_idx_active[1] = s.num_ref_idx_active[1];
    for (uint32_t x = 0; x < 2; ++x) {
        // Clamped to what the context's arrays hold. The context keeps the caller's list pointer
        // but copies structures, surface indexes and tables, so the caller's list must stay alive
        // while the slice is decoded.
        const uint32_t n = std::min(s.list_length[x], kMbMaxListEntries);
        ctx.lists[x] = s.list[x];
        ctx.list_length[x] = n;
        for (uint32_t j = 0; j < n; ++j) {
            SurfaceRecord* r = s.list[x][j];
            ctx.list_structure[x][j] = s.list_structure[x][j];
            ctx.list_surface[x][j] = r ? r->surface_index : 0;
            ctx.list_tables[x][j] = r ? FindPictureTables(layer, r) : nullptr;
        }
        // The field lists of an MBAFF frame's field macroblocks: each frame in turn as its
        // field of the macroblock's parity, then of the other parity.
        for (uint32_t parity = 0; parity < 2; ++parity) {
            // Sets 2 and 3 are lists 0 and 1 for top field macroblocks, 4 and 5 for bottom ones.
            const uint32_t set = 2 + 2 * parity + x;
            // Three frames give six fields. Outside MBAFF the length becomes 0, which also clears
            // what an earlier slice left in this context.
            const uint32_t m = s.mbaff ? std::min(2 * n, kMbMaxListEntries) : 0;
            ctx.lists[set] = s.list[x];  // entry j of the set is frame entry j / 2
            ctx.list_length[set] = m;
            for (uint32_t j = 0; j < m; ++j) {
                const uint32_t same = (j & 1) == 0;
                // For parity 1, entry 0 is structure 2 (bottom) and entry 1 is structure 1 (top),
                // both of frame entry 0.
                ctx.list_structure[set][j] = uint8_t(1 + (same ? parity : 1 - parity));
                ctx.list_surface[set][j] = ctx.list_surface[x][j / 2];
                ctx.list_tables[set][j] = ctx.list_tables[x][j / 2];
            }
        }
    }
    // Without a table (a class that fills none) temporal direct takes the co-located
    // vectors as they stand: defined motion, never a read of another slice's scales.
    static const std::array<int32_t, kDistScaleEntries> kNoScales = [] {
        std::array<int32_t, kDistScaleEntries> a;
        a.fill(kNoDistScale);
        return a;
    }();
    ctx.DistScaleFactor = s.dist_scale_factor ? s.dist_scale_factor : kNoScales.data();
    if (s.slice_groups) {
        // The map changes only with the picture parameter set and the change cycle.
        if (layer.groups_pps != p.current_pps || layer.groups_cycle != s.slice_group_change_cycle) {
            // The last argument is 2 only for a non-MBAFF frame whose sequence allows fields,
            // where one map unit spans two macroblock rows.
            layer.slice_groups.Build(p.current_pps, p.current_sps, s.slice_group_change_cycle,
                                     p.current_sps->frame_mbs_only_flag || s.mbaff || p.structure ? 1 : 2);
            layer.groups_pps = p.current_pps;
            layer.groups_cycle = s.slice_group_change_cycle;
        }
        // Written only when it changes: another worker may be decoding with it.
        if (p.slice_groups != &layer.slice_groups) p.slice_groups = &layer.slice_groups;
    } else if (p.slice_groups) {
        p.slice_groups = nullptr;
    }
}
