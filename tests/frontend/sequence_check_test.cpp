// The parameter-set store and the sequence check against the recording decoder fakes:
// what is stored and replayed, what the host is told (events 3, 0 and 5) for fixture
// SPS units and for every corpus stream, and when the running decoder's stream ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "frontend/h264_mgr.h"
#include "platform/dxva2_config.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/fakes/front_end_fixture.h"
#include "support/parameter_set_units.h"
#include "support/sample_feeder.h"
#include "support/scoped_trace.h"

namespace {

// Tests on this fixture feed an SPS themselves, let StartDecoding bring the decoder up where one
// is needed, and then look at three things: the host events, the calls recorded by the fakes, and
// the manager's own fields.
class SequenceCheck : public FrontEndTest {
protected:
    // An IDR picture of the fixtures, so that a decoder exists.
    void StartDecoding() {
        // No SPS is sent here, so the store must already hold one, either from the test or from
        // before a reset. The ASSERT below leaves only this helper, not the calling test.
        std::vector<uint8_t> s = AnnexBPps(0, 0);
        Append(s, SliceUnit(0x65, 0, 7, 0, 0, 0));
        FeedUnits(s);
        ASSERT_NE(mgr->m_pDecoder, nullptr);
    }
};

// Each stream is played in both modes through a manager of its own. Only the first description and
// range are compared in value; later ones are only counted against each other.
TEST_F(SequenceCheck, EveryCorpusStreamIsDescribedToTheHost) {
    int streams = 0;
    for (const CorpusEntry& e : LoadManifest()) {
        SCOPED_TRACE(e.file);
        // A stream counts as interlaced if it is not coded purely as frames, or if its SPS merely
        // permits fields (frame_mbs_only=0) while the pictures are frames.
        const bool interlaced = e.structure != "frame" || e.features.find("frame_mbs_only=0") != std::string::npos;
        // One stream carries a sample aspect ratio of 12:11; all others are expected to be
        // reported as 1:1.
        const uint32_t sar_width = e.file == "high_cabac_hrd_vbr_sar.264" ? 12 : 1;
        const uint32_t sar_height = e.file == "high_cabac_hrd_vbr_sar.264" ? 11 : 1;
        for (uint32_t mode : {kModeSoftware, kModeDxva2}) {
            Configure(mode);
            const std::vector<uint8_t> stream = ReadStreamFile(e.file);
            ASSERT_FALSE(stream.empty());
            FeedData(mgr, stream.data(), stream.size());
            const std::vector<HostEvent> desc = EventsOf(kEventDisplayDescription);
            ASSERT_FALSE(desc.empty());
            EXPECT_EQ(desc[0].words,
                      (std::vector<uint32_t>{uint32_t(e.width), uint32_t(e.height), sar_width, sar_height,
                                             interlaced ? 1u : 0u}));
            const std::vector<HostEvent> range = EventsOf(kEventFullRange);
            ASSERT_EQ(range.size(), desc.size());
            EXPECT_EQ(range[0].words, std::vector<uint32_t>{0});
            // The coded size in accelerated modes: always for field coding, otherwise only
            // when the cropping takes a whole macroblock off (none of the corpus does).
            const std::vector<HostEvent> coded = EventsOf(kEventCodedSize);
            if (mode == kModeSoftware || !interlaced) {
                EXPECT_TRUE(coded.empty());
            } else {
                ASSERT_EQ(coded.size(), desc.size());
                // Width is rounded up to 16 and height to 32, because with field coding a map unit
                // spans two macroblock rows. A height of 144 gives (144 + 31) & ~31 = 160, and
                // 1080 gives 1088.
                EXPECT_EQ(coded[0].words, (std::vector<uint32_t>{(uint32_t(e.width) + 15) & ~15u,
                                                                 (uint32_t(e.height) + 31) & ~31u}));
                EXPECT_EQ(events[0].event, kEventCodedSize);  // events 3, 0, 5 in that order
                EXPECT_EQ(events[1].event, kEventDisplayDescription);
                EXPECT_EQ(events[2].event, kEventFullRange);
            }
            // The reset drops the running decoder before its manager is deleted.
            mgr->ReSetDecoder(0);
            // A new object per stream: the description is compared with the last one.
            mgr->Delete();
            mgr = new CH264Mgr;
        }
        ++streams;
    }
    // Without this a missing or shortened manifest would pass, as the loop would have little or
    // nothing to check.
    EXPECT_GT(streams, 80);
}

// Each case feeds one SPS and compares the exact list of events, their words and the manager's
// stored description. The description words are width, height, aspect width, aspect height and the
// interlaced flag.
TEST_F(SequenceCheck, TheDisplayDescriptionOfAnSps) {
    struct Case {
        const char* name;
        SpsSyntax sps;
        uint32_t mode;
        // Takes effect in software mode only. A 1920x1080 interlaced SPS is then described as
        // 1920x540, not interlaced, with aspect 1:2 since each remaining line stands for two. In
        // accelerated mode the full 1080 lines and the interlaced flag stay.
        uint32_t first_field_only;
        std::vector<uint32_t> desc;
        std::vector<uint32_t> coded;  // event 3, empty when not raised
        uint32_t full_range;
    };
    // Profile 100 is used because the SPS syntax has room for scaling lists only in the high
    // profiles, and one of the cases needs them.
    auto sps = [](auto edit) {
        SpsSyntax s = FixtureSps(100);
        edit(s);
        return s;
    };
    // Width and height matter only for idc 255, which spells the ratio out; other values index a
    // table. The cases expect 0 to give 0:1, 16 to give 2:1, and the reserved 17 to fall back to
    // 1:1.
    auto sar = [](uint32_t idc, uint32_t width = 0, uint32_t height = 0) {
        SpsSyntax s = FixtureSps(100);
        s.vui_parameters_present_flag = 1;
        s.aspect_ratio_info_present_flag = 1;
        s.aspect_ratio_idc = idc;
        s.sar_width = width;
        s.sar_height = height;
        return s;
    };
    // Both variants code 1920x1088 and crop 8 lines to reach 1080. Frame coding has 68 map units
    // of 16 lines and crops in steps of 2, so bottom is 4; field coding has 34 units of 32 lines
    // and steps of 4, so bottom is 2.
    auto hd = [](SpsSyntax& s, uint32_t frame_mbs_only, uint32_t bottom) {
        s.pic_width_in_mbs_minus1 = 119;
        s.pic_height_in_map_units_minus1 = frame_mbs_only ? 67 : 33;
        s.frame_mbs_only_flag = frame_mbs_only;
        s.frame_cropping_flag = 1;
        s.crop[3] = bottom;
    };
    // clang-format off
    const Case cases[] = {
        {"1080p", sps([&](SpsSyntax& s) { hd(s, 1, 4); }), kModeDxva2, 0, {1920, 1080, 1, 1, 0}, {}, 0},
        {"1080i", sps([&](SpsSyntax& s) { hd(s, 0, 2); }), kModeDxva2, 0, {1920, 1080, 1, 1, 1}, {1920, 1088}, 0},
        {"1080i software", sps([&](SpsSyntax& s) { hd(s, 0, 2); }), kModeSoftware, 0, {1920, 1080, 1, 1, 1}, {}, 0},
        {"first field only", sps([&](SpsSyntax& s) { hd(s, 0, 2); }), kModeSoftware, 1, {1920, 540, 1, 2, 0}, {}, 0},
        {"first field only, accelerated", sps([&](SpsSyntax& s) { hd(s, 0, 2); }), kModeDxva2, 1,
         {1920, 1080, 1, 1, 1}, {1920, 1088}, 0},
        {"crop of a whole macroblock", sps([](SpsSyntax& s) {
             // 176 - 16 leaves 160 visible samples, one macroblock column less than is coded. That
             // is why event 3 is raised here although the SPS is frame coded, while the 8 lines
             // cropped from 1080p raise none.
             s.frame_cropping_flag = 1;
             s.crop[1] = 8;  // 16 samples off the right
         }),
         kModeDxva2, 0, {160, 144, 1, 1, 0}, {176, 144}, 0},
        {"one macroblock", sps([](SpsSyntax& s) {
             // Both fields are stored minus one, so zero is the smallest legal picture, 16x16, and
             // not an empty one.
             s.pic_width_in_mbs_minus1 = 0;
             s.pic_height_in_map_units_minus1 = 0;
         }),
         kModeSoftware, 0, {16, 16, 1, 1, 0}, {}, 0},
        {"sar 255", sar(255, 40, 33), kModeSoftware, 0, {176, 144, 40, 33, 0}, {}, 0},
        {"sar unspecified", sar(0), kModeSoftware, 0, {176, 144, 0, 1, 0}, {}, 0},
        {"sar 16", sar(16), kModeSoftware, 0, {176, 144, 2, 1, 0}, {}, 0},
        {"sar reserved", sar(17), kModeSoftware, 0, {176, 144, 1, 1, 0}, {}, 0},
        {"vui without aspect, full range", sps([](SpsSyntax& s) {
             // The aspect ratio is absent here, which gives 1:1, unlike an explicit idc of 0,
             // which gives 0:1.
             s.vui_parameters_present_flag = 1;
             s.video_signal_type_present_flag = 1;
             s.video_full_range_flag = 1;
         }),
         kModeSoftware, 0, {176, 144, 1, 1, 0}, {}, 1},
        {"scaling lists", sps([](SpsSyntax& s) {
             s.seq_scaling_matrix_present_flag = true;
             // Six lists of 16 entries and two of 64. A delta of 1 raises the scale from its start
             // value 8 by one per entry, to 24 or 72, so it never reaches 0 and every delta has to
             // be read.
             for (int i = 0; i < 8; ++i) {
                 s.lists[i].present = true;
                 s.lists[i].delta_scale.assign(i < 6 ? 16 : 64, 1);
             }
             // 8 - 8 = 0, so only one delta is written for this list. A reader that went on to
             // expect 16 would lose its place in the bits, and the full range flag behind the
             // lists would come out wrong.
             s.lists[2].delta_scale = {-8};  // next scale 0 ends the list
             s.vui_parameters_present_flag = 1;
             s.video_signal_type_present_flag = 1;
             s.video_full_range_flag = 1;
         }),
         kModeSoftware, 0, {176, 144, 1, 1, 0}, {}, 1},
        {"poc type 1", sps([](SpsSyntax& s) {
             // 255 offsets is the longest cycle accepted; 256 is refused in the next test. The
             // width comes after the offsets in the SPS, so reading (21 + 1) * 16 = 352 shows that
             // all of them were stepped over correctly.
             s.pic_order_cnt_type = 1;
             s.offset_for_ref_frame.assign(255, -3);
             s.pic_width_in_mbs_minus1 = 21;
         }),
         kModeSoftware, 0, {352, 144, 1, 1, 0}, {}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.mode);
        mgr->m_FirstFieldOnly = c.first_field_only;
        // Cleared so that the comparison at the end of the case cannot succeed on words left from
        // before this SPS.
        std::memset(mgr->m_DisplayDesc, 0, sizeof(mgr->m_DisplayDesc));
        FeedUnits(AnnexBSps(c.sps));
        std::vector<uint32_t> order;
        // The complete order is compared, so an extra or repeated event fails as well as a missing
        // one.
        for (const HostEvent& e : events) order.push_back(e.event);
        if (c.coded.empty()) {
            EXPECT_EQ(order, (std::vector<uint32_t>{kEventDisplayDescription, kEventFullRange}));
        } else {
            ASSERT_EQ(order, (std::vector<uint32_t>{kEventCodedSize, kEventDisplayDescription, kEventFullRange}));
            EXPECT_EQ(events[0].words, c.coded);
        }
        ASSERT_FALSE(EventsOf(kEventDisplayDescription).empty());
        EXPECT_EQ(EventsOf(kEventDisplayDescription)[0].words, c.desc);
        EXPECT_EQ(EventsOf(kEventFullRange)[0].words, std::vector<uint32_t>{c.full_range});
        EXPECT_EQ(std::vector<uint32_t>(mgr->m_DisplayDesc, mgr->m_DisplayDesc + 5), c.desc);
    }
}

// Each refused unit must leave both the store and the host untouched. The units use id 4, apart
// from the one that tests an id out of range.
TEST_F(SequenceCheck, RefusedSpsUnitsAreNotStoredAndRaiseNothing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> unit;
    };
    auto with = [](auto edit) {
        SpsSyntax s = FixtureSps(77, 4);
        edit(s);
        return AnnexBSps(s);
    };
    std::vector<uint8_t> cut = AnnexBSps(FixtureSps(77, 4));
    // Start code and NAL header take four bytes, and profile, constraints and level three more,
    // which leaves two bytes for all the variable-length fields.
    cut.resize(9);  // ends inside the picture size
    const Case cases[] = {
        {"profile 44", with([](SpsSyntax& s) { s.profile_idc = 44; })},
        {"17 reference frames", with([](SpsSyntax& s) { s.max_num_ref_frames = 17; })},
        {"poc cycle of 256", with([](SpsSyntax& s) {
             s.pic_order_cnt_type = 1;
             s.offset_for_ref_frame.assign(256, 1);
         })},
        {"poc cycle count far beyond the unit", with([](SpsSyntax& s) {
             // A count of 200 is within the accepted range, so here the refusal has to come from
             // the missing offsets and not from the count.
             s.pic_order_cnt_type = 1;
             s.cycle_length_override = 200;  // no offsets written
         })},
        {"field coding in profile 66", with([](SpsSyntax& s) {
             // The Baseline profile has no field coding, so the combination is refused although
             // each value is valid alone.
             s.profile_idc = 66;
             s.frame_mbs_only_flag = 0;
         })},
        {"id 32", with([](SpsSyntax& s) { s.seq_parameter_set_id = 32; })},
        {"unit cut short", cut},
        {"longer than its slot", AnnexBNal(0x67, [] {
             std::vector<uint8_t> rbsp = WriteSps(FixtureSps(77, 4));
             rbsp.insert(rbsp.end() - 1, 1000, 0x5A);  // bytes the front end does not read
             return rbsp;
         }())},
    };
    Configure(kModeSoftware);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        mgr->m_NalType = -1;
        FeedUnits(c.unit);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(mgr->m_ParameterSets->sps_present[4], 0u);
        // Covers the unit with id 32 too, which the check of slot 4 would not notice.
        EXPECT_EQ(mgr->m_ParameterSets->any_sps, 0u);
    }
    // The largest unit a slot holds, and id 31, are stored like any other.
    std::vector<uint8_t> rbsp = WriteSps(FixtureSps(77, 31));
    const std::vector<uint8_t> probe = AnnexBNal(0x67, rbsp);
    // The filler goes in before the last RBSP byte, so the unit keeps its ending. 0x5A forms no
    // start code pattern and needs no escaping, so each inserted byte adds exactly one to the
    // unit, and the difference to the probe fills the slot exactly.
    rbsp.insert(rbsp.end() - 1, ParameterSetStore::kSpsBytes - probe.size(), 0x5A);
    const std::vector<uint8_t> largest = AnnexBNal(0x67, rbsp);
    ASSERT_EQ(largest.size(), ParameterSetStore::kSpsBytes);
    FeedUnits(largest);
    EXPECT_EQ(mgr->m_ParameterSets->sps_present[31], 1u);
    EXPECT_EQ(mgr->m_ParameterSets->sps_size[31], ParameterSetStore::kSpsBytes);
    // The slot holds the unit as it was fed, start code included, not the unescaped RBSP.
    EXPECT_EQ(std::memcmp(mgr->m_ParameterSets->sps[31], largest.data(), largest.size()), 0);
    EXPECT_EQ(EventsOf(kEventDisplayDescription).size(), 1u);
}

