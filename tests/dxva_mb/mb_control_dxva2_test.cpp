// The DXVA2 macroblock-control, motion-vector and residual buffers of a host-parsed
// picture: record fields, vector order and residual regions of each macroblock kind,
// the records of macroblocks no slice decoded, and the buffer protocol of a picture.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accel_kit/dxva2_kit.h"
#include "dxva_mb/mb_control_dxva2.h"
#include "dxva_mb/mb_submit_dxva2.h"
#include "tests/dxva_mb/host_mb_fixture.h"

namespace {

// Runs host-parsed pictures through the DXVA2 macroblock code at two levels. The table-driven
// cases build a HostMbFixture, let Write measure it and fill plain vectors, and read the outcome
// back through Written, which finds records by macroblock address and residual values by byte
// offset. The submission tests go through SubmitDxva2MbBuffers and a test accelerator instead:
// Submission::Run opens a frame and submits, and Execute and EndFrame follow where a test needs
// them. The accelerator logs its calls and keeps checks of its own, which the tests read at the
// end.
struct Written {
    Dxva2MbLayout layout;
    Dxva2MbMeasure measure;
    std::vector<DXVA_MBctrl_H264> control;
    std::vector<DXVA_MVvalue> vectors;
    std::vector<uint8_t> residual;

    const DXVA_MBctrl_H264& Record(uint32_t a) const { return control.at(a); }
    uint32_t Type5(uint32_t a) const { return GetBits(control[a].dwMBtype, MbTypeBits::MbType5Bits); }
    uint32_t Bits(uint32_t a, BitField f) const { return GetBits(control[a].dwMBtype, f); }
    int16_t Value(uint32_t byte) const {
        int16_t v;
        std::memcpy(&v, residual.data() + byte, 2);
        return v;
    }
};

// Measuring comes first because the writer takes its layout. The output vectors have room for the
// largest picture: 32 vectors a macroblock (16 blocks in two lists) and 768 residual bytes (512
// luma, 256 chroma). They start from fill values, -1 and 0xEE, so an entry that was never written
// doesn't pass for a zero.
Written Write(const HostMbFixture& f) {
    Written w;
    w.measure = MeasureDxva2MbPicture(f.picture, &w.layout);
    w.control.assign(f.w * f.h, {});
    w.vectors.assign(32 * f.w * f.h, {-1, -1});
    w.residual.assign(768 * f.w * f.h, 0xEE);
    WriteDxva2MbPicture(f.picture, w.layout, w.control.data(), w.vectors.data(), w.residual.data());
    return w;
}

// Fills a macroblock's residual block with values that name the macroblock and value.
void TagResidual(HostMbFixture& f, uint32_t a) {
    // Luma values start at index 0 and chroma values at 256, so 1256 read from a buffer is the
    // first chroma value of macroblock 1.
    for (uint32_t i = 0; i < kMbResidualValues; ++i) f.residual[a][i] = int16_t(1000 * a + i);
}

constexpr uint32_t kPSkip = 0xF808 | 0xF00000;

// One row of the table: the picture's size and structure, a setup that edits the fixture, and a
// check that sees the fixture and the written buffers. The setup needn't call Refresh, as the test
// loop does so after it.
struct Case {
    const char* name;
    uint32_t w, h, structure;
    std::function<void(HostMbFixture&)> setup;
    std::function<void(const HostMbFixture&, const Written&)> check;
};

// clang-format off
const Case kCases[] = {
    {"intra-only picture: intra regions from 0 and N x 512, no vectors", 2, 1, 0,
     [](HostMbFixture& f) {
         // The comma makes both expressions the loop body, so each macroblock is typed and tagged.
         for (uint32_t a = 0; a < 2; ++a) f.Descriptor(a) = kMbIntraNxN, TagResidual(f, a);
     },
     [](const HostMbFixture&, const Written& w) {
         EXPECT_EQ(w.layout.inter_count, 0u);
         EXPECT_EQ(w.layout.region_start[kRegionIntraLuma], 0u);
         // Two intra macroblocks take 2 x 512 luma bytes, so chroma starts at 1024 and macroblock
         // 1's share of it 256 bytes later.
         EXPECT_EQ(w.layout.region_start[kRegionIntraChroma], 1024u);
         EXPECT_EQ(w.layout.vector_bytes, 0u);
         EXPECT_EQ(w.Value(512), 1000);         // macroblock 1's first luma value
         EXPECT_EQ(w.Value(1024), 256);         // macroblock 0's first chroma value
         EXPECT_EQ(w.Value(1024 + 256), 1256);  // macroblock 1's
         for (uint32_t a = 0; a < 2; ++a) {
             EXPECT_EQ(w.Bits(a, MbTypeBits::IntraMbFlag), 1u);
             // The quantity counts units of 16 bytes: 768 / 16 = 48, the whole macroblock,
             // although cbp was left at zero.
             EXPECT_EQ(w.Record(a).bMBresidDataQuantity, 48);
         }
     }},
    {"P_Skip: one list-0 vector, reference 0, no residual", 1, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = kPSkip;
         // The fixture starts with reference -1, so the reference the skip uses has to be set
         // here.
         f.RefIdx(0, 0, 0) = 0;
         f.Mv(0, 0, 0, 0) = {-5, 7};
     },
     [](const HostMbFixture&, const Written& w) {
         EXPECT_EQ(w.Type5(0), 1u);
         EXPECT_EQ(w.Bits(0, MbTypeBits::bMvQuantity), 1u);
         EXPECT_EQ(w.layout.vectors, 1u);
         EXPECT_EQ(w.vectors[0].horizontal, -5);
         EXPECT_EQ(w.vectors[0].vertical, 7);
         EXPECT_EQ(w.Record(0).inter.bRefPicSelect[0][0], 0);
         for (uint16_t p : w.Record(0).wPatternCode) EXPECT_EQ(p, 0);
         EXPECT_EQ(w.Record(0).bMBresidDataQuantity, 0);
         EXPECT_EQ(w.layout.region_used[kRegionInterLuma] + w.layout.region_used[kRegionInterChroma], 0u);
     }},
    {"B_8x8 with 8x8 L0, 8x4 L1, 4x8 Bi, 4x4 L0: shapes, modes and 11 vectors in order", 1, 1, 0,
     [](HostMbFixture& f) {
         // Bits 12 to 15 say which quadrants use list 0 and bits 16 to 19 which use list 1. Here
         // quadrant 0 has bit 12, quadrant 1 bit 17, quadrant 2 both 14 and 18, and quadrant 3 bit
         // 15.
         f.Descriptor(0) = kMbPart8x8 | 1u << 12 | 1u << 17 | 1u << 14 | 1u << 18 | 1u << 15 | 1u << 20;
         f.sub_mb_codes[0] = 0x22 | 0x44 << 8 | 0x68 << 16 | 0x30 << 24;
         f.TagVectors(0);
         f.RefIdx(0, 0, 0) = 1, f.RefIdx(1, 0, 1) = 2, f.RefIdx(0, 0, 2) = 3, f.RefIdx(1, 0, 2) = 4;
         f.RefIdx(0, 0, 3) = 5;
     },
     [](const HostMbFixture&, const Written& w) {
         const DXVA_MBctrl_H264& r = w.Record(0);
         EXPECT_EQ(w.Type5(0), 22u);
         // Both bytes hold two bits a quadrant, quadrant 0 lowest. Shapes read 0, 1, 2, 3 for 8x8,
         // 8x4, 4x8 and 4x4; modes read 0, 1, 2, 0 for L0, L1, Bi and L0.
         EXPECT_EQ(r.inter.bSubMbShapes, 0b11100100);
         EXPECT_EQ(r.inter.bSubMbPredModes, 0b00100100);
         ASSERT_EQ(w.layout.vectors, 11u);
         // The count is 1 + 2 + 4 + 4 = 11. Quadrants go in order, and within the bi-predicted one
         // each partition sends its list 0 vector and then its list 1 vector: 8, 24 for the left
         // half, 9, 25 for the right. A partition is named by its top-left block.
         const int16_t order[11] = {0, 18, 22, 8, 24, 9, 25, 10, 11, 14, 15};
         for (int i = 0; i < 11; ++i) EXPECT_EQ(w.vectors[i].horizontal, order[i]) << i;
         EXPECT_EQ(w.Bits(0, MbTypeBits::bMvQuantity), 11u);
         // A quadrant that doesn't use a list is sent as reference 0, not as the table's -1.
         const uint8_t l0[4] = {1, 0, 3, 5}, l1[4] = {0, 2, 4, 0};
         for (int q = 0; q < 4; ++q) {
             EXPECT_EQ(r.inter.bRefPicSelect[0][q], l0[q]) << q;
             EXPECT_EQ(r.inter.bRefPicSelect[1][q], l1[q]) << q;
         }
     }},
    {"direct quadrants that did not resolve to one vector go as four 4x4 blocks", 1, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = 0xFF900 | 1u << 21;  // B_Skip, quadrant 1 resolved
         f.sub_mb_codes[0] = 0x01010101;
         f.TagVectors(0);
     },
     [](const HostMbFixture&, const Written& w) {
         EXPECT_EQ(w.Type5(0), 22u);
         // Quadrant 1 has shape 0, a single 8x8 block, and the other three have shape 3. Mode 2 in
         // each quadrant means both lists.
         EXPECT_EQ(w.Record(0).inter.bSubMbShapes, 0b11110011);
         EXPECT_EQ(w.Record(0).inter.bSubMbPredModes, 0b10101010);
         // Three quadrants send four blocks in two lists, 8 vectors each, and the resolved one
         // sends a vector per list: 26 in all. Quadrant 0 fills entries 0 to 7, so quadrant 1
         // starts at 8.
         EXPECT_EQ(w.layout.vectors, 3u * 8 + 2);
         EXPECT_EQ(w.vectors[8].horizontal, 2);   // quadrant 1: its top-left block, list 0
         EXPECT_EQ(w.vectors[9].horizontal, 18);  // ... list 1
     }},
    {"inter 8x8 transform, quadrants 0 and 3 coded: pattern 9, 256 luma bytes", 1, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = 0xF0F008 | kMbTransform8x8;
         f.cbp[0] = 0x9;
         TagResidual(f, 0);
     },
     [](const HostMbFixture&, const Written& w) {
         // With the 8x8 transform the pattern has one bit a quadrant, so cbp 0x9 passes through
         // unchanged.
         EXPECT_EQ(w.Record(0).wPatternCode[0], 9);
         EXPECT_EQ(w.Bits(0, MbTypeBits::transform_size_8x8_flag), 1u);
         EXPECT_EQ(w.layout.region_used[kRegionInterLuma], 256u);
         // Two coded quadrants of 64 two-byte values make 256 bytes, or 16 units of 16 bytes.
         EXPECT_EQ(w.Record(0).bMBresidDataQuantity, 16);
         // Byte 128 is value 64 of the host's block too: the host's residual is already packed, so
         // quadrant 3 isn't looked up at a fixed place such as 192.
         EXPECT_EQ(w.Value(128), 64);  // the second coded quadrant packed after the first
         EXPECT_EQ(w.Record(0).wPatternCode[1], 0);
     }},
    {"inter 4x4 transform with chroma: pattern nibbles and the chroma region", 1, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = 0xF0F008;
         f.cbp[0] = 0x26;
         TagResidual(f, 0);
     },
     [](const HostMbFixture&, const Written& w) {
         // With the 4x4 transform each coded quadrant widens to four bits: the low half of cbp, 6,
         // names quadrants 1 and 2, which gives 0x0FF0.
         EXPECT_EQ(w.Record(0).wPatternCode[0], 0x0FF0);
         EXPECT_EQ(w.Record(0).wPatternCode[1], 0xF);
         EXPECT_EQ(w.Record(0).wPatternCode[2], 0xF);
         EXPECT_EQ(w.Record(0).bMBresidDataQuantity, 32);
         // Regions are sized by the inter count, not by use: chroma starts at 1 x 512 although
         // only 256 luma bytes are coded. The host's chroma likewise stays at value 256, however
         // few luma quadrants precede it.
         EXPECT_EQ(w.layout.region_start[kRegionInterChroma], 512u);
         EXPECT_EQ(w.Value(512), 256);
     }},
    {"I_16x16 mode 2, chroma pattern 2, luma 15: MbType5Bits 23", 1, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = kMbIntra16x16;
         f.cbp[0] = 0x2F;
         f.modes[0][0] = 2;
         f.chroma_modes[0] = 3;
         f.Avail(0, 0x7FFF, 0xFF7F, 0xEEEA, 0xFFFF);  // top-left and the left lower half missing
     },
     [](const HostMbFixture&, const Written& w) {
         // The type is 1 + mode 2 + 4 x chroma pattern 2 + 12 for coded luma = 23.
         EXPECT_EQ(w.Type5(0), 23u);
         EXPECT_EQ(w.Record(0).wPatternCode[0], 0xFFFF);
         EXPECT_EQ(w.Record(0).intra.LumaIntraPredModes[0], 2);
         // The 3 is the chroma prediction mode set above. The shifted bits stand for neighbours
         // still available, so those of the two missing neighbours stay clear.
         EXPECT_EQ(w.Record(0).intra.bMbIntraStruct, 3 | 1 << 3 | 1 << 4 | 1 << 6);
     }},
    {"I_NxN: pattern 0x00FF and chroma words 0xF whatever the pattern; 4x4 and 8x8 modes", 2, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = kMbIntraNxN;
         f.Descriptor(1) = kMbIntraNxN | kMbTransform8x8;
         for (uint8_t i = 0; i < 16; ++i) f.modes[0][i] = uint8_t(i % 9);
         // Only the modes at raster blocks 0, 2, 8 and 10, the quadrants' top-left blocks, matter
         // for 8x8 prediction; the formula gives them 1, 2, 3 and 4.
         for (uint8_t i = 0; i < 16; ++i) f.modes[1][i] = uint8_t(1 + (i & 2) / 2 + (i & 8) / 4);
     },
     [](const HostMbFixture&, const Written& w) {
         for (uint32_t a = 0; a < 2; ++a) {
             // Neither macroblock has its cbp set, so these patterns can't come from it.
             EXPECT_EQ(w.Record(a).wPatternCode[0], 0x00FF);
             EXPECT_EQ(w.Record(a).wPatternCode[1], 0xF);
         }
         // Quadrant 1 of macroblock 0: raster blocks 2, 3, 6, 7.
         EXPECT_EQ(w.Record(0).intra.LumaIntraPredModes[1], 2 | 3 << 4 | 6 << 8 | 7 << 12);
         // Four 8x8 modes fit in the first word, four bits each, and the next word stays zero.
         EXPECT_EQ(w.Record(1).intra.LumaIntraPredModes[0], 1 | 2 << 4 | 3 << 8 | 4 << 12);
         EXPECT_EQ(w.Record(1).intra.LumaIntraPredModes[1], 0);
         EXPECT_EQ(w.Bits(1, MbTypeBits::transform_size_8x8_flag), 1u);
     }},
    {"I_PCM: MbType5Bits 25, the samples in the intra regions, pattern 0", 1, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = kMbIntraPcm;
         // A nonzero cbp shows that the zero patterns below follow from the macroblock type and
         // not from an empty cbp.
         f.cbp[0] = 0x2F;
         TagResidual(f, 0);
     },
     [](const HostMbFixture&, const Written& w) {
         EXPECT_EQ(w.Type5(0), 25u);
         for (uint16_t p : w.Record(0).wPatternCode) EXPECT_EQ(p, 0);
         EXPECT_EQ(w.Record(0).intra.bMbIntraStruct, 0);
         // Byte 510 holds the last of the 256 luma samples and byte 512 the first chroma sample,
         // each widened to 16 bits.
         EXPECT_EQ(w.Value(510), 255);
         EXPECT_EQ(w.Value(512), 256);
     }},
    {"region offsets of a mixed picture follow the inter count", 3, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = kMbIntra16x16, f.cbp[0] = 0x1F;
         f.Descriptor(1) = 0xF0F008, f.cbp[1] = 0x11;
         f.Descriptor(2) = 0xF0F010;
         for (uint32_t a = 0; a < 3; ++a) TagResidual(f, a);
     },
     [](const HostMbFixture&, const Written& w) {
         EXPECT_EQ(w.layout.inter_count, 2u);
         // Regions run inter luma, inter chroma, intra luma, intra chroma. Two inter macroblocks
         // and one intra give starts of 0, 2 x 512 = 1024, 1024 + 2 x 256 = 1536 and 1536 + 512 =
         // 2048, and an end at 2304 = 3 x 768.
         EXPECT_EQ(w.layout.region_start[kRegionInterChroma], 1024u);
         EXPECT_EQ(w.layout.region_start[kRegionIntraLuma], 1536u);
         EXPECT_EQ(w.layout.region_start[kRegionIntraChroma], 2048u);
         // Macroblock 1 is the first inter one, so its tags open the inter regions, while
         // macroblock 0 opens the intra regions.
         EXPECT_EQ(w.Value(0), 1000);
         EXPECT_EQ(w.Value(1024), 1256);
         EXPECT_EQ(w.Value(1536), 0);
         EXPECT_EQ(w.Value(2048), 256);
         EXPECT_EQ(w.layout.residual_bytes, 3u * 768);
         // The offset counts vectors, not bytes: macroblock 1 sent one before it.
         EXPECT_EQ(w.Record(2).inter.wMvBuffOffset, 1);
         EXPECT_EQ(w.Type5(2), 4u);
     }},
    {"16x8 and 8x16 MbType5Bits by the partitions' list use", 2, 1, 0,
     [](HostMbFixture& f) {
         // The list 1 bits, 0xC, cover the lower quadrants 2 and 3, which also use list 0: one
         // vector above, two below.
         f.Descriptor(0) = 0xFCF010;  // B_L0_Bi_16x8
         // List 0 has 0xA, the right quadrants 1 and 3, and list 1 has 0x5, the left ones, so each
         // half sends one vector.
         f.Descriptor(1) = 0xF5A020;  // B_L1_L0_8x16
     },
     [](const HostMbFixture&, const Written& w) {
         EXPECT_EQ(w.Type5(0), 12u);
         EXPECT_EQ(w.Type5(1), 11u);
         EXPECT_EQ(w.Bits(0, MbTypeBits::bMvQuantity), 3u);
         EXPECT_EQ(w.Bits(1, MbTypeBits::bMvQuantity), 2u);
     }},
    {"every macroblock of a field picture is a field macroblock; the fixed fields", 2, 1, 1,
     [](HostMbFixture& f) {
         f.Descriptor(0) = kPSkip | kMbField;
         f.Descriptor(1) = kMbIntra16x16 | kMbField;
         f.slice_number[1] = 1;
     },
     [](const HostMbFixture&, const Written& w) {
         for (uint32_t a = 0; a < 2; ++a) {
             EXPECT_EQ(w.Bits(a, MbTypeBits::mb_field_decoding_flag), 1u);
             EXPECT_EQ(w.Bits(a, MbTypeBits::HostResidDiff), 1u);
             EXPECT_EQ(w.Bits(a, MbTypeBits::bSliceID), a);
             EXPECT_EQ(w.Record(a).CurrMbAddr, a);
             EXPECT_EQ(w.Record(a).dwMBdataLocation, 0u);
             EXPECT_EQ(w.Record(a).dwMBtype & 0x7E0000u, 0u);  // DcBlockCoded and Filter flags
         }
     }},
    {"undecoded macroblocks: an inter copy in a slice with list 0, intra DC in one without", 4, 1, 0,
     [](HostMbFixture& f) {
         f.Descriptor(0) = kMbIntra16x16;
         // A slice number of -1 marks a macroblock that no slice decoded. Each takes the slice of
         // the decoded macroblock before it: 1 goes with slice 0, which has a list 0, and 3 with
         // slice 1, which has none.
         f.slice_number = {0, -1, 1, -1};
         f.has_list0 = {1, 0};
         f.Descriptor(1) = 0xF0F008, f.cbp[1] = 0x3F;  // stale: never sent
         f.Descriptor(3) = 0xF0F008, f.cbp[3] = 0x3F;
         f.Descriptor(2) = kMbIntraNxN;
         // A leftover vector that must not reach the buffer; the copy is expected to use (0, 0).
         f.Mv(0, 1, 0, 0) = {9, 9};
         for (uint32_t a = 0; a < 4; ++a) TagResidual(f, a);
     },
     [](const HostMbFixture&, const Written& w) {
         EXPECT_EQ(w.measure, Dxva2MbMeasure::kOk);
         EXPECT_EQ(w.layout.decoded, 2u);
         EXPECT_EQ(w.layout.inter_count, 1u);
         EXPECT_EQ(w.Bits(1, MbTypeBits::IntraMbFlag), 0u);
         EXPECT_EQ(w.Bits(1, MbTypeBits::bSliceID), 0u);
         EXPECT_EQ(w.Type5(1), 1u);
         EXPECT_EQ(w.vectors[0].horizontal, 0);
         EXPECT_EQ(w.vectors[0].vertical, 0);
         EXPECT_EQ(w.Record(1).bMBresidDataQuantity, 0);
         EXPECT_EQ(w.Record(1).wPatternCode[0], 0);
         EXPECT_EQ(w.layout.region_used[kRegionInterLuma], 0u);
         EXPECT_EQ(w.Bits(3, MbTypeBits::IntraMbFlag), 1u);
         EXPECT_EQ(w.Bits(3, MbTypeBits::bSliceID), 1u);
         // 1 + mode 2, with neither chroma nor luma coded, gives 3.
         EXPECT_EQ(w.Type5(3), 3u);  // Intra_16x16 DC
         EXPECT_EQ(w.Record(3).intra.bMbIntraStruct, 0);
         // Its residual share is zero: intra regions of macroblocks 0, 2, 3.
         const uint32_t luma = w.layout.region_start[kRegionIntraLuma];
         // Macroblock 3 is the third intra one, so its luma lies 2 x 512 bytes into the region and
         // its chroma 2 x 256. Zeros there rule out both its tags, from 3000 up, and the 0xEE
         // fill, so the writer has to clear this share itself.
         EXPECT_EQ(w.Value(luma + 1024), 0);
         EXPECT_EQ(w.Value(luma + 1024 + 510), 0);
         EXPECT_EQ(w.Value(w.layout.region_start[kRegionIntraChroma] + 512), 0);
     }},
    {"no macroblock decoded: nothing to submit", 2, 1, 0,
     [](HostMbFixture& f) { f.slice_number = {-1, -1}; },
     [](const HostMbFixture&, const Written& w) { EXPECT_EQ(w.measure, Dxva2MbMeasure::kNothingDecoded); }},
};
// clang-format on

