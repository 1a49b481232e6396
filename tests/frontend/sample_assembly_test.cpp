// The software and accelerated sample roads against the recording decoder fakes: the
// units that reach the decoder seam, whatever the cuts of the samples, with the time
// and skip level of the sample in which each unit began; requests, end units, prefix
// units, failures of the decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/h264_mgr.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/fakes/front_end_fixture.h"
#include "support/guarded_buffer.h"
#include "support/parameter_set_units.h"
#include "support/sample_feeder.h"
#include "support/scoped_trace.h"
#include "tools/access_unit_splitter.h"

namespace {

// The x264 corpus stream of the cut tests: access unit delimiters, buffering-period and
// picture-timing SEI, filler data, four- and three-byte start codes.
constexpr const char* kCutStream = "main_cavlc_hrd_cbr_filler_aud.264";

using Seam = std::vector<UnitBytes>;

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(uint8_t(x));
    return v;
}

class Assembly : public FrontEndTest {
protected:
    // Feeds the pieces, then ends the stream; the seam it produced.
    Seam Run(const std::vector<uint8_t>& stream, const std::vector<StreamPiece>& pieces) {
        Fakes().units.clear();
        FeedPieces(mgr, stream, pieces);
        FeedRequest(mgr, kRequestEndOfStream);
        Seam seam = SeamOf(Fakes().units);
        mgr->ReSetDecoder(0);
        return seam;
    }
};

TEST_F(Assembly, AnyCutOfTheSamplesGivesTheSameUnitsAtTheSeam) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> stream = ReadStreamFile(kCutStream);
    ASSERT_FALSE(stream.empty());
    const Seam expected = UnitsFromFirstIdr(stream);
    ASSERT_GT(expected.size(), 60u);

    struct Case {
        const char* name;
        std::vector<StreamPiece> pieces;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", PiecesAt(stream.size(), {})});
    std::vector<size_t> au_cuts;
    for (const ByteRange& au : SplitAccessUnits(stream.data(), stream.size()))
        if (au.offset) au_cuts.push_back(au.offset);
    cases.push_back({"access units", PiecesAt(stream.size(), au_cuts)});
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        cases.push_back({"1 to 7 bytes", RandomPieces(stream.size(), 1, 7, seed)});
        cases.push_back({"1 byte to 64 KiB", RandomPieces(stream.size(), 1, 65536, seed)});
        cases.push_back({"1 to 300 bytes", RandomPieces(stream.size(), 1, 300, seed)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seam seam = Run(stream, c.pieces);
        ASSERT_EQ(seam.size(), expected.size());
        for (size_t i = 0; i < seam.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seam[i].first, expected[i].first);
            ASSERT_EQ(seam[i].second, expected[i].second);
        }
    }
}

TEST_F(Assembly, EachUnitCarriesTheTimeAndSkipLevelOfTheSampleItsHeaderArrivedIn) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> stream = ReadStreamFile(kCutStream);
    const std::vector<ByteRange> nals = FindNalUnits(stream.data(), stream.size());
    // Units from the first IDR slice on (the replayed SPS and PPS come first).
    size_t first = 0;
    while ((stream[nals[first].offset + 3] & 31) != 5) ++first;
    // A start code whose neighbours are all of one type: the 11th unit after the IDR
    // slice; the cuts around it fall at each of its bytes.
    size_t probe = first + 11;
    while ((stream[nals[probe].offset + 3] & 31) == 6) ++probe;
    const size_t s = nals[probe].offset;  // its 00 00 01
    const std::vector<std::vector<size_t>> cut_table = {
        {s - 1},                   // ... 00 | 00 00 01 hh
        {s},                       // 00 | 00 01 hh (or ... | 00 00 01 hh)
        {s + 1},                   // 00 00 | 01 hh
        {s + 2},                   // 00 00 01 | hh
        {s + 3},                   // hh in the earlier sample, payload in the later
        {s + 4},                   // header and first payload byte in the earlier sample
        {s, s + 1, s + 2, s + 3},  // every byte of the start code in its own sample
    };
    for (const std::vector<size_t>& cuts : cut_table) {
        SCOPED_TRACE(int64_t(cuts.front()) - int64_t(s));
        const std::vector<StreamPiece> pieces = PiecesAt(stream.size(), cuts);
        Fakes().units.clear();
        FeedPieces(mgr, stream, pieces);
        FeedRequest(mgr, kRequestEndOfStream);
        std::vector<SeamUnit> units;
        for (const SeamUnit& u : Fakes().units)
            if (!u.bytes.empty()) units.push_back(u);
        // Replayed SPS and PPS, then the units from the IDR slice on (SEI dropped).
        size_t k = 2;
        for (size_t n = first; n < nals.size(); ++n) {
            const size_t header = nals[n].offset + 3;
            if ((stream[header] & 31) == 6) continue;
            ASSERT_LT(k, units.size());
            const StreamPiece& p = PieceHolding(pieces, header);
            EXPECT_EQ(units[k].time, p.time) << "unit " << n;
            EXPECT_EQ(units[k].skip_level, p.skip_level) << "unit " << n;
            ++k;
        }
        EXPECT_EQ(k, units.size());
        mgr->ReSetDecoder(0);
    }
}

