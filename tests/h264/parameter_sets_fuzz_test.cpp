// Randomly damaged copies of real SPS, PPS and SEI units through every parser of the
// bitstream layer. Each copy sits in a heap block of exactly its size, so that a read or
// write outside it is caught by AddressSanitizer in a sanitizer build (QB_SANITIZE); in
// every build the records that come out must keep the limits the later layers rely on.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "common/nal_reader.h"
#include "common/sei_scanner.h"
#include "h264/parameter_set_compare.h"
#include "h264/pps.h"
#include "h264/scaling_matrices.h"
#include "h264/slice_group_map.h"
#include "h264/sps.h"
#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/param_set_writer.h"
#include "support/paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Real units (emulation prevention kept, as they arrive) and a few synthetic ones that
// reach the paths the corpus does not: slice groups of every type, the two-view VUI.
std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    for (const char* name : {"high_scaling_sps.264", "high_cabac_hrd_vbr_sar.264", "poc1_frame_b.264",
                             "fmo0_interleave.264", "fmo2_foreground.264", "fmo3_boxout.264",
                             "mvc118_p.264", "main_cavlc_hrd_cbr_filler_aud.264",
                             "main_cabac_intrarefresh_noidr.264", "high_cabac_cqm_jvt.264"}) {
        // The types are SEI, SPS, PPS and subset SPS, the ones that the switch in the test hands
        // to a parser.
        for (const StreamNal& u : UnitsOfTypes(SplitAnnexB(ReadStreamFile(name)), {6, 7, 8, 15}))
            seeds.push_back(u.ebsp);
    }
    // One PPS per slice group map type. The fields of all types are filled in each time, whichever
    // type is being written.
    for (uint32_t type = 0; type <= 6; ++type) {
        PpsSyntax p;
        p.num_slice_groups_minus1 = 2;
        p.slice_group_map_type = type;
        p.run_length_minus1 = {3, 0, 7};
        p.top_left = {0, 13};
        p.bottom_right = {24, 40};
        p.slice_group_change_rate_minus1 = 5;
        p.pic_size_in_map_units_minus1 = 98;
        // The size of 98 is coded minus 1, so 99 ids are needed, and i % 3 keeps each within the
        // three groups.
        for (int i = 0; i < 99; ++i) p.slice_group_id.push_back(i % 3);
        p.write_tail = true;
        p.transform_8x8_mode_flag = 1;
        p.pic_scaling_matrix_present_flag = true;
        p.lists[6] = {true, {1, 2, -3}};
        seeds.push_back(NalUnit(0x68, WritePps(p)));
    }
    // SEI with captions of both kinds and film grain.
    const std::vector<uint8_t> cc = {'G', 'A', '9', '4', 0x03, 0xC2, 0xFF, 0xFC, 0x94, 0x2C, 0xFC, 0x80, 0x80};
    std::vector<uint8_t> t35 = {0xB5, 0x00, 0x31};
    Append(t35, cc);
    // Each message is a type, a size and a payload. The sizes are 3 + 13 = 16 here and 16 + 13 =
    // 29 for the second message, both small enough for a single size byte.
    std::vector<uint8_t> sei = {0x04, uint8_t(t35.size())};
    Append(sei, t35);
    Append(sei, {0x05, uint8_t(16 + cc.size())});
    Append(sei, std::vector<uint8_t>(16, 0x42));
    Append(sei, cc);
    Append(sei, {0x13, 0x02, 0x00, 0x00, 0x80});
    seeds.push_back(NalUnit(0x06, sei));

    SpsSyntax s;
    s.profile_idc = 118;
    s.vui_parameters_present_flag = 1;
    s.timing_info_present_flag = 1;
    s.num_units_in_tick = 1001;
    s.time_scale = 60000;
    s.nal_hrd_parameters_present_flag = 1;
    s.nal_hrd_bit_rate_value_minus1 = {1u << 20, 5};
    s.bitstream_restriction_flag = 1;
    s.write_mvc_extension = true;
    // The low five bits of the header byte give the unit type: 0x6F & 0x1F = 15, a subset SPS.
    seeds.push_back(NalUnit(0x6F, WriteSps(s)));
    return seeds;
}

