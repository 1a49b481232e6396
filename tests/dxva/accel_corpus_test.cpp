// Corpus streams end to end through the slice-parallel decoder and the emulating test
// accelerators, in every bitstream configuration: the host shows each picture as it
// comes, and every picture shown (display flag 1) is the reference decoding of the
// picture it stands for, in output order, with no failed check of the accelerator.
// The emulator decodes the long slice control only: the short forms and host callbacks
// are checked, not decoded. Streams with slice groups (never sent), slices out of
// order, a second view or monochrome pictures (refused) are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "accel_run.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/rbsp_bits.h"
#include "support/scoped_trace.h"
#include "support/watchdog.h"

void PrintTo(const CorpusEntry& e, std::ostream* os) { *os << e.file; }

namespace {

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> out;
    for (const CorpusEntry& e : ExactCorpusStreams()) {
        const bool slice_groups = e.features.find("FMO") != std::string::npos;
        const bool out_of_order = e.features.rfind("ASO", 0) == 0;
        const bool monochrome = e.features.find("monochrome") != std::string::npos;
        if (!slice_groups && !out_of_order && !monochrome && !e.two_views()) out.push_back(e);
    }
    return out;
}

struct Configuration {
    const AccelMode& mode;
    AccelRunSettings settings;
    const char* name;
};

std::vector<Configuration> Configurations() {
    std::vector<Configuration> v;
    for (const AccelMode& m : kAccelModes) {
        AccelRunSettings s;
        s.emulate = m.mode != 4;
        v.push_back({m, s, m.name});
    }
    AccelRunSettings amd;
    amd.emulate = true;
    amd.amd_adapter = true;
    v.push_back({kAccelModes[0], amd, "dxva2 on an AMD adapter"});
    AccelRunSettings positions;
    positions.emulate = true;
    positions.private_guid = 0;
    v.push_back({kAccelModes[0], positions, "dxva2 without the private GUID"});
    v.push_back({kAccelModes[2], positions, "dxva1 without the private GUID"});
    return v;
}

// The lines that name a picture not shown, with their rule.
std::vector<std::string> DropLines(RecordingTrace& rec) {
    std::lock_guard<std::mutex> g(rec.lock);
    std::vector<std::string> v;
    for (const TraceLine& l : rec.lines)
        if (l.text.find(". Skipped: ") != std::string::npos || l.text.find(". Not shown: ") != std::string::npos)
            v.push_back(l.text);
    return v;
}

// The rules of the lines, each with its count ("FEATURE_FMO x10").
std::string Rules(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, int>> rules;
    for (const std::string& l : lines) {
        const size_t at = l.find(": ");
        const std::string rule = l.substr(at + 2);
        auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return r.first == rule; });
        if (it == rules.end())
            rules.push_back({rule, 1});
        else
            ++it->second;
    }
    std::string out;
    for (const auto& [rule, n] : rules) out += (out.empty() ? "" : "; ") + rule + " x" + std::to_string(n);
    return out;
}

// Every configuration keeps the accelerators' protocol and shows the stream's pictures;
// with exact, they are the reference decoding and every content check holds.
void DecodeThroughEveryConfiguration(const CorpusEntry& e, bool exact, const std::vector<uint8_t>* rewritten = nullptr) {
    const std::vector<uint8_t> stream = rewritten ? *rewritten : ReadStreamFile(e.file);
    const std::vector<std::string> want = ReadFrameMd5s(e.file);
    ASSERT_EQ(int(want.size()), e.frames);
    for (const Configuration& c : Configurations()) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(e.file + " through " + c.name, std::chrono::seconds(300));
        ScopedTrace trace(4);
        const Shown shown = Decode(e, stream, c.mode, c.settings);
        const std::vector<std::string> drops = DropLines(trace.rec());
        EXPECT_GT(shown.checks.checks(), 0u);
        EXPECT_EQ(shown.checks.protocol(), 0u) << shown.checks.Report();
        // DXVA1 and host callbacks may drop early B pictures by their error protection,
        // each named; DXVA2 from an IDR start shows every picture.
        if (c.mode.mode == 2) { EXPECT_EQ(shown.md5.size(), want.size()); }
        EXPECT_LE(shown.md5.size(), want.size());
        if (c.mode.mode == 2) { EXPECT_TRUE(drops.empty()) << Rules(drops); }
        if (shown.md5.size() < want.size()) { EXPECT_FALSE(drops.empty()); }
        for (const std::string& l : drops)
            EXPECT_NE(l.find(". Skipped: DXVA1 error protection."), std::string::npos) << l;
        if (exact && !drops.empty()) {
            std::string docs;
            for (const std::string& l : drops) docs += " " + l.substr(l.find("DOC=") + 4, l.find('.') - l.find("DOC=") - 4);
            std::printf("drops: %s through %s: shown %zu of %zu: %s, DOC%s\n", e.file.c_str(), c.name,
                        shown.md5.size(), want.size(), Rules(drops).c_str(), docs.c_str());
        }
        if (!exact) continue;
        EXPECT_EQ(shown.checks.failed(), 0u) << shown.checks.Report();
        if (c.mode.raw != 1 || c.mode.mode == 4) continue;
        // Each picture shown is the next reference picture it equals; on DXVA2 none is
        // passed over.
        size_t at = 0, wrong = 0;
        for (size_t i = 0; i < shown.md5.size(); ++i) {
            size_t j = at;
            while (c.mode.mode != 2 && j < want.size() && want[j] != shown.md5[i]) ++j;
            if (j < want.size() && want[j] == shown.md5[i]) {
                at = j + 1;
            } else {
                if (++wrong <= 3) { ADD_FAILURE() << "shown picture " << i << " is not reference picture " << at; }
                ++at;
            }
        }
        EXPECT_EQ(wrong, 0u) << "shown pictures that differ from the reference decoding";
    }
}

class AcceleratedCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(AcceleratedCorpus, EveryConfigurationKeepsTheProtocolAndShowsEveryPicture) {
    DecodeThroughEveryConfiguration(GetParam(), false);
}

TEST_P(AcceleratedCorpus, ShownPicturesAreTheReferenceDecoding) { DecodeThroughEveryConfiguration(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Exact, AcceleratedCorpus, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

// Escaped slice headers. The stream of accel_ep_source_cavlc.264 (Main, CAVLC, frames,
// order-count type 0) is rewritten with the same pictures: its PPS says that slice
// headers carry delta_pic_order_cnt_bottom, and every header carries 2^28 there, which
// leaves each frame's order count (the smaller of its fields') as it was. The code's 29
// zero bits on each side of its one bit make every escaped slice NAL unit hold
// emulation-prevention bytes inside its header, which the private-GUID form of
// BitOffsetToSliceData counts and the other form does not.
struct EscapedHeaders {
    std::vector<uint8_t> stream;
    uint32_t slices = 0;
    // Slices whose rewritten header start holds an emulation-prevention byte, by kind.
    uint32_t escaped_idr = 0, escaped_p = 0, escaped_b = 0;
};

// Emulation-prevention bytes that escaping rbsp inserts before its byte `limit`.
uint32_t EscapesBefore(const std::vector<uint8_t>& rbsp, size_t limit) {
    uint32_t zeros = 0, escapes = 0;
    for (size_t i = 0; i < rbsp.size() && i < limit; ++i) {
        if (zeros >= 2 && rbsp[i] <= 3) {
            ++escapes;
            zeros = 0;
        }
        zeros = rbsp[i] == 0 ? zeros + 1 : 0;
    }
    return escapes;
}

EscapedHeaders EscapeSliceHeaders(const std::vector<uint8_t>& source) {
    EscapedHeaders out;
    uint32_t frame_num_bits = 0, lsb_bits = 0;
    for (const StreamNal& n : SplitAnnexB(source)) {
        const uint8_t type = n.nal_unit_type();
        if (type != 1 && type != 5 && type != 7 && type != 8) {
            Append(out.stream, {0, 0, 1});
            Append(out.stream, n.ebsp);
            continue;
        }
        RbspBits r;
        r.d = RemoveEmulationPrevention(std::vector<uint8_t>(n.ebsp.begin() + 1, n.ebsp.end()));
        if (type == 7) {
            const uint32_t profile_idc = r.U(8);
            EXPECT_TRUE(profile_idc == 77 || profile_idc == 66) << "the rewrite reads Main and Baseline sets only";
            r.U(16);  // constraints and level
            r.Ue();   // sps id
            frame_num_bits = r.Ue() + 4;
            EXPECT_EQ(r.Ue(), 0u) << "order-count type 0 only";
            lsb_bits = r.Ue() + 4;
            Append(out.stream, {0, 0, 1});
            Append(out.stream, n.ebsp);
            continue;
        }
        BitWriter w;
        if (type == 8) {
            w.Ue(r.Ue()).Ue(r.Ue()).Bit(r.U(1));  // ids, entropy_coding_mode_flag
            EXPECT_EQ(r.U(1), 0u) << "bottom_field_pic_order_in_frame_present_flag already set";
            w.Bit(1);
        } else {
            const uint32_t first_mb = r.Ue(), slice_type = r.Ue(), pps_id = r.Ue();
            w.Ue(first_mb).Ue(slice_type).Ue(pps_id).U(frame_num_bits, r.U(frame_num_bits));
            if (type == 5) w.Ue(r.Ue());
            w.U(lsb_bits, r.U(lsb_bits)).Se(int64_t(1) << 28);
            ++out.slices;
            if (EscapesBefore(w.bytes(), size_t(w.BitCount() / 8)) > 0)
                ++(type == 5 ? out.escaped_idr : slice_type % 5 == 1 ? out.escaped_b
                                                                     : out.escaped_p);
        }
        r.CopyRest(w);
        Append(out.stream, AnnexBNal(n.ebsp[0], w.bytes()));
    }
    return out;
}

TEST(AcceleratedEscapedHeaders, BitOffsetsOfEscapedSliceHeadersDecodeExactly) {
    const std::vector<CorpusEntry> all = LoadManifest();
    const auto source = std::find_if(all.begin(), all.end(),
                                     [](const CorpusEntry& e) { return e.file == "accel_ep_source_cavlc.264"; });
    ASSERT_NE(source, all.end());
    const EscapedHeaders escaped = EscapeSliceHeaders(ReadStreamFile(source->file));
    ASSERT_GT(escaped.slices, 0u);
    EXPECT_EQ(escaped.escaped_idr + escaped.escaped_p + escaped.escaped_b, escaped.slices);
    EXPECT_GT(escaped.escaped_idr, 0u);
    EXPECT_GT(escaped.escaped_p, 0u);
    EXPECT_GT(escaped.escaped_b, 0u);
    DecodeThroughEveryConfiguration(*source, true, &escaped.stream);
}

// Pictures the rules drop, through every configuration: slice-group pictures are never
// executed and nothing of them is shown; a stream that starts at a non-IDR picture
// drops its early non-reference pictures and hides its first outputs; a two-view stream
// shows its base view, and with two-view output both views in DXVA2. Each picture not
// shown is named in the trace log with its rule; the pictures shown are the reference
// pictures they stand for, in order (with two-view output in DXVA2: both views, every
// picture).
struct DropCase {
    const char* file;
    enum Kind { kSliceGroups,
                kNonIdrStart,
                kTwoViews } kind;
    // kNonIdrStart: the stream is cut before this slice unit (an I picture, not IDR).
    int cut_at_intra = 0;
};

// The stream without the units before the n-th non-IDR intra picture's first slice
// (its parameter sets and SEI kept).
std::vector<uint8_t> CutBeforeIntra(const std::vector<uint8_t>& stream, int n) {
    std::vector<uint8_t> out;
    int seen = 0;
    bool started = false;
    for (const StreamNal& u : SplitAnnexB(stream)) {
        const uint8_t t = u.nal_unit_type();
        if (!started && t == 1 && u.ebsp.size() > 2) {
            // first_mb_in_slice 0 ('1') then slice_type 2 or 7 (ue '011' or '0001000').
            const uint8_t b = u.ebsp[1];
            const bool intra = (b & 0xF0) == 0xB0 || (b & 0xFF) == 0x88;
            if (intra && ++seen == n) started = true;
        }
        if (started || t == 7 || t == 8) {
            Append(out, {0, 0, 1});
            Append(out, u.ebsp);
        }
    }
    return out;
}

// Each shown picture is a later reference picture than the one before it.
size_t NotInOrder(const std::vector<std::string>& shown, const std::vector<std::string>& want) {
    size_t at = 0, wrong = 0;
    for (const std::string& m : shown) {
        size_t j = at;
        while (j < want.size() && want[j] != m) ++j;
        if (j < want.size()) {
            at = j + 1;
        } else {
            ++wrong;
        }
    }
    return wrong;
}

TEST(AcceleratedDropsCorpus, EveryPictureNotShownIsNamedWithItsRule) {
    const DropCase cases[] = {{"fmo0_interleave.264", DropCase::kSliceGroups},
                              {"fmo1_dispersed.264", DropCase::kSliceGroups},
                              {"fmo2_foreground.264", DropCase::kSliceGroups},
                              {"fmo3_boxout.264", DropCase::kSliceGroups},
                              {"fmo4_ext_field.264", DropCase::kSliceGroups},
                              {"main_cabac_opengop.264", DropCase::kNonIdrStart, 1},
                              {"gop_idr_open_b.264", DropCase::kNonIdrStart, 1},
                              {"mvc118_p.264", DropCase::kTwoViews},
                              {"mvc128_field.264", DropCase::kTwoViews}};
    const std::vector<CorpusEntry> all = LoadManifest();
    for (const DropCase& d : cases) {
        const auto e = std::find_if(all.begin(), all.end(), [&](const CorpusEntry& c) { return c.file == d.file; });
        ASSERT_NE(e, all.end()) << d.file;
        std::vector<uint8_t> stream = ReadStreamFile(e->file);
        if (d.kind == DropCase::kNonIdrStart) stream = CutBeforeIntra(stream, d.cut_at_intra);
        const std::vector<std::string> want = ReadFrameMd5s(e->file);
        for (const Configuration& c : Configurations()) {
            for (bool two_views : {false, true}) {
                if (two_views && d.kind != DropCase::kTwoViews) continue;
                SCOPED_TRACE(std::string(d.file) + " through " + c.name + (two_views ? " with two views" : ""));
                Watchdog watchdog(std::string(d.file) + " through " + c.name, std::chrono::seconds(300));
                ScopedTrace trace(5);
                const Shown shown = Decode(*e, stream, c.mode, c.settings, two_views);
                const std::vector<std::string> lines = DropLines(trace.rec());
                std::printf("drops: %s through %s%s: shown %zu, not shown %u: %s\n", d.file, c.name,
                            two_views ? " with two views" : "", shown.md5.size(), shown.not_shown,
                            lines.empty() ? "none" : Rules(lines).c_str());
                EXPECT_EQ(shown.checks.protocol(), 0u) << shown.checks.Report();
                if (shown.not_shown > 0) { EXPECT_FALSE(lines.empty()); }
                const bool decoded = c.mode.raw == 1 && c.mode.mode != 4;
                switch (d.kind) {
                case DropCase::kSliceGroups:
                    EXPECT_TRUE(shown.md5.empty());
                    EXPECT_EQ(shown.executed, 0u);
                    EXPECT_EQ(uint32_t(std::count_if(lines.begin(), lines.end(),
                                                     [](const std::string& l) {
                                                         return l.find("FEATURE_FMO") != std::string::npos;
                                                     })),
                              uint32_t(lines.size()));
                    break;
                case DropCase::kNonIdrStart: {
                    EXPECT_FALSE(shown.md5.empty());
                    EXPECT_GE(shown.not_shown, 3u);
                    const auto hidden = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                        return l.find("Not shown: start-up") != std::string::npos;
                    });
                    EXPECT_EQ(hidden, 3);  // the first three outputs
                    if (decoded) { EXPECT_EQ(NotInOrder(shown.md5, want), 0u); }
                    break;
                }
                case DropCase::kTwoViews: {
                    // No check fails, of the second view's buffers either (the vendor buffer names its view).
                    EXPECT_EQ(shown.checks.failed(), 0u) << shown.checks.Report();
                    if (decoded) { EXPECT_EQ(NotInOrder(shown.md5, want), 0u); }
                    if (c.mode.mode == 2) { EXPECT_EQ(shown.md5.size(), want.size()); }
                    // With two-view output DXVA2 gives each picture its second view,
                    // through the inter-view references it sends (RefPicList entries
                    // with long slice control, the two-view bytes with short, the vendor
                    // buffer on AMD adapters): both views are the reference decoding,
                    // in order (the field stream's order counts go 0, 16, 8, 4, 2 in
                    // decode order: an output delay of 3 would show 4 before 2).
                    if (two_views && c.mode.mode == 2) {
                        EXPECT_EQ(shown.view1_shown, want.size());
                        EXPECT_EQ(shown.md5, want);
                        EXPECT_EQ(shown.view1_md5, e->md5_view1);
                    }
                    if (!two_views) { EXPECT_EQ(shown.view1_shown, 0u); }
                    break;
                }
                }
            }
        }
    }
}

