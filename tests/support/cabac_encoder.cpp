/*
 * Encodes H.264 slice data in CABAC for tests. CabacElementEncoder turns each syntax element into
 * bins and picks a context for each, and CabacEncoder turns bins into bits by arithmetic coding.
 * Context states use the decoder's own layout, and State maps the standard's ctxIdx to it. The
 * caller supplies what depends on neighbouring macroblocks and must code elements in the order a
 * decoder reads them, because the states, the coder's interval and prev_mb_qp_delta carry over
 * from call to call.
 */
#include "support/cabac_encoder.h"

#include "entropy/cabac_engine_tables.h"
#include "entropy/cabac_sig8x8_tables.h"

// Resets only the arithmetic coder. Bits already written stay, so the coded data follows a slice
// header or PCM samples in the same buffer.
void CabacEncoder::InitEncoder() {
    low_ = 0;
    range_ = 510;
    first_bit_ = true;
    outstanding_ = 0;
}

void CabacEncoder::WriteBit(uint32_t b) {
    cur_ = (cur_ << 1) | (b & 1);
    if (++bit_pos_ == 8) {
        bytes_.push_back(uint8_t(cur_));
        cur_ = 0;
        bit_pos_ = 0;
    }
}

// Writes plain bits, most significant first, past the outstanding-bit logic of PutBit. Between
// InitEncoder and the flush it would put bits out of order.
void CabacEncoder::PutBits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) WriteBit((value >> i) & 1);
}

void CabacEncoder::AlignWithZeros() {
    while (bit_pos_) WriteBit(0);
}

void CabacEncoder::AlignWithOnes() {
    while (bit_pos_) WriteBit(1);
}

// The partial byte is padded in the copy only, so writing can go on afterwards.
std::vector<uint8_t> CabacEncoder::Bytes() const {
    std::vector<uint8_t> out = bytes_;
    if (bit_pos_) out.push_back(uint8_t(cur_ << (8 - bit_pos_)));
    return out;
}

// The first bit is dropped: coding starts with low_ 0 and range_ 510, below half of the 1024
// scale, so that bit is always 0 and carries nothing.
void CabacEncoder::PutBit(uint32_t b) {
    if (first_bit_)
        first_bit_ = false;
    else
        WriteBit(b);
    // Bits held back by RenormE or EncodeBypass are the opposite of the bit that settles them: b =
    // 1 with two outstanding writes 1 0 0.
    for (; outstanding_ > 0; --outstanding_) WriteBit(1 - b);
}

// Doubles the interval until range_ is at least 256 again, giving out one bit, or holding one
// back, per doubling.
void CabacEncoder::RenormE() {
    while (range_ < 256) {
        if (low_ < 256) {
            PutBit(0);
        } else if (low_ >= 512) {
            low_ -= 512;
            PutBit(1);
        } else {
            // The interval lies around the middle, so the next bit is not known yet. It is counted
            // and written once a later PutBit decides it.
            low_ -= 256;
            ++outstanding_;
        }
        range_ <<= 1;
        low_ <<= 1;
    }
}

void CabacEncoder::EncodeDecision(ContextState* state, uint32_t bin) {
    // A state holds the probability index from bit 2 up and the most probable value in both low
    // bits, the form the decoder keeps.
    uint32_t p = *state >> 2, mps = (*state >> 1) & 1;
    // range_ is 256 to 510 here, so range_ >> 6 is 4 to 7 and picks one of four entries in a row
    // of 16.
    uint32_t lps = kCabacEngineTables.rangeTabLPS[16 * p + (range_ >> 6)];
    range_ -= lps;
    if (bin != mps) {
        // The less probable value takes the upper part of the interval, the more probable one the
        // lower part.
        low_ += range_;
        range_ = lps;
        // At index 0 both values are about equally likely, so a miss swaps which one counts as
        // more probable.
        if (p == 0) mps = 1 - mps;
        p = kCabacEngineTables.transIdxLPS[p];
    } else if (p < 62) {
        ++p;
    }
    *state = ContextState((p << 2) | (mps << 1) | mps);
    RenormE();
}

