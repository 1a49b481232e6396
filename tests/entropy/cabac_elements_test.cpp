/*
 * Round-trips CABAC syntax elements: a test encoder writes them with chosen neighbour inputs, and
 * CABAC_Parser must read the same values back from the same inputs. ElementSequence queues paired
 * encode and decode closures, encodes the whole queue into one stream, then replays it through a
 * Decoder. Both sides adapt as they go, so order matters and one wrong bin or context disturbs
 * what follows. Closing checks on the end-of-slice bin and the bit position catch a decoder that
 * returned correct values but consumed the wrong amount. The other tests pin down edge values,
 * I_PCM endings, the QP delta context, look-ahead and bounded parsing of damaged data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "entropy/block_cache_pos.h"
#include "entropy/cabac_engine.h"
#include "support/cabac_encoder.h"
#include "support/guarded_buffer.h"

namespace {

// Owns the bytes, the reader over them and the parser set up from that reader. reader.start points
// into buf, so a copied Decoder would still refer to the original's storage; build it in place.
struct Decoder {
    Decoder(const std::vector<uint8_t>& bytes, int32_t qp, uint32_t idc, int32_t kind)
        : buf(bytes) {
        reader.start = buf.data();
        reader.length = buf.size();
        ExpGolomb_Parser::InitReader(&reader);
        parser.Init(&reader);
        // qp, idc and kind must equal the values given to the encoder's constructor. Other values
        // would start the contexts in different states, and decoding would drift away from what
        // was written.
        parser.InitContexts(qp, idc, kind);
        parser.ResetSliceState();
        parser.AttachBitReader(&reader);
    }
    GuardedBuffer buf;
    StreamReader reader;
    CABAC_Parser parser;
};

// One syntax element: written by the encoder, read back by the decoder with the same
// neighbour inputs; the check compares what was read with what was written.
struct Element {
    const char* name;
    std::function<void(CabacElementEncoder&)> encode;
    std::function<bool(CABAC_Parser&, StreamReader&)> decode_matches;
};

// Random neighbour caches around block k, as the macroblock layer lays them out.
struct Caches {
    int8_t ref[40];
    int8_t direct[40];
    int16_t mvd[2 * 40 * 2];
};

// After an I_PCM mb_type the encoder flushes and restarts after the (here empty)
// samples; the decoder gives the position to the reader and takes it back.
void EncoderPcmRestart(CabacElementEncoder& e) {
    e.enc.AlignWithZeros();
    e.enc.InitEncoder();
    // An I_PCM macroblock counts as having a zero QP delta, so the next MbQpDelta must pick its
    // first context on that basis, in step with the decoder's ResetSliceState.
    e.prev_mb_qp_delta = 0;
}
// The order matters: detaching hands the position back to the reader, aligning skips the zero
// padding, and only then can Init start the arithmetic decoder on the right byte. InitContexts is
// not called, because H.264 keeps the adapted contexts across I_PCM. The constant true result lets
// callers chain this after a successful comparison.
bool DecoderPcmRestart(CABAC_Parser& p, StreamReader& rd) {
    p.DetachBitReader(&rd);
    ExpGolomb_Parser::ByteAlign(&rd);
    p.Init(&rd);
    p.ResetSliceState();
    p.AttachBitReader(&rd);
    return true;
}

// A seed fixes the whole sequence of kinds and values, so a failure can be reproduced from the
// seed in the trace.
class ElementSequence {
public:
    explicit ElementSequence(uint32_t seed) : rng_(seed) {}

    uint32_t U(uint32_t n) { return rng_() % n; }
    // Both ends are inclusive: Range(-2, 3) is -2 + U(6), giving -2 to 3.
    int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(U(uint32_t(hi - lo + 1))); }

    // Appends one random element of the given kind (0..15).
    void Add(int kind, int32_t slice_kind) {
        const uint32_t a = U(2), b = U(2);
        switch (kind) {
        case 0: {
            uint32_t skipped = U(2);
            bool bs = slice_kind == 1;
            Push(
                "mb_skip_flag", [=](auto& e) { e.MbSkipFlag(skipped, a, b, bs); },
                [=](auto& p, auto& rd) { return p.DecodeMbSkipFlag(a, b, nullptr, slice_kind) == 1 - skipped; });
            break;
        }
        case 1: {
            uint32_t v = U(26);
            Push(
                "mb_type I", [=](auto& e) { e.MbTypeI(v, a, b); if (v == 25) EncoderPcmRestart(e); },
                [=](auto& p, auto& rd) {
                    // The restart runs only when the type matched and is 25, I_PCM. It has to
                    // happen inside this element, since the next one is already encoded in the
                    // restarted stream.
                    return p.DecodeMbType_I(a, b) == v && (v != 25 || DecoderPcmRestart(p, rd));
                });
            break;
        }
        case 2: {
            uint32_t v = U(30);
            // The replacement range is 5 to 30, so 30, I_PCM in a P slice, is reached only through
            // this line.
            if (v == 4) v = 5 + U(26);  // P_8x8ref0 has no CABAC binarisation
            Push(
                "mb_type P", [=](auto& e) { e.MbTypeP(v); if (v == 30) EncoderPcmRestart(e); },
                [=](auto& p, auto& rd) {
                    // The decoder numbers P types one higher than the encoder: 3 is returned as 4
                    // and 30 as 31. B types below come back unchanged.
                    return p.DecodeMbType(a, b, nullptr, 0) == v + 1 && (v != 30 || DecoderPcmRestart(p, rd));
                });
            break;
        }
        case 3: {
            uint32_t v = U(49);
            Push(
                "mb_type B", [=](auto& e) { e.MbTypeB(v, a, b); if (v == 48) EncoderPcmRestart(e); },
                [=](auto& p, auto& rd) {
                    return p.DecodeMbType(a, b, nullptr, 1) == v && (v != 48 || DecoderPcmRestart(p, rd));
                });
            break;
        }
        case 4: {
            uint32_t v = U(4), w = U(13);
            Push(
                "sub_mb_type", [=](auto& e) { e.SubMbTypeP(v), e.SubMbTypeB(w); },
                [=](auto& p, auto& rd) { return p.DecodeSubMbTypeP() == v && p.DecodeSubMbType(nullptr, 1) == w; });
            break;
        }
        case 5: {
            uint32_t v = U(2), w = U(2);
            Push(
                "field / transform flags", [=](auto& e) { e.MbFieldFlag(v, a, b), e.Transform8x8Flag(w, b, a); },
                [=](auto& p, auto& rd) {
                    return p.DecodeMbFieldFlag(a, b) == v && p.DecodeTransformSize8x8Flag(b, a) == w;
                });
            break;
        }
        case 6: {
            int32_t v = Range(-1, 7);
            uint32_t c = U(4);
            Push(
                "intra modes", [=](auto& e) { e.IntraPredMode(v), e.IntraChromaPredMode(c, a, b); },
                [=](auto& p, auto& rd) {
                    return p.DecodeIntraPredMode() == v && p.DecodeIntraChromaPredMode(a, b) == c;
                });
            break;
        }
        case 7: {
            uint32_t k = U(16), p = BlockCachePos[k];
            Caches c = {};
            c.ref[p - 1] = int8_t(Range(-2, 3));
            c.ref[p - 8] = int8_t(Range(-2, 3));
            c.direct[p - 1] = int8_t(U(2));
            c.direct[p - 8] = int8_t(U(2));
            // Three draws in four stay within 0 to 3, and the rest reach up to 39 to exercise long
            // unary codes.
            uint32_t v = U(4) ? U(4) : U(40);
            bool bs = slice_kind == 1;
            // A neighbour counts only if its reference index is above zero and, in a B slice, it
            // is not direct. With ref 2 and direct 1, ca is 0 in a B slice but 1 otherwise. The
            // expectation is worked out here, independently of the parser's own cache lookup.
            uint32_t ca = c.ref[p - 1] > 0 && !(bs && c.direct[p - 1]);
            uint32_t cb = c.ref[p - 8] > 0 && !(bs && c.direct[p - 8]);
            Push(
                "ref_idx", [=](auto& e) { e.RefIdx(v, ca, cb); },
                [=](auto& d, auto& rd) { return d.DecodeRefIdx(c.ref, c.direct, nullptr, slice_kind, k) == v; });
            break;
        }
        case 8: {
            uint32_t k = U(16), p = BlockCachePos[k], list = U(2);
            Caches c = {};
            for (int comp = 0; comp < 2; ++comp) {
                c.mvd[(list * 40 + p - 1) * 2 + comp] = int16_t(Range(-40, 40));
                c.mvd[(list * 40 + p - 8) * 2 + comp] = int16_t(Range(-40, 40));
                // The other list's entries must not matter.
                c.mvd[((1 - list) * 40 + p - 1) * 2 + comp] = int16_t(Range(-999, 999));
            }
            int32_t v[2];
            for (auto& x : v) x = U(3) == 0 ? Range(-30000, 30000) : Range(-20, 20);
            // The context class depends on the sum of the neighbours' magnitudes, taken per
            // component: a left value of -5 and an upper value of 7 give 12, not 2.
            int32_t sum[2];
            for (int comp = 0; comp < 2; ++comp)
                sum[comp] = std::abs(c.mvd[(list * 40 + p - 1) * 2 + comp]) +
                            std::abs(c.mvd[(list * 40 + p - 8) * 2 + comp]);
            Push(
                "mvd", [=](auto& e) { e.MvdComponent(v[0], sum[0], 0), e.MvdComponent(v[1], sum[1], 1); },
                [=](auto& d, auto& rd) {
                    int16_t out[2];
                    d.DecodeMvd(c.mvd, list, out, k);
                    return out[0] == v[0] && out[1] == v[1];
                });
            break;
        }
        case 9: {
            uint32_t cbp = U(48), top = U(64), left = U(64);
            Push(
                "coded_block_pattern", [=](auto& e) { e.CodedBlockPattern(cbp, top, left); },
                [=](auto& p, auto& rd) { return p.DecodeCodedBlockPattern(top, left) == cbp; });
            break;
        }
        case 10: {
            int32_t v = U(3) ? Range(-3, 3) : Range(-26, 25);
            Push(
                "mb_qp_delta", [=](auto& e) { e.MbQpDelta(v); },
                [=](auto& p, auto& rd) { return p.DecodeMbQpDelta() == v && p.prev_mb_qp_delta == v; });
            break;
        }
        case 11: {
            // Category 4 uses blocks 16 to 23, category 3 uses 0 or 1, and the others use 0 to 15.
            uint32_t cat = U(5), block = cat == 4 ? 16 + U(8) : cat == 3 ? U(2)
                                                                         : U(16);
            uint32_t wa = U(512), wb = U(512), v = U(2);
            uint8_t cache[48] = {};
            uint32_t p = BlockCachePos[block];
            cache[p - 1] = uint8_t(U(2));
            cache[p - 8] = uint8_t(U(2));
            // The increment is left + 2 * above. Category 0 takes the flags from bit 8 of the
            // neighbour words and category 3 from bit 7 - block, so block 1 reads bit 6; the rest
            // use the cache. With the left flag clear and the upper one set, the result is 2. Note
            // that the decoder takes the upper word, wb, before the left one.
            uint32_t inc = cat == 0   ? ((wa >> 8) & 1) + 2 * ((wb >> 8) & 1)
                           : cat == 3 ? ((wa >> (7 - block)) & 1) + 2 * ((wb >> (7 - block)) & 1)
                                      : cache[p - 1] + 2u * cache[p - 8];
            Push(
                "coded_block_flag", [=](auto& e) { e.CodedBlockFlag(v, cat, inc); },
                [=](auto& d, auto& rd) { return d.DecodeCodedBlockFlag(wb, wa, cache, int(cat), int(block)) == v; });
            break;
        }
        default:
            Push(
                "end_of_slice_flag 0", [](auto& e) { e.EndOfSlice(0); },
                [](auto& p, auto& rd) { return p.DecodeEndOfSlice(nullptr, 1) == 0 && p.DecodeEndOfSlice(nullptr, 0) == 0; });
            break;
        }
    }

    // Encodes everything, ends the slice, decodes it back; fails at the first mismatch.
    void RoundTrip(int32_t qp, uint32_t idc, int32_t slice_kind) {
        CabacElementEncoder enc(qp, idc, slice_kind);
        for (auto& el : elements_) el.encode(enc);
        enc.EndOfSlice(1);
        // Taken before alignment, so the final position comparison excludes the padding bits.
        const int64_t end = enc.enc.BitCount();
        enc.enc.AlignWithZeros();
        Decoder d(enc.enc.Bytes(), qp, idc, slice_kind);
        // Stopping at the first mismatch matters because later values would be noise. The message
        // also names the preceding element, since one that consumed too much or too little may
        // show up only in its successor.
        for (size_t i = 0; i < elements_.size(); ++i)
            ASSERT_TRUE(elements_[i].decode_matches(d.parser, d.reader))
                << elements_[i].name << " #" << i << " after " << (i ? elements_[i - 1].name : "-");
        EXPECT_EQ(d.parser.DecodeEndOfSlice(nullptr, 1), 1u);
        EXPECT_EQ(d.parser.Position(), end);
        EXPECT_FALSE(d.parser.Overrun());
    }

private:
    void Push(const char* name, std::function<void(CabacElementEncoder&)> e,
              std::function<bool(CABAC_Parser&, StreamReader&)> d) {
        elements_.push_back({name, std::move(e), std::move(d)});
    }
    std::mt19937 rng_;
    std::vector<Element> elements_;
};

TEST(CabacElements, EveryBinarisationRoundTripsForRandomValues) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        ElementSequence seq(seed);
        int32_t slice_kind = int32_t(seed % 3);
        for (int i = 0; i < 400; ++i) seq.Add(int(seq.U(13)), slice_kind);
        SCOPED_TRACE(seed);
        // Seeds 1 to 52 cover QP 1 to 51 and then 0, so every QP is used at least once.
        seq.RoundTrip(int32_t(seed % 52), seed % 3, slice_kind);
        // ASSERT_TRUE returns only from RoundTrip, so the loop has to check for the failure
        // itself.
        if (HasFatalFailure()) return;
    }
}

TEST(CabacElements, MvdAndRefIdxEdgeValuesRoundTrip) {
    // Where the mvd binarisation changes shape: the prefix ends below 9 or saturates
    // there, the suffix's unary part grows a bin at 17, 33, 65, 129, ..., and the
    // largest magnitudes carry 14 suffix bits; each with every bin-0 context class.
    // clang-format off
    const int32_t values[] = {0, 1, -1, 2, -3, 4, 8, -8, 9, -9, 10, 16, -17, 32, -33, 64, 65,
                              -128, 129, 999, 4105, -4106, 16383, -16384, 32767, -32768};
    // clang-format on
    const int32_t sums[] = {0, 2, 3, 32, 33, 400};
    const uint32_t refs[] = {0, 1, 2, 3, 4, 15, 31};
    for (int32_t slice_kind = 0; slice_kind < 2; ++slice_kind) {
        for (int32_t sum : sums) {
            SCOPED_TRACE(testing::Message() << "slice kind " << slice_kind << ", sum " << sum);
            int16_t mvd_cache[2 * 40 * 2] = {};
            int8_t ref[40] = {}, direct[40] = {};
            const uint32_t k = 5, p = BlockCachePos[k];
            for (int comp = 0; comp < 2; ++comp) {
                // Splits the sum over two neighbours of opposite sign: 33 becomes -16 and 17,
                // whose magnitudes add up to 33 again. Entries start at 40 because the test
                // decodes list 1.
                mvd_cache[(40 + p - 1) * 2 + comp] = int16_t(-(sum / 2));
                mvd_cache[(40 + p - 8) * 2 + comp] = int16_t(sum - sum / 2);
            }
            // The same sums also drive the ref_idx contexts: up to 2 neither neighbour counts,
            // from 3 to 32 the left one does, and above 32 both do. direct stays zero, so B slices
            // suppress neither.
            ref[p - 1] = int8_t(sum > 2);
            ref[p - 8] = int8_t(sum > 32);
            CabacElementEncoder enc(27, 1, slice_kind);
            // Each value in both components and between ref_idx, so it meets varied
            // leftover window bits and adapted states.
            const size_t n = std::size(values);
            for (size_t i = 0; i < n; ++i) {
                enc.MvdComponent(values[i], sum, 0);
                // The second component walks the table backwards, so the first pair is 0 with
                // -32768, and short and long codes follow each other.
                enc.MvdComponent(values[n - 1 - i], sum, 1);
                enc.RefIdx(refs[i % std::size(refs)], sum > 2, sum > 32);
            }
            enc.EndOfSlice(1);
            const int64_t end = enc.enc.BitCount();
            enc.enc.AlignWithZeros();
            Decoder d(enc.enc.Bytes(), 27, 1, slice_kind);
            for (size_t i = 0; i < n; ++i) {
                int16_t out[2];
                d.parser.DecodeMvd(mvd_cache, 1, out, k);
                ASSERT_EQ(out[0], values[i]) << "#" << i;
                ASSERT_EQ(out[1], values[n - 1 - i]) << "#" << i;
                ASSERT_EQ(d.parser.DecodeRefIdx(ref, direct, nullptr, slice_kind, k), refs[i % std::size(refs)])
                    << "#" << i;
            }
            EXPECT_EQ(d.parser.DecodeEndOfSlice(nullptr, 1), 1u);
            EXPECT_EQ(d.parser.Position(), end);
        }
    }
}

// The bit count is taken straight after mb_type, with no end-of-slice bin, so the expected
// position is exactly where that element ends.
TEST(CabacElements, PcmMbTypesEndWithOneTerminateBin) {
    struct Case {
        int32_t slice_kind;
        uint32_t standard_value;
        uint32_t result;
    } cases[] = {{2, 25, 25}, {0, 30, 31}, {1, 48, 48}};
    for (const Case& c : cases) {
        CabacElementEncoder enc(28, 0, c.slice_kind);
        if (c.slice_kind == 2) enc.MbTypeI(c.standard_value, 1, 0);
        if (c.slice_kind == 0) enc.MbTypeP(c.standard_value);
        if (c.slice_kind == 1) enc.MbTypeB(c.standard_value, 0, 1);
        const int64_t end = enc.enc.BitCount();
        enc.enc.AlignWithZeros();
        Decoder d(enc.enc.Bytes(), 28, 0, c.slice_kind);
        EXPECT_EQ(d.parser.DecodeMbType(c.slice_kind == 2 ? 1 : 0, c.slice_kind == 1 ? 1 : 0,
                                        nullptr, c.slice_kind),
                  c.result);
        // Nothing after the terminate bin was consumed: the samples start here.
        EXPECT_EQ(d.parser.Position(), end);
    }
}

// Each delta before a reset is non-zero, so a missed reset would leave a visible 3 or -2 behind
// and select a different context for the next delta than the encoder used.
TEST(CabacElements, SkipAndEmptyCbpResetTheQpDeltaContext) {
    CabacElementEncoder enc(30, 0, 0);
    enc.MbQpDelta(3);
    enc.MbSkipFlag(1, 0, 0, false);
    enc.MbQpDelta(-2);
    enc.CodedBlockPattern(0, 0, 0);
    enc.MbQpDelta(1);
    enc.EndOfSlice(1);
    Decoder d(enc.enc.Bytes(), 30, 0, 0);
    EXPECT_EQ(d.parser.DecodeMbQpDelta(), 3);
    EXPECT_EQ(d.parser.DecodeMbCodedP(0, 0), 0u);
    EXPECT_EQ(d.parser.prev_mb_qp_delta, 0);
    EXPECT_EQ(d.parser.DecodeMbQpDelta(), -2);
    EXPECT_EQ(d.parser.DecodeCodedBlockPattern(0, 0), 0u);
    EXPECT_EQ(d.parser.prev_mb_qp_delta, 0);
    EXPECT_EQ(d.parser.DecodeMbQpDelta(), 1);
    EXPECT_EQ(d.parser.DecodeEndOfSlice(nullptr, 1), 1u);
}

TEST(CabacElements, BottomFieldFlagLookAheadLeavesTheDecoderUntouched) {
    for (uint32_t bottom_skipped = 0; bottom_skipped < 2; ++bottom_skipped) {
        CabacElementEncoder enc(26, 1, 1);
        enc.MbSkipFlag(bottom_skipped, 1, 0, true);
        if (!bottom_skipped) enc.MbFieldFlag(1, 0, 1);
        enc.EndOfSlice(1);
        Decoder d(enc.enc.Bytes(), 26, 1, 1);
        // A non-zero start makes the one permitted change visible: the peek clears this delta when
        // the bottom macroblock is skipped and leaves 5 when it is not.
        d.parser.prev_mb_qp_delta = 5;
        CABAC_Parser before = d.parser;
        uint32_t flag = d.parser.PeekBottomMbFieldFlag(1, 0, 1, 0, 0, 1);
        EXPECT_EQ(flag, bottom_skipped ? 0u : 1u);
        EXPECT_EQ(d.parser.value, before.value);
        EXPECT_EQ(d.parser.bit_count, before.bit_count);
        EXPECT_EQ(d.parser.next_byte, before.next_byte);
        EXPECT_EQ(d.parser.codIRange, before.codIRange);
        // Decoding bins ahead adapts their contexts, so restoring the arithmetic state alone is
        // not enough; the whole table must match as well.
        EXPECT_EQ(0, std::memcmp(d.parser.ctx_state, before.ctx_state, sizeof before.ctx_state));
        EXPECT_EQ(d.parser.prev_mb_qp_delta, bottom_skipped ? 0 : 5);
        // The stream then decodes again from the same place.
        EXPECT_EQ(d.parser.DecodeMbCodedB(1, 0), 1 - bottom_skipped);
        if (!bottom_skipped) {
            EXPECT_EQ(d.parser.DecodeMbFieldFlag(0, 1), 1u);
        }
        EXPECT_EQ(d.parser.DecodeEndOfSlice(nullptr, 1), 1u);
    }
}

TEST(CabacDamage, UnboundedPrefixesStopOnAllOneBins) {
    // A window that keeps decoding ones (all-FF data after a legal start): the unary
    // tails stop at 52, the mvd suffix and the level suffix at their bounds.
    std::vector<uint8_t> bytes(64, 0xFF);
    // CABAC starts with a 9-bit offset that must be below the initial range of 510. 0x7F followed
    // by 0xFF gives 255, whereas all ones would give 511.
    bytes[0] = 0x7F;
    Decoder d(bytes, 26, 0, 1);
    for (auto& s : d.parser.ctx_state) s = ContextState((62 << 2) | 2 | 1);  // MPS 1, sure
    // The calls share one stream and one context table, each continuing where the last stopped, so
    // the checks are bounds rather than exact values.
    EXPECT_LE(d.parser.DecodeUnaryTail(&d.parser.ctx_state[kCtxRefIdx + 4]), 52u);
    int32_t q = d.parser.DecodeMbQpDelta();
    // The standard's signed mapping alternates signs, so 52 one bins stand for -26 and 53 for 27,
    // which sets these limits.
    EXPECT_GE(q, -26);
    EXPECT_LE(q, 27);
    int8_t ref[40] = {}, direct[40] = {};
    EXPECT_LE(d.parser.DecodeRefIdx2(ref, direct, 1, 0), 53u);
    int16_t mvd_cache[160] = {}, out[2];
    d.parser.DecodeMvd(mvd_cache, 0, out, 3);
    // No particular vector is expected; what matters is that the call returns and leaves the bit
    // counter within 0 to 23.
    EXPECT_LE(d.parser.bit_count, 23);
    EXPECT_GE(d.parser.bit_count, 0);
}

}  // namespace
