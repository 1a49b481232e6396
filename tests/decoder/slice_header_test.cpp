// The worker's slice header parse: what it keeps, and which headers it refuses before
// any macroblock is read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "common/aligned_memory.h"
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "support/bit_writer.h"

namespace {

// Holds a decoder and one worker context set up by hand, so that a test can write a header bit by
// bit. The parameter sets decide which elements that header must carry: a 4-bit frame_num, no
// picture order count syntax (type 2), a field_pic_flag because frame_mbs_only_flag is 0,
// cabac_init_idc and weights in P slices, and the deblocking words. A test that changes one of
// these settings must change the bits it writes as well.
class SliceHeader : public ::testing::Test {
protected:
    void SetUp() override {
        d = std::make_unique<H264Decoder>();
        SpsRecord& sps = d->sps_table[0];
        sps.valid = 1;
        sps.profile_idc = 77;
        sps.chroma_format_idc = 1;
        sps.log2_max_frame_num_minus4 = 0;
        sps.pic_order_cnt_type = 2;
        sps.frame_mbs_only_flag = 0;
        // 11 macroblocks wide and 9 map units high. With frame_mbs_only_flag 0 a map unit spans
        // two macroblock rows of a frame, so a frame has 18 rows and a field 9.
        sps.pic_width_in_mbs_minus1 = 10;
        sps.pic_height_in_map_units_minus1 = 8;
        d->active_sps = &sps;
        PpsRecord& pps = d->pps_table[0];
        pps.valid = 1;
        pps.entropy_coding_mode_flag = 1;
        pps.weighted_pred_flag = 1;
        pps.deblocking_filter_control_present_flag = 1;
        // Both defaults are stored minus one: 3 references in list 0 and 2 in list 1 unless a
        // slice overrides them. The context is given the same two values below.
        pps.num_ref_idx_l0_default_active_minus1 = 2;
        pps.num_ref_idx_l1_default_active_minus1 = 1;
        // Constructed in place on aligned storage, which is why TearDown returns these objects
        // with AlignedFree and not with delete.
        ctx = new (AlignedAlloc(sizeof(DecoderThreadContext))) DecoderThreadContext;
        ctx->slice_header = new (AlignedAlloc(sizeof(SliceHeaderRecord))) SliceHeaderRecord;
        ctx->slice_header->reader = new (AlignedAlloc(sizeof(StreamReader))) StreamReader;
        // The geometry goes in before the buffers are allocated, because AllocContextBuffers is
        // handed the context alone and not the SPS.
        SetContextGeometry(ctx, &sps);
        ASSERT_EQ(AllocContextBuffers(ctx), 0);
        ctx->active_pps = &pps;
        // Not 0, so every header also carries the reference marking syntax: a single 0 flag, or a
        // 1 followed by a list of operations.
        ctx->nal_ref_idc = 1;
        ctx->num_ref_idx_l0_default_minus1 = 2;
        ctx->num_ref_idx_l1_default_minus1 = 1;
        ctx->picture_kind = kSliceI;
    }
    void TearDown() override {
        FreeContextBuffers(ctx);
        // Innermost first: the reader is reached through the slice header and that through the
        // context, so another order would follow a pointer in freed memory.
        AlignedFree(ctx->slice_header->reader);
        AlignedFree(ctx->slice_header);
        AlignedFree(ctx);
    }

    // Parses a header whose syntax after pic_parameter_set_id `rest` writes; -1 refused,
    // else ParseSliceHeaderRest's result.
    int32_t Parse(uint32_t slice_type, const std::function<void(BitWriter&)>& rest) {
        BitWriter w;
        // first_mb_in_slice, slice_type and pic_parameter_set_id, whose 0 selects the one PPS that
        // SetUp fills in.
        w.Ue(0).Ue(slice_type).Ue(0);
        rest(w);
        w.Trailing();
        // Kept in the fixture and not in a local, because the reader holds a bare pointer to these
        // bytes after the call returns.
        bytes = w.bytes();
        StreamReader* rd = ctx->slice_header->reader;
        rd->start = bytes.data();
        rd->length = uint32_t(bytes.size());
        // A -1 can come from either half. An accepted header gives 0, or 1 when the picture
        // structure changed, so tests that don't care about the change check for 0 or more.
        if (d->ParseSliceHeaderStart(ctx) < 0) return -1;
        return d->ParseSliceHeaderRest(ctx);
    }

