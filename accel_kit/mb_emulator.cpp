/*
 * Rebuilds H.264 pictures in software from the macroblock-level buffers a host sends, so that they
 * can be judged by their samples. DecodeDxva2 handles a whole picture at once; for DXVA1,
 * Dxva1Picture stores a picture record and Dxva1Stream then decodes luma or chroma streams against
 * it. Both load the target into a Canvas with margins, place each macroblock in a frame or field
 * view, predict, add the residual and store the Canvas at the end. Reference samples come from the
 * shared planes instead, which therefore hold the earlier pictures. Findings go through a check
 * callback, whose result also decides whether an unusable item is skipped.
 */
#include "accel_kit/mb_emulator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "accel_kit/accel_recorder.h"
#include "mb/implicit_weights.h"
#include "platform/dxva1_accelerator.h"
#include "recon/chroma_interp.h"
#include "recon/intra_pred.h"
#include "recon/luma_interp.h"

namespace {

// clang-format off
IntraNxNPredFn* const kIntra4x4[9] = {
    Intra4x4_Vertical, Intra4x4_Horizontal, Intra4x4_DC, Intra4x4_DiagonalDownLeft_C,
    Intra4x4_DiagonalDownRight_C, Intra4x4_VerticalRight_C, Intra4x4_HorizontalDown_C,
    Intra4x4_VerticalLeft_C, Intra4x4_HorizontalUp_C};
// Both tables are indexed by the H.264 prediction mode, 0 vertical, 1 horizontal, 2 DC and on to 8
// horizontal up; callers clamp the mode to 0..8 first.
IntraNxNPredFn* const kIntra8x8[9] = {
    Intra8x8_Vertical_C, Intra8x8_Horizontal_C, Intra8x8_DC_C, Intra8x8_DiagonalDownLeft_C,
    Intra8x8_DiagonalDownRight_C, Intra8x8_VerticalRight_C, Intra8x8_HorizontalDown_C,
    Intra8x8_VerticalLeft_C, Intra8x8_HorizontalUp_C};
// By 4 x top + 2 x left upper half + left lower half.
IntraChromaPredFn* const kChromaDc[8] = {
    IntraChroma_DC_None_C, IntraChroma_DC_LeftBottom_C, IntraChroma_DC_LeftTop_C, IntraChroma_DC_Left_C,
    IntraChroma_DC_Top_C, IntraChroma_DC_TopLeftBottom_C, IntraChroma_DC_TopLeftTop_C, IntraChroma_DC_All_C};
// 4x4 blocks in decoding order: x and y in 4-sample units.
constexpr uint8_t kBlockX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
// Read together with kBlockX: block 6 has x 2 and y 1, so it starts at sample (8, 4) of the
// macroblock.
constexpr uint8_t kBlockY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
// clang-format on

uint8_t Clip(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// A plane of the picture being made, with a margin all round so that no predictor
// reads outside it.
struct WorkPlane {
    // Predictors read the row above, the column to the left and samples to the upper right of a
    // block. In a field view the row above is two frame rows up, still well within 32.
    static constexpr int kMargin = 32;
    int w = 0, h = 0, stride = 0;
    std::vector<uint8_t> bytes;

    // The plane is first filled with 128, margin included. When the source does not have exactly
    // width x height bytes, such as a surface not yet decoded, the picture simply stays at 128.
    void Load(const std::vector<uint8_t>& from, int width, int height) {
        w = width, h = height, stride = width + 2 * kMargin;
        bytes.assign(size_t(stride) * (height + 2 * kMargin), 128);
        if (from.size() == size_t(width) * height)
            for (int y = 0; y < h; ++y) std::memcpy(At(0, y), &from[size_t(y) * w], w);
    }
    // Writes the picture without its margin, so the stored plane has a stride equal to its width,
    // which RefPlane relies on.
    void Store(std::vector<uint8_t>* to) const {
        to->resize(size_t(w) * h);
        for (int y = 0; y < h; ++y) std::memcpy(&(*to)[size_t(y) * w], At(0, y), w);
    }
    // Accepts coordinates from -32 up to 31 past the picture's end. For a width of 1920 the stride
    // is 1984 and sample (0, 0) lies at 32 * 1984 + 32.
    uint8_t* At(int x, int y) { return &bytes[size_t(y + kMargin) * stride + x + kMargin]; }
    const uint8_t* At(int x, int y) const { return &bytes[size_t(y + kMargin) * stride + x + kMargin]; }
};

// Rows of a plane as a macroblock sees them: the frame, or one field.
struct View {
    uint8_t* origin;
    int stride;
};
View ViewOf(WorkPlane& p, int parity) {  // parity -1: frame, 0 top, 1 bottom
    if (parity < 0) return {p.At(0, 0), p.stride};
    // A field view starts at its own first row and steps over the other field, so row r of the
    // bottom field is frame row 2r + 1.
    return {p.At(0, parity), 2 * p.stride};
}

// A reference surface read with clamped coordinates (frame, or one field).
struct RefPlane {
    const std::vector<uint8_t>* bytes;
    int w, h;  // of the frame
    int parity;
    // Clamping replaces edge padding, as vectors may point outside the picture. For a field the
    // row is clamped within the field before it is mapped to the frame: with h 16 and the bottom
    // field, y 10 becomes 7 and reads frame row 15, so the other field is not touched.
    uint8_t At(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        if (parity < 0) {
            y = std::clamp(y, 0, h - 1);
        } else {
            y = 2 * std::clamp(y, 0, h / 2 - 1) + parity;
        }
        return (*bytes)[size_t(y) * w + x];
    }
};

struct Prediction {
    uint8_t y[16 * 16], cb[8 * 8], cr[8 * 8];  // strides 16, 8, 8
};

// One list's prediction of a block of the macroblock (luma position x, y inside the
// current view, size w x h) from a reference surface.
void PredictFrom(const KitPlanes& ref, int parity, int cur_parity, int x, int y, int w, int h, int mvx, int mvy,
                 Prediction* out, int bx, int by) {
    // The caller passes the block's position in the current view plus the vector in quarter luma
    // samples; bx and by say where in the macroblock-sized Prediction the result goes. Luma and
    // chroma are both predicted, whichever of them is combined later.
    const RefPlane luma{&ref.y, int(ref.width), int(ref.height), parity};
    uint8_t window[32 * 32];
    // The arithmetic shift rounds down and the low two bits hold the remainder, which also works
    // for negative vectors: -3 gives -1 whole sample and 1 quarter, together -3/4.
    const int ix = x + (mvx >> 2), iy = y + (mvy >> 2);
    // The six-tap luma filter reads two samples before and three after the block, so a 16x16 block
    // needs 21x21, which fits the 32x32 window. Copying through luma.At settles the picture edges
    // here, and the interpolators need not know them.
    for (int r = 0; r < h + 5; ++r)
        for (int c = 0; c < w + 5; ++c) window[32 * r + c] = luma.At(ix - 2 + c, iy - 2 + r);
    uint8_t* dst = out->y + 16 * by + bx;
    // Points at the block proper, past the two extra rows and columns in front of it.
    const uint8_t* src = window + 2 * 32 + 2;
    if (w == 16) LumaInterp16_C(dst, src, h, 16, 32, mvx & 3, mvy & 3, 0);
    if (w == 8) LumaInterp8_C(dst, src, h, 16, 32, mvx & 3, mvy & 3);
    if (w == 4) LumaInterp4_C(dst, src, h, 16, 32, mvx & 3, mvy & 3);
    // Fields of the other parity lie a quarter chroma sample apart.
    int cmvy = mvy;
    // The correction is in eighths of a chroma sample: -2 when a top field refers to a bottom
    // field, +2 the other way round. The luma vector is used unchanged.
    if (parity >= 0 && cur_parity >= 0 && parity != cur_parity) cmvy += parity == 1 ? -2 : 2;
    const RefPlane cb{&ref.cb, int(ref.width / 2), int(ref.height / 2), parity};
    const RefPlane cr{&ref.cr, int(ref.width / 2), int(ref.height / 2), parity};
    uint8_t wcb[16 * 16], wcr[16 * 16];
    // Chroma has half the resolution, so the same vector counts in eighths: 13 is 1 whole chroma
    // sample and 5 eighths.
    const int cx = x / 2 + (mvx >> 3), cy = y / 2 + (cmvy >> 3);
    // Bilinear interpolation needs one row and one column beyond the block, hence the inclusive
    // bounds; at most 9x9 samples are fetched.
    for (int r = 0; r <= h / 2; ++r)
        for (int c = 0; c <= w / 2; ++c) {
            wcb[16 * r + c] = cb.At(cx + c, cy + r);
            wcr[16 * r + c] = cr.At(cx + c, cy + r);
        }
    uint8_t* dcb = out->cb + 8 * (by / 2) + bx / 2;
    uint8_t* dcr = out->cr + 8 * (by / 2) + bx / 2;
    if (w == 16) ChromaInterp8_C(wcb, wcr, 16, mvx & 7, cmvy & 7, dcb, dcr, 8, h / 2, 0);
    if (w == 8) ChromaInterp4_C(wcb, wcr, 16, mvx & 7, cmvy & 7, dcb, dcr, 8, h / 2);
    if (w == 4) ChromaInterp2_C(wcb, wcr, 16, mvx & 7, cmvy & 7, dcb, dcr, 8, h / 2);
}

// How the two predictions of a partition combine, per component (luma, Cb, Cr).
struct Weights {
    // kDefault averages two predictions or copies one, kExplicit applies weights and offsets to
    // one or two, and kImplicit weighs two predictions and copies a single one.
    enum Mode { kDefault,
                kExplicit,
                kImplicit } mode = kDefault;
    int log_wd[3] = {};
    int w[2][3] = {};
    int o[2][3] = {};
};

uint8_t Single(int x, int w, int o, int log_wd) {
    // The rounding term exists only for log_wd of 1 or more, as a shift by -1 would be undefined.
    // With x 100, w 40, o 3 and log_wd 5 the result is (4000 + 16) >> 5 = 125, plus 3 is 128.
    return log_wd >= 1 ? Clip(((x * w + (1 << (log_wd - 1))) >> log_wd) + o) : Clip(x * w + o);
}

// Combines the predictions of the lists used into the view at (x, y): one component
// (0 luma, 1 both chroma planes).
void CombineComponent(const Prediction* const p[2], const Weights& wt, int component, int bx, int by, int w, int h,
                      View vy, View vcb, View vcr, int x, int y) {
    // a and b are the predictions of list 0 and list 1, either of which may be null when that list
    // is unused. CombineComponent calls this only for a partition with at least one of them.
    auto blend = [&](int c, const uint8_t* a, const uint8_t* b, int stride, View v, int px, int py, int bw, int bh) {
        for (int r = 0; r < bh; ++r)
            for (int k = 0; k < bw; ++k) {
                const int i = r * stride + k;
                uint8_t out;
                if (a && b) {
                    if (wt.mode == Weights::kDefault) {
                        out = uint8_t((a[i] + b[i] + 1) >> 1);
                    } else {
                        const int l = wt.log_wd[c];
                        // The extra shift by one halves the sum of the two lists. With samples 100
                        // and 60, weights 32 and 32 and l 5, (5120 + 32) >> 6 is 80; offsets 3 and
                        // 4 add (3 + 4 + 1) >> 1 = 4, giving 84.
                        out = Clip(((a[i] * wt.w[0][c] + b[i] * wt.w[1][c] + (1 << l)) >> (l + 1)) +
                                   ((wt.o[0][c] + wt.o[1][c] + 1) >> 1));
                    }
                } else {
                    const uint8_t* s = a ? a : b;
                    const int list = a ? 0 : 1;
                    // A single prediction takes the weight and offset of the list it came from,
                    // without the halving used for two.
                    out = wt.mode == Weights::kExplicit ? Single(s[i], wt.w[list][c], wt.o[list][c], wt.log_wd[c])
                                                        : s[i];
                }
                v.origin[(py + r) * v.stride + px + k] = out;
            }
    };
    // Finds the partition inside the macroblock-sized prediction and passes a missing list on as
    // null, which is how blend tells one prediction from two.
    auto plane = [&](const Prediction* q, int c) -> const uint8_t* {
        if (!q) return nullptr;
        return c == 0 ? q->y + 16 * by + bx : (c == 1 ? q->cb : q->cr) + 8 * (by / 2) + bx / 2;
    };
    // Luma ends here so that a DXVA1 luma stream leaves the chroma planes untouched; the chroma
    // call likewise leaves luma alone.
    if (component == 0) {
        blend(0, plane(p[0], 0), plane(p[1], 0), 16, vy, x, y, w, h);
        return;
    }
    blend(1, plane(p[0], 1), plane(p[1], 1), 8, vcb, x / 2, y / 2, w / 2, h / 2);
    blend(2, plane(p[0], 2), plane(p[1], 2), 8, vcr, x / 2, y / 2, w / 2, h / 2);
}

void Combine(const Prediction* const p[2], const Weights& wt, int bx, int by, int w, int h, View vy, View vcb,
             View vcr, int x, int y) {
    CombineComponent(p, wt, 0, bx, by, w, h, vy, vcb, vcr, x, y);
    CombineComponent(p, wt, 1, bx, by, w, h, vy, vcb, vcr, x, y);
}

// The software road's masks (top-left, top, top-right, left) from what a macroblock's
// neighbours offer intra prediction.
void Masks(bool top_left, bool top, bool top_right, bool left_upper, bool left_lower, uint32_t m[4]) {
    // Bit 15 stands for 4x4 block 0 and bit 0 for block 15, in decoding order. The start value
    // 0xEEEA clears top-right for blocks 3, 7, 11, 13 and 15, whose upper right neighbour is not
    // decoded before them.
    uint32_t tl = 0xFFFF, t = 0xFFFF, tr = 0xEEEA, l = 0xFFFF;
    // 0x33FF clears blocks 0, 1, 4 and 5, the top row. For top-right, 0x26EA clears blocks 0, 1
    // and 4; block 5 reaches into the next macroblock and depends on top_right below.
    if (!top) t &= 0x33FF, tr &= 0x26EA, tl &= 0xB3FF;
    // Blocks 0 and 2 touch the upper half of the left edge, blocks 8 and 10 the lower half. The
    // halves are separate because in MBAFF frames they can have different neighbours.
    if (!left_upper) l &= 0x5FFF, tl &= 0xDFFF;
    if (!left_lower) l &= 0xFF5F, tl &= 0xFF5F;
    if (!top_left) tl &= 0x7FFF;
    if (!top_right) tr &= 0xFBFF;
    m[kAvailTopLeft] = tl, m[kAvailTop] = t, m[kAvailTopRight] = tr, m[kAvailLeft] = l;
}

// The picture being made: its planes and how a macroblock addresses them.
struct Canvas {
    // The planes are loaded at full frame size even for a field picture, so the field that is not
    // being decoded passes through to the stored result unchanged.
    WorkPlane y, cb, cr;
    int picture_parity = -1;  // field pictures: 0 top, 1 bottom
    bool mbaff = false;

    void Load(const KitPlanes& k, int width, int height) {
        y.Load(k.y, width, height);
        cb.Load(k.cb, width / 2, height / 2);
        cr.Load(k.cr, width / 2, height / 2);
    }
    void Store(KitPlanes* k) const {
        k->width = uint32_t(y.w), k->height = uint32_t(y.h);
        y.Store(&k->y), cb.Store(&k->cb), cr.Store(&k->cr);
    }
};

// A macroblock's place: its views and its luma origin in them.
struct MbPlace {
    View y, cb, cr;
    int x, yy;   // luma origin in the views
    int parity;  // -1 frame macroblock, else the field it lies in
};
MbPlace PlaceOf(Canvas& c, uint32_t mb_x, uint32_t mb_y, bool field_mb) {
    int parity = c.picture_parity;
    int row = int(mb_y);
    // mb_y counts macroblock rows of the frame, with the two of a pair on adjacent rows. For a
    // field macroblock the low bit selects the field and the pair gives the row: mb_y 5 becomes
    // row 2 of the bottom field, luma row 32 there and frame row 65.
    if (c.mbaff && field_mb) parity = int(mb_y & 1), row = int(mb_y / 2);
    return {ViewOf(c.y, parity), ViewOf(c.cb, parity), ViewOf(c.cr, parity), int(16 * mb_x), 16 * row, parity};
}
uint8_t* Luma(const MbPlace& m, int x, int y) { return m.y.origin + (m.yy + y) * m.y.stride + m.x + x; }

void AddLuma(const MbPlace& m, int x, int y, int w, int h, const int16_t* res, int res_stride) {
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < w; ++k) {
            // Adds to the prediction already in the picture, so the block must have been predicted
            // before; the sum is clipped to 0..255.
            uint8_t* p = Luma(m, x + k, y + r);
            *p = Clip(*p + res[r * res_stride + k]);
        }
}
// Chroma residual: interleaved (Cb, Cr) pairs, or Cb 8x8 then Cr 8x8.
void AddChroma(const MbPlace& m, const int16_t* res, bool interleaved) {
    // Both layouts hold 128 values. Sample i is at 2i and 2i + 1 when interleaved, as intra
    // macroblocks send it, and at i and 64 + i when planar, as inter macroblocks do.
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            uint8_t* b = m.cb.origin + (m.yy / 2 + r) * m.cb.stride + m.x / 2 + k;
            uint8_t* c = m.cr.origin + (m.yy / 2 + r) * m.cr.stride + m.x / 2 + k;
            const int i = 8 * r + k;
            *b = Clip(*b + (interleaved ? res[2 * i] : res[i]));
            *c = Clip(*c + (interleaved ? res[2 * i + 1] : res[64 + i]));
        }
}

