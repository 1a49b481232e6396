// Whole-stream behaviour of the decoder object through its flat interface: the output
// delay of each decode mode, the pictures each skip level drops, and repeated
// create / feed / flush / reset / delete cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/process_threads.h"
#include "support/sw_feeder.h"
#include "tools/access_unit_splitter.h"
#include "tools/md5.h"

namespace {

H264Decoder* MakeDecoder(uint32_t processors, uint32_t decode_mode = 0) {
    SetProcessorCountOverride(processors);
    SwDecoderCreateParams p{0, decode_mode, nullptr, nullptr, 352, 288};
    H264Decoder* d = nullptr;
    EXPECT_EQ(H264DEC_Create(&d, &p), 0);
    ClearProcessorCountOverride();
    return d;
}

// What the test needs of each access unit's first slice.
struct AuInfo {
    uint32_t nal_ref_idc;
    uint32_t slice_kind;  // 0 P, 1 B, 2 I
};

std::vector<AuInfo> DescribeAccessUnits(const std::vector<uint8_t>& s) {
    std::vector<AuInfo> out;
    for (const ByteRange& au : SplitAccessUnits(s.data(), s.size())) {
        for (const ByteRange& u : FindNalUnits(s.data() + au.offset, au.size)) {
            const uint8_t* p = s.data() + au.offset + u.offset + 3;
            const uint32_t type = p[0] & 31;
            if (type != 1 && type != 5) continue;
            // first_mb_in_slice and slice_type: two ue(v) in the first bytes (no
            // emulation prevention can occur before a non-zero byte there).
            uint32_t bit = 8;
            auto read_bit = [&]() { uint32_t b = (p[bit >> 3] >> (7 - (bit & 7))) & 1; ++bit; return b; };
            auto read_ue = [&]() {
                int zeros = 0;
                while (!read_bit()) ++zeros;
                uint32_t v = 1;
                for (int i = 0; i < zeros; ++i) v = (v << 1) | read_bit();
                return v - 1;
            };
            read_ue();
            out.push_back({uint32_t(p[0] >> 5) & 3, read_ue() % 5});
            break;
        }
    }
    return out;
}

TEST(DecoderStreamCorpus, DecodeModesSetTheOutputDelay) {
    // P-only stream with num_ref_frames 3: mode 0 waits for min(3 + 3, DPB size + 6) = 6
    // complete pictures, mode 1 for 3, mode 2 for 1. A unit is complete when the next
    // start code arrives, so after access unit k the slices of k - 1 pictures are in, and
    // k - 2 pictures are complete (the last one is still being filled).
    const std::vector<uint8_t> stream = ReadStreamFile("baseline_cavlc_ref3_p4x4.264");
    ASSERT_FALSE(stream.empty());
    struct Case {
        uint32_t mode;
        uint32_t first_out_after;  // samples fed
    };
    for (const Case& c : {Case{0, 8}, Case{1, 5}, Case{2, 3}}) {
        for (uint32_t processors : {1u, 4u}) {
            H264Decoder* d = MakeDecoder(processors);
            ASSERT_NE(d, nullptr);
            H264DEC_SetDecodeMode(d, c.mode);
            FeedOptions o;
            o.settle = true;
            std::vector<FedPicture> pics = FeedStream(d, stream, o);
            H264DEC_Delete(d);
            ASSERT_EQ(pics.size(), 30u) << "mode " << c.mode;
            EXPECT_EQ(pics[0].sample, c.first_out_after) << "mode " << c.mode << ", " << processors << " processors";
            // From then on one picture leaves per picture that arrives.
            EXPECT_EQ(pics[1].sample, c.first_out_after + 1) << "mode " << c.mode;
        }
    }
}

// MD5 of a picture's cropped planes Y, Cb, Cr as a record describes them.
std::string PlanesMd5(const uint8_t* const planes[3], int32_t pitch, int32_t width, int32_t height) {
    Md5 md5;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane ? 1 : 0;
        for (int32_t y = 0; y < (height >> shift); ++y)
            md5.Update(planes[plane] + y * (pitch >> shift), size_t(width >> shift));
    }
    return md5.HexDigest();
}