TEST_F(SequenceCheck, AnEscapedSpsIsReadAsItsRbsp) {
    // sar 0:1 written as 16-bit zeros: 00 00 follows in the RBSP, so the unit carries
    // emulation-prevention bytes before the fields that come after it.
    SpsSyntax s = FixtureSps(77);
    s.vui_parameters_present_flag = 1;
    s.aspect_ratio_info_present_flag = 1;
    s.aspect_ratio_idc = 255;
    s.sar_width = 0;
    s.sar_height = 0;
    // This flag lies behind the escaped zeros. If the emulation-prevention bytes were read as
    // data, the fields after them would be shifted and the 1 expected below would be lost.
    s.video_signal_type_present_flag = 1;
    s.video_full_range_flag = 1;
    const std::vector<uint8_t> unit = AnnexBSps(s);
    // Four bytes are start code and NAL header; anything above that sum is escaping, which proves
    // the unit really tests it.
    ASSERT_GT(unit.size(), 4 + WriteSps(s).size());
    Configure(kModeSoftware);
    FeedUnits(unit);
    ASSERT_EQ(EventsOf(kEventFullRange).size(), 1u);
    EXPECT_EQ(EventsOf(kEventFullRange)[0].words, std::vector<uint32_t>{1});
    // An explicit ratio of 0:0 is passed to the host unchanged and not replaced by 1:1.
    EXPECT_EQ(EventsOf(kEventDisplayDescription)[0].words, (std::vector<uint32_t>{176, 144, 0, 0, 0}));
}