// Intra prediction of one macroblock with its residual. kind: 0 4x4, 1 8x8, 2 16x16,
// 3 PCM; modes: per 4x4 block in decoding order (4x4), per quadrant (8x8), or mode.
struct IntraMb {
    // The meaning of modes follows kind: 16 entries for 4x4, the first four for 8x8, the first
    // alone for 16x16 and none for PCM.
    int kind;
    int modes[16];
    int chroma_mode;
    uint32_t masks[4];
    // Every neighbour sample, the corner of a frame macroblock at the bottom of an MBAFF
    // pair beside a field pair included, is the one physically beside it in the view.
    bool chroma_top, chroma_left_upper, chroma_left_lower;
};

void PaintPcm(const MbPlace& m, const int16_t* luma, const int16_t* chroma) {
    // Either pointer may be null, which leaves that component as it is; the luma and chroma
    // streams of DXVA1 paint a PCM macroblock in two calls. The values are the samples themselves
    // and overwrite the picture instead of being added to it.
    if (luma)
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 16; ++k) *Luma(m, k, r) = Clip(luma[16 * r + k]);
    if (chroma)
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                m.cb.origin[(m.yy / 2 + r) * m.cb.stride + m.x / 2 + k] = Clip(chroma[2 * (8 * r + k)]);
                m.cr.origin[(m.yy / 2 + r) * m.cr.stride + m.x / 2 + k] = Clip(chroma[2 * (8 * r + k) + 1]);
            }
}

