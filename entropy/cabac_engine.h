// CABAC arithmetic decoding engine (clause 9.3), its context states and the decoders
// of the macroblock-layer syntax elements and residual blocks that run on it.
//
// Every neighbour-dependent part of a context index is an argument: nothing here reads
// a macroblock record, so the software syntax reader and the accelerated decoders'
// host macroblock layer call the same routines.
//
// Stream safety: the engine never loads a byte at or beyond start + length of the
// slice reader it was attached to (it loads zeros there instead), and Overrun() tells
// the slice loop, once per macroblock, that the engine has consumed more bits than the
// slice holds (or met a forbidden initial codIOffset / an invalid cabac_init_idc).
// Every prefix and suffix that the stream can lengthen is bounded.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"

// One byte per context: bits 7-2 pStateIdx, bit 1 valMPS, bit 0 the last bin decoded
// with it (valMPS after initialisation).
using ContextState = uint8_t;

// The engine. Between AttachBitReader and DetachBitReader it owns the slice position:
// value holds codIOffset above its low bit_count bits, which are the next unread bits.
class ArithmeticDecoder {
public:
    uint32_t value = 0;
    int32_t bit_count = 0;
    const uint8_t* next_byte = nullptr;
    const uint8_t* stream_start = nullptr;
    uint32_t stream_length = 0;
    const uint8_t* stream_end = nullptr;  // stream_start + stream_length: refills stop here
    uint8_t stream_taken = 0;             // 1 while the engine owns the position
    uint8_t stream_error = 0;             // forbidden codIOffset at Init or bad cabac_init_idc
    uint32_t codIRange = 0;               // 256..510 between bins
    uint32_t held_offset = 0;             // codIOffset while the bit reader owns the position

    // Clause 9.3.1.2 at the reader's position: byte alignment, codIRange 510, 9 bits of
    // codIOffset kept aside until AttachBitReader.
    void Init(StreamReader* reader);

    // One regular bin on the state; one terminate bin. Both refill the window first.
    int32_t DecodeDecision(ContextState* state);
    uint32_t DecodeTerminate();

    // Bits that have entered codIOffset since the start of the reader's buffer.
    int64_t Position() const {
        return 8 * int64_t(uintptr_t(next_byte) - uintptr_t(stream_start)) - bit_count;
    }
    // True when the engine has consumed more than the slice holds or met invalid data;
    // the slice loop stops the slice then.
    bool Overrun() const {
        return stream_error != 0 || Position() > 8 * int64_t(stream_length);
    }
};

// Number of context states and where each element's states lie (state = 16 x row +
// column). Residual categories keep significance and last-significance runs at a stride
// of 32 states, the last run 16 states after its significance run, and level runs at a
// stride of 16.
enum CabacStateIndex : int {
    kCabacStateCount = 678,
    kCtxMbTypeI = 0,  // ctxIdx 3..5, then 6..10 at 4..8
    kCtxMbTypeIBins = 4,
    kCtxMbSkipP = 16,  // 11..13
    kCtxMbTypeP = 20,  // 14..16 prefix, 17..20 intra suffix at 23..26
    kCtxMbTypePSuffix = 23,
    kCtxMbTypeB = 32,  // 27..29 bin 0, 30..32 at 36..38
    kCtxMbTypeBBins = 36,
    kCtxMbSkipB = 39,     // 24..26
    kCtxSubMbTypeP = 65,  // 21 at 65, 22..23 at 67..68
    kCtxSubMbTypeB = 80,  // 36..39
    kCtxMvdX = 96,        // 40..42 at 96, 98, 99; 43..46 at 112..115
    kCtxMvdY = 101,       // 47..49 at 101, 103, 104; 50..53 at 117..120
    kCtxMvdXPrefix = 112,
    kCtxMvdYPrefix = 117,
    kCtxRefIdx = 128,          // 54..59
    kCtxMbQpDelta = 144,       // 60..63
    kCtxMbFieldFlag = 148,     // 70..72
    kCtxTransform8x8 = 152,    // 399..401
    kCtxPrevIntraMode = 156,   // 68
    kCtxRemIntraMode = 157,    // 69
    kCtxChromaPredMode = 158,  // 64..67
    kCtxCbpLuma = 162,         // 73..76
    kCtxCbpChroma = 166,       // 77..84
    kCtxCodedBlockFlag = 174,  // 85..104: 4 x ctxBlockCat + ctxIdxInc
    kCtxSigFrame = 198,        // + 32 x ctxBlockCat (0..4)
    kCtxSigField = 486,
    kCtxLevel = 390,        // + 16 x ctxBlockCat (0..4)
    kCtxSig8x8Frame = 358,  // 402..416, last 417..425 at 374
    kCtxLast8x8Frame = 374,
    kCtxLevel8x8 = 470,     // 426..435
    kCtxSig8x8Field = 646,  // 436..450, last 451..459 at 662
    kCtxLast8x8Field = 662,
};

