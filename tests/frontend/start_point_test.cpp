// Start points against the recording decoder fakes: decoding starts at the first slice
// of an IDR picture, found by comparing slice headers, or at an I slice when the host
// allows it; the stored parameter sets are replayed into every new decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/h264_mgr.h"
#include "frontend/start_code.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/fakes/front_end_fixture.h"
#include "support/parameter_set_units.h"
#include "support/sample_feeder.h"
#include "support/scoped_trace.h"
#include "tools/access_unit_splitter.h"

namespace {

class StartPoint : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Configure(kModeSoftware, false);
    }
    // The stream in one sample, then the end of the stream (the last unit goes with
    // that request).
    void Feed(const std::vector<uint8_t>& stream, int32_t skip_level = 0) {
        FeedData(mgr, stream.data(), stream.size(), 1000, skip_level);
        FeedRequest(mgr, kRequestEndOfStream);
    }
    // A fixture's units: each acted on, then the end of the stream.
    void FeedFixture(const std::vector<uint8_t>& units) {
        FeedUnits(units);
        FeedRequest(mgr, kRequestEndOfStream);
    }
};

// The units of a stream, each as its bytes.
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& stream) {
    std::vector<std::vector<uint8_t>> units;
    for (const ByteRange& r : FindNalUnits(stream.data(), stream.size()))
        units.emplace_back(stream.begin() + long(r.offset), stream.begin() + long(r.offset + r.size));
    return units;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> s;
    for (const auto& u : units) Append(s, u);
    return s;
}

int SliceCount(const std::vector<UnitBytes>& seam) {
    int n = 0;
    for (const UnitBytes& u : seam) n += u.first == 1 || u.first == 5;
    return n;
}

