/*
 * Builds small H.264 streams bit by bit and checks where the splitter cuts them into access units.
 * ParameterSets writes the SPS and PPS that fix the layout of slice headers, SliceNal writes
 * headers to match, and the joined bytes go to SplitAccessUnits, or in pieces to an
 * AccessUnitSplitter, with Finish called after the last Push. The settings and the slices have to
 * agree, because a header does not say by itself which optional fields it holds. Corpus streams
 * then compare piecewise with whole splitting, and the number of access units with the manifest's
 * frame counts.
 */
#include "tools/access_unit_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bit_writer.h"
#include "support/corpus.h"

namespace {

// A baseline SPS 0 (log2_max_frame_num 4, POC type 0 with 4-bit lsb) and PPS 0. With
// frames_only false the SPS allows fields; with redundant the PPS carries
// redundant_pic_cnt.
std::vector<uint8_t> ParameterSets(bool frames_only = true, bool redundant = false) {
    BitWriter sps;
    sps.U(8, 66).U(8, 0).U(8, 30).Ue(0);  // profile, constraints, level, sps id
    sps.Ue(0).Ue(0).Ue(0);                // log2_max_frame_num-4, poc type 0, lsb-4
    // One reference frame and no gaps in frame_num, then width and height less one: 10 and 8 give
    // 11 by 9 macroblocks, 176x144. When fields are allowed the height counts pairs of macroblock
    // rows, so the same 8 then means 288 lines.
    sps.Ue(1).Bit(0).Ue(10).Ue(8).Bit(frames_only ? 1 : 0);
    if (!frames_only) sps.Bit(0);         // mb_adaptive_frame_field_flag
    sps.Bit(1).Bit(0).Bit(0).Trailing();  // direct_8x8, cropping, vui
    BitWriter pps;
    pps.Ue(0).Ue(0).Bit(0).Bit(0).Ue(0);  // ids, cavlc, bottom_field_pic_order, groups
    // One reference in each list, no weighted prediction and three zero QP offsets, then
    // deblocking control present and no constrained intra prediction. The last bit decides whether
    // each slice header carries redundant_pic_cnt.
    pps.Ue(0).Ue(0).Bit(0).U(2, 0).Se(0).Se(0).Se(0).Bit(1).Bit(0).Bit(redundant ? 1 : 0);
    pps.Trailing();
    std::vector<uint8_t> out = AnnexBNal(0x67, sps.bytes(), true);
    Append(out, AnnexBNal(0x68, pps.bytes(), true));
    return out;
}

// The tests fill this by position, so the order of the members is part of their data: {0x41, 60,
// 1, 0, 2} is a non-IDR reference slice at macroblock 60 with frame_num 1, idr_pic_id 0 and
// poc_lsb 2.
struct Slice {
    uint8_t header = 0x65;  // nal_ref_idc 3, IDR
    uint32_t first_mb = 0;
    uint32_t frame_num = 0;
    uint32_t idr_pic_id = 0;
    uint32_t poc_lsb = 0;
    int field = -1;          // -1 frame, 0 top, 1 bottom (SPS without frames_only)
    int redundant_cnt = -1;  // -1: PPS without redundant_pic_cnt
};

// Writes the fields in the order the slice header syntax fixes, with slice type 7 (I) and PPS 0.
// frame_num and poc_lsb have 4 bits each in this SPS, so they must stay within 0 to 15.
std::vector<uint8_t> SliceNal(const Slice& s) {
    BitWriter w;
    w.Ue(s.first_mb).Ue(7).Ue(0).U(4, s.frame_num);
    if (s.field >= 0) {
        // field_pic_flag and then bottom_field_flag. An SPS that allows fields has the first flag
        // in each slice header, so -1 fits only an SPS with frames_only.
        w.Bit(1).Bit(uint32_t(s.field));
    }
    // The low five bits of the header byte are the unit type: 0x65 gives 5, an IDR slice, which
    // alone carries idr_pic_id, while 0x41 gives 1.
    if ((s.header & 31) == 5) w.Ue(s.idr_pic_id);
    w.U(4, s.poc_lsb);
    if (s.redundant_cnt >= 0) w.Ue(uint32_t(s.redundant_cnt));
    w.U(8, 0xA5).Trailing();  // some slice data
    return AnnexBNal(s.header, w.bytes());
}

std::vector<size_t> Sizes(const std::vector<ByteRange>& r) {
    std::vector<size_t> s;
    for (const ByteRange& b : r) s.push_back(b.size);
    return s;
}

// A unit runs from its three-byte start code to the next one or to the end. The codes sit at 1, 7
// and 11 of 14 bytes, so the sizes are 6, 4 and 3. The byte ahead of the first code belongs to no
// unit, and the last unit is a bare start code without a header byte.
TEST(AccessUnitSplitter, FindsNalUnitsAtTheirStartCodes) {
    const std::vector<uint8_t> d = {7, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 0, 0, 1};
    std::vector<ByteRange> u = FindNalUnits(d.data(), d.size());
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[0].offset, 1u);
    EXPECT_EQ(u[0].size, 6u);  // the next start code's zero byte stays with it
    EXPECT_EQ(u[1].offset, 7u);
    EXPECT_EQ(u[2].offset, 11u);
    EXPECT_EQ(u[2].size, 3u);
    EXPECT_TRUE(FindNalUnits(d.data(), 2).empty());
}

