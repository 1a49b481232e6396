// The picture parameters, the host-callback description and the slice control of a
// picture, from hand-made parsing results: the cases where one field's rule shows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dxva/host_accel_picture.h"
#include "dxva/pic_params.h"
#include "dxva/reference_collection.h"
#include "dxva/slice_control.h"
#include "dxva/surface_record.h"

namespace {

// Feeds hand-made records to the picture, slice and reference fill functions and compares what
// they write. Two builders supply valid starting input: Picture for picture-level parameters and
// SliceCase for one slice; a test alters a few fields, calls the builder's Fill and checks the
// result. Before the call the output buffers are set to 0xCD, so a field left unwritten shows up
// as a mismatch instead of passing as a zero. Both builders hold pointers into themselves, so
// build one in place and let it outlive the call. The last two tests need no builder and check
// in-place bitstream editing and the choice of references.
struct Picture {
    SpsRecord sps{};
    PpsRecord pps{};
    // Eight records let surface 7 be the current picture while 0 to 3 serve as references. The
    // vector must keep its size, because refs stores the addresses of its elements.
    std::vector<SurfaceRecord> records = std::vector<SurfaceRecord>(8);
    std::vector<SurfaceRecord*> refs;
    // Points at sps, pps and the refs array of this same object. A copied Picture would still read
    // the original's members through it.
    PicParamsInput in;

