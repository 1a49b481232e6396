/*
 * Gives each test a fresh front end over the recording fakes. SetUp resets the fakes before
 * building the manager, and TearDown deletes it before checking that no decoder is left alive.
 * Events reach the tests through OnEvent, if Configure installed it.
 */
#include "support/fakes/front_end_fixture.h"

#include "support/sample_feeder.h"

void FrontEndTest::SetUp() {
    Fakes() = DecoderFakes();
    mgr = new CH264Mgr;
}

void FrontEndTest::TearDown() {
    mgr->Delete();
    EXPECT_EQ(Fakes().live_sw, 0);
    EXPECT_EQ(Fakes().live_hw, 0);
}

void FrontEndTest::Configure(uint32_t mode, bool callback) {
    DecoderConfig c{};
    c.mode_flags = mode;
    if (callback) {
        c.callback = OnEvent;
        c.callback_context = this;
    }
    ASSERT_EQ(mgr->InitDecoder(&c), 0);
    // Drops what the set-up itself caused, so tests see only later calls and events.
    Fakes().Clear();
    events.clear();
}

void FrontEndTest::FeedUnits(const std::vector<uint8_t>& units) {
    std::vector<uint8_t> s = units;
    // The start code of an added access unit delimiter (type 9) marks where the last unit ends.
    s.insert(s.end(), {0, 0, 1, 9, 0xF0});
    FeedData(mgr, s.data(), s.size());
}

std::vector<HostEvent> FrontEndTest::EventsOf(uint32_t event) const {
    std::vector<HostEvent> r;
    for (const HostEvent& e : events)
        if (e.event == event) r.push_back(e);
    return r;
}

void FrontEndTest::OnEvent(void* context, uint32_t event, void* data) {
    auto* self = static_cast<FrontEndTest*>(context);
    // Sets how many words are copied out of data during the callback; the first two kinds need
    // non-null data.
    const uint32_t count = event == kEventDisplayDescription ? 5 : event == kEventCodedSize ? 2
                                                               : data                       ? 1
                                                                                            : 0;
    HostEvent e{event, {}};
    for (uint32_t i = 0; i < count; ++i) e.words.push_back(static_cast<const uint32_t*>(data)[i]);
    self->events.push_back(e);
    if (self->on_event) self->on_event(event);
}
