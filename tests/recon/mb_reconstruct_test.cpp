// ReconstructMb on whole intra pictures against a model that predicts every block from
// the unfiltered reconstruction (clause 8.3) and adds the residual (clause 8.5). In a
// slice that deblocks its macroblocks the test overwrites each row in the picture once
// its last macroblock is done (MBAFF frames: each pair), as in-loop deblocking would
// change it, so later macroblocks must take the row above (MBAFF: every neighbour) from
// the saved copies and their left neighbour from the picture, where it still waits
// unfiltered; in a slice that deblocks nothing they come from the picture, and no copy
// is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "decoder/h264_decoder.h"
#include "kernel_models.h"
#include "picture_fixture.h"
#include "recon/block_positions.h"
#include "recon/kernel_table.h"
#include "recon/mb_edge_samples.h"
#include "recon/mb_predict.h"
#include "recon/mb_reconstruct.h"
#include "syntax/mb_record.h"

namespace {

constexpr int kMbW = 4, kMbH = 4;

int BlockIndex(int x4, int y4) {
    for (int k = 0; k < 16; ++k)
        if (kLuma4x4BlockX[k] == x4 && kLuma4x4BlockY[k] == y4) return k;
    return -1;
}

// Where a macroblock lies: frame rows of its rows in a frame without MBAFF, or in an
// MBAFF frame (pair row P; a field macroblock has every second row of its pair).
struct MbPlace {
    int mb_x, mb_y;
    bool mbaff, field, bottom;
    int LumaRow(int y) const { return Row(16, y); }
    int ChromaRow(int y) const { return Row(8, y); }
    int Row(int n, int y) const {
        if (!mbaff) return n * mb_y + y;
        const int pair = 2 * n * (mb_y / 2);
        return field ? pair + int(bottom) + 2 * y : pair + n * int(bottom) + y;
    }
    // Neighbouring macroblocks that exist and are decoded (one slice, address order).
    bool HasTop() const { return mb_y / (mbaff ? 2 : 1) > 0 || (mbaff && bottom && !field); }
    bool HasTopRight() const { return mb_x + 1 < kMbW && (mbaff ? mb_y / 2 > 0 && (!bottom || field) : mb_y > 0); }
};

// Availability masks of a picture that is one slice decoded in address order.
void SetAvailability(MbCache* mc, const MbPlace& m) {
    uint32_t tl = 0, t = 0, tr = 0, l = 0;
    for (int k = 0; k < 16; ++k) {
        const int x = kLuma4x4BlockX[k], y = kLuma4x4BlockY[k];
        const uint32_t bit = 0x8000u >> k;
        const bool left = x > 0 || m.mb_x > 0, top = y > 0 || m.HasTop();
        if (left) l |= bit;
        if (top) t |= bit;
        if (left && top) tl |= bit;
        bool right;
        if (y == 0)
            right = m.HasTop() && (x < 3 || m.HasTopRight());
        else
            right = x < 3 && BlockIndex(x + 1, y - 1) < k;
        if (right) tr |= bit;
    }
    mc->intra_avail[kAvailTopLeft] = tl;
    mc->intra_avail[kAvailTop] = t;
    mc->intra_avail[kAvailTopRight] = tr;
    mc->intra_avail[kAvailLeft] = l;
}

struct Unfiltered {
    std::vector<int> p[3];
    Unfiltered() {
        p[0].assign(size_t(kMbW * 16 * kMbH * 16), -1);
        p[1].assign(size_t(kMbW * 8 * kMbH * 8), -1);
        p[2].assign(size_t(kMbW * 8 * kMbH * 8), -1);
    }
    int& at(int plane, int x, int y) { return p[plane][size_t(y * kMbW * (plane ? 8 : 16) + x)]; }
};

// The unfiltered neighbours of the n x n block at (px, py) of macroblock m (px a
// picture column of the plane, py a row inside the macroblock).
model::IntraNeighbours Gather(Unfiltered& u, int plane, const MbPlace& m, int px, int py, int n, bool top,
                              bool left, bool top_left, bool top_right) {
    auto row = [&](int y) { return plane ? m.ChromaRow(y) : m.LumaRow(y); };
    model::IntraNeighbours nb{};
    for (int i = 0; i < 2 * n && i < 16; ++i) nb.top[i] = top && (i < n || top_right) ? u.at(plane, px + i, row(py - 1)) : 0;
    for (int j = 0; j < n; ++j) nb.left[j] = left ? u.at(plane, px - 1, row(py + j)) : 0;
    nb.corner = top_left ? u.at(plane, px - 1, row(py - 1)) : 0;
    nb.top_avail = top;
    nb.left_avail = left;
    nb.top_left_avail = top_left;
    nb.top_right_avail = top_right;
    return nb;
}

// Valid Intra_4x4 / Intra_8x8 modes for the neighbours a block has.
int PickNxNMode(std::mt19937& rng, bool top, bool left, bool top_left) {
    for (;;) {
        const int m = int(rng() % 9);
        const bool needs_top = m == 0 || m == 3 || m == 4 || m == 5 || m == 6 || m == 7;
        const bool needs_left = m == 1 || m == 4 || m == 5 || m == 6 || m == 8;
        const bool needs_corner = m == 4 || m == 5 || m == 6;
        if ((!needs_top || top) && (!needs_left || left) && (!needs_corner || top_left)) return m;
    }
}

void RandomCoefficients(std::mt19937& rng, int16_t* c, int n) {
    for (int i = 0; i < n; ++i) c[i] = (rng() % 3 == 0) ? int16_t(int(rng() % 161) - 80) : 0;
}

void RunIntraPictures(KernelChoice kernels, bool mbaff, bool deblocking) {
    auto decoder = std::make_unique<H264Decoder>();
    H264Decoder& dec = *decoder;
    FillKernelTable(&dec.kernels, kernels);
    std::mt19937 rng(77);
    for (int picture = 0; picture < 12; ++picture) {
        TestEntry e(16 * kMbW, 16 * kMbH, false);
        PictureRecord* pic = e.frame();
        ContextPtr ctx = MakeContext(kMbW, kMbH);
        ctx->current_picture = pic;
        ctx->nal_ref_idc = 1;
        ctx->slice_kind = kSliceI;
        ctx->mbaff_frame_flag = mbaff;
        ctx->slice_deblocks_mbs = deblocking ? 1u : 0u;
        ctx->DOC = picture;
        Unfiltered u;
        bool pair_field = false;
        for (uint32_t addr = 0; addr < uint32_t(kMbW * kMbH); ++addr) {
            MbPlace m{int(addr) % kMbW, int(addr) / kMbW, mbaff, false, false};
            if (mbaff) {
                if ((addr & 1) == 0) pair_field = rng() % 2;
                m = MbPlace{int(addr / 2) % kMbW, 2 * (int(addr / 2) / kMbW) + int(addr & 1), true, pair_field,
                            (addr & 1) != 0};
            }
            const int mb_x = m.mb_x, mb_y = m.mb_y;
            MbCache* mc = ctx->mb_cache[1];
            mc->mb_x = mb_x, mc->mb_y = mb_y, mc->mb_x4 = 4 * mb_x, mc->mb_y4 = 4 * mb_y;
            mc->mb_addr = addr;
            SetAvailability(mc, m);
            MbRecord* mb = &ctx->mb_records[addr];
            *mb = MbRecord{};
            mb->mb_field_decoding_flag = m.field;
            const int kinds[] = {kMbIntra4x4, kMbIntra8x8, kMbIntra16x16, kMbPcm};
            mb->mb_kind = kinds[rng() % 4];
            const bool top = m.HasTop(), left = mb_x > 0, corner = top && left;
            const int lx = 16 * mb_x, cx = 8 * mb_x;
            int16_t coeffs[24][16] = {};

            if (mb->mb_kind == kMbPcm) {
                for (int i = 0; i < 384; ++i) mc->coeffs[i / 16][i % 16] = int16_t(rng() & 255);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) u.at(0, lx + x, m.LumaRow(y)) = mc->coeffs[y][x];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        u.at(1, cx + x, m.ChromaRow(y)) = mc->coeffs[16 + y][x];
                        u.at(2, cx + x, m.ChromaRow(y)) = mc->coeffs[16 + y][8 + x];
                    }
            } else {
                // Chroma: prediction of both components, then the residual.
                int cmode;
                do cmode = int(rng() % 4);
                while ((cmode == 1 && !left) || (cmode == 2 && !top) || (cmode == 3 && !corner));
                mb->intra_chroma_pred_mode = cmode;
                mb->coded_block_pattern = int(rng() % 3) << 4;
                if (mb->coded_block_pattern)
                    for (int b = 16; b < 24; ++b) {
                        const int shape = int(rng() % 3);  // none, DC only, AC
                        if (shape == 1) coeffs[b][0] = int16_t(int(rng() % 301) - 150);
                        if (shape == 2) {
                            RandomCoefficients(rng, coeffs[b], 16);
                            coeffs[b][0] = rng() % 2 ? 0 : coeffs[b][0];
                            mb->coded_4x4_mask |= 1u << b;
                        }
                    }
                for (int plane = 1; plane < 3; ++plane) {
                    const model::IntraNeighbours nb = Gather(u, plane, m, cx, 0, 8, top, left, corner, false);
                    int pred[64];
                    model::IntraChroma(cmode, nb, left, left, pred);
                    for (int i = 0; i < 4; ++i) {
                        int r[16] = {};
                        const int b = 16 + 4 * (plane - 1) + i;
                        ASSERT_TRUE(model::Residual4x4(coeffs[b], r));
                        for (int y = 0; y < 4; ++y)
                            for (int x = 0; x < 4; ++x) {
                                const int px = 4 * (i & 1) + x, py = 4 * (i >> 1) + y;
                                u.at(plane, cx + px, m.ChromaRow(py)) = model::Clip1(pred[8 * py + px] + r[4 * y + x]);
                            }
                    }
                }
                // Luma.
                if (mb->mb_kind == kMbIntra16x16) {
                    int mode;
                    do mode = int(rng() % 4);
                    while ((mode == 0 && !top) || (mode == 1 && !left) || (mode == 3 && !corner));
                    mb->intra16x16_pred_mode = mode;
                    int pred[256];
                    model::Intra16x16(mode, Gather(u, 0, m, lx, 0, 16, top, left, corner, false), pred);
                    for (int k = 0; k < 16; ++k) {
                        const int x4 = kLuma4x4BlockX[k], y4 = kLuma4x4BlockY[k];
                        const int shape = int(rng() % 3);  // nothing, DC only, coded
                        if (shape == 1) coeffs[k][0] = int16_t(int(rng() % 301) - 150);
                        if (shape == 2) {
                            RandomCoefficients(rng, coeffs[k], 16);
                            mb->coded_4x4_mask |= 1u << (4 * y4 + x4);
                        }
                        int r[16];
                        ASSERT_TRUE(model::Residual4x4(coeffs[k], r));
                        for (int y = 0; y < 4; ++y)
                            for (int x = 0; x < 4; ++x) {
                                const int px = 4 * x4 + x, py = 4 * y4 + y;
                                u.at(0, lx + px, m.LumaRow(py)) = model::Clip1(pred[16 * py + px] + r[4 * y + x]);
                            }
                    }
                } else {
                    const bool t8 = mb->mb_kind == kMbIntra8x8;
                    mb->transform_size_8x8_flag = t8;
                    const int n = t8 ? 8 : 4;
                    for (int k = 0; k < 16; k += t8 ? 4 : 1) {
                        const int x4 = kLuma4x4BlockX[k], y4 = kLuma4x4BlockY[k];
                        const uint32_t bit = 0x8000u >> k;
                        const bool bt = mc->intra_avail[kAvailTop] & bit, bl = mc->intra_avail[kAvailLeft] & bit;
                        const bool btl = mc->intra_avail[kAvailTopLeft] & bit;
                        const bool btr = mc->intra_avail[kAvailTopRight] & (0x8000u >> (t8 ? k + 1 : k));
                        const int mode = PickNxNMode(rng, bt, bl, btl);
                        for (int j = 0; j < n / 4; ++j)
                            for (int i = 0; i < n / 4; ++i) mc->intra_mode_cache[12 + x4 + i + 8 * (y4 + j)] = int8_t(mode);
                        const int px0 = lx + 4 * x4, py0 = 4 * y4;
                        const model::IntraNeighbours nb = Gather(u, 0, m, px0, py0, n, bt, bl, btl, btr);
                        int pred[64], r[64] = {};
                        if (t8) model::Intra8x8(mode, nb, pred);
                        else model::Intra4x4(mode, nb, pred);
                        if (rng() % 2) {
                            RandomCoefficients(rng, coeffs[k], n * n);
                            const uint32_t raster = 4 * y4 + x4;
                            mb->coded_4x4_mask |= t8 ? (0x33u << raster) : (1u << raster);
                            ASSERT_TRUE(t8 ? model::Residual8x8(coeffs[k], r) : model::Residual4x4(coeffs[k], r));
                        }
                        for (int y = 0; y < n; ++y)
                            for (int x = 0; x < n; ++x)
                                u.at(0, px0 + x, m.LumaRow(py0 + y)) = model::Clip1(pred[n * y + x] + r[n * y + x]);
                    }
                }
                std::memcpy(mc->coeffs, coeffs, sizeof(coeffs));
            }

            if (mbaff)
                ReconstructMb_Mbaff(dec.kernels, dec.options, dec.active_sps, ctx.get());
            else
                ReconstructMb(dec.kernels, dec.options, dec.active_sps, ctx.get());
            for (int i = 0; i < 24; ++i)
                for (int j = 0; j < 16; ++j) ASSERT_EQ(mc->coeffs[i][j], 0) << "coefficients left";
            for (int plane = 0; plane < 3; ++plane) {
                const int n = plane ? 8 : 16;
                uint8_t** rows = plane == 0 ? pic->plane_y : plane == 1 ? pic->plane_cb
                                                                        : pic->plane_cr;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const int py = plane ? m.ChromaRow(y) : m.LumaRow(y);
                        ASSERT_EQ(rows[py][n * mb_x + x], u.at(plane, n * mb_x + x, py))
                            << "picture " << picture << " mb " << mb_x << "," << mb_y << " field " << m.field
                            << " kind " << mb->mb_kind << " plane " << plane << " at " << x << "," << y;
                    }
            }
            // As deblocking might change them: in MBAFF frames the pair after its bottom
            // macroblock, otherwise the whole row once its last macroblock is done (the
            // row waits unfiltered until then, its left neighbours read in place).
            if (!deblocking || (mbaff && !m.bottom) || (!mbaff && mb_x + 1 < kMbW)) continue;
            for (int plane = 0; plane < 3; ++plane) {
                const int n = plane ? 8 : 16;
                uint8_t** rows = plane == 0 ? pic->plane_y : plane == 1 ? pic->plane_cb
                                                                        : pic->plane_cr;
                const int y0 = mbaff ? 2 * n * (mb_y / 2) : n * mb_y;
                const int x0 = mbaff ? n * mb_x : 0, x1 = mbaff ? n * mb_x + n : n * kMbW;
                for (int y = y0; y < y0 + (mbaff ? 2 * n : n); ++y)
                    for (int x = x0; x < x1; ++x) rows[y][x] ^= 0x5A;
            }
        }
    }
}

