/*
 * Deblocks a picture one sample line at a time. Macroblock decides which edges of a macroblock are
 * filtered; for each line Luma finds q0's position, the macroblock holding p0 and the strength,
 * and FilterLine loads the samples, runs ModelFilterLine and stores the result. Row and Col turn a
 * macroblock position into a picture position and At turns it back, so neighbours in mixed frame
 * and field pairs follow from geometry. Strengths read records and motion but no samples, so the
 * order of edges matters to the sample filtering alone.
 */
#include "deblock_model.h"

#include <algorithm>
#include <cstdlib>

#include "deblock/deblock_tables.h"
#include "edge_filter_model.h"

namespace {

int Clip3(int lo, int hi, int v) { return std::min(hi, std::max(lo, v)); }

// A sample's macroblock and its position inside it.
struct Loc {
    uint32_t mb;
    int32_t x, y;
};

// One list's motion of a block as clause 8.7.2.1 counts it.
struct Vectors {
    int n = 0;
    int32_t id[2] = {};
    int32_t mvx[2] = {}, mvy[2] = {};
};

class Model {
public:
    explicit Model(DeblockWorld& w) : w_(w), mbaff_(w.mbaff()), field_pic_(w.field_picture()), W_(w.W) {}

    bool Field(uint32_t a) const { return mbaff_ ? w_.records[a].mb_field_decoding_flag != 0 : field_pic_; }

    // Picture row of row yy of macroblock a; n = 16 (luma) or 8 (chroma).
    int32_t Row(uint32_t a, int32_t yy, int32_t n) const {
        const MbPosition p = w_.Position(a);
        if (!mbaff_) return n * int32_t(p.y) + yy;
        // In an MBAFF frame p.y counts macroblock rows, the top one of a pair being even. With n =
        // 16, row 5 of the macroblock at p.y = 3 is picture row 32 + 1 + 10 = 43 in a field pair
        // and 48 + 5 = 53 in a frame pair.
        const int32_t pair_row = int32_t(p.y >> 1), bottom = int32_t(p.y & 1);
        return Field(a) ? 2 * n * pair_row + bottom + 2 * yy : n * int32_t(p.y) + yy;
    }
    int32_t Col(uint32_t a, int32_t xx, int32_t n) const { return n * int32_t(w_.Position(a).x) + xx; }

    Loc At(int32_t x, int32_t y, int32_t n) const {
        const uint32_t mx = uint32_t(x / n);
        if (!mbaff_) return {uint32_t(y / n) * W_ + mx, x % n, y % n};
        // The inverse of Row: picture row 43 gives pair row 1 and r = 11, which in a field pair is
        // row 5 of the bottom macroblock.
        const uint32_t top = 2 * (uint32_t(y / (2 * n)) * W_ + mx);
        const int32_t r = y % (2 * n);
        if (Field(top)) return {top + uint32_t(r & 1), x % n, r >> 1};
        return {top + (r >= n ? 1u : 0u), x % n, r % n};
    }

    bool SameSlice(uint32_t a, uint32_t b) const { return w_.slice_of[a] == w_.slice_of[b]; }

    bool FilterLeft(uint32_t a) const {
        const MbRecord& m = w_.records[a];
        if (w_.Position(a).x == 0 || m.disable_deblocking_filter_idc == 1) return false;
        // Unsigned arithmetic that would wrap at x == 0, which has returned already. In MBAFF
        // frames the top macroblock of the left pair stands for the whole pair, since a slice
        // holds whole pairs.
        const uint32_t left = mbaff_ ? (a & ~1u) - 2 : a - 1;
        return !(m.disable_deblocking_filter_idc == 2 && !SameSlice(a, left));
    }