// The limit is stricter than for an SPS: a PPS must be at least one byte smaller than its slot,
// while an SPS may fill its slot completely.
TEST_F(SequenceCheck, PpsUnitsOfAWholeSlotOrMoreAreRefused) {
    Configure(kModeSoftware);
    // Builds a PPS unit of exactly the given size. The size must not be below that of the plain
    // unit, or the unsigned subtraction wraps round.
    auto pps = [](uint32_t id, size_t size) {
        PpsSyntax p;
        p.pic_parameter_set_id = id;
        std::vector<uint8_t> unit = AnnexBPps(p);
        std::vector<uint8_t> rbsp = WritePps(p);
        rbsp.insert(rbsp.end() - 1, size - unit.size(), 0x5A);
        return AnnexBNal(0x68, rbsp);
    };
    const std::vector<uint8_t> small = pps(5, 40);
    const std::vector<uint8_t> largest = pps(5, ParameterSetStore::kPpsBytes - 1);
    const std::vector<uint8_t> too_big = pps(5, ParameterSetStore::kPpsBytes);
    ASSERT_EQ(too_big.size(), ParameterSetStore::kPpsBytes);
    const ParameterSetStore& store = *mgr->m_ParameterSets;

    // Into an empty slot: refused, the slot stays empty, nothing is present.
    FeedUnits(too_big);
    EXPECT_EQ(store.pps_present[5], 0u);
    EXPECT_EQ(store.any_pps, 0u);
    FeedUnits(small);
    EXPECT_EQ(store.pps_size[5], small.size());
    // Over a stored PPS: the slot keeps it.
    FeedUnits(too_big);
    EXPECT_EQ(store.pps_size[5], small.size());
    EXPECT_EQ(std::memcmp(store.pps[5], small.data(), small.size()), 0);
    FeedUnits(largest);
    EXPECT_EQ(store.pps_size[5], largest.size());
    // Id 300 changes nothing.
    FeedUnits(AnnexBPps(300, 0));
    // 300 % 256 = 44, the slot that would be filled if the id were cut down to one byte.
    EXPECT_EQ(store.pps_present[300 % 256], 0u);

    // The replay sends only complete units.
    FeedUnits(too_big);
    FeedUnits(pps(6, ParameterSetStore::kPpsBytes + 50));
    std::vector<uint8_t> start = AnnexBSps(FixtureSps());
    Append(start, AnnexBPps(0, 0));
    Append(start, SliceUnit(0x65, 0, 7, 0, 0, 0));
    Fakes().Clear();
    FeedUnits(start);
    std::vector<std::vector<uint8_t>> replayed;
    for (const SeamUnit& u : Fakes().units)
        if (u.type() == 8) replayed.push_back(u.bytes);
    // The replay runs in order of id, not of arrival: PPS 0 came last but goes first, and once
    // only. Slot 5 still holds the largest unit accepted, and the refused PPS 6 does not appear.
    EXPECT_EQ(replayed, (std::vector<std::vector<uint8_t>>{AnnexBPps(0, 0), largest}));
}