// Applies one to four random edits to a copy of the seed. Later edits work on the result of
// earlier ones, so damage can overlap.
Bytes Damage(const Bytes& seed, std::mt19937& rng) {
    Bytes b = seed;
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        switch (rng() % 6) {
        case 0: b[pick(b.size())] ^= uint8_t(1u << (rng() % 8)); break;                 // bit flip
        case 1: b[pick(b.size())] = uint8_t(rng()); break;                              // byte
        // The new length lies between 1 and the old length, so a cut never empties the unit and
        // the access to its first byte at the end stays valid.
        case 2: b.resize(pick(b.size()) + 1); break;                                    // cut
        case 3: b.insert(b.begin() + pick(b.size()), size_t(1 + rng() % 6), 0); break;  // zeros
        case 4: b.insert(b.begin() + pick(b.size()), size_t(1 + rng() % 6), 0xFF); break;
        case 5: {  // a run of random bytes overwrites the middle
            // The run is limited to the bytes left after its start, so the overwrite can't pass
            // the end.
            size_t at = pick(b.size()), n = std::min<size_t>(b.size() - at, 1 + rng() % 8);
            for (size_t i = 0; i < n; ++i) b[at + i] = uint8_t(rng());
            break;
        }
        }
    }
    // The upper three bits keep their damage while the type returns to that of the seed: 0x67
    // damaged to 0xE5 becomes 0xE7, still type 7. Without this, many copies would miss the parser
    // they were meant for.
    b[0] = uint8_t((b[0] & 0xE0) | (seed[0] & 0x1F));  // keep the unit type mostly
    return b;
}

// A copy in a block of exactly n bytes.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* p, size_t n) {
    // A vector may own more memory than its size, which could hide a small overrun. At least one
    // byte is allocated even when n is 0.
    std::unique_ptr<uint8_t[]> out(new uint8_t[n ? n : 1]);
    std::copy(p, p + n, out.get());
    return out;
}

void CheckSps(const SpsRecord& r) {
    ASSERT_EQ(r.valid, 1u);
    EXPECT_LE(r.pic_width_in_mbs_minus1, kMaxPicWidthInMbs - 1);
    // With frame_mbs_only_flag 0 a map unit covers two macroblock rows, so 9 map units count as 18
    // rows against the limit.
    EXPECT_LE((2 - r.frame_mbs_only_flag) * (r.pic_height_in_map_units_minus1 + 1), kMaxFrameHeightInMbs);
    EXPECT_LE(r.num_ref_frames, kMaxRefFrames);
    EXPECT_LE(r.num_ref_frames_in_pic_order_cnt_cycle, kMaxPocCycleLength);
    EXPECT_LE(r.log2_max_frame_num_minus4, 12u);
    EXPECT_LE(r.log2_max_pic_order_cnt_lsb_minus4, 12u);
    EXPECT_LT(r.seq_parameter_set_id, kMaxSpsCount);
    EXPECT_LE(r.chroma_format_idc, 1u);  // 4:2:0 or monochrome
    // The OR is zero only if both depths are, which means 8 bits for luma and chroma.
    EXPECT_EQ(r.bit_depth_luma_minus8 | r.bit_depth_chroma_minus8, 0u);
}

void CheckPps(const PpsRecord& r) {
    ASSERT_EQ(r.valid, 1u);
    EXPECT_LT(r.pic_parameter_set_id, kMaxPpsCount);
    EXPECT_LT(r.seq_parameter_set_id, kMaxSpsCount);
    EXPECT_LT(r.num_slice_groups_minus1, kMaxSliceGroups);
    // With a single slice group there is no map, so the type must have been left at 0.
    EXPECT_LE(r.slice_group_map_type, r.num_slice_groups_minus1 ? 6u : 0u);
    EXPECT_LE(r.num_ref_idx_l0_default_active_minus1, 31u);
    EXPECT_LE(r.num_ref_idx_l1_default_active_minus1, 31u);
    EXPECT_LE(std::abs(r.chroma_qp_index_offset), 56);
    EXPECT_LE(std::abs(r.second_chroma_qp_index_offset), 56);
    // The id array must exist exactly when the map is explicit. Consumers can then tell from the
    // map type whether there is an array to read.
    EXPECT_EQ(r.slice_group_id != nullptr, r.num_slice_groups_minus1 > 0 && r.slice_group_map_type == 6);
}

