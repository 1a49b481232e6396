/*
 * Builds MBAFF frames on the plain context fixture, where addresses 2p and 2p + 1 are the top and
 * bottom macroblocks of pair p.
 */
#include "support/mbaff_fixture.h"

MbaffFixture::MbaffFixture(int w, int h) : f(w, h) { f.ctx->mbaff_frame_flag = 1; }

void MbaffFixture::SetPair(uint32_t pair, uint8_t slice, int32_t field, int32_t top_kind,
                           int32_t bottom_kind) {
    const uint32_t w = uint32_t(f.width);
    // Each map row takes width + 1 entries: at width 4, pair 5 goes to entry 6.
    f.ctx->slice_map[pair + pair / w] = slice;
    MbRecord* top = Rec(2 * pair);
    MbRecord* bottom = Rec(2 * pair + 1);
    top->mb_field_decoding_flag = bottom->mb_field_decoding_flag = field;
    top->mb_kind = top_kind;
    bottom->mb_kind = bottom_kind;
}

MbRecord* MbaffFixture::At(uint32_t addr) {
    // Read before f.At prepares the record, then written back.
    const int32_t field = Rec(addr & ~1u)->mb_field_decoding_flag;
    MbRecord* mb = f.At(addr);
    mb->mb_field_decoding_flag = field;
    return mb;
}

int MbaffFixture::MbX(uint32_t addr) const { return int((addr >> 1) % uint32_t(f.width)); }
// At width 4, address 11 is in pair 5: row 2 * 1 + 1 = 3.
int MbaffFixture::MbY(uint32_t addr) const { return int(2 * ((addr >> 1) / uint32_t(f.width)) + (addr & 1)); }

void MbaffFixture::SetMotion(uint32_t addr, int col, int row, int16_t mvx, int16_t mvy, int8_t ref) {
    f.current->SetMotion(0, 4 * MbX(addr) + col, 4 * MbY(addr) + row, mvx, mvy, ref, 0);
}
