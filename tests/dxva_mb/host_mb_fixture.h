// A small picture of host-parsed macroblocks for the buffer writers' tests: every table
// of HostMbPicture in vectors, each macroblock set up by hand.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dxva_mb/host_mb_picture.h"

// Owns every macroblock table as a vector and lends them to the code under test as raw pointers in
// picture, so a test edits one macroblock at a time and then hands over picture. Descriptors,
// vectors and references lie in raster order over the picture and are reached through Pos, while
// the remaining macroblock tables are indexed by address directly. Refresh has to follow any
// assignment that may reallocate or resize a vector, because picture keeps only pointers, strides
// and a slice count.
struct HostMbFixture {
    uint32_t w, h;
    std::vector<uint32_t> descriptors;
    std::vector<int32_t> slice_number;
    std::vector<uint32_t> cbp, sub_mb_codes;
    std::vector<std::array<uint8_t, 16>> modes;
    std::vector<uint8_t> chroma_modes;
    std::vector<std::array<uint32_t, 4>> avail;
    std::vector<std::array<int16_t, kMbResidualValues>> residual;
    std::vector<std::array<int16_t, 2>> mv[2];
    std::vector<int8_t> ref_idx[2];
    std::vector<uint8_t> ref_id[2];
    std::vector<uint8_t> has_list0;
    HostMbPicture picture;

    // By default each macroblock belongs to slice 0, every reference index is -1, and there are
    // two slices that both have a list 0.
    HostMbFixture(uint32_t w, uint32_t h, uint32_t structure = 0, bool mbaff = false)
        : w(w), h(h), descriptors(w * h), slice_number(w * h, 0), cbp(w * h), sub_mb_codes(w * h), modes(w * h), chroma_modes(w * h), avail(w * h), residual(w * h), has_list0{1, 1} {
        for (uint32_t l = 0; l < 2; ++l) {
            mv[l].assign(16 * w * h, {0, 0});
            ref_idx[l].assign(4 * w * h, -1);
            ref_id[l].assign(4 * w * h, 0);
        }
        for (auto& r : residual) r.fill(0);
        for (uint32_t a = 0; a < w * h; ++a) Avail(a, 0xFFFF, 0xFFFF, 0xEEEA, 0xFFFF);
        picture.width_mbs = w;
        picture.height_mbs = h;
        picture.structure = structure;
        picture.mbaff = mbaff;
        Refresh();
    }
    void Refresh() {
        HostMbPicture& p = picture;
        p.descriptors = descriptors.data();
        p.descriptor_stride = w;
        p.slice_number = slice_number.data();
        p.cbp = cbp.data();
        p.sub_mb_codes = sub_mb_codes.data();
        // The casts rely on consecutive std::array elements lying in memory like the rows of a
        // plain two-dimensional array.
        p.intra_pred_modes = reinterpret_cast<const uint8_t(*)[16]>(modes.data());
        p.intra_chroma_pred_mode = chroma_modes.data();
        p.intra_avail = reinterpret_cast<const uint32_t(*)[4]>(avail.data());
        p.residual = reinterpret_cast<const int16_t(*)[kMbResidualValues]>(residual.data());
        for (uint32_t l = 0; l < 2; ++l) {
            p.mv[l] = reinterpret_cast<const int16_t(*)[2]>(mv[l].data());
            p.ref_idx[l] = ref_idx[l].data();
            p.ref_id[l] = ref_id[l].data();
        }
        // Strides count table entries per row: four 4x4 blocks, or two quadrants, for each
        // macroblock column.
        p.mv_stride = 4 * w;
        p.ref_stride = 2 * w;
        p.slice_has_list0 = has_list0.data();
        p.slice_count = uint32_t(has_list0.size());
    }
    // Macroblock address a's position and tables.
    MbPosition Pos(uint32_t a) const { return MbPositionOf(picture, a); }
    uint32_t& Descriptor(uint32_t a) { return descriptors[Pos(a).y * w + Pos(a).x]; }
    // With w = 2, block bx 0, by 1 of the macroblock at column 1, row 0 is entry (0 + 1) * 8 + 4 +
    // 0 = 12.
    std::array<int16_t, 2>& Mv(uint32_t list, uint32_t a, uint32_t bx, uint32_t by) {
        return mv[list][(4 * Pos(a).y + by) * 4 * w + 4 * Pos(a).x + bx];
    }
    // Quadrants count left to right, then down: with w = 2, quadrant 3 of the macroblock at column
    // 1, row 0 is entry (0 + 1) * 4 + 2 + 1 = 7.
    int8_t& RefIdx(uint32_t list, uint32_t a, uint32_t quadrant) {
        return ref_idx[list][(2 * Pos(a).y + quadrant / 2) * 2 * w + 2 * Pos(a).x + quadrant % 2];
    }
    uint8_t& RefId(uint32_t list, uint32_t a, uint32_t quadrant) {
        return ref_id[list][(2 * Pos(a).y + quadrant / 2) * 2 * w + 2 * Pos(a).x + quadrant % 2];
    }
    // The four intra availability masks of macroblock a, by name.
    void Avail(uint32_t a, uint32_t top_left, uint32_t left, uint32_t top_right, uint32_t top) {
        avail[a][kAvailTopLeft] = top_left;
        avail[a][kAvailLeft] = left;
        avail[a][kAvailTopRight] = top_right;
        avail[a][kAvailTop] = top;
    }
    // Every 4x4 block of the macroblock's lists gets vector (x, y) + 16 list + 4 block
    // row + block column, so each vector read names where it came from.
    void TagVectors(uint32_t a) {
        for (uint32_t l = 0; l < 2; ++l)
            for (uint32_t by = 0; by < 4; ++by)
                for (uint32_t bx = 0; bx < 4; ++bx) Mv(l, a, bx, by) = {int16_t(16 * l + 4 * by + bx), int16_t(a)};
    }
};