TEST_F(Assembly, RandomCutsKeepEveryUnitsSampleTimeAndSkipLevel) {
    Configure(kModeDxva2);
    const std::vector<uint8_t> stream = ReadStreamFile(kCutStream);
    const std::vector<ByteRange> nals = FindNalUnits(stream.data(), stream.size());
    const std::vector<StreamPiece> pieces = RandomPieces(stream.size(), 1, 7, 11);
    FeedPieces(mgr, stream, pieces);
    FeedRequest(mgr, kRequestEndOfStream);
    std::vector<SeamUnit> units;
    for (const SeamUnit& u : Fakes().units)
        if (!u.bytes.empty()) units.push_back(u);
    size_t k = 2;  // after the replayed SPS and PPS
    bool started = false;
    for (const ByteRange& r : nals) {
        const uint8_t type = stream[r.offset + 3] & 31;
        started = started || type == 5;
        if (!started || type == 6) continue;
        ASSERT_LT(k, units.size());
        EXPECT_TRUE(units[k].accelerated);
        const StreamPiece& p = PieceHolding(pieces, r.offset + 3);
        EXPECT_EQ(units[k].time, p.time);
        EXPECT_EQ(units[k].skip_level, p.skip_level);
        ++k;
    }
    EXPECT_EQ(k, units.size());
}

// A few units: SPS, PPS, an IDR slice, two P slices.
std::vector<uint8_t> SmallStream(bool four_byte) {
    std::vector<uint8_t> s = AnnexBSps(FixtureSps(66), 7, four_byte);
    Append(s, AnnexBPps(0, 0, four_byte));
    Append(s, SliceUnit(0x65, 0, 7, 0, 0, 0, four_byte));
    for (uint32_t frame_num = 1; frame_num <= 2; ++frame_num) Append(s, SliceUnit(0x41, 0, 5, 0, frame_num, 0, four_byte));
    return s;
}

TEST_F(Assembly, StartCodesCutAtEveryPositionAreFound) {
    for (bool four_byte : {false, true}) {
        SCOPED_TRACE(four_byte);
        Configure(kModeSoftware);
        const std::vector<uint8_t> stream = SmallStream(four_byte);
        const Seam whole = Run(stream, PiecesAt(stream.size(), {}));
        ASSERT_EQ(whole.size(), 5u);
        // With four-byte start codes every unit but the last ends with the next unit's
        // first zero byte.
        EXPECT_EQ(whole[2].second.back() == 0, four_byte);
        EXPECT_NE(whole[4].second.back(), 0);
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            SCOPED_TRACE(cut);
            ASSERT_EQ(Run(stream, PiecesAt(stream.size(), {cut})), whole);
        }
        // The stream's first start code cut before its header byte, even byte by byte.
        ASSERT_EQ(Run(stream, PiecesAt(stream.size(), {1, 2, 3})), whole);
    }
}

TEST_F(Assembly, BytesBeforeTheFirstStartCodeAreDropped) {
    Configure(kModeSoftware);
    std::vector<uint8_t> stream = Bytes({0x12, 0x00, 0x34, 0x00, 0x00});
    const std::vector<uint8_t> units = SmallStream(false);
    Append(stream, units);
    const Seam seam = Run(stream, PiecesAt(stream.size(), {2, 5}));
    ASSERT_EQ(seam.size(), 5u);
    // 00 00 | 00 00 01 67: the two zeros before the start code stay with nothing.
    EXPECT_EQ(seam[0].second, std::vector<uint8_t>(units.begin(), units.begin() + long(seam[0].second.size())));
}

