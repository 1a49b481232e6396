// Damaged corpus streams through the host interface, as a media host meets them: cut
// short, bits flipped, units dropped and repeated; fed by access units, in random pieces
// and byte by byte; on 1 and 8 processors. Every run ends within its time bound, every
// picture handed out is readable and handed out once until the host gives it back, and a
// clean copy of the stream after the damage decodes as the clean stream does once the
// run of pictures hidden after its IDR picture has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "h264/parameter_sets.h"
#include "h264/sps.h"
#include "include/qbh264vid.h"
#include "platform/processor_count.h"
#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/stream_damage.h"
#include "support/watchdog.h"
#include "tools/access_unit_splitter.h"
#include "tools/md5.h"

namespace {

constexpr int64_t kFrameTime = 400000;
// Times of the clean copy's access units start here, apart from the damaged part's.
constexpr int64_t kCleanBase = int64_t(1) << 40;
// No run may take longer: the decoder's own waits give up after 2 s (reference
// progress) and 100 ms (picture buffers), and a run decodes two short streams.
constexpr auto kRunBound = std::chrono::seconds(120);

// What the clean copy after the damage is held to: every picture out once and in order,
// the shown ones as the clean stream decodes them, and all shown once the hidden run
// after its IDR picture has passed.
enum class Recovery {
    kNone,   // nothing (the clean stream itself does not decode whole on this build)
    kShown,  // as this build decodes the clean stream
    kExact,  // ... which is the reference decoding
};

struct DamageStream {
    std::string file;
    Recovery recovery;
};

void PrintTo(const DamageStream& s, std::ostream* os) { *os << s.file; }

// One stream per coding tool family.
const DamageStream kStreams[] = {
    {"baseline_cavlc_200x120.264", Recovery::kExact},        // CAVLC, P pictures
    {"high_cavlc_8x8.264", Recovery::kExact},                // B pyramid, 8x8 transform
    {"paff_cavlc_b_temporal.264", Recovery::kExact},         // field pictures
    {"slices_field_cavlc.264", Recovery::kExact},            // fields of several slices
    {"fmo1_dispersed.264", Recovery::kExact},                // slice groups
    {"gaps_frame_num.264", Recovery::kExact},                // frame_num gaps
    {"mvc118_p.264", Recovery::kExact},                      // two views
    {"mvc128_field.264", Recovery::kExact},                  // two views in field pictures
    {"main_cabac_b.264", Recovery::kExact},                  // CABAC
    {"high_cabac_ref16_p.264", Recovery::kExact},            // 16 references
    {"mbaff_cavlc_b_spatial.264", Recovery::kExact},         // MBAFF
    {"spschange_176x144_to_352x288.264", Recovery::kExact},  // a new picture size
    {"paff_mbaff_cabac_b.264", Recovery::kExact},            // CABAC fields and MBAFF frames
};

// The streams of a run: the sample above, or every corpus stream with
// QB_DAMAGE_STREAMS=all (scripts/damage_sweep.sh), held to the reference where the
// manifest says it is exact.
std::vector<DamageStream> Streams() {
    const char* which = getenv("QB_DAMAGE_STREAMS");
    if (!which || std::string(which) != "all") return {std::begin(kStreams), std::end(kStreams)};
    std::vector<DamageStream> all;
    for (const CorpusEntry& e : LoadManifest())
        all.push_back({e.file, e.exact() ? Recovery::kExact : Recovery::kNone});
    return all;
}

// The damage differs from sweep to sweep with QB_DAMAGE_SEED; the suite's is fixed.
uint32_t DamageSeed() {
    const char* seed = getenv("QB_DAMAGE_SEED");
    return seed ? uint32_t(strtoul(seed, nullptr, 0)) : 20261226u;
}

struct Sample {
    size_t offset, size;
    int64_t time;
    int32_t skip_level = 0;
};

struct OutPicture {
    uint32_t result;
    int64_t time;
    std::string md5;
};

struct RunOutput {
    std::vector<OutPicture> pictures;
    std::vector<std::string> faults;
};

// The host: one data call per sample, pictures asked for after each and read whole,
// held two at a time as a renderer holds them, all given back.
class Host {
public:
    Host(uint32_t processors, bool mvc) {
        SetProcessorCountOverride(processors);  // read when the decoder is made
        CreateH264Decoder(&dec_);
        DecoderConfig config{};
        config.mode_flags = kModeSoftware;
        dec_->InitDecoder(&config);
        uint32_t one = 1;
        dec_->SetParameter(kParamFullQuality, &one, nullptr);
        dec_->SetParameter(kParamDeblockLargePictures, &one, nullptr);
        if (mvc) dec_->SetParameter(kParamMvcMode, &one, nullptr);
    }
    ~Host() {
        for (uint32_t id : held_) dec_->EndDisplaySurface(id);
        dec_->Close();
        dec_->Delete();
        ClearProcessorCountOverride();
    }

