// What the library promises a host, through its exports: a picture handed out stays
// readable until the host gives it back or deletes the decoder, whatever ends the
// decoder behind it; every operation may come from any host thread at any time (but
// Delete during another call), and overlapping calls are served or wait, never stall; a
// sample without bytes is refused; a stream's last access unit comes out however the
// stream ends; a sequence switch after a dropped first field leaves nothing behind. The
// sanitizer trees of scripts/sanitize.sh run these: a read of freed memory, a race or a
// leak fails them there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/corpus.h"
#include "support/exports_host.h"
#include "support/product_library.h"
#include "support/scoped_processors.h"
#include "support/watchdog.h"
#include "tools/access_unit_splitter.h"

namespace {

constexpr int64_t kFrameTime = 400000;

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<ByteRange> aus;
};

Stream Load(const std::string& name) {
    Stream s;
    s.bytes = ReadStreamFile(name);
    s.aus = SplitAccessUnits(s.bytes.data(), s.bytes.size());
    return s;
}

// Feeds access units [from, to), taking the pictures after each; every picture taken is
// given back unless keep is set.
void FeedUnits(ExportsHost& host, const Stream& s, size_t from, size_t to, int32_t skip = 0,
               std::vector<HostPicture>* keep = nullptr) {
    for (size_t k = from; k < to && k < s.aus.size(); ++k) {
        host.Data(s.bytes.data() + s.aus[k].offset, s.aus[k].size, int64_t(k) * kFrameTime, skip);
        for (const HostPicture& p : host.RequestAll(kRequestPicture, skip)) {
            PictureMd5(p);  // read whole, as a renderer does
            if (keep)
                keep->push_back(p);
            else
                host.GiveBack(p.id);
        }
    }
}

// The repro stream (tests/streams/README.md) at every skip level on 1, 2 and 4
// processors, then a clean stream: everything runs to its end and each picture out
// reads whole.
TEST(HostPromisesCorpus, SequenceSwitchAfterADroppedFirstFieldLeavesNoStalePicture) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    const Stream repro = Load("sequence_switch_dropped_field.264");
    const Stream clean = Load("baseline_cavlc_200x120.264");
    ASSERT_FALSE(repro.aus.empty());
    ASSERT_FALSE(clean.aus.empty());
    for (int processors : {1, 2, 4}) {
        for (int32_t skip = 0; skip <= 5; ++skip) {
            SCOPED_TRACE(std::to_string(processors) + " processors, skip level " + std::to_string(skip));
            ScopedProcessors cpus(processors);
            ExportsHost host(lib);
            ASSERT_TRUE(host.made());
            FeedUnits(host, repro, 0, repro.aus.size(), skip);
            for (const HostPicture& p : host.Finish(skip)) {
                EXPECT_EQ(p.width, 352);
                PictureMd5(p);
                host.GiveBack(p.id);
            }
            FeedUnits(host, clean, 0, clean.aus.size(), skip);
            for (const HostPicture& p : host.Finish(skip)) {
                EXPECT_EQ(p.width, 200);
                PictureMd5(p);
                host.GiveBack(p.id);
            }
            EXPECT_EQ(host.fault(), "");
        }
    }
}

// Pictures held across every call that ends the decoder behind the front end read as
// they did when they were handed out, while a new decoder decodes the stream again,
// until the host gives them back; a decoder object deleted with pictures held frees
// them (the leak-checking tree sees to that).
TEST(HostPromisesCorpus, HeldPicturesStayValidUntilGivenBack) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    enum class End { kReset,
                     kResetKeeping,
                     kFlush,
                     kCloseAndInit,
                     kInitAgain,
                     kDeleteHolding };
    const End ends[] = {End::kReset, End::kResetKeeping, End::kFlush, End::kCloseAndInit, End::kInitAgain,
                        End::kDeleteHolding};
    for (const char* name : {"main_cabac_b.264", "paff_cavlc_b_temporal.264"}) {
        const Stream s = Load(name);
        ASSERT_GT(s.aus.size(), 12u) << name;
        for (End end : ends) {
            for (int processors : {1, 4}) {
                SCOPED_TRACE(std::string(name) + ", end " + std::to_string(int(end)) + ", " +
                             std::to_string(processors) + " processors");
                ScopedProcessors cpus(processors);
                ExportsHost host(lib);
                ASSERT_TRUE(host.made());
                std::vector<HostPicture> kept;
                FeedUnits(host, s, 0, s.aus.size() / 2, 0, &kept);
                for (const HostPicture& p : host.RequestAll(kRequestDrainPicture)) kept.push_back(p);
                ASSERT_GE(kept.size(), 2u);
                std::vector<std::string> md5s;
                for (const HostPicture& p : kept) md5s.push_back(PictureMd5(p));
                switch (end) {
                case End::kReset:
                    host.ReSetDecoder(0);
                    break;
                case End::kResetKeeping:
                    host.ReSetDecoder(1);
                    break;
                case End::kFlush:
                    host.FlushDecoder(1);
                    host.FlushDecoder(0);
                    break;
                case End::kCloseAndInit:
                    host.decoder()->Close();
                    host.Configure();
                    break;
                case End::kInitAgain:
                    host.Configure();
                    break;
                case End::kDeleteHolding:
                    host.Delete();
                    continue;
                }
                // A new decoder over the whole stream, its pictures given back at once.
                FeedUnits(host, s, 0, s.aus.size());
                for (const HostPicture& p : host.Finish()) host.GiveBack(p.id);
                for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(PictureMd5(kept[i]), md5s[i]) << "picture " << i;
                // Given back one by one; the second time an id means nothing.
                for (const HostPicture& p : kept) {
                    host.GiveBack(p.id);
                    host.GiveBack(p.id);
                }
                EXPECT_EQ(host.fault(), "");
            }
        }
    }
}