TEST_F(Assembly, ASampleThatIsOneAccessUnitLeavesItsLastUnitCollected) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> stream = SmallStream(false);
    FeedData(mgr, stream.data(), stream.size(), 5000);
    // SPS, PPS replayed, IDR and the first P slice handed on; the last P slice waits.
    EXPECT_EQ(SeamOf(Fakes().units).size(), 4u);
    EXPECT_EQ(mgr->m_NalType, 1);
    // The end-of-stream request takes it with its time.
    FeedRequest(mgr, kRequestEndOfStream);
    ASSERT_EQ(Fakes().units.back().request, 3u);
    EXPECT_EQ(Fakes().units.back().type(), 1);
    EXPECT_EQ(Fakes().units.back().time, 5000);
    EXPECT_EQ(mgr->m_NalFill, 0u);
    EXPECT_EQ(mgr->m_NalType, -1);
}

TEST_F(Assembly, SamplesWithoutTimeKeepTheUnitTimeUntilAUnitWentToTheDecoder) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> stream = SmallStream(false);
    const std::vector<ByteRange> nals = FindNalUnits(stream.data(), stream.size());
    // SPS and PPS in a timed sample, the rest untimed: while waiting nothing went to a
    // decoder, so the IDR slice keeps the PPS's time; the P slices, whose headers came
    // after a unit was handed on, have none.
    FeedData(mgr, stream.data(), nals[2].offset, 7000);
    FeedData(mgr, stream.data() + nals[2].offset, stream.size() - nals[2].offset, -1);
    FeedRequest(mgr, kRequestEndOfStream);
    std::vector<SeamUnit> units;
    for (const SeamUnit& u : Fakes().units)
        if (!u.bytes.empty()) units.push_back(u);
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(units[2].type(), 5);
    EXPECT_EQ(units[2].time, 7000);
    EXPECT_EQ(units[3].time, -1);
    EXPECT_EQ(units[4].time, -1);
}

TEST_F(Assembly, TheRecordOfAUnit) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> stream = SmallStream(false);
    std::vector<SwDecodeRecord> records;
    int padded = 0;
    Fakes().on_sw_decode = [&](SwDecodeRecord& rec) {
        records.push_back(rec);
        // A replayed unit is followed by zero bytes that a reader may load.
        if (rec.data != mgr->m_NalBuffer) {
            bool zeros = true;
            for (uint32_t i = 0; i < 16; ++i) zeros = zeros && rec.data[rec.size + i] == 0;
            padded += zeros;
        }
        rec.frames_waiting = 3;
        return 0;
    };
    SampleOutput out = FeedData(mgr, stream.data(), stream.size(), 9000, 2);
    ASSERT_EQ(records.size(), 4u);
    const SwDecodeRecord& idr = records[2];
    EXPECT_EQ(idr.data, mgr->m_NalBuffer);
    EXPECT_EQ(idr.start_time, 9000);
    EXPECT_EQ(idr.stop_time, 9000 + 50000);
    EXPECT_EQ(idr.skip_level, 2);
    EXPECT_EQ(idr.request, 0u);
    EXPECT_EQ(idr.result, 0u);
    // The replayed units are copies, not the store itself.
    EXPECT_NE(records[0].data, mgr->m_ParameterSets->sps[0]);
    EXPECT_EQ(padded, 2);
    EXPECT_EQ(out.frames_waiting, 3);
    EXPECT_EQ(out.result, 0u);
}

TEST_F(Assembly, AUnitLargerThanTheBufferIsThrownAwayAndTheStreamWaits) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> stream = SmallStream(false);
    FeedData(mgr, stream.data(), stream.size());
    ASSERT_EQ(mgr->m_bResync, 0u);
    // A P slice header, then more payload than the buffer holds.
    std::vector<uint8_t> big = Bytes({0, 0, 1, 0x41, 0x88});
    big.resize(kNalAssemblyCapacity + 10, 0x55);
    const size_t before = SeamOf(Fakes().units).size();
    FeedData(mgr, big.data(), big.size());
    EXPECT_EQ(mgr->m_NalType, -1);
    EXPECT_EQ(mgr->m_bResync, 1u);
    // The P slice that was collected before the big one went on; nothing else.
    EXPECT_EQ(SeamOf(Fakes().units).size(), before + 1);
    // The next IDR slice starts again.
    FeedData(mgr, stream.data(), stream.size());
    EXPECT_EQ(mgr->m_bResync, 0u);
}

