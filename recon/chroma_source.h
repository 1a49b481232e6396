// Where the chroma interpolation of one block reads its reference samples: the split
// of an eighth-sample position, the clamp of its integer part to the padded reference
// plane, and the choice between the reference's row tables and a field's edge plane.
// Inter prediction runs this before it calls a chroma kernel of the KernelTable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The reference record's chroma row tables (entry k addresses row k; negative entries
// and entries past the last row reach the margins).
struct ChromaRefRows {
    uint32_t structure;  // 0 frame, 1 top field, 2 bottom field
    uint8_t* const* cb_rows;
    uint8_t* const* cr_rows;
    uint8_t* const* edge_cb_rows;  // field records only: edge planes at the frame stride
    uint8_t* const* edge_cr_rows;
};

// Stride and clamp limits of the current macroblock's chroma reads.
struct ChromaReadGeometry {
    int stride;
    int x_max;
    int y_max;
};

// From the current picture record's chroma stride, width and height: the stride is
// doubled for a field macroblock, and a field macroblock of an MBAFF frame reads a
// field of half the frame's height.
inline ChromaReadGeometry ChromaGeometry(int chroma_stride, int chroma_width, int chroma_height,
                                         bool field_mb, bool mbaff_frame) {
    ChromaReadGeometry g{chroma_stride, chroma_width - 1, chroma_height - 1};
    if (field_mb) {
        g.stride *= 2;
        if (mbaff_frame) g.y_max = chroma_height / 2 - 1;
    }
    return g;
}

struct ChromaSource {
    const uint8_t* cb;
    const uint8_t* cr;
    int stride;
    int xFrac;
    int yFrac;
};

// The integer position of a block's top-left sample A, clamped. Clamping the integer
// part only: the margins (16 columns, 12 or more rows) hold copies of the edge samples,
// so a block moved onto them reads what per-sample clipping of the coordinates would.
struct ChromaPosition {
    int x, y;
};
inline ChromaPosition ClampChromaPosition(int x8, int y8, const ChromaReadGeometry& g) {
    const int xInt = x8 >> 3, yInt = y8 >> 3;
    return {xInt < -8 ? -8 : std::min(xInt, g.x_max), yInt < -8 ? -8 : std::min(yInt, g.y_max)};
}

// A frame reference (no edge planes to choose): cb0, cr0 its first rows, row_step the
// distance of its rows (a frame's lie evenly apart: no row-table loads, whose entries
// often miss the cache); x8, y8 the block's top-left chroma position in eighth samples.
inline ChromaSource SelectFrameChromaSource(const uint8_t* cb0, const uint8_t* cr0, ptrdiff_t row_step, int x8,
                                            int y8, const ChromaReadGeometry& g) {
    const ChromaPosition p = ClampChromaPosition(x8, y8, g);
    const ptrdiff_t at = p.y * row_step + p.x;
    return {cb0 + at, cr0 + at, g.stride, x8 & 7, y8 & 7};
}

// x8, y8: the block's top-left chroma position in eighth samples (field parity offset
// included); rows: the block's chroma rows.
inline ChromaSource SelectChromaSource(const ChromaRefRows& ref, int x8, int y8,
                                       const ChromaReadGeometry& g, int rows) {
    const auto [x, y] = ClampChromaPosition(x8, y8, g);
    ChromaSource s{ref.cb_rows[y] + x, ref.cr_rows[y] + x, g.stride, x8 & 7, y8 & 7};
    // Next to the one picture edge where a field's interleaved margin rows belong to the
    // other field, its own replicated rows come from its edge plane.
    if (ref.structure == 2 && y < 0) {
        s.cb = ref.edge_cb_rows[y] + x;
        s.cr = ref.edge_cr_rows[y] + x;
        s.stride = g.stride >> 1;
    } else if (ref.structure == 1 && y + rows > g.y_max) {
        s.cb = ref.edge_cb_rows[y - (g.y_max + 1)] + x;
        s.cr = ref.edge_cr_rows[y - (g.y_max + 1)] + x;
        s.stride = g.stride >> 1;
    }
    return s;
}