class CABAC_Parser : public ArithmeticDecoder {
public:
    int32_t prev_mb_qp_delta = 0;  // mb_qp_delta of the previous macroblock, 0 if none
    ContextState ctx_state[kCabacStateCount] = {};
    int32_t first_scan_index = 0;  // 0, 1 (AC) or 12 (chroma DC): where the next block starts

    CABAC_Parser() = default;

    // Clause 9.3.1.1. slice_kind 2 is an I slice (cabac_init_idc ignored), other values P
    // or B. SliceQP is clipped to 0..51. Result 0, or -1 for a cabac_init_idc above 2
    // (the states are then initialised from column 0 and Overrun() reports the error).
    int32_t InitContexts(int32_t SliceQP, uint32_t cabac_init_idc, int32_t slice_kind);
    void ResetSliceState() { prev_mb_qp_delta = 0; }

    // The engine takes the stream position over from the reader / gives it back at the
    // first bit that has not entered codIOffset.
    void AttachBitReader(StreamReader* reader);
    void DetachBitReader(StreamReader* reader);

    // Context states of residual blocks, for the residual routines.
    ContextState* SigContexts(uint32_t ctxBlockCat, uint32_t field) {
        if (ctxBlockCat >= 5) return &ctx_state[field ? kCtxSig8x8Field : kCtxSig8x8Frame];
        return &ctx_state[(field ? kCtxSigField : kCtxSigFrame) + 32 * ctxBlockCat];
    }
    ContextState* LevelContexts(uint32_t ctxBlockCat) {
        if (ctxBlockCat >= 5) return &ctx_state[kCtxLevel8x8];
        return &ctx_state[kCtxLevel + 16 * ctxBlockCat];
    }

    // --- Syntax elements. condTermFlag arguments count as 1 when non-zero. ---

    // mb_skip_flag: 1 when the macroblock is coded, 0 when skipped (then
    // prev_mb_qp_delta := 0). slice_kind 1 is B, any other value P.
    uint32_t DecodeMbSkipFlag(uint32_t condTermFlagA, uint32_t condTermFlagB,
                              StreamReader* unused, int32_t slice_kind);
    uint32_t DecodeMbCodedP(uint32_t condTermFlagA, uint32_t condTermFlagB);
    uint32_t DecodeMbCodedB(uint32_t condTermFlagA, uint32_t condTermFlagB);

    // mb_type: I slices 0..25; P slices the standard value + 1 (1..4 inter, 6..31 intra);
    // B slices 0..48. slice_kind 2 I, 1 B, any other value P (the flags are not used).
    uint32_t DecodeMbType(uint32_t condTermFlagA, uint32_t condTermFlagB, StreamReader* unused,
                          int32_t slice_kind);
    uint32_t DecodeMbType_I(uint32_t condTermFlagA, uint32_t condTermFlagB);
    uint32_t DecodeMbType_P(uint32_t unusedA = 0, uint32_t unusedB = 0);
    uint32_t DecodeMbType_B(uint32_t condTermFlagA, uint32_t condTermFlagB);

    // sub_mb_type: P 0..3, B 0..12. slice_kind 1 is B.
    uint32_t DecodeSubMbType(StreamReader* unused, int32_t slice_kind);
    uint32_t DecodeSubMbTypeP();
    uint32_t DecodeSubMbTypeB();

    uint32_t DecodeMbFieldFlag(uint32_t condTermFlagA, uint32_t condTermFlagB,
                               StreamReader* unused = nullptr);
    // MBAFF look-ahead for a skipped top macroblock: the bottom macroblock's
    // mb_field_decoding_flag (inferred_flag when it is skipped). Engine and states are
    // left as they were; only prev_mb_qp_delta := 0 remains when the bottom one is skipped.
    uint32_t PeekBottomMbFieldFlag(int32_t slice_kind, int32_t inferred_flag,
                                   uint32_t skipCondTermFlagA, uint32_t skipCondTermFlagB,
                                   uint32_t fieldCondTermFlagA, uint32_t fieldCondTermFlagB,
                                   StreamReader* unused = nullptr);
    uint32_t DecodeTransformSize8x8Flag(uint32_t condTermFlagA, uint32_t condTermFlagB);

