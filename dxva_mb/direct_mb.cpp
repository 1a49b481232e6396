// Direct prediction of the host macroblock layer: B_Skip, B_Direct_16x16 and the direct
// quadrants of B_8x8, spatial and temporal, over the current picture's tables and the
// co-located picture's (entry 0 of list 1), with the arithmetic shared with the
// software road (mb/direct_prediction.h). Frame and field macroblocks of either picture
// meet through the tables' row views: a co-located macroblock is read in its own units
// and converted here.
#include "dxva/surface_record.h"
#include "dxva_mb/mb_layer.h"
#include "mb/direct_prediction.h"

namespace {

constexpr uint32_t kSliceMbaff = 0x40;

// The motion of one co-located 8x8 block (reference index and id) and one of its 4x4
// blocks (vector), of list 0 when the co-located quadrant uses list 0, else of list 1.
struct ColBlock {
    int8_t ref_idx;
    RefPicId ref_id;
    MotionVector mv;
};

// Where the co-located data of one current quadrant lie: the co-located macroblock's
// word, the quadrant of it whose list bits decide, and the 8x8 and corner 4x4 positions
// in the co-located tables' view.
struct ColQuadrant {
    MbDescriptor desc;
    uint32_t cq;
    uint32_t row8, col8;
    uint32_t row4, col4;  // the corner block (one vector per quadrant) or block (0, 0)
};

// The record of entry i of list set l (the field lists of an MBAFF frame hold each frame
// twice, as entries 2k and 2k + 1).
inline const SurfaceRecord* RecordOf(const MbLayerContext& ctx, uint32_t l, uint32_t i) {
    if (!ctx.lists[l]) return nullptr;
    return ctx.lists[l][l >= 2 ? i / 2 : i];
}

// Entry i of list set l is a long-term reference (the structure it is referenced as).
inline bool IsLongTerm(const MbLayerContext& ctx, uint32_t l, uint32_t i) {
    const SurfaceRecord* r = RecordOf(ctx, l, i);
    return r && r->LongTermFrameIdx[ctx.list_structure[l][i] % 3] >= 0;
}

// The macroblock's motion as it is written: one routine per macroblock, one set of
// values per list and quadrant (or 4x4 block).
struct DirectMb {
    MbLayerContext& ctx;
    MbPictureTables* cur;
    const MbPictureTables* col;
    uint32_t view;       // the current picture's structure
    uint32_t col_view;   // the view the co-located tables are read in
    uint32_t set;        // list set: 0, or 1 / 2 for a field macroblock of an MBAFF frame
    MbDescriptor desc;   // the current descriptor, completed here
    uint32_t quadrants;  // bit q: quadrant q is direct
    uint32_t x8, y8, x4, y4;
    ColocatedScale scale;  // vertical scaling of co-located vectors (temporal)
    bool failed = false;

    DirectMb(MbLayerContext& c, ColocatedScale s)
        : ctx(c),
          cur(c.picture->tables),
          col(c.list_tables[1][0]),
          view(c.picture->structure),
          col_view(c.list_structure[1][0] % 3),
          x8(2 * c.mb_x),
          y8(2 * c.mb_y),
          x4(4 * c.mb_x),
          y4(4 * c.mb_y),
          scale(s) {
        desc = cur->desc_rows[view][c.mb_y][c.mb_x];
        set = ((c.slice_flags & kSliceMbaff) && (desc & kMbField)) ? 1 + (uint32_t(c.CurrMbAddr) & 1) : 0;
        if (desc & kMbPart8x8) {
            const uint32_t codes = c.picture->side->sub_mb_codes[c.CurrMbAddr];
            quadrants = 0;
            for (uint32_t q = 0; q < 4; ++q)
                if ((codes >> (8 * q)) & kSubDirect) quadrants |= 1u << q;
        } else {
            quadrants = 0xF;
            c.picture->side->sub_mb_codes[c.CurrMbAddr] = kAllQuadrantsDirect;
        }
    }

    uint32_t ListLength(uint32_t x) const {
        const uint32_t n = ctx.list_length[2 * set + x];
        return n < kMbMaxListEntries ? n : kMbMaxListEntries;
    }