TEST_F(StartPoint, SliceGroupsAndArbitrarySliceOrderStartAtTheirFirstSlice) {
    // Each starts with IDR slices that do not begin at macroblock 0.
    for (const char* name : {"aso_baseline.264", "fmo2_foreground.264", "fmo3_boxout.264"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = ReadStreamFile(name);
        ASSERT_FALSE(stream.empty());
        Fakes().units.clear();
        Feed(stream);
        const std::vector<UnitBytes> seam = SeamOf(Fakes().units);
        const std::vector<UnitBytes> expected = UnitsFromFirstIdr(stream);
        ASSERT_EQ(seam.size(), expected.size());
        EXPECT_EQ(seam, expected);
        // The first slice handed on is the stream's first slice.
        EXPECT_EQ(seam[2].second, Units(stream)[2]);
        mgr->ReSetDecoder(0);
    }
}

TEST_F(StartPoint, AnIdrPictureWhoseFirstSliceWasLostDoesNotStart) {
    // Main profile, four slices per picture, one IDR picture: without its first slice
    // nothing is decoded.
    std::vector<std::vector<uint8_t>> units = Units(ReadStreamFile("main_cabac_slices4.264"));
    ASSERT_EQ(units[3][3] & 31, 5);
    ASSERT_EQ(units[4][3] & 31, 5);
    units.erase(units.begin() + 3);
    Feed(Join(units));
    EXPECT_EQ(SliceCount(SeamOf(Fakes().units)), 0);
    EXPECT_EQ(mgr->m_pDecoder, nullptr);
}

TEST_F(StartPoint, AfterAResetTheNextIdrPictureStartsAgain) {
    std::vector<uint8_t> head = AnnexBSps(FixtureSps());
    Append(head, AnnexBPps(0, 0));
    std::vector<uint8_t> s = head;
    Append(s, SliceUnit(0x65, 0, 7, 0, 0, 0));
    Append(s, SliceUnit(0x41, 0, 5, 0, 1));
    FeedFixture(s);
    ASSERT_EQ(SliceCount(SeamOf(Fakes().units)), 2);
    mgr->ReSetDecoder(0);
    Fakes().Clear();
    // After the reset: P slices are dropped, the second slice of an IDR picture (main
    // profile) does not start, its next IDR picture does.
    std::vector<uint8_t> t;
    Append(t, SliceUnit(0x41, 0, 5, 0, 2));
    Append(t, SliceUnit(0x65, 40, 7, 0, 0, 3));
    Append(t, SliceUnit(0x65, 0, 7, 0, 0, 4));
    Append(t, SliceUnit(0x65, 40, 7, 0, 0, 4));
    FeedFixture(t);
    const std::vector<UnitBytes> seam = SeamOf(Fakes().units);
    EXPECT_EQ(SliceCount(seam), 2);  // both slices of the last picture
    ASSERT_GE(seam.size(), 3u);
    EXPECT_EQ(seam[2].second, SliceUnit(0x65, 0, 7, 0, 0, 4));
}

TEST_F(StartPoint, ADecoderMadeInsideAPictureWaitsForTheNextPicture) {
    // Baseline, slices in any order: after ReSetDecoder(1) the next slice makes a new
    // decoder and goes on; the other slices of its picture are no start point, the
    // next picture is.
    std::vector<uint8_t> s = AnnexBSps(FixtureSps(66));
    Append(s, AnnexBPps(0, 0));
    Append(s, SliceUnit(0x65, 0, 7, 0, 0, 0));
    Append(s, SliceUnit(0x65, 33, 7, 0, 0, 0));
    Feed(s);  // the last slice goes with the end-of-stream request: nothing stays collected
    mgr->ReSetDecoder(1);
    Fakes().Clear();
    std::vector<uint8_t> t = SliceUnit(0x65, 66, 7, 0, 0, 1);
    Append(t, SliceUnit(0x65, 33, 7, 0, 0, 1));
    Append(t, SliceUnit(0x65, 0, 7, 0, 0, 1));
    Append(t, SliceUnit(0x65, 33, 7, 0, 0, 2));
    FeedFixture(t);
    const std::vector<UnitBytes> seam = SeamOf(Fakes().units);
    ASSERT_EQ(seam.size(), 4u);
    EXPECT_EQ(seam[0].second, SliceUnit(0x65, 66, 7, 0, 0, 1));
    EXPECT_EQ(seam[1].first, 7);  // the replay at the next picture
    EXPECT_EQ(seam[3].second, SliceUnit(0x65, 33, 7, 0, 0, 2));
}

TEST_F(StartPoint, NothingStartsBeforeTheParameterSetsAreStored) {
    std::vector<uint8_t> s = SliceUnit(0x65, 0, 7, 0, 0, 0);
    Append(s, AnnexBSps(FixtureSps()));
    Append(s, SliceUnit(0x65, 0, 7, 0, 0, 1));  // no PPS yet
    Append(s, AnnexBPps(0, 0));
    Append(s, SliceUnit(0x65, 0, 7, 0, 0, 2));
    FeedFixture(s);
    const std::vector<UnitBytes> seam = SeamOf(Fakes().units);
    EXPECT_EQ(SliceCount(seam), 1);
    ASSERT_GE(seam.size(), 3u);
    EXPECT_EQ(seam[2].second, SliceUnit(0x65, 0, 7, 0, 0, 2));
}

TEST_F(StartPoint, AStreamWithoutIdrPicturesHandsNoSliceOn) {
    // P pictures with intra refresh, SPS and PPS repeated.
    Feed(ReadStreamFile("main_cabac_intrarefresh_noidr.264"));
    EXPECT_EQ(SliceCount(SeamOf(Fakes().units)), 0);
    EXPECT_TRUE(Fakes().units.empty());
}

// The open-GOP corpus stream from its P pictures on, its repeated SPS and PPS left out:
// SPS, PPS, then P and B pictures, then the first non-IDR I picture (unit 15).
struct NonIdrStart {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> first_i_slice;
};

NonIdrStart OpenGopFromItsPPictures() {
    const std::vector<std::vector<uint8_t>> units = Units(ReadStreamFile("main_cabac_opengop.264"));
    NonIdrStart r;
    std::vector<std::vector<uint8_t>> kept = {units[0], units[1]};
    for (size_t i = 4; i < units.size(); ++i)
        if ((units[i][3] & 31) != 7 && (units[i][3] & 31) != 8) kept.push_back(units[i]);
    r.stream = Join(kept);
    r.first_i_slice = units[15];
    return r;
}

TEST_F(StartPoint, AnIntraSliceStartsWhenTheHostAllowsIt) {
    ScopedTrace trace;
    const NonIdrStart s = OpenGopFromItsPPictures();
    ASSERT_EQ(ReadSliceType(s.first_i_slice.data(), uint32_t(s.first_i_slice.size())), 7u);
    struct Case {
        uint32_t allow_intra_start;
        int32_t skip_level;
        bool starts;
    };
    for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 5, true}}) {
        SCOPED_TRACE(testing::Message() << c.allow_intra_start << " " << c.skip_level);
        uint32_t allow = c.allow_intra_start;
        mgr->SetParameter(kParamAllowIntraStart, &allow, nullptr);
        trace.rec().lines.clear();
        Fakes().Clear();
        Feed(s.stream, c.skip_level);
        const std::vector<UnitBytes> seam = SeamOf(Fakes().units);
        if (!c.starts) {
            EXPECT_TRUE(seam.empty());
            EXPECT_EQ(trace.rec().CountText("[SW] Use a fake IDR"), 0);
        } else {
            ASSERT_GE(seam.size(), 3u);
            EXPECT_EQ(seam[2].second, s.first_i_slice);
            EXPECT_GE(trace.rec().CountText("[SW] Use a fake IDR"), 1);
            for (const TraceLine& l : trace.rec().lines) {
                if (l.text == "[SW] Use a fake IDR") {
                    EXPECT_EQ(l.level, 4u);
                }
            }
        }
        mgr->ReSetDecoder(0);
        mgr->m_bLastSkipLevel5 = 0;
    }
}