TEST(Dxva2MbControl, RecordsVectorsAndRegions) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HostMbFixture f(c.w, c.h, c.structure);
        c.setup(f);
        // A setup may have assigned whole vectors, so the pointers are renewed before anything
        // reads picture.
        f.Refresh();
        c.check(f, Write(f));
    }
}

TEST(Dxva2MbControl, MbaffAddressesGoByPairs) {
    // The last argument has to be given here, not set later, because Descriptor and Mv already
    // find their entries through the picture's addressing.
    HostMbFixture f(2, 2, 0, true);
    // Address 3 is the bottom macroblock of pair 1: column 1, row 1.
    f.Descriptor(3) = 0xF0F008;
    f.Mv(0, 3, 0, 0) = {3, 3};
    f.Refresh();
    EXPECT_EQ(f.Pos(3).x, 1u);
    EXPECT_EQ(f.Pos(3).y, 1u);
    const Written w = Write(f);
    EXPECT_EQ(w.vectors[0].horizontal, 3);  // the only inter macroblock
    // The record sits at its macroblock address, in MBAFF pictures as well.
    EXPECT_EQ(w.Record(3).CurrMbAddr, 3);
}

TEST(Dxva2MbControl, VectorOffsetsNeverWrap) {
    // 2,049 B_8x8 macroblocks of 32 vectors each: the last one's first vector lies at
    // 65,536, which wMvBuffOffset cannot name.
    HostMbFixture f(2049, 1);
    for (uint32_t a = 0; a < f.w; ++a) {
        f.Descriptor(a) = kMbPart8x8 | 0xFF000;
        // Every quadrant sends 4x4 blocks in both lists, which gives the 4 x 4 x 2 = 32 vectors a
        // macroblock.
        f.sub_mb_codes[a] = 0x70707070;
    }
    f.Refresh();
    Dxva2MbLayout layout;
    EXPECT_EQ(MeasureDxva2MbPicture(f.picture, &layout), Dxva2MbMeasure::kVectorOffsetWraps);
    // Refresh must not follow this: it would take the strides from the new w, while the tables are
    // still laid out for 2,049 columns.
    f.w = 2048;  // one fewer: the last first vector at 65,504
    f.picture.width_mbs = 2048;
    EXPECT_EQ(MeasureDxva2MbPicture(f.picture, &layout), Dxva2MbMeasure::kOk);
    // The limit holds for a macroblock's first vector, not for the total: 65,536 vectors pass
    // because the highest offset, 2047 x 32 = 65,504, still fits 16 bits.
    EXPECT_EQ(layout.vectors, 65536u);
}

