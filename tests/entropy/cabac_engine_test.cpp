#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "entropy/cabac_bins.h"
#include "entropy/cabac_engine.h"
#include "support/cabac_encoder.h"
#include "support/guarded_buffer.h"

namespace {

// A reader over the bytes, positioned at bit `skip`, with the engine attached.
struct EngineOver {
    explicit EngineOver(const uint8_t* data, uint32_t size, uint32_t skip = 0) {
        reader.start = data;
        reader.length = size;
        ExpGolomb_Parser::InitReader(&reader);
        while (skip >= 16) {
            ExpGolomb_Parser::ReadBits(16, &reader);
            skip -= 16;
        }
        if (skip) ExpGolomb_Parser::ReadBits(skip, &reader);
        parser.Init(&reader);
        parser.AttachBitReader(&reader);
    }
    StreamReader reader;
    CABAC_Parser parser;
};

enum class Kind { kDecision,
                  kBypass,
                  kTerminate };
struct Step {
    Kind kind;
    int state;
    uint32_t bin;
};

TEST(CabacEngine, RoundTripsRandomBinsOverAllContexts) {
    std::mt19937 rng(12345);
    CABAC_Parser init;
    init.InitContexts(30, 1, 0);
    ContextState enc_ctx[kCabacStateCount];
    std::copy(std::begin(init.ctx_state), std::end(init.ctx_state), enc_ctx);

    // Each context gets a skew of its own so that states travel through the whole
    // probability range; bypass and terminate bins are mixed in.
    std::vector<double> p_one(kCabacStateCount);
    for (auto& p : p_one) p = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    std::vector<Step> steps;
    CabacEncoder enc;
    for (int i = 0; i < 100000; ++i) {
        uint32_t r = rng() % 100;
        Step s;
        if (r < 85) {
            s = {Kind::kDecision, int(rng() % kCabacStateCount),
                 std::bernoulli_distribution(0.5)(rng) ? 1u : 0u};
            s.bin = std::bernoulli_distribution(p_one[s.state])(rng);
            enc.EncodeDecision(&enc_ctx[s.state], s.bin);
        } else if (r < 99) {
            s = {Kind::kBypass, 0, uint32_t(rng() & 1)};
            enc.EncodeBypass(s.bin);
        } else {
            s = {Kind::kTerminate, 0, 0};
            enc.EncodeTerminate(0);
        }
        steps.push_back(s);
    }
    enc.EncodeTerminate(1);  // end_of_slice_flag: the flush writes the stop bit
    const int64_t stop_bit_end = enc.BitCount();
    enc.AlignWithZeros();
    std::vector<uint8_t> bytes = enc.Bytes();

    GuardedBuffer buf(bytes);
    EngineOver d(buf.data(), buf.size());
    std::copy(std::begin(init.ctx_state), std::end(init.ctx_state), d.parser.ctx_state);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        uint32_t bin;
        if (s.kind == Kind::kDecision) {
            bin = uint32_t(d.parser.DecodeDecision(&d.parser.ctx_state[s.state]));
        } else if (s.kind == Kind::kBypass) {
            // Bypass bins have no public operation: the mvd suffix path reads them.
            ASSERT_GE(d.parser.bit_count, 1);
            --d.parser.bit_count;
            uint32_t scaled = d.parser.codIRange << d.parser.bit_count;
            bin = d.parser.value >= scaled;
            if (bin) d.parser.value -= scaled;
            if (d.parser.bit_count < 8) {
                d.parser.value = (d.parser.value << 8) |
                                 (d.parser.next_byte < d.parser.stream_end ? *d.parser.next_byte : 0);
                ++d.parser.next_byte;
                d.parser.bit_count += 8;
            }
        } else {
            bin = d.parser.DecodeTerminate();
        }
        ASSERT_EQ(bin, s.bin) << "bin " << i;
        ASSERT_LT(d.parser.value >> d.parser.bit_count, d.parser.codIRange);
    }
    EXPECT_EQ(d.parser.DecodeTerminate(), 1u);
    for (int i = 0; i < kCabacStateCount; ++i)
        EXPECT_EQ(d.parser.ctx_state[i] >> 1, enc_ctx[i] >> 1) << "state " << i;
    // The last bit that entered codIOffset is the stop bit written by the flush.
    EXPECT_EQ(d.parser.Position(), stop_bit_end);
    EXPECT_FALSE(d.parser.Overrun());
}