    std::unique_ptr<H264Decoder> d;
    DecoderThreadContext* ctx = nullptr;
    std::vector<uint8_t> bytes;
};

// frame_num 0 of a frame, no reference lists changed, no marking operations.
void FrameStart(BitWriter& w) { w.U(4, 0).Bit(0); }
void Tail(BitWriter& w, int32_t qp_delta = 0) {
    w.Ue(0);  // cabac_init_idc
    w.Se(qp_delta);
    w.Ue(0).Se(0).Se(0);  // deblocking: idc 0, offsets 0
}
// A P slice after frame_num and structure: override off, lists unchanged, weights for
// `refs` references (luma weights given, chroma defaults), marking off.
void PBody(BitWriter& w, uint32_t refs, uint32_t luma_denom = 2, int32_t weight = 3, int32_t offset = -1) {
    // Without an override the parser expects weights for the 3 default references, so refs has to
    // be 3 here. Any other number would shift every element behind the table.
    w.Bit(0);                // num_ref_idx_active_override_flag
    w.Bit(0);                // ref_pic_list_modification_flag_l0
    w.Ue(luma_denom).Ue(1);  // denominators
    for (uint32_t i = 0; i < refs; ++i) w.Bit(1).Se(weight).Se(offset).Bit(0);
    w.Bit(0);  // adaptive_ref_pic_marking_mode_flag
}

// Types 5 to 7 repeat 0 to 2 and add that all slices of the picture have that type, so 7 gives
// kind 2 just as 2 does. Types 3, 4, 8 and 9 are the SP and SI slices of the standard, and 10 is
// past the last defined type.
TEST_F(SliceHeader, SliceTypesMapToThreeKindsAndTheRestIsRefused) {
    struct Case {
        uint32_t slice_type;
        int32_t kind;  // -1 refused
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 0}, Case{6, 1}, Case{7, 2}, Case{3, -1},
                          Case{4, -1}, Case{8, -1}, Case{9, -1}, Case{10, -1}}) {
        // Only the first half of the parse runs, so nothing is written after pic_parameter_set_id.
        BitWriter w;
        w.Ue(0).Ue(c.slice_type).Ue(0).Trailing();
        bytes = w.bytes();
        ctx->slice_header->reader->start = bytes.data();
        ctx->slice_header->reader->length = uint32_t(bytes.size());
        const int32_t r = d->ParseSliceHeaderStart(ctx);
        EXPECT_EQ(r, c.kind < 0 ? -1 : 0) << c.slice_type;
        if (c.kind >= 0) {
            EXPECT_EQ(ctx->slice_kind, c.kind) << c.slice_type;
        }
    }
}

TEST_F(SliceHeader, ActiveReferenceCountsFollowTheDefaultsAndTheOverride) {
    // With weights off, a P header goes straight from the list modification flag to the marking
    // flag.
    d->pps_table[0].weighted_pred_flag = 0;
    // I slice: list 0 keeps the default, list 1 is 0.
    ASSERT_GE(Parse(2, [](BitWriter& w) {
                  FrameStart(w);
                  w.Bit(0);  // marking
                  w.Se(0).Ue(0).Se(0).Se(0);
              }),
              0);
    EXPECT_EQ(ctx->num_ref_idx_active[0], 3);
    EXPECT_EQ(ctx->num_ref_idx_active[1], 0);
    // P slice without override: list 1 is 0.
    ASSERT_GE(Parse(0, [](BitWriter& w) {
                  FrameStart(w);
                  w.Bit(0).Bit(0).Bit(0);
                  Tail(w);
              }),
              0);
    EXPECT_EQ(ctx->num_ref_idx_active[0], 3);
    EXPECT_EQ(ctx->num_ref_idx_active[1], 0);
    // B slice with override 32 and 1.
    ASSERT_GE(Parse(1, [](BitWriter& w) {
                  FrameStart(w);
                  w.Bit(1);               // direct_spatial_mv_pred_flag
                  // Counts are coded minus one, so 31 gives 32 and 0 gives 1. The 32 passes
                  // although field_pic_flag is 0: the limit checked here is the same for frames
                  // and fields.
                  w.Bit(1).Ue(31).Ue(0);  // override
                  w.Bit(0).Bit(0).Bit(0);
                  Tail(w);
              }),
              0);
    EXPECT_EQ(ctx->num_ref_idx_active[0], 32);
    EXPECT_EQ(ctx->num_ref_idx_active[1], 1);
    EXPECT_EQ(ctx->direct_spatial_mv_pred_flag, 1u);
    // 33 references are refused.
    EXPECT_EQ(Parse(0, [](BitWriter& w) {
                  FrameStart(w);
                  w.Bit(1).Ue(32).Bit(0).Bit(0);
                  Tail(w);
              }),
              -1);
}