TEST_F(Assembly, PrefixUnitBytesRideWithTheNextUnit) {
    for (uint32_t mode : {kModeSoftware, kModeDxva2}) {
        SCOPED_TRACE(mode);
        Configure(mode);
        std::vector<uint8_t> stream = SmallStream(false);
        std::vector<uint8_t> with_prefix;
        const std::vector<ByteRange> nals = FindNalUnits(stream.data(), stream.size());
        Append(with_prefix, std::vector<uint8_t>(stream.begin(), stream.begin() + long(nals[2].offset)));
        Append(with_prefix, Bytes({0, 0, 1, 0x6E, 0xC1, 0x22, 0x33, 0x80}));
        Append(with_prefix, std::vector<uint8_t>(stream.begin() + long(nals[2].offset), stream.end()));
        FeedData(mgr, with_prefix.data(), with_prefix.size());
        std::vector<SeamUnit> units;
        for (const SeamUnit& u : Fakes().units)
            if (!u.bytes.empty()) units.push_back(u);
        ASSERT_EQ(units.size(), 4u);
        for (const SeamUnit& u : units) EXPECT_NE(u.type(), 14);
        EXPECT_EQ(units[2].prefix_flag, 1);
        EXPECT_EQ(units[2].prefix_bytes[0], 0xC1);
        EXPECT_EQ(units[2].prefix_bytes[2], 0x33);
        // The software road clears the flag once it was handed on; the accelerated
        // road leaves it set.
        EXPECT_EQ(units[3].prefix_flag, mode == kModeSoftware ? 0 : 1);
        mgr->ReSetDecoder(0);
    }
}

TEST_F(Assembly, EndUnitsRaiseEventSixOrMarkTheResult) {
    const std::vector<uint8_t> stream = ReadStreamFile(kCutStream);
    struct Case {
        uint32_t mode;
        bool callback;
        uint8_t end_type;
        bool event;        // event 6 raised
        uint32_t or_mark;  // result word bit
    };
    const Case cases[] = {
        {kModeSoftware, true, 10, true, 0},
        {kModeSoftware, true, 11, true, 0},
        {kModeSoftware, false, 10, false, 4},
        {kModeDxva2, true, 11, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << int(c.end_type) << " " << c.callback);
        Configure(c.mode, c.callback);
        std::vector<uint8_t> with_end = stream;
        Append(with_end, Bytes({0, 0, 1, c.end_type}));
        const SampleOutput out = FeedData(mgr, with_end.data(), with_end.size(), 100);
        int sixes = 0;
        for (const HostEvent& e : events) sixes += e.event == kEventEndOfStream;
        EXPECT_EQ(sixes, c.event ? 1 : 0);
        EXPECT_EQ(out.result & 4, c.or_mark);
        EXPECT_EQ(mgr->m_NalType, int32_t(c.end_type));
        // The next start code completes the end unit: the decoder's stream ends (an
        // end-of-stream request, then the end call), the decoder stays and takes the
        // end unit itself.
        Fakes().Clear();
        const std::vector<uint8_t> next = Bytes({0, 0, 1, 9, 0xF0});
        FeedData(mgr, next.data(), next.size(), 200);
        ASSERT_EQ(Fakes().units.size(), 2u);
        EXPECT_EQ(Fakes().units[0].request, 3u);
        EXPECT_TRUE(Fakes().units[0].bytes.empty());
        EXPECT_EQ(Fakes().units[1].type(), c.end_type);
        if (c.mode & kModeAccelerated) {
            EXPECT_EQ(Fakes().Count("HwDec_ResetFrameManager"), 1);
        } else {
            EXPECT_EQ(Fakes().Count("H264DEC_EndDecoding"), 1);
        }
        EXPECT_NE(mgr->m_pDecoder, nullptr);
        mgr->ReSetDecoder(0);
    }
}

