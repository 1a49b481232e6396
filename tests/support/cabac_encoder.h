// Test-side CABAC arithmetic encoder (clause 9.3.4) and encoders of the binarisations
// that the decoder's element and residual routines read, so that tests can build
// CABAC slice data bit for bit. Contexts use the decoder's state layout and state
// bytes (pStateIdx << 2 | valMPS << 1).
#pragma once

#include <cstdint>
#include <vector>

#include "entropy/cabac_engine.h"

class CabacEncoder {
public:
    CabacEncoder() { InitEncoder(); }

    // Clause 9.3.4.1; also after the samples of an I_PCM macroblock.
    void InitEncoder();
    void EncodeDecision(ContextState* state, uint32_t bin);
    void EncodeBypass(uint32_t bin);
    // A 1 flushes (EncodeFlush): the stream then continues with raw bits.
    void EncodeTerminate(uint32_t bin);
    void EncodeFlush();

    // Raw bits outside the arithmetic-coded part (headers, alignment, PCM samples).
    void PutBits(uint32_t value, int n);
    void AlignWithZeros();
    void AlignWithOnes();
    int64_t BitCount() const { return int64_t(bytes_.size()) * 8 + bit_pos_; }
    // The bytes written so far; a partial last byte is padded with zeros.
    std::vector<uint8_t> Bytes() const;

private:
    void RenormE();
    void PutBit(uint32_t b);
    void WriteBit(uint32_t b);

    uint32_t low_ = 0, range_ = 510;
    uint32_t outstanding_ = 0;
    bool first_bit_ = true;
    std::vector<uint8_t> bytes_;
    uint32_t cur_ = 0;
    int bit_pos_ = 0;
};

// Binarisations of clause 9.3.2 with the context choices of clause 9.3.3.1, written
// from the standard's tables independently of the decoder's code. Context increments
// that depend on neighbours are passed in, as the decoders take them.
class CabacElementEncoder {
public:
    // Contexts initialised as CABAC_Parser::InitContexts would.
    CabacElementEncoder(int32_t slice_qp, uint32_t cabac_init_idc, int32_t slice_kind);

    CabacEncoder enc;
    ContextState ctx[kCabacStateCount];
    int32_t prev_mb_qp_delta = 0;

    void MbSkipFlag(uint32_t skipped, uint32_t a, uint32_t b, bool b_slice);
    void MbTypeI(uint32_t mb_type, uint32_t a, uint32_t b);  // 0..25
    void MbTypeP(uint32_t mb_type);                          // standard values 0..4, 5..30
    void MbTypeB(uint32_t mb_type, uint32_t a, uint32_t b);  // 0..48
    void SubMbTypeP(uint32_t v);
    void SubMbTypeB(uint32_t v);
    void MbFieldFlag(uint32_t v, uint32_t a, uint32_t b);
    void Transform8x8Flag(uint32_t v, uint32_t a, uint32_t b);
    void IntraPredMode(int32_t v);  // -1 for prev_intra_pred_mode_flag 1
    void IntraChromaPredMode(uint32_t v, uint32_t a, uint32_t b);
    void RefIdx(uint32_t v, uint32_t a, uint32_t b);
    void MvdComponent(int32_t v, int32_t abs_sum, uint32_t vertical);
    void CodedBlockPattern(uint32_t cbp, uint32_t top_word, uint32_t left_word);
    void MbQpDelta(int32_t v);
    void CodedBlockFlag(uint32_t v, uint32_t cat, uint32_t inc);
    // levels[i] of the i-th coded position (num positions; at least one non-zero).
    void ResidualBlock(const int32_t* levels, uint32_t num, uint32_t cat, uint32_t field);
    void EndOfSlice(uint32_t v) { enc.EncodeTerminate(v); }

private:
    void Bin(int state, uint32_t bin) { enc.EncodeDecision(&ctx[state], bin); }
    void ExpGolombBypass(uint32_t v, uint32_t k);
};