// The denominator may be 0 to 7, weight and offset -128 to 127. The second case sits on three of
// these limits at once, and each refused case puts just one value one step outside.
TEST_F(SliceHeader, ExplicitWeightsOutsideTheirRangesRefuseTheSlice) {
    struct Case {
        uint32_t denom;
        int32_t weight, offset;
        bool ok;
    };
    for (const Case& c : {Case{2, 3, -1, true}, Case{7, -128, 127, true}, Case{8, 3, 0, false},
                          Case{2, 128, 0, false}, Case{2, -129, 0, false}, Case{2, 5, 128, false},
                          Case{2, 5, -129, false}}) {
        const int32_t r = Parse(0, [&](BitWriter& w) {
            FrameStart(w);
            PBody(w, 3, c.denom, c.weight, c.offset);
            Tail(w);
        });
        EXPECT_EQ(r >= 0, c.ok) << c.denom << " " << c.weight << " " << c.offset;
        if (!c.ok) continue;
        EXPECT_EQ(ctx->luma_log2_weight_denom, c.denom);
        // Half of the divisor, for rounding: denominator 2 gives 2, denominator 7 gives 64.
        EXPECT_EQ(ctx->luma_weight_round, 1 << (c.denom - 1));
        for (int i = 0; i < 3; ++i) {
            // The last index is the colour component: 0 is luma, 1 and 2 are chroma.
            EXPECT_EQ(ctx->pred_weights[0][i][0], c.weight);
            EXPECT_EQ(ctx->pred_offsets[0][i][0], c.offset);
            EXPECT_EQ(ctx->pred_weights[0][i][1], 2);  // chroma default 1 << 1
            EXPECT_EQ(ctx->pred_offsets[0][i][2], 0);
        }
        EXPECT_EQ(ctx->weighted_pred_active, 1u);
    }
}

// A monochrome sequence's weight table has no chroma syntax: the luma weights are read
// where the chroma denominator and flags would stand, the chroma words keep defaults.
TEST_F(SliceHeader, MonochromeWeightTablesHaveNoChromaSyntax) {
    // Set in the context only, while the SPS still says 1: the parse has to go by the context's
    // value.
    ctx->chroma_format_idc = 0;
    ASSERT_GE(Parse(0, [&](BitWriter& w) {
                  FrameStart(w);
                  w.Bit(0).Bit(0);                                            // override, list modification
                  w.Ue(3);                                                    // luma_log2_weight_denom only
                  for (int i = 0; i < 3; ++i) w.Bit(1).Se(5 + i).Se(-2 - i);  // luma flag and weights only
                  w.Bit(0);                                                   // adaptive_ref_pic_marking_mode_flag
                  // The delta of 4 is the marker. If a chroma denominator or flag were read from
                  // the table, the bits taken for slice_qp_delta would be others.
                  Tail(w, 4);
              }),
              0);
    EXPECT_EQ(ctx->luma_log2_weight_denom, 3u);
    EXPECT_EQ(ctx->chroma_log2_weight_denom, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ctx->pred_weights[0][i][0], 5 + i);
        EXPECT_EQ(ctx->pred_offsets[0][i][0], -2 - i);
        EXPECT_EQ(ctx->pred_weights[0][i][1], 1);  // 1 << 0: the samples as they are
        EXPECT_EQ(ctx->pred_offsets[0][i][2], 0);
    }
    EXPECT_EQ(ctx->slice_header->slice_qp, 26 + ctx->pic_init_qp_minus26 + 4);  // read where it lies
}

