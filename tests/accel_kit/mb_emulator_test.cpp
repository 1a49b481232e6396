// The emulating accelerator of the macroblock configurations on hand-made buffers: a
// picture of two macroblocks (32x16) made from DXVA2 macroblock-control records, vectors
// and residual regions alone, each kind of prediction against samples worked out here,
// and each fixed-field check firing on a record that breaks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accel_kit/mb_emulator.h"
#include "mb/implicit_weights.h"

namespace {

// Two macroblocks side by side: macroblock 1 starts at luma column 16 and chroma column 8.
constexpr uint32_t kW = 32, kH = 16;

// Holds everything one submission needs. The constructor sets up what the cases share, a setup
// adds macroblock types, vectors and residuals, Run decodes into planes[0], and the accessors then
// read samples of the target or of a reference.
struct MbCase {
    std::vector<KitPlanes> planes{4};
    DXVA_PicParams_H264 pp{};
    DXVA_Slice_H264_Long slice{};
    DXVA_MBctrl_H264 mb[2]{};
    std::vector<DXVA_MVvalue> vectors;
    // 384 values for each macroblock: 256 luma samples and 64 Cb/Cr pairs. They stay zero unless a
    // case sets them, so a bare prediction shows unchanged.
    std::vector<int16_t> residual = std::vector<int16_t>(2 * 384, 0);
    std::vector<std::string> failures;
    uint32_t checks = 0;

