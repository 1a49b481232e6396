// SEI units at the front end against the recording decoder fakes: captions send the
// unit on untouched, film grain raises event 2, anything else is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frontend/h264_mgr.h"
#include "support/bit_writer.h"
#include "support/fakes/front_end_fixture.h"
#include "support/parameter_set_units.h"
#include "support/sample_feeder.h"

namespace {

// An SEI unit of one message.
std::vector<uint8_t> SeiUnit(uint32_t payload_type, const std::vector<uint8_t>& payload) {
    // Sized once: g++ 12 takes the copy into a grown two-byte vector for a read past it.
    std::vector<uint8_t> rbsp(2 + payload.size());
    rbsp[0] = uint8_t(payload_type);
    rbsp[1] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), rbsp.begin() + 2);
    rbsp.push_back(0x80);
    return AnnexBNal(0x06, rbsp);
}

// ATSC captions in user_data_registered_itu_t_t35 whose cc bytes hold 00 00 01, so the
// unit carries an emulation-prevention byte.
std::vector<uint8_t> CaptionSei() {
    return SeiUnit(4, {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03, 0x41, 0xFF, 0xFC, 0x00, 0x00, 0x01, 0xFF});
}

class SeiIntake : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Configure(kModeSoftware);
        std::vector<uint8_t> start = AnnexBSps(FixtureSps());
        Append(start, AnnexBPps(0, 0));
        Append(start, SliceUnit(0x65, 0, 7, 0, 0, 0));
        Append(start, SliceUnit(0x41, 0, 5, 0, 1));
        FeedData(mgr, start.data(), start.size());
        events.clear();
    }
    // The units handed on while the given units are fed after the first P slice: that
    // slice first, completed by them.
    std::vector<UnitBytes> HandedOn(const std::vector<uint8_t>& units) {
        Fakes().Clear();
        std::vector<uint8_t> s = units;
        Append(s, SliceUnit(0x41, 0, 5, 0, 2));
        FeedData(mgr, s.data(), s.size());
        return SeamOf(Fakes().units);
    }
};

TEST_F(SeiIntake, CaptionsGoOnWithTheirOwnBytes) {
    const std::vector<uint8_t> sei = CaptionSei();
    ASSERT_EQ(sei.size(), 4u + 2 + 15 + 1 + 1);  // one emulation-prevention byte
    const std::vector<UnitBytes> seam = HandedOn(sei);
    ASSERT_EQ(seam.size(), 2u);  // the P slice, then the SEI
    EXPECT_EQ(seam[1].first, 6);
    EXPECT_EQ(seam[1].second, sei);
    EXPECT_TRUE(events.empty());
}

TEST_F(SeiIntake, OtherMessagesAndShortUnitsAreDropped) {
    std::vector<uint8_t> s = SeiUnit(5, std::vector<uint8_t>(20, 0x11));  // unregistered, not GA94
    Append(s, SeiUnit(1, {0x12}));
    Append(s, std::vector<uint8_t>{0, 0, 1, 0x06, 0x04, 0x80});  // two payload bytes
    const std::vector<UnitBytes> seam = HandedOn(s);
    ASSERT_EQ(seam.size(), 1u);
    EXPECT_EQ(seam[0].first, 1);
}

TEST_F(SeiIntake, FilmGrainRaisesEventTwo) {
    struct Case {
        uint8_t first_byte;
        int32_t value;
    };
    for (const Case& c : {Case{0x00, 1}, Case{0x80, 0}}) {
        events.clear();
        const std::vector<UnitBytes> seam = HandedOn(SeiUnit(19, {c.first_byte, 0x55}));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event, kEventFilmGrain);
        EXPECT_EQ(events[0].words, std::vector<uint32_t>{uint32_t(c.value)});
        EXPECT_EQ(seam.size(), 1u);  // without captions the unit is dropped
    }
}

TEST_F(SeiIntake, CaptionsWhileWaitingAreDropped) {
    mgr->ReSetDecoder(0);
    Fakes().Clear();
    std::vector<uint8_t> s = CaptionSei();
    Append(s, SliceUnit(0x65, 0, 7, 0, 0, 1));
    Append(s, SliceUnit(0x41, 0, 5, 0, 1));
    FeedData(mgr, s.data(), s.size());
    for (const UnitBytes& u : SeamOf(Fakes().units)) EXPECT_NE(u.first, 6);
}

}  // namespace