// Early B pictures from an IDR start: a made stream of 32x32 frames (Main, CAVLC, one
// reference frame, every picture in order): an IDR picture of gray macroblocks, then
// non-reference B pictures and reference P pictures of skipped macroblocks, alternating.
// Each B picture's list 0 holds the one reference, so the error protection of early B
// pictures (DOC below 20) drops those at DOC 4 and 12 in DXVA1 and host callbacks
// whatever the start, each named with its rule; DXVA2 drops it only without an IDR
// start, so it shows every picture.
std::vector<uint8_t> EarlyBStream(uint32_t pictures) {
    std::vector<uint8_t> s;
    BitWriter sps;
    sps.U(8, 77).U(8, 0).U(8, 30).Ue(0);         // Main, level 3, id 0
    sps.Ue(0).Ue(0).Ue(2);                       // log2_max_frame_num 4, order-count type 0, lsb of 6 bits
    sps.Ue(1).Bit(0).Ue(1).Ue(1);                // one reference frame, no gaps, 2 x 2 macroblocks
    sps.Bit(1).Bit(1).Bit(0).Bit(0).Trailing();  // frames only, direct 8x8, no cropping, no VUI
    Append(s, AnnexBNal(0x67, sps.bytes()));
    BitWriter pps;
    pps.Ue(0).Ue(0).Bit(0).Bit(0).Ue(0).Ue(0).Ue(0).Bit(0).U(2, 0);  // CAVLC, one active reference each
    pps.Se(0).Se(0).Se(0).Bit(1).Bit(0).Bit(0).Trailing();           // deblocking control present
    Append(s, AnnexBNal(0x68, pps.bytes()));
    BitWriter idr;
    idr.Ue(0).Ue(7).Ue(0).U(4, 0).Ue(0).U(6, 0);                  // I slice, frame_num 0, idr_pic_id 0, POC 0
    idr.Bit(0).Bit(0).Se(0).Ue(1);                                // marking, slice_qp_delta, no deblocking
    for (int mb = 0; mb < 4; ++mb) idr.Ue(3).Ue(0).Se(0).Bit(1);  // I_16x16 DC, no residual
    idr.Trailing();
    Append(s, AnnexBNal(0x65, idr.bytes()));
    for (uint32_t k = 1; k < pictures; ++k) {
        const bool b = k % 2 == 1;
        BitWriter w;
        // A B picture takes the next frame_num after the last reference; a P picture keeps it.
        w.Ue(0).Ue(b ? 6 : 5).Ue(0).U(4, (k + 1) / 2).U(6, 2 * k);
        if (b) w.Bit(1);                 // direct_spatial_mv_pred_flag
        w.Bit(0).Bit(0);                 // num_ref_idx_active_override_flag, list 0 unmodified
        if (b) w.Bit(0);                 // list 1 unmodified
        if (!b) w.Bit(0);                // sliding-window marking
        w.Se(0).Ue(1).Ue(4).Trailing();  // slice_qp_delta, no deblocking, every macroblock skipped
        Append(s, AnnexBNal(b ? 0x01 : 0x41, w.bytes()));
    }
    return s;
}