    MbCase() {
        // Surface 1 and 2: references with a pattern; surface 0 the target.
        for (uint32_t s = 0; s < 4; ++s) {
            KitPlanes& k = planes[s];
            k.width = kW, k.height = kH;
            k.y.resize(kW * kH), k.cb.resize(kW * kH / 4), k.cr.resize(kW * kH / 4);
            // One column adds 3, one row adds 1 and one surface adds 40, so a wrong vector or
            // reference shows in the sample. At (5, 5) surface 1 holds 40 + 15 + 5 = 60 and
            // surface 2 holds 100. The largest value, 120 + 93 + 15 = 228, does not wrap.
            for (uint32_t i = 0; i < k.y.size(); ++i) k.y[i] = uint8_t(s * 40 + (i % kW) * 3 + (i / kW));
            for (uint32_t i = 0; i < k.cb.size(); ++i) {
                // Cb varies by column and Cr by row, so between them the two planes show a chroma
                // shift in either direction.
                k.cb[i] = uint8_t(s * 30 + i % 16 * 2);
                k.cr[i] = uint8_t(200 - s * 30 - i / 16);
            }
        }
        pp.wFrameWidthInMbsMinus1 = 1;
        pp.wFrameHeightInMbsMinus1 = 0;
        pp.CurrPic = DXVA_PicEntry_H264::Make(0, 0);
        std::memset(pp.RefFrameList, 0xFF, sizeof(pp.RefFrameList));
        // Two steps lead from a list entry to a surface: RefPicList gives a position in
        // RefFrameList, and that gives the surface. List 0 entry 0 is thus surface 1, and list 1
        // entry 0 is surface 2.
        pp.RefFrameList[0] = DXVA_PicEntry_H264::Make(1, 0);
        pp.RefFrameList[1] = DXVA_PicEntry_H264::Make(2, 0);
        pp.FieldOrderCntList[0][0] = pp.FieldOrderCntList[0][1] = 0;
        pp.FieldOrderCntList[1][0] = pp.FieldOrderCntList[1][1] = 8;
        // The current picture lies a quarter of the way from the first reference (0) to the second
        // (8), which makes the two implicit weights unequal.
        pp.CurrFieldOrderCnt[0] = pp.CurrFieldOrderCnt[1] = 2;
        std::memset(slice.RefPicList, 0xFF, sizeof(slice.RefPicList));
        slice.RefPicList[0][0] = DXVA_PicEntry_H264::Make(0, 0);  // RefFrameList positions
        slice.RefPicList[1][0] = DXVA_PicEntry_H264::Make(1, 0);
        // A B slice, so both lists can be used.
        slice.slice_type = 1;
        for (uint32_t a = 0; a < 2; ++a) {
            mb[a].CurrMbAddr = uint16_t(a);
            SetBits(mb[a].dwMBtype, MbTypeBits::HostResidDiff, 1);
        }
    }
    void Intra(uint32_t a, uint32_t type5, uint8_t intra_struct) {
        SetBits(mb[a].dwMBtype, MbTypeBits::IntraMbFlag, 1);
        SetBits(mb[a].dwMBtype, MbTypeBits::MbType5Bits, type5);
        // An intra macroblock has all its residual sent. The quantity counts groups of eight
        // values: 48 * 8 = 384.
        mb[a].bMBresidDataQuantity = 48;
        mb[a].intra.bMbIntraStruct = intra_struct;
    }
    // type5 1 predicts from list 0, 2 from list 1 and 3 from both. vectors_before counts vectors,
    // not bytes, and has to equal the sum of the counts of the macroblocks before this one, which
    // the emulator checks.
    void Inter16x16(uint32_t a, uint32_t type5, uint32_t vectors_before, uint32_t count) {
        SetBits(mb[a].dwMBtype, MbTypeBits::MbType5Bits, type5);
        SetBits(mb[a].dwMBtype, MbTypeBits::bMvQuantity, count);
        mb[a].inter.wMvBuffOffset = uint16_t(vectors_before);
    }
    // Residual regions for the records' inter count: the caller's values go by region.
    void Run() {
        uint32_t inter = 0;
        for (const auto& r : mb) inter += !GetBits(r.dwMBtype, MbTypeBits::IntraMbFlag);
        (void)inter;
        // The emulator works on planes through the pointer, so the decoded samples are there to
        // read once Run returns.
        MbEmulator e(&planes);
        Dxva2MbSubmission s;
        s.params = reinterpret_cast<const uint8_t*>(&pp);
        s.slices = reinterpret_cast<const uint8_t*>(&slice);
        s.slice_bytes = sizeof(slice);
        s.control = reinterpret_cast<const uint8_t*>(mb);
        s.control_bytes = sizeof(mb);
        s.vectors = reinterpret_cast<const uint8_t*>(vectors.data());
        // A vector is two 16-bit components, four bytes; a residual value takes two.
        s.vector_bytes = uint32_t(4 * vectors.size());
        s.residual = reinterpret_cast<const uint8_t*>(residual.data());
        s.residual_bytes = uint32_t(2 * residual.size());
        // The callback notes each failed check and hands the verdict back, so the emulator learns
        // whether the condition held.
        e.DecodeDxva2(0, s, [&](bool ok, const std::string& what) {
            ++checks;
            if (!ok) failures.push_back(what);
            return ok;
        });
    }
    uint8_t Y(uint32_t x, uint32_t y, uint32_t s = 0) const { return planes[s].y[y * kW + x]; }
    uint8_t Cb(uint32_t x, uint32_t y, uint32_t s = 0) const { return planes[s].cb[y * kW / 2 + x]; }
    uint8_t Cr(uint32_t x, uint32_t y, uint32_t s = 0) const { return planes[s].cr[y * kW / 2 + x]; }
    // Residual value i of region start + macroblock share (values, not bytes).
    int16_t& Res(uint32_t byte_offset, uint32_t value) { return residual[byte_offset / 2 + value]; }
};

uint8_t Clip(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// A picture made by setup, its samples judged by check; no check of the emulator fails.
struct Case {
    const char* name;
    std::function<void(MbCase&)> setup;
    std::function<void(const MbCase&)> check;
};
// Taking the array by reference lets the compiler deduce the number of cases.
template <size_t N>
void RunCases(const Case (&cases)[N]) {
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MbCase c;
        k.setup(c);
        c.Run();
        // front() is reached only if the expectation fails, when the list is not empty; gtest does
        // not evaluate the message otherwise.
        EXPECT_TRUE(c.failures.empty()) << c.failures.front();
        k.check(c);
    }
}

TEST(MbEmulator, IntraFromModesAvailabilityAndResiduals) {
    const Case cases[] = {
        {"Intra 16x16 DC without neighbours, its residual added",
         [](MbCase& c) {
             c.Intra(0, 3, 0);  // Intra16x16PredMode 2
             c.Intra(1, 3, 0);
             // Value 17 is 16 * 1 + 1 in rows of 16. Without neighbours DC prediction is 128, so
             // the sample becomes 137.
             c.Res(0, 17) = 9;         // luma of macroblock 0, row 1 column 1
             // The luma of both macroblocks comes first, 2 * 256 values of two bytes, so chroma
             // starts at byte 1024. Cb and Cr alternate in rows of eight pairs: pair 9 is row 1
             // column 1, giving 128 - 4 = 124 and 128 + 6 = 134.
             c.Res(1024, 2 * 9) = -4;  // chroma of macroblock 0: Cb (1, 1)
             c.Res(1024, 2 * 9 + 1) = 6;
         },
         [](const MbCase& c) {
             EXPECT_EQ(c.Y(0, 0), 128);
             EXPECT_EQ(c.Y(1, 1), 137);
             EXPECT_EQ(c.Y(20, 5), 128);
             EXPECT_EQ(c.Cb(1, 1), 124);
             EXPECT_EQ(c.Cr(1, 1), 134);
         }},
        {"I_PCM samples, then Intra 16x16 horizontal from them when the left is available",
         [](MbCase& c) {
             // For I_PCM the region holds the samples themselves, with no prediction added: (3, 2)
             // is 10 + 3 + 6 = 19.
             c.Intra(0, 25, 0);
             for (uint32_t i = 0; i < 256; ++i) c.Res(0, i) = int16_t(10 + i % 16 + 3 * (i / 16));
             for (uint32_t i = 0; i < 64; ++i) c.Res(1024, 2 * i) = int16_t(50 + i), c.Res(1024, 2 * i + 1) = 7;
             // Bits 5 and 6 declare the left neighbour available, which horizontal prediction
             // needs. Each row of macroblock 1 then repeats column 15 of macroblock 0, so luma row
             // y is 25 + 3 * y.
             c.Intra(1, 2 | 0 << 2, 1 << 5 | 1 << 6 | 1);  // mode 1, chroma mode 1 (horizontal)
         },
         [](const MbCase& c) {
             EXPECT_EQ(c.Y(3, 2), 10 + 3 + 6);
             for (uint32_t y = 0; y < 16; ++y) EXPECT_EQ(c.Y(16 + 7, y), c.Y(15, y)) << y;
             EXPECT_EQ(c.Cb(2, 1), 50 + 8 + 2);
             for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(c.Cb(12, y), c.Cb(7, y));
             EXPECT_EQ(c.Cr(11, 3), 7);
         }},
        {"Intra 4x4 vertical from the block above inside the macroblock",
         [](MbCase& c) {
             // Type 0 takes a mode for each 4x4 block, four bits each with block 0 lowest. Block 1
             // gets mode 8, horizontal-up, which reads samples to its left alone, and those lie in
             // block 0.
             c.Intra(0, 0, 0);
             c.Intra(1, 3, 0);
             // Block 0: DC without neighbours (128) + residual 20 in its first row;
             // block 2 (below it): vertical from block 0's last row.
             c.mb[0].intra.LumaIntraPredModes[0] = 2 | 8 << 4 | 0 << 8 | 2 << 12;
             // Row 3 is the last row of block 0 and the one block 2 predicts from. It becomes 128,
             // 133, 138 and 143, and block 2, with zero residual, repeats this down to row 7.
             for (uint32_t x = 0; x < 4; ++x) c.Res(0, 3 * 16 + x) = int16_t(5 * x);
         },
         [](const MbCase& c) {
             for (uint32_t x = 0; x < 4; ++x) {
                 EXPECT_EQ(c.Y(x, 3), 128 + 5 * x);
                 EXPECT_EQ(c.Y(x, 7), 128 + 5 * x);  // block 2 repeats it
             }
         }},
    };
    RunCases(cases);
}

TEST(MbEmulator, InterFromVectorsReferencesAndWeights) {
    const Case cases[] = {
        {"list 0 copy one sample right, chroma half a sample right, residual added",
         [](MbCase& c) {
             c.Inter16x16(0, 1, 0, 1);
             c.Inter16x16(1, 1, 1, 1);
             // Luma vectors are in quarter samples: {4, 0} reads one column to the right and {0,
             // 4} one row down.
             c.vectors = {{4, 0}, {0, 4}};
             // One bit for each 4x4 block, block 0 in the highest, so 0x0F00 is blocks 4 to 7.
             c.mb[0].wPatternCode[0] = 0x0F00;  // quadrant 1
             // One 8x8 quadrant is 64 values, or 8 groups of eight. The region holds just the
             // coded quadrant, so its rows are eight values long and start at value 0.
             c.mb[0].bMBresidDataQuantity = 8;
             c.Res(0, 8 * 2 + 3) = -2;  // quadrant 1, row 2 column 3
         },
         [](const MbCase& c) {
             EXPECT_EQ(c.Y(0, 0), c.Y(1, 0, 1));
             EXPECT_EQ(c.Y(8 + 3, 2), c.Y(12, 2, 1) - 2);
             EXPECT_EQ(c.Y(15, 9), c.Y(16, 9, 1));
             EXPECT_EQ(c.Y(20, 3), c.Y(20, 4, 1));
             EXPECT_EQ(c.Y(20, 15), c.Y(20, 15, 1));  // clamped at the bottom edge
             // Chroma vector 4 eighths: the average of two neighbours.
             EXPECT_EQ(c.Cb(2, 0), (c.Cb(2, 0, 1) + c.Cb(3, 0, 1) + 1) / 2);
         }},
        {"half-sample luma position by the six-tap filter",
         [](MbCase& c) {
             c.Inter16x16(0, 1, 0, 1);
             c.Inter16x16(1, 1, 1, 1);
             // {2, 0} lies halfway between two columns, where luma comes from the six-tap filter
             // with taps 1, -5, 20, 20, -5, 1.
             c.vectors = {{2, 0}, {0, 0}};
         },
         [](const MbCase& c) {
             auto r = [&](int x) { return int(c.Y(uint32_t(std::max(0, std::min(31, x))), 5, 1)); };
             const int x = 6;
             // With the ramp of surface 1 the six samples are 57, 60, 63, 66, 69 and 72. The
             // weighted sum is 2064, and (2064 + 16) >> 5 is 65.
             const int b = (r(x - 2) - 5 * r(x - 1) + 20 * r(x) + 20 * r(x + 1) - 5 * r(x + 2) + r(x + 3) + 16) >> 5;
             EXPECT_EQ(c.Y(6, 5), Clip(b));
         }},
        {"bi-prediction: the rounded average of both lists",
         [](MbCase& c) {
             c.Inter16x16(0, 3, 0, 2);
             // The first macroblock uses two vectors, one for each list, so this one starts at
             // vector 2.
             c.Inter16x16(1, 2, 2, 1);
             c.vectors = {{0, 0}, {0, 0}, {0, 0}};
         },
         [](const MbCase& c) {
             // (60 + 100 + 1) / 2 is 80.
             EXPECT_EQ(c.Y(5, 5), (c.Y(5, 5, 1) + c.Y(5, 5, 2) + 1) / 2);
             EXPECT_EQ(c.Y(21, 5), c.Y(21, 5, 2));
         }},
        {"implicit weights from the order counts",
         [](MbCase& c) {
             SetBits(c.pp.wBitFields, PicParamsBits::weighted_bipred_idc, 2);
             c.Inter16x16(0, 3, 0, 2);
             c.Inter16x16(1, 1, 2, 1);
             c.vectors = {{0, 0}, {0, 0}, {0, 0}};
         },
         [](const MbCase& c) {
             // Order counts 0 and 8 with the current picture at 2 give a scale factor of 64, so w1
             // = 64 >> 2 = 16 and w0 = 64 - 16 = 48: the nearer reference weighs more.
             const WeightPair w = ImplicitWeightsOfCounts(0, false, 8, false, 2);
             ASSERT_EQ(w.w0, 48);
             const int a = c.Y(5, 5, 1), b = c.Y(5, 5, 2);
             // (60 * 48 + 100 * 16 + 32) >> 6 is 70, where the plain average would be 80, so
             // ignored weights would show.
             EXPECT_EQ(c.Y(5, 5), Clip((a * w.w0 + b * w.w1 + 32) >> 6));
             EXPECT_EQ(c.Y(21, 5), c.Y(21, 5, 1));  // one list: unweighted
         }},
        {"explicit weights of each list's entry",
         [](MbCase& c) {
             SetBits(c.pp.wBitFields, PicParamsBits::weighted_bipred_idc, 1);
             c.slice.luma_log2_weight_denom = 2;
             c.slice.chroma_log2_weight_denom = 1;
             // The indices are list, entry, plane (0 luma, 1 Cb), then 0 for the weight and 1 for
             // the offset.
             c.slice.Weights[0][0][0][0] = 3, c.slice.Weights[0][0][0][1] = 10;
             c.slice.Weights[1][0][0][0] = 5, c.slice.Weights[1][0][0][1] = -4;
             c.slice.Weights[0][0][1][0] = 1, c.slice.Weights[0][0][1][1] = 20;
             c.Inter16x16(0, 3, 0, 2);
             c.Inter16x16(1, 1, 2, 1);
             c.vectors = {{0, 0}, {0, 0}, {0, 0}};
         },
         [](const MbCase& c) {
             const int a = c.Y(5, 5, 1), b = c.Y(5, 5, 2);
             // The shift is one more than the denominator, and the offsets are averaged: (10 - 4 +
             // 1) >> 1 = 3. With 60 and 100 the sum is 180 + 500 + 4 = 684, so the result is 85 +
             // 3 = 88.
             EXPECT_EQ(c.Y(5, 5), Clip(((a * 3 + b * 5 + 4) >> 3) + 3));
             // With one list the shift is the denominator itself and the offset is added whole:
             // 108 gives (324 + 2) >> 2 = 81, plus 10 is 91.
             EXPECT_EQ(c.Y(21, 5), Clip(((c.Y(21, 5, 1) * 3 + 2) >> 2) + 10));
             EXPECT_EQ(c.Cb(10, 2), Clip(((c.Cb(10, 2, 1) * 1 + 1) >> 1) + 20));
         }},
        {"8x8 partitions: shapes, list use and their vectors in order",
         [](MbCase& c) {
             SetBits(c.mb[0].dwMBtype, MbTypeBits::MbType5Bits, 22);
             // One vector for the 8x8 quadrant, two for 8x4, two for 4x8 and four for 4x4, nine in
             // all; macroblock 1 therefore starts at vector 9.
             SetBits(c.mb[0].dwMBtype, MbTypeBits::bMvQuantity, 1 + 2 + 2 + 4);
             c.mb[0].inter.bSubMbShapes = 0 | 1 << 2 | 2 << 4 | 3 << 6;
             c.mb[0].inter.bSubMbPredModes = 0 | 1 << 2 | 0 << 4 | 1 << 6;
             c.Inter16x16(1, 1, 9, 1);
             // The vectors follow quadrant order, then the order of the parts inside a quadrant.
             // Quadrant 1 owns {4, 0} and {8, 0}, quadrant 2 {0, 4} and {0, 8}, quadrant 3 the
             // next four, and the tenth belongs to macroblock 1.
             c.vectors = {{0, 0}, {4, 0}, {8, 0}, {0, 4}, {0, 8}, {4, 4}, {0, 0}, {0, 0}, {-4, 0}, {0, 0}};
         },
         [](const MbCase& c) {
             EXPECT_EQ(c.Y(3, 3), c.Y(3, 3, 1));
             EXPECT_EQ(c.Y(9, 1), c.Y(10, 1, 2));     // quadrant 1 top 8x4 from list 1
             EXPECT_EQ(c.Y(9, 5), c.Y(11, 5, 2));     // its bottom 8x4
             EXPECT_EQ(c.Y(1, 9), c.Y(1, 10, 1));     // quadrant 2 left 4x8
             EXPECT_EQ(c.Y(5, 9), c.Y(5, 11, 1));     // its right 4x8
             EXPECT_EQ(c.Y(8, 8), c.Y(9, 9, 2));      // quadrant 3's first 4x4
             EXPECT_EQ(c.Y(15, 15), c.Y(14, 15, 2));  // its last
         }},
    };
    RunCases(cases);
}

TEST(MbEmulator, ChecksWhatTheRecordsPromise) {
    struct Broken {
        const char* fragment;
        std::function<void(MbCase&)> breaks;
    };
    // Each entry spoils the sound pair of records built in the loop below. The last one leaves two
    // records but widens the picture to three macroblocks, so the control no longer covers it.
    const Broken cases[] = {
        {"HostResidDiff 1", [](MbCase& c) { SetBits(c.mb[1].dwMBtype, MbTypeBits::HostResidDiff, 0); }},
        {"DcBlockCoded and Filter flags 0",
         [](MbCase& c) { SetBits(c.mb[0].dwMBtype, MbTypeBits::FilterLeftMbEdgeFlag, 1); }},
        {"bQpPrime 0", [](MbCase& c) { c.mb[1].bQpPrime[2] = 30; }},
        {"dwMBdataLocation 0", [](MbCase& c) { c.mb[0].dwMBdataLocation = 768; }},
        {"within the slice control", [](MbCase& c) { SetBits(c.mb[1].dwMBtype, MbTypeBits::bSliceID, 1); }},
        {"CurrMbAddr", [](MbCase& c) { c.mb[1].CurrMbAddr = 0; }},
        {"intra bMBresidDataQuantity 48", [](MbCase& c) { c.mb[1].bMBresidDataQuantity = 32; }},
        {"wMvBuffOffset", [](MbCase& c) { c.mb[0].inter.wMvBuffOffset = 1; }},
        {"bMvQuantity", [](MbCase& c) { SetBits(c.mb[0].dwMBtype, MbTypeBits::bMvQuantity, 2); }},
        {"bMBresidDataQuantity is its residual", [](MbCase& c) { c.mb[0].bMBresidDataQuantity = 8; }},
        {"names a picture of RefFrameList", [](MbCase& c) { c.mb[0].inter.bRefPicSelect[0][0] = 3; }},
        {"macroblock control of", [](MbCase& c) { c.mb[1].CurrMbAddr = 1, c.pp.wFrameWidthInMbsMinus1 = 2; }},
    };
    for (const Broken& k : cases) {
        SCOPED_TRACE(k.fragment);
        MbCase c;
        c.Inter16x16(0, 1, 0, 1);
        c.Intra(1, 3, 0);
        c.vectors = {{0, 0}};
        // Has to follow the sound setup, which would otherwise overwrite some of the broken
        // fields.
        k.breaks(c);
        c.Run();
        bool found = false;
        // Other checks may fail along with the intended one; it is enough that one message
        // contains the fragment.
        for (const std::string& f : c.failures) found |= f.find(k.fragment) != std::string::npos;
        EXPECT_TRUE(found) << (c.failures.empty() ? std::string("no failure") : c.failures.front());
    }
    // The same records unbroken: since they pass, the failures above come from the single change
    // in each case.
    MbCase sound;
    sound.Inter16x16(0, 1, 0, 1);
    sound.Intra(1, 3, 0);
    sound.vectors = {{0, 0}};
    sound.Run();
    EXPECT_TRUE(sound.failures.empty()) << sound.failures.front();
    // Guards against an empty failure list that means no more than that hardly any check ran.
    EXPECT_GT(sound.checks, 10u);
}

}  // namespace