    void Feed(const uint8_t* data, const Sample& s) {
        InputSample in{};
        in.data = data + s.offset;
        in.length = uint32_t(s.size);
        in.start_time = s.time;
        in.duration = kFrameTime;
        in.skip_level = s.skip_level;
        skip_level_ = s.skip_level;
        SampleOutput out{};
        out.request = kRequestData;
        dec_->DecodeSample(&in, &out);
        while (Request(kRequestPicture)) {
        }
    }

    RunOutput Finish() {
        Request(kRequestEndOfStream);
        for (int empty = 0, i = 0; empty < 4 && i < 10000; ++i) {
            if (Request(kRequestDrainPicture))
                empty = 0;
            else if (waiting_ > 0)
                ++empty;
            else
                break;
        }
        return std::move(run_);
    }

private:
    bool Request(uint32_t request) {
        InputSample in{};
        in.start_time = -1;
        in.duration = -1;
        in.skip_level = skip_level_;
        SampleOutput out{};
        out.request = request;
        out.caption_buffer = captions_;
        dec_->DecodeSample(&in, &out);
        waiting_ = out.frames_waiting;
        const uint32_t result = out.result & 3;
        if (result == kResultNoPicture) return false;
        if (result != kResultShow && result != kResultSkip) Fault("a result other than show or skip");
        if (std::find(held_.begin(), held_.end(), out.id) != held_.end())
            Fault("a picture handed out again while the host holds it");
        if (++pictures_ > 100000) {
            Fault("the output never ends");
            return false;
        }
        run_.pictures.push_back({result, out.output_time, Read(out)});
        held_.push_back(out.id);
        if (held_.size() > 2) {
            dec_->EndDisplaySurface(held_.front());
            held_.erase(held_.begin());
        }
        return true;
    }

    // The MD5 of the cropped planes, every row read.
    std::string Read(const SampleOutput& out) {
        if (!out.planes[0] || !out.planes[1] || !out.planes[2]) {
            Fault("a picture without its planes");
            return "";
        }
        if (out.width <= 0 || out.height <= 0 || out.pitch < out.width) {
            Fault("a picture with a size or pitch out of range");
            return "";
        }
        Md5 md5;
        for (int y = 0; y < out.height; ++y) md5.Update(out.planes[0] + ptrdiff_t(y) * out.pitch, size_t(out.width));
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < out.height / 2; ++y)
                md5.Update(out.planes[p] + ptrdiff_t(y) * (out.pitch / 2), size_t(out.width / 2));
        return md5.HexDigest();
    }

    void Fault(const char* what) { run_.faults.push_back(what); }

    IVideoDecoder* dec_ = nullptr;
    std::vector<uint32_t> held_;
    RunOutput run_;
    int32_t waiting_ = 0;
    int32_t skip_level_ = 0;  // of the last sample, which requests carry too
    size_t pictures_ = 0;
    uint8_t captions_[1024] = {};
};