// Events follow every accepted SPS, but the stream is ended only when the description differs from
// the last one.
TEST_F(SequenceCheck, TheSameSpsTwiceRaisesItsEventsTwiceAndEndsNothing) {
    Configure(kModeSoftware);
    const std::vector<uint8_t> sps = AnnexBSps(FixtureSps());
    FeedUnits(sps);
    StartDecoding();
    events.clear();
    Fakes().Clear();
    FeedUnits(sps);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, kEventDisplayDescription);
    EXPECT_EQ(events[1].event, kEventFullRange);
    EXPECT_EQ(Fakes().Count("H264DEC_EndDecoding"), 0);
    EXPECT_EQ(Fakes().Count("H264DEC_Decode 3"), 0);
}

TEST_F(SequenceCheck, AChangedDescriptionEndsTheRunningDecodersStream) {
    ScopedTrace trace;
    for (uint32_t mode : {kModeSoftware, kModeDxva2}) {
        SCOPED_TRACE(mode);
        Configure(mode);
        FeedUnits(AnnexBSps(FixtureSps()));
        StartDecoding();
        Fakes().Clear();
        trace.rec().lines.clear();
        SpsSyntax wider = FixtureSps();
        // 22 macroblocks give a width of 352 instead of 176, enough to make the description
        // differ.
        wider.pic_width_in_mbs_minus1 = 21;
        FeedUnits(AnnexBSps(wider));
        const bool sw = mode == kModeSoftware;
        const std::vector<std::string> expected_end =
            sw ? std::vector<std::string>{"H264DEC_Decode 3", "H264DEC_EndDecoding"}
               : std::vector<std::string>{"HwDec_DecodeNalu 3", "HwDec_ResetFrameManager"};
        // The delimiter collected before goes on first; then the end of the stream.
        ASSERT_GE(Fakes().calls.size(), 3u);
        // Call 0 is the delimiter, so the range covers calls 1 and 2. The size check above keeps
        // these iterators inside the vector.
        EXPECT_EQ(std::vector<std::string>(Fakes().calls.begin() + 1, Fakes().calls.begin() + 3), expected_end);
        EXPECT_EQ(trace.rec().CountText(" CH264Mgr::EndDecoding() "), 1);
        EXPECT_NE(mgr->m_pDecoder, nullptr);  // the decoder itself stays
        EXPECT_EQ(Fakes().Count(sw ? "H264DEC_Delete" : "HwDec_Delete"), 0);
        EXPECT_EQ(mgr->m_DisplayDesc[0], 352u);
        // The new SPS itself goes on to the decoder after the end of its stream.
        EXPECT_EQ(Fakes().units.back().type(), 7);
        // Leaves no decoder running when the next mode is configured.
        mgr->ReSetDecoder(0);
    }
}