// The engine as the arithmetic is usually written: a 9-bit offset, one bit read per
// renormalisation step, zeros past the end. The register engine must track it exactly.
struct BitSerialEngine {
    const uint8_t* data;
    uint32_t size;
    int64_t pos = 0;  // bits read
    uint32_t range = 510, offset = 0;
    BitSerialEngine(const uint8_t* d, uint32_t n) : data(d), size(n) {
        for (int i = 0; i < 9; ++i) offset = (offset << 1) | Bit();
    }
    uint32_t Bit() {
        const int64_t i = pos++;
        return i < 8 * int64_t(size) ? (data[i >> 3] >> (7 - (i & 7))) & 1u : 0u;
    }
    uint32_t Decision(ContextState* st) {
        const CabacEngineTables& t = kCabacEngineTables;
        uint32_t p = *st >> 2, mps = (*st >> 1) & 1u, bin;
        const uint32_t lps = t.rangeTabLPS[16 * p + (range >> 6)];
        range -= lps;
        if (offset >= range) {
            bin = mps ^ 1u;
            offset -= range;
            range = lps;
            if (p == 0) mps ^= 1u;
            p = t.transIdxLPS[p];
        } else {
            bin = mps;
            if (p < 62) ++p;
        }
        while (range < 256) {
            range <<= 1;
            offset = (offset << 1) | Bit();
        }
        *st = ContextState(p << 2 | mps << 1 | bin);
        return bin;
    }
    uint32_t Bypass() {
        offset = (offset << 1) | Bit();
        if (offset < range) return 0;
        offset -= range;
        return 1;
    }
};

// Random regular bins (plain and picking) and bypass bins (single and in blocks) on
// random states, over streams that the encoder could not have written, each bin checked
// for its value, the state, codIRange, codIOffset and the position, with byte and wide
// refills and the window handed back to the engine at random; the short streams run far
// past their end.
TEST(CabacEngine, RegisterBinsTrackTheBitSerialEngineBinByBin) {
    enum Fill { kRandom,
                kZeros,
                kOnes };
    struct Case {
        uint32_t seed;
        Fill fill;
        uint32_t bytes;
        int bypass_percent;
    };
    const Case cases[] = {
        {1, kRandom, 4096, 0},
        {2, kRandom, 4096, 30},
        {3, kZeros, 512, 20},
        {4, kOnes, 512, 20},
        {5, kRandom, 3, 20},
        {6, kOnes, 2, 50},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(c.seed);
        std::vector<uint8_t> bytes(c.bytes);
        for (auto& b : bytes) b = c.fill == kRandom ? uint8_t(rng()) : c.fill == kOnes ? 0xFF
                                                                                       : 0;
        bytes[0] &= 0x7F;  // a legal first codIOffset
        GuardedBuffer buf(bytes);
        EngineOver d(buf.data(), buf.size());
        BitSerialEngine ref(buf.data(), buf.size());
        CabacBins e(d.parser);
        for (int i = 0; i < 20000; ++i) {
            const uint32_t op = rng() % 100;
            uint32_t got, want;
            if (int(op) < 100 - c.bypass_percent) {
                ContextState a = ContextState((rng() % 63) << 2 | (rng() & 2));
                ContextState b = a;
                if (rng() & 1)
                    e.Refill();
                else
                    e.Need(6 + int32_t(rng() % 42));
                want = ref.Decision(&b);
                if (rng() & 1) {
                    got = e.Decision(&a);
                } else if (rng() & 1) {
                    // The picking bin chooses by the bin it decodes.
                    ContextState cand[2];
                    ContextState* pick = nullptr;
                    got = e.DecisionPick(&a, pick, &cand[0], &cand[1]);
                    ASSERT_EQ(pick, &cand[want & 1]) << "case " << c.seed << " bin " << i;
                } else {
                    // The bin on a state value read before, with its own renormalisation.
                    uintptr_t p0 = 10;
                    got = e.DecisionOnValue(a, &a, p0, 11);
                    ASSERT_EQ(p0, 10 + (want & 1)) << "case " << c.seed << " bin " << i;
                }
                ASSERT_EQ(a, b) << "case " << c.seed << " bin " << i;
            } else if (op % 2) {
                e.Need(1);
                got = e.Bypass();
                want = ref.Bypass();
            } else {
                const uint32_t n = 1 + rng() % 16;
                e.Refill();
                got = e.BypassBlock(n);
                want = 0;
                for (uint32_t k = 0; k < n; ++k) want = want << 1 | ref.Bypass();
            }
            ASSERT_EQ(got, want) << "case " << c.seed << " bin " << i;
            ASSERT_EQ(e.range, ref.range) << "case " << c.seed << " bin " << i;
            ASSERT_EQ(e.value >> e.bits, ref.offset) << "case " << c.seed << " bin " << i;
            // The engine takes the window back at times, as between two blocks.
            e.Store(d.parser);
            ASSERT_EQ(d.parser.Position(), ref.pos) << "case " << c.seed << " bin " << i;
            if (rng() % 8 == 0) e = CabacBins(d.parser);
        }
    }
}