// Six sequences of different picture sizes one after the other: the host keeps the first
// two pictures of each until the stream has ended, so that at the fifth size change it
// holds pictures of four older sequences (and the oldest buffer is pushed out). Every
// kept picture still reads as it did when it was handed out.
// Each picture the calling thread hands over wakes an idle worker of its own: with the
// calling thread doing nothing after a sample, every picture it made ready is still
// taken and decoded, whatever the number of workers, and the pictures are the stream's.
TEST(DecoderStreamCorpus, EveryPictureHandedOverIsDecodedWithoutFurtherCalls) {
    const std::vector<uint8_t> stream = ReadStreamFile("main_cabac_b.264");
    ASSERT_FALSE(stream.empty());
    const std::vector<std::string> want = ReadFrameMd5s("main_cabac_b.264");
    for (uint32_t processors : {2u, 4u, 8u}) {
        H264Decoder* d = MakeDecoder(processors);
        ASSERT_NE(d, nullptr);
        uint32_t one = 1;
        H264DEC_SetParam(d, 0x2000003, &one, nullptr);  // full quality: the reference pictures
        std::vector<size_t> unfinished;
        FeedOptions o;
        o.picture_md5 = true;
        o.after_sample = [&](size_t samples) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!d->QueueIdle() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!d->QueueIdle()) unfinished.push_back(samples);
        };
        const std::vector<FedPicture> pics = FeedStream(d, stream, o);
        EXPECT_EQ(H264DEC_Delete(d), 0);
        EXPECT_TRUE(unfinished.empty()) << processors << " processors: pictures left after sample "
                                        << unfinished.front();
        ASSERT_EQ(pics.size(), want.size()) << processors << " processors";
        for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(pics[i].md5, want[i]) << "output frame " << i;
    }
}

TEST(DecoderStreamCorpus, PicturesHeldAcrossFiveSizeChangesStayAsHandedOut) {
    const char* const names[] = {"main_cabac_16x16.264",
                                 "baseline_cavlc_200x120.264",
                                 "crop_200x136_b.264",
                                 "slices405_main_cavlc_432x240.264",
                                 "slices120_main_cabac_bpyr_480x256.264",
                                 "high_cabac_8x8.264"};
    std::vector<uint8_t> stream;
    for (const char* n : names) {
        const std::vector<uint8_t> part = ReadStreamFile(n);
        ASSERT_FALSE(part.empty()) << n;
        stream.insert(stream.end(), part.begin(), part.end());
    }
    struct Kept {
        int32_t index;
        const uint8_t* planes[3];
        int32_t pitch, width, height;
        std::string md5;
    };
    for (uint32_t processors : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        H264Decoder* d = MakeDecoder(processors);
        ASSERT_NE(d, nullptr);
        std::vector<Kept> kept;
        std::set<std::pair<int32_t, int32_t>> sizes;
        int32_t last_width = -1, last_height = -1, of_this_size = 0;
        FeedOptions o;
        o.keep = [&](const SwDecodeRecord& r) {
            if (r.result != 1 || !r.planes[0]) return false;
            if (r.cropped_width != last_width || r.cropped_height != last_height) of_this_size = 0;
            last_width = r.cropped_width;
            last_height = r.cropped_height;
            if (++of_this_size > 2) return false;
            kept.push_back({r.dpb_index, {r.planes[0], r.planes[1], r.planes[2]}, r.pitch, r.cropped_width, r.cropped_height, PlanesMd5(r.planes, r.pitch, r.cropped_width, r.cropped_height)});
            sizes.insert({r.cropped_width, r.cropped_height});
            return true;
        };
        FeedStream(d, stream, o);
        EXPECT_EQ(sizes.size(), 6u);
        for (size_t i = 0; i < kept.size(); ++i) {
            const Kept& k = kept[i];
            EXPECT_EQ(PlanesMd5(k.planes, k.pitch, k.width, k.height), k.md5)
                << "kept picture " << i << " (" << k.width << "x" << k.height << ")";
        }
        for (const Kept& k : kept) H264DEC_ReleaseFrame(d, k.index);
        EXPECT_EQ(H264DEC_Delete(d), 0);
    }
}