    // Reference index and id of list x at quadrant q; ref < 0 clears the quadrant's
    // list bit instead.
    void Ref(uint32_t q, uint32_t x, int32_t ref) {
        if (ref < 0) {
            desc &= ~(1u << (kMbList0Shift + 4 * x + q));
            return;
        }
        const uint32_t r = view, l = 2 * set + x;
        cur->ref_idx_rows[r][x][y8 + (q >> 1)][x8 + (q & 1)] = int8_t(ref);
        cur->ref_id_rows[r][x][y8 + (q >> 1)][x8 + (q & 1)] = MbRefPicId(ctx, l, uint32_t(ref));
    }
    void Mv(uint32_t q, uint32_t x, MotionVector v) {
        MotionVector** rows = cur->mv_rows[view][x];
        const uint32_t r = y4 + 2 * (q >> 1), c = x4 + 2 * (q & 1);
        rows[r][c] = rows[r][c + 1] = rows[r + 1][c] = rows[r + 1][c + 1] = v;
    }
    void Mv4x4(uint32_t q, uint32_t i, uint32_t j, uint32_t x, MotionVector v) {
        cur->mv_rows[view][x][y4 + 2 * (q >> 1) + j][x4 + 2 * (q & 1) + i] = v;
    }

    bool OneVector(uint32_t q) const { return (desc >> (kMbOneVectorShift + q)) & 1; }

    // The co-located block: list 0 when the co-located quadrant uses it, else list 1.
    ColBlock Read(const ColQuadrant& s, uint32_t row4, uint32_t col4) const {
        const uint32_t x = MbUsesList(s.desc, 0, s.cq) ? 0 : 1;
        return ColBlock{col->ref_idx_rows[col_view][x][s.row8][s.col8], col->ref_id_rows[col_view][x][s.row8][s.col8],
                        col->mv_rows[col_view][x][row4][col4]};
    }

    // Defined motion for every direct quadrant (both lists, index 0, vector 0) when the
    // co-located motion cannot be used, and the picture marked in error.
    void Fail() {
        failed = true;
        for (uint32_t q = 0; q < 4; ++q) {
            if (!((quadrants >> q) & 1)) continue;
            for (uint32_t x = 0; x < 2; ++x) {
                desc |= 1u << (kMbList0Shift + 4 * x + q);
                if (ListLength(x) > 0) {
                    Ref(q, x, 0);
                } else {
                    cur->ref_idx_rows[view][x][y8 + (q >> 1)][x8 + (q & 1)] = 0;
                    cur->ref_id_rows[view][x][y8 + (q >> 1)][x8 + (q & 1)] = 0;
                }
                Mv(q, x, MotionVector{0, 0});
            }
        }
        if (ctx.picture->decoding_error) ctx.picture->decoding_error->store(1);
    }

    int32_t Finish() {
        cur->desc_rows[view][ctx.mb_y][ctx.mb_x] = desc;
        return failed ? 1 : 0;
    }
};

inline MotionVector ToMv(int32_t packed) { return MotionVector{MvX(packed), MvY(packed)}; }

// Spatial direct (clause 8.4.1.2.2) of every direct quadrant; where(q) gives the
// co-located data of quadrant q, whole says the macroblock is one 16x16 partition.
template <typename Where>
void Spatial(DirectMb& m, Where where, bool whole) {
    MbLayerContext& ctx = m.ctx;
    const int16_t(*mvs0)[2] = reinterpret_cast<const int16_t(*)[2]>(ctx.mv_cache[0]);
    const int16_t(*mvs1)[2] = reinterpret_cast<const int16_t(*)[2]>(ctx.mv_cache[1]);
    SpatialDirectList l[2] = {PredictSpatialDirectList<true>(ctx.ref_idx_cache[0], mvs0),
                              PredictSpatialDirectList<true>(ctx.ref_idx_cache[1], mvs1)};
    if (l[0].ref < 0 && l[1].ref < 0) l[0] = l[1] = SpatialDirectList{0, 0};
    for (uint32_t x = 0; x < 2; ++x)
        if (l[x].ref >= int32_t(m.ListLength(x))) return m.Fail();
    const bool list1_long_term = IsLongTerm(ctx, 2 * m.set + 1, 0);
    auto still = [&](const ColBlock& b) { return ColZeroFlag(list1_long_term, b.ref_idx, PackMv(b.mv.x, b.mv.y)); };
    for (uint32_t q = 0; q < 4; ++q) {
        if (!((m.quadrants >> q) & 1)) continue;
        for (uint32_t x = 0; x < 2; ++x) m.Ref(q, x, l[x].ref);
        const ColQuadrant s = where(whole ? 0 : q);
        const bool col_inter = (s.desc & kMbIntraMask) == 0;
        if (whole || m.OneVector(q)) {
            const bool zero = col_inter && still(m.Read(s, s.row4, s.col4));
            for (uint32_t x = 0; x < 2; ++x)
                if (l[x].ref >= 0) m.Mv(q, x, (zero && l[x].ref == 0) ? MotionVector{0, 0} : ToMv(l[x].mv));
            continue;
        }
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t i = 0; i < 2; ++i) {
                const bool zero = col_inter && still(m.Read(s, s.row4 + j, s.col4 + i));
                for (uint32_t x = 0; x < 2; ++x)
                    if (l[x].ref >= 0)
                        m.Mv4x4(q, i, j, x, (zero && l[x].ref == 0) ? MotionVector{0, 0} : ToMv(l[x].mv));
            }
    }
}

