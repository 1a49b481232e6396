// Every SPS and PPS of the corpus, decoded by DecodeSPS / DecodePPS, against the syntax
// values that ffmpeg's trace_headers bitstream filter prints for it. The live check
// needs ffmpeg (test names with "ffmpeg"); a few streams' traces are kept as fixtures
// (tests/decoder/fixtures/*.trace) so that the comparison also runs without it.
//
// The records keep derived values in a few places instead of the syntax value; the
// expectations below derive them the same way, each marked "derived":
//   - profile_idc 66 with more than 3 reference frames is stored as 88;
//   - fields the syntax leaves out take defaults: chroma_format_idc 1 below the High
//     profiles, sar 1:1 without an aspect ratio, Table E-1 pairs for aspect_ratio_idc
//     below 14, second_chroma_qp_index_offset = chroma_qp_index_offset without the PPS
//     tail, zero elsewhere;
//   - scaling lists are stored as values at column-major positions (from the deltas),
//     with UseDefaultScalingMatrixFlag;
//   - chroma_qp_index_offset outside [-56, 56] is stored as 0.
// The MVC subset SPS, which trace_headers does not decode, is checked against values
// read from its bits by hand (TwoViewSubsetSps below).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "h264/pps.h"
#include "h264/sps.h"
#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/paths.h"

namespace {

// One NAL unit of the trace. The fields stay in a list rather than a map because ListsFromTrace
// finds the deltas of a scaling list by their position after its present flag. The type stays -1
// until its line is read, and ParseTrace drops such a unit.
struct TraceUnit {
    int nal_unit_type = -1;
    std::vector<std::pair<std::string, int64_t>> fields;  // in trace order