TEST_F(Assembly, ParameterSetsWhileWaitingWithAnEndMarkDoNotLoseTheRestOfTheSample) {
    Configure(kModeSoftware);
    // End of stream, then SPS, PPS and an IDR picture in the same sample: the decoder
    // is made at the IDR slice within the call.
    std::vector<uint8_t> sample = Bytes({0, 0, 1, 11});
    Append(sample, SmallStream(false));
    const SampleOutput out = FeedData(mgr, sample.data(), sample.size(), 100);
    EXPECT_EQ(SeamOf(Fakes().units).size(), 4u);
    EXPECT_EQ(mgr->m_bResync, 0u);
    // Event 6 once the first unit after the end mark went to the decoder.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, kEventEndOfStream);
    EXPECT_EQ(out.result & 4, 0u);
}

TEST_F(Assembly, MvcModeHoldsTheEndBackUntilTheSecondViewEnds) {
    Configure(kModeDxva2);
    uint32_t mvc = 1;
    mgr->SetParameter(kParamMvcMode, &mvc, nullptr);
    std::vector<uint8_t> sample = SmallStream(false);
    Append(sample, Bytes({0, 0, 1, 0x09, 0xF0, 0, 0, 1, 11, 0, 0, 1, 0x41, 0x9A}));
    SampleOutput out = FeedData(mgr, sample.data(), sample.size());
    // No unit of type 24 since the delimiter: the end unit is taken as type 17.
    EXPECT_EQ(out.result & 4, 0u);
    EXPECT_EQ(mgr->m_MvcEndPending, 1u);
    const std::vector<uint8_t> second = Bytes({0, 0, 1, 16, 0x80, 0, 0, 1, 0x41, 0x9A});
    out = FeedData(mgr, second.data(), second.size());
    EXPECT_EQ(out.result & 4, 4u);
    EXPECT_EQ(mgr->m_MvcEndPending, 0u);
    // The type 16 unit became an end unit: its completion ended the decoder's stream.
    EXPECT_EQ(Fakes().Count("HwDec_ResetFrameManager"), 1);
}

TEST_F(Assembly, RequestCalls) {
    struct Case {
        uint32_t mode;
        uint32_t request;
        bool collected_big;  // a unit of more than 6 bytes is collected
        bool waiting;
        const char* decoder_call;  // the one decoder call, or "" for none
        bool carries_unit;
    };
    const Case cases[] = {
        {kModeSoftware, 1, true, false, "H264DEC_Decode 1", false},
        {kModeSoftware, 2, true, false, "H264DEC_Decode 2", false},
        {kModeSoftware, 3, true, false, "H264DEC_Decode 3", true},
        {kModeSoftware, 7, true, false, "H264DEC_Decode 7", true},
        {kModeSoftware, 3, false, false, "H264DEC_Decode 3", false},
        {kModeSoftware, 3, true, true, "", false},
        {kModeDxva2, 1, true, false, "HwDec_DecodeNalu 1", false},
        {kModeDxva2, 3, true, false, "HwDec_DecodeNalu 3", true},
        {kModeDxva2, 3, false, false, "HwDec_DecodeNalu 3", false},
        {kModeDxva2, 3, true, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.request << " " << c.collected_big << c.waiting);
        Configure(c.mode);
        const std::vector<uint8_t> stream = SmallStream(false);
        FeedData(mgr, stream.data(), stream.size(), 500);
        if (!c.collected_big) {
            const std::vector<uint8_t> aud = Bytes({0, 0, 1, 9, 0xF0});
            FeedData(mgr, aud.data(), aud.size(), 600);
            ASSERT_LE(mgr->m_NalFill, 6u);
        }
        if (c.waiting) mgr->m_bResync = 1;
        Fakes().Clear();
        const uint32_t fill = mgr->m_NalFill;
        FeedRequest(mgr, c.request);
        if (*c.decoder_call == 0) {
            EXPECT_TRUE(Fakes().calls.empty());
            EXPECT_EQ(mgr->m_NalFill, 0u);
            EXPECT_EQ(mgr->m_NalType, -1);
        } else {
            ASSERT_EQ(Fakes().calls, std::vector<std::string>{c.decoder_call});
            EXPECT_EQ(!Fakes().units[0].bytes.empty(), c.carries_unit);
            if (c.carries_unit) {
                EXPECT_EQ(Fakes().units[0].bytes.size(), fill);
                EXPECT_EQ(Fakes().units[0].time, 500);
            } else {
                EXPECT_EQ(Fakes().units[0].time, -1);
            }
            const bool emptied = c.carries_unit || (c.request >= 3 && (c.mode & kModeAccelerated));
            EXPECT_EQ(mgr->m_NalFill, emptied ? 0u : fill);
        }
        mgr->ReSetDecoder(0);
    }
}