TEST(AcceleratedDropsCorpus, EarlyBPicturesOfAnIdrStartAreDroppedByDxva1AndHostCallbacksOnly) {
    CorpusEntry e;
    e.file = "early_b_idr_start (made)";
    e.width = e.height = 32;
    e.frames = 8;
    const std::vector<uint8_t> stream = EarlyBStream(8);
    // Every picture is the IDR picture's gray.
    KitPlanes gray;
    gray.width = gray.height = 32;
    gray.y.assign(32 * 32, 128);
    gray.cb.assign(16 * 16, 128);
    gray.cr = gray.cb;
    const std::string want = KitPictureMd5(gray, 32, 32);
    for (const Configuration& c : Configurations()) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(std::string("the early-B stream through ") + c.name, std::chrono::seconds(60));
        ScopedTrace trace(4);
        const Shown shown = Decode(e, stream, c.mode, c.settings);
        const std::vector<std::string> lines = DropLines(trace.rec());
        EXPECT_EQ(shown.checks.protocol(), 0u) << shown.checks.Report();
        EXPECT_EQ(shown.checks.failed(), 0u) << shown.checks.Report();
        if (c.mode.mode == 2) {
            EXPECT_EQ(shown.md5.size(), 8u);
            EXPECT_TRUE(lines.empty()) << Rules(lines);
        } else {
            EXPECT_EQ(shown.md5.size(), 6u);
            EXPECT_EQ(shown.not_shown, 2u);
            ASSERT_EQ(lines.size(), 2u) << Rules(lines);
            EXPECT_NE(lines[0].find("DOC=4. Skipped: DXVA1 error protection."), std::string::npos) << lines[0];
            EXPECT_NE(lines[1].find("DOC=12. Skipped: DXVA1 error protection."), std::string::npos) << lines[1];
        }
        // The emulating accelerators decode what they are sent: each picture shown is gray.
        if (c.settings.emulate)
            for (const std::string& m : shown.md5) EXPECT_EQ(m, want);
    }
}

}  // namespace
