// The accelerated decoders' per-macroblock descriptor word (MbDescriptor): one u32 per
// macroblock of every picture, kept in the picture's side tables so that later pictures
// can read the co-located macroblock. The host macroblock layer writes it; neighbour
// derivation, motion prediction, direct prediction of later pictures and the writers of
// the accelerator's macroblock buffers read it. A decoded macroblock's word is never 0:
// a zero word read for a neighbour means "not available".
//
// Bits (bit 0 least significant):
//   0-2   intra kind: 1 I_NxN, 2 I_16x16, 4 I_PCM; 0 for every inter macroblock
//   3     one 16x16 partition          4  16x8       5  8x16
//   6     8x8 (P_8x8, P_8x8ref0, B_8x8)
//   7     field macroblock (field picture, or mb_field_decoding_flag in MBAFF)
//   8     direct (B_Skip, B_Direct_16x16)
//   9     P_8x8ref0                    10 transform_size_8x8_flag
//   11    skipped (P_Skip, B_Skip)
//   12-15 8x8 quadrant 0-3 (raster) predicts from list 0
//   16-19 quadrant 0-3 predicts from list 1
//   20-23 quadrant 0-3 carries one vector per list for the whole 8x8
//   24-31 always 0
#pragma once

#include <cstdint>

using MbDescriptor = uint32_t;

enum MbDescriptorBit : uint32_t {
    kMbIntraNxN = 0x1,
    kMbIntra16x16 = 0x2,
    kMbIntraPcm = 0x4,
    kMbIntraMask = 0x7,
    kMbPart16x16 = 0x8,
    kMbPart16x8 = 0x10,
    kMbPart8x16 = 0x20,
    kMbPart8x8 = 0x40,
    kMbField = 0x80,
    kMbDirect = 0x100,
    kMbP8x8Ref0 = 0x200,
    kMbTransform8x8 = 0x400,
    kMbSkipped = 0x800,
    kMbList0Shift = 12,      // + quadrant
    kMbList1Shift = 16,      // + quadrant
    kMbOneVectorShift = 20,  // + quadrant
    kMbList0All = 0xF000,
    kMbList1All = 0xF0000,
    kMbOneVectorAll = 0xF00000,
};

inline constexpr bool MbIsIntra(MbDescriptor d) { return (d & kMbIntraMask) != 0; }
// Quadrant q (0-3, raster) of the macroblock predicts from list l.
inline constexpr bool MbUsesList(MbDescriptor d, uint32_t list, uint32_t q) {
    return (d >> (kMbList0Shift + 4 * list + q)) & 1u;
}

// Quadrant q carries one vector per list for its whole 8x8.
inline constexpr bool MbQuadrantWhole(MbDescriptor d, uint32_t q) { return (d >> (kMbOneVectorShift + q)) & 1u; }

// The words the slice-data loops hand the neighbour derivation for a skipped macroblock
// (OR-ed with kMbField); the skip routine completes them.
constexpr MbDescriptor kSkipWordP = 0xF800;
constexpr MbDescriptor kSkipWordB = 0xFF800;
// What the skip routine stores: P_Skip 16x16 on list 0, B_Skip direct.
constexpr MbDescriptor kPSkipWord = kSkipWordP | kMbPart16x16;  // 0xF808
constexpr MbDescriptor kBSkipWord = kSkipWordB | kMbDirect;     // 0xFF900

// The word of a coded macroblock by mb_type, before the parser adds the field bit,
// transform_size_8x8_flag, the one-vector bits and the sub-macroblock list bits.
// P slices: mb_type 0-4 (5-30 are intra: kMbTypeWordI[mb_type - 5]); B slices: mb_type
// 0-22 (23-48 intra: kMbTypeWordI[mb_type - 23]); I slices 0-25.
extern const MbDescriptor kMbTypeWordP[5];
extern const MbDescriptor kMbTypeWordB[23];
extern const MbDescriptor kMbTypeWordI[26];

// sub_mb_type of an 8x8 quadrant: the code byte kept per quadrant in
// MbSideArrays::sub_mb_codes, and its list bits (bit 0 list 0, bit 4 list 1), which go
// to descriptor bit 12 + quadrant (shifted by the quadrant). A code with kSubOne8x8 also
// sets descriptor bit 20 + quadrant.
enum SubMbCodeBit : uint8_t {
    kSubDirect = 0x01,
    kSubOne8x8 = 0x02,
    kSub8x4 = 0x04,
    kSub4x8 = 0x08,
    kSub4x4 = 0x10,
    kSubList0 = 0x20,
    kSubList1 = 0x40,
};
struct SubMbCode {
    uint8_t code;
    uint8_t list_bits;
};
extern const SubMbCode kSubMbCodeP[4];
extern const SubMbCode kSubMbCodeB[13];
// sub_mb_codes of B_Skip and B_Direct_16x16: every quadrant direct.
constexpr uint32_t kAllQuadrantsDirect = 0x01010101;