    bool FilterTop(uint32_t a) const {
        const MbRecord& m = w_.records[a];
        const MbPosition p = w_.Position(a);
        if (!mbaff_ && p.y == 0) return false;
        // In the first pair row just the bottom frame macroblock has something above it, the top
        // one of its own pair; both field macroblocks start at the picture edge.
        if (mbaff_ && p.y < 2 && (Field(a) || !(a & 1))) return false;
        if (m.disable_deblocking_filter_idc == 1) return false;
        // mbAddrB: the macroblock above (clause 6.4.11.1); for the bottom frame
        // macroblock of a pair that is the top one of its own pair.
        uint32_t above;
        if (!mbaff_) above = a - W_;
        else if ((a & 1) && !Field(a)) above = a - 1;
        else above = (a & ~1u) - 2 * W_;
        return !(m.disable_deblocking_filter_idc == 2 && !SameSlice(a, above));
    }

    Vectors Motion(uint32_t a, int32_t bx, int32_t by) const {
        const MbPosition p = w_.Position(a);
        // References are kept per 8x8 block and vectors per 4x4 block, hence the shifts by one
        // below. The storage stacks the two macroblocks of a pair by p.y even when their samples
        // interleave.
        const uint32_t r4 = 4 * p.y + uint32_t(by), c4 = 4 * p.x + uint32_t(bx);
        Vectors v;
        for (int l = 0; l < 2; ++l) {
            if (w_.pic.ref_idx_rows[l][r4 >> 1][c4 >> 1] < 0) continue;
            const int32_t mv = w_.pic.mv_rows[l][r4][c4];
            v.id[v.n] = w_.pic.ref_pic_id_rows[l][r4 >> 1][c4 >> 1];
            v.mvx[v.n] = int16_t(uint32_t(mv) & 0xFFFF);
            v.mvy[v.n] = int16_t(uint32_t(mv) >> 16);
            ++v.n;
        }
        return v;
    }

    static bool Differ(const Vectors& p, int i, const Vectors& q, int j, int limit) {
        return std::abs(p.mvx[i] - q.mvx[j]) >= 4 || std::abs(p.mvy[i] - q.mvy[j]) >= limit;
    }

    // The bS 1 / 0 decision of two blocks by their reference pictures and vectors.
    static int MotionStrength(const Vectors& p, const Vectors& q, int limit) {
        if (p.n != q.n) return 1;
        if (p.n == 1) return p.id[0] != q.id[0] || Differ(p, 0, q, 0, limit) ? 1 : 0;
        if (p.n == 0) return 0;
        // Compared without regard to order: {100, 102} matches {102, 100} but not {100, 100}.
        const bool same_pictures = (p.id[0] == q.id[0] && p.id[1] == q.id[1]) ||
                                   (p.id[0] == q.id[1] && p.id[1] == q.id[0]);
        if (!same_pictures) return 1;
        if (p.id[0] != p.id[1]) {
            // Pair the vectors by the picture they refer to.
            const int j0 = q.id[0] == p.id[0] ? 0 : 1;
            return Differ(p, 0, q, j0, limit) || Differ(p, 1, q, 1 - j0, limit) ? 1 : 0;
        }
        // Both vectors of each block point into one picture, so either pairing may match, and one
        // match is enough for 0. Horizontal vectors {0, 8} against {8, 0} differ when paired
        // straight but agree when crossed.
        return (Differ(p, 0, q, 0, limit) || Differ(p, 1, q, 1, limit)) &&
                       (Differ(p, 0, q, 1, limit) || Differ(p, 1, q, 0, limit))
                   ? 1
                   : 0;
    }

    static bool Coded(const MbRecord& m, int32_t bx, int32_t by) {
        return (m.coded_4x4_mask >> (4 * by + bx)) & 1;
    }