void PaintIntraLuma(const MbPlace& m, const IntraMb& mb, const int16_t* luma) {
    const int s = m.y.stride;
    if (mb.kind == 3) {
        PaintPcm(m, luma, nullptr);
    } else if (mb.kind == 2) {
        uint8_t* dst = Luma(m, 0, 0);
        // The prediction reads neighbours directly from the picture: the row above at dst - s and
        // the left column at dst - 1, both through the view's stride so that field macroblocks see
        // their own field.
        Intra16x16_Predict_C(mb.masks, dst - s, dst - 1, s, dst, s, std::clamp(mb.modes[0], 0, 3));
        AddLuma(m, 0, 0, 16, 16, luma, 16);
    } else if (mb.kind == 1) {
        // The residual of one quadrant is added before the next is predicted, because the next
        // reads these finished samples as its neighbours. The 4x4 loop below depends on the same
        // order.
        for (int q = 0; q < 4; ++q) {
            const int x = 8 * (q & 1), y = 8 * (q >> 1);
            uint8_t* dst = Luma(m, x, y);
            // The masks are numbered by 4x4 blocks, so quadrant q is looked up at its first block,
            // 4q.
            kIntra8x8[std::clamp(mb.modes[q], 0, 8)](mb.masks, dst - s, dst - 1, s, dst, s, 4 * q);
            AddLuma(m, x, y, 8, 8, luma + 16 * y + x, 16);
        }
    } else {
        for (int k = 0; k < 16; ++k) {
            const int x = 4 * kBlockX[k], y = 4 * kBlockY[k];
            uint8_t* dst = Luma(m, x, y);
            kIntra4x4[std::clamp(mb.modes[k], 0, 8)](mb.masks, dst - s, dst - 1, s, dst, s, k);
            // The residual is laid out as a 16x16 raster of the macroblock, not block after block,
            // hence the stride of 16 and the offset by position.
            AddLuma(m, x, y, 4, 4, luma + 16 * y + x, 16);
        }
    }
}

// chroma: 64 (Cb, Cr) pairs.
void PaintIntraChroma(const MbPlace& m, const IntraMb& mb, const int16_t* chroma) {
    if (mb.kind == 3) {
        PaintPcm(m, nullptr, chroma);
        return;
    }
    // Chroma neighbours gathered as the chroma predictors read them: Cr's row above
    // 2 x 16 bytes after Cb's, Cr's left column 18 bytes after Cb's.
    uint8_t top[64] = {}, left[36 * 9] = {};
    const int cs = m.cb.stride, cx = m.x / 2, cy = m.yy / 2;
    // Starting at -1 brings in the corner sample, so the row proper begins at top + 1 for Cb and
    // top + 33 for Cr.
    for (int k = -1; k < 8; ++k) {
        top[1 + k] = m.cb.origin[(cy - 1) * cs + cx + k];
        top[33 + k] = m.cr.origin[(cy - 1) * cs + cx + k];
    }
    // Row -1 puts the corner at left[0], so the column proper starts at left + 36, which is the
    // pointer handed to the predictor.
    for (int r = -1; r < 8; ++r) {
        left[36 * (r + 1)] = m.cb.origin[(cy + r) * cs + cx - 1];
        left[36 * (r + 1) + 18] = m.cr.origin[(cy + r) * cs + cx - 1];
    }
    uint8_t* dcb = m.cb.origin + cy * cs + cx;
    uint8_t* dcr = m.cr.origin + cy * cs + cx;
    IntraChromaPredFn* pred = nullptr;
    switch (mb.chroma_mode) {
    case 1: pred = IntraChroma_Horizontal; break;
    case 2: pred = IntraChroma_Vertical_C; break;
    case 3: pred = IntraChroma_Plane_C; break;
    // Chroma DC depends on which neighbours exist: top together with both left halves gives index
    // 4 + 2 + 1 = 7, top alone gives 4, and none gives 0. An unexpected mode number also ends
    // here.
    default: pred = kChromaDc[4 * mb.chroma_top + 2 * mb.chroma_left_upper + mb.chroma_left_lower];
    }
    pred(top + 1, left + 36, 36, 16, dcb, dcr, cs);
    AddChroma(m, chroma, true);
}

