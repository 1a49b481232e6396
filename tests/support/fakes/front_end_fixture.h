// A front end (CH264Mgr) over the recording decoder fakes, with the host's callback
// recorded: the base of the front-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "frontend/h264_mgr.h"
#include "support/fakes/decoder_fakes.h"

// One callback as the host saw it, with the words of its data: five for event 0, two
// for event 3, one for the others (none for null data).
struct HostEvent {
    uint32_t event;
    std::vector<uint32_t> words;
};

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Deletes the object; every fake decoder made must be gone with it.
    void TearDown() override;
    // InitDecoder with the mode and the recording callback (or none); then forgets the
    // calls and events so far.
    void Configure(uint32_t mode, bool callback = true);
    // The units in one sample, completed by an access unit delimiter so that each of
    // them is acted on.
    void FeedUnits(const std::vector<uint8_t>& units);
    std::vector<HostEvent> EventsOf(uint32_t event) const;

    static void OnEvent(void* context, uint32_t event, void* data);

    CH264Mgr* mgr = nullptr;
    std::vector<HostEvent> events;
    std::function<void(uint32_t event)> on_event;  // run inside the callback
};