    // Clause 8.7.2.1 for luma samples p0 (at pl) and q0 (block (bx, by) of q).
    int Strength(const Loc& pl, uint32_t q, int32_t bx, int32_t by, bool mb_edge, bool vertical) const {
        const uint32_t p = pl.mb;
        const MbRecord& mp = w_.records[p];
        const MbRecord& mq = w_.records[q];
        const bool mixed = mbaff_ && (p >> 1) != (q >> 1) && Field(p) != Field(q);
        const bool both_frame = !field_pic_ && !Field(p) && !Field(q);
        const bool intra = IsIntraKind(mp.mb_kind) || IsIntraKind(mq.mb_kind);
        // Strength 4 is kept for macroblock edges, and a horizontal one also needs frame
        // macroblocks on both sides; an intra top edge in a field picture gets 3.
        if (mb_edge && intra && (both_frame || ((mbaff_ || field_pic_) && vertical))) return 4;
        if (intra) return 3;
        if (Coded(mp, pl.x / 4, pl.y / 4) || Coded(mq, bx, by)) return 2;
        if (mixed) return 1;
        // Vertical differences in frame units: a field vector of 2 is 4 frame units.
        const int limit = Field(q) ? 2 : 4;
        return MotionStrength(Motion(p, pl.x / 4, pl.y / 4), Motion(q, bx, by), limit);
    }

    // The special top edge: a top frame macroblock below a field pair.
    bool FieldTopEdge(uint32_t a) const {
        // The pair above must exist, or the address wraps. Macroblock asks only after FilterTop
        // has accepted the top edge, which rules out a top frame macroblock in the first pair row.
        return mbaff_ && !Field(a) && !(a & 1) && Field((a & ~1u) - 2 * W_);
    }

    // Luma line `line` of an edge: q0's position, the step between lines across the
    // edge and the strength.
    struct LineSetup {
        int32_t x, y, step;  // q0 and the row (or column) step across the edge
        Loc p0;
        int bS;
    };

    LineSetup Luma(uint32_t a, bool vertical, int edge, int line, int pass) const {
        LineSetup s;
        if (vertical) {
            s.x = Col(a, 4 * edge, 16);
            s.y = Row(a, line, 16);
            s.step = 1;
            // Looking p0 up by picture position settles the mixed cases: row 5 of a top frame
            // macroblock beside a field pair lands in the bottom field macroblock, at its row 2.
            s.p0 = At(s.x - 1, s.y, 16);
            s.bS = Strength(s.p0, a, edge, line / 4, edge == 0, true);
            return s;
        }
        s.x = Col(a, line, 16);
        const bool special = edge == 0 && FieldTopEdge(a);
        // At a special edge each pass stays within one field. For pair row 1, pass 0 has q0 on row
        // 32 and p0 on row 30, the last row of the top field macroblock; pass 1 has rows 33 and 31
        // and meets the bottom one.
        s.y = Row(a, 4 * edge, 16) + (special ? pass : 0);
        s.step = special || (mbaff_ && Field(a)) ? 2 : 1;
        s.p0 = At(s.x, s.y - s.step, 16);
        s.bS = Strength(s.p0, a, line / 4, edge, edge == 0, false);
        return s;
    }

    int32_t ChromaQp(uint32_t a, int plane) const {
        // Each side's QP is mapped on its own and averaged afterwards; mapping the average instead
        // could give another result, as the table is not linear.
        const int32_t off = plane ? w_.pps.second_chroma_qp_index_offset : w_.pps.chroma_qp_index_offset;
        return ChromaQpTable[Clip3(0, 51, w_.records[a].qp + off)];
    }

    void FilterLine(bool chroma, int plane, int32_t x, int32_t y, int32_t step, bool vertical,
                    int bS, int32_t qp_p, int32_t qp_q, const MbRecord& q) {
        auto sample = [&](int i) -> uint8_t* {  // i < 0: p_(-i-1), else q_i
            const int32_t sx = vertical ? x + i : x, sy = vertical ? y : y + i * step;
            return chroma ? w_.chroma(plane, sx, sy) : w_.luma(sx, sy);
        };
        const int reach = chroma ? 2 : 4;
        ModelLine in{};
        for (int i = 0; i < reach; ++i) {
            in.p[i] = *sample(-i - 1);
            in.q[i] = *sample(i);
        }
        // Rounds up, so QPs 30 and 31 give 31. The offsets added to it are those of q, the
        // macroblock whose edge is being filtered.
        const int avg = (qp_p + qp_q + 1) >> 1;
        const ModelLine out = ModelFilterLine(in, chroma, bS, Clip3(0, 51, avg + q.filter_offset_a),
                                              Clip3(0, 51, avg + q.filter_offset_b));
        for (int i = 0; i < reach; ++i) {
            *sample(-i - 1) = uint8_t(out.p[i]);
            *sample(i) = uint8_t(out.q[i]);
        }
    }

