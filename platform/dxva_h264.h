// The published DXVA H.264 records that describe a picture to a DXVA1 or DXVA2
// accelerator: picture parameters, inverse-quantisation matrices, slice control (long
// and short) and macroblock control. Byte-packed, with the published field names; the
// published bit fields are plain words here, read and written through BitField.
#pragma once

#include <cstddef>
#include <cstdint>

// A run of bits inside a word: width bits from bit shift up.
struct BitField {
    // Counted from the least significant bit, so shift 0 is the lowest bit of the word.
    unsigned shift;
    // Must stay below 32: both helpers build their mask with 1u << width, which is undefined for a
    // full 32-bit word. The widest field declared here has 8 bits.
    unsigned width;
};

// Moves the field down to bit 0 and masks off what lies above it. With chroma_format_idc {4, 2}
// and the word 0x1010, the shift gives 0x101 and the mask 3 leaves 1.
template <class Word>
constexpr unsigned GetBits(Word word, BitField f) {
    return unsigned(word >> f.shift) & ((1u << f.width) - 1);
}

// Replaces one field and keeps the other bits of the word, so the word needs a defined value,
// normally zero, before the first call. For weighted_bipred_idc {9, 2} the mask is 0x600, and
// value 2 is stored as 0x400.
template <class Word>
constexpr void SetBits(Word& word, BitField f, unsigned value) {
    const unsigned mask = ((1u << f.width) - 1) << f.shift;
    // The second mask stops an oversized value from spilling into the neighbouring field: 5 in a
    // two-bit field is stored as 1. The cast narrows the result back to the width of the record's
    // word.
    word = Word((unsigned(word) & ~mask) | ((value << f.shift) & mask));
}

#pragma pack(push, 1)

// One picture: a surface index in Index7Bits (bits 0-6) and AssociatedFlag (bit 7),
// which marks a bottom field or a long-term reference.
struct DXVA_PicEntry_H264 {
    uint8_t bPicEntry;

    // The accessors split whatever the byte holds: 0xFF reads as index 127 with the flag set, so a
    // caller that uses such a marker has to test bPicEntry itself first.
    constexpr unsigned Index7Bits() const { return bPicEntry & 0x7F; }
    constexpr unsigned AssociatedFlag() const { return bPicEntry >> 7; }
    // Make(5, 1) gives 0x85. An index above 127 wraps without notice (130 becomes 2), and only the
    // lowest bit of associated counts, so pass 0 or 1 and not a general non-zero value.
    static constexpr DXVA_PicEntry_H264 Make(unsigned index, unsigned associated) {
        return {uint8_t((index & 0x7F) | ((associated & 1) << 7))};
    }
};

// The bits of DXVA_PicParams_H264::wBitFields.
namespace PicParamsBits {
// Together these fields cover the 16 bits once each, with no gap or overlap, so widening one means
// moving those above it.
constexpr BitField field_pic_flag{0, 1};
// H.264 derives this as zero for field pictures, so it is not set together with field_pic_flag.
constexpr BitField MbaffFrameFlag{1, 1};
constexpr BitField residual_colour_transform_flag{2, 1};
constexpr BitField sp_for_switch_flag{3, 1};
// Two bits for the H.264 values 0 to 3: monochrome, 4:2:0, 4:2:2 and 4:4:4.
constexpr BitField chroma_format_idc{4, 2};
constexpr BitField RefPicFlag{6, 1};
constexpr BitField constrained_intra_pred_flag{7, 1};
constexpr BitField weighted_pred_flag{8, 1};
// Takes 0 for default, 1 for explicit and 2 for implicit weighting of bi-predicted blocks, hence
// the second bit that weighted_pred_flag does not need.
constexpr BitField weighted_bipred_idc{9, 2};
constexpr BitField MbsConsecutiveFlag{11, 1};
constexpr BitField frame_mbs_only_flag{12, 1};
constexpr BitField transform_8x8_mode_flag{13, 1};
constexpr BitField MinLumaBipredSize8x8Flag{14, 1};
constexpr BitField IntraPicFlag{15, 1};
}  // namespace PicParamsBits