// The buffer protocol against the DXVA2 test accelerator.
AccelKitConfig MacroblockKit() {
    AccelKitConfig c = Dxva2Kit::DefaultConfig();
    // Zero selects macroblock-level buffers instead of a raw bitstream.
    c.bitstream_raw = 0;
    return c;
}

// Holds what one submission needs: a two-macroblock picture with one skipped and one intra
// macroblock, one slice, and the descriptors and execute parameters that Run has filled. Tests may
// change these members until they call Run.
struct Submission {
    Dxva2Kit kit;
    HostMbFixture f{2, 1};
    DXVA_PicParams_H264 params{};
    DXVA_Slice_H264_Long slice{};
    DXVA2_DecodeBufferDesc desc[5];
    DXVA2_DecodeExecuteParams execute{};

    explicit Submission(const AccelKitConfig& config = MacroblockKit()) : kit(config) {
        f.Descriptor(0) = kPSkip;
        f.Descriptor(1) = kMbIntra16x16;
        f.Refresh();
        // Bytes of 0xFF mark the entries of both reference lists as unused, where zeros would name
        // surface 0.
        std::memset(params.RefFrameList, 0xFF, sizeof(params.RefFrameList));
        std::memset(slice.RefPicList, 0xFF, sizeof(slice.RefPicList));
        slice.slice_type = 2;
    }
    // Leaves the frame open, so the caller decides whether Execute and EndFrame follow. Without a
    // host table the submission gets no host copy routine.
    Dxva2MbResult Run(const HostCallbackTable* host = nullptr) {
        kit.BeginFrame(kit.RenderTarget(0), nullptr);
        Dxva2MbPictureInput in;
        in.picture = &f.picture;
        in.params = &params;
        in.slice_control = &slice;
        in.slices = 1;
        in.host = host;
        return SubmitDxva2MbBuffers(&kit, in, desc, &execute);
    }
    uint32_t Count(const char* name) const { return uint32_t(kit.Calls(name).size()); }
    uint32_t Released() const {
        uint32_t n = 0;
        // Failed releases don't count, so the total can be compared with the buffers actually
        // obtained.
        for (const AccelCall& c : kit.Calls("ReleaseBuffer")) n += c.result == S_OK;
        return n;
    }
};