TEST_F(Assembly, RequestCallsCopyAReturnedPicture) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> stream = SmallStream(false);
    FeedData(mgr, stream.data(), stream.size(), 500);
    uint8_t captions[771];
    Fakes().on_sw_decode = [&](SwDecodeRecord& rec) {
        EXPECT_EQ(rec.caption_buffer, captions);
        rec.result = 1;
        rec.cropped_width = 176;
        rec.start_time = 4400;
        rec.dpb_index = 2;
        return 0;
    };
    SampleOutput out = FeedRequest(mgr, kRequestPicture, captions);
    EXPECT_EQ(out.result, 1u);
    EXPECT_EQ(out.width, 176);
    EXPECT_EQ(out.output_time, 4400);
    EXPECT_EQ(out.id, 2u);
    Fakes().on_sw_decode = [](SwDecodeRecord& rec) {
        rec.frames_waiting = 4;
        return 0;
    };
    out = FeedRequest(mgr, kRequestPicture);
    EXPECT_EQ(out.result, 0u);
    EXPECT_EQ(out.frames_waiting, 4);
}

TEST_F(Assembly, AnAcceleratedRequestThatFailsTakesTheSampleAsData) {
    Configure(kModeDxva2);
    const std::vector<uint8_t> stream = SmallStream(false);
    FeedData(mgr, stream.data(), stream.size());
    Fakes().on_hw_decode = [](HwDecodeRecord& rec) { return rec.request == 1 ? 5 : 0; };
    const std::vector<uint8_t> p = Bytes({0, 0, 1, 0x41, 0x9A, 0x11});
    InputSample in{};
    in.data = p.data();
    in.length = uint32_t(p.size());
    SampleOutput out{};
    out.request = kRequestPicture;
    mgr->DecodeSample(&in, &out);
    // The P slice collected before went on, completed by the sample's start code.
    EXPECT_EQ(Fakes().units.back().type(), 1);
    EXPECT_EQ(Fakes().units.back().request, 0u);
    EXPECT_EQ(mgr->m_NalFill, p.size());
}

TEST_F(Assembly, ADecoderThatFailsAUnitIsDeletedAndTheStreamWaits) {
    ScopedTrace trace;
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault);
        Configure(kModeSoftware);
        int calls = 0;
        Fakes().on_sw_decode = [&](SwDecodeRecord&) {
            // The IDR slice (after the two replayed units) fails.
            if (++calls == 3) {
                if (fault) throw std::runtime_error("fault");
                return 1;
            }
            return 0;
        };
        const std::vector<uint8_t> stream = SmallStream(false);
        FeedData(mgr, stream.data(), stream.size());
        EXPECT_EQ(mgr->m_pDecoder, nullptr);
        EXPECT_EQ(Fakes().Count("H264DEC_Delete"), 1);
        EXPECT_EQ(mgr->m_bResync, 1u);
        EXPECT_EQ(mgr->m_NalType, -1);
        EXPECT_EQ(calls, 3);  // the rest of the sample is dropped
        EXPECT_EQ(trace.rec().CountText(" Crash in CH264Mgr::DecodeSampleFraction() POS3 "), fault ? 1 : 0);
        Fakes().on_sw_decode = nullptr;
    }
}

TEST_F(Assembly, ADecoderThatCannotBeMadeEndsTheCallAndKeepsTheUnit) {
    for (uint32_t mode : {kModeSoftware, kModeDxva2}) {
        SCOPED_TRACE(mode);
        Configure(mode);
        mgr->ResetTimestamps(0);
        Fakes().sw_create_result = -1;
        Fakes().hw_create_result = 1;
        const std::vector<uint8_t> stream = SmallStream(false);
        FeedData(mgr, stream.data(), stream.size());
        EXPECT_EQ(mgr->m_pDecoder, nullptr);
        EXPECT_EQ(mgr->m_NalType, 5);  // the IDR slice stays collected
        EXPECT_EQ(mgr->m_bResync, 1u);
        EXPECT_TRUE(Fakes().units.empty());
        Fakes().sw_create_result = 0;
        Fakes().hw_create_result = 0;
    }
}