// RefFrameList, FieldOrderCntList and FrameNumList are parallel arrays: entry i of each describes
// the same reference frame, and the two reference flag words are indexed by the same i. Reordering
// one without the others gives references the wrong order counts or numbers.
struct DXVA_PicParams_H264 {
    // Stored less one: a width of 1920 samples is 120 macroblocks and is written as 119.
    uint16_t wFrameWidthInMbsMinus1;
    uint16_t wFrameHeightInMbsMinus1;
    // Here the associated flag tells the bottom field from the top one; in RefFrameList it marks a
    // long-term reference instead.
    DXVA_PicEntry_H264 CurrPic;
    uint8_t num_ref_frames;
    uint16_t wBitFields;  // PicParamsBits
    // Zero means 8-bit samples, and 2 would mean 10-bit ones.
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint16_t Reserved16Bits;
    // A number picked by the host, by which it can match a later status report to this picture.
    uint32_t StatusReportFeedbackNumber;
    DXVA_PicEntry_H264 RefFrameList[16];
    // Index 0 is the top field and index 1 the bottom field, as in the second dimension of
    // FieldOrderCntList.
    int32_t CurrFieldOrderCnt[2];
    int32_t FieldOrderCntList[16][2];
    int8_t pic_init_qs_minus26;
    int8_t chroma_qp_index_offset;
    int8_t second_chroma_qp_index_offset;
    // Tells the accelerator that the fields after it are filled in too.
    uint8_t ContinuationFlag;
    // Signed distance from 26, so zero stands for a starting QP of 26. A slice adds its own
    // slice_qp_delta to that.
    int8_t pic_init_qp_minus26;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    uint8_t Reserved8BitsA;
    // Holds frame_num for a short-term entry and the long-term frame index for a long-term one, so
    // read it together with the entry's associated flag.
    uint16_t FrameNumList[16];
    // Two bits for each of the 16 entries: bit 2i for the top field and bit 2i + 1 for the bottom
    // field. Entry 3 therefore uses bits 6 and 7.
    uint32_t UsedForReferenceFlags;
    // One bit for each entry of RefFrameList, which is why 16 bits are enough.
    uint16_t NonExistingFrameFlags;
    uint16_t frame_num;
    // The modulus of frame_num is 1 << (value + 4), so 0 means that numbers wrap at 16.
    uint8_t log2_max_frame_num_minus4;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t entropy_coding_mode_flag;
    uint8_t pic_order_present_flag;
    uint8_t num_slice_groups_minus1;
    uint8_t slice_group_map_type;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t redundant_pic_cnt_present_flag;
    uint8_t Reserved8BitsB;
    uint16_t slice_group_change_rate_minus1;
    // A fixed array that takes its full 810 bytes even when num_slice_groups_minus1 is 0; it
    // brings the record from offset 230 to its size of 1040.
    uint8_t SliceGroupMap[810];
};

// The 4x4 lists are intra Y, Cb, Cr and then inter Y, Cb, Cr; the 8x8 lists are intra luma and
// inter luma. There is no room for the separate chroma 8x8 lists that H.264 has for 4:4:4.
struct DXVA_Qmatrix_H264 {
    uint8_t bScalingLists4x4[6][16];
    uint8_t bScalingLists8x8[2][64];
};

// Only locates the slice data, leaving the slice header for the accelerator to parse. Its three
// fields open the long form at the same offsets, but the record sizes differ (10 and 864 bytes),
// so an array of one form cannot be walked as the other.
struct DXVA_Slice_H264_Short {
    uint32_t BSNALunitDataLocation;
    uint32_t SliceBytesInBuffer;
    // 0 when the buffer holds the whole slice; other values tell that its start, its end or both
    // lie outside this buffer.
    uint16_t wBadSliceChopping;
};

