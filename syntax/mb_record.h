// The per-macroblock record of a picture (one per address in
// DecoderThreadContext::mb_records) and the internal macroblock kind.
//
// Reconstruction, deblocking and both entropy readers read these records; the slice
// loop prepares a record (InitMbRecord) before its macroblock is parsed, and fields the
// parse does not write for a kind keep what an earlier picture left.
#pragma once

#include <cstddef>
#include <cstdint>

// Internal macroblock kind (MbRecord::mb_kind after the mapping, PictureRecord::
// mb_kind_map) and quadrant kind (MbRecord::part_kind).
enum MbKind : int32_t {
    kMbSkipDirect = 0,  // P_Skip, B_Skip, B_Direct_16x16; as a quadrant kind B_Direct_8x8
    kMb16x16 = 1,
    kMb16x8 = 2,
    kMb8x16 = 3,
    kMbSub8x8 = 4,  // quadrant kinds 4-7: the sub-macroblock partition
    kMbSub8x4 = 5,
    kMbSub4x8 = 6,
    kMbSub4x4 = 7,
    kMb8x8 = 8,       // P_8x8, P_8x8ref0, B_8x8
    kMbIntra4x4 = 9,  // I_NxN with the 4x4 transform
    kMbIntra16x16 = 10,
    kMbIntraPart = 11,  // quadrant kind of intra and I_PCM macroblocks
    kMbIntra8x8 = 12,   // I_NxN with the 8x8 transform
    kMbPcm = 13,
};

// Kinds above kMb8x8 are intra for deblocking and the neighbour rules.
inline constexpr bool IsIntraKind(int32_t kind) { return kind > kMb8x8; }

// MbRecord::pred_flags bits.
constexpr uint8_t kPredL0 = 1;
constexpr uint8_t kPredL1 = 2;
constexpr uint8_t kPredBi = 3;

// MbRecord::coded_block_pattern of I_PCM after the mapping.
constexpr int32_t kCbpPcm = -1;

struct MbRecord {
    int32_t qp;                      // QP_Y; 0 for I_PCM
    int32_t intra_chroma_pred_mode;  // 0..3
    // The raw mb_type as the reader stores it (P slices: mb_type + 1, 0 = P_Skip), then
    // the MbKind after the mapping.
    int32_t mb_kind;
    // Bits 0-3 luma 8x8 blocks, 4-5 CodedBlockPatternChroma; CABAC adds the
    // coded_block_flag of Cr DC, Cb DC and luma DC as bits 6, 7, 8. -1 for I_PCM after
    // the mapping. In B slices 1 (B_Direct_16x16) or 0 (B_Skip) until the residual.
    int32_t coded_block_pattern;
    // One bit per block with coefficients: bits 0-15 luma 4x4 blocks by raster index
    // (4 x row + column; every bit of a coded 8x8 block with the 8x8 transform), 16-19
    // Cb AC and 20-23 Cr AC (2 x row + column). Read by deblocking and CABAC.
    uint32_t coded_4x4_mask;
    int32_t mb_field_decoding_flag;
    int32_t intra16x16_pred_mode;  // 0..3
    int32_t not_skipped;           // context of the neighbours' mb_skip_flag
    uint8_t part_kind[4];          // MbKind of each 8x8 quadrant (raster order)
    uint8_t pred_flags[4];         // kPredL0 | kPredL1 per quadrant
    int32_t disable_deblocking_filter_idc;
    int32_t filter_offset_a;
    int32_t filter_offset_b;
    int32_t transform_size_8x8_flag;
    int32_t left_pair_addr;  // MBAFF: top macroblock of the left pair
    int32_t top_pair_addr;   // MBAFF: top macroblock of the pair above
    int32_t left_available;  // neighbour A in the same slice (also deblocking's left edge)
    int32_t top_available;   // neighbour B in the same slice (also deblocking's top edge)
    MbRecord* top_record;    // CABAC: record of B, null when not available
    MbRecord* left_record;   // CABAC: record of A, null when not available
};

static_assert(offsetof(MbRecord, qp) == 0);
static_assert(offsetof(MbRecord, intra_chroma_pred_mode) == 4);
static_assert(offsetof(MbRecord, mb_kind) == 8);
static_assert(offsetof(MbRecord, coded_block_pattern) == 12);
static_assert(offsetof(MbRecord, coded_4x4_mask) == 16);
static_assert(offsetof(MbRecord, mb_field_decoding_flag) == 20);
static_assert(offsetof(MbRecord, intra16x16_pred_mode) == 24);
static_assert(offsetof(MbRecord, not_skipped) == 28);
static_assert(offsetof(MbRecord, part_kind) == 32);
static_assert(offsetof(MbRecord, pred_flags) == 36);
static_assert(offsetof(MbRecord, disable_deblocking_filter_idc) == 40);
static_assert(offsetof(MbRecord, filter_offset_a) == 44);
static_assert(offsetof(MbRecord, filter_offset_b) == 48);
static_assert(offsetof(MbRecord, transform_size_8x8_flag) == 52);
static_assert(offsetof(MbRecord, left_pair_addr) == 56);
static_assert(offsetof(MbRecord, top_pair_addr) == 60);
static_assert(offsetof(MbRecord, left_available) == 64);
static_assert(offsetof(MbRecord, top_available) == 68);
static_assert(offsetof(MbRecord, top_record) == 72);
static_assert(offsetof(MbRecord, left_record) == 72 + sizeof(void*));
// 80 bytes in the 32-bit build; the two pointers make it 88 in the 64-bit one.
static_assert(sizeof(MbRecord) == 72 + 2 * sizeof(void*));