TEST(CabacEngine, InitSkipsToTheByteBoundaryAndAttachJoinsTheNineBits) {
    // Three bits of anything, the rest of the byte, then 9 bits of codIOffset 0x155.
    std::vector<uint8_t> bytes = {0xE7, 0xAA, 0xC0, 0x12, 0x34, 0x56};
    StreamReader r;
    r.start = bytes.data();
    r.length = uint32_t(bytes.size());
    ExpGolomb_Parser::InitReader(&r);
    ExpGolomb_Parser::ReadBits(3, &r);
    CABAC_Parser p;
    p.Init(&r);
    EXPECT_EQ(p.held_offset, 0x155u);
    EXPECT_EQ(p.codIRange, 510u);
    StreamReader before = r;
    p.AttachBitReader(&r);
    EXPECT_GE(p.bit_count, 16);
    EXPECT_LE(p.bit_count, 23);
    EXPECT_EQ(p.value >> p.bit_count, 0x155u);
    EXPECT_EQ(p.Position(), 8 + 9);
    // Giving the position straight back restores where Init left the reader.
    p.DetachBitReader(&r);
    EXPECT_EQ(ExpGolomb_Parser::Position(&r), ExpGolomb_Parser::Position(&before));
    EXPECT_EQ(ExpGolomb_Parser::ReadBits(16, &r), ExpGolomb_Parser::ReadBits(16, &before));
}

TEST(CabacEngine, TerminateOneLeavesTheWindowAndLowersTheRange) {
    CabacEncoder enc;
    enc.EncodeTerminate(1);
    std::vector<uint8_t> bytes = enc.Bytes();
    EngineOver d(bytes.data(), uint32_t(bytes.size()));
    int32_t bits = d.parser.bit_count;
    EXPECT_EQ(d.parser.DecodeTerminate(), 1u);
    EXPECT_EQ(d.parser.codIRange, 508u);
    EXPECT_EQ(d.parser.bit_count, bits);
}