void CabacEncoder::EncodeBypass(uint32_t bin) {
    // Doubling low_ instead of halving range_ codes a bin of even odds and leaves range_ alone.
    // The limits are therefore 1024 and 512, twice those in RenormE.
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
        PutBit(1);
        low_ -= 1024;
    } else if (low_ < 512) {
        PutBit(0);
    } else {
        low_ -= 512;
        ++outstanding_;
    }
}

// The value 1 takes the top 2 of the range and flushes. After that the coder needs InitEncoder
// before it can code more bins.
void CabacEncoder::EncodeTerminate(uint32_t bin) {
    range_ -= 2;
    if (bin) {
        low_ += range_;
        EncodeFlush();
    } else {
        RenormE();
    }
}

void CabacEncoder::EncodeFlush() {
    // A range of 2 makes RenormE double seven times, which moves out the settled bits of low_.
    range_ = 2;
    RenormE();
    PutBit((low_ >> 9) & 1);
    // The last bit is forced to 1. At the end of a slice it serves as the RBSP stop bit, so only
    // zero alignment has to follow.
    PutBits(((low_ >> 7) & 3) | 1, 2);
}

// ---------------------------------------------------------------------------------

CabacElementEncoder::CabacElementEncoder(int32_t slice_qp, uint32_t cabac_init_idc,
                                         int32_t slice_kind) {
    // The decoder's parser sets up the starting states, so they are already in its layout and
    // format.
    CABAC_Parser p;
    p.InitContexts(slice_qp, cabac_init_idc, slice_kind);
    for (int i = 0; i < kCabacStateCount; ++i) ctx[i] = p.ctx_state[i];
}

namespace {
// ctxIdx -> state index of the decoder's layout, for the elements encoded here.
int State(int ctx_idx) {
    if (ctx_idx >= 3 && ctx_idx <= 5) return kCtxMbTypeI + ctx_idx - 3;
    if (ctx_idx >= 6 && ctx_idx <= 10) return kCtxMbTypeIBins + ctx_idx - 6;
    if (ctx_idx >= 11 && ctx_idx <= 13) return kCtxMbSkipP + ctx_idx - 11;
    if (ctx_idx >= 14 && ctx_idx <= 16) return kCtxMbTypeP + ctx_idx - 14;
    if (ctx_idx >= 17 && ctx_idx <= 20) return kCtxMbTypePSuffix + ctx_idx - 17;
    if (ctx_idx == 21) return kCtxSubMbTypeP;
    // The decoder's layout leaves a slot free after the first context, so 22 lands at offset 2.
    // The mvd contexts at 41 and 48 do the same.
    if (ctx_idx >= 22 && ctx_idx <= 23) return kCtxSubMbTypeP + 2 + ctx_idx - 22;
    if (ctx_idx >= 24 && ctx_idx <= 26) return kCtxMbSkipB + ctx_idx - 24;
    if (ctx_idx >= 27 && ctx_idx <= 29) return kCtxMbTypeB + ctx_idx - 27;
    if (ctx_idx >= 30 && ctx_idx <= 32) return kCtxMbTypeBBins + ctx_idx - 30;
    // These share the slots of ctxIdx 18 to 20. The two uses cannot meet, since a slice is either
    // P or B.
    if (ctx_idx >= 33 && ctx_idx <= 35) return kCtxMbTypePSuffix + 1 + ctx_idx - 33;
    if (ctx_idx >= 36 && ctx_idx <= 39) return kCtxSubMbTypeB + ctx_idx - 36;
    if (ctx_idx == 40) return kCtxMvdX;
    if (ctx_idx >= 41 && ctx_idx <= 42) return kCtxMvdX + 2 + ctx_idx - 41;
    if (ctx_idx >= 43 && ctx_idx <= 46) return kCtxMvdXPrefix + ctx_idx - 43;
    if (ctx_idx == 47) return kCtxMvdY;
    if (ctx_idx >= 48 && ctx_idx <= 49) return kCtxMvdY + 2 + ctx_idx - 48;
    if (ctx_idx >= 50 && ctx_idx <= 53) return kCtxMvdYPrefix + ctx_idx - 50;
    if (ctx_idx >= 54 && ctx_idx <= 59) return kCtxRefIdx + ctx_idx - 54;
    if (ctx_idx >= 60 && ctx_idx <= 63) return kCtxMbQpDelta + ctx_idx - 60;
    if (ctx_idx >= 64 && ctx_idx <= 67) return kCtxChromaPredMode + ctx_idx - 64;
    if (ctx_idx == 68) return kCtxPrevIntraMode;
    if (ctx_idx == 69) return kCtxRemIntraMode;
    if (ctx_idx >= 70 && ctx_idx <= 72) return kCtxMbFieldFlag + ctx_idx - 70;
    if (ctx_idx >= 73 && ctx_idx <= 84) return kCtxCbpLuma + ctx_idx - 73;
    if (ctx_idx >= 85 && ctx_idx <= 104) return kCtxCodedBlockFlag + ctx_idx - 85;
    if (ctx_idx >= 399 && ctx_idx <= 401) return kCtxTransform8x8 + ctx_idx - 399;
    // No element here uses such an index, and -1 is not a valid state to code with.
    return -1;
}

// Binarisation strings of mb_type in B slices and of sub_mb_type in B slices
// (Tables 9-37 and 9-38).
// clang-format off
const char* const kMbTypeB[23] = {
    "0",       "100",     "101",     "110000",  "110001",  "110010",  "110011",  "110100",
    "110101",  "110110",  "110111",  "111110",  "1110000", "1110001", "1110010", "1110011",
    "1110100", "1110101", "1110110", "1110111", "1111000", "1111001", "111111",
};
const char* const kSubMbTypeB[13] = {
    "0", "100", "101", "11000", "11001", "11010", "11011",
    "111000", "111001", "111010", "111011", "11110", "11111",
};
// clang-format on
}  // namespace