TEST(DecoderStreamCorpus, SkipLevelsDropTheirPictures) {
    // 120 frames of I, P and reference and non-reference B pictures. Skip levels 1 to 3
    // spare the first 50 frames (DOC below 200); a dropped picture still comes out, as
    // a picture to skip, with its time.
    const std::vector<uint8_t> stream = ReadStreamFile("bench_cavlc_1920x1080.264");
    ASSERT_FALSE(stream.empty());
    const std::vector<AuInfo> aus = DescribeAccessUnits(stream);
    ASSERT_EQ(aus.size(), 120u);
    for (int32_t level : {1, 2, 3, 5}) {
        std::set<int64_t> expected;
        bool prev_dropped = false;
        for (size_t i = 0; i < aus.size(); ++i) {
            bool drop;
            if (level == 5)
                drop = aus[i].nal_ref_idc == 0 || aus[i].slice_kind != 2;
            else if (i < 50 || aus[i].nal_ref_idc != 0)
                drop = false;
            else
                drop = level == 3 || !prev_dropped;  // 1 and 2: every other one
            prev_dropped = drop;
            if (drop) expected.insert(int64_t(i) * 400000);
        }
        ASSERT_FALSE(expected.empty());
        // Eight workers: the host's level as it stands, no escalation of its own.
        H264Decoder* d = MakeDecoder(8);
        ASSERT_NE(d, nullptr);
        FeedOptions o;
        o.skip_level = level;
        std::vector<FedPicture> pics = FeedStream(d, stream, o);
        H264DEC_Delete(d);
        EXPECT_EQ(pics.size(), 120u) << "level " << level;
        std::set<int64_t> skipped;
        int64_t last = -1;
        bool decode_order = true;
        for (const FedPicture& p : pics) {
            if (p.result == 2) skipped.insert(p.time);
            decode_order = decode_order && p.time > last;
            last = p.time;
        }
        EXPECT_EQ(skipped, expected) << "level " << level;
        // Intra-only decoding outputs in decode order.
        if (level == 5) {
            EXPECT_TRUE(decode_order);
        }
    }
}

// With fewer than 4 workers the decoder does not take the host's skip level as it
// stands: past the first 50 frames it raises skipping by itself, to every other
// non-reference picture once 5 pictures have started, then to all of them 5 pictures
// later.
TEST(DecoderStreamCorpus, FewWorkersRaiseSkippingByThemselves) {
    const std::vector<uint8_t> stream = ReadStreamFile("bench_cavlc_1920x1080.264");
    ASSERT_FALSE(stream.empty());
    const std::vector<AuInfo> aus = DescribeAccessUnits(stream);
    ASSERT_EQ(aus.size(), 120u);
    std::set<int64_t> expected;
    int32_t skip_control = 0, escalation = 0;
    bool prev_dropped = false, dropped = false;
    for (size_t i = 0; i < aus.size(); ++i) {
        // Before the picture's first slice: the escalation of the calls in between.
        if (skip_control == 0 && escalation >= 5) {
            skip_control = 2;
            escalation = 0;
        } else if ((skip_control == 1 || skip_control == 2) && escalation >= 5) {
            skip_control = 3;
            escalation = 0;
        }
        prev_dropped = dropped;
        ++escalation;
        if (i < 50) skip_control = escalation = 0;
        dropped = aus[i].nal_ref_idc == 0 && (skip_control >= 3 || (skip_control >= 1 && !prev_dropped));
        if (dropped) {
            expected.insert(int64_t(i) * 400000);
            prev_dropped = false;
        }
    }
    ASSERT_GT(expected.size(), 10u);
    for (uint32_t processors : {1u, 2u}) {
        H264Decoder* d = MakeDecoder(processors);
        ASSERT_NE(d, nullptr);
        FeedOptions o;
        o.skip_level = 1;
        const std::vector<FedPicture> pics = FeedStream(d, stream, o);
        H264DEC_Delete(d);
        EXPECT_EQ(pics.size(), 120u) << processors << " processors";
        std::set<int64_t> skipped;
        for (const FedPicture& p : pics)
            if (p.result == 2) skipped.insert(p.time);
        EXPECT_EQ(skipped, expected) << processors << " processors";
    }
}