TEST(CabacEngine, PcmSamplesBetweenTwoArithmeticRuns) {
    std::mt19937 rng(7);
    CABAC_Parser init;
    init.InitContexts(26, 0, 2);
    ContextState ctx[kCabacStateCount];
    std::copy(std::begin(init.ctx_state), std::end(init.ctx_state), ctx);
    for (int trial = 0; trial < 50; ++trial) {
        CabacEncoder enc;
        ContextState ectx[kCabacStateCount];
        std::copy(std::begin(ctx), std::end(ctx), ectx);
        std::vector<uint32_t> bins(rng() % 40), bins2(rng() % 40 + 1);
        for (auto& b : bins) b = rng() & 1, enc.EncodeDecision(&ectx[5], b);
        enc.EncodeTerminate(1);  // mb_type I_PCM
        enc.AlignWithZeros();    // pcm_alignment_zero_bit
        std::vector<uint8_t> samples(384);
        for (auto& s : samples) s = uint8_t(rng()), enc.PutBits(s, 8);
        enc.InitEncoder();
        for (auto& b : bins2) b = rng() & 1, enc.EncodeDecision(&ectx[6], b);
        enc.EncodeTerminate(1);
        const int64_t stop_bit_end = enc.BitCount();
        enc.AlignWithZeros();
        std::vector<uint8_t> bytes = enc.Bytes();

        GuardedBuffer buf(bytes);
        EngineOver d(buf.data(), buf.size());
        std::copy(std::begin(ctx), std::end(ctx), d.parser.ctx_state);
        for (uint32_t b : bins) ASSERT_EQ(uint32_t(d.parser.DecodeDecision(&d.parser.ctx_state[5])), b);
        ASSERT_EQ(d.parser.DecodeTerminate(), 1u);
        d.parser.DetachBitReader(&d.reader);
        ExpGolomb_Parser::ByteAlign(&d.reader);
        for (uint8_t s : samples) ASSERT_EQ(ExpGolomb_Parser::ReadBits(8, &d.reader), s);
        d.parser.Init(&d.reader);
        d.parser.ResetSliceState();
        d.parser.AttachBitReader(&d.reader);
        for (uint32_t b : bins2) ASSERT_EQ(uint32_t(d.parser.DecodeDecision(&d.parser.ctx_state[6])), b);
        EXPECT_EQ(d.parser.DecodeTerminate(), 1u);
        EXPECT_EQ(d.parser.Position(), stop_bit_end);
        EXPECT_FALSE(d.parser.Overrun());
    }
}

// preCtxState = clip(1, 126, ((m * clip(0, 51, SliceQP)) >> 4) + n).
TEST(CabacContextInit, StatesFollowThePreCtxStateRule) {
    struct Case {
        int state;  // in the parser's layout
        int column_kind, idc, qp;
        int pState, mps;
    };
    const Case cases[] = {
        // ctxIdx 179 (last frame, cat 0, position 13) and 193 (cat 1, position 12) hold
        // (0, 0) at cabac_init_idc 1: preCtxState 1 at any QP.
        {kCtxSigFrame + 16 + 13, 0, 1, 0, 62, 0},
        {kCtxSigFrame + 16 + 13, 0, 1, 51, 62, 0},
        {kCtxSigFrame + 32 + 16 + 12, 0, 1, 37, 62, 0},
        // ctxIdx 60 (0, 41): QP-independent, preCtxState 41.
        {kCtxMbQpDelta, 2, 0, 0, 22, 0},
        // ctxIdx 3 (20, -15) at QP 51: (1020 >> 4) - 15 = 48.
        {kCtxMbTypeI, 2, 0, 51, 15, 0},
        // ctxIdx 11 (23, 33) at QP 26: (598 >> 4) + 33 = 70.
        {kCtxMbSkipP, 0, 0, 26, 6, 1},
        // ctxIdx 30 idc 0 (-46, 127) at QP 51: (-2346 >> 4) + 127 = -147 + 127 -> 1.
        {kCtxMbTypeBBins, 1, 0, 51, 62, 0},
        // ctxIdx 6 (-28, 127) at QP 0: n = 127 clipped to 126.
        {kCtxMbTypeIBins, 2, 0, 0, 62, 1},
        // SliceQP outside 0..51 is clipped: ctxIdx 3 at QP 60 acts as 51.
        {kCtxMbTypeI, 2, 0, 60, 15, 0},
    };
    for (const Case& c : cases) {
        CABAC_Parser p;
        EXPECT_EQ(p.InitContexts(c.qp, uint32_t(c.idc), c.column_kind), 0);
        EXPECT_EQ(p.ctx_state[c.state] >> 2, c.pState) << "state " << c.state << " qp " << c.qp;
        EXPECT_EQ((p.ctx_state[c.state] >> 1) & 1, c.mps) << "state " << c.state;
        EXPECT_EQ(p.ctx_state[c.state] & 1, c.mps) << "state " << c.state;
    }
}

