// The first fields of a slice header, read with the keys of its parameter sets, and the
// new-picture test over them.
#include "h264/slice_start.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bit_writer.h"

namespace {

TEST(PictureStart, EachFieldOfClause7_4_1_2_4TellsANewPicture) {
    SliceStartKeys base{};
    base.valid = 1;
    base.nal_ref_idc = 2;
    base.pic_parameter_set_id = 1;
    base.frame_num = 5;
    base.pic_order_cnt_lsb = 10;
    struct Case {
        const char* name;
        void (*edit)(SliceStartKeys&);
        bool new_picture;
    };
    const Case cases[] = {
        {"same picture, other first_mb", [](SliceStartKeys& k) { k.first_mb_in_slice = 40; }, false},
        {"frame_num", [](SliceStartKeys& k) { k.frame_num = 6; }, true},
        {"pic_parameter_set_id", [](SliceStartKeys& k) { k.pic_parameter_set_id = 2; }, true},
        {"field_pic_flag", [](SliceStartKeys& k) { k.field_pic_flag = 1; }, true},
        {"nal_ref_idc to zero", [](SliceStartKeys& k) { k.nal_ref_idc = 0; }, true},
        {"nal_ref_idc, both non-zero", [](SliceStartKeys& k) { k.nal_ref_idc = 3; }, false},
        {"pic_order_cnt_lsb", [](SliceStartKeys& k) { k.pic_order_cnt_lsb = 12; }, true},
        {"delta_pic_order_cnt_bottom", [](SliceStartKeys& k) { k.delta_pic_order_cnt_bottom = -1; }, true},
        {"IDR and not", [](SliceStartKeys& k) { k.idr = 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceStartKeys k = base;
        c.edit(k);
        EXPECT_EQ(BeginsNewPicture(base, k), c.new_picture);
    }
    // Field pictures: the other field of a pair is a new picture.
    SliceStartKeys top = base, bottom = base;
    top.field_pic_flag = bottom.field_pic_flag = 1;
    bottom.bottom_field_flag = 1;
    EXPECT_TRUE(BeginsNewPicture(top, bottom));
    // Two IDR pictures in a row differ in idr_pic_id.
    SliceStartKeys a = base, b = base;
    a.idr = b.idr = 1;
    b.idr_pic_id = 1;
    EXPECT_TRUE(BeginsNewPicture(a, b));
    EXPECT_FALSE(BeginsNewPicture(a, a));
    // pic_order_cnt_type 1 compares the two deltas instead of the lsb.
    SliceStartKeys p1 = base, p2 = base;
    p1.pic_order_cnt_type = p2.pic_order_cnt_type = 1;
    p2.pic_order_cnt_lsb = 99;
    EXPECT_FALSE(BeginsNewPicture(p1, p2));
    p2.delta_pic_order_cnt[1] = 2;
    EXPECT_TRUE(BeginsNewPicture(p1, p2));
}

// The fields present depend on the sets: field flags only without frame_mbs_only, the
// lsb or the deltas by pic_order_cnt_type, the bottom delta only for frames with the PPS
// flag, idr_pic_id only in IDR units.
TEST(PictureStart, ReadsTheFieldsTheParameterSetsCallFor) {
    SpsSliceKeys sps{1, 77, 0, 0, 6, 5, 0};  // fields allowed, type 0, 6 and 5 bits
    PpsSliceKeys pps{1, 0, 1, 0};            // bottom delta present
    // The fields a case expects; the others are 0.
    struct Fields {
        uint8_t field_pic_flag = 0, bottom_field_flag = 0;
        uint32_t frame_num = 0, idr_pic_id = 0, pic_order_cnt_lsb = 0;
        int32_t delta_pic_order_cnt_bottom = 0;
        int32_t delta_pic_order_cnt[2] = {};
    };
    struct Case {
        const char* name;
        SpsSliceKeys sps;
        uint8_t idr;
        std::vector<uint8_t> bytes;
        Fields expected;
    };
    auto header = [](auto write) {
        BitWriter w;
        w.Ue(0).Ue(5).Ue(3);  // first_mb_in_slice, slice_type, pic_parameter_set_id
        write(w);
        return w.Trailing().bytes();
    };
    SpsSliceKeys type1 = sps;
    type1.pic_order_cnt_type = 1;
    SpsSliceKeys frames = sps;
    frames.frame_mbs_only_flag = 1;
    // clang-format off
    const Case cases[] = {
        {"frame, type 0", sps, 0, header([](BitWriter& w) { w.U(6, 9).Bit(0).U(5, 17).Se(-2); }),
         {.field_pic_flag = 0, .frame_num = 9, .pic_order_cnt_lsb = 17, .delta_pic_order_cnt_bottom = -2}},
        {"bottom field: no bottom delta", sps, 0,
         header([](BitWriter& w) { w.U(6, 9).Bit(1).Bit(1).U(5, 17); }),
         {.field_pic_flag = 1, .bottom_field_flag = 1, .frame_num = 9, .pic_order_cnt_lsb = 17}},
        {"IDR", frames, 1, header([](BitWriter& w) { w.U(6, 0).Ue(4).U(5, 0).Se(1); }),
         {.frame_num = 0, .idr_pic_id = 4, .delta_pic_order_cnt_bottom = 1}},
        {"type 1", type1, 0, header([](BitWriter& w) { w.U(6, 1).Bit(0).Se(3).Se(-4); }),
         {.frame_num = 1, .delta_pic_order_cnt = {3, -4}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReader r;
        r.start = c.bytes.data();
        r.length = uint32_t(c.bytes.size());
        ExpGolomb_Parser::InitReader(&r);
        SliceStartKeys k{};
        k.idr = c.idr;
        ASSERT_TRUE(ReadSliceHeaderIds(&r, &k));
        EXPECT_EQ(k.slice_type, 5u);
        EXPECT_EQ(k.pic_parameter_set_id, 3u);
        ASSERT_TRUE(ReadSliceStartFields(&r, c.sps, pps, &k));
        EXPECT_EQ(k.valid, 1);
        EXPECT_EQ(k.frame_num, c.expected.frame_num);
        EXPECT_EQ(k.field_pic_flag, c.expected.field_pic_flag);
        EXPECT_EQ(k.bottom_field_flag, c.expected.bottom_field_flag);
        EXPECT_EQ(k.idr_pic_id, c.expected.idr_pic_id);
        EXPECT_EQ(k.pic_order_cnt_type, c.sps.pic_order_cnt_type);
        EXPECT_EQ(k.pic_order_cnt_lsb, c.expected.pic_order_cnt_lsb);
        EXPECT_EQ(k.delta_pic_order_cnt_bottom, c.expected.delta_pic_order_cnt_bottom);
        EXPECT_EQ(k.delta_pic_order_cnt[0], c.expected.delta_pic_order_cnt[0]);
        EXPECT_EQ(k.delta_pic_order_cnt[1], c.expected.delta_pic_order_cnt[1]);
    }
}

TEST(PictureStart, AHeaderCutShortIsNotValid) {
    BitWriter w;
    w.Ue(0).Ue(0).Ue(0).U(4, 1);  // frame_num cut after 4 of its 6 bits
    const std::vector<uint8_t> bytes = w.bytes();
    StreamReader r;
    r.start = bytes.data();
    r.length = uint32_t(bytes.size());
    ExpGolomb_Parser::InitReader(&r);
    SliceStartKeys k{};
    ASSERT_TRUE(ReadSliceHeaderIds(&r, &k));
    EXPECT_FALSE(ReadSliceStartFields(&r, {1, 77, 1, 0, 12, 8, 0}, {1, 0, 0, 0}, &k));
    EXPECT_EQ(k.valid, 0);
}

}  // namespace