// Carries the slice header already parsed by the host, with the final reference lists and weights.
struct DXVA_Slice_H264_Long {
    uint32_t BSNALunitDataLocation;
    uint32_t SliceBytesInBuffer;
    uint16_t wBadSliceChopping;
    uint16_t first_mb_in_slice;
    uint16_t NumMbsForSlice;
    // Counted in bits, not bytes, because a slice header can end in the middle of a byte.
    uint16_t BitOffsetToSliceData;
    // H.264 gives 5 to 9 the same slice types as 0 to 4, so reduce the value modulo 5 before
    // comparing types.
    uint8_t slice_type;
    // Sets the scale of the luma weights: with a value of 5, a weight of 32 means 1.0.
    uint8_t luma_log2_weight_denom;
    uint8_t chroma_log2_weight_denom;
    // The count for this slice, which may differ from the default in the picture parameters. It is
    // stored less one, so 0 means one active entry.
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    // Half the real offset: -6 to 6 here stand for -12 to 12.
    int8_t slice_alpha_c0_offset_div2;
    int8_t slice_beta_offset_div2;
    uint8_t Reserved8Bits;
    // Room for 32 entries a list, since a field picture may address both fields of 16 frames. The
    // [list][entry] pair also selects the matching row of Weights.
    DXVA_PicEntry_H264 RefPicList[2][32];
    int16_t Weights[2][32][3][2];  // [list][entry][Y, Cb, Cr][weight, offset]
    int8_t slice_qs_delta;
    // The slice QP is 26 + pic_init_qp_minus26 + slice_qp_delta: with -2 and 4 it is 28.
    int8_t slice_qp_delta;
    uint8_t redundant_pic_cnt;
    uint8_t direct_spatial_mv_pred_flag;
    uint8_t cabac_init_idc;
    // 0 filters, 1 turns the filter off, and 2 filters but leaves the edges between slices alone;
    // this is not a plain on/off flag.
    uint8_t disable_deblocking_filter_idc;
    uint16_t slice_id;
};

// The bits of DXVA_MBctrl_H264::dwMBtype.
namespace MbTypeBits {
// Eight bits against the 16 of slice_id in the long slice record: SetBits would store slice 256 as
// 0. The fields from here to bMvQuantity fill the 32 bits exactly once.
constexpr BitField bSliceID{0, 8};
// The number depends on IntraMbFlag, since intra and inter types are numbered separately; read
// both together.
constexpr BitField MbType5Bits{8, 5};
constexpr BitField IntraMbFlag{13, 1};
constexpr BitField mb_field_decoding_flag{14, 1};
constexpr BitField transform_size_8x8_flag{15, 1};
constexpr BitField HostResidDiff{16, 1};
// The three DC flags run Cr, Cb, Y from the low bit up, the reverse of the Y, Cb, Cr order used by
// the arrays of the record.
constexpr BitField DcBlockCodedCrFlag{17, 1};
constexpr BitField DcBlockCodedCbFlag{18, 1};
constexpr BitField DcBlockCodedYFlag{19, 1};
constexpr BitField FilterInternalEdgesFlag{20, 1};
constexpr BitField FilterLeftMbEdgeFlag{21, 1};
constexpr BitField FilterTopMbEdgeFlag{22, 1};
constexpr BitField ReservedBit{23, 1};
// At most 32 are needed, one vector for each of sixteen 4x4 blocks in both lists, so eight bits do
// not overflow.
constexpr BitField bMvQuantity{24, 8};
}  // namespace MbTypeBits

// The bits of DXVA_MBctrl_H264_Intra::bMbIntraStruct.
namespace MbIntraStructBits {
constexpr BitField intra_chroma_pred_mode{0, 2};
// Five bits in the middle of the byte, bits 2 to 6, between the two-bit chroma mode and the
// reserved top bit.
constexpr BitField IntraPredAvailFlags{2, 5};
constexpr BitField ReservedIntraBit{7, 1};
}  // namespace MbIntraStructBits