// Intra-only decoding of pictures wider than 1280 samples: an I picture whose slices
// come to less than 2000 bytes is not worth decoding and comes out as skipped; a larger
// one is decoded and shown.
TEST(DecoderStreamCorpus, SkipLevel5SkipsTinyWidePictures) {
    const std::vector<uint8_t> stream = ReadStreamFile("smallidr_main_cabac_1920x1080.264");
    ASSERT_FALSE(stream.empty());
    const std::vector<AuInfo> aus = DescribeAccessUnits(stream);
    ASSERT_EQ(aus.size(), 8u);
    ASSERT_EQ(aus[0].slice_kind, 2u);  // an IDR picture of 1605 bytes
    ASSERT_EQ(aus[4].slice_kind, 2u);  // one of 3429 bytes
    for (uint32_t processors : {1u, 4u}) {
        H264Decoder* d = MakeDecoder(processors);
        ASSERT_NE(d, nullptr);
        FeedOptions o;
        o.skip_level = 5;
        const std::vector<FedPicture> pics = FeedStream(d, stream, o);
        H264DEC_Delete(d);
        ASSERT_EQ(pics.size(), 8u) << processors << " processors";
        for (size_t i = 0; i < pics.size(); ++i)
            EXPECT_EQ(pics[i].result, i == 4 ? 1u : 2u) << "picture " << i << ", " << processors << " processors";
    }
}