enum class Cut { kAccessUnits,
                 kRandomPieces,
                 kSingleBytes };

// Samples of bytes [0, size) with the times of their access units (time base + k steps
// for access unit k); a sample never spans two access units, so each picture takes its
// own access unit's time.
std::vector<Sample> CutSamples(const std::vector<uint8_t>& bytes, Cut cut, int64_t time_base, std::mt19937& rng) {
    std::vector<Sample> samples;
    const std::vector<ByteRange> aus = SplitAccessUnits(bytes.data(), bytes.size());
    for (size_t k = 0; k < aus.size(); ++k) {
        const int64_t t = time_base + int64_t(k) * kFrameTime;
        const size_t end = aus[k].offset + aus[k].size;
        for (size_t at = aus[k].offset; at < end;) {
            size_t n = end - at;
            if (cut == Cut::kSingleBytes) n = 1;
            if (cut == Cut::kRandomPieces) n = std::min(n, size_t(1 + rng() % 3000));
            samples.push_back({at, n, t});
            at += n;
        }
    }
    return samples;
}

RunOutput Decode(const std::vector<uint8_t>& bytes, const std::vector<Sample>& samples, uint32_t processors,
                 bool mvc, const std::string& what) {
    Watchdog watchdog("damaged stream run " + what, kRunBound);
    Host host(processors, mvc);
    for (const Sample& s : samples) host.Feed(bytes.data(), s);
    return host.Finish();
}

// ---- damage: kDamages (support/stream_damage.h)

// ---- what the clean copy must show

uint32_t MaxNumRefFrames(const std::vector<uint8_t>& stream) {
    uint32_t n = 0;
    for (const StreamNal& u : SplitAnnexB(stream)) {
        if (u.nal_unit_type() != 7 && u.nal_unit_type() != 15) continue;
        const std::vector<uint8_t> rbsp = RemoveEmulationPrevention(u.ebsp);
        SpsRecord sps{};
        if (DecodeSpsUnit(rbsp.data(), uint32_t(rbsp.size()), &sps, nullptr) == 0) n = std::max(n, sps.num_ref_frames);
    }
    return n;
}

// The first access unit of the stream from which on pictures must come out as in the
// clean stream: past the hidden run after the IDR picture (the IDR picture and three
// further reference pictures) and past the non-reference pictures whose lists still
// name one of them (as many reference pictures again as a list holds); twice as many
// units where a unit holds a field or a view.
size_t SettledAccessUnit(const std::vector<uint8_t>& stream, bool pictures_per_unit_doubled) {
    const uint32_t per = pictures_per_unit_doubled ? 2 : 1;
    uint32_t refs_needed = per * (4 + MaxNumRefFrames(stream));
    const std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
    for (size_t k = 0; k < aus.size(); ++k) {
        if (refs_needed == 0) return k;
        const std::vector<uint8_t> au(stream.begin() + ptrdiff_t(aus[k].offset),
                                      stream.begin() + ptrdiff_t(aus[k].offset + aus[k].size));
        for (const StreamNal& u : SplitAnnexB(au)) {
            const uint8_t t = u.nal_unit_type();
            if (t != 1 && t != 5) continue;
            if (u.nal_ref_idc()) --refs_needed;
            break;
        }
    }
    return aus.size();
}

std::vector<OutPicture> From(const std::vector<OutPicture>& pics, int64_t time) {
    std::vector<OutPicture> out;
    for (const OutPicture& p : pics)
        if (p.time >= time) out.push_back(p);
    return out;
}

int64_t Unit(const OutPicture& p) { return (p.time - kCleanBase) / kFrameTime; }

// The access units of the clean copy that pictures came from, " 3 4s 5" (s: hidden).
std::string Describe(const std::vector<OutPicture>& pics) {
    std::string s;
    for (const OutPicture& p : pics) s += " " + std::to_string(Unit(p)) + (p.result == kResultShow ? "" : "s");
    return s;
}

