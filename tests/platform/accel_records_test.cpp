// The accelerator records: bit fields written through BitField land on the published
// bits, and the display-adapter list can be replaced. Sizes and offsets are held by the
// headers' static_asserts, in this 64-bit and the 32-bit build.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/amd_mvc_buffer.h"
#include "platform/display_adapters.h"
#include "platform/dxva1_accelerator.h"
#include "platform/dxva2_decoder.h"
#include "platform/dxva_h264.h"
#include "platform/hresult.h"
#include "platform/vdpau_h264.h"

namespace {

// Each row gives a field, a value and the word expected when that value is written into an empty
// word, which is the value shifted to the field's place. weighted_bipred_idc shows it best: 2
// shifted left by 9 gives 0x0400, so swapped bits or a wrong shift would show, where a one-bit
// flag only proves its position.
TEST(AccelRecords, PictureParameterBitsLandOnThePublishedBits) {
    struct Case {
        BitField field;
        unsigned value;
        uint16_t word;
    };
    const Case cases[] = {
        {PicParamsBits::field_pic_flag, 1, 0x0001},
        {PicParamsBits::MbaffFrameFlag, 1, 0x0002},
        {PicParamsBits::chroma_format_idc, 1, 0x0010},
        {PicParamsBits::RefPicFlag, 1, 0x0040},
        {PicParamsBits::constrained_intra_pred_flag, 1, 0x0080},
        {PicParamsBits::weighted_pred_flag, 1, 0x0100},
        {PicParamsBits::weighted_bipred_idc, 2, 0x0400},
        {PicParamsBits::MbsConsecutiveFlag, 1, 0x0800},
        {PicParamsBits::frame_mbs_only_flag, 1, 0x1000},
        {PicParamsBits::transform_8x8_mode_flag, 1, 0x2000},
        {PicParamsBits::MinLumaBipredSize8x8Flag, 1, 0x4000},
        {PicParamsBits::IntraPicFlag, 1, 0x8000},
    };
    for (const Case& c : cases) {
        DXVA_PicParams_H264 pp{};
        SetBits(pp.wBitFields, c.field, c.value);
        EXPECT_EQ(pp.wBitFields, c.word) << c.field.shift;
        EXPECT_EQ(GetBits(pp.wBitFields, c.field), c.value);
        // Writing a field leaves its neighbours as they were.
        pp.wBitFields = 0xFFFF;
        SetBits(pp.wBitFields, c.field, 0);
        // The complement is taken in 32 bits, so the cast drops the upper half before comparing.
        // For a two-bit field at bit 9 the expected word is 0xF9FF.
        EXPECT_EQ(pp.wBitFields, uint16_t(~(((1u << c.field.width) - 1) << c.field.shift)));
        // A value wider than the field does not spill.
        pp.wBitFields = 0;
        SetBits(pp.wBitFields, c.field, 0xFF);
        EXPECT_EQ(GetBits(pp.wBitFields, c.field), (1u << c.field.width) - 1);
        // Shifting by the position and then by the width leaves only the bits above the field,
        // which must all be zero.
        EXPECT_EQ(pp.wBitFields >> c.field.shift >> c.field.width, 0);
    }
}

TEST(AccelRecords, PictureEntriesAndMacroblockControlBits) {
    // The index fills the low seven bits and the flag is bit 7: 5 with the flag gives 0x05 + 0x80
    // = 0x85.
    EXPECT_EQ(DXVA_PicEntry_H264::Make(5, 1).bPicEntry, 0x85);
    EXPECT_EQ(DXVA_PicEntry_H264::Make(127, 0).bPicEntry, 0x7F);
    DXVA_PicEntry_H264 e{0xFF};
    EXPECT_EQ(e.Index7Bits(), 127u);
    EXPECT_EQ(e.AssociatedFlag(), 1u);

    // An inter macroblock of 11 vectors, B_8x8 (22), in slice 3, field decoded.
    DXVA_MBctrl_H264 mb{};
    SetBits(mb.dwMBtype, MbTypeBits::bSliceID, 3);
    SetBits(mb.dwMBtype, MbTypeBits::MbType5Bits, 22);
    SetBits(mb.dwMBtype, MbTypeBits::mb_field_decoding_flag, 1);
    SetBits(mb.dwMBtype, MbTypeBits::HostResidDiff, 1);
    SetBits(mb.dwMBtype, MbTypeBits::bMvQuantity, 11);
    // The vector count sits in the top byte (11 is 0x0B), the two flags give 0x00014000, the type
    // starts at bit 8 and the slice at bit 0, so the whole word is 0x0B015603.
    EXPECT_EQ(mb.dwMBtype, 0x0B014000u | (22u << 8) | 3u);
    mb.inter.bRefPicSelect[1][3] = 7;
    uint8_t bytes[32];
    std::memcpy(bytes, &mb, 32);
    // Copying the record to raw bytes shows where the last reference entry really lies: at the
    // final byte of the 32.
    EXPECT_EQ(bytes[31], 7);

    DXVA_MBctrl_H264_Intra intra{};
    SetBits(intra.bMbIntraStruct, MbIntraStructBits::intra_chroma_pred_mode, 3);
    SetBits(intra.bMbIntraStruct, MbIntraStructBits::IntraPredAvailFlags, 0x1F);
    // Two one-bits and five one-bits fill the low seven bits, so only bit 7 stays clear.
    EXPECT_EQ(intra.bMbIntraStruct, 0x7F);
}

TEST(DisplayAdapters, TheListCanBeReplacedAndTheMachineListIsWellFormed) {
    SetDisplayAdaptersOverride({{false, "PCI\\VEN_10DE&DEV_1234"}, {true, "PCI\\VEN_1002&DEV_6798"}});
    std::vector<DisplayAdapter> list = EnumerateDisplayAdapters();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[1].primary);
    // The prefix before the vendor digits is eight characters long, so the four digits start at
    // index 8.
    EXPECT_EQ(list[1].device_id.substr(8, 4), "1002");
    // The override outlives the call that set it, so it must be cleared before the machine's own
    // list can be read.
    ClearDisplayAdaptersOverride();
    for (const DisplayAdapter& a : EnumerateDisplayAdapters()) {
        EXPECT_EQ(a.device_id.rfind("PCI\\VEN_", 0), 0u) << a.device_id;
        // Eight characters of prefix, four digits, five for "&DEV_" and four more digits make 21.
        // A machine that lists no adapter passes too, since the loop then has nothing to check.
        EXPECT_EQ(a.device_id.size(), 21u) << a.device_id;
    }
}

TEST(AccelRecords, ResultCodesAreThePublishedValues) {
    EXPECT_EQ(uint32_t(E_FAIL), 0x80004005u);
    EXPECT_EQ(uint32_t(E_PENDING), 0x8000000Au);
    EXPECT_TRUE(Failed(E_PENDING));
    // S_FALSE is not zero yet counts as success, so callers must not test results against S_OK
    // alone to detect failure.
    EXPECT_TRUE(Succeeded(S_FALSE));
}

}  // namespace