    bool Has(const std::string& name) const {
        for (auto& f : fields)
            if (f.first == name) return true;
        return false;
    }
    // Returns the first field of that name. The fallback stands in for a syntax element that the
    // stream leaves out, which is how the expectations express inferred values.
    int64_t Get(const std::string& name, int64_t fallback = 0) const {
        for (auto& f : fields)
            if (f.first == name) return f.second;
        return fallback;
    }
};

// One "<bit position> <name> <bits> = <value>" line, after the filter's prefix.
bool ParseTraceLine(const std::string& line, std::string* name, int64_t* value) {
    std::string s = line;
    // The prefix contains a context address of varying length, so the cut is made after the
    // closing bracket and not at a fixed column.
    if (s.rfind("[trace_headers @ ", 0) == 0) s = s.substr(s.find("] ") + 2);
    std::istringstream in(s);
    std::string pos, bits, eq;
    // A line such as "24 level_idc 00101000 = 40" splits into these five parts. Other log output
    // is turned away by the equals sign here or by the two checks below, which want a decimal
    // position and a bit string of zeros and ones. The outputs may already be overwritten when
    // false is returned, so callers must ignore them then.
    if (!(in >> pos >> *name >> bits >> eq >> *value) || eq != "=") return false;
    if (pos.find_first_not_of("0123456789") != std::string::npos) return false;
    return bits.find_first_not_of("01") == std::string::npos;
}

// Units of types 7 and 8 out of trace_headers output.
std::vector<TraceUnit> ParseTrace(const std::string& text) {
    std::vector<TraceUnit> units;
    std::istringstream in(text);
    std::string s, name;
    int64_t value;
    while (std::getline(in, s)) {
        if (!ParseTraceLine(s, &name, &value)) continue;
        // forbidden_zero_bit is the first element of a NAL unit header, so it opens a new unit.
        // Fields seen before the first header belong to no unit and are skipped.
        if (name == "forbidden_zero_bit") units.emplace_back();
        if (units.empty()) continue;
        if (name == "nal_unit_type") units.back().nal_unit_type = int(value);
        units.back().fields.emplace_back(name, value);
    }
    // The type is known only after a unit has been opened, so unwanted units are filtered out at
    // the end.
    std::vector<TraceUnit> out;
    for (auto& u : units)
        if (u.nal_unit_type == 7 || u.nal_unit_type == 8) out.push_back(u);
    return out;
}

// The frame zig-zag scan walked along its anti-diagonals, as column-major positions.
std::vector<int> ZigzagColumnMajor(int n) {
    std::vector<int> out;
    for (int d = 0; d <= 2 * (n - 1); ++d)
        for (int k = 0; k <= d; ++k) {
            // The direction alternates: x falls on odd diagonals and rises on even ones. For n = 4
            // the output starts 0, 4, 1, 2, 5, 8, where 4 is the position x = 1, y = 0.
            int x = (d % 2) ? d - k : k, y = d - x;
            // Diagonals beyond the corner reach outside the block. Skipping those points leaves
            // exactly n * n positions.
            if (x < n && y < n) out.push_back(n * x + y);
        }
    return out;
}

// The lists of scaling_list() rebuilt from the traced deltas (clause 7.3.2.1.1.1): for
// each present flag named flag_name[i], the delta_scale lines that follow it.
struct Lists {
    // Lists 0 to 5 are 4x4 and use the first 16 values, lists 6 and 7 are 8x8 and use all 64. A
    // list that is not present keeps its zeros, and the decoded record is expected to hold zeros
    // there too.
    int64_t present[8] = {};
    int64_t use_default[8] = {};
    int values[8][64] = {};
};

Lists ListsFromTrace(const TraceUnit& u, const std::string& flag_name) {
    Lists l;
    const auto& f = u.fields;
    for (size_t k = 0; k < f.size(); ++k) {
        const std::string& n = f[k].first;
        // The bracket is part of the match, so the list index starts right behind it and stoi
        // stops at the closing one.
        if (n.rfind(flag_name + "[", 0) != 0) continue;
        int i = std::stoi(n.substr(flag_name.size() + 1));
        l.present[i] = f[k].second;
        if (!f[k].second) continue;
        const int size = i < 6 ? 16 : 64;
        const std::vector<int> scan = ZigzagColumnMajor(i < 6 ? 4 : 8);
        // Both start at 8 as the standard requires, so the first delta is relative to 8.
        int last = 8, next = 8;
        size_t d = k + 1;
        for (int j = 0; j < size; ++j) {
            // Once next is 0 the stream carries no more deltas for this list, so d must stay put
            // while the remaining positions repeat the last value.
            if (next != 0) {
                // The deltas are taken purely by position, so this check notices when the trace
                // has something else where a delta is due.
                EXPECT_EQ(f[d].first.rfind("delta_scale", 0), 0u) << f[d].first;
                // Adding 256 keeps the dividend positive for negative deltas, and the modulo wraps
                // large sums: 200 + 100 gives 44.
                next = int((last + f[d].second + 256) % 256);
                ++d;
                // Only a first delta of -8 sets this: next becomes 0 at j = 0, no further delta is
                // read to clear the flag, and the list fills with the start value 8.
                l.use_default[i] = (j == 0 && next == 0);
            }
            l.values[i][scan[j]] = next == 0 ? last : next;
            last = l.values[i][scan[j]];
        }
    }
    return l;
}

// Table E-1 (derived sar of aspect_ratio_idc 0 to 13).
// clang-format off
const int kSar[14][2] = {{0, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                         {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}};
// clang-format on

using Fields = std::map<std::string, int64_t>;

// Both sides go through this function, so traced and decoded lists get identical keys. The
// callback hides that the trace side keeps one array for all lists while the records keep the 4x4
// and 8x8 lists apart.
void PutLists(Fields& out, const int64_t* present, const int64_t* use_default,
              const std::function<int(int, int)>& value) {
    for (int i = 0; i < 8; ++i) {
        out["list_present[" + std::to_string(i) + "]"] = present[i];
        out["use_default[" + std::to_string(i) + "]"] = use_default[i];
        for (int p = 0; p < (i < 6 ? 16 : 64); ++p)
            out["list[" + std::to_string(i) + "][" + std::to_string(p) + "]"] = value(i, p);
    }
}

// Builds the record that DecodeSpsUnit should produce from the traced syntax. The keys must be the
// same as those of SpsActual, since the two maps are later compared as text.
Fields SpsExpected(const TraceUnit& t) {
    Fields e;
    int64_t profile = t.Get("profile_idc");
    int64_t refs = t.Get("max_num_ref_frames");
    e["profile_idc"] = (profile == 66 && refs > 3) ? 88 : profile;  // derived
    for (const char* n : {"constraint_set0_flag", "constraint_set1_flag", "constraint_set2_flag",
                          "constraint_set3_flag", "level_idc", "seq_parameter_set_id",
                          "bit_depth_luma_minus8", "bit_depth_chroma_minus8",
                          "qpprime_y_zero_transform_bypass_flag", "seq_scaling_matrix_present_flag",
                          "log2_max_frame_num_minus4", "pic_order_cnt_type",
                          "log2_max_pic_order_cnt_lsb_minus4", "delta_pic_order_always_zero_flag",
                          "offset_for_non_ref_pic", "offset_for_top_to_bottom_field",
                          "num_ref_frames_in_pic_order_cnt_cycle", "pic_width_in_mbs_minus1",
                          "pic_height_in_map_units_minus1", "frame_mbs_only_flag",
                          "mb_adaptive_frame_field_flag", "direct_8x8_inference_flag",
                          "frame_cropping_flag", "frame_crop_left_offset", "frame_crop_right_offset",
                          "frame_crop_top_offset", "frame_crop_bottom_offset",
                          "vui_parameters_present_flag"})
        e[n] = t.Get(n);                                     // zero when absent
    e["chroma_format_idc"] = t.Get("chroma_format_idc", 1);  // derived default
    e["num_ref_frames"] = refs;
    // This element and max_num_ref_frames are spelled differently in the trace and in the record,
    // so they can't go through the list of common names above.
    e["gaps_in_frame_num_value_allowed_flag"] = t.Get("gaps_in_frame_num_allowed_flag");
    // All 256 entries are expected, not just those of the cycle, so anything left behind past the
    // cycle length shows up as a difference.
    for (int i = 0; i < 256; ++i)
        e["offset_for_ref_frame[" + std::to_string(i) + "]"] =
            t.Get("offset_for_ref_frame[" + std::to_string(i) + "]");
    int64_t idc = t.Get("aspect_ratio_info_present_flag") ? t.Get("aspect_ratio_idc") : 0;
    e["aspect_ratio_idc"] = idc;
    // An absent aspect ratio and a coded idc of 0 both store idc 0 but differ in the ratio: absent
    // gives 1:1, while a coded 0 takes the first table row, 0:1.
    bool read = t.Get("aspect_ratio_info_present_flag") != 0;
    // An idc of 255 carries its own width and height, an idc of 3 gives 10:11 from the table, and
    // values from 14 to 254 fall back to 1:1.
    e["sar_width"] = !read ? 1 : idc == 255 ? t.Get("sar_width")
                             : idc < 14     ? kSar[idc][0]
                                            : 1;
    e["sar_height"] = !read ? 1 : idc == 255 ? t.Get("sar_height")
                              : idc < 14     ? kSar[idc][1]
                                             : 1;
    Lists l = ListsFromTrace(t, "seq_scaling_list_present_flag");
    PutLists(e, l.present, l.use_default, [&](int i, int p) { return l.values[i][p]; });
    e["valid"] = 1;
    return e;
}

// Turns a decoded record into the same kind of map as SpsExpected. A field added to one of the two
// functions must be added to the other, or every SPS will be reported as different.
Fields SpsActual(const SpsRecord& r) {
    Fields a;
// The member name doubles as the key, so it has to match the spelling used on the expected side.
// The cast brings signed and unsigned members to one type.
#define F(n) a[#n] = int64_t(r.n)
    F(profile_idc);
    F(constraint_set0_flag);
    F(constraint_set1_flag);
    F(constraint_set2_flag);
    F(constraint_set3_flag);
    F(level_idc);
    F(seq_parameter_set_id);
    F(chroma_format_idc);
    F(bit_depth_luma_minus8);
    F(bit_depth_chroma_minus8);
    F(qpprime_y_zero_transform_bypass_flag);
    F(seq_scaling_matrix_present_flag);
    F(log2_max_frame_num_minus4);
    F(pic_order_cnt_type);
    F(log2_max_pic_order_cnt_lsb_minus4);
    F(delta_pic_order_always_zero_flag);
    F(offset_for_non_ref_pic);
    F(offset_for_top_to_bottom_field);
    F(num_ref_frames_in_pic_order_cnt_cycle);
    F(num_ref_frames);
    F(gaps_in_frame_num_value_allowed_flag);
    F(pic_width_in_mbs_minus1);
    F(pic_height_in_map_units_minus1);
    F(frame_mbs_only_flag);
    F(mb_adaptive_frame_field_flag);
    F(direct_8x8_inference_flag);
    F(frame_cropping_flag);
    F(frame_crop_left_offset);
    F(frame_crop_right_offset);
    F(frame_crop_top_offset);
    F(frame_crop_bottom_offset);
    F(vui_parameters_present_flag);
    F(aspect_ratio_idc);
    F(sar_width);
    F(sar_height);
    F(valid);
#undef F
    for (int i = 0; i < 256; ++i) a["offset_for_ref_frame[" + std::to_string(i) + "]"] = r.offset_for_ref_frame[i];
    int64_t present[8], use_default[8];
    for (int i = 0; i < 8; ++i) {
        present[i] = r.seq_scaling_list_present_flag[i];
        use_default[i] = r.use_default_scaling_matrix_flag[i];
    }
    // The flags number the 8x8 lists 6 and 7, but their values are stored in an array of their own
    // that starts at 0.
    PutLists(a, present, use_default, [&](int i, int p) {
        return i < 6 ? r.scaling_list_4x4[i][p] : r.scaling_list_8x8[i - 6][p];
    });
    return a;
}

// Out-of-range offsets become 0 and not the nearest limit: 56 stays 56, 57 gives 0.
int64_t ClampOffset(int64_t v) { return v < -56 || v > 56 ? 0 : v; }  // derived

// The PPS counterpart of SpsExpected, with keys that must match those of PpsActual.
Fields PpsExpected(const TraceUnit& t) {
    Fields e;
    for (const char* n : {"pic_parameter_set_id", "seq_parameter_set_id", "entropy_coding_mode_flag",
                          "bottom_field_pic_order_in_frame_present_flag", "num_slice_groups_minus1",
                          "slice_group_map_type", "slice_group_change_direction_flag",
                          "slice_group_change_rate_minus1", "pic_size_in_map_units_minus1",
                          "num_ref_idx_l0_default_active_minus1", "num_ref_idx_l1_default_active_minus1",
                          "weighted_pred_flag", "weighted_bipred_idc", "pic_init_qp_minus26",
                          "pic_init_qs_minus26", "deblocking_filter_control_present_flag",
                          "constrained_intra_pred_flag", "redundant_pic_cnt_present_flag",
                          "transform_8x8_mode_flag", "pic_scaling_matrix_present_flag"})
        e[n] = t.Get(n);
    // All eight slice group slots are expected, so slots that the map type doesn't use must be
    // zero in the record.
    for (int g = 0; g < 8; ++g) {
        std::string i = "[" + std::to_string(g) + "]";
        e["run_length_minus1" + i] = t.Get("run_length_minus1" + i);
        e["top_left" + i] = t.Get("top_left" + i);
        e["bottom_right" + i] = t.Get("bottom_right" + i);
    }
    // Explicit ids exist only for map type 6. The bound is inclusive because the size is coded
    // minus 1: a value of 7 means ids 0 to 7.
    for (int k = 0; k <= e["pic_size_in_map_units_minus1"] && e["slice_group_map_type"] == 6; ++k)
        e["slice_group_id[" + std::to_string(k) + "]"] = t.Get("slice_group_id[" + std::to_string(k) + "]");
    int64_t cqp = t.Get("chroma_qp_index_offset");
    e["chroma_qp_index_offset"] = ClampOffset(cqp);
    // The fallback is the raw first offset, and the range check comes after it. A first offset of
    // -60 without a tail therefore gives 0 for both.
    e["second_chroma_qp_index_offset"] = ClampOffset(t.Get("second_chroma_qp_index_offset", cqp));
    Lists l = ListsFromTrace(t, "pic_scaling_list_present_flag");
    PutLists(e, l.present, l.use_default, [&](int i, int p) { return l.values[i][p]; });
    e["valid"] = 1;
    return e;
}

Fields PpsActual(const PpsRecord& r) {
    Fields a;
#define F(n) a[#n] = int64_t(r.n)
    F(pic_parameter_set_id);
    F(seq_parameter_set_id);
    F(entropy_coding_mode_flag);
    F(bottom_field_pic_order_in_frame_present_flag);
    F(num_slice_groups_minus1);
    F(slice_group_map_type);
    F(slice_group_change_direction_flag);
    F(slice_group_change_rate_minus1);
    F(pic_size_in_map_units_minus1);
    F(num_ref_idx_l0_default_active_minus1);
    F(num_ref_idx_l1_default_active_minus1);
    F(weighted_pred_flag);
    F(weighted_bipred_idc);
    F(pic_init_qp_minus26);
    F(pic_init_qs_minus26);
    F(deblocking_filter_control_present_flag);
    F(constrained_intra_pred_flag);
    F(redundant_pic_cnt_present_flag);
    F(transform_8x8_mode_flag);
    F(pic_scaling_matrix_present_flag);
    F(chroma_qp_index_offset);
    F(second_chroma_qp_index_offset);
    F(valid);
#undef F
    for (int g = 0; g < 8; ++g) {
        std::string i = "[" + std::to_string(g) + "]";
        a["run_length_minus1" + i] = r.run_length_minus1[g];
        a["top_left" + i] = r.top_left[g];
        a["bottom_right" + i] = r.bottom_right[g];
    }
    // The ids are added under the same condition as on the expected side. If the array is missing,
    // the keys are missing too and the comparison reports them, without reading through a null
    // pointer.
    if (r.slice_group_map_type == 6 && r.slice_group_id)
        for (uint32_t k = 0; k <= r.pic_size_in_map_units_minus1; ++k)
            a["slice_group_id[" + std::to_string(k) + "]"] = r.slice_group_id[k];
    int64_t present[8], use_default[8];
    for (int i = 0; i < 8; ++i) {
        present[i] = r.pic_scaling_list_present_flag[i];
        use_default[i] = r.use_default_scaling_matrix_flag[i];
    }
    PutLists(a, present, use_default, [&](int i, int p) {
        return i < 6 ? r.scaling_list_4x4[i][p] : r.scaling_list_8x8[i - 6][p];
    });
    return a;
}

// A map iterates in key order, so equal fields always give the same text. That text serves as the
// identity of a record in the sets below and as the key that leads back to its fields.
std::string Describe(const Fields& f) {
    std::string s;
    for (auto& [k, v] : f) s += k + "=" + std::to_string(v) + " ";
    return s;
}

// Our records of every SPS (type 7) and PPS of a stream, as described fields.
void DecodeStream(const std::string& name, std::set<std::string>* sps_out, std::set<std::string>* pps_out,
                  std::map<std::string, Fields>* by_text) {
    std::vector<uint8_t> bytes = ReadStreamFile(name);
    // A fatal assertion leaves only this helper. CompareStream carries on with whatever has been
    // collected so far.
    ASSERT_FALSE(bytes.empty()) << name;
    // PPS decoding is handed the SPS table as filled up to that point, so the units have to be
    // taken in stream order.
    std::vector<SpsRecord> table(kMaxSpsCount, SpsRecord{});
    for (const StreamNal& u : SplitAnnexB(bytes)) {
        // Subset SPS units of type 15 are passed over because the trace side has only types 7 and
        // 8.
        if (u.nal_unit_type() != 7 && u.nal_unit_type() != 8) continue;
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(u.ebsp);
        if (u.nal_unit_type() == 7) {
            SpsRecord r{};
            ASSERT_EQ(DecodeSpsUnit(rbsp.data(), uint32_t(rbsp.size()), &r, nullptr), 0) << name;
            table[r.seq_parameter_set_id] = r;
            Fields f = SpsActual(r);
            // Streams often repeat their parameter sets. The set collapses equal ones, as it does
            // on the trace side.
            sps_out->insert(Describe(f));
            (*by_text)[Describe(f)] = f;
        } else {
            PpsRecord* r = NewPpsRecord();
            ASSERT_EQ(DecodePpsUnit(rbsp.data(), uint32_t(rbsp.size()), r, table.data(), 0), 0) << name;
            Fields f = PpsActual(*r);
            pps_out->insert(Describe(f));
            (*by_text)[Describe(f)] = f;
            DeletePpsRecord(r);
        }
    }
}

// Field-by-field report of expected sets without an equal record.
void CompareStream(const std::string& name, const std::vector<TraceUnit>& trace) {
    // Only distinct contents are compared, so neither the order of the units nor the number of
    // repeats matters.
    std::set<std::string> ours_sps, ours_pps, want_sps, want_pps;
    std::map<std::string, Fields> ours_fields;
    DecodeStream(name, &ours_sps, &ours_pps, &ours_fields);
    ASSERT_FALSE(trace.empty()) << name << ": no parameter sets in the trace";
    std::map<std::string, Fields> want_fields;
    for (const TraceUnit& t : trace) {
        Fields f = t.nal_unit_type == 7 ? SpsExpected(t) : PpsExpected(t);
        (t.nal_unit_type == 7 ? want_sps : want_pps).insert(Describe(f));
        want_fields[Describe(f)] = f;
    }
    auto report = [&](const std::set<std::string>& want, const std::set<std::string>& ours, const char* kind) {
        for (const std::string& w : want) {
            if (ours.count(w)) continue;
            // The closest record of ours: name the fields that differ.
            std::string diff = "no record";
            // The maximum lets the first record replace the "no record" text, which therefore
            // survives only when nothing of this kind was decoded. On a tie the earlier record is
            // kept.
            size_t best = SIZE_MAX;
            for (const std::string& o : ours) {
                std::string d;
                size_t n = 0;
                for (auto& [k, v] : want_fields[w]) {
                    // The marker stands for a field that the decoded side doesn't have, for
                    // example slice_group_id entries when the map types differ.
                    int64_t have = ours_fields[o].count(k) ? ours_fields[o][k] : -999999;
                    if (have != v) {
                        ++n;
                        d += k + ": expected " + std::to_string(v) + ", decoded " + std::to_string(have) + "; ";
                    }
                }
                if (n < best) best = n, diff = d;
            }
            ADD_FAILURE() << name << " " << kind << ": " << diff;
        }
        // The loop above finds only traced sets that lack a decoded partner. The sizes also reveal
        // decoded sets that the trace doesn't contain.
        EXPECT_EQ(want.size(), ours.size()) << name << " " << kind << ": distinct sets decoded vs traced";
    };
    report(want_sps, ours_sps, "SPS");
    report(want_pps, ours_pps, "PPS");
}

// Returns what the command prints, or an empty string if it can't be started. The exit status is
// dropped, so callers have to judge success by the text.
std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string FfmpegTrace(const std::string& path) {
    // The null muxer needs the picture size, which ffmpeg cannot find for streams it does
    // not decode (slice groups); MPEG-TS takes the packets anyway.
    for (const char* muxer : {"-f null -", "-f mpegts -y /dev/null"}) {
        // Copying the stream avoids decoding it, and the unit filter keeps the trace down to SPS
        // and PPS. ffmpeg logs to standard error, which must be merged into the pipe for Run to
        // see it.
        std::string out = Run("ffmpeg -hide_banner -nostdin -i '" + path +
                              "' -map 0:v -c:v copy -bsf:v filter_units=pass_types=7-8,trace_headers " + muxer + " 2>&1");
        // The packet line shows that the trace filter ran. A complaint about dimensions rejects
        // this attempt and moves on to the next muxer.
        if (out.find("] Packet:") != std::string::npos && out.find("dimensions not set") == std::string::npos)
            return out;
    }
    // An empty trace yields no units, which CompareStream reports as a failure and doesn't take
    // for agreement.
    return {};
}

std::string FixturesDir() {
    // The path is fixed when the file is compiled, so the source tree must still be reachable
    // under it when the test runs.
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures";
}

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::vector<std::string> CorpusStreams() {
    std::vector<std::string> names;
    // The manifest is read while the tests are being registered, so each stream becomes a test of
    // its own.
    for (const CorpusEntry& e : LoadManifest()) names.push_back(e.file);
    return names;
}

class ffmpeg_ParameterSets : public testing::TestWithParam<std::string> {};

TEST_P(ffmpeg_ParameterSets, AgreeWithTraceHeaders) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: the live comparison is skipped "
                                       "(ParameterSetFixtures still checks the kept traces)";
    CompareStream(GetParam(), ParseTrace(FfmpegTrace(TestStreamPath(GetParam()))));
}

INSTANTIATE_TEST_SUITE_P(Corpus, ffmpeg_ParameterSets, testing::ValuesIn(CorpusStreams()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test name suffixes may hold only letters, digits and underscores,
                             // and must be unique. Two streams whose names differ only in
                             // punctuation or extension would collide here.
                             std::string n = info.param.substr(0, info.param.rfind('.'));
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Traces kept from the live run, so that the comparison runs everywhere.
TEST(ParameterSetFixtures, KeptTracesAgree) {
    const char* names[] = {"high_scaling_sps.264", "high_cabac_cqm_jvt.264", "poc1_frame_b.264",
                           "high_cabac_hrd_vbr_sar.264", "crop_200x136_b.264", "fmo0_interleave.264",
                           "fmo2_foreground.264", "mbaff_cavlc_b_spatial.264"};
    for (const char* name : names) {
        // Only the ffmpeg side comes from the fixture. The stream itself is still read and decoded
        // by CompareStream, so it must be available as well.
        std::ifstream f(FixturesDir() + "/" + name + ".trace");
        ASSERT_TRUE(f) << name;
        std::stringstream ss;
        ss << f.rdbuf();
        CompareStream(name, ParseTrace(ss.str()));
    }
}

// The subset SPS of the two-view streams, read in two-view mode. Expected values read
// from the units' bits by hand: both streams signal views 0 and 1 with one anchor and
// one non-anchor reference in each list.
TEST(ParameterSetFixtures, TwoViewSubsetSps) {
    struct Case {
        const char* name;
        uint32_t profile, frame_mbs_only, height_minus1;
    } cases[] = {{"mvc118_p.264", 118, 1, 17}, {"mvc128_field.264", 128, 0, 8}};
    // Both pictures have the same size: 17 + 1 = 18 macroblock rows for the frame stream, and 2 *
    // (8 + 1) = 18 for the field stream, whose map units each cover two rows.
    for (const Case& c : cases) {
        std::vector<StreamNal> units = UnitsOfTypes(SplitAnnexB(ReadStreamFile(c.name)), {15});
        // Exactly one unit is required, since only the first is checked.
        ASSERT_EQ(units.size(), 1u) << c.name;
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(units[0].ebsp);
        SpsRecord r{};
        MvcViewInfo mvc{};
        // The view info is both input and output: the mode has to be set before the call, and the
        // view fields are read after it.
        mvc.mvc_mode = 1;
        ASSERT_EQ(DecodeSpsUnit(rbsp.data(), uint32_t(rbsp.size()), &r, &mvc), 0) << c.name;
        EXPECT_EQ(r.profile_idc, c.profile);
        EXPECT_EQ(r.level_idc, 40u);
        EXPECT_EQ(r.num_ref_frames, 5u);
        EXPECT_EQ(r.pic_width_in_mbs_minus1, 21u);
        EXPECT_EQ(r.pic_height_in_map_units_minus1, c.height_minus1);
        EXPECT_EQ(r.frame_mbs_only_flag, c.frame_mbs_only);
        EXPECT_EQ(mvc.num_views, 2u);
        EXPECT_EQ(mvc.view_id[0], 0u);
        EXPECT_EQ(mvc.view_id[1], 1u);
        EXPECT_EQ(mvc.num_anchor_refs_l0, 1u);
        EXPECT_EQ(mvc.num_anchor_refs_l1, 1u);
        EXPECT_EQ(mvc.num_non_anchor_refs_l0, 1u);
        EXPECT_EQ(mvc.num_non_anchor_refs_l1, 1u);
    }
}

}  // namespace