TEST_F(SliceHeader, CabacInitIdcAndQpOutsideTheirRangesRefuseTheSlice) {
    d->pps_table[0].weighted_pred_flag = 0;
    // The three zero bits are the override, list modification and marking flags; the two values
    // under test follow directly.
    auto p_slice = [&](uint32_t cabac_init_idc, int32_t qp_delta) {
        return Parse(0, [&](BitWriter& w) {
            FrameStart(w);
            w.Bit(0).Bit(0).Bit(0);
            w.Ue(cabac_init_idc).Se(qp_delta).Ue(0).Se(0).Se(0);
        });
    };
    EXPECT_GE(p_slice(2, 0), 0);
    EXPECT_EQ(ctx->cabac_init_idc, 2u);
    EXPECT_EQ(ctx->qp, 26);
    EXPECT_EQ(p_slice(3, 0), -1);
    // The refused index is not kept, and neither is the 2 of the call before: the context is left
    // with 0, a valid table index.
    EXPECT_EQ(ctx->cabac_init_idc, 0u);
    // The slice QP must stay within 0 to 51. From the initial 26, a delta of 25 reaches 51 and
    // passes, 26 would give 52 and -27 would give -1.
    EXPECT_GE(p_slice(0, 25), 0);
    EXPECT_EQ(ctx->slice_header->slice_qp, 51);
    EXPECT_EQ(p_slice(0, 26), -1);
    EXPECT_EQ(p_slice(0, -27), -1);
}

TEST_F(SliceHeader, DeblockingWordsAndFieldChanges) {
    d->pps_table[0].weighted_pred_flag = 0;
    auto i_slice = [&](bool field, uint32_t idc, int32_t a, int32_t b) {
        return Parse(2, [&](BitWriter& w) {
            w.U(4, 0);
            // field_pic_flag 1 is followed by bottom_field_flag 0, a top field, hence structure 1
            // further down. A frame has only the one bit.
            if (field) w.Bit(1).Bit(0);
            else w.Bit(0);
            w.Bit(0);  // marking
            w.Se(0).Ue(idc);
            // With idc 1 the filter is off and the syntax leaves the offsets out, so the parser
            // must set both to 0 itself and not keep those of the earlier slice.
            if (idc != 1) w.Se(a).Se(b);
        });
    };
    // Offsets are coded halved: 2 becomes 4 and -3 becomes -6. The result 0 says that the context
    // was already set up for frames.
    EXPECT_EQ(i_slice(false, 0, 2, -3), 0);
    EXPECT_EQ(ctx->slice_header->filter_offset_a, 4);
    EXPECT_EQ(ctx->slice_header->filter_offset_b, -6);
    EXPECT_EQ(ctx->pic_height_in_mbs, 18u);
    // The same context then decodes a field: the change is reported.
    EXPECT_EQ(i_slice(true, 1, 0, 0), 1);
    EXPECT_EQ(ctx->slice_header->disable_deblocking_filter_idc, 1u);
    EXPECT_EQ(ctx->slice_header->filter_offset_a, 0);
    EXPECT_EQ(ctx->slice_header->filter_offset_b, 0);
    EXPECT_EQ(ctx->structure, 1u);
    EXPECT_EQ(ctx->pic_height_in_mbs, 9u);
    EXPECT_EQ(ctx->pic_size_in_mbs, 99u);
    // A second field in a row changes nothing, so the result is 0 again.
    EXPECT_EQ(i_slice(true, 0, 0, 0), 0);
}

// A list of 32 operations is read to its ending 0 and the header on behind it; a 33rd
// operation has no room and refuses the slice.
TEST_F(SliceHeader, MarkingListsHoldThirtyTwoOperations) {
    d->pps_table[0].weighted_pred_flag = 0;
    for (uint32_t ops : {32u, 33u}) {
        SCOPED_TRACE(ops);
        const int32_t r = Parse(0, [&](BitWriter& w) {
            FrameStart(w);
            w.Bit(0).Bit(0);
            w.Bit(1);  // adaptive marking
            // Operation 1 with its single operand, numbered by i so that a lost or swapped entry
            // shows in the check below.
            for (uint32_t i = 0; i < ops; ++i) w.Ue(1).Ue(i);
            w.Ue(0);
            Tail(w, 5);
        });
        if (ops == 33) {
            EXPECT_EQ(r, -1);
            continue;
        }
        ASSERT_GE(r, 0);
        EXPECT_EQ(ctx->slice_header->slice_qp, 31);  // read behind the list
        const DecRefPicMarking& m = ctx->slice_header->syntax.marking;
        // The ending 0 is not counted as an operation.
        ASSERT_EQ(m.count, 32u);
        for (uint32_t i = 0; i < 32; ++i) {
            EXPECT_EQ(m.ops[i].memory_management_control_operation, 1u);
            EXPECT_EQ(m.ops[i].difference_of_pic_nums_minus1, i);
        }
    }
}

}  // namespace