TEST(AccessUnitSplitter, OnePicturePerAccessUnitByTheSliceHeaders) {
    struct Case {
        const char* name;
        bool frames_only, redundant;
        std::vector<Slice> slices;
        size_t pictures;
    };
    // A smaller first_mb starts no picture: in the arbitrary order case the slice at 0 follows the
    // one at 60 and both are in the second picture. nal_ref_idc counts only when it turns to or
    // from zero: 0x41 to 0x01 goes from 2 to 0 and cuts, 0x41 to 0x61 goes from 2 to 3 and does
    // not.
    const Case cases[] = {
        {"slices of one picture", true, false, {{0x65, 0}, {0x65, 40}, {0x65, 80}}, 1},
        {"arbitrary slice order", true, false, {{0x65, 0}, {0x41, 60, 1, 0, 2}, {0x41, 0, 1, 0, 2}}, 2},
        {"frame_num", true, false, {{0x65, 0}, {0x41, 0, 1, 0, 2}, {0x41, 0, 2, 0, 4}}, 3},
        {"idr_pic_id", true, false, {{0x65, 0, 0, 0}, {0x65, 0, 0, 1}}, 2},
        {"poc lsb", true, false, {{0x41, 0, 1, 0, 2}, {0x41, 0, 1, 0, 4}}, 2},
        {"nal_ref_idc zero", true, false, {{0x41, 0, 1, 0, 2}, {0x01, 0, 1, 0, 2}}, 2},
        {"nal_ref_idc both non-zero", true, false, {{0x41, 0, 1, 0, 2}, {0x61, 10, 1, 0, 2}}, 1},
        {"field pair", false, false, {{0x65, 0, 0, 0, 0, 0}, {0x61, 0, 0, 0, 0, 1}}, 2},
        {"redundant slice", true, true, {{0x65, 0, 0, 0, 0, -1, 0}, {0x65, 0, 0, 0, 0, -1, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = ParameterSets(c.frames_only, c.redundant);
        for (Slice s : c.slices) {
            // This PPS puts redundant_pic_cnt into each slice header, so a slice left at -1 has to
            // write 0 to keep the layout right.
            if (c.redundant && s.redundant_cnt < 0) s.redundant_cnt = 0;
            Append(stream, SliceNal(s));
        }
        std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
        EXPECT_EQ(aus.size(), c.pictures);
        // The ranges have to join end to end from 0 to the last byte, so that no byte is lost or
        // handed out twice.
        size_t covered = 0;
        for (const ByteRange& a : aus) {
            EXPECT_EQ(a.offset, covered);
            covered += a.size;
        }
        EXPECT_EQ(covered, stream.size());
    }
}

// A delimiter, SEI or prefix unit ahead of a first slice opens the new access unit; filler, a
// second-view slice and end of stream stay with the picture before them. Each access unit is built
// apart, so its own size is the expected cut.
TEST(AccessUnitSplitter, AccessUnitsBeginAtTheUnitsBeforeTheirFirstSlice) {
    std::vector<uint8_t> first = ParameterSets();
    Append(first, SliceNal({0x65, 0}));
    std::vector<uint8_t> second = AnnexBNal(0x09, {0xF0}, true);  // access unit delimiter
    Append(second, AnnexBNal(0x06, {0x05, 0x01, 0xAA, 0x80}));    // SEI
    Append(second, SliceNal({0x41, 0, 1, 0, 2}));
    Append(second, AnnexBNal(0x0C, {0xFF, 0xFF, 0x80}));                         // filler stays
    std::vector<uint8_t> third = AnnexBNal(0x0E, {0x80, 0x00, 0x00, 0x01 ^ 1});  // prefix unit
    Append(third, SliceNal({0x41, 0, 2, 0, 4}));
    Append(third, AnnexBNal(0x14, {0x80, 0x00, 0x41, 0xAA, 0x80}));  // second-view slice
    Append(third, AnnexBNal(0x0B, {}));                              // end of stream
    std::vector<uint8_t> stream = first;
    Append(stream, second);
    Append(stream, third);
    std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
    EXPECT_EQ(Sizes(aus), (std::vector<size_t>{first.size(), second.size(), third.size()}));
}

// The two slices are the same byte for byte, so comparing headers finds no difference; only the
// end of sequence unit between them tells that a new picture begins.
TEST(AccessUnitSplitter, EndOfSequenceMakesTheNextPictureNew) {
    std::vector<uint8_t> stream = ParameterSets();
    Append(stream, SliceNal({0x65, 0}));
    Append(stream, AnnexBNal(0x0A, {}));
    Append(stream, SliceNal({0x65, 0}));  // same header values, a new IDR picture
    EXPECT_EQ(SplitAccessUnits(stream.data(), stream.size()).size(), 2u);
}

// Bytes ahead of the first start code, a slice without parameter sets and a bare start code at the
// end still make one access unit of all 11 bytes.
TEST(AccessUnitSplitter, DamagedAndEmptyInputIsCoveredWhole) {
    const std::vector<uint8_t> junk = {1, 2, 3, 0, 0, 1, 0x65, 0xFF, 0, 0, 1};
    std::vector<ByteRange> aus = SplitAccessUnits(junk.data(), junk.size());
    ASSERT_EQ(aus.size(), 1u);
    EXPECT_EQ(aus[0].size, junk.size());
    EXPECT_TRUE(SplitAccessUnits(nullptr, 0).empty());
}

// The last piece takes what is left, as 10 by 4 gives 4, 4 and 2. A piece size of 0 means no
// splitting, and empty input gives no piece at all.
TEST(AccessUnitSplitter, FixedSizePieces) {
    EXPECT_EQ(Sizes(SplitFixedSize(10, 4)), (std::vector<size_t>{4, 4, 2}));
    EXPECT_EQ(Sizes(SplitFixedSize(8, 4)), (std::vector<size_t>{4, 4}));
    EXPECT_EQ(Sizes(SplitFixedSize(5, 0)), (std::vector<size_t>{5}));
    EXPECT_TRUE(SplitFixedSize(0, 3).empty());
}

// Fed in pieces of any size, the splitter cuts where it cuts the whole stream, and says
// which access units hold a single field.
TEST(CorpusAccessUnits, PiecesOfAnySizeGiveTheSameAccessUnits) {
    for (const char* file : {"main_cabac_b.264", "paff_cavlc_p.264", "mvc118_p.264", "high_cabac_hrd_vbr_sar.264"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> d = ReadStreamFile(file);
        ASSERT_FALSE(d.empty());
        const std::vector<size_t> whole = Sizes(SplitAccessUnits(d.data(), d.size()));
        // Single bytes break each start code and slice header across calls, and 7 moves the breaks
        // to other places.
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(piece);
            std::vector<size_t> sizes;
            size_t fields = 0;
            AccessUnitSplitter splitter([&](const uint8_t*, size_t n, bool field) {
                sizes.push_back(n);
                fields += field;
            });
            for (size_t at = 0; at < d.size(); at += piece) splitter.Push(d.data() + at, std::min(piece, d.size() - at));
            // Nothing follows the last access unit to mark its end, so the sizes are compared only
            // after Finish.
            splitter.Finish();
            EXPECT_EQ(sizes, whole);
            EXPECT_EQ(fields > 0, std::string(file) == "paff_cavlc_p.264");
            EXPECT_GT(splitter.nal_units(), whole.size());
        }
    }
}

// Input without a start code has to be handed on whole, yet never gathered without bound. A piece
// may pass the limit by one push at most: 65,536 + 10,000 = 75,536 bytes.
TEST(AccessUnitSplitter, InputWithoutStartCodesGoesOnInBoundedPieces) {
    const size_t limit = 64 * 1024;
    std::vector<uint8_t> junk(1000 * 1000, 0xAB);
    size_t total = 0, largest = 0;
    AccessUnitSplitter splitter(
        [&](const uint8_t*, size_t n, bool) {
            total += n;
            largest = std::max(largest, n);
        },
        limit);
    for (size_t at = 0; at < junk.size(); at += 10000) splitter.Push(junk.data() + at, 10000);
    splitter.Finish();
    EXPECT_EQ(total, junk.size());
    EXPECT_LE(largest, limit + 10000);
    EXPECT_EQ(splitter.nal_units(), 0u);
}

// Every corpus stream splits into one access unit per coded picture: a frame, or each
// field of a field pair.
TEST(CorpusAccessUnits, OnePerCodedPicture) {
    for (const CorpusEntry& e : LoadManifest()) {
        if (!e.exact()) continue;
        SCOPED_TRACE(e.file);
        std::vector<uint8_t> d = ReadStreamFile(e.file);
        ASSERT_FALSE(d.empty());
        size_t n = SplitAccessUnits(d.data(), d.size()).size();
        // Ten frames coded wholly as field pairs give 20 access units. A mixed stream of ten gives
        // 11 to 19, since at least one frame is a field pair and at least one is not.
        if (e.structure == "field") {
            EXPECT_EQ(n, size_t(2 * e.frames));
        } else if (e.structure == "mixed") {
            EXPECT_GT(n, size_t(e.frames));
            EXPECT_LT(n, size_t(2 * e.frames));
        } else {
            EXPECT_EQ(n, size_t(e.frames));
        }
    }
}

}  // namespace