void CabacElementEncoder::MbSkipFlag(uint32_t skipped, uint32_t a, uint32_t b, bool b_slice) {
    // a and b are the left and top terms, each 0 or 1, so the sum picks one of three contexts.
    Bin(State((b_slice ? 24 : 11) + a + b), skipped);
    // A skipped macroblock has no mb_qp_delta, so the next one must see a previous delta of 0.
    if (skipped) prev_mb_qp_delta = 0;
}

void CabacElementEncoder::MbTypeI(uint32_t v, uint32_t a, uint32_t b) {
    // Table 9-36 with the contexts of ctxIdxOffset 3: bin 0 by neighbours, bin 1
    // terminate, then 3 + {3, 4, b3 ? 5 : 6, b3 ? 6 : 7, 7}.
    if (v == 0) {
        Bin(State(3 + a + b), 0);
        return;
    }
    Bin(State(3 + a + b), 1);
    // I_PCM: the terminate bin flushes the coder, and the caller then aligns, writes the samples
    // and calls InitEncoder.
    if (v == 25) {
        enc.EncodeTerminate(1);
        return;
    }
    enc.EncodeTerminate(0);
    // Types 1 to 24 are 1 + 12 * luma + 4 * chroma + mode. For v = 18, t is 17, so luma is 1,
    // chroma 1 and mode 1.
    uint32_t t = v - 1, luma = t / 12, chroma = (t / 4) % 3, mode = t % 4;
    Bin(State(6), luma);
    Bin(State(7), chroma != 0);
    if (chroma) Bin(State(8), chroma == 2);
    // The context choice by b3 comes out the same either way: the extra chroma bin uses 8, and the
    // two mode bins stay on 9 and 10.
    Bin(State(9), mode >> 1);
    Bin(State(10), mode & 1);
}

void CabacElementEncoder::MbTypeP(uint32_t v) {
    // Prefix on ctxIdxOffset 14: bin 0, bin 1, bin 2 on (b1 != 1) ? 2 : 3.
    static const char* const kPrefix[4] = {"000", "011", "010", "001"};
    // Valid values are 0 to 3 for inter and 5 to 30 for intra types. 4 must not be passed, as v -
    // 5 would wrap below.
    if (v < 4) {
        const char* s = kPrefix[v];
        Bin(State(14), s[0] - '0');
        Bin(State(15), s[1] - '0');
        Bin(State(s[1] == '1' ? 17 : 16), s[2] - '0');
        return;
    }
    Bin(State(14), 1);
    // Suffix: the I-slice mb_type v - 5 on ctxIdxOffset 17: bin 0 on 17, terminate,
    // then 17 + {1, 2, b3 ? 2 : 3, 3, 3}.
    uint32_t iv = v - 5;
    if (iv == 0) {
        Bin(State(17), 0);
        return;
    }
    Bin(State(17), 1);
    if (iv == 25) {
        enc.EncodeTerminate(1);
        return;
    }
    enc.EncodeTerminate(0);
    uint32_t t = iv - 1, luma = t / 12, chroma = (t / 4) % 3, mode = t % 4;
    Bin(State(18), luma);
    Bin(State(19), chroma != 0);
    // Unlike in MbTypeI, both chroma bins share one context here, and so do both mode bins.
    if (chroma) Bin(State(19), chroma == 2);
    Bin(State(20), mode >> 1);
    Bin(State(20), mode & 1);
}

