// MBAFF frames for macroblock-layer tests: the context fixture with the MBAFF flag set,
// macroblock pairs placed by pair number (slice, field flag, kinds) and motion written
// at a macroblock's own position in the frame's rows.
#pragma once

#include <cstdint>

#include "support/mb_context_fixture.h"

class MbaffFixture {
public:
    // width_mbs x height_mbs macroblocks (height even): width_mbs x height_mbs / 2 pairs.
    MbaffFixture(int width_mbs, int height_mbs);

    MbContextFixture f;
    DecoderThreadContext* ctx() { return f.ctx; }
    MbRecord* Rec(uint32_t addr) { return &f.ctx->mb_records[addr]; }

    // Pair `pair` in slice `slice` with mb_field_decoding_flag `field` and the kinds of
    // its two macroblocks.
    void SetPair(uint32_t pair, uint8_t slice, int32_t field, int32_t top_kind = kMb16x16,
                 int32_t bottom_kind = kMb16x16);
    // Makes addr the current macroblock (a prepared record) and keeps the pair's flag.
    MbRecord* At(uint32_t addr);
    // Vector and reference of 4x4 block (col, row) of macroblock addr, list 0.
    void SetMotion(uint32_t addr, int col, int row, int16_t mvx, int16_t mvy, int8_t ref);
    int MbY(uint32_t addr) const;
    int MbX(uint32_t addr) const;
};