TEST(CabacContextInit, SharedIntraSuffixStatesMatchBothElements) {
    // States 24..26 serve ctxIdx 18..20 (P) and 33..35 (B): their pairs coincide.
    for (uint32_t idc = 0; idc < 3; ++idc) {
        for (int qp : {0, 20, 40, 51}) {
            CABAC_Parser p, b;
            p.InitContexts(qp, idc, 0);
            b.InitContexts(qp, idc, 1);
            for (int s = kCtxMbTypePSuffix + 1; s <= kCtxMbTypePSuffix + 3; ++s)
                EXPECT_EQ(p.ctx_state[s], b.ctx_state[s]);
        }
    }
}

// --- damaged input ---

TEST(CabacDamage, ForbiddenOffsetAndBadInitIdcAreReported) {
    std::vector<uint8_t> ones = {0xFF, 0xFF, 0x00, 0x00};  // codIOffset 511
    EngineOver d(ones.data(), uint32_t(ones.size()));
    EXPECT_TRUE(d.parser.Overrun());

    std::vector<uint8_t> ok = {0x00, 0x00, 0x00, 0x00};
    EngineOver e(ok.data(), uint32_t(ok.size()));
    EXPECT_FALSE(e.parser.Overrun());
    EXPECT_EQ(e.parser.InitContexts(26, 3, 0), -1);
    EXPECT_TRUE(e.parser.Overrun());
}

TEST(CabacDamage, DecodingPastTheEndReadsNothingOutsideAndReportsOverrun) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> bytes(1 + rng() % 24);
        for (auto& b : bytes) b = uint8_t(trial % 3 == 0 ? 0xFF : trial % 3 == 1 ? 0x00
                                                                                 : rng());
        bytes[0] &= 0x7F;  // keep codIOffset legal
        GuardedBuffer buf(bytes);
        EngineOver d(buf.data(), buf.size());
        d.parser.InitContexts(int(rng() % 52), rng() % 3, int(rng() % 3));
        int16_t coeffs[64] = {};
        int32_t dequant[64];
        for (auto& q : dequant) q = 16;
        int16_t mvd_cache[2 * 40 * 2] = {};
        int8_t ref_cache[40] = {}, direct_cache[40] = {};
        int16_t mvd[2];
        uint8_t scan[64];
        for (int i = 0; i < 64; ++i) scan[i] = uint8_t(i);
        // Every element decoder and residual routine, far past the end of the data.
        for (int round = 0; round < 40; ++round) {
            CABAC_Parser& p = d.parser;
            p.DecodeMbSkipFlag(1, 1, nullptr, round & 1);
            p.DecodeMbType(1, 0, nullptr, round % 3);
            p.DecodeSubMbType(nullptr, round & 1);
            p.DecodeRefIdx(ref_cache, direct_cache, nullptr, 1, uint32_t(round % 16));
            p.DecodeMvd(mvd_cache, uint32_t(round & 1), mvd, uint32_t(round % 16));
            p.DecodeCodedBlockPattern(0x3F, 0x0F);
            p.DecodeMbQpDelta();
            p.DecodeIntraPredMode();
            p.DecodeIntraChromaPredMode(1, 1);
            p.first_scan_index = 0;
            CabacResidual4x4(&p, coeffs, scan, dequant, p.SigContexts(2, 0), p.LevelContexts(2));
            CabacResidual8x8Field(&p, coeffs, scan, dequant);
            p.first_scan_index = 12;
            CabacResidualDc(&p, coeffs, scan, p.SigContexts(3, 1), p.LevelContexts(3));
            p.DecodeEndOfSlice(nullptr, 1);
        }
        EXPECT_TRUE(d.parser.Overrun()) << "trial " << trial;
    }
}

}  // namespace