void CabacElementEncoder::MbTypeB(uint32_t v, uint32_t a, uint32_t b) {
    // Prefix on ctxIdxOffset 27: bin 0 by neighbours, bin 1 on 3, bin 2 on 4 after a
    // b1 of 1 and on 5 after a 0, later bins on 5.
    const char* s = v < 23 ? kMbTypeB[v] : "111101";
    for (int i = 0; s[i]; ++i) {
        int ctx = i == 0 ? 27 + int(a + b) : i == 1 ? 30
                                         : i == 2   ? (s[1] == '1' ? 31 : 32)
                                                    : 32;
        Bin(State(ctx), uint32_t(s[i] - '0'));
    }
    // The string above was the whole code for inter types; from 23 on it was the intra prefix.
    if (v < 23) return;
    // Suffix: the I-slice mb_type v - 23 on ctxIdxOffset 32.
    uint32_t iv = v - 23;
    if (iv == 0) {
        Bin(State(32), 0);
        return;
    }
    Bin(State(32), 1);
    if (iv == 25) {
        enc.EncodeTerminate(1);
        return;
    }
    enc.EncodeTerminate(0);
    // Same split as in MbTypeI. For v = 24, iv is 1 and t is 0, so luma, chroma and mode are all
    // 0.
    uint32_t t = iv - 1, luma = t / 12, chroma = (t / 4) % 3, mode = t % 4;
    Bin(State(33), luma);
    Bin(State(34), chroma != 0);
    if (chroma) Bin(State(34), chroma == 2);
    Bin(State(35), mode >> 1);
    Bin(State(35), mode & 1);
}

void CabacElementEncoder::SubMbTypeP(uint32_t v) {
    static const char* const kSub[4] = {"1", "00", "011", "010"};
    const char* s = kSub[v];
    // Each bin has the context of its position, 21 to 23. v must be 0 to 3.
    for (int i = 0; s[i]; ++i) Bin(State(21 + i), uint32_t(s[i] - '0'));
}

void CabacElementEncoder::SubMbTypeB(uint32_t v) {
    const char* s = kSubMbTypeB[v];
    // For v = 4 the string 11001 runs on contexts 36, 37, 38, 39, 39.
    for (int i = 0; s[i]; ++i) {
        int ctx = i == 0 ? 36 : i == 1 ? 37
                            : i == 2   ? (s[1] == '1' ? 38 : 39)
                                       : 39;
        Bin(State(ctx), uint32_t(s[i] - '0'));
    }
}

void CabacElementEncoder::MbFieldFlag(uint32_t v, uint32_t a, uint32_t b) {
    Bin(State(70 + a + b), v);
}

void CabacElementEncoder::Transform8x8Flag(uint32_t v, uint32_t a, uint32_t b) {
    Bin(State(399 + a + b), v);
}

void CabacElementEncoder::IntraPredMode(int32_t v) {
    // A negative v means the predicted mode is used, and the single bin 1 says so. Otherwise the
    // mode follows in three bins, lowest bit first: 6 gives 0 1 1.
    Bin(State(68), v < 0);
    if (v < 0) return;
    for (int i = 0; i < 3; ++i) Bin(State(69), (uint32_t(v) >> i) & 1);
}

void CabacElementEncoder::IntraChromaPredMode(uint32_t v, uint32_t a, uint32_t b) {
    // TU with cMax 3: bin 0 by neighbours, bins 1 and 2 on ctxIdxInc 3.
    Bin(State(64 + a + b), v > 0);
    // The largest value needs no closing 0: 1 gives 1 0, 2 gives 1 1 0 and 3 gives 1 1 1.
    for (uint32_t i = 1; i < 3 && v >= i; ++i) Bin(State(67), v > i);
}

