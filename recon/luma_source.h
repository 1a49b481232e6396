// Where the luma interpolation of one block reads its reference samples: the clamp of
// the integer part of a quarter-sample position to the padded reference plane, and the
// choice between the reference's row table and a field's edge plane. Inter prediction
// and the reference prefetch both locate a block through these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dpb/picture_record.h"

// Luma integer positions are clamped to this far outside the picture; the 6-tap reach
// then stays inside the 24 filled margin samples and rows.
constexpr int kLumaClampOutside = 18;

struct LumaPosition {
    int x, y;
};

// xq, yq: the block's top-left position in quarter samples; width, height: the picture's
// (or the field's) luma samples, the clamp limits.
inline LumaPosition ClampLumaPosition(int xq, int yq, int width, int height) {
    const int x = xq >> 2, y = yq >> 2;
    return {x < -kLumaClampOutside ? -kLumaClampOutside : std::min(x, width + 1),
            y < -kLumaClampOutside ? -kLumaClampOutside : std::min(y, height + 1)};
}

struct LumaSource {
    const uint8_t* src;
    int stride;
};

// The first sample a block of rows rows at the clamped position p reads, and its row
// distance (stride: the macroblock's; height: the clamp limit). kFrame: the reference is
// a frame, which has no edge planes.
template <bool kFrame>
inline LumaSource SelectLumaSource(const PictureRecord* ref, LumaPosition p, int rows, int stride, int height) {
    // A frame's rows lie one of its strides apart: row 0 and the stride share the
    // record's hot lines, where the row table's entry for p.y often misses the cache.
    if (kFrame) return {ref->plane_y[0] + ptrdiff_t(p.y) * ptrdiff_t(ref->stride) + p.x, stride};
    // Next to the one picture edge where a field's interleaved margin rows belong to
    // the other field, its own replicated rows come from its edge plane.
    if (ref->structure == kBottomField && p.y < 2) return {ref->border_y[p.y] + p.x, stride >> 1};
    if (ref->structure == kTopField && p.y + rows > height - 3)
        return {ref->border_y[p.y - height] + p.x, stride >> 1};
    return {ref->plane_y[p.y] + p.x, stride};
}
