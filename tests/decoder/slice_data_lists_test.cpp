// The reference-list checks of both slice-data loops, driven through the loops
// themselves with either entropy coder: a slice whose lists are empty, hold a null
// picture or claim more entries than their buffers is refused before its first
// macroblock (the picture is not marked); a reference index past a short list or
// beyond the active count fails the parse (the picture is marked in error). The
// pictures past each list's count are null, so a loop that read one would crash here.
// MBAFF frames check the field lists of their field macroblocks as well. The early-B
// rule (a B picture near the start of a stream without a starting IDR picture, whose
// list 0 is short) in the form of each loop.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/picture_queue.h"
#include "decoder/slice_data.h"
#include "support/bit_writer.h"
#include "support/cabac_encoder.h"
#include "support/mbaff_fixture.h"
#include "syntax/syntax_reader.h"

namespace {

// One pair (MBAFF) or two frame macroblocks, a P or B slice at macroblock 0 with two
// frames in each list, and in MBAFF frames the four fields of each field list.
struct LoopWorld {
    LoopWorld(bool mbaff, bool cabac, int32_t slice_kind) : m(1, 2) {
        sps.profile_idc = 77;
        sps.direct_8x8_inference_flag = 1;
        decoder.active_sps = &sps;
        decoder.stream.started_with_idr = 1;
        ctx = m.ctx();
        ctx->mbaff_frame_flag = mbaff ? 1 : 0;
        ctx->slice_kind = slice_kind;
        ctx->nal_ref_idc = 1;
        ctx->DOC = 40;
        ctx->direct_spatial_mv_pred_flag = 1;
        ctx->qp = 26;
        ctx->cabac_init_idc = 0;
        m.f.pps.entropy_coding_mode_flag = cabac ? 1 : 0;
        // A kind no parse gives: the record shows whether the loop reached the macroblock.
        ctx->mb_records[0].mb_kind = kUntouched;
        const int lists = slice_kind == kSliceB ? 2 : 1;
        for (int l = 0; l < lists; ++l) {
            TestPicture* a = m.f.AddRef(l, 8 + 4 * l);
            TestPicture* b = m.f.AddRef(l, 16 + 4 * l);
            ctx->num_ref_idx_active[l] = 2;
            for (int parity = 0; parity < 2; ++parity) {
                std::vector<PictureRecord*>& f = fields[2 * parity + l];
                f.assign(kRefListCapacity, nullptr);
                f[0] = f[1] = &a->rec;
                f[2] = f[3] = &b->rec;
                ctx->ref_lists[2 + 2 * parity + l] = f.data();
                ctx->ref_list_counts[2 + 2 * parity + l] = 4;
            }
        }
    }
    ~LoopWorld() {
        delete ctx->syntax_reader;
        ctx->syntax_reader = nullptr;
        decoder.active_sps = nullptr;
    }

    // The first macroblock: P_L0_16x16 or B_L0_16x16 with ref_idx_l0 `ref` for the active
    // count of list 0 the macroblock sees; CAVLC goes on with zero mvd and no residual,
    // CABAC stops after the index (the cases parse only up to a failing one).
    void Write(int32_t field, uint32_t ref) {
        const bool b = ctx->slice_kind == kSliceB;
        const int32_t active = ctx->num_ref_idx_active[0] * (field ? 2 : 1);
        if (m.f.pps.entropy_coding_mode_flag) {
            CabacElementEncoder e(26, 0, ctx->slice_kind);
            e.MbSkipFlag(0, 0, 0, b);
            if (ctx->mbaff_frame_flag) e.MbFieldFlag(uint32_t(field), 0, 0);
            if (b)
                e.MbTypeB(1, 0, 0);
            else
                e.MbTypeP(0);
            if (active > 1) e.RefIdx(ref, 0, 0);
            e.EndOfSlice(1);
            e.enc.AlignWithZeros();
            m.f.SetBits(e.enc.Bytes());
            return;
        }
        BitWriter w;
        w.Ue(0);  // mb_skip_run
        if (ctx->mbaff_frame_flag) w.Bit(uint32_t(field));
        w.Ue(b ? 1 : 0);
        if (active > 2) w.Ue(ref);
        else if (active == 2) w.Bit(ref == 0 ? 1 : 0);
        w.Se(0).Se(0).Ue(0).Trailing();
        m.f.SetBits(w.bytes());
    }