TEST_F(SequenceCheck, WithoutCallbackTheDescriptionIsNotTracked) {
    Configure(kModeSoftware, false);
    FeedUnits(AnnexBSps(FixtureSps()));
    StartDecoding();
    SpsSyntax wider = FixtureSps();
    wider.pic_width_in_mbs_minus1 = 21;
    Fakes().Clear();
    FeedUnits(AnnexBSps(wider));
    // The description stays zero without a callback, so there is nothing to compare a new SPS
    // with, and the wider picture does not end the stream. The SPS is stored all the same.
    EXPECT_EQ(mgr->m_DisplayDesc[0], 0u);
    EXPECT_EQ(Fakes().Count("H264DEC_EndDecoding"), 0);
    EXPECT_EQ(mgr->m_ParameterSets->sps_present[0], 1u);
    mgr->ReSetDecoder(0);
}

// The callback runs inside the decode call, on the thread that already holds the gate. A reset
// that waited for that call to finish would wait for itself for ever.
TEST_F(SequenceCheck, ResetFromInsideTheDisplayCallbackIsAdmittedAtOnce) {
    Configure(kModeSoftware);
    FeedUnits(AnnexBSps(FixtureSps()));
    StartDecoding();
    bool reset_done = false;
    on_event = [&](uint32_t event) {
        // The full range event arrives through the same hook, so without this filter the reset
        // would run a second time.
        if (event != kEventDisplayDescription) return;
        EXPECT_EQ(mgr->ReSetDecoder(0), 0);
        reset_done = true;
        EXPECT_EQ(mgr->m_pDecoder, nullptr);
    };
    FeedUnits(AnnexBSps(FixtureSps()));
    // The hook refers to a local of this test and must not be left in place after it.
    on_event = nullptr;
    EXPECT_TRUE(reset_done);
    EXPECT_EQ(mgr->m_pDecoder, nullptr);
    EXPECT_EQ(mgr->m_bResync, 1u);
    // Both gate values must be back at zero. An entry left behind by the nested reset would block
    // later exclusive use.
    EXPECT_EQ(mgr->Gate().call_count(), 0);
    EXPECT_EQ(mgr->Gate().exclusive(), 0u);
    // The stream starts again at the next IDR picture.
    StartDecoding();
    mgr->ReSetDecoder(0);
}