std::string Times(const std::vector<OutPicture>& pics) {
    std::string s;
    for (const OutPicture& p : pics) s += " " + std::to_string(Unit(p));
    return s;
}

// The pictures in the order of their times.
std::vector<OutPicture> ByTime(std::vector<OutPicture> pics) {
    std::stable_sort(pics.begin(), pics.end(),
                     [](const OutPicture& a, const OutPicture& b) { return a.time < b.time; });
    return pics;
}

class DamagedStreamCorpus : public ::testing::TestWithParam<DamageStream> {};

TEST_P(DamagedStreamCorpus, DecodingEndsEveryPictureIsReturnedAndACleanCopyRecovers) {
    const DamageStream& ds = GetParam();
    const std::vector<uint8_t> clean = ReadStreamFile(ds.file);
    ASSERT_FALSE(clean.empty()) << ds.file;
    CorpusEntry entry;
    for (const CorpusEntry& e : LoadManifest())
        if (e.file == ds.file) entry = e;
    const bool mvc = entry.two_views();
    const bool doubled = mvc || entry.structure == "field" || entry.structure == "mixed";
    std::mt19937 rng(DamageSeed() + uint32_t(clean.size()));

    // The clean stream by access units on one processor: the pictures the clean copy
    // must show again.
    const std::vector<Sample> clean_samples = CutSamples(clean, Cut::kAccessUnits, kCleanBase, rng);
    const RunOutput reference = Decode(clean, clean_samples, 1, mvc, std::string(ds.file) + " clean");
    EXPECT_TRUE(reference.faults.empty()) << ds.file;
    if (ds.recovery == Recovery::kExact) {
        const std::vector<std::string> md5s = ReadFrameMd5s(ds.file);
        ASSERT_EQ(reference.pictures.size(), md5s.size()) << ds.file;
        for (size_t i = 0; i < md5s.size(); ++i)
            ASSERT_EQ(reference.pictures[i].md5, md5s[i]) << ds.file << " frame " << i << ": not exact on this build";
    }
    if (ds.recovery != Recovery::kNone) {
        for (const OutPicture& p : reference.pictures)
            ASSERT_EQ(p.result, kResultShow) << ds.file << ": the clean stream hides pictures on this build";
    }

    const size_t settled = SettledAccessUnit(clean, doubled);
    int run = 0;
    for (const Damage& damage : kDamages) {
        for (int part = 0; part < 3; ++part) {
            const std::vector<uint8_t> damaged = damage.make(clean, rng, part);
            const Cut cut = Cut(part);
            for (uint32_t processors : {1u, 8u}) {
                const std::string what = std::string(ds.file) + ", " + damage.name + " (" + std::to_string(part) +
                                         "), " + (cut == Cut::kAccessUnits ? "access units" : cut == Cut::kRandomPieces ? "random pieces"
                                                                                                                        : "single bytes") +
                                         ", " + std::to_string(processors) + " processors";
                SCOPED_TRACE(what);
                // The damaged stream, then the clean one.
                std::vector<uint8_t> bytes = damaged;
                std::vector<Sample> samples = CutSamples(damaged, cut, kFrameTime, rng);
                for (Sample s : CutSamples(clean, cut, kCleanBase, rng)) {
                    s.offset += damaged.size();
                    samples.push_back(s);
                }
                bytes.insert(bytes.end(), clean.begin(), clean.end());
                const RunOutput out = Decode(bytes, samples, processors, mvc, what);
                ++run;
                for (const std::string& f : out.faults) ADD_FAILURE() << f;
                if (ds.recovery == Recovery::kNone) continue;

                // Every picture of the clean copy comes out once; each one shown is the
                // clean stream's picture of its time; on one processor they come in the
                // clean stream's order and all are shown once the hidden run after the IDR
                // picture has passed. (With several workers a damaged picture before the
                // IDR picture may end, and start its hidden run, well after the pictures
                // that follow the IDR picture, and which pictures wait for output when the
                // damaged ones are given up depends on the workers' timing.)
                const std::vector<OutPicture> got = From(out.pictures, kCleanBase);
                if (processors == 1) {
                    ASSERT_EQ(Times(got), Times(reference.pictures)) << out.pictures.size() << " pictures out in all";
                } else {
                    ASSERT_EQ(Times(ByTime(got)), Times(ByTime(reference.pictures)))
                        << out.pictures.size() << " pictures out in all";
                }
                for (const OutPicture& p : got) {
                    if (p.result != kResultShow) continue;
                    const OutPicture* want = nullptr;
                    for (const OutPicture& r : reference.pictures)
                        if (r.time == p.time) want = &r;
                    ASSERT_NE(want, nullptr);
                    EXPECT_EQ(p.md5, want->md5) << "shown access unit " << Unit(p);
                }
                if (processors == 1) {
                    const int64_t from = kCleanBase + int64_t(settled) * kFrameTime;
                    EXPECT_EQ(Describe(From(got, from)), Describe(From(reference.pictures, from)))
                        << "access units shown (s: hidden) from " << settled;
                }
            }
        }
    }
    EXPECT_EQ(run, 18);
    printf("damaged stream runs: %d\n", run + 1);
}