// Bytes 20 to 31 of a macroblock-control record: intra and inter macroblocks read them
// differently.
struct DXVA_MBctrl_H264_Intra {
    // 64 bits in all, four for each of the sixteen 4x4 luma blocks; the nine 4x4 prediction modes
    // do not fit in three.
    uint16_t LumaIntraPredModes[4];
    uint8_t bMbIntraStruct;  // MbIntraStructBits
    uint8_t ReservedIntra24Bits[3];
};
// Same 12 bytes as the intra form, so the choice between them does not change the size of a
// macroblock record.
struct DXVA_MBctrl_H264_Inter {
    uint8_t bSubMbShapes;
    uint8_t bSubMbPredModes;
    // Places this macroblock's vectors in the motion-vector buffer; bMvQuantity in dwMBtype tells
    // how many belong to it.
    uint16_t wMvBuffOffset;
    // First index is the list, second the 8x8 quarter of the macroblock: H.264 lets the smaller
    // partitions of a quarter share one reference.
    uint8_t bRefPicSelect[2][4];
};

// 20 common bytes and a 12-byte tail. IntraMbFlag in dwMBtype says which tail is valid, so set it
// to match the union member that is written.
struct DXVA_MBctrl_H264 {
    uint32_t dwMBtype;  // MbTypeBits
    uint16_t CurrMbAddr;
    // Y, Cb and Cr, with 16 bits for each component.
    uint16_t wPatternCode[3];
    uint8_t bQpPrime[3];
    uint8_t bMBresidDataQuantity;
    uint32_t dwMBdataLocation;
    // Both members share the same bytes, so filling one destroys the other.
    union {
        DXVA_MBctrl_H264_Intra intra;
        DXVA_MBctrl_H264_Inter inter;
    };
};

// One motion vector of the motion-vector buffer (quarter luma samples).
struct DXVA_MVvalue {
    // Positive is to the right, and down for vertical: 6 means one and a half luma samples, -4 one
    // whole sample back.
    int16_t horizontal;
    int16_t vertical;
};

#pragma pack(pop)