    int32_t Run() {
        return DecodeSliceData(&decoder, ctx, 1);
    }

    static constexpr int32_t kUntouched = 99;
    H264Decoder decoder;
    SpsRecord sps{};
    MbaffFixture m;
    DecoderThreadContext* ctx = nullptr;
    // Top-field lists 0 and 1, bottom-field lists 0 and 1.
    std::vector<PictureRecord*> fields[4];
};

struct ListCase {
    const char* name;
    bool mbaff_only;
    int32_t slice_kind;
    void (*damage)(DecoderThreadContext*);
    int32_t field;  // mb_field_decoding_flag of the first pair
    uint32_t ref;   // ref_idx_l0 written
    bool parsed;    // the first macroblock is parsed, and its failure marks the picture
};

TEST(SliceDataLists, BothLoopsRefuseUnusableListsAndFailIndicesPastThem) {
    const ListCase cases[] = {
        {"an empty list 0", false, kSliceP, [](DecoderThreadContext* c) { c->ref_list_counts[0] = 0; }, 0, 0,
         false},
        {"an empty list 1 of a B slice", false, kSliceB,
         [](DecoderThreadContext* c) { c->ref_list_counts[1] = 0; }, 0, 0, false},
        {"a null picture inside list 0", false, kSliceP, [](DecoderThreadContext* c) { c->ref_lists[0][1] = nullptr; },
         0, 0, false},
        {"a count beyond the list buffers", false, kSliceP,
         [](DecoderThreadContext* c) { c->ref_list_counts[0] = kRefListCapacity + 1; }, 0, 0, false},
        {"no buffer for list 0", false, kSliceP, [](DecoderThreadContext* c) { c->ref_lists[0] = nullptr; }, 0, 0,
         false},
        {"an empty bottom-field list 0", true, kSliceP,
         [](DecoderThreadContext* c) { c->ref_list_counts[4] = 0; }, 1, 0, false},
        {"a null field in the top-field list 1", true, kSliceB,
         [](DecoderThreadContext* c) { c->ref_lists[3][3] = nullptr; }, 1, 0, false},
        {"no buffer for the bottom-field list 1", true, kSliceB,
         [](DecoderThreadContext* c) { c->ref_lists[5] = nullptr; }, 0, 0, false},
        {"a frame macroblock's index past a short list 0 (2 of 3 active)", false, kSliceP,
         [](DecoderThreadContext* c) { c->num_ref_idx_active[0] = 3; }, 0, 2, true},
        {"an index beyond the active count of a longer list", false, kSliceB,
         [](DecoderThreadContext* c) {
             c->num_ref_idx_active[0] = 3;
             c->ref_list_counts[0] = 4;
             c->ref_lists[0][2] = c->ref_lists[0][3] = c->ref_lists[0][0];
         },
         0, 3, true},
        {"a field macroblock's index past its field list (4 of 6 active)", true, kSliceP,
         [](DecoderThreadContext* c) { c->num_ref_idx_active[0] = 3; }, 1, 4, true},
        {"a top field macroblock's index past a top-field list cut short", true, kSliceB,
         [](DecoderThreadContext* c) {
             c->ref_list_counts[2] = 2;
             c->ref_lists[2][2] = c->ref_lists[2][3] = nullptr;
         },
         1, 2, true},
    };
    for (int run = 0; run < 4; ++run) {
        const bool cabac = (run & 1) != 0, mbaff = (run & 2) != 0;
        for (const ListCase& c : cases) {
            if (c.mbaff_only && !mbaff) continue;
            SCOPED_TRACE(std::string(cabac ? "CABAC, " : "CAVLC, ") + (mbaff ? "MBAFF loop: " : "frame loop: ") +
                         c.name);
            LoopWorld w(mbaff, cabac, c.slice_kind);
            c.damage(w.ctx);
            w.Write(mbaff ? c.field : 0, c.ref);
            EXPECT_EQ(w.Run(), -1);
            EXPECT_EQ(w.ctx->current_entry->error_decoding.load(), c.parsed ? 1u : 0u);
            EXPECT_EQ(w.ctx->current_picture->bSkipFrame.load(), c.parsed ? 1u : 0u);
            if (c.parsed)
                EXPECT_NE(w.ctx->mb_records[0].mb_kind, LoopWorld::kUntouched) << "the macroblock was parsed";
            else
                EXPECT_EQ(w.ctx->mb_records[0].mb_kind, LoopWorld::kUntouched) << "no macroblock was begun";
        }
    }
}

struct EarlyBCase {
    const char* name;
    bool mbaff;
    uint32_t field_pic_flag;
    uint32_t nal_ref_idc;
    int32_t list0_count;
    int32_t doc;
    int32_t started_with_idr;
    bool left_out;      // the loop returns 0 before the lists are checked
    uint32_t skipped;   // bSkipFrame afterwards
    uint32_t in_error;  // error_decoding afterwards
};

TEST(SliceDataLists, EarlyBPicturesWithShortList0FollowEachLoopsRule) {
    // List 1 is empty: a slice the rule lets through fails at the list check instead of
    // decoding, which tells the two outcomes apart.
    const EarlyBCase cases[] = {
        {"frame: non-reference, one frame in list 0", false, 0, 0, 1, 4, 0, true, 1, 0},
        {"frame: reference, one frame (shown as skipped, decoded)", false, 0, 1, 1, 4, 0, false, 1, 0},
        {"frame: non-reference, two frames", false, 0, 0, 2, 4, 0, false, 0, 0},
        {"field: non-reference, three fields", false, 1, 0, 3, 4, 0, true, 1, 0},
        {"field: non-reference, four fields", false, 1, 0, 4, 4, 0, false, 0, 0},
        {"frame: DOC 20", false, 0, 0, 1, 20, 0, false, 0, 0},
        {"frame: the stream began with an IDR picture", false, 0, 0, 1, 4, 1, false, 0, 0},
        {"MBAFF: non-reference, one frame (left out in error)", true, 0, 0, 1, 4, 0, true, 1, 1},
        {"MBAFF: reference, one frame (decoded as it is)", true, 0, 1, 1, 4, 0, false, 0, 0},
        {"MBAFF: non-reference, two frames", true, 0, 0, 2, 4, 0, false, 0, 0},
        {"MBAFF: DOC 20", true, 0, 0, 1, 20, 0, false, 0, 0},
    };
    for (const EarlyBCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopWorld w(c.mbaff, false, kSliceB);
        w.decoder.stream.started_with_idr = c.started_with_idr;
        w.ctx->field_pic_flag = c.field_pic_flag;
        w.ctx->nal_ref_idc = c.nal_ref_idc;
        w.ctx->DOC = c.doc;
        w.ctx->ref_list_counts[0] = c.list0_count;
        std::vector<PictureRecord*> list0(kRefListCapacity, w.ctx->ref_lists[0][0]);
        w.ctx->ref_lists[0] = list0.data();
        w.ctx->ref_list_counts[1] = 0;
        w.Write(0, 0);
        EXPECT_EQ(w.Run(), c.left_out ? 0 : -1);
        EXPECT_EQ(w.ctx->current_picture->bSkipFrame.load(), c.skipped);
        EXPECT_EQ(w.ctx->current_entry->error_decoding.load(), c.in_error);
        EXPECT_EQ(w.ctx->mb_records[0].mb_kind, LoopWorld::kUntouched);
    }
}

}  // namespace