std::string Name(const ::testing::TestParamInfo<DamageStream>& info) {
    std::string n = info.param.file;
    n = n.substr(0, n.rfind('.'));
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Sample, DamagedStreamCorpus, ::testing::ValuesIn(Streams()), Name);

// A two-view stream whose second view is lost on the way, and a one-view stream that the
// host decodes in two-view mode: the base view comes out whole, exact, and alone.
TEST(DamagedStreamCorpusViews, BaseViewComesOutWholeWithoutItsSecondView) {
    struct Case {
        const char* file;
        bool strip_second_view;
    };
    for (const Case& c : {Case{"mvc118_p.264", true}, Case{"baseline_cavlc_ref3_p4x4.264", false}}) {
        std::vector<uint8_t> stream = ReadStreamFile(c.file);
        ASSERT_FALSE(stream.empty()) << c.file;
        if (c.strip_second_view) {
            std::vector<uint8_t> base;
            for (const ByteRange& u : FindNalUnits(stream.data(), stream.size())) {
                size_t h = u.offset;
                while (stream[h] == 0) ++h;
                const int type = stream[h + 1] & 31;
                if (type == 20 || type == 15 || type == 14) continue;
                base.insert(base.end(), stream.begin() + ptrdiff_t(u.offset),
                            stream.begin() + ptrdiff_t(u.offset + u.size));
            }
            stream.swap(base);
        }
        const std::vector<std::string> md5s = ReadFrameMd5s(c.file);
        for (uint32_t processors : {1u, 8u}) {
            for (Cut cut : {Cut::kAccessUnits, Cut::kSingleBytes}) {
                SCOPED_TRACE(std::string(c.file) + ", " + std::to_string(processors) + " processors" +
                             (cut == Cut::kSingleBytes ? ", single bytes" : ""));
                std::mt19937 rng(7);
                const RunOutput out = Decode(stream, CutSamples(stream, cut, 0, rng), processors, true, c.file);
                EXPECT_TRUE(out.faults.empty());
                ASSERT_EQ(out.pictures.size(), md5s.size());
                for (size_t i = 0; i < md5s.size(); ++i) {
                    EXPECT_EQ(out.pictures[i].result, kResultShow) << "frame " << i;
                    EXPECT_EQ(out.pictures[i].md5, md5s[i]) << "frame " << i;
                }
            }
        }
    }
}

// ---- sequence switches under one SPS id