// Sizes and offsets of the published layouts, in every build.
static_assert(sizeof(DXVA_PicEntry_H264) == 1);
// Each check pins both offset and size, so a changed type is caught as well as a moved field. The
// end of one field is the start of the next, for example 40 + 128 = 168 for FieldOrderCntList,
// which also rules out padding.
static_assert(offsetof(DXVA_PicParams_H264, wFrameWidthInMbsMinus1) == 0 && sizeof(DXVA_PicParams_H264::wFrameWidthInMbsMinus1) == 2);
static_assert(offsetof(DXVA_PicParams_H264, wFrameHeightInMbsMinus1) == 2 && sizeof(DXVA_PicParams_H264::wFrameHeightInMbsMinus1) == 2);
static_assert(offsetof(DXVA_PicParams_H264, CurrPic) == 4 && sizeof(DXVA_PicParams_H264::CurrPic) == 1);
static_assert(offsetof(DXVA_PicParams_H264, num_ref_frames) == 5 && sizeof(DXVA_PicParams_H264::num_ref_frames) == 1);
static_assert(offsetof(DXVA_PicParams_H264, wBitFields) == 6 && sizeof(DXVA_PicParams_H264::wBitFields) == 2);
static_assert(offsetof(DXVA_PicParams_H264, bit_depth_luma_minus8) == 8 && sizeof(DXVA_PicParams_H264::bit_depth_luma_minus8) == 1);
static_assert(offsetof(DXVA_PicParams_H264, bit_depth_chroma_minus8) == 9 && sizeof(DXVA_PicParams_H264::bit_depth_chroma_minus8) == 1);
static_assert(offsetof(DXVA_PicParams_H264, Reserved16Bits) == 10 && sizeof(DXVA_PicParams_H264::Reserved16Bits) == 2);
static_assert(offsetof(DXVA_PicParams_H264, StatusReportFeedbackNumber) == 12 && sizeof(DXVA_PicParams_H264::StatusReportFeedbackNumber) == 4);
static_assert(offsetof(DXVA_PicParams_H264, RefFrameList) == 16 && sizeof(DXVA_PicParams_H264::RefFrameList) == 16);
static_assert(offsetof(DXVA_PicParams_H264, CurrFieldOrderCnt) == 32 && sizeof(DXVA_PicParams_H264::CurrFieldOrderCnt) == 8);
static_assert(offsetof(DXVA_PicParams_H264, FieldOrderCntList) == 40 && sizeof(DXVA_PicParams_H264::FieldOrderCntList) == 128);
static_assert(offsetof(DXVA_PicParams_H264, pic_init_qs_minus26) == 168 && sizeof(DXVA_PicParams_H264::pic_init_qs_minus26) == 1);
static_assert(offsetof(DXVA_PicParams_H264, chroma_qp_index_offset) == 169 && sizeof(DXVA_PicParams_H264::chroma_qp_index_offset) == 1);
static_assert(offsetof(DXVA_PicParams_H264, second_chroma_qp_index_offset) == 170 && sizeof(DXVA_PicParams_H264::second_chroma_qp_index_offset) == 1);
static_assert(offsetof(DXVA_PicParams_H264, ContinuationFlag) == 171 && sizeof(DXVA_PicParams_H264::ContinuationFlag) == 1);
static_assert(offsetof(DXVA_PicParams_H264, pic_init_qp_minus26) == 172 && sizeof(DXVA_PicParams_H264::pic_init_qp_minus26) == 1);
static_assert(offsetof(DXVA_PicParams_H264, num_ref_idx_l0_active_minus1) == 173 && sizeof(DXVA_PicParams_H264::num_ref_idx_l0_active_minus1) == 1);
static_assert(offsetof(DXVA_PicParams_H264, num_ref_idx_l1_active_minus1) == 174 && sizeof(DXVA_PicParams_H264::num_ref_idx_l1_active_minus1) == 1);
static_assert(offsetof(DXVA_PicParams_H264, Reserved8BitsA) == 175 && sizeof(DXVA_PicParams_H264::Reserved8BitsA) == 1);
static_assert(offsetof(DXVA_PicParams_H264, FrameNumList) == 176 && sizeof(DXVA_PicParams_H264::FrameNumList) == 32);
static_assert(offsetof(DXVA_PicParams_H264, UsedForReferenceFlags) == 208 && sizeof(DXVA_PicParams_H264::UsedForReferenceFlags) == 4);
static_assert(offsetof(DXVA_PicParams_H264, NonExistingFrameFlags) == 212 && sizeof(DXVA_PicParams_H264::NonExistingFrameFlags) == 2);
static_assert(offsetof(DXVA_PicParams_H264, frame_num) == 214 && sizeof(DXVA_PicParams_H264::frame_num) == 2);
static_assert(offsetof(DXVA_PicParams_H264, log2_max_frame_num_minus4) == 216 && sizeof(DXVA_PicParams_H264::log2_max_frame_num_minus4) == 1);
static_assert(offsetof(DXVA_PicParams_H264, pic_order_cnt_type) == 217 && sizeof(DXVA_PicParams_H264::pic_order_cnt_type) == 1);
static_assert(offsetof(DXVA_PicParams_H264, log2_max_pic_order_cnt_lsb_minus4) == 218 && sizeof(DXVA_PicParams_H264::log2_max_pic_order_cnt_lsb_minus4) == 1);
static_assert(offsetof(DXVA_PicParams_H264, delta_pic_order_always_zero_flag) == 219 && sizeof(DXVA_PicParams_H264::delta_pic_order_always_zero_flag) == 1);
static_assert(offsetof(DXVA_PicParams_H264, direct_8x8_inference_flag) == 220 && sizeof(DXVA_PicParams_H264::direct_8x8_inference_flag) == 1);
static_assert(offsetof(DXVA_PicParams_H264, entropy_coding_mode_flag) == 221 && sizeof(DXVA_PicParams_H264::entropy_coding_mode_flag) == 1);
static_assert(offsetof(DXVA_PicParams_H264, pic_order_present_flag) == 222 && sizeof(DXVA_PicParams_H264::pic_order_present_flag) == 1);
static_assert(offsetof(DXVA_PicParams_H264, num_slice_groups_minus1) == 223 && sizeof(DXVA_PicParams_H264::num_slice_groups_minus1) == 1);
static_assert(offsetof(DXVA_PicParams_H264, slice_group_map_type) == 224 && sizeof(DXVA_PicParams_H264::slice_group_map_type) == 1);
static_assert(offsetof(DXVA_PicParams_H264, deblocking_filter_control_present_flag) == 225 && sizeof(DXVA_PicParams_H264::deblocking_filter_control_present_flag) == 1);
static_assert(offsetof(DXVA_PicParams_H264, redundant_pic_cnt_present_flag) == 226 && sizeof(DXVA_PicParams_H264::redundant_pic_cnt_present_flag) == 1);
static_assert(offsetof(DXVA_PicParams_H264, Reserved8BitsB) == 227 && sizeof(DXVA_PicParams_H264::Reserved8BitsB) == 1);
static_assert(offsetof(DXVA_PicParams_H264, slice_group_change_rate_minus1) == 228 && sizeof(DXVA_PicParams_H264::slice_group_change_rate_minus1) == 2);
static_assert(offsetof(DXVA_PicParams_H264, SliceGroupMap) == 230 && sizeof(DXVA_PicParams_H264::SliceGroupMap) == 810);
static_assert(offsetof(DXVA_Qmatrix_H264, bScalingLists4x4) == 0 && sizeof(DXVA_Qmatrix_H264::bScalingLists4x4) == 96);
static_assert(offsetof(DXVA_Qmatrix_H264, bScalingLists8x8) == 96 && sizeof(DXVA_Qmatrix_H264::bScalingLists8x8) == 128);
static_assert(offsetof(DXVA_Slice_H264_Long, BSNALunitDataLocation) == 0 && sizeof(DXVA_Slice_H264_Long::BSNALunitDataLocation) == 4);
static_assert(offsetof(DXVA_Slice_H264_Long, SliceBytesInBuffer) == 4 && sizeof(DXVA_Slice_H264_Long::SliceBytesInBuffer) == 4);
static_assert(offsetof(DXVA_Slice_H264_Long, wBadSliceChopping) == 8 && sizeof(DXVA_Slice_H264_Long::wBadSliceChopping) == 2);
static_assert(offsetof(DXVA_Slice_H264_Long, first_mb_in_slice) == 10 && sizeof(DXVA_Slice_H264_Long::first_mb_in_slice) == 2);
static_assert(offsetof(DXVA_Slice_H264_Long, NumMbsForSlice) == 12 && sizeof(DXVA_Slice_H264_Long::NumMbsForSlice) == 2);
static_assert(offsetof(DXVA_Slice_H264_Long, BitOffsetToSliceData) == 14 && sizeof(DXVA_Slice_H264_Long::BitOffsetToSliceData) == 2);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_type) == 16 && sizeof(DXVA_Slice_H264_Long::slice_type) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, luma_log2_weight_denom) == 17 && sizeof(DXVA_Slice_H264_Long::luma_log2_weight_denom) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, chroma_log2_weight_denom) == 18 && sizeof(DXVA_Slice_H264_Long::chroma_log2_weight_denom) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, num_ref_idx_l0_active_minus1) == 19 && sizeof(DXVA_Slice_H264_Long::num_ref_idx_l0_active_minus1) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, num_ref_idx_l1_active_minus1) == 20 && sizeof(DXVA_Slice_H264_Long::num_ref_idx_l1_active_minus1) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_alpha_c0_offset_div2) == 21 && sizeof(DXVA_Slice_H264_Long::slice_alpha_c0_offset_div2) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_beta_offset_div2) == 22 && sizeof(DXVA_Slice_H264_Long::slice_beta_offset_div2) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, Reserved8Bits) == 23 && sizeof(DXVA_Slice_H264_Long::Reserved8Bits) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, RefPicList) == 24 && sizeof(DXVA_Slice_H264_Long::RefPicList) == 64);
static_assert(offsetof(DXVA_Slice_H264_Long, Weights) == 88 && sizeof(DXVA_Slice_H264_Long::Weights) == 768);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_qs_delta) == 856 && sizeof(DXVA_Slice_H264_Long::slice_qs_delta) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_qp_delta) == 857 && sizeof(DXVA_Slice_H264_Long::slice_qp_delta) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, redundant_pic_cnt) == 858 && sizeof(DXVA_Slice_H264_Long::redundant_pic_cnt) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, direct_spatial_mv_pred_flag) == 859 && sizeof(DXVA_Slice_H264_Long::direct_spatial_mv_pred_flag) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, cabac_init_idc) == 860 && sizeof(DXVA_Slice_H264_Long::cabac_init_idc) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, disable_deblocking_filter_idc) == 861 && sizeof(DXVA_Slice_H264_Long::disable_deblocking_filter_idc) == 1);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_id) == 862 && sizeof(DXVA_Slice_H264_Long::slice_id) == 2);
static_assert(offsetof(DXVA_Slice_H264_Short, BSNALunitDataLocation) == 0 && sizeof(DXVA_Slice_H264_Short::BSNALunitDataLocation) == 4);
static_assert(offsetof(DXVA_Slice_H264_Short, SliceBytesInBuffer) == 4 && sizeof(DXVA_Slice_H264_Short::SliceBytesInBuffer) == 4);
static_assert(offsetof(DXVA_Slice_H264_Short, wBadSliceChopping) == 8 && sizeof(DXVA_Slice_H264_Short::wBadSliceChopping) == 2);
static_assert(sizeof(DXVA_PicParams_H264) == 1040);
static_assert(sizeof(DXVA_Qmatrix_H264) == 224);
static_assert(sizeof(DXVA_Slice_H264_Long) == 864);
// Without the byte packing this would be rounded up to 12, and the second record of an array would
// be read from the wrong place.
static_assert(sizeof(DXVA_Slice_H264_Short) == 10);
static_assert(offsetof(DXVA_MBctrl_H264, dwMBtype) == 0);
static_assert(offsetof(DXVA_MBctrl_H264, CurrMbAddr) == 4);
static_assert(offsetof(DXVA_MBctrl_H264, wPatternCode) == 6);
static_assert(offsetof(DXVA_MBctrl_H264, bQpPrime) == 12);
static_assert(offsetof(DXVA_MBctrl_H264, bMBresidDataQuantity) == 15);
static_assert(offsetof(DXVA_MBctrl_H264, dwMBdataLocation) == 16);
// Both tails have to start at 20, since 20 + 12 gives the 32 bytes checked for the whole record.
static_assert(offsetof(DXVA_MBctrl_H264, intra) == 20 && offsetof(DXVA_MBctrl_H264, inter) == 20);
static_assert(offsetof(DXVA_MBctrl_H264_Intra, bMbIntraStruct) == 8);
static_assert(sizeof(DXVA_MBctrl_H264_Intra) == 12);
static_assert(offsetof(DXVA_MBctrl_H264_Inter, bSubMbPredModes) == 1);
static_assert(offsetof(DXVA_MBctrl_H264_Inter, wMvBuffOffset) == 2);
static_assert(offsetof(DXVA_MBctrl_H264_Inter, bRefPicSelect) == 4);
static_assert(sizeof(DXVA_MBctrl_H264_Inter) == 12);
static_assert(sizeof(DXVA_MBctrl_H264) == 32);
static_assert(offsetof(DXVA_MBctrl_H264, wPatternCode) == 6 && sizeof(DXVA_MBctrl_H264::wPatternCode) == 6);
static_assert(offsetof(DXVA_MBctrl_H264_Intra, LumaIntraPredModes) == 0 && sizeof(DXVA_MBctrl_H264_Intra::LumaIntraPredModes) == 8);
static_assert(offsetof(DXVA_MBctrl_H264_Intra, ReservedIntra24Bits) == 9);
static_assert(sizeof(DXVA_MBctrl_H264_Inter::bRefPicSelect) == 8);
static_assert(offsetof(DXVA_MVvalue, vertical) == 2 && sizeof(DXVA_MVvalue) == 4);