TEST_F(SequenceCheck, ResetFromAnotherThreadWaitsUntilTheDecodeCallReturns) {
    Configure(kModeSoftware);
    FeedUnits(AnnexBSps(FixtureSps()));
    StartDecoding();
    std::atomic<bool> reset_returned{false};
    std::atomic<bool> callback_done{false};
    std::atomic<bool> returned_inside_call{false};
    std::thread other;
    on_event = [&](uint32_t event) {
        if (event != kEventDisplayDescription) return;
        // One SPS raises this event once, which matters here: assigning to a std::thread that is
        // still joinable terminates the program.
        other = std::thread([&] {
            mgr->ReSetDecoder(0);
            // The decode call holds the gate until after its callback has finished.
            returned_inside_call = !callback_done.load();
            reset_returned = true;
        });
        // Give the other thread time to try the gate while this call holds it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(reset_returned.load());
        EXPECT_NE(mgr->m_pDecoder, nullptr);
        // Set as the last step of the callback, while the gate is still held, so a reset admitted
        // at the proper time always finds it true.
        callback_done = true;
    };
    FeedUnits(AnnexBSps(FixtureSps()));
    // Joined only after the feed has returned. Joining inside the callback would deadlock, as the
    // reset waits for this very call. The flags and the decoder pointer are final only after the
    // join.
    other.join();
    on_event = nullptr;
    EXPECT_TRUE(reset_returned.load());
    EXPECT_FALSE(returned_inside_call.load());
    EXPECT_EQ(mgr->m_pDecoder, nullptr);
}