TEST(Dxva2MbSubmission, FiveBuffersFilledReleasedAndDescribed) {
    Submission s;
    std::vector<uint32_t> copies;
    HostCallbackTable host{};
    host.context = &copies;
    host.copy = [](void* context, void* dst, const void* src, uint32_t bytes) {
        EXPECT_EQ(dst, src);
        static_cast<std::vector<uint32_t>*>(context)->push_back(bytes);
    };
    const Dxva2MbResult r = s.Run(&host);
    ASSERT_EQ(r.outcome, Dxva2MbOutcome::kSubmit);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(s.Count("GetBuffer"), 5u);
    EXPECT_EQ(s.Released(), 5u);
    // The order is picture parameters, slice control, macroblock control, motion vectors,
    // residual. Two records of 32 bytes make 64, the skip's single vector takes 4, and two
    // macroblocks of 768 make 1536, though the skip codes no residual.
    const uint32_t types[5] = {0, 5, 1, 7, 2}, sizes[5] = {1040, 864, 64, 4, 1536};
    ASSERT_EQ(s.execute.NumCompBuffers, 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.desc[i].CompressedBufferType, types[i]);
        EXPECT_EQ(s.desc[i].DataSize, sizes[i]);
        EXPECT_EQ(s.kit.Calls("ReleaseBuffer")[i].args[0], types[i]);
    }
    EXPECT_EQ(s.desc[2].NumMBsInBuffer, 2u);
    // The intra regions (one intra macroblock) go through the host's routine.
    EXPECT_EQ(copies, (std::vector<uint32_t>{512, 256}));
    s.kit.Execute(&s.execute);
    s.kit.EndFrame(nullptr);
    EXPECT_EQ(s.kit.Checks().failed(), 0u) << s.kit.Checks().Report();
}