// Field, MBAFF and frame streams of one picture size whose SPS and PPS all have id 0:
// spliced together, each piece switches the sequence under the same id.
const char* const kSwitchStreams[] = {"paff_cavlc_b_temporal.264", "paff_cabac_b_spatial_hier.264",
                                      "mbaff_cavlc_b_spatial.264", "mbaff_cabac_b_temporal.264",
                                      "main_cabac_b.264", "high_cavlc_8x8.264",
                                      "picaff_cabac_b.264", "paff_mbaff_cabac_b.264"};

// Runs of the switch test: a few in the suite, as many as QB_SWITCH_RUNS asks in a
// campaign (scripts/damage_sweep.sh).
int SwitchRuns() {
    const char* runs = getenv("QB_SWITCH_RUNS");
    return runs ? atoi(runs) : 12;
}

// Pieces of the streams above (from the first access unit, with the parameter sets, or
// from a later one, without) one after another, the whole damaged by one of the damage
// kinds or left whole, fed at one skip level or at a skip level per sample, on 1, 2 or 8
// processors: every run ends, and every picture handed out is readable and handed out
// once until it is given back.
TEST(DamagedStreamCorpusSwitches, SequenceSwitchesUnderOneIdAtEverySkipLevel) {
    std::vector<std::vector<uint8_t>> streams;
    std::vector<std::vector<ByteRange>> units;
    for (const char* name : kSwitchStreams) {
        streams.push_back(ReadStreamFile(name));
        ASSERT_FALSE(streams.back().empty()) << name;
        units.push_back(SplitAccessUnits(streams.back().data(), streams.back().size()));
    }
    const int runs = SwitchRuns();
    std::mt19937 rng(DamageSeed() * 7919u);
    for (int run = 0; run < runs; ++run) {
        std::vector<uint8_t> bytes;
        std::string what = "run " + std::to_string(run) + ":";
        const int pieces = 2 + int(rng() % 7);
        for (int p = 0; p < pieces; ++p) {
            const size_t k = rng() % streams.size();
            const std::vector<ByteRange>& aus = units[k];
            const size_t from = rng() % 4 == 0 ? rng() % aus.size() : 0;
            const size_t to = std::min(aus.size(), from + 1 + rng() % 8);
            const size_t begin = aus[from].offset, end = aus[to - 1].offset + aus[to - 1].size;
            bytes.insert(bytes.end(), streams[k].begin() + ptrdiff_t(begin), streams[k].begin() + ptrdiff_t(end));
            what += " " + std::string(kSwitchStreams[k]) + "[" + std::to_string(from) + "," + std::to_string(to) + ")";
        }
        const uint32_t kind = rng() % (std::size(kDamages) + 1);
        if (kind < std::size(kDamages)) {
            const int part = int(rng() % 3);
            bytes = kDamages[kind].make(bytes, rng, part);
            what += std::string(", ") + kDamages[kind].name + " (" + std::to_string(part) + ")";
        }
        if (bytes.empty()) continue;
        const Cut cut = Cut(rng() % 3);
        std::vector<Sample> samples = CutSamples(bytes, cut, 0, rng);
        const int32_t skip = int32_t(rng() % 7);  // 6: a skip level per sample
        for (Sample& sm : samples) sm.skip_level = skip == 6 ? int32_t(rng() % 6) : skip;
        const uint32_t kProcessors[] = {1, 2, 8};
        const uint32_t processors = kProcessors[rng() % 3];
        what += ", cut " + std::to_string(int(cut)) + ", skip level " + (skip == 6 ? "per sample" : std::to_string(skip)) +
                ", " + std::to_string(processors) + " processors";
        SCOPED_TRACE(what);
        const RunOutput out = Decode(bytes, samples, processors, false, what);
        for (const std::string& f : out.faults) ADD_FAILURE() << f;
    }
    printf("damaged stream switch runs: %d\n", runs);
}

}  // namespace