// The RBSP of a NAL unit's payload: emulation prevention removed, trailing zeros cut.
size_t RbspLength(const std::vector<uint8_t>& ebsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 1; i < ebsp.size(); ++i) {
        if (zeros >= 2 && ebsp[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = ebsp[i] == 0 ? zeros + 1 : 0;
        out.push_back(ebsp[i]);
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out.size();
}

// A slice larger than its payload buffer replaces it with one of half as much again, so
// that slowly growing slices do not reallocate every time; other buffers keep their size.
TEST(DecoderStreamCorpus, PayloadBuffersGrowByHalfAgain) {
    const std::vector<uint8_t> stream = ReadStreamFile("ipcm_high_cabac.264");  // 176x144
    ASSERT_FALSE(stream.empty());
    size_t first_slice = 0;
    for (const StreamNal& u : SplitAnnexB(stream))
        if (u.nal_unit_type() == 5) {
            first_slice = RbspLength(u.ebsp);
            break;
        }
    ASSERT_GT(first_slice, 30000u);  // more than the 30000 bytes of a small picture's buffer
    H264Decoder* d = MakeDecoder(1);
    ASSERT_NE(d, nullptr);
    FeedOptions o;
    o.max_samples = 2;  // the IDR picture alone (a unit goes down once the next one begins)
    FeedStream(d, stream, o);
    EXPECT_EQ(d->queue.slots[0].slices[0].payload_capacity, int32_t(first_slice * 3 / 2));
    EXPECT_EQ(d->queue.slots[1].slices[0].payload_capacity, 30000);
    H264DEC_Delete(d);
}

// A reference picture decoded incompletely is shown as skipped; so are the pictures that
// predict from it (with three reference frames, the three after it) and, after those,
// the pictures that end until three further reference pictures have passed. The next
// one is shown again.
TEST(DecoderStreamCorpus, ADamagedReferencePictureHidesAnExactRun) {
    std::vector<uint8_t> stream = ReadStreamFile("baseline_cavlc_ref3_p4x4.264");  // P only, 3 references
    ASSERT_FALSE(stream.empty());
    const std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
    ASSERT_EQ(aus.size(), 30u);
    // Access unit 5 loses all but the first bytes of its slice: its header stays whole.
    const ByteRange au = aus[5];
    size_t cut_from = 0, cut_to = 0;
    for (const ByteRange& u : FindNalUnits(stream.data() + au.offset, au.size)) {
        const uint8_t* p = stream.data() + au.offset + u.offset + 3;
        if ((p[0] & 31) != 1) continue;
        cut_from = au.offset + u.offset + 3 + 12;
        cut_to = au.offset + u.offset + u.size;
    }
    ASSERT_GT(cut_to, cut_from);
    stream.erase(stream.begin() + ptrdiff_t(cut_from), stream.begin() + ptrdiff_t(cut_to));
    for (uint32_t processors : {1u, 4u}) {
        H264Decoder* d = MakeDecoder(processors);
        ASSERT_NE(d, nullptr);
        FeedOptions o;
        o.settle = true;  // each picture ends before the next starts
        const std::vector<FedPicture> pics = FeedStream(d, stream, o);
        H264DEC_Delete(d);
        ASSERT_EQ(pics.size(), 30u) << processors << " processors";
        for (size_t i = 0; i < pics.size(); ++i)
            EXPECT_EQ(pics[i].result, i >= 5 && i <= 11 ? 2u : 1u) << "picture " << i << ", " << processors << " processors";
    }
}

struct Events {
    std::atomic<int> decoded{0}, waits_or_drops{0}, sequence_switches{0}, other{0};
};

void OnEvent(void* context, uint32_t event, void* data) {
    Events* e = static_cast<Events*>(context);
    if (event == 1 && data && *static_cast<int32_t*>(data) == 0)
        ++e->decoded;
    else if (event == 1 && data)
        ++e->waits_or_drops;
    else if (event == 6 && !data)
        ++e->sequence_switches;
    else
        ++e->other;
}

TEST(DecoderStreamCorpus, EventsTellDecodedPicturesAndSequenceSwitches) {
    // Two sequences of different sizes: one switch each, every picture decoded once.
    const std::vector<uint8_t> stream = ReadStreamFile("spschange_176x144_to_352x288.264");
    ASSERT_FALSE(stream.empty());
    Events events;
    SetProcessorCountOverride(2);
    SwDecoderCreateParams p{0, 0, OnEvent, &events, 352, 288};
    H264Decoder* d = nullptr;
    ASSERT_EQ(H264DEC_Create(&d, &p), 0);
    ClearProcessorCountOverride();
    std::vector<FedPicture> pics = FeedStream(d, stream, FeedOptions{});
    H264DEC_Delete(d);
    EXPECT_EQ(events.decoded.load(), int(pics.size()));
    EXPECT_EQ(events.sequence_switches.load(), 2);
    EXPECT_EQ(events.waits_or_drops.load(), 0);
    EXPECT_EQ(events.other.load(), 0);
}

TEST(DecoderStreamCorpus, TheDiagnosticFileGetsOneLinePerPictureTaken) {
    const std::vector<uint8_t> stream = ReadStreamFile("baseline_cavlc_200x120.264");
    ASSERT_FALSE(stream.empty());
    const std::string path = ::testing::TempDir() + "decoder_diagnostic_lines.txt";
    std::remove(path.c_str());
    H264Decoder* d = MakeDecoder(2);
    ASSERT_NE(d, nullptr);
    std::u16string wide(path.begin(), path.end());
    H264DEC_SetParam(d, 0x2000009, wide.c_str(), nullptr);
    std::vector<FedPicture> pics = FeedStream(d, stream, FeedOptions{});
    H264DEC_Delete(d);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    size_t lines = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) lines += text[i] == '\r' && text[i + 1] == '\n';
    EXPECT_EQ(lines, pics.size());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text[text.size() - 2], '\r');
    EXPECT_EQ(text.back(), '\n');
}