// Temporal direct (clause 8.4.1.2.3). id_of(ref_id) gives the id that list 0 must hold
// for the co-located block's reference.
template <typename Where, typename IdOf>
void Temporal(DirectMb& m, Where where, IdOf id_of, bool whole) {
    MbLayerContext& ctx = m.ctx;
    const uint32_t l0 = 2 * m.set;
    // The search runs over the active entries; a field macroblock's lists hold both
    // parities of each frame, all of them active.
    uint32_t n0 = m.ListLength(0);
    if (m.set == 0 && ctx.num_ref_idx_active[0] < n0) n0 = ctx.num_ref_idx_active[0];
    if (m.ListLength(1) == 0) return m.Fail();
    for (uint32_t q = 0; q < 4; ++q) {
        if (!((m.quadrants >> q) & 1)) continue;
        const ColQuadrant s = where(whole ? 0 : q);
        if (s.desc & kMbIntraMask) {
            m.Ref(q, 0, 0);
            m.Ref(q, 1, 0);
            m.Mv(q, 0, MotionVector{0, 0});
            m.Mv(q, 1, MotionVector{0, 0});
            continue;
        }
        const ColBlock corner = m.Read(s, s.row4, s.col4);
        const int32_t want = id_of(corner.ref_id);
        int32_t ref0 = -1;
        for (uint32_t i = 0; i < n0; ++i)
            if (MbRefPicId(ctx, l0, i) == want) {
                ref0 = int32_t(i);
                break;
            }
        // A reference list 0 does not hold (the co-located picture's reference was
        // unmarked since): index 0, as the software road has it.
        if (ref0 < 0) ref0 = 0;
        m.Ref(q, 0, ref0);
        m.Ref(q, 1, 0);
        const int32_t dsf = ctx.DistScaleFactor[64 * m.set + uint32_t(ref0)];
        const bool long_term = IsLongTerm(ctx, l0, uint32_t(ref0));
        auto vectors = [&](const MotionVector& c, MotionVector* v0, MotionVector* v1) {
            int32_t p0, p1;
            TemporalDirectMv(dsf, long_term, c.x, ScaleColocatedY(c.y, m.scale), &p0, &p1);
            *v0 = ToMv(p0), *v1 = ToMv(p1);
        };
        if (whole || m.OneVector(q)) {
            MotionVector v0, v1;
            vectors(corner.mv, &v0, &v1);
            m.Mv(q, 0, v0);
            m.Mv(q, 1, v1);
            continue;
        }
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t i = 0; i < 2; ++i) {
                MotionVector v0, v1;
                vectors(m.Read(s, s.row4 + j, s.col4 + i).mv, &v0, &v1);
                m.Mv4x4(q, i, j, 0, v0);
                m.Mv4x4(q, i, j, 1, v1);
            }
    }
}

// No co-located tables (a picture decoded without them): no motion to take.
bool MissingColocated(DirectMb& m) {
    if (m.col) return false;
    m.Fail();
    return true;
}

}  // namespace

