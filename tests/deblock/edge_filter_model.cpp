/*
 * Works out the reference result of an edge filter one line at a time in integer arithmetic. The
 * whole-edge and mixed-edge functions pick a bS and an index pair for each line, ModelLineInPlace
 * gathers the eight samples around the edge, and ModelFilterLine returns a filtered copy that goes
 * back to the same places. Nothing is kept between calls.
 */
#include "deblock/edge_filter_model.h"

#include <algorithm>
#include <cstdlib>

#include "deblock/deblock_tables.h"

static int Clip3(int lo, int hi, int v) { return std::min(hi, std::max(lo, v)); }
static int Clip1(int v) { return Clip3(0, 255, v); }

ModelLine ModelFilterLine(const ModelLine& in, bool chroma, int bS, int indexA, int indexB) {
    const int alpha = AlphaTable[indexA];
    const int beta = BetaTable[indexB];
    const int p0 = in.p[0], p1 = in.p[1], p2 = in.p[2], p3 = in.p[3];
    const int q0 = in.q[0], q1 = in.q[1], q2 = in.q[2], q3 = in.q[3];
    // The comparisons are strict, so a difference equal to its threshold leaves the line alone,
    // and a zero alpha or beta rejects even a flat line.
    const bool filterSamplesFlag =
        bS != 0 && std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta &&
        std::abs(q1 - q0) < beta;
    ModelLine out = in;
    if (!filterSamplesFlag) return out;
    const int ap = std::abs(p2 - p0);
    const int aq = std::abs(q2 - q0);
    if (bS < 4) {
        const int tC0 = TC0Table[indexA][bS];
        // At indexA 40 and bS 1, tC0 is 4. For 100 100 100 100 | 121 121 121 121 both sides are
        // flat, so tC is 6; delta is 67 >> 3 = 8, cut to 6, giving p0 106 and q0 115.
        const int tC = chroma ? tC0 + 1 : tC0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
        const int delta = Clip3(-tC, tC, ((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3));
        out.p[0] = Clip1(p0 + delta);
        out.q[0] = Clip1(q0 - delta);
        // Uses the unfiltered p0 and q0. No Clip1 is needed: the unclipped step lands on an
        // average of samples, and Clip3 only shortens it towards p1.
        if (!chroma && ap < beta)
            out.p[1] = p1 + Clip3(-tC0, tC0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1);
        if (!chroma && aq < beta)
            out.q[1] = q1 + Clip3(-tC0, tC0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1);
        return out;
    }
    const bool small_gap = std::abs(p0 - q0) < ((alpha >> 2) + 2);
    // Each side chooses its form alone, so one line can be weak on p and strong on q. With alpha
    // 80 a gap of 21 still allows the strong form and 22 does not.
    if (!chroma && ap < beta && small_gap) {
        out.p[0] = (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3;
        out.p[1] = (p2 + p1 + p0 + q0 + 2) >> 2;
        out.p[2] = (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3;
    } else {
        out.p[0] = (2 * p1 + p0 + q1 + 2) >> 2;
    }
    if (!chroma && aq < beta && small_gap) {
        out.q[0] = (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3;
        out.q[1] = (p0 + q0 + q1 + q2 + 2) >> 2;
        out.q[2] = (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3;
    } else {
        out.q[0] = (2 * q1 + q0 + p1 + 2) >> 2;
    }
    return out;
}

int ModelEdgeLineBs(const uint8_t* bS, int seg) {
    // {4, 0, 2, 0} gives 4 on every segment, while {2, 4, 0, 1} gives 2, 3, 0, 1.
    if (bS[0] >= 4) return 4;
    return std::min<int>(bS[seg], 3);
}

// Reads, filters and writes back one line; a chroma line has only p0, p1, q0, q1 but the
// model reads all eight (the fixtures have room for them) and writes only what changed.
static void ModelLineInPlace(uint8_t* q0, ptrdiff_t across, bool chroma, int bS, int indexA,
                             int indexB) {
    ModelLine line;
    for (int i = 0; i < 4; ++i) {
        line.p[i] = q0[-(i + 1) * across];
        line.q[i] = q0[i * across];
    }
    const ModelLine out = ModelFilterLine(line, chroma, bS, indexA, indexB);
    // All eight samples are stored, untouched ones with the value just read, so four samples on
    // each side must be writable.
    for (int i = 0; i < 4; ++i) {
        q0[-(i + 1) * across] = uint8_t(out.p[i]);
        q0[i * across] = uint8_t(out.q[i]);
    }
}

void ModelLumaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t* bS,
                   int indexA, int indexB) {
    for (int line = 0; line < 16; ++line)
        ModelLineInPlace(q0 + line * along, across, false, ModelEdgeLineBs(bS, line / 4), indexA,
                         indexB);
}

void ModelChromaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t* bS,
                     int indexA, int indexB) {
    for (int line = 0; line < 8; ++line)
        ModelLineInPlace(q0 + line * along, across, true, ModelEdgeLineBs(bS, line / 2), indexA,
                         indexB);
}

void ModelMixedLumaEdge(bool field_mb, uint8_t* q0, ptrdiff_t pitch, const uint8_t* bS16,
                        const int32_t* index4) {
    for (int r = 0; r < 16; ++r) {
        const bool second = field_mb ? r >= 8 : (r % 2) == 1;
        // The row's bS is used as it stands, so a 4 affects that row alone.
        const int32_t* pair = index4 + (second ? 2 : 0);
        ModelLineInPlace(q0 + r * pitch, 1, false, bS16[r], pair[0], pair[1]);
    }
}

void ModelMixedChromaEdge(bool field_mb, uint8_t* cb, uint8_t* cr, ptrdiff_t pitch,
                          const uint8_t* bS16, const int32_t* index8) {
    for (int r = 0; r < 8; ++r) {
        // Chroma rows 0 to 7 take the bS of luma rows 0, 2, 4 to 14 in a field macroblock, and of
        // 0, 1, 4, 5, 8, 9, 12, 13 in a frame one.
        const int luma_row = field_mb ? 2 * r : 4 * (r / 2) + r % 2;
        const bool second = field_mb ? r >= 4 : (r % 2) == 1;
        const int32_t* cb_pair = index8 + (second ? 2 : 0);
        // index8 holds two Cb pairs, then two Cr pairs.
        const int32_t* cr_pair = cb_pair + 4;
        ModelLineInPlace(cb + r * pitch, 1, true, bS16[luma_row], cb_pair[0], cb_pair[1]);
        ModelLineInPlace(cr + r * pitch, 1, true, bS16[luma_row], cr_pair[0], cr_pair[1]);
    }
}