    // -1 when prev_intra4x4/8x8_pred_mode_flag is 1, else rem_intra_pred_mode 0..7.
    int32_t DecodeIntraPredMode();
    uint32_t DecodeIntraChromaPredMode(uint32_t condTermFlagA, uint32_t condTermFlagB);

    // ref_idx of the partition whose first 4x4 block (decoding order) is block (0..15),
    // from the 8-wide caches (ref_cache: -1 list unused, -2 unavailable; direct_cache:
    // non-zero for direct-predicted blocks, consulted in B slices, slice_kind 1).
    // At most 53; the caller checks it against its list.
    uint32_t DecodeRefIdx2(const int8_t* ref_cache, const int8_t* direct_cache,
                           int32_t slice_kind, uint32_t block);
    uint32_t DecodeRefIdx(const int8_t* ref_cache, const int8_t* direct_cache,
                          StreamReader*, int32_t slice_kind, uint32_t block) {
        return DecodeRefIdx2(ref_cache, direct_cache, slice_kind, block);
    }
    // Both mvd components of list `list` for the partition starting at block (0..15);
    // mvd_cache is int16 [2 lists][40][2]. out[0] horizontal, out[1] vertical.
    void DecodeMvd(const int16_t* mvd_cache, uint32_t list, int16_t* out, uint32_t block);

    // top_word / left_word: bits 0-3 condTermFlag of the neighbour's 8x8 blocks (its
    // luma cbp inverted, 0 when unavailable), bits 4-5 its CodedBlockPatternChroma.
    // Result: luma in bits 0-3, chroma in bits 4-5 (none without chroma planes:
    // chroma_format_idc 0); 0 also clears prev_mb_qp_delta.
    uint32_t DecodeCodedBlockPattern(uint32_t top_word, uint32_t left_word, bool chroma_planes = true);
    // -26..+27; stored in prev_mb_qp_delta.
    int32_t DecodeMbQpDelta();
    // Unary count on (pair[0], then pair[1]) up to the first 0 bin, at most 52.
    uint32_t DecodeUnaryTail(ContextState* pair);
    // end_of_slice_flag when may_end is non-zero, else 0 without a bin.
    uint32_t DecodeEndOfSlice(StreamReader* unused, uint32_t may_end);

    // coded_block_flag of a category 0..4 block: cat 0 from bit 8 of the words, cat 3
    // from bit 7 (block 0, Cb) or 6 (block 1, Cr), the others from the flag cache
    // entries left of and above BlockCachePos[block] (block 0..23; entries count as 1
    // when non-zero). Category 5 is inferred 1 without a bin.
    uint32_t DecodeCodedBlockFlag(uint32_t wordB, uint32_t wordA, const uint8_t* flag_cache,
                                  int32_t ctxBlockCat, int32_t block);

    // Any residual block by category (0..5; 1 and 4 start at coefficient 1, 3 is the
    // 4-coefficient chroma DC). scan starts at the block's first coded position.
    // Dequantises categories 1, 2, 4, 5. Result: the number of significant coefficients.
    int32_t DecodeResidualBlock(uint32_t field_flag, uint32_t ctxBlockCat, int16_t* coeffs,
                                const uint8_t* scan, const int32_t* dequant);
};

// Residual blocks (residual_block_cabac of a block whose coded_block_flag is 1). Each
// writes only its significant coefficients, at coeffs[scan[i]] for the i-th coded
// position (the caller clears the array), and returns how many there are.
// - DC blocks: 16 - first_scan_index coefficients (Intra_16x16 DC with 0, chroma DC
//   with 12), written as the signed levels.
// - 4x4-type blocks (categories 1, 2, 4): 16 - first_scan_index coefficients, scan
//   from the first coded position, each written as (level x dequant[index] + 32) >> 6.
// - 8x8 luma blocks with the frame or field significance contexts of category 5.
// sig is the category's significance run (its last-significance run follows 16 states
// later), level its level run (CABAC_Parser::SigContexts / LevelContexts).
int32_t CabacResidualDc(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                        ContextState* sig, ContextState* level);
int32_t CabacResidual4x4(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                         const int32_t* dequant, ContextState* sig, ContextState* level);
int32_t CabacResidual8x8Frame(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                              const int32_t* dequant);
int32_t CabacResidual8x8Field(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                              const int32_t* dequant);