// Both kernel tables: the portable kernels and the SSE2 ones the decoder installs; frames
// without MBAFF and MBAFF frames of random field and frame pairs, whose field
// macroblocks predict from the lines of their own parity.
TEST(ReconstructMb, IntraPicturesMatchTheModelWithNeighboursFromTheSavedEdges) {
    for (bool mbaff : {false, true})
        for (KernelChoice kernels : {KernelChoice::kPortable, KernelChoice::kSse2}) {
            SCOPED_TRACE(kernels == KernelChoice::kPortable ? "portable kernels" : "SSE2 kernels");
            SCOPED_TRACE(mbaff ? "MBAFF frames" : "frames");
            RunIntraPictures(kernels, mbaff, true);
        }
}

// Frames whose slice deblocks nothing as it is decoded (a non-reference picture in the
// default mode, the filter switched off): the neighbours come from the picture itself,
// luma in place and chroma through a staged copy.
TEST(ReconstructMb, IntraPicturesOfSlicesThatDeblockNothingPredictFromThePicture) {
    for (KernelChoice kernels : {KernelChoice::kPortable, KernelChoice::kSse2}) {
        SCOPED_TRACE(kernels == KernelChoice::kPortable ? "portable kernels" : "SSE2 kernels");
        RunIntraPictures(kernels, false, false);
    }
}

}  // namespace