TEST(ParameterSetFuzz, TenThousandDamagedUnits) {
    const std::vector<Bytes> seeds = Seeds();
    // Guards against a run that passes only because the corpus files gave no units.
    ASSERT_GT(seeds.size(), 20u);
    // The fixed seed makes a failing iteration come back when the same build is run again.
    std::mt19937 rng(20240611);
    // Entries start out invalid and are filled by SPS units accepted along the way, so a PPS may
    // meet no SPS, an older one or a damaged one.
    std::vector<SpsRecord> table(kMaxSpsCount, SpsRecord{});
    auto tables = std::make_unique<ScalingMatrixTables>();
    *tables = ScalingMatrixTables{};
    // One map serves all iterations, so each Build also has to cope with what a picture of another
    // size left behind.
    H264MbToSliceGroup map;
    int accepted_sps = 0, accepted_pps = 0;

    for (int iter = 0; iter < 10000; ++iter) {
        const Bytes& seed = seeds[size_t(iter) % seeds.size()];
        Bytes damaged = Damage(seed, rng);

        // The NAL reader over the unit behind a start code.
        Bytes annexb = {0, 0, 0, 1};
        annexb.insert(annexb.end(), damaged.begin(), damaged.end());
        auto raw = Exact(annexb.data(), annexb.size());
        AnnexbNALU nal;
        NaluRecord rec{};
        // NextUnit takes the buffer and its available length from the record. Afterwards the same
        // record gives the start and length of the unit found.
        rec.buffer = raw.get();
        rec.available = uint32_t(annexb.size());
        int32_t k = nal.NextUnit(&rec);
        ASSERT_LE(k, int32_t(annexb.size()));
        // Nothing to parse was found in this copy, so the iteration ends here.
        if (k <= 0) continue;
        ASSERT_LE(rec.payload_length, rec.available);
        // The unit gets a block of its own, so that a parser reading past the unit is noticed even
        // where the Annex B buffer would have continued.
        auto unit = Exact(rec.buffer, rec.payload_length);
        const uint32_t len = rec.payload_length;

        switch (damaged[0] & 31) {
        case 7:
        case 15:
            // Each SPS is parsed both with two-view mode off and with it on, from fresh records
            // each time.
            for (uint32_t mvc_mode : {0u, 1u}) {
                SpsRecord s{};
                MvcViewInfo mvc{};
                mvc.mvc_mode = mvc_mode;
                if (DecodeSpsUnit(unit.get(), len, &s, &mvc) != 0) continue;
                CheckSps(s);
                ++accepted_sps;
                int lists_equal;
                // The result doesn't matter here. The call checks that any accepted record can be
                // compared, even with a table entry that is still invalid.
                CompareSps(&s, &table[s.seq_parameter_set_id], &lists_equal);
                // Only results of the plain mode enter the table, so later PPS units refer to
                // those.
                if (!mvc_mode) table[s.seq_parameter_set_id] = s;
            }
            break;
        case 8: {
            PpsRecord* p = NewPpsRecord();
            if (DecodePpsUnit(unit.get(), len, p, table.data(), 0) == 0) {
                CheckPps(*p);
                ++accepted_pps;
                const SpsRecord& s = table[p->seq_parameter_set_id];
                // The map and the scaling matrices are built only from an SPS that was accepted. A
                // PPS may name an id that hasn't been filled yet.
                if (s.valid) {
                    map.Build(p, &s, uint32_t(rng()) % 200);
                    // Follows the slice group chain from macroblock 0 until it leaves the map. The
                    // step limit turns a chain that stops advancing into a failure where the loop
                    // would otherwise never end.
                    for (uint32_t n = 0, steps = 0; n < map.map_size; n = map.NextMbInSliceGroup(n))
                        ASSERT_LT(++steps, 70000u);
                    RefreshScalingMatrices(tables.get(), &s, p, 1);
                }
                int lists_equal;
                ComparePps(p, p, &lists_equal);
            }
            DeletePpsRecord(p);
            break;
        }
        default: {
            auto sei = Exact(unit.get(), len);
            uint8_t out[256];
            // Starts at 0 so that the limit check below also holds when no captions are found.
            uint32_t count = 0;
            ExtractCcData(sei.get(), len, out, sizeof out, &count);
            ASSERT_LE(count, sizeof out);
            SeiScanner scanner;
            scanner.Reset();
            // The scanner starts behind the one-byte unit header, while ExtractCcData above is
            // given the whole unit.
            scanner.Scan(sei.get() + 1, len - 1);
            uint32_t g, c, cap;
            scanner.GetFlags(&g, &c, &cap);
            break;
        }
        }
    }
    // The damage must leave enough sets intact to exercise the consumers.
    EXPECT_GT(accepted_sps, 300);
    EXPECT_GT(accepted_pps, 300);
}

}  // namespace