struct Reader {
    const uint8_t* p;
    uint32_t size;
    template <class T>
    bool Read(uint32_t at, T* out) const {
        // The end is computed in 64 bits so that an offset near the 32-bit limit cannot wrap. On
        // failure the output is left as it was. The size read is that of the object passed, so
        // giving an array reads the whole of it.
        if (uint64_t(at) + sizeof(T) > size) return false;
        std::memcpy(out, p + at, sizeof(T));
        return true;
    }
};

}  // namespace

// Keeps a reference to the caller's planes, which therefore must outlive the emulator. Results are
// written there and serve as references for later pictures.
MbEmulator::MbEmulator(std::vector<KitPlanes>* planes) : planes_(*planes) {}

// Decodes one picture in address order. Conditions that later code depends on end the call or skip
// the macroblock; the others are reported and decoding continues.
void MbEmulator::DecodeDxva2(int32_t target, const Dxva2MbSubmission& s, const EmulatorCheck& check) {
    if (!check(s.params != nullptr, "macroblock picture without picture parameters")) return;
    DXVA_PicParams_H264 pp;
    std::memcpy(&pp, s.params, sizeof(pp));
    // A partial structure at the end is dropped by the division and reported by the check below.
    const uint32_t slices = s.slice_bytes / sizeof(DXVA_Slice_H264_Long);
    check(slices > 0 && s.slice_bytes % sizeof(DXVA_Slice_H264_Long) == 0,
          "slice control of " + std::to_string(s.slice_bytes) + " bytes");
    std::vector<DXVA_Slice_H264_Long> sc(slices);
    if (slices) std::memcpy(sc.data(), s.slices, slices * sizeof(DXVA_Slice_H264_Long));
    const bool field_pic = GetBits(pp.wBitFields, PicParamsBits::field_pic_flag);
    const bool mbaff = GetBits(pp.wBitFields, PicParamsBits::MbaffFrameFlag);
    const uint32_t w = pp.wFrameWidthInMbsMinus1 + 1u, fh = pp.wFrameHeightInMbsMinus1 + 1u;
    // The picture parameters give the frame's height even for a field picture, so a frame of 68
    // macroblock rows has fields of 34.
    const uint32_t h = field_pic ? fh / 2 : fh;
    const uint32_t n = w * h;
    check(target >= 0 && uint32_t(target) < planes_.size() && pp.CurrPic.Index7Bits() == uint32_t(target),
          "CurrPic names the target surface");
    // The check above also compares CurrPic, a mismatch that can be tolerated. Only a target
    // outside the planes ends the decoding, since it would be used as an index.
    if (target < 0 || uint32_t(target) >= planes_.size()) return;
    // The exact size is required because the copy below takes control_bytes into an array of n
    // records.
    if (!check(s.control_bytes == n * sizeof(DXVA_MBctrl_H264),
               "macroblock control of " + std::to_string(s.control_bytes) + " bytes for " + std::to_string(n) +
                   " macroblocks"))
        return;
    check(s.residual_bytes == n * 768, "residual data size is the macroblocks x 768");
    std::vector<DXVA_MBctrl_H264> mbs(n);
    std::memcpy(mbs.data(), s.control, s.control_bytes);

    // Region starts from the inter count.
    uint32_t inter = 0;
    for (const DXVA_MBctrl_H264& r : mbs) inter += !GetBits(r.dwMBtype, MbTypeBits::IntraMbFlag);
    // The residual buffer has four regions: inter luma, inter chroma, intra luma and intra chroma.
    // For 10 macroblocks with 4 inter they start at 0, 2048, 3072 and 6144, and the last ends at
    // 7680, which is 10 x 768. at[] holds a read position for each region that moves on as
    // macroblocks use it.
    uint32_t at[4] = {0, 512 * inter, 768 * inter, 768 * inter + 512 * (n - inter)};
    const Reader residual{s.residual, s.residual_bytes};
    const Reader vectors{s.vectors, s.vector_bytes};

    Canvas canvas;
    canvas.mbaff = mbaff;
    canvas.picture_parity = field_pic ? int(pp.CurrPic.AssociatedFlag()) : -1;
    canvas.Load(planes_[target], int(16 * w), int(16 * fh));

    const bool weighted_p = GetBits(pp.wBitFields, PicParamsBits::weighted_pred_flag);
    const uint32_t bipred = GetBits(pp.wBitFields, PicParamsBits::weighted_bipred_idc);
    // RefFrameList position of a slice entry's picture.
    auto position_of = [&](DXVA_PicEntry_H264 e) -> int {
        // A slice entry's index is a position in RefFrameList, not a surface number; the surface
        // is read from RefFrameList afterwards. 0xFF marks an empty entry, and positions from 16
        // up are rejected because the list has 16.
        if (e.bPicEntry == 0xFF) return -1;
        return e.Index7Bits() < 16 ? int(e.Index7Bits()) : -1;
    };
    // Vectors are packed without gaps over the whole picture, so this count is also the read
    // position in the vector buffer.
    uint32_t vector_count = 0;
    for (uint32_t a = 0; a < n; ++a) {
        const DXVA_MBctrl_H264& r = mbs[a];
        const std::string name = "macroblock " + std::to_string(a);
        const uint32_t t = r.dwMBtype;
        check(r.CurrMbAddr == a, name + ": CurrMbAddr " + std::to_string(r.CurrMbAddr));
        check(GetBits(t, MbTypeBits::HostResidDiff) == 1, name + ": HostResidDiff 1");
        check((t & 0x7E0000u) == 0, name + ": DcBlockCoded and Filter flags 0");
        check(r.bQpPrime[0] == 0 && r.bQpPrime[1] == 0 && r.bQpPrime[2] == 0, name + ": bQpPrime 0");
        check(r.dwMBdataLocation == 0, name + ": dwMBdataLocation 0");
        const uint32_t slice = GetBits(t, MbTypeBits::bSliceID);
        if (!check(slice < slices, name + ": bSliceID " + std::to_string(slice) + " within the slice control"))
            continue;
        const DXVA_Slice_H264_Long& sl = sc[slice];
        const bool field_mb = GetBits(t, MbTypeBits::mb_field_decoding_flag);
        if (field_pic) check(field_mb, name + ": a field picture's macroblock is a field macroblock");
        uint32_t mb_x = a % w, mb_y = a / w;
        // In MBAFF frames addresses run through pairs, top then bottom. With w 120, address 245 is
        // in pair 122, so mb_x is 2 and mb_y is 2 * 1 + 1 = 3.
        if (mbaff) mb_x = (a / 2) % w, mb_y = 2 * ((a / 2) / w) + (a & 1);
        const MbPlace place = PlaceOf(canvas, mb_x, mb_y, field_pic || (mbaff && field_mb));
        const uint32_t type5 = GetBits(t, MbTypeBits::MbType5Bits);
        const bool t8 = GetBits(t, MbTypeBits::transform_size_8x8_flag);
        if (GetBits(t, MbTypeBits::IntraMbFlag)) {
            check(r.bMBresidDataQuantity == 48, name + ": intra bMBresidDataQuantity 48");
            int16_t luma[256], chroma[128];
            if (!check(residual.Read(at[2], &luma) && residual.Read(at[3], &chroma), name + ": intra residual"))
                continue;
            // Intra macroblocks take their full 768 bytes even when the residual is zero, matching
            // the quantity of 48 units of 16 bytes checked above.
            at[2] += 512, at[3] += 256;
            IntraMb mb{};
            const uint8_t st = r.intra.bMbIntraStruct;
            const bool tl = st & 4, tr = st & 8, top = st & 16, ll = st & 32, lu = st & 64;
            // Masks takes the upper left half before the lower one, the reverse of their bit order
            // in st, so the order of these arguments matters.
            Masks(tl, top, tr, lu, ll, mb.masks);
            mb.chroma_mode = st & 3;
            mb.chroma_top = top, mb.chroma_left_upper = lu, mb.chroma_left_lower = ll;
            if (type5 == 25) {
                mb.kind = 3;
            } else if (type5 == 0) {
                mb.kind = t8 ? 1 : 0;
                // Modes are packed four to a 16-bit word. For 4x4 blocks, block 6 is in word 1,
                // bits 8 to 11. For 8x8 the four quadrant modes fill the first word, and the loop
                // just repeats them in entries that are not read.
                for (int k = 0; k < 16; ++k)
                    mb.modes[k] = t8 ? (r.intra.LumaIntraPredModes[0] >> (4 * (k & 3))) & 15
                                     : (r.intra.LumaIntraPredModes[k / 4] >> (4 * (k % 4))) & 15;
            } else {
                mb.kind = 2;
                // Types 1 to 24 are Intra 16x16 and cycle through the four modes, so type 7 gives
                // mode 2. The coded block pattern that the type also implies is not needed, as the
                // residual arrives complete.
                mb.modes[0] = int((type5 - 1) % 4);
            }
            PaintIntraLuma(place, mb, luma);
            PaintIntraChroma(place, mb, chroma);
            continue;
        }
        // Inter: partitions and their list use.
        struct Part {
            int x, y, w, h, slot, mode;  // slot: bRefPicSelect index; mode 0 L0, 1 L1, 2 Bi
        };
        std::vector<Part> parts;
        // Lists used by the two partitions, by (type - 4) / 2. Type 8 is even, so it splits into
        // two 16x8 halves, and row 2 predicts the upper from list 0 and the lower from list 1;
        // type 9 uses the same row for two 8x16 halves.
        static constexpr int kPairModes[9][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
        if (type5 >= 1 && type5 <= 3) {
            parts.push_back({0, 0, 16, 16, 0, int(type5 - 1)});
        } else if (type5 >= 4 && type5 <= 21) {
            const int* pm = kPairModes[(type5 - 4) / 2];
            if (type5 % 2 == 0)
                parts = {{0, 0, 16, 8, 0, pm[0]}, {0, 8, 16, 8, 1, pm[1]}};
            else
                parts = {{0, 0, 8, 16, 0, pm[0]}, {8, 0, 8, 16, 1, pm[1]}};
        } else if (check(type5 == 22, name + ": inter MbType5Bits " + std::to_string(type5))) {
            for (int q = 0; q < 4; ++q) {
                const int shape = (r.inter.bSubMbShapes >> (2 * q)) & 3;
                const int mode = (r.inter.bSubMbPredModes >> (2 * q)) & 3;
                check(mode < 3, name + ": sub-macroblock prediction mode 3");
                const int x0 = 8 * (q & 1), y0 = 8 * (q >> 1);
                // Shape 0 is 8x8, 1 is 8x4, 2 is 4x8 and 3 is 4x4. The pieces of a quadrant share
                // its reference slot and mode, but each has its own vectors.
                const int bw = shape >= 2 ? 4 : 8, bh = shape == 1 || shape == 3 ? 4 : 8;
                for (int yy = 0; yy < 8; yy += bh)
                    for (int xx = 0; xx < 8; xx += bw) parts.push_back({x0 + xx, y0 + yy, bw, bh, q, std::min(mode, 2)});
            }
        }
        // The offset counts vectors, not bytes, and must equal what the macroblocks before this
        // one consumed.
        check(r.inter.wMvBuffOffset == vector_count, name + ": wMvBuffOffset counts the vectors before it");
        uint32_t used = 0;
        for (const Part& p : parts) used += p.mode == 2 ? 2 : 1;
        check(GetBits(t, MbTypeBits::bMvQuantity) == used, name + ": bMvQuantity is its vectors");
        Prediction pred[2];
        for (const Part& p : parts) {
            const Prediction* got[2] = {nullptr, nullptr};
            int ref_index[2] = {0, 0};
            int positions[2] = {-1, -1}, parities[2] = {-1, -1};
            for (int list = 0; list < 2; ++list) {
                if (p.mode != 2 && p.mode != list) continue;
                DXVA_MVvalue mv{};
                // The count moves on even when the read fails, so the vectors of later partitions
                // keep their places. Within a partition the list 0 vector comes before that of
                // list 1.
                if (!check(vectors.Read(4 * vector_count++, &mv), name + ": vector within the buffer")) continue;
                const int idx = r.inter.bRefPicSelect[list][p.slot];
                ref_index[list] = idx;
                const bool mbaff_field = mbaff && field_mb;
                // A field macroblock of an MBAFF frame indexes fields: two indices share one frame
                // entry, and the low bit selects the field, even for the same parity and odd for
                // the opposite. Index 3 in a bottom field macroblock means entry 1, top field.
                const int entry = mbaff_field ? idx >> 1 : idx;
                // An index beyond the 32 entries is turned into the empty entry, so the check
                // below reports it instead of reading past the list.
                const DXVA_PicEntry_H264 e = entry < 32 ? sl.RefPicList[list][entry] : DXVA_PicEntry_H264{0xFF};
                const int pos = position_of(e);
                if (!check(pos >= 0 && pp.RefFrameList[pos].bPicEntry != 0xFF,
                           name + ": reference " + std::to_string(idx) + " of list " + std::to_string(list) +
                               " names a picture of RefFrameList"))
                    continue;
                const uint32_t surface = pp.RefFrameList[pos].Index7Bits();
                // Prediction reads the reference with the dimensions stored in its planes; a
                // surface that was not decoded yet has no matching width and is refused.
                if (!check(surface < planes_.size() && planes_[surface].width == 16 * w,
                           name + ": its reference surface holds a picture of this size"))
                    continue;
                int parity = -1;
                // In a field picture the slice's entry itself says which field it refers to; in an
                // MBAFF field macroblock that comes from the index instead. Otherwise the parity
                // stays -1 and the whole frame is read.
                if (field_pic) parity = int(e.AssociatedFlag());
                if (mbaff_field) parity = (idx & 1) ? 1 - int(mb_y & 1) : int(mb_y & 1);
                positions[list] = pos, parities[list] = parity;
                PredictFrom(planes_[surface], parity, place.parity, place.x + p.x, place.yy + p.y, p.w, p.h,
                            mv.horizontal, mv.vertical, &pred[list], p.x, p.y);
                got[list] = &pred[list];
            }
            Weights wt;
            // Slice types 5 to 9 repeat 0 to 4, so 6 becomes 1, a B slice; 0 is P and 3 is SP.
            const uint32_t st = sl.slice_type % 5;
            const bool explicit_w = ((st == 0 || st == 3) && weighted_p) || (st == 1 && bipred == 1);
            if (explicit_w) {
                wt.mode = Weights::kExplicit;
                wt.log_wd[0] = sl.luma_log2_weight_denom;
                wt.log_wd[1] = wt.log_wd[2] = sl.chroma_log2_weight_denom;
                for (int list = 0; list < 2; ++list) {
                    // Weights are given per frame entry, so MBAFF field macroblocks halve the
                    // index as for the reference itself. The clamp keeps an index that was
                    // reported above inside the table.
                    const int i = std::clamp(mbaff && field_mb ? ref_index[list] >> 1 : ref_index[list], 0, 31);
                    for (int c = 0; c < 3; ++c) {
                        wt.w[list][c] = sl.Weights[list][i][c][0];
                        wt.o[list][c] = sl.Weights[list][i][c][1];
                    }
                }
            } else if (st == 1 && bipred == 2 && got[0] && got[1]) {
                // The picture order count of a frame is the lower of its two fields' counts, while
                // a field uses its own. The positions are valid here because the branch requires
                // both predictions to exist.
                auto count = [&](int list) {
                    const int pos = positions[list], parity = parities[list];
                    const int32_t* f = pp.FieldOrderCntList[pos];
                    return parity < 0 ? std::min(f[0], f[1]) : f[parity];
                };
                const int32_t cur = place.parity < 0 ? std::min(pp.CurrFieldOrderCnt[0], pp.CurrFieldOrderCnt[1])
                                                     : pp.CurrFieldOrderCnt[place.parity];
                // The associated flag of a RefFrameList entry marks a long-term reference, for
                // which distances in picture order count are not meaningful as weights.
                const WeightPair wp = ImplicitWeightsOfCounts(count(0), pp.RefFrameList[positions[0]].AssociatedFlag(),
                                                              count(1), pp.RefFrameList[positions[1]].AssociatedFlag(),
                                                              cur);
                wt.mode = Weights::kImplicit;
                for (int c = 0; c < 3; ++c) wt.log_wd[c] = kImplicitLogWD, wt.w[0][c] = wp.w0, wt.w[1][c] = wp.w1;
            }
            // When no list gave a prediction, the samples already in the canvas stay and the
            // residual is still added to them.
            if (got[0] || got[1]) Combine(got, wt, p.x, p.y, p.w, p.h, place.y, place.cb, place.cr, place.x + p.x,
                                          place.yy + p.y);
        }
        // Residual: coded luma quadrants, then chroma.
        uint32_t quantity = 0;
        for (int q = 0; q < 4; ++q) {
            // With the 8x8 transform a quadrant has one bit, from bit 3 down; otherwise it has
            // four bits, from the top nibble down, and any of them set means that the full 8x8
            // residual is present. For 0x0F00 that is quadrant 1 alone.
            const bool coded = t8 ? (r.wPatternCode[0] >> (3 - q)) & 1 : (r.wPatternCode[0] >> (12 - 4 * q)) & 0xF;
            if (!coded) continue;
            int16_t block[64];
            // The second condition keeps the read position inside the inter luma region; beyond it
            // the inter chroma data would be taken for luma.
            if (!check(residual.Read(at[0], &block) && at[0] + 128 <= 512 * inter, name + ": inter luma residual"))
                break;
            // Quantity counts units of 16 bytes, so a quadrant adds 128 / 16 = 8. Four quadrants
            // and the chroma's 16 make 48, the figure used for intra.
            at[0] += 128, quantity += 8;
            AddLuma(place, 8 * (q & 1), 8 * (q >> 1), 8, 8, block, 8);
        }
        if (r.wPatternCode[1] == 0xF) {
            int16_t chroma[128];
            if (check(residual.Read(at[1], &chroma) && at[1] + 256 <= 768 * inter, name + ": inter chroma residual")) {
                at[1] += 256, quantity += 16;
                AddChroma(place, chroma, false);
            }
        }
        check(r.bMBresidDataQuantity == quantity, name + ": bMBresidDataQuantity is its residual / 16");
    }
    check(uint64_t(vector_count) * 4 <= s.vector_bytes, "the vectors lie in the vector buffer");
    // Storing comes last, so during the loop references to the target surface itself, such as a
    // second field's to the first, read the samples from before this picture.
    canvas.Store(&planes_[target]);
}

void MbEmulator::Dxva1Picture(const Dxva1MbPictureRecord& picture, const EmulatorCheck& check) {
    check(picture.surface_index < planes_.size(), "picture record names a surface");
    check((picture.structure_bits & ~7u) == 0, "picture record structure bits");
    check(picture.width % 16 == 0 && picture.height % 16 == 0 && picture.width > 0, "picture record size");
    // A further record for the surface already open continues the same picture, for instance its
    // second field, and keeps the macroblock count and list. Another surface starts them afresh.
    if (picture.surface_index != dxva1_.surface_index || !dxva1_open_) {
        dxva1_luma_mbs_ = 0;
        dxva1_seen_.clear();
    }
    dxva1_ = picture;
    // Dxva1Stream uses the surface number as an index without testing it again, so a number out of
    // range must leave the picture closed.
    dxva1_open_ = picture.surface_index < planes_.size();
}

namespace {

// What a DXVA1 intra luma code says: the mode and the neighbours it may read.
struct IntraCode {
    int mode;
    bool left, top, top_right;
};
// Translates a luma code into the H.264 mode. Codes 3 and 10 to 12 are DC with both, no, left or
// top neighbours; 13 and 14 are modes 3 and 7 without the top-right samples. The rest are the mode
// plus one: code 5 is mode 4, which reads left and top.
IntraCode Decode4x4(uint8_t code) {
    switch (code) {
    case 3: return {2, true, true, false};
    case 10: return {2, false, false, false};
    case 11: return {2, true, false, false};
    case 12: return {2, false, true, false};
    case 13: return {3, false, true, false};
    case 14: return {7, false, true, false};
    default: break;
    }
    const int mode = std::clamp(int(code) - 1, 0, 8);
    // The neighbours each mode reads.
    static constexpr bool kLeft[9] = {false, true, false, false, true, true, true, false, true};
    static constexpr bool kTop[9] = {true, false, false, true, true, true, true, true, false};
    // Only modes 3 and 7, the two that run down to the left, read samples from the upper right.
    return {mode, kLeft[mode], kTop[mode], mode == 3 || mode == 7};
}

void SetBlock(uint32_t* mask, int k, bool on) {
    // Follows the bit order of Masks: block 0 is bit 15, and block 5 is 0x8000 >> 5 = 0x0400.
    if (on) *mask |= 0x8000u >> k;
}

}  // namespace

// Decodes one stream of either luma or chroma records, intra or inter. Records and residual have
// separate read positions, at and res_at, and both must advance by what a macroblock holds or the
// following ones are misread. An unreadable item breaks the loop, after which the totals are still
// checked and the canvas is stored.
void MbEmulator::Dxva1Stream(const uint8_t* records, uint32_t bytes, uint32_t mbs, const uint8_t* residual,
                             uint32_t residual_bytes, const EmulatorCheck& check) {
    if (!check(dxva1_open_, "macroblock records after a picture record")) return;
    if (bytes == 0) return;
    KitPlanes& target = planes_[dxva1_.surface_index];
    const bool field_pic = dxva1_.structure_bits & kDxva1MbFieldPicture;
    const bool mbaff = dxva1_.structure_bits & kDxva1MbMbaffFrame;
    // For a field picture the record gives the field's height, so it is doubled to obtain the
    // frame in which the planes are kept.
    const int width = int(dxva1_.width), frame_height = int(field_pic ? 2 * dxva1_.height : dxva1_.height);
    Canvas canvas;
    canvas.mbaff = mbaff;
    canvas.picture_parity = field_pic ? int((dxva1_.structure_bits & kDxva1MbBottomField) != 0) : -1;
    canvas.Load(target, width, frame_height);
    const Reader res{residual, residual_bytes};
    // The kind flags of the first record fix the record size for the whole stream. The loop checks
    // that later records agree, since mixed kinds could not be stepped through with one size.
    const uint8_t first = records[0];
    const bool inter = first & kDxva1MbInter, chroma = first & kDxva1MbChroma;
    const uint32_t record_size = inter ? (chroma ? sizeof(Dxva1InterChromaRecord) : sizeof(Dxva1InterLumaRecord))
                                       : sizeof(Dxva1IntraRecord);
    uint32_t at = 0, res_at = 0, counted = 0;
    while (at < bytes) {
        Dxva1MbRecordHead head;
        if (!check(at + record_size <= bytes, "the stream ends inside a record")) break;
        std::memcpy(&head, records + at, sizeof(head));
        // The high nibble counts the records of this macroblock that follow: 0x30 means three
        // more, so n is 4.
        const uint32_t n = (head.count >> 4) + 1;
        const std::string name = "macroblock at (" + std::to_string(head.x) + ", " + std::to_string(head.y) + ")";
        if (!check(at + n * record_size <= bytes, name + ": its records lie in the stream")) break;
        // Field macroblocks give y in rows of their field, so their limit is half the frame
        // height.
        const int rows = field_pic || (mbaff && (head.flags & kDxva1MbFieldMb)) ? frame_height / 2 : frame_height;
        if (!check(head.x % 16 == 0 && head.y % 16 == 0 && head.x < width && head.y < rows,
                   name + ": inside the picture")) {
            at += n * record_size;
            continue;
        }
        check((head.flags & (kDxva1MbInter | kDxva1MbChroma)) == (first & (kDxva1MbInter | kDxva1MbChroma)),
              name + ": one kind of record per stream");
        if (!mbaff) check((head.flags & 0xF0) == 0, name + ": MBAFF bits outside MBAFF frames");
        const bool field_mb = mbaff && (head.flags & kDxva1MbFieldMb);
        // Turns the position back into the frame row numbering PlaceOf expects. A field macroblock
        // at y 32 with the bottom flag gives 2 * 2 + 1 = 5, which PlaceOf splits again into row 2
        // of the bottom field.
        const uint32_t mb_y = field_mb ? 2 * (head.y / 16) + ((head.flags & kDxva1MbBottomMb) ? 1 : 0) : head.y / 16;
        const MbPlace place = PlaceOf(canvas, head.x / 16, mb_y, field_mb);
        ++counted;
        // Recorded for luma streams only, so a macroblock sent once as luma and once as chroma is
        // listed once.
        if (!chroma) dxva1_seen_.push_back({dxva1_.surface_index, head.x / 16u, mb_y, head.flags});
        if (!inter) {
            const uint32_t size_code = head.count & 15;
            if (chroma) {
                int16_t c[128];
                if (!check(res.Read(res_at, &c), name + ": intra chroma residual")) break;
                res_at += 256;
                IntraMb mb{};
                const uint8_t code = head.byte3;
                if (size_code == kDxva1MbIntraPcm) {
                    PaintPcm(place, nullptr, c);
                } else {
                    mb.kind = 2;
                    mb.modes[0] = -1;  // luma comes from its own stream
                    // Codes 1 to 4 are DC, horizontal, vertical and plane. Codes 5, 8 and 9 are
                    // also DC, with no neighbours, left only and top only.
                    static constexpr int kMode[10] = {0, 0, 1, 2, 3, 0, 0, 0, 0, 0};
                    mb.chroma_mode = code < 10 ? kMode[code] : 0;
                    const bool dc = code == 1 || code == 5 || code == 8 || code == 9;
                    const bool left = code == 1 || code == 8 || code == 2 || code == 4;
                    const bool top = code == 1 || code == 9 || code == 3 || code == 4;
                    check(code >= 1 && code <= 9 && code != 6 && code != 7, name + ": chroma prediction code");
                    // One code covers the whole left edge, so both halves get the same value; the
                    // chroma DC table then uses just its entries for none, left, top and both.
                    mb.chroma_top = top, mb.chroma_left_upper = mb.chroma_left_lower = left;
                    (void)dc;
                    PaintIntraChroma(place, mb, c);
                }
                at += record_size;
                continue;
            }
            int16_t luma[256];
            if (!check(res.Read(res_at, &luma), name + ": intra luma residual")) break;
            res_at += 512;
            // Indexed by the size code: codes 1 and 2 have a single record, code 3 has one per 8x8
            // quadrant and code 4 one per 4x4 block.
            static constexpr uint32_t kRecords[5] = {0, 1, 1, 4, 16};
            check(size_code >= 1 && size_code <= 4 && n == kRecords[std::min(size_code, 4u)],
                  name + ": intra size code and record count");
            IntraMb mb{};
            mb.chroma_mode = -1;
            if (size_code == kDxva1MbIntraPcm) {
                PaintPcm(place, luma, nullptr);
            } else if (size_code == kDxva1MbIntra16x16) {
                mb.kind = 2;
                const uint8_t code = head.byte3;
                // Codes 1 to 4 are vertical, horizontal, DC and plane; 5, 6 and 7 are DC without
                // neighbours, with left only and with top only. This order differs from the chroma
                // codes, where 1 is DC.
                static constexpr int kMode[8] = {0, 0, 1, 2, 3, 2, 2, 2};
                mb.modes[0] = code < 8 ? kMode[code] : 2;
                const bool left = code == 2 || code == 3 || code == 4 || code == 6;
                const bool top = code == 1 || code == 3 || code == 4 || code == 7;
                Masks(code == 4, top, false, left, left, mb.masks);
                PaintIntraLuma(place, mb, luma);
            } else {
                mb.kind = size_code == kDxva1MbIntra8x8 ? 1 : 0;
                // Unlike Masks, this starts from nothing available and adds just the neighbours
                // that the codes name, so a wrong code shows in the samples.
                uint32_t masks[4] = {0, 0, 0, 0};
                for (uint32_t i = 0; i < n && i < 16; ++i) {
                    Dxva1MbRecordHead r;
                    std::memcpy(&r, records + at + i * record_size, sizeof(r));
                    // The counts run down to zero: for 16 records the first says 15 and the last
                    // 0.
                    check((r.count >> 4) == n - 1 - i, name + ": records that follow");
                    if (mb.kind == 1) {
                        // In an 8x8 record the low nibble is the mode code, while bits 4 and 5
                        // state separately whether the corner and the top-right samples exist.
                        const IntraCode c = Decode4x4(uint8_t(r.byte3 & 15));
                        mb.modes[i] = c.mode;
                        const int k = int(4 * i);
                        SetBlock(&masks[kAvailLeft], k, c.left);
                        SetBlock(&masks[kAvailTop], k, c.top);
                        SetBlock(&masks[kAvailTopLeft], k, (r.byte3 & 0x10) != 0);
                        // Top-right of an 8x8 block is marked at its second 4x4 block. For
                        // quadrant 1 that is block 5, the same block that Masks ties to the
                        // macroblock at the upper right.
                        SetBlock(&masks[kAvailTopRight], k + 1, (r.byte3 & 0x20) != 0);
                    } else {
                        const IntraCode c = Decode4x4(r.byte3);
                        mb.modes[i] = c.mode;
                        const int k = int(i);
                        SetBlock(&masks[kAvailLeft], k, c.left);
                        SetBlock(&masks[kAvailTop], k, c.top);
                        SetBlock(&masks[kAvailTopLeft], k, c.left && c.top);
                        SetBlock(&masks[kAvailTopRight], k, c.top_right);
                    }
                }
                std::memcpy(mb.masks, masks, sizeof(masks));
                // Painting waits until the records have been read, as the modes and masks of the
                // whole macroblock are needed together.
                PaintIntraLuma(place, mb, luma);
            }
            at += n * record_size;
            continue;
        }
        // Inter: the partitions of one macroblock, then its residual.
        Prediction pred[2];
        uint32_t cbp = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* rec = records + at + i * record_size;
            Dxva1MbRecordHead r;
            std::memcpy(&r, rec, sizeof(r));
            check((r.count >> 4) == n - 1 - i, name + ": partitions that follow");
            // Each partition overwrites the code, so the residual is governed by the last record
            // of the macroblock.
            cbp = r.count & 15;
            // Luma and chroma records keep position and shape in opposite bytes. Position is in
            // luma samples with x in the low nibble, and shape is in units of two samples: 0x48 is
            // 16 wide and 8 high.
            const uint8_t position = chroma ? r.byte3 : r.byte2, shape = chroma ? r.byte2 : r.byte3;
            const int px = position & 15, py = position >> 4, pw = 2 * (shape & 15), ph = 2 * (shape >> 4);
            if (!check(px + pw <= 16 && py + ph <= 16 && (pw == 4 || pw == 8 || pw == 16) &&
                           (ph == 4 || ph == 8 || ph == 16),
                       name + ": partition shape and position"))
                continue;
            Dxva1InterLumaRecord L{};
            Dxva1InterChromaRecord C{};
            if (chroma) std::memcpy(&C, rec, sizeof(C));
            else std::memcpy(&L, rec, sizeof(L));
            const Dxva1MbReference* refs = chroma ? C.ref : L.ref;
            const bool bi = r.flags & kDxva1MbBiPred;
            const Prediction* got[2] = {nullptr, nullptr};
            const bool field = field_pic || field_mb;
            // With a single reference, entry 0 is used whichever list it came from; the record
            // does not name the list.
            for (uint32_t e = 0; e < (bi ? 2u : 1u); ++e) {
                const uint32_t surface = refs[e].surface_index;
                if (!check(surface < planes_.size() && planes_[surface].width == uint32_t(width),
                           name + ": its reference surface holds a picture of this size"))
                    continue;
                const int16_t* mv = chroma ? (e ? C.mv1 : C.mv0) : (e ? L.mv1 : L.mv0);
                const int parity = field ? int(refs[e].bottom_field != 0) : -1;
                // Predicts both components from the vector of this stream's record, though only
                // the stream's own component is combined into the picture below.
                PredictFrom(planes_[surface], parity, place.parity, place.x + px, place.yy + py, pw, ph, mv[0], mv[1],
                            &pred[e], px, py);
                got[e] = &pred[e];
            }
            Weights wt;
            if (chroma) {
                // Without weights the chroma entries carry weight 1, offset 0, denominator 0.
                wt.mode = Weights::kExplicit;
                for (int c = 1; c < 3; ++c) {
                    wt.log_wd[c] = C.log2_weight_denom;
                    wt.w[0][c] = C.weight0[c - 1], wt.o[0][c] = int8_t(C.offset0[c - 1]);
                    wt.w[1][c] = C.weight1[c - 1], wt.o[1][c] = C.offset1[c - 1];
                }
                // A single prediction in slot 0 is weighted with the first set alone, so the
                // second set plays no part in the result.
                if (!bi) wt.w[1][1] = wt.w[1][2] = 0;
            } else if (L.log2_weight_denom != 0xFF) {
                // A denominator of 0xFF means that no weights are given; the mode then stays at
                // default, which averages two predictions or copies one.
                wt.mode = Weights::kExplicit;
                wt.log_wd[0] = L.log2_weight_denom;
                wt.w[0][0] = L.weight0, wt.o[0][0] = int8_t(L.offset0);
                wt.w[1][0] = L.weight1, wt.o[1][0] = L.offset1;
            }
            // The stream of one component: the other component's samples are left as they are.
            // A reference that holds no picture failed its check; nothing is predicted from it.
            const Prediction* use[2] = {got[0], got[1]};
            if (use[0] || use[1])
                CombineComponent(use, wt, chroma ? 1 : 0, px, py, pw, ph, place.y, place.cb, place.cr, place.x + px,
                                 place.yy + py);
        }
        if (chroma) {
            if (cbp == 3) {
                int16_t c[128];
                if (check(res.Read(res_at, &c), name + ": inter chroma residual")) AddChroma(place, c, false);
                res_at += 256;
            } else {
                check(cbp == 0, name + ": chroma code 0 or 3");
            }
        } else {
            // Here bit 0 is the upper left quadrant, the reverse of the DXVA2 pattern code, where
            // quadrant 0 has the highest bits. The blocks present follow one another without gaps.
            for (int q = 0; q < 4; ++q) {
                if (!((cbp >> q) & 1)) continue;
                int16_t block[64];
                if (!check(res.Read(res_at, &block), name + ": inter luma residual")) break;
                res_at += 128;
                AddLuma(place, 8 * (q & 1), 8 * (q >> 1), 8, 8, block, 8);
            }
        }
        at += n * record_size;
    }
    // After an early break, or when a macroblock was skipped for its position, the count falls
    // short, so this adds a second report to the first.
    check(counted == mbs, "the stream holds dwNumMBsInBuffer macroblocks");
    check(res_at == residual_bytes, "the residual buffer holds the stream's residuals: " + std::to_string(res_at) +
                                        " of " + std::to_string(residual_bytes) + " bytes");
    if (!chroma) dxva1_luma_mbs_ += counted;
    // The planes are stored after each stream, so the chroma stream of a picture loads the luma
    // already made and carries it through.
    canvas.Store(&target);
}

