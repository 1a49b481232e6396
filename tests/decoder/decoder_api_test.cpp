// The flat interface: handles, creation, parameters, and the pools a decoder makes for
// the processors it finds.
#include <gtest/gtest.h>

#include <string>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"
#include "platform/waitable.h"

namespace {

struct ProcessorOverride {
    explicit ProcessorOverride(uint32_t n) { SetProcessorCountOverride(n); }
    ~ProcessorOverride() { ClearProcessorCountOverride(); }
};

H264Decoder* Create(int32_t mode = 0, int32_t width = 352, int32_t height = 288) {
    SwDecoderCreateParams p{mode, 0, nullptr, nullptr, width, height};
    H264Decoder* d = nullptr;
    return H264DEC_Create(&d, &p) == 0 ? d : nullptr;
}

TEST(DecoderApi, NullHandlesAndBadCreationRecordsAreRefused) {
    SwDecodeRecord r{};
    EXPECT_EQ(H264DEC_Decode(nullptr, &r), 1);
    EXPECT_EQ(H264DEC_Delete(nullptr), -1);
    EXPECT_EQ(H264DEC_ResetFrameBuffers(nullptr), -1);
    EXPECT_EQ(H264DEC_EndDecoding(nullptr), -1);
    EXPECT_EQ(H264DEC_SetFlushing(nullptr, 1), -1);
    EXPECT_EQ(H264DEC_ReleaseFrame(nullptr, 0), -1);
    EXPECT_EQ(H264DEC_SetParam(nullptr, 0x2000003, nullptr, nullptr), -1);
    EXPECT_EQ(H264DEC_SetDecodeMode(nullptr, 1), -1);

    H264Decoder* d = nullptr;
    SwDecoderCreateParams p{0, 0, nullptr, nullptr, 352, 288};
    EXPECT_EQ(H264DEC_Create(nullptr, &p), -1);
    EXPECT_EQ(H264DEC_Create(&d, nullptr), -1);
    for (int32_t mode : {2, -2}) {
        p.creation_mode = mode;
        EXPECT_EQ(H264DEC_Create(&d, &p), -1);
        EXPECT_EQ(d, nullptr);
    }
    d = Create(-1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->options.creation_mode, 0);
    EXPECT_EQ(H264DEC_Decode(d, nullptr), 1);
    EXPECT_EQ(H264DEC_Delete(d), 0);
}

TEST(DecoderApi, PoolsFollowTheProcessorCount) {
    struct Case {
        uint32_t processors;
        int32_t workers, slots;
    };
    for (const Case& c : {Case{1, 1, 2}, Case{2, 2, 4}, Case{8, 8, 16}, Case{40, 31, 32}, Case{0, 2, 4}}) {
        ProcessorOverride o(c.processors);
        H264Decoder* d = Create();
        ASSERT_NE(d, nullptr) << c.processors;
        EXPECT_EQ(d->workers.thread_count, c.workers) << c.processors;
        EXPECT_EQ(d->queue.slot_count, c.slots) << c.processors;
        for (int32_t i = 0; i < kMaxContexts; ++i) {
            EXPECT_EQ(d->contexts[i] != nullptr, i <= c.workers) << c.processors << " context " << i;
            // One worker is the calling thread itself: no thread is made for it.
            EXPECT_EQ(d->workers.threads[i] != nullptr, i < c.workers && c.workers > 1)
                << c.processors << " thread " << i;
        }
        // Small pictures: one 30000-byte payload buffer per used slot.
        ASSERT_NE(d->queue.slots[0].slices, nullptr);
        EXPECT_EQ(d->queue.slots[0].slices[0].payload_capacity, 30000);
        EXPECT_EQ(d->queue.slots[0].slices[1].payload, nullptr);
        ASSERT_NE(d->queue.slots[c.slots - 1].slices, nullptr);
        EXPECT_EQ(d->queue.slots[c.slots - 1].slices[0].payload_capacity, 30000);
        if (c.slots < kMaxQueueSlots) {
            EXPECT_EQ(d->queue.slots[c.slots].slices, nullptr);
        }
        EXPECT_EQ(H264DEC_Delete(d), 0);
    }
}

TEST(DecoderApi, LargePicturesGetFiveLargePayloadBuffers) {
    ProcessorOverride o(1);
    struct Case {
        int32_t width, height, buffers, bytes;
    };
    for (const Case& c : {Case{719, 479, 1, 30000}, Case{720, 479, 5, 1048576}, Case{719, 480, 5, 1048576}}) {
        H264Decoder* d = Create(0, c.width, c.height);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->queue.slots[1].slices, nullptr);
        for (int32_t k = 0; k < d->queue.slots[1].slice_capacity; ++k)
            EXPECT_EQ(d->queue.slots[1].slices[k].payload_capacity, k < c.buffers ? c.bytes : 0) << c.width << "x" << c.height;
        H264DEC_Delete(d);
    }
}

