// CAVLC entropy decoding of the parts of slice data that are not plain Exp-Golomb codes:
// residual_block_cavlc() with its dequantisation, the me(v) mapping of
// coded_block_pattern, the intra prediction mode pair, and the end-of-slice test.
//
// Every operation reads from the StreamReader it is given and takes every
// neighbour-dependent value (nC) as an argument, so the software syntax readers and the
// accelerated decoders' host macroblock layer share these routines. The lookup tables are
// built at compile time (entropy/cavlc_tables.h).
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "entropy/cavlc_tables.h"

struct CavlcBitWindow;

// block_kind of ReadResidualBlockCavlc.
enum CavlcBlockKind : int {
    kCavlcBlockScaled = 0,        // 4x4 / quarter of an 8x8 block: dequantised through scale
    kCavlcBlockChromaDc = 1,      // 4:2:0 chroma DC: its own tables, raw levels
    kCavlcBlockIntra16x16Dc = 2,  // Intra_16x16 DC: nC tables, raw levels
};

// A run of dequantised blocks that ReadBlockRun reads one after another from one window:
// a macroblock's luma blocks (4x4, the quarters of 8x8 blocks, or Intra16x16 AC) or its
// chroma AC blocks.
struct CavlcBlockRun {
    uint32_t blocks;          // bit k: block k is read (0-15 luma, 16-19 Cb, 20-23 Cr)
    int32_t max_coeff;        // maxNumCoeff: 16, or 15 for AC blocks
    int16_t (*coeffs)[16];    // block k's coefficients go to coeffs[k & out_mask]
    uint32_t out_mask;        // ~0u; ~3u for 8x8 quarters (four reads into one 8x8 block)
    const uint8_t* scan;      // block k's positions: scan + 16 * (k & scan_mask)
    uint32_t scan_mask;       // 0; 3 for 8x8 quarters (their four interleaved scans)
    const int32_t* scale[2];  // blocks 0-19, blocks 20-23
};

// ReadResidualBlockCavlc: the block cannot be decoded (no code matches, TotalCoeff above
// maxNumCoeff, a level outside the 8-bit range, total_zeros or run_before that leave the
// block). Nothing was written and the reader was not advanced; the caller fails the
// macroblock.
constexpr int kCavlcDamagedBlock = -1;

// ReadCbpIntraMe / ReadCbpInterMe: codeNum beyond the table of Table 9-4.
constexpr uint32_t kCavlcBadCbp = 0xFFFFFFFFu;

class CAVLC_Parser : public ExpGolomb_Parser {
public:
    CAVLC_Parser() = default;
    virtual ~CAVLC_Parser() = default;
    CAVLC_Parser(const CAVLC_Parser&) = delete;
    CAVLC_Parser& operator=(const CAVLC_Parser&) = delete;

    // One residual_block_cavlc() (clause 9.2). Coefficient k of the block (counted from
    // the first coefficient it codes) goes to out[positions[k]]: for block_kind 0 as
    // (level * scale[positions[k]] + 32) >> 6 in 32-bit arithmetic, otherwise the level.
    // Only non-zero coefficients are written, so out must hold zeros elsewhere.
    //   nC: 0..16 (larger values use the nC >= 8 table); ignored for chroma DC.
    //   maxNumCoeff: 16, 15 (AC blocks) or 4 (chroma DC).
    //   positions: at least maxNumCoeff entries (AC blocks pass the scan from its second
    //   entry). scale: indexed by output index; only read for block_kind 0. Both roads
    //   pass rows of their ScalingMatrixTables (h264/scaling_matrices.h).
    // Result: TotalCoeff (0..maxNumCoeff), with the reader advanced past the block, or
    // kCavlcDamagedBlock.
    int ReadResidualBlockCavlc(StreamReader* reader, int nC, int maxNumCoeff, int block_kind,
                               int16_t* out, const uint8_t* positions,
                               const int32_t* scale) const;

    // The same block read from a bit window (entropy/cavlc_bit_window.h), Kind a
    // CavlcBlockKind: for callers that read many blocks in a row and keep one window
    // across them. A damaged block leaves the window where the block began.
    template <int Kind>
    int ReadBlock(CavlcBitWindow* window, int nC, int maxNumCoeff, int16_t* out,
                  const uint8_t* positions, const int32_t* scale) const;

    // The blocks of run in increasing k, each with nC from the non-zero-count cache nnz
    // (entropy/cavlc_nc.h), its TotalCoeff written there. Result: bit k set for every
    // block k with coefficients, or kCavlcDamagedBlock, the window then at the start of
    // the damaged block, the blocks before it written and some coefficients of the
    // damaged one perhaps too (the caller fails the macroblock).
    int32_t ReadBlockRun(CavlcBitWindow* window, const CavlcBlockRun& run, uint8_t* nnz) const;


    // coded_block_pattern of me(v): chroma_row 0 for monochrome, any other value for
    // 4:2:0. kCavlcBadCbp for a codeNum above 47 (above 15 for monochrome).
    static uint32_t ReadCbpIntraMe(StreamReader* reader, uint32_t chroma_row);
    static uint32_t ReadCbpInterMe(StreamReader* reader, uint32_t chroma_row);
    // Either of them inline: column 0 intra, 1 inter.
    static inline uint32_t ReadCbpMe(StreamReader* reader, uint32_t chroma_row, uint32_t column);

    // -1 when prev_intra_pred_mode_flag is 1 (one bit), else rem_intra_pred_mode 0..7
    // (four bits).
    static int ReadIntraPredModeCavlc(StreamReader* reader);
    // The same from the next four bits (the first in bit 3), its length (1 or 4) in
    // *length: no branch on the flag, which is as likely as not.
    static inline int32_t DecodeIntraPredMode(uint32_t next4, uint32_t* length) {
        const uint32_t flag = next4 >> 3;
        *length = 4 - 3 * flag;
        return int32_t((next4 & 7) | (0u - flag));
    }

    // 1 once every byte of the RBSP has been loaded and only the stop bit and zero bits
    // are left, else 0.
    static int IsEndOfSliceCavlc(const StreamReader* reader);

private:
    // One block on a window the caller owns; on failure the window is left anywhere, and
    // some of the block's coefficients may be written unless kUndoDamaged.
    // token: the block's coeff_token class in CoeffTokenLookupTable.
    template <int Kind, bool kUndoDamaged>
    int DecodeBlock(CavlcBitWindow& b, const uint16_t* token, int maxNumCoeff, int16_t* out,
                    const uint8_t* positions, const int32_t* scale) const;
};

inline uint32_t CAVLC_Parser::ReadCbpMe(StreamReader* reader, uint32_t chroma_row, uint32_t column) {
    const uint32_t code_num = ExpGolomb_Parser::ReadUeShort(reader);
    const uint32_t row = chroma_row != 0;
    if (code_num >= (row ? 48u : 16u)) return kCavlcBadCbp;
    return CbpCodeNumTable[row][code_num][column];
}