std::vector<Dxva1MbSeen> AccelRecorder::Dxva1MacroblocksSeen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns its own copy taken under the lock, so the caller can read it while decoding goes on.
    // Without an emulator the list is empty.
    return mb_emulator_ ? mb_emulator_->dxva1_seen() : std::vector<Dxva1MbSeen>{};
}

// The kit's side: what an executed macroblock picture or stream hands the emulator.
void AccelRecorder::EmulateMacroblocks(int32_t target, const Dxva2MbSubmission& buffers) {
    if (!mb_emulator_) return;
    // Set before decoding, so the frame counts as emulated even when the checks stop the decoder
    // early.
    frame_emulated_ = true;
    mb_emulator_->DecodeDxva2(target, buffers, [this](bool ok, const std::string& what) { return Content(ok, what); });
}

void AccelRecorder::EmulateMacroblockStream(int32_t target, const DXVA_BufferDescription* d, uint32_t count) {
    if (!mb_emulator_) return;
    auto check = [this](bool ok, const std::string& what) { return Content(ok, what); };
    auto bytes = [&](const DXVA_BufferDescription& b) {
        return pools_[b.dwTypeIndex].buffers[b.dwBufferIndex].bytes.data() + b.dwDataOffset;
    };
    // The number of buffers tells the two kinds of Execute apart: one picture decode buffer is a
    // picture record, while control and residual buffers together are a macroblock stream.
    if (count == 1 && d[0].dwTypeIndex == DXVA_PICTURE_DECODE_BUFFER) {
        // The size must match exactly, as the record is copied out as a whole structure.
        if (!check(d[0].dwDataSize == sizeof(Dxva1MbPictureRecord), "picture record of 16 bytes")) return;
        Dxva1MbPictureRecord r;
        std::memcpy(&r, bytes(d[0]), sizeof(r));
        frame_emulated_ = true;
        // A mismatch is reported but the record's own surface number is used for decoding, not the
        // frame's target.
        check(int32_t(r.surface_index) == target, "picture record names the frame's surface");
        mb_emulator_->Dxva1Picture(r, check);
        return;
    }
    if (!check(count == 2 && d[0].dwTypeIndex == DXVA_MACROBLOCK_CONTROL_BUFFER &&
                   d[1].dwTypeIndex == DXVA_RESIDUAL_DIFFERENCE_BUFFER &&
                   d[0].dwNumMBsInBuffer == d[1].dwNumMBsInBuffer,
               "macroblock Execute of control and residual buffers for the same macroblocks"))
        return;
    mb_emulator_->Dxva1Stream(bytes(d[0]), d[0].dwDataSize, d[0].dwNumMBsInBuffer, bytes(d[1]), d[1].dwDataSize,
                              check);
}