TEST(Dxva2MbSubmission, AMissingOrShortBufferFailsBeforeAnyByteAndReleasesEveryBuffer) {
    struct FaultCase {
        const char* name;
        AccelFault fault;
    };
    // Each short buffer is one byte below the size needed, such as 1535 for 1536. One such fault
    // is enough to fail, whereas a missing buffer is requested again and so has to fail twice.
    const FaultCase cases[] = {
        {"residual short", {"GetBuffer", DXVA2_ResidualDifferenceBufferType, 0, 1, S_OK, 1535}},
        {"vectors short", {"GetBuffer", DXVA2_MotionVectorBuffer, 0, 1, S_OK, 3}},
        {"macroblock control missing twice", {"GetBuffer", DXVA2_MacroBlockControlBufferType, 0, 2, E_FAIL}},
        {"slice control short", {"GetBuffer", DXVA2_SliceControlBufferType, 0, 1, S_OK, 863}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Submission s;
        s.kit.Inject(c.fault);
        const Dxva2MbResult r = s.Run();
        EXPECT_EQ(r.outcome, Dxva2MbOutcome::kFailed);
        // The failure code is E_FAIL even where GetBuffer itself returned S_OK with too small a
        // size.
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_EQ(s.execute.NumCompBuffers, 0u);
        // A short buffer was still handed out, so it counts as obtained and has to be released
        // like the others.
        uint32_t obtained = 0;
        for (const AccelCall& call : s.kit.Calls("GetBuffer")) obtained += call.result == S_OK;
        EXPECT_EQ(s.Released(), obtained);
        s.kit.EndFrame(nullptr);  // no buffer held, nothing written after its release
        EXPECT_EQ(s.kit.Checks().failed(), 0u) << s.kit.Checks().Report();
    }
}

TEST(Dxva2MbSubmission, TheEmulatingAcceleratorMakesThePictureFromTheBuffers) {
    // The configuration must be complete before Submission is built, because its constructor
    // passes it to the kit.
    AccelKitConfig config = MacroblockKit();
    config.emulate = true;
    config.width = 32, config.height = 16;
    config.private_guid = 0;  // RefPicList by RefFrameList position
    Submission s(config);
    HostMbFixture& f = s.f;
    f.RefIdx(0, 0, 0) = 0;
    // Vectors are in quarter samples, so 4 moves the copy one whole sample.
    f.Mv(0, 0, 0, 0) = {4, 0};
    f.modes[1][0] = 2;
    f.Avail(1, 0, 0xFFFF, 0, 0);  // the left only
    f.cbp[1] = 0x0F;
    f.residual[1][0] = 7;
    f.Refresh();
    KitPlanes& ref = s.kit.Planes(1);
    // A horizontal ramp of 4 a column: column 6 holds 24 and column 16 holds 64, so a shifted copy
    // shows in the values.
    for (uint32_t i = 0; i < ref.y.size(); ++i) ref.y[i] = uint8_t(i % 32 * 4);
    s.params.wFrameWidthInMbsMinus1 = 1;
    s.params.RefFrameList[0] = DXVA_PicEntry_H264::Make(1, 0);
    s.slice.slice_type = 0;
    // The 0 here is a position in RefFrameList, whose entry 0 names surface 1, the one filled
    // above.
    s.slice.RefPicList[0][0] = DXVA_PicEntry_H264::Make(0, 0);
    ASSERT_EQ(s.Run().outcome, Dxva2MbOutcome::kSubmit);
    s.kit.Execute(&s.execute);
    s.kit.EndFrame(nullptr);
    EXPECT_EQ(s.kit.Checks().failed(), 0u) << s.kit.Checks().Report();
    // Without a minimum number of checks, zero failures could also mean that hardly anything was
    // checked.
    EXPECT_GT(s.kit.Checks().checks(), 20u);
    const KitPlanes& out = s.kit.Planes(0);
    EXPECT_EQ(out.y[5], ref.y[6]);  // the copy, one sample right
    // DC of the left column (the copy's column 15, 64 everywhere), residual 7 at (0, 0).
    EXPECT_EQ(out.y[16], ref.y[16] + 7);
    EXPECT_EQ(out.y[32 * 3 + 20], ref.y[16]);
}

TEST(Dxva2MbSubmission, AMissingBufferIsRequestedOnceMore) {
    Submission s;
    s.kit.Inject({"GetBuffer", DXVA2_MotionVectorBuffer, 0, 1, E_FAIL});
    EXPECT_EQ(s.Run().outcome, Dxva2MbOutcome::kSubmit);
    // Five buffers and one repeated request make six calls.
    EXPECT_EQ(s.Count("GetBuffer"), 6u);
}

TEST(Dxva2MbSubmission, APictureWithoutDecodedMacroblocksRequestsNothing) {
    Submission s;
    s.f.slice_number = {-1, -1};
    // The assignment may have moved the table, so picture needs the new pointer before Run.
    s.f.Refresh();
    EXPECT_EQ(s.Run().outcome, Dxva2MbOutcome::kNothingDecoded);
    EXPECT_EQ(s.Count("GetBuffer"), 0u);
}

}  // namespace