void CabacElementEncoder::RefIdx(uint32_t v, uint32_t a, uint32_t b) {
    // U binarisation: bin 0 on a + 2b, bin 1 on 4, the rest on 5.
    for (uint32_t i = 0; i <= v; ++i) {
        int ctx = i == 0 ? 54 + int(a + 2 * b) : i == 1 ? 58
                                                        : 59;
        // v ones and a closing 0, so v = 2 gives 1 1 0.
        Bin(State(ctx), i < v);
    }
}

void CabacElementEncoder::ExpGolombBypass(uint32_t v, uint32_t k) {
    // k-th order Exp-Golomb suffix in bypass bins (clause 9.3.2.3).
    for (;;) {
        // Each 1 takes 2^k off v and raises k; the 0 ends this and k plain bits follow. For v = 10
        // and k = 3 that is 1, then 0, then 0010.
        if (v >= (1u << k)) {
            enc.EncodeBypass(1);
            v -= 1u << k;
            ++k;
        } else {
            enc.EncodeBypass(0);
            while (k--) enc.EncodeBypass((v >> k) & 1);
            return;
        }
    }
}

void CabacElementEncoder::MvdComponent(int32_t v, int32_t abs_sum, uint32_t vertical) {
    // UEG3 with signedValFlag 1 and uCoff 9; prefix contexts 0/1/2 by the sum, then 3,
    // 4, 5, 6, 6, ... from ctxIdxOffset 40 (horizontal) or 47 (vertical).
    int base = vertical ? 47 : 40;
    uint32_t mag = uint32_t(v < 0 ? -v : v);
    uint32_t inc0 = abs_sum < 3 ? 0 : abs_sum <= 32 ? 1
                                                    : 2;
    uint32_t prefix = mag < 9 ? mag : 9;
    // A full prefix of nine ones has no closing 0, which is how a decoder knows that a suffix
    // follows.
    for (uint32_t i = 0; i < prefix || (i == prefix && prefix < 9); ++i) {
        int ctx = base + int(i == 0 ? inc0 : i < 4 ? i + 2
                                                   : 6);
        Bin(State(ctx), i < prefix);
    }
    // For v = -12 the suffix value is 3, coded 0 011, and then the sign bin 1. Zero has no sign
    // bin.
    if (mag >= 9) ExpGolombBypass(mag - 9, 3);
    if (mag) enc.EncodeBypass(v < 0);
}

void CabacElementEncoder::CodedBlockPattern(uint32_t cbp, uint32_t top_word, uint32_t left_word) {
    // Prefix: four bins, FL, with condTermFlagN of clause 9.3.3.1.1.4 taken from the
    // neighbour words outside the macroblock and from the bins already coded inside.
    uint32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = (cbp >> i) & 1;
    // Luma bits in the neighbour words are already condition terms: 1 where that block has no
    // coded luma. Bins from inside this macroblock are therefore inverted to match. Block 0 looks
    // left to the neighbour's block 1 and up to block 2.
    uint32_t condA[4] = {(left_word >> 1) & 1, 1 - b[0], (left_word >> 3) & 1, 1 - b[2]};
    uint32_t condB[4] = {(top_word >> 2) & 1, (top_word >> 3) & 1, 1 - b[0], 1 - b[1]};
    for (int i = 0; i < 4; ++i) Bin(State(73 + int(condA[i] + 2 * condB[i])), b[i]);
    uint32_t chroma = (cbp >> 4) & 3;
    // Chroma bits of the words are used as in cbp itself, not inverted: bits 4 and 5 hold the
    // value 0 to 2, and bit 5 alone means 2.
    uint32_t a0 = (left_word & 0x30) != 0, b0 = (top_word & 0x30) != 0;
    Bin(State(77 + int(a0 + 2 * b0)), chroma != 0);
    if (chroma) {
        uint32_t a1 = (left_word >> 5) & 1, b1 = (top_word >> 5) & 1;
        Bin(State(81 + int(a1 + 2 * b1)), chroma == 2);
    }
    // With nothing coded no mb_qp_delta follows, so the next one must see 0, as after a skip.
    if (cbp == 0) prev_mb_qp_delta = 0;
}