TEST_F(Assembly, TheDecoderIsMadeWithTheKeptValues) {
    Configure(kModeSoftware);
    uint32_t one = 1;
    mgr->SetParameter(kParamFullQuality, &one, nullptr);
    mgr->SetParameter(kParamDebugPath, const_cast<char16_t*>(u"trace.txt"), nullptr);
    mgr->SetDecodeMode(2);
    Fakes().Clear();
    const std::vector<uint8_t> stream = SmallStream(false);
    FeedData(mgr, stream.data(), stream.size());
    const std::vector<std::string> expected = {
        "H264DEC_Create",
        "H264DEC_SetDecodeMode 2",
        "H264DEC_SetParam 0x2000001 0",
        "H264DEC_SetParam 0x2000003 1",
        "H264DEC_SetParam 0x2000004 0",
        "H264DEC_SetParam 0x200000c 0",
        "H264DEC_SetParam 0x2000009 path",
        "H264DEC_SetParam 0x200000a 0",
    };
    ASSERT_GE(Fakes().calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(Fakes().calls.begin(), Fakes().calls.begin() + long(expected.size())), expected);
    EXPECT_EQ(Fakes().last_sw_params.creation_mode, 1);
    EXPECT_EQ(Fakes().last_sw_params.decode_mode, 1u);
    EXPECT_EQ(Fakes().last_sw_params.callback, &FrontEndTest::OnEvent);
    EXPECT_EQ(Fakes().last_sw_params.width, 176);
    EXPECT_EQ(Fakes().last_sw_params.height, 144);

    mgr->ReSetDecoder(0);
    Configure(kModeDxva2);
    mgr->m_AccelInit.first_surface = 7;
    FeedData(mgr, stream.data(), stream.size());
    // clang-format off
    const std::vector<std::string> hw = {
        "HwDec_Create", "HwDec_SetHostCallbacks", "HwDec_SetDecodeMode 2", "HwDec_SetCallbackBypass 0",
        "HwDec_SetMvcOutput 0", "HwDec_SetIntelPrivateGuid 1",
    };
    // clang-format on
    EXPECT_EQ(std::vector<std::string>(Fakes().calls.begin(), Fakes().calls.begin() + long(hw.size())), hw);
    EXPECT_EQ(Fakes().last_hw_params.first_surface, -1);
}

TEST_F(Assembly, DamagedStreamsAreTakenWithoutReadingPastASample) {
    // Corpus streams with bytes overwritten at random (start codes made and broken,
    // headers and parameter sets damaged), fed in random cuts, every sample right
    // before an inaccessible page.
    std::mt19937 gen(7);
    for (const char* name : {kCutStream, "aso_baseline.264", "mvc118_p.264", "mbaff_main_cabac_tff.264"}) {
        for (uint32_t mode : {kModeSoftware, kModeDxva2}) {
            SCOPED_TRACE(testing::Message() << name << " " << mode);
            Configure(mode);
            uint32_t mvc = std::string(name) == "mvc118_p.264";
            mgr->SetParameter(kParamMvcMode, &mvc, nullptr);
            std::vector<uint8_t> stream = ReadStreamFile(name);
            std::uniform_int_distribution<size_t> at(0, stream.size() - 1);
            std::uniform_int_distribution<int> byte(0, 255);
            for (size_t i = 0; i < stream.size() / 50; ++i) stream[at(gen)] = uint8_t(byte(gen) < 128 ? 0 : byte(gen));
            for (const StreamPiece& p : RandomPieces(stream.size(), 1, 600, uint32_t(gen()))) {
                const GuardedBuffer sample(std::vector<uint8_t>(stream.begin() + long(p.offset),
                                                                stream.begin() + long(p.offset + p.size)));
                FeedData(mgr, sample.data(), sample.size(), p.time, p.skip_level);
            }
            FeedRequest(mgr, kRequestEndOfStream);
            EXPECT_EQ(mgr->Gate().call_count(), 0);
            mgr->ReSetDecoder(0);
        }
    }
}

}  // namespace
