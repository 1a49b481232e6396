// The records a DXVA1 accelerator that takes macroblocks receives from this system: one
// picture record per submission group (buffer type 1) and the macroblock-control
// records of the luma and chroma streams (buffer type 2), each record starting with the
// same 8-byte head. Little-endian and byte-packed; their layout is what such an
// accelerator reads, so every offset is fixed here.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Buffer type 1: the picture the following macroblocks belong to.
struct Dxva1MbPictureRecord {
    uint32_t surface_index;
    uint32_t structure_bits;  // Dxva1MbStructureBits
    uint32_t width;           // PicWidthInMbs x 16
    uint32_t height;          // PicHeightInMbs x 16
};

// Bits of Dxva1MbPictureRecord::structure_bits.
enum : uint32_t {
    kDxva1MbFieldPicture = 0x1,
    kDxva1MbBottomField = 0x2,
    kDxva1MbMbaffFrame = 0x4,
};

// The head of every macroblock-control record.
struct Dxva1MbRecordHead {
    uint8_t flags;  // Dxva1MbFlags
    uint8_t count;  // records of the macroblock that follow (high nibble) | kind-specific nibble
    uint8_t byte2;  // position (luma, intra chroma) or shape (inter chroma)
    uint8_t byte3;  // prediction code (intra), shape (inter luma) or position (inter chroma)
    uint16_t x;     // macroblock x in luma samples
    uint16_t y;     // macroblock y in luma samples (the pair row of an MBAFF field macroblock)
};

// Bits of Dxva1MbRecordHead::flags.
enum : uint8_t {
    kDxva1MbInter = 0x01,
    kDxva1MbChroma = 0x02,
    kDxva1MbBiPred = 0x04,
    kDxva1MbPreviousIntra = 0x08,
    kDxva1MbFieldMb = 0x10,      // MBAFF frames only
    kDxva1MbBottomMb = 0x20,     // MBAFF frames only
    kDxva1MbLeftIntra = 0x40,    // MBAFF frames only: the left macroblock in the slice is intra
    kDxva1MbLeftFieldMb = 0x80,  // MBAFF frames only: ... and is a field macroblock
};

// Size codes of intra luma records (low nibble of the count byte).
enum : uint8_t {
    kDxva1MbIntraPcm = 1,
    kDxva1MbIntra16x16 = 2,
    kDxva1MbIntra8x8 = 3,
    kDxva1MbIntra4x4 = 4,
};

// Intra luma (one per block) and intra chroma (one per macroblock) records.
struct Dxva1IntraRecord {
    Dxva1MbRecordHead head;
};

// One reference of an inter partition: surface index and bottom-field bit.
struct Dxva1MbReference {
    uint8_t surface_index;
    uint8_t bottom_field;
};

// Inter luma record, one per partition.
struct Dxva1InterLumaRecord {
    Dxva1MbRecordHead head;
    Dxva1MbReference ref[2];  // first entry, second entry (bi-predicted only)
    int16_t mv0[2];
    int16_t weight0;
    uint8_t offset0;
    uint8_t log2_weight_denom;  // 0xFF without weights
    int16_t mv1[2];
    int16_t weight1;
    int16_t offset1;
};

// Inter chroma record, one per partition (bytes 2 and 3 of its head exchanged).
struct Dxva1InterChromaRecord {
    Dxva1MbRecordHead head;
    Dxva1MbReference ref[2];
    int16_t mv0[2];
    int16_t weight0[2];         // Cb, Cr
    uint8_t offset0[2];         // Cb, Cr
    int16_t log2_weight_denom;  // 0 without weights
    int16_t mv1[2];
    int16_t weight1[2];
    int16_t offset1[2];
};

#pragma pack(pop)

static_assert(sizeof(Dxva1MbPictureRecord) == 16);
static_assert(offsetof(Dxva1MbPictureRecord, structure_bits) == 4);
static_assert(offsetof(Dxva1MbPictureRecord, width) == 8);
static_assert(offsetof(Dxva1MbPictureRecord, height) == 12);
static_assert(sizeof(Dxva1MbRecordHead) == 8);
static_assert(offsetof(Dxva1MbRecordHead, count) == 1);
static_assert(offsetof(Dxva1MbRecordHead, byte2) == 2);
static_assert(offsetof(Dxva1MbRecordHead, byte3) == 3);
static_assert(offsetof(Dxva1MbRecordHead, x) == 4);
static_assert(offsetof(Dxva1MbRecordHead, y) == 6);
static_assert(sizeof(Dxva1IntraRecord) == 8);
static_assert(sizeof(Dxva1MbReference) == 2);
static_assert(offsetof(Dxva1InterLumaRecord, ref) == 8);
static_assert(offsetof(Dxva1InterLumaRecord, mv0) == 12);
static_assert(offsetof(Dxva1InterLumaRecord, weight0) == 16);
static_assert(offsetof(Dxva1InterLumaRecord, offset0) == 18);
static_assert(offsetof(Dxva1InterLumaRecord, log2_weight_denom) == 19);
static_assert(offsetof(Dxva1InterLumaRecord, mv1) == 20);
static_assert(offsetof(Dxva1InterLumaRecord, weight1) == 24);
static_assert(offsetof(Dxva1InterLumaRecord, offset1) == 26);
static_assert(sizeof(Dxva1InterLumaRecord) == 28);
static_assert(offsetof(Dxva1InterChromaRecord, ref) == 8);
static_assert(offsetof(Dxva1InterChromaRecord, mv0) == 12);
static_assert(offsetof(Dxva1InterChromaRecord, weight0) == 16);
static_assert(offsetof(Dxva1InterChromaRecord, offset0) == 20);
static_assert(offsetof(Dxva1InterChromaRecord, log2_weight_denom) == 22);
static_assert(offsetof(Dxva1InterChromaRecord, mv1) == 24);
static_assert(offsetof(Dxva1InterChromaRecord, weight1) == 28);
static_assert(offsetof(Dxva1InterChromaRecord, offset1) == 32);
static_assert(sizeof(Dxva1InterChromaRecord) == 36);