void CabacElementEncoder::MbQpDelta(int32_t v) {
    // Mapped value (Table 9-3): v > 0 -> 2v - 1, v <= 0 -> -2v; U binarisation with bin
    // 0 on 60 + (prev != 0), bin 1 on 62, the rest on 63.
    uint32_t m = v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v);
    // For v = -1, m is 2 and the bins are 1 1 0.
    for (uint32_t i = 0; i <= m; ++i) {
        int ctx = i == 0 ? 60 + (prev_mb_qp_delta != 0) : i == 1 ? 62
                                                                 : 63;
        Bin(State(ctx), i < m);
    }
    // Kept unmapped, since the next call only asks whether it is zero.
    prev_mb_qp_delta = v;
}

void CabacElementEncoder::CodedBlockFlag(uint32_t v, uint32_t cat, uint32_t inc) {
    // Four contexts per category; only categories 0 to 4 lie in the range State maps.
    Bin(State(85 + int(4 * cat + inc)), v);
}

void CabacElementEncoder::ResidualBlock(const int32_t* levels, uint32_t num, uint32_t cat,
                                        uint32_t field) {
    // levels are in scan order and need at least one non-zero entry; an empty block is signalled
    // by CodedBlockFlag instead.
    CABAC_Parser layout;  // only for the state offsets of the category
    int sig = int(layout.SigContexts(cat, field) - layout.ctx_state);
    int lev = int(layout.LevelContexts(cat) - layout.ctx_state);
    // Distance from the significance contexts to the last-coefficient contexts. The 8x8 category
    // has its own, different for field and frame.
    int last_off = cat == 5 ? (field ? kCtxLast8x8Field - kCtxSig8x8Field
                                     : kCtxLast8x8Frame - kCtxSig8x8Frame)
                            : 16;
    uint32_t last = 0;
    for (uint32_t i = 0; i < num; ++i)
        if (levels[i]) last = i;
    // The final position gets no flags. If no last flag was 1 before it, a decoder knows that the
    // coefficient there is non-zero.
    for (uint32_t i = 0; i + 1 < num; ++i) {
        int s = int(i), l = int(i);
        // In 8x8 blocks several positions share a context, so a table gives the increments;
        // elsewhere the position is the increment.
        if (cat == 5) {
            const Sig8x8Inc inc = field ? kSig8x8CtxInc.Sig8x8FieldCtxInc[i]
                                        : kSig8x8CtxInc.Sig8x8CtxInc[i];
            s = inc.sig;
            l = inc.last;
        }
        enc.EncodeDecision(&ctx[sig + s], levels[i] != 0);
        if (levels[i]) {
            enc.EncodeDecision(&ctx[sig + last_off + l], i == last);
            if (i == last) break;
        }
    }
    // Levels in reverse scan order: coeff_abs_level_minus1 as UEG0 with uCoff 14.
    uint32_t eq1 = 0, gt1 = 0;
    for (int i = int(last); i >= 0; --i) {
        if (!levels[i]) continue;
        uint32_t mag = uint32_t(levels[i] < 0 ? -levels[i] : levels[i]) - 1;
        // The first bin's context climbs from 1 to 4 with the count of ones seen, and falls to 0
        // for good once a larger level was coded.
        uint32_t inc0 = gt1 ? 0 : (1 + eq1 < 4 ? 1 + eq1 : 4);
        // Category 3, chroma DC, has one context fewer for the later bins.
        uint32_t max_gt1 = cat == 3 ? 3 : 4;
        uint32_t inc1 = 5 + (gt1 < max_gt1 ? gt1 : max_gt1);
        uint32_t prefix = mag < 14 ? mag : 14;
        for (uint32_t j = 0; j < prefix || (j == prefix && prefix < 14); ++j)
            enc.EncodeDecision(&ctx[lev + int(j == 0 ? inc0 : inc1)], j < prefix);
        // For a level of 20, mag is 19: fourteen ones, then the suffix 5 as 1 1 0 10, then the
        // sign.
        if (mag >= 14) ExpGolombBypass(mag - 14, 0);
        enc.EncodeBypass(levels[i] < 0);
        // Counted after coding, so a level affects only the contexts of those that follow.
        if (mag == 0)
            ++eq1;
        else
            ++gt1;
    }
}