// A feeding thread, a thread that takes and reads pictures, and a thread that calls
// every other operation (configuration, requests, flushes, resets, data calls of its
// own) at random, on 1 and 4 processors: all of it ends, within a bound far above what
// it needs, with every picture read whole while it was held.
TEST(HostPromisesCorpus, EveryOperationFromAnyThreadIsServedOrWaits) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    Watchdog watchdog("HostPromisesCorpus.EveryOperationFromAnyThreadIsServedOrWaits", std::chrono::seconds(600));
    for (const char* name : {"main_cabac_b.264", "paff_cavlc_b_temporal.264"}) {
        const Stream s = Load(name);
        ASSERT_FALSE(s.aus.empty()) << name;
        for (int processors : {1, 4}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(processors) + " processors");
            ScopedProcessors cpus(processors);
            ExportsHost host(lib);
            ASSERT_TRUE(host.made());
            std::atomic<bool> fed{false};
            std::thread feeder([&] {
                for (int pass = 0; pass < 4; ++pass)
                    for (size_t k = 0; k < s.aus.size(); ++k)
                        host.Data(s.bytes.data() + s.aus[k].offset, s.aus[k].size, int64_t(k) * kFrameTime);
                fed = true;
            });
            std::thread taker([&] {
                HostPicture p;
                while (!fed) {
                    if (host.Request(kRequestPicture, &p)) {
                        PictureMd5(p);
                        host.GiveBack(p.id);
                    } else {
                        std::this_thread::yield();
                    }
                }
            });
            std::thread meddler([&] {
                std::mt19937 rng(uint32_t(processors) * 7919u);
                HostPicture p;
                while (!fed) {
                    IVideoDecoder* d = host.decoder();
                    switch (rng() % 14) {
                    case 0:
                        host.SetParameter(kParamFullQuality, rng() % 2);
                        break;
                    case 1:
                        d->SetDecodeMode(rng() % 3);
                        break;
                    case 2:
                        host.SetParameter(kParamFirstFieldOnly, 0);
                        host.SetParameter(kParamClearSkipState, 0);
                        break;
                    case 3: {
                        uint32_t surface = 0;
                        d->LockFreeSurface(&surface);
                        d->UnlockSurface(surface);
                        HostCallbackTable words{};
                        d->SetOutputInfo(&words);
                        break;
                    }
                    case 4:
                        d->ResetTimestamps(rng() % 2);
                        break;
                    case 5:
                    case 6:
                        if (host.Request(rng() % 2 ? kRequestDrainPicture : kRequestEndOfStream, &p)) {
                            PictureMd5(p);
                            host.GiveBack(p.id);
                        }
                        break;
                    case 7:
                        host.FlushDecoder(1);
                        if (rng() % 2) host.FlushDecoder(0);
                        break;
                    case 8:
                        host.ReSetDecoder(rng() % 2);
                        break;
                    case 9: {
                        // A data call of its own, beside the feeder's.
                        const ByteRange& au = s.aus[rng() % s.aus.size()];
                        host.Data(s.bytes.data() + au.offset, au.size, -1);
                        break;
                    }
                    case 10:
                        d->Close();
                        host.Configure();
                        break;
                    default:
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        break;
                    }
                }
            });
            feeder.join();
            taker.join();
            meddler.join();
            for (const HostPicture& p : host.Finish()) {
                PictureMd5(p);
                host.GiveBack(p.id);
            }
            EXPECT_EQ(host.fault(), "");
        }
    }
}