namespace {

// The decoder's initialisation installs the kernel table once: every slot holds a
// routine and the reduced-precision luma may be used from then on.
TEST(KernelTableInstall, InitFillsEverySlotAndEnablesTheFastLuma) {
    auto decoder = std::make_unique<H264Decoder>();
    EXPECT_EQ(decoder->options.fast_luma_interp.load(), 0u);
    ASSERT_EQ(decoder->Init(176, 144), 0);
    EXPECT_EQ(decoder->options.fast_luma_interp.load(), 1u);
    const void* const* slots = reinterpret_cast<const void* const*>(&decoder->kernels);
    for (size_t i = 0; i < kKernelTableSlots; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    decoder->Uninit();
}

}  // namespace

namespace {

// The margins other pictures predict from are filled for reference pictures only, and,
// in two-view decoding, for the base view's non-reference pictures, which the second
// view may predict from; a non-reference picture of one view keeps its margins as they
// were (no work for pictures nothing predicts from).
TEST(ReconstructMb, MarginsArePaddedForPicturesOthersPredictFrom) {
    struct Case {
        uint32_t nal_ref_idc, mvc_mode, view;
        bool padded;
    };
    for (const Case& c : {Case{1, 0, 0, true}, Case{0, 0, 0, false}, Case{0, 1, 0, true}, Case{0, 1, 1, false},
                          Case{2, 1, 1, true}}) {
        SCOPED_TRACE(::testing::Message() << "nal_ref_idc " << c.nal_ref_idc << " mvc " << c.mvc_mode << " view "
                                          << c.view);
        auto decoder = std::make_unique<H264Decoder>();
        FillKernelTable(&decoder->kernels, KernelChoice::kPortable);
        decoder->options.mvc_mode.store(c.mvc_mode);
        TestEntry e(16, 16, false);
        e.FillAll(0);
        e.entry()->view = c.view;
        PictureRecord* pic = e.frame();
        ContextPtr ctx = MakeContext(1, 1);
        ctx->chroma_format_idc = 1;
        ctx->current_picture = pic;
        ctx->nal_ref_idc = c.nal_ref_idc;
        ctx->slice_kind = kSliceI;
        MbCache* mc = ctx->mb_cache[1];
        mc->mb_addr = 0;
        MbRecord* mb = &ctx->mb_records[0];
        *mb = MbRecord{};
        mb->mb_kind = kMbPcm;
        mb->disable_deblocking_filter_idc = 1;
        for (int i = 0; i < 384; ++i) mc->coeffs[i / 16][i % 16] = 77;
        ReconstructMb(decoder->kernels, decoder->options, decoder->active_sps, ctx.get());
        ASSERT_EQ(pic->plane_y[0][0], 77);
        const uint8_t want = c.padded ? 77 : 0;
        EXPECT_EQ(pic->plane_y[0][-1], want) << "left margin";
        EXPECT_EQ(pic->plane_y[15][16], want) << "right margin";
        EXPECT_EQ(pic->plane_y[-1][0], want) << "top margin";
        EXPECT_EQ(pic->plane_y[16][15], want) << "bottom margin";
        EXPECT_EQ(pic->plane_cb[-1][-1], want) << "chroma corner";
    }
}

}  // namespace

namespace {

// The residual of inter macroblocks against the model: random coded-block masks with
// 4x4 and 8x8 transforms, chroma with DC values alone or with AC blocks, on both kernel
// tables. Every coded block is added where it lies, nothing else changes, and the
// coefficients are left cleared.
TEST(ReconstructMb, InterResidualsAddEveryCodedBlockWhereItLies) {
    constexpr int kStride = 32, kChromaStride = kStride / 2;
    for (KernelChoice choice : {KernelChoice::kPortable, KernelChoice::kSse2}) {
        SCOPED_TRACE(choice == KernelChoice::kPortable ? "portable kernels" : "SSE2 kernels");
        KernelTable k{};
        FillKernelTable(&k, choice);
        std::mt19937 rng(2024);
        auto mc = std::make_unique<MbCache>();
        for (int round = 0; round < 400; ++round) {
            alignas(16) uint8_t planes[3][16 * kStride];
            for (auto& plane : planes)
                for (uint8_t& v : plane) v = uint8_t(rng());
            int expected[3][16][16];
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < (c ? 8 : 16); ++y)
                    for (int x = 0; x < (c ? 8 : 16); ++x) expected[c][y][x] = planes[c][y * (c ? kChromaStride : kStride) + x];
            MbRecord mb{};
            std::memset(mc->coeffs, 0, sizeof(mc->coeffs));
            mb.transform_size_8x8_flag = round % 3 == 0;
            const int n = mb.transform_size_8x8_flag ? 8 : 4;
            for (int blk = 0; blk < 16; blk += n * n / 16) {
                if (rng() % 2) continue;
                const int x4 = kLuma4x4BlockX[blk], y4 = kLuma4x4BlockY[blk];
                RandomCoefficients(rng, mc->coeffs[blk], n * n);
                mb.coded_4x4_mask |= (n == 8 ? 0x33u : 1u) << (4 * y4 + x4);
                int r[64];
                ASSERT_TRUE(n == 8 ? model::Residual8x8(mc->coeffs[blk], r) : model::Residual4x4(mc->coeffs[blk], r));
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        int& e = expected[0][4 * y4 + y][4 * x4 + x];
                        e = model::Clip1(e + r[n * y + x]);
                    }
            }
            // Chroma block 16 + i: plane 1 + i / 4, position (i & 1, (i >> 1) & 1).
            const uint32_t cbp_chroma = uint32_t(rng() % 3);
            mb.coded_block_pattern = int32_t(cbp_chroma << 4);
            for (int i = 0; cbp_chroma && i < 8; ++i) {
                int16_t* c = mc->coeffs[16 + i];
                if (rng() % 2) c[0] = int16_t(int(rng() % 301) - 150);
                if (cbp_chroma == 2 && rng() % 2) {
                    RandomCoefficients(rng, c + 1, 15);
                    mb.coded_4x4_mask |= 1u << (16 + i);
                }
                int r[16];
                ASSERT_TRUE(model::Residual4x4(c, r));
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        int& e = expected[1 + i / 4][4 * ((i >> 1) & 1) + y][4 * (i & 1) + x];
                        e = model::Clip1(e + r[4 * y + x]);
                    }
            }
            const MbPlanes p{planes[0], planes[1], planes[2], kStride};
            AddInterLumaResidual(k, &mb, mc.get(), p);
            AddChromaResidual(k, &mb, mc.get(), p);
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < (c ? 8 : 16); ++y)
                    for (int x = 0; x < (c ? 8 : 16); ++x)
                        ASSERT_EQ(planes[c][y * (c ? kChromaStride : kStride) + x], expected[c][y][x])
                            << "round " << round << " plane " << c << " at " << x << "," << y;
            for (int i = 0; i < 24; ++i)
                for (int j = 0; j < 16; ++j) ASSERT_EQ(mc->coeffs[i][j], 0) << "coefficients left in block " << i;
        }
    }
}

}  // namespace