TEST(DecoderStreamCorpus, CaptionsComeOutWithThePictureTheyPreceded) {
    std::vector<uint8_t> stream = ReadStreamFile("baseline_cavlc_200x120.264");
    ASSERT_FALSE(stream.empty());
    // A registered GA94 caption message (payload type 4) before the third picture.
    const std::vector<uint8_t> t35 = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03, 0xC2, 0xFF, 0xFC, 0x94, 0x2C};
    std::vector<uint8_t> sei = {0x00, 0x00, 0x00, 0x01, 0x06, 0x04, uint8_t(t35.size())};
    sei.insert(sei.end(), t35.begin(), t35.end());
    sei.push_back(0x80);
    const std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
    ASSERT_GT(aus.size(), 3u);
    stream.insert(stream.begin() + ptrdiff_t(aus[2].offset), sei.begin(), sei.end());
    H264Decoder* d = MakeDecoder(2);
    ASSERT_NE(d, nullptr);
    std::vector<FedPicture> pics = FeedStream(d, stream, FeedOptions{});
    H264DEC_Delete(d);
    ASSERT_EQ(pics.size(), 20u);
    for (const FedPicture& p : pics) {
        // The message's bytes from GA94 on, without the block's two header bytes.
        EXPECT_EQ(p.caption_bytes, p.time == 2 * 400000 ? t35.size() - 3 : 0u) << p.time;
    }
}

TEST(DecoderStreamCorpus, AFirstFieldWithoutItsSecondIsShownAsSkipped) {
    std::vector<uint8_t> stream = ReadStreamFile("paff_cavlc_p.264");
    ASSERT_FALSE(stream.empty());
    // Field pictures: access unit 2k is the top field of frame k, 2k + 1 its bottom one.
    const std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
    ASSERT_EQ(aus.size(), 24u);
    stream.erase(stream.begin() + ptrdiff_t(aus[11].offset), stream.begin() + ptrdiff_t(aus[11].offset + aus[11].size));
    for (uint32_t processors : {1u, 4u}) {
        H264Decoder* d = MakeDecoder(processors);
        ASSERT_NE(d, nullptr);
        std::vector<FedPicture> pics = FeedStream(d, stream, FeedOptions{});
        H264DEC_Delete(d);
        ASSERT_EQ(pics.size(), 12u);
        // The lone field's frame is skipped; the pictures before it are shown (those
        // after it refer to the missing field, and error concealment may hide them).
        for (const FedPicture& p : pics) {
            if (p.time == 10 * 400000) {
                EXPECT_EQ(p.result, 2u);
            } else if (p.time < 10 * 400000) {
                EXPECT_EQ(p.result, 1u) << p.time;
            }
        }
    }
}

TEST(DecoderStreamCorpus, RepeatedLifecyclesLeaveNoThreadBehind) {
    const std::vector<uint8_t> stream = ReadStreamFile("baseline_cavlc_200x120.264");
    ASSERT_FALSE(stream.empty());
    const size_t threads = ProcessThreads();
    for (int i = 0; i < 1000; ++i) {
        H264Decoder* d = MakeDecoder(uint32_t(1 + i % 4));
        ASSERT_NE(d, nullptr);
        FeedOptions o;
        o.max_samples = 1 + size_t(i % 7);
        FeedStream(d, stream, o);
        EXPECT_EQ(H264DEC_SetFlushing(d, 1), 0);
        EXPECT_EQ(H264DEC_SetFlushing(d, 0), 0);
        EXPECT_EQ(H264DEC_ResetFrameBuffers(d), 0);
        EXPECT_EQ(H264DEC_EndDecoding(d), 0);
        EXPECT_EQ(H264DEC_Delete(d), 0);
    }
    EXPECT_EQ(ThreadsOnceSettled(threads), threads);
}

}  // namespace