TEST_F(StartPoint, AStreamCutToStartAtANonIdrIntraPictureStartsThere) {
    ScopedTrace trace;
    const std::vector<std::vector<uint8_t>> units = Units(ReadStreamFile("main_cabac_opengop.264"));
    std::vector<std::vector<uint8_t>> cut = {units[0], units[1]};
    cut.insert(cut.end(), units.begin() + 15, units.end());
    uint32_t allow = 1;
    mgr->SetParameter(kParamAllowIntraStart, &allow, nullptr);
    Feed(Join(cut));
    const std::vector<UnitBytes> seam = SeamOf(Fakes().units);
    ASSERT_GE(seam.size(), 3u);
    EXPECT_EQ(seam[2].second, units[15]);
    EXPECT_EQ(trace.rec().CountText("[SW] Use a fake IDR"), 1);
    // In an accelerated mode the line names that road.
    DecoderConfig c{};
    c.mode_flags = kModeDxva2;
    ASSERT_EQ(mgr->InitDecoder(&c), 0);
    mgr->ResetTimestamps(0);
    Feed(Join(cut));
    EXPECT_EQ(trace.rec().CountText("[HW] Use a fake IDR"), 1);
    mgr->ReSetDecoder(0);
}

TEST_F(StartPoint, AnSpsWhileWaitingLetsTheNextIntraSliceStart) {
    std::vector<uint8_t> s = AnnexBSps(FixtureSps());
    Append(s, AnnexBPps(0, 0));
    Append(s, SliceUnit(0x61, 0, 7, 0, 3));  // non-IDR I slice
    FeedFixture(s);
    EXPECT_EQ(SliceCount(SeamOf(Fakes().units)), 1);
    mgr->ReSetDecoder(0);
    Fakes().Clear();
    // A P slice while waiting uses the permission up.
    std::vector<uint8_t> t = AnnexBSps(FixtureSps());
    Append(t, SliceUnit(0x41, 0, 5, 0, 4));
    Append(t, SliceUnit(0x61, 0, 7, 0, 5));
    FeedFixture(t);
    EXPECT_EQ(SliceCount(SeamOf(Fakes().units)), 0);
}

TEST_F(StartPoint, ReplayOrderIsEverySpsByIdThenEveryPpsById) {
    // Parameter sets of many ids, out of order, with a subset SPS sharing id 0.
    std::vector<uint8_t> s;
    for (uint32_t id : {31u, 3u, 0u}) Append(s, AnnexBSps(FixtureSps(77, id)));
    Append(s, AnnexBSps(FixtureSps(118, 0), 15));
    for (uint32_t id : {255u, 7u, 0u, 200u}) Append(s, AnnexBPps(id, id == 7 ? 3 : 0));
    Append(s, SliceUnit(0x65, 0, 7, 0, 0, 0));
    Append(s, SliceUnit(0x41, 0, 5, 0, 1));
    const std::vector<std::vector<uint8_t>> expected_replay = {
        AnnexBSps(FixtureSps(77, 0)),
        AnnexBSps(FixtureSps(77, 3)),
        AnnexBSps(FixtureSps(77, 31)),
        AnnexBSps(FixtureSps(118, 0), 15),
        AnnexBPps(0, 0),
        AnnexBPps(7, 3),
        AnnexBPps(200, 0),
        AnnexBPps(255, 0),
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Fakes().Clear();
        FeedFixture(s);
        std::vector<std::vector<uint8_t>> replay;
        for (const SeamUnit& u : Fakes().units)
            if (u.type() == 7 || u.type() == 15 || u.type() == 8) replay.push_back(u.bytes);
        // Round 0 replays at the start point; the units themselves were stored while
        // waiting and are not handed on again.
        ASSERT_EQ(replay.size(), expected_replay.size());
        EXPECT_EQ(replay, expected_replay);
        mgr->ReSetDecoder(0);
    }
}

}  // namespace