    void Macroblock(uint32_t a) {
        const MbRecord& q = w_.records[a];
        if (q.disable_deblocking_filter_idc == 1) return;  // no edge at all, inner ones included
        const bool left = FilterLeft(a), top = FilterTop(a);
        const bool t8 = q.transform_size_8x8_flag != 0;
        // Vertical edges come first and the horizontal edges work on their output; swapping the
        // two would change the samples.
        for (int dir = 0; dir < 2; ++dir) {
            const bool vertical = dir == 0;
            for (int e = 0; e < 4; ++e) {
                if (e == 0 && !(vertical ? left : top)) continue;
                if ((e & 1) && t8) continue;
                const int passes = !vertical && e == 0 && FieldTopEdge(a) ? 2 : 1;
                for (int pass = 0; pass < passes; ++pass)
                    for (int k = 0; k < 16; ++k) {
                        const LineSetup s = Luma(a, vertical, e, k, pass);
                        if (s.bS)
                            FilterLine(false, 0, s.x, s.y, s.step, vertical, s.bS,
                                       w_.records[s.p0.mb].qp, q.qp, q);
                    }
            }
        }
        for (int plane = 0; plane < 2; ++plane)
            for (int dir = 0; dir < 2; ++dir) {
                const bool vertical = dir == 0;
                for (int e : {0, 2}) {  // chroma edges 0 and 4: luma edges 0 and 8
                    if (e == 0 && !(vertical ? left : top)) continue;
                    const int passes = !vertical && e == 0 && FieldTopEdge(a) ? 2 : 1;
                    for (int pass = 0; pass < passes; ++pass)
                        for (int k = 0; k < 8; ++k) {
                            int32_t x, y, step;
                            Loc p0;
                            int luma_line = 2 * k;
                            if (vertical) {
                                x = Col(a, 2 * e, 8);
                                y = Row(a, k, 8);
                                step = 1;
                                p0 = At(x - 1, y, 8);
                                if (mbaff_ && e == 0 && !Field(a) && Field(p0.mb))
                                    luma_line = 4 * (k >> 1) + (k & 1);
                            } else {
                                x = Col(a, k, 8);
                                const bool special = e == 0 && FieldTopEdge(a);
                                y = Row(a, 2 * e, 8) + (special ? pass : 0);
                                step = special || (mbaff_ && Field(a)) ? 2 : 1;
                                p0 = At(x, y - step, 8);
                            }
                            const int bS = Luma(a, vertical, e, luma_line, pass).bS;
                            if (bS)
                                FilterLine(true, plane, x, y, step, vertical, bS, ChromaQp(p0.mb, plane),
                                           ChromaQp(a, plane), q);
                        }
                }
            }
    }

private:
    DeblockWorld& w_;
    const bool mbaff_;
    const bool field_pic_;
    const uint32_t W_;
};

}  // namespace

void ModelDeblockPicture(DeblockWorld& w) {
    Model m(w);
    // Address order matters: the p samples at left and top edges may already have been changed by
    // the filtering of earlier macroblocks.
    for (uint32_t a = 0; a < w.mb_count(); ++a) m.Macroblock(a);
}

int ModelLumaStrength(DeblockWorld& w, uint32_t addr, bool vertical, int edge, int line, int pass) {
    // Does not ask whether the edge is filtered at all, so for edge 0 the caller must name a
    // macroblock that has a neighbour on that side.
    return Model(w).Luma(addr, vertical, edge, line, pass).bS;
}