// Kind 1 needs all of these together: gaps allowed, at least 46 macroblocks of width (736 samples;
// 45, or 720, is not enough), accelerator mode 1 or 2, and a raw bitstream setting of 0. Each
// other case breaks one condition and expects 0.
TEST_F(SequenceCheck, TheAcceleratedClassFollowsGapsWidthAndTheAccelerator) {
    DXVA_ConfigPictureDecode dxva1{};
    DXVA2_ConfigPictureDecode dxva2{};
    struct Case {
        uint32_t gaps;
        uint32_t width_mbs_minus1;
        uint32_t accel_mode;  // m_AccelInit mode word
        uint32_t bitstream_raw;
        uint32_t kind;
    };
    // clang-format off
    const Case cases[] = {
        {1, 45, 2, 0, 1}, {1, 45, 2, 1, 0}, {1, 44, 2, 0, 0}, {0, 45, 2, 0, 0},
        {1, 45, 1, 0, 1}, {1, 45, 1, 1, 0}, {1, 45, 4, 0, 0},
    };
    // clang-format on
    Configure(kModeDxva2);
    // The manager keeps pointers, so changes made to the two structures in the loop are seen at
    // the next SPS.
    mgr->m_AccelInit.dxva1_config = &dxva1;
    mgr->m_AccelInit.dxva2_config = &dxva2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gaps << " " << c.width_mbs_minus1 << " " << c.accel_mode << " "
                                        << c.bitstream_raw);
        mgr->m_AccelInit.mode = c.accel_mode;
        dxva1.bConfigBitstreamRaw = uint8_t(c.bitstream_raw);
        dxva2.ConfigBitstreamRaw = c.bitstream_raw;
        // 7 is neither expected result, so an SPS that left the field alone would fail.
        mgr->m_AccelInit.kind = 7;
        SpsSyntax s = FixtureSps();
        s.gaps_in_frame_num_value_allowed_flag = c.gaps;
        s.pic_width_in_mbs_minus1 = c.width_mbs_minus1;
        FeedUnits(AnnexBSps(s));
        EXPECT_EQ(mgr->m_AccelInit.kind, c.kind);
    }
    // Decided by every SPS, also one the store refuses after its size was read.
    SpsSyntax s = FixtureSps(66);
    s.gaps_in_frame_num_value_allowed_flag = 1;
    s.pic_width_in_mbs_minus1 = 50;
    // Field coding in profile 66 gets the SPS refused, but this flag comes after the width, so
    // gaps and 51 macroblocks are already known. The last case above left kind at 0, so the 1
    // expected below can come only from this unit.
    s.frame_mbs_only_flag = 0;
    mgr->m_AccelInit.mode = 2;
    dxva2.ConfigBitstreamRaw = 0;
    FeedUnits(AnnexBSps(s));
    EXPECT_EQ(mgr->m_AccelInit.kind, 1u);
}

}  // namespace