    Picture() {
        sps.profile_idc = 77;
        sps.level_idc = 41;
        sps.num_ref_frames = 4;
        sps.frame_mbs_only_flag = 1;
        sps.log2_max_frame_num_minus4 = 2;
        pps.num_ref_idx_l0_default_active_minus1 = 2;
        pps.num_ref_idx_l1_default_active_minus1 = 1;
        pps.weighted_bipred_idc = 2;
        pps.pic_init_qp_minus26 = -3;
        // The values differ per record so that an expectation identifies its source: record 3 has
        // frame number 13 and order counts 6 (top) and 7 (bottom).
        for (uint32_t i = 0; i < records.size(); ++i) {
            SurfaceRecord& r = records[i];
            r.surface_index = i;
            r.flags = kSurfShortTop | kSurfShortBottom | kSurfShortFrame | kSurfComplete;
            r.FrameNum[0] = int32_t(10 + i);
            // The records start as short-term references; a test that wants a long-term one
            // replaces the flags and sets this index.
            r.LongTermFrameIdx[0] = -1;
            r.POC[1] = int32_t(2 * i);
            r.POC[2] = int32_t(2 * i + 1);
        }
        in.sps = &sps;
        in.pps = &pps;
        in.width_mbs = 120;
        in.frame_height_mbs = 68;
        in.current_surface = 7;
        in.config_bitstream_raw = 1;
        in.reference = 1;
        for (uint32_t i = 0; i < 4; ++i) refs.push_back(&records[i]);
        // Taken after the pushes, since a push_back that reallocates would leave an earlier
        // pointer dangling.
        in.refs = refs.data();
        in.ref_count = uint32_t(refs.size());
    }
    // EXPECT_EQ does not stop the test, so after a failed fill the caller still gets the structure
    // and its checks run on whatever was written.
    DXVA_PicParams_H264 Fill() {
        DXVA_PicParams_H264 pp;
        std::memset(&pp, 0xCD, sizeof(pp));  // what the accelerator's buffer held before
        EXPECT_EQ(FillPicParams(in, &pp), S_OK);
        return pp;
    }
};

TEST(PicParams, RulesOfSingleFields) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing; whatever a case
        // changes has to be reachable through the Picture argument.
        void (*setup)(Picture&);
        void (*check)(const DXVA_PicParams_H264&);
    };
    const Case cases[] = {
        {"I slices only: IntraPicFlag and no active references",
         [](Picture& p) { p.in.intra_only = 1; },
         [](const DXVA_PicParams_H264& pp) {
             EXPECT_EQ(GetBits(pp.wBitFields, PicParamsBits::IntraPicFlag), 1u);
             // The PPS defaults of the fixture are 2 and 1, so these zeros come from intra_only
             // and not from missing input.
             EXPECT_EQ(pp.num_ref_idx_l0_active_minus1, 0);
             EXPECT_EQ(pp.num_ref_idx_l1_active_minus1, 0);
         }},
        {"a P slice among I slices: the PPS defaults",
         [](Picture&) {},
         [](const DXVA_PicParams_H264& pp) {
             EXPECT_EQ(GetBits(pp.wBitFields, PicParamsBits::IntraPicFlag), 0u);
             EXPECT_EQ(pp.num_ref_idx_l0_active_minus1, 2);
             EXPECT_EQ(pp.num_ref_idx_l1_active_minus1, 1);
             EXPECT_EQ(pp.ContinuationFlag, 1);
             EXPECT_EQ(pp.pic_init_qp_minus26, -3);
             EXPECT_EQ(GetBits(pp.wBitFields, PicParamsBits::weighted_bipred_idc), 2u);
             EXPECT_EQ(pp.FieldOrderCntList[3][0], 6);
             EXPECT_EQ(pp.FieldOrderCntList[3][1], 7);
         }},
        {"an IDR picture describes no reference",
         [](Picture& p) { p.in.idr = 1; },
         [](const DXVA_PicParams_H264& pp) {
             // The input still lists four references; idr alone empties the list, with 0xFF as the
             // mark of an unused entry.
             for (int i = 0; i < 16; ++i) EXPECT_EQ(pp.RefFrameList[i].bPicEntry, 0xFF);
             EXPECT_EQ(pp.UsedForReferenceFlags, 0u);
         }},
        {"a long-term frame at position 3",
         [](Picture& p) {
             // Assigning the flags, not adding to them, removes the short-term bits the
             // constructor set.
             p.records[3].flags = kSurfLongTop | kSurfLongBottom | kSurfLongFrame | kSurfComplete;
             p.records[3].LongTermFrameIdx[0] = 2;
         },
         [](const DXVA_PicParams_H264& pp) {
             // The top bit of an entry marks a long-term reference here, giving 0x83; in CurrPic
             // the same bit marks a bottom field.
             EXPECT_EQ(pp.RefFrameList[3].bPicEntry, 3 | 0x80);
             // A long-term entry carries its LongTermFrameIdx, 2, in place of its frame number 13.
             // Its short-term neighbour keeps 10 + 2 = 12.
             EXPECT_EQ(pp.FrameNumList[3], 2);
             EXPECT_EQ(pp.FrameNumList[2], 12);
             // Two bits belong to a reference, one per field, so entry 3 occupies bits 6 and 7;
             // the value 3 means both fields are used.
             EXPECT_EQ((pp.UsedForReferenceFlags >> 6) & 3, 3u);
             EXPECT_EQ(pp.FieldOrderCntList[3][1], 7);
         }},
        {"a bottom field",
         [](Picture& p) { p.in.structure = 2; },
         [](const DXVA_PicParams_H264& pp) {
             EXPECT_EQ(pp.CurrPic.bPicEntry, 7 | 0x80);
             EXPECT_EQ(GetBits(pp.wBitFields, PicParamsBits::field_pic_flag), 1u);
         }},
        {"AMD, Main profile level 4.1, the first picture",
         [](Picture& p) {
             p.in.amd_adapter = 1;
             p.in.first_or_intra_decoding = 1;
             p.sps.gaps_in_frame_num_value_allowed_flag = 1;
         },
         [](const DXVA_PicParams_H264& pp) {
             EXPECT_EQ(pp.Reserved8BitsA, 0x69);
             EXPECT_EQ(pp.Reserved8BitsB, 0x83);
         }},
        {"host macroblocks: no bitstream rows, bipred 2 sent as 2 with the order counts",
         [](Picture& p) { p.in.config_bitstream_raw = 0; },
         [](const DXVA_PicParams_H264& pp) {
             // The sources of the zeros below are nonzero in the fixture (QP -3, log2 value 2,
             // frame number 10), which shows that they are withheld without a raw bitstream.
             EXPECT_EQ(pp.ContinuationFlag, 0);
             EXPECT_EQ(pp.num_ref_idx_l0_active_minus1, 0);
             EXPECT_EQ(pp.pic_init_qp_minus26, 0);
             EXPECT_EQ(pp.log2_max_frame_num_minus4, 0);
             EXPECT_EQ(pp.FrameNumList[0], 0);
             EXPECT_EQ(pp.UsedForReferenceFlags, 0u);
             EXPECT_EQ(pp.RefFrameList[0].bPicEntry, 0);  // the references all the same
             // Implicit weights need the order counts of the references and the picture.
             EXPECT_EQ(GetBits(pp.wBitFields, PicParamsBits::weighted_bipred_idc), 2u);
         }},
        {"fields no rule writes are zero, whatever the buffer held",
         [](Picture&) {},
         [](const DXVA_PicParams_H264& pp) {
             EXPECT_EQ(pp.bit_depth_luma_minus8, 0);
             EXPECT_EQ(pp.Reserved16Bits, 0);
             EXPECT_EQ(pp.NonExistingFrameFlags, 0);
             EXPECT_EQ(pp.Reserved8BitsA, 0);
             // ASSERT leaves the lambda at the first wrong byte, so a map left unwritten gives one
             // failure instead of one per byte.
             for (uint8_t b : pp.SliceGroupMap) ASSERT_EQ(b, 0);
             // Unused entries need 0xFF, because 0 would name surface 0.
             for (int i = 4; i < 16; ++i) EXPECT_EQ(pp.RefFrameList[i].bPicEntry, 0xFF);
             EXPECT_EQ(pp.FieldOrderCntList[5][0], 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Picture per case keeps the changes of one setup from reaching the next.
        Picture p;
        c.setup(p);
        c.check(p.Fill());
    }
}

TEST(PicParams, NoBufferNoWrite) {
    Picture p;
    // The input is the valid default, so the null output is the sole reason for the failure.
    EXPECT_EQ(FillPicParams(p.in, nullptr), E_FAIL);
}

TEST(PicParams, TwoViewsNameTheInterViewReferenceInTheSliceGroupBytes) {
    Picture p;
    MvcViewInfo mvc{};
    mvc.num_views = 2;
    mvc.num_non_anchor_refs_l0 = 1;
    p.in.mvc = &mvc;
    p.in.mvc_output = 1;
    p.in.config_bitstream_raw = 2;
    p.in.view = 1;
    p.in.inter_view = 1;
    p.in.slice0_type = 0;
    for (SurfaceRecord& r : p.records) r.view = 1;
    p.records[3].view = 0;  // the base view of the access unit, last in the collection
    // The inter-view reference comes first here although it is last in refs, so its place in list
    // 0 and its place in the collection cannot be confused. The array must live until Fill
    // returns, as the input holds its address.
    SurfaceRecord* list0[2] = {&p.records[3], &p.records[0]};
    p.in.list[0] = list0;
    p.in.list_length[0] = 2;
    p.in.num_ref_idx_active[0] = 2;
    const DXVA_PicParams_H264 pp = p.Fill();
    const uint8_t* map = pp.SliceGroupMap;
    // The view numbers are 16-bit values stored low byte first, in bytes 0-1 and 2-3.
    EXPECT_EQ(map[0] | map[1] << 8, 1);  // num_views - 1
    EXPECT_EQ(map[2] | map[3] << 8, 1);  // the current view
    EXPECT_EQ(map[4], 1);
    EXPECT_EQ(map[5], 1);  // one inter-view reference in list 0 ...
    EXPECT_EQ(map[8], 3);  // ... on surface 3
    EXPECT_EQ(map[6], 0);
    // The same-view references, before the other view's.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pp.RefFrameList[k].bPicEntry, k);
    // Record 3 is among the four references passed in, yet it gets no entry here: the other view's
    // picture is named in the slice group bytes instead.
    EXPECT_EQ(pp.RefFrameList[3].bPicEntry, 0xFF);
    // Comes from num_ref_idx_active, 2 - 1 = 1; the PPS default would have given 2.
    EXPECT_EQ(pp.num_ref_idx_l0_active_minus1, 1);
    EXPECT_EQ(pp.Reserved8BitsA, 0);  // no AMD adapter
}

TEST(HostAccelPicture, ReferencesByTheHostsHandlesUnusedEntriesMarked) {
    Picture p;
    // The value 2 is expected back unchanged in is_reference, so it is not reduced to a yes or no.
    p.in.reference = 2;
    p.in.frame_num = 9;
    p.records[1].flags = kSurfLongBottom | kSurfComplete;
    p.records[1].LongTermFrameIdx[0] = 5;
    std::vector<uint32_t> handles = {0x100, 0x101, 0x102, 0x103};
    DXVA_Qmatrix_H264 q;
    std::memset(&q, 16, sizeof(q));
    // The last coefficient of the second 8x8 list differs from the rest, which shows that the copy
    // reaches the end of the lists.
    q.bScalingLists8x8[1][63] = 99;
    HostPictureInput in;
    // Copies the input structure, so changes to p.in must come before this line. Its pointers
    // still lead into p.
    in.picture = p.in;
    in.slice_count = 3;
    in.qmatrix = &q;
    in.surface_handles = handles.data();
    // The vector does hold a fourth handle, 0x103. Expecting 0xFFFFFFFF for entry 3 shows that the
    // count sets the limit.
    in.handle_count = 3;  // surface 3 has no handle
    VdpPictureInfoH264 v;
    std::memset(&v, 0xCD, sizeof(v));
    FillHostAccelPicture(in, &v);
    EXPECT_EQ(v.slice_count, 3u);
    EXPECT_EQ(v.is_reference, 2u);
    EXPECT_EQ(v.frame_num, 9);
    EXPECT_EQ(v.num_ref_idx_l0_active_minus1, 2);
    EXPECT_EQ(v.scaling_lists_8x8[1][63], 99);
    EXPECT_EQ(v.referenceFrames[0].surface, 0x100u);
    EXPECT_EQ(v.referenceFrames[0].top_is_reference, 1u);
    EXPECT_EQ(v.referenceFrames[0].frame_idx, 10);
    const VdpReferenceFrameH264& lt = v.referenceFrames[1];
    EXPECT_EQ(lt.is_long_term, 1u);
    EXPECT_EQ(lt.top_is_reference, 0u);
    EXPECT_EQ(lt.bottom_is_reference, 1u);
    // The long-term index 5, not the record's frame number 11.
    EXPECT_EQ(lt.frame_idx, 5);
    EXPECT_EQ(v.referenceFrames[3].surface, 0xFFFFFFFFu);
    for (int j = 4; j < 16; ++j) {
        EXPECT_EQ(v.referenceFrames[j].surface, 0xFFFFFFFFu);
        EXPECT_EQ(v.referenceFrames[j].field_order_cnt[1], -1);
        EXPECT_EQ(v.referenceFrames[j].frame_idx, 0xFFFF);
        EXPECT_EQ(v.referenceFrames[j].is_long_term, 0u);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&v);
    // Bytes 265 to 267 are the gap before the reference array at offset 268. Zeros there, in a
    // buffer that held 0xCD, show that padding is cleared too.
    for (int b = 265; b < 268; ++b) EXPECT_EQ(bytes[b], 0);
    EXPECT_EQ(bytes[268 + 26], 0);  // the padding of an entry
}

struct SliceCase {
    SurfaceRecord records[4]{};
    AccelSliceHeaderRecord r{};
    // Offset 256, size 100 bytes, slice data at bit 61. The long record reports 29, as the first
    // 32 bits are not counted.
    BitstreamSlice slice{256, 100, 32 + 29};
    uint8_t positions[kPositionTableSize] = {};

    SliceCase() {
        for (uint32_t i = 0; i < 4; ++i) {
            records[i].surface_index = 10 + i;
            // Positions run opposite to surface numbers, surface 10 at position 3 and surface 13
            // at 0, so an entry reveals which of the two numberings was used.
            positions[10 + i] = uint8_t(3 - i);
        }
        // Both forms of a P slice are given: the bitstream record expects the coded 5, the
        // host-macroblock record the reduced 0.
        r.coded_slice_type = 5;
        r.slice_type = 0;
        r.first_mb_in_slice = 40;
        r.slice_alpha_offset = -4;
        r.slice_beta_offset = 6;
        r.slice_qp_delta = -2;
        r.num_ref_idx_active[0] = 4;
        r.list_length[0] = 4;
        // Entries 2 and 3 both repeat record 1, so the list has four entries but two distinct
        // pictures.
        for (uint32_t j = 0; j < 4; ++j) r.ref_pictures[0][j] = &records[j < 2 ? j : 1];  // padded by repeating
        // Marks entry 1 as a bottom field. Entry 3 names the same record without this structure
        // and so comes out without 0x80.
        r.ref_structure[0][1] = 2;
    }
    // A private_guid of 1 asks for references by surface index and 0 by position; with host
    // macroblocks even 1 yields positions.
    DXVA_Slice_H264_Long Fill(uint32_t private_guid, bool host_macroblocks = false, bool mbaff = false) {
        DXVA_Slice_H264_Long s;
        std::memset(&s, 0xCD, sizeof(s));
        FillSliceControlLong(r, slice, 6, positions, private_guid, &s, host_macroblocks, mbaff);
        return s;
    }
};

// Macroblocks parsed on the host: no bitstream to place, references by position with or
// without the private GUID, the slice type mod 5, the first macroblock as an address.
TEST(SliceControl, HostMacroblockRecordsNamePositionsAndNoBitstream) {
    SliceCase c;
    // These three are nonzero so that the zeros expected below show they are not sent.
    c.r.slice_qs_delta = 3;
    c.r.cabac_init_idc = 2;
    c.r.direct_spatial_mv_pred_flag = 1;
    for (const bool mbaff : {false, true}) {
        SCOPED_TRACE(mbaff ? "MBAFF frame" : "frame");
        const DXVA_Slice_H264_Long s = c.Fill(1, true, mbaff);
        EXPECT_EQ(s.BSNALunitDataLocation, 0u);
        EXPECT_EQ(s.SliceBytesInBuffer, 0u);
        EXPECT_EQ(s.BitOffsetToSliceData, 0);
        // In an MBAFF frame the parsed value counts macroblock pairs, so 40 becomes address 80.
        EXPECT_EQ(s.first_mb_in_slice, mbaff ? 80 : 40);
        EXPECT_EQ(s.slice_type, 0);
        EXPECT_EQ(s.num_ref_idx_l0_active_minus1, 3);
        EXPECT_EQ(s.RefPicList[0][0].bPicEntry, 3);
        EXPECT_EQ(s.RefPicList[0][1].bPicEntry, 2 | 0x80);
        EXPECT_EQ(s.RefPicList[0][3].bPicEntry, 2);
        EXPECT_EQ(s.RefPicList[0][4].bPicEntry, 0xFF);
        EXPECT_EQ(s.slice_alpha_c0_offset_div2, -2);
        EXPECT_EQ(s.slice_beta_offset_div2, 3);
        EXPECT_EQ(s.slice_qp_delta, 0);
        EXPECT_EQ(s.slice_qs_delta, 0);
        EXPECT_EQ(s.cabac_init_idc, 0);
        EXPECT_EQ(s.direct_spatial_mv_pred_flag, 0);
        EXPECT_EQ(s.slice_id, 6);
    }
}

TEST(SliceControl, LongRecordOfAPSlice) {
    SliceCase c;
    const DXVA_Slice_H264_Long s = c.Fill(1);
    EXPECT_EQ(s.BSNALunitDataLocation, 256u);
    EXPECT_EQ(s.SliceBytesInBuffer, 100u);
    EXPECT_EQ(s.BitOffsetToSliceData, 29);
    EXPECT_EQ(s.first_mb_in_slice, 40);
    EXPECT_EQ(s.slice_type, 5);
    EXPECT_EQ(s.num_ref_idx_l0_active_minus1, 3);  // a list padded to 4 entries
    EXPECT_EQ(s.slice_alpha_c0_offset_div2, -2);
    EXPECT_EQ(s.slice_beta_offset_div2, 3);
    EXPECT_EQ(s.slice_qp_delta, -2);
    EXPECT_EQ(s.slice_id, 6);
    EXPECT_EQ(s.RefPicList[0][0].bPicEntry, 10);
    EXPECT_EQ(s.RefPicList[0][1].bPicEntry, 11 | 0x80);  // a bottom field
    EXPECT_EQ(s.RefPicList[0][3].bPicEntry, 11);
    EXPECT_EQ(s.RefPicList[0][4].bPicEntry, 0xFF);
    // List 1 has length 0 in the fixture, so its entries are all marked unused.
    for (const DXVA_PicEntry_H264& e : s.RefPicList[1]) EXPECT_EQ(e.bPicEntry, 0xFF);
    // Nothing left of what the buffer held: unweighted entries, the reserved bytes.
    EXPECT_EQ(s.Weights[0][0][0][0], 0);
    // The last element of the table, checked along with the first, shows that the clearing covers
    // its full extent.
    EXPECT_EQ(s.Weights[1][31][2][1], 0);
    EXPECT_EQ(s.Reserved8Bits, 0);
    EXPECT_EQ(s.redundant_pic_cnt, 0);
    EXPECT_EQ(s.NumMbsForSlice, 0);
}

TEST(SliceControl, ReferencesBySurfaceOrByPositionMissingOnesAsTheFirst) {
    SliceCase c;
    c.r.ref_pictures[0][2] = nullptr;
    c.r.ref_structure[0][0] = 1;
    c.r.explicit_weights = 1;
    // Two values per component: k / 2 selects the component and k % 2 the value within it, so k =
    // 3 stores 4 at [1][1].
    for (int k = 0; k < 6; ++k) c.r.weights[0][2][k] = int16_t(k + 1);
    const DXVA_Slice_H264_Long by_index = c.Fill(1), by_position = c.Fill(0);
    // The null entry 2 repeats entry 0, surface 10, which is position 3 in the other numbering.
    EXPECT_EQ(by_index.RefPicList[0][2].bPicEntry, 10);  // picture 0 with its structure
    EXPECT_EQ(by_position.RefPicList[0][0].bPicEntry, 3);
    EXPECT_EQ(by_position.RefPicList[0][1].bPicEntry, 2 | 0x80);
    EXPECT_EQ(by_position.RefPicList[0][2].bPicEntry, 3);
    EXPECT_EQ(by_index.Weights[0][2][0][0], 1);
    EXPECT_EQ(by_index.Weights[0][2][1][1], 4);
    EXPECT_EQ(by_index.Weights[0][2][2][1], 6);
}

TEST(SliceControl, EmptyListAndISlice) {
    SliceCase c;
    c.r.list_length[0] = 0;
    DXVA_Slice_H264_Long s = c.Fill(1);
    // num_ref_idx_active is still 4, so the empty list decides. The result stays at 0 and does not
    // wrap to 255, as 0 - 1 would in an unsigned byte.
    EXPECT_EQ(s.num_ref_idx_l0_active_minus1, 0);
    for (const DXVA_PicEntry_H264& e : s.RefPicList[0]) EXPECT_EQ(e.bPicEntry, 0xFF);
    SliceCase i;
    // The four references stay in the record; the slice type alone keeps them out of the output.
    i.r.slice_type = 2;
    i.r.coded_slice_type = 7;
    s = i.Fill(1);
    for (const DXVA_PicEntry_H264& e : s.RefPicList[0]) EXPECT_EQ(e.bPicEntry, 0xFF);
}

TEST(SliceControl, ShortRecord) {
    DXVA_Slice_H264_Short s;
    std::memset(&s, 0xCD, sizeof(s));
    FillSliceControlShort({384, 128, 0}, &s);
    EXPECT_EQ(s.BSNALunitDataLocation, 384u);
    EXPECT_EQ(s.SliceBytesInBuffer, 128u);
    EXPECT_EQ(s.wBadSliceChopping, 0);
}

TEST(SliceControl, SliceStartEscapeCleared) {
    struct Case {
        std::vector<uint8_t> bytes;  // the slice begins at offset 2
        std::vector<uint8_t> after;
        bool changed;
    };
    // A 3 after two zero bytes is cleared even when one or both zeros lie before the slice start
    // at offset 2. The last case has a single zero before the 3, so it stays.
    const Case cases[] = {
        {{0, 0, 3, 1, 9}, {0, 0, 0, 1, 9}, true},
        {{7, 0, 0, 3, 9}, {7, 0, 0, 0, 9}, true},
        {{7, 0, 0, 0, 1}, {7, 0, 0, 0, 1}, false},  // a start code: nothing to clear
        {{0, 1, 0, 3, 9}, {0, 1, 0, 3, 9}, false},
    };
    for (const Case& c : cases) {
        BitstreamPictureSet set;
        // The function edits the bytes in place, so it works on a copy and the table stays intact.
        std::vector<uint8_t> b = c.bytes;
        set.data = b.data();
        set.fill = uint32_t(b.size());
        set.slices.push_back({2, 3, 40});
        ClearSliceStartEscape(&set);
        EXPECT_EQ(b, c.after);
        // Clearing takes one byte off the size, 3 to 2, and adds its 8 bits to the bit offset, 40
        // to 48.
        EXPECT_EQ(set.slices[0].size, c.changed ? 2u : 3u);
        EXPECT_EQ(set.slices[0].bit_offset, c.changed ? 48u : 40u);
        // The vector is declared after the set and so destroyed before it; without this the set
        // would be left with a dangling pointer.
        set.data = nullptr;  // not the set's own memory
    }
}

TEST(ReferenceCollection, SixteenAtMostTheBaseViewStays) {
    FrameManager fm;
    fm.SetSurfaceCount(20, 0);
    ASSERT_EQ(fm.ResetManager(11, 9, 16, 16, 1), 0);
    for (int32_t i = 0; i < 18; ++i) {
        SurfaceRecord* r = fm.record(0, i);
        r->flags = i == 2 ? kSurfLongFrame : kSurfShortFrame;
        // Eighteen references compete for sixteen places. The counts are -8 for slot 5, 0 for slot
        // 0 and 4 for slot 1, so slots 5 and 0 go first and slot 1 next.
        r->DOC = i == 5 ? -8 : 4 * i;  // slot 5 is the oldest, then slot 0
    }
    ReferenceCollection c;
    CollectReferences(fm, 0, nullptr, &c);
    ASSERT_EQ(c.count, 16u);
    for (uint32_t k = 0; k < c.count; ++k) {
        EXPECT_NE(c.refs[k], fm.record(0, 5));
        EXPECT_NE(c.refs[k], fm.record(0, 0));
        // positions is the inverse of refs: looking up a picture's surface index gives its place
        // in the list.
        EXPECT_EQ(c.positions[c.refs[k]->surface_index], k);
    }
    SurfaceRecord base{};
    // Surface 19 lies outside the 18 marked slots, so its position cannot collide with theirs.
    base.surface_index = 19;
    // The same collection is filled again and must be replaced, not extended. The base view takes
    // the last place, leaving fifteen for the others.
    CollectReferences(fm, 0, &base, &c);
    ASSERT_EQ(c.count, 16u);
    EXPECT_EQ(c.refs[15], &base);
    EXPECT_EQ(c.positions[19], 15);
    for (uint32_t k = 0; k < 15; ++k) EXPECT_NE(c.refs[k], fm.record(0, 1));  // the next oldest went too
}

}  // namespace