// The decode mode changed from another thread while every data call reads it (the
// ThreadSanitizer tree shows a read of it outside the lock the change takes): pictures
// keep coming out whole, at the mode each request meets.
TEST(HostPromisesCorpus, DecodeModeChangesBesideDataCalls) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    Watchdog watchdog("HostPromisesCorpus.DecodeModeChangesBesideDataCalls", std::chrono::seconds(300));
    const Stream s = Load("main_cabac_b.264");
    ASSERT_FALSE(s.aus.empty());
    for (int processors : {1, 2}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        ScopedProcessors cpus(processors);
        ExportsHost host(lib);
        ASSERT_TRUE(host.made());
        std::atomic<bool> fed{false};
        std::thread changer([&] {
            std::mt19937 rng{uint32_t(processors)};
            while (!fed) {
                host.decoder()->SetDecodeMode(rng() % 3);
                std::this_thread::yield();
            }
        });
        for (int pass = 0; pass < 2; ++pass) FeedUnits(host, s, 0, s.aus.size());
        fed = true;
        changer.join();
        for (const HostPicture& p : host.Finish()) {
            PictureMd5(p);
            host.GiveBack(p.id);
        }
        EXPECT_EQ(host.fault(), "");
    }
}

// A sample that names a length but no bytes is refused as a bad argument through both
// ways in, and the decoder decodes on as if it had not come.
TEST(HostPromisesCorpus, SampleWithoutBytesIsRefused) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    const Stream s = Load("baseline_cavlc_200x120.264");
    const std::vector<std::string> want = ReadFrameMd5s("baseline_cavlc_200x120.264");
    ASSERT_FALSE(want.empty());
    for (bool table : {false, true}) {
        SCOPED_TRACE(table ? "function table" : "interface");
        ExportsHost::Setup setup;
        setup.function_table = table;
        ExportsHost host(lib, setup);
        ASSERT_TRUE(host.made());
        std::vector<std::string> got;
        for (size_t k = 0; k < s.aus.size(); ++k) {
            SampleOutput out{};
            out.consumed = 77;
            EXPECT_EQ(host.Data(nullptr, 1000 + k, int64_t(k) * kFrameTime, 0, &out), kQbBadArgument);
            EXPECT_EQ(out.consumed, 0u);
            EXPECT_EQ(host.Data(nullptr, 0, int64_t(k) * kFrameTime), 0);
            host.Data(s.bytes.data() + s.aus[k].offset, s.aus[k].size, int64_t(k) * kFrameTime);
            for (const HostPicture& p : host.RequestAll(kRequestPicture)) {
                got.push_back(PictureMd5(p));
                host.GiveBack(p.id);
            }
        }
        for (const HostPicture& p : host.Finish()) {
            got.push_back(PictureMd5(p));
            host.GiveBack(p.id);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(host.fault(), "");
    }
}

// A stream of one access unit gives its picture, as the reference decodes it, however
// it ends (nothing after it, trailing zero bytes, an end-of-stream or end-of-sequence
// unit), fed whole or byte by byte, in every decode mode and on 1, 2 and 4 processors.
TEST(HostPromisesCorpus, OneAccessUnitStreamGivesItsPicture) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    struct Ending {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Ending endings[] = {{"nothing", {}},
                              {"trailing zeros", {0, 0, 0, 0}},
                              {"end of stream", {0, 0, 0, 1, 11}},
                              {"end of sequence", {0, 0, 0, 1, 10}}};
    struct Run {
        int32_t decode_mode;
        int processors;
    };
    const Run runs[] = {{-1, 1}, {0, 2}, {1, 4}, {2, 1}};
    for (const char* name : {"baseline_cavlc_200x120.264", "main_cabac_b.264", "mbaff_cavlc_b_spatial.264"}) {
        const Stream s = Load(name);
        const std::vector<std::string> want = ReadFrameMd5s(name);
        ASSERT_FALSE(s.aus.empty()) << name;
        ASSERT_FALSE(want.empty()) << name;
        for (const Ending& e : endings) {
            std::vector<uint8_t> one(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(s.aus[0].size));
            one.insert(one.end(), e.bytes.begin(), e.bytes.end());
            for (bool bytewise : {false, true}) {
                for (const Run& r : runs) {
                    SCOPED_TRACE(std::string(name) + ", ending: " + e.what + (bytewise ? ", byte by byte" : "") +
                                 ", decode mode " + std::to_string(r.decode_mode) + ", " +
                                 std::to_string(r.processors) + " processors");
                    ScopedProcessors cpus(r.processors);
                    ExportsHost::Setup setup;
                    setup.decode_mode = r.decode_mode;
                    ExportsHost host(lib, setup);
                    ASSERT_TRUE(host.made());
                    std::vector<HostPicture> pictures;
                    if (bytewise) {
                        for (size_t i = 0; i < one.size(); ++i) host.Data(one.data() + i, 1, 0);
                    } else {
                        host.Data(one.data(), one.size(), 0);
                    }
                    pictures = host.RequestAll(kRequestPicture);
                    for (const HostPicture& p : host.Finish()) pictures.push_back(p);
                    ASSERT_EQ(pictures.size(), 1u);
                    EXPECT_EQ(pictures[0].result, uint32_t(kResultShow));
                    EXPECT_EQ(PictureMd5(pictures[0]), want[0]);
                    EXPECT_EQ(host.fault(), "");
                }
            }
        }
    }
}

}  // namespace