int32_t PredictDirectMb(MbLayerContext& ctx) {
    DirectMb m(ctx, kColocatedSame);
    if (MissingColocated(m)) return m.Finish();
    const MbDescriptor col = m.col->desc_rows[m.col_view][ctx.mb_y][ctx.mb_x];
    const bool inference = ctx.picture->direct_8x8_inference_flag != 0;
    if (!(m.desc & kMbPart8x8)) {
        m.desc |= 0xFF100;
        if (col & (kMbIntraMask | kMbPart16x16))
            m.desc |= kMbOneVectorAll | kMbPart16x16;
        else
            m.desc |= (col & (kMbOneVectorAll | kMbPart16x8 | kMbPart8x16 | kMbPart8x8)) |
                      (inference ? uint32_t(kMbOneVectorAll) : 0u);
    } else {
        for (uint32_t q = 0; q < 4; ++q)
            if (((m.quadrants >> q) & 1) && (((col >> (kMbOneVectorShift + q)) & 1) || (col & 0x3F) || inference))
                m.desc |= 1u << (kMbOneVectorShift + q);
    }
    const bool whole = (m.desc & kMbPart16x16) != 0;
    // The same macroblock: the corner block of a one-vector quadrant, else the blocks at
    // the same positions from the quadrant's first; the whole macroblock from its first.
    auto where = [&](uint32_t q) {
        const uint32_t qx = q & 1, qy = q >> 1, step = (whole || m.OneVector(q)) ? 3 : 2;
        return ColQuadrant{col, q, m.y8 + qy, m.x8 + qx, m.y4 + step * qy, m.x4 + step * qx};
    };
    if (ctx.direct_spatial_mv_pred_flag)
        Spatial(m, where, whole);
    else
        Temporal(
            m, where, [](RefPicId id) { return int32_t(id); }, whole);
    return m.Finish();
}

int32_t PredictDirectMb_FieldFromFrame(MbLayerContext& ctx) {
    DirectMb m(ctx, kColocatedFrameToField);
    if (MissingColocated(m)) return m.Finish();
    m.col_view = 0;
    m.desc |= (m.desc & kMbPart8x8) ? 0 : 0xFFF140u;
    for (uint32_t q = 0; q < 4; ++q)
        if ((m.quadrants >> q) & 1) m.desc |= 1u << (kMbOneVectorShift + q);
    // The co-located pair: the frame rows of the field picture's row, or the current pair.
    const bool mbaff = (ctx.slice_flags & kSliceMbaff) != 0;
    const uint32_t top = mbaff ? (ctx.mb_y & ~1u) : 2 * ctx.mb_y;
    const uint32_t parity = mbaff ? 1 + (uint32_t(ctx.CurrMbAddr) & 1) : ctx.picture->structure;
    auto where = [&](uint32_t q) {
        const uint32_t qx = q & 1, qy = q >> 1, row = top + qy;
        return ColQuadrant{m.col->desc_rows[0][row][ctx.mb_x], q, 2 * row + qy, m.x8 + qx, 4 * row + 2 * qy,
                           m.x4 + 3 * qx};
    };
    if (ctx.direct_spatial_mv_pred_flag)
        Spatial(m, where, false);
    else
        Temporal(
            m, where, [&](RefPicId id) { return int32_t(id) + int32_t(parity); }, false);
    return m.Finish();
}

int32_t PredictDirectMb_FrameFromField(MbLayerContext& ctx) {
    DirectMb m(ctx, kColocatedFieldToFrame);
    if (MissingColocated(m)) return m.Finish();
    m.set = 0;
    m.col_view = 0;
    m.desc |= (m.desc & kMbPart8x8) ? 0 : 0xFFF140u;
    for (uint32_t q = 0; q < 4; ++q)
        if ((m.quadrants >> q) & 1) m.desc |= 1u << (kMbOneVectorShift + q);
    // Of the co-located field pair the field nearer in order count.
    const SurfaceRecord* colrec = RecordOf(ctx, 1, 0);
    const uint32_t pair = ctx.mb_y & ~1u, half = ctx.mb_y & 1;
    const bool top = ColocatedTopFieldNearer(ctx.picture->current->POC[0], colrec->POC[1], colrec->POC[2]);
    const uint32_t row = top ? pair : pair + 1;
    const MbDescriptor col = m.col->desc_rows[0][row][ctx.mb_x];
    auto where = [&](uint32_t q) {
        const uint32_t qx = q & 1, qy = q >> 1;
        return ColQuadrant{col, qx + 2 * half, 2 * row + half, m.x8 + qx, 4 * row + 2 * half + qy, m.x4 + 3 * qx};
    };
    if (ctx.direct_spatial_mv_pred_flag)
        Spatial(m, where, false);
    else
        Temporal(
            m, where, [](RefPicId id) { return int32_t(id) & ~3; }, false);
    return m.Finish();
}

const DirectMbRoutine DirectMbRoutineTable[4] = {
    PredictDirectMb,
    PredictDirectMb_FrameFromField,
    PredictDirectMb_FieldFromFrame,
    PredictDirectMb,
};
