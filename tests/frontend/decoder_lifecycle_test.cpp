// Decoders made, fed, flushed, reset, reconfigured and deleted over and over through the
// loaded product library, as a media player's seeks and stream switches do it; and
// decoders deleted in the middle of a stream with pictures still held and workers busy.
// Every cycle must end with the library keeping its promises; the leak-checking build of
// scripts/test.sh runs these and fails on any byte left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/fuzz_host.h"
#include "support/product_library.h"
#include "tools/access_unit_splitter.h"

namespace {

// The host's choices (layout in tests/support/fuzz_host.h) that make the most of the
// host's events: flushes, resets, drains, ends of stream and reconfiguration after about
// one sample in four or in eight.
struct Cycle {
    const char* file;
    uint8_t settings, cuts, skip, events;
};

const Cycle kCycles[] = {
    {"baseline_cavlc_200x120.264", 0x04, 0x00, 0x00, 0x0F},        // access units, 1 processor
    {"main_cabac_b.264", 0x04, 0x1D, 0x00, 0x08},                  // pieces up to 4096, 4 processors
    {"paff_cavlc_b_temporal.264", 0x0C, 0x4B, 0x06, 0x0F},         // fields, pieces up to 16, held pictures
    {"mbaff_cabac_b_temporal.264", 0x00, 0x1C, 0x07, 0x08},        // MBAFF, decode mode 0, 4 processors
    {"mvc118_p.264", 0x14, 0x2C, 0x00, 0x0F},                      // two views, the function table
    {"spschange_176x144_to_352x288.264", 0x04, 0x1E, 0x00, 0x08},  // a new size, the whole stream at once
};

TEST(DecoderLifecycle, CreateFeedFlushResetDeleteCyclesKeepEveryPromise) {
    ProductLibrary library;
    ASSERT_TRUE(library.loaded()) << library.error();
    const LibraryExports lib{library.create, library.create_table};
    for (const Cycle& c : kCycles) {
        const std::vector<uint8_t> stream = ReadStreamFile(c.file);
        ASSERT_FALSE(stream.empty()) << c.file;
        for (uint32_t seed = 0; seed < 4; ++seed) {
            std::vector<uint8_t> input = {c.settings, c.cuts, c.skip, c.events, uint8_t(seed), 0x5A, 0, 0};
            input.insert(input.end(), stream.begin(), stream.end());
            EXPECT_EQ(RunStreamFuzzInput(lib, input.data(), input.size()), "") << c.file << ", seed " << seed;
        }
    }
}

// Deleted with the host still holding pictures, with the workers mid-picture, with a
// flush begun and never ended, and before the first sample: nothing may wait for ever or
// stay behind.
TEST(DecoderLifecycle, DeleteInTheMiddleOfAStream) {
    ProductLibrary library;
    ASSERT_TRUE(library.loaded()) << library.error();
    enum class Before { kNothing,
                        kHeldPictures,
                        kBusyWorkers,
                        kOpenFlush,
                        kCloseOnly };
    const std::vector<uint8_t> stream = ReadStreamFile("high_cavlc_8x8.264");
    ASSERT_FALSE(stream.empty());
    const std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
    for (Before before :
         {Before::kNothing, Before::kHeldPictures, Before::kBusyWorkers, Before::kOpenFlush, Before::kCloseOnly}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(int(before) * 10 + round);
            IVideoDecoder* dec = nullptr;
            ASSERT_EQ(library.create(&dec), 0);
            DecoderConfig config{};
            config.mode_flags = kModeSoftware;
            ASSERT_EQ(dec->InitDecoder(&config), 0);
            // Without output requests no more samples than the picture buffer holds
            // pictures (a decoder whose host takes no picture waits for one to be taken).
            const size_t feed = before == Before::kNothing        ? 0
                                : before == Before::kHeldPictures ? aus.size() / 2
                                                                  : std::min<size_t>(aus.size(), 5);
            int held = 0;
            for (size_t k = 0; k < feed; ++k) {
                InputSample in{};
                in.data = stream.data() + aus[k].offset;
                in.length = uint32_t(aus[k].size);
                in.start_time = int64_t(k) * 400000;
                in.duration = 400000;
                SampleOutput out{};
                out.request = kRequestData;
                dec->DecodeSample(&in, &out);
                if (before != Before::kHeldPictures) continue;
                // Pictures asked for; the first two are never given back, as a renderer
                // that is torn down holds them.
                for (;;) {
                    InputSample none{};
                    none.start_time = -1;
                    none.duration = -1;
                    SampleOutput pic{};
                    pic.request = kRequestPicture;
                    dec->DecodeSample(&none, &pic);
                    if ((pic.result & 3) == kResultNoPicture) break;
                    if (++held > 2) dec->EndDisplaySurface(pic.id);
                }
            }
            if (before == Before::kOpenFlush) dec->FlushDecoder(1);
            if (before == Before::kCloseOnly) dec->Close();
            EXPECT_EQ(dec->Delete(), 0);
        }
    }
}

}  // namespace