TEST(DecoderApi, ParametersTakeTheirWordsAndNothingElse) {
    ProcessorOverride o(1);
    H264Decoder* d = Create();
    ASSERT_NE(d, nullptr);
    uint32_t one = 1;
    int32_t out = 0;
    for (uint32_t id : {0x2000005u, 0x2000006u, 0x200000Bu, 0x200000Du, 0x1000000u}) {
        EXPECT_EQ(H264DEC_SetParam(d, id, &one, &out), 0);
        EXPECT_EQ(out, 0);
    }
    // first-field output: *out is -1 even without a value
    EXPECT_EQ(H264DEC_SetParam(d, 0x2000001, nullptr, &out), 0);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(d->options.first_field_only.load(), 0u);
    H264DEC_SetParam(d, 0x2000001, &one, nullptr);
    H264DEC_SetParam(d, 0x2000003, &one, nullptr);
    H264DEC_SetParam(d, 0x2000004, &one, nullptr);
    H264DEC_SetParam(d, 0x200000A, &one, nullptr);
    H264DEC_SetParam(d, 0x200000C, &one, nullptr);
    EXPECT_EQ(d->options.first_field_only.load(), 1u);
    EXPECT_EQ(d->options.full_quality.load(), 1u);
    EXPECT_EQ(d->options.deblock_large_pictures.load(), 1u);
    EXPECT_EQ(d->options.skip_nonref_bottom_field.load(), 1u);
    EXPECT_EQ(d->options.mvc_mode.load(), 1u);
    d->options.skip_control.store(3);
    d->stream.escalation_count = 4;
    H264DEC_SetParam(d, 0x2000002, nullptr, nullptr);
    EXPECT_EQ(d->options.skip_control.load(), 0);
    EXPECT_EQ(d->stream.escalation_count, 0);
    EXPECT_EQ(H264DEC_SetDecodeMode(d, 2), 0);
    EXPECT_EQ(d->options.decode_mode.load(), 2u);

    // The diagnostic path: one buffer, replaced; a path too long is cut at the buffer.
    std::u16string a = u"/tmp/first.log", b = u"/tmp/second.log";
    H264DEC_SetParam(d, 0x2000009, a.c_str(), nullptr);
    char16_t* buffer = d->options.debug_path;
    ASSERT_NE(buffer, nullptr);
    H264DEC_SetParam(d, 0x2000009, b.c_str(), nullptr);
    EXPECT_EQ(d->options.debug_path, buffer);
    EXPECT_EQ(std::u16string(d->options.debug_path), b);
    std::u16string longer(400, u'x');
    H264DEC_SetParam(d, 0x2000009, longer.c_str(), nullptr);
    EXPECT_EQ(std::u16string(d->options.debug_path), std::u16string(kDebugPathChars - 1, u'x'));
    EXPECT_EQ(H264DEC_Delete(d), 0);
}

TEST(DecoderApi, PictureBufferCallsBeforeAnySequenceChangeNothing) {
    ProcessorOverride o(2);
    H264Decoder* d = Create();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(H264DEC_ReleaseFrame(d, 0), 0);
    EXPECT_EQ(H264DEC_ResetFrameBuffers(d), 0);
    EXPECT_EQ(H264DEC_EndDecoding(d), 0);
    EXPECT_EQ(d->dpb_manager, nullptr);
    // No picture was returned: a waiting picture start is not woken.
    EXPECT_EQ(WaitForSingleObject(d->output.FreePictureEvent, 0), kWaitTimeout);
    // Output requests without a sequence report nothing waiting.
    SwDecodeRecord r{};
    r.request = kSwRequestDrainOutput;
    EXPECT_EQ(H264DEC_Decode(d, &r), 0);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.frames_waiting, 0);
    // Flushing on and off drains the (idle) workers and clears the flag again.
    EXPECT_EQ(H264DEC_SetFlushing(d, 1), 0);
    EXPECT_EQ(d->output.stop_flag.load(), 1u);
    EXPECT_EQ(H264DEC_SetFlushing(d, 0), 0);
    EXPECT_EQ(d->output.stop_flag.load(), 0u);
    EXPECT_EQ(H264DEC_Delete(d), 0);
}

}  // namespace