namespace {

// DXVA1 streams written by hand: one intra macroblock at (1, 0).
struct Dxva1Case {
    std::vector<KitPlanes> planes{2};
    std::vector<std::string> failures;
    MbEmulator e{&planes};
    EmulatorCheck Check() {
        return [this](bool ok, const std::string& what) {
            if (!ok) failures.push_back(what);
            return ok;
        };
    }
    bool Failed(const std::string& fragment) const {
        for (const std::string& f : failures)
            if (f.find(fragment) != std::string::npos) return true;
        return false;
    }
};

// Fills the eight-byte head and leaves the rest zero. x and y are luma sample positions: x 16 is
// macroblock 1.
Dxva1IntraRecord Record(uint8_t flags, uint8_t count, uint8_t b2, uint8_t b3, uint16_t x, uint16_t y) {
    Dxva1IntraRecord r{};
    r.head = {flags, count, b2, b3, x, y};
    return r;
}

TEST(MbEmulator, Dxva1IntraStreams) {
    Dxva1Case c;
    // The picture record has to come before any stream; the early case at the end omits it and
    // fails.
    c.e.Dxva1Picture({0, 0, 32, 16}, c.Check());
    // Luma: Intra 16x16 DC without neighbours (code 5), residual 3 at (2, 1).
    const Dxva1IntraRecord luma = Record(0, kDxva1MbIntra16x16, 0, 5, 16, 0);
    std::vector<int16_t> residual(256, 0);
    // Row 1, column 2 of the macroblock, which is (18, 1) in the picture: 128 + 3 = 131.
    residual[16 + 2] = 3;
    // Intra 16x16 sends the head of its record alone, hence 8 bytes of control. The 512 bytes of
    // residual are 256 luma values.
    c.e.Dxva1Stream(reinterpret_cast<const uint8_t*>(&luma), 8, 1, reinterpret_cast<const uint8_t*>(residual.data()),
                    512, c.Check());
    // Chroma: DC without neighbours (code 5), Cr residual -8 at (0, 0).
    const Dxva1IntraRecord chroma = Record(kDxva1MbChroma, kDxva1MbIntra16x16, 0, 5, 16, 0);
    std::vector<int16_t> pairs(128, 0);
    // Chroma values alternate Cb and Cr, so index 1 is the first Cr sample; it lands at column 8
    // of the plane as 128 - 8 = 120.
    pairs[1] = -8;
    c.e.Dxva1Stream(reinterpret_cast<const uint8_t*>(&chroma), 8, 1, reinterpret_cast<const uint8_t*>(pairs.data()),
                    256, c.Check());
    EXPECT_TRUE(c.failures.empty()) << c.failures.front();
    // The luma and chroma records describe the same macroblock, which counts once.
    EXPECT_EQ(c.e.dxva1_macroblocks(), 1u);
    const KitPlanes& out = c.planes[0];
    EXPECT_EQ(out.y[1 * 32 + 18], 131);
    EXPECT_EQ(out.y[15 * 32 + 31], 128);
    EXPECT_EQ(out.cr[8], 120);
    EXPECT_EQ(out.cb[8], 128);

    struct Broken {
        const char* fragment;
        // The macroblock count and the residual size the caller claims, which the emulator
        // compares with the records.
        uint32_t mbs, residual_bytes;
        Dxva1IntraRecord record;
    };
    // In order: two macroblocks claimed for one record, twice the residual one macroblock needs, a
    // 4x4 size code with a head-only record, x 40 in a picture 32 wide, and a field macroblock
    // flag in a picture that is not MBAFF.
    const Broken cases[] = {
        {"dwNumMBsInBuffer", 2, 512, luma},
        {"the residual buffer holds", 1, 1024, luma},
        {"intra size code and record count", 1, 512, Record(0, kDxva1MbIntra4x4, 0, 1, 16, 0)},
        {"inside the picture", 1, 512, Record(0, kDxva1MbIntra16x16, 0, 5, 40, 0)},
        {"MBAFF bits outside MBAFF frames", 1, 512, Record(kDxva1MbFieldMb, kDxva1MbIntra16x16, 0, 5, 16, 0)},
    };
    // 512 values are 1024 bytes, the largest residual size a case claims, so reads up to that size
    // stay inside the vector.
    std::vector<int16_t> big(512, 0);
    for (const Broken& b : cases) {
        SCOPED_TRACE(b.fragment);
        Dxva1Case k;
        k.e.Dxva1Picture({0, 0, 32, 16}, k.Check());
        k.e.Dxva1Stream(reinterpret_cast<const uint8_t*>(&b.record), 8, b.mbs,
                        reinterpret_cast<const uint8_t*>(big.data()), b.residual_bytes, k.Check());
        EXPECT_TRUE(k.Failed(b.fragment)) << (k.failures.empty() ? std::string("no failure") : k.failures.front());
    }
    Dxva1Case early;
    early.e.Dxva1Stream(reinterpret_cast<const uint8_t*>(&luma), 8, 1,
                        reinterpret_cast<const uint8_t*>(residual.data()), 512, early.Check());
    EXPECT_TRUE(early.Failed("after a picture record"));
}

}  // namespace
