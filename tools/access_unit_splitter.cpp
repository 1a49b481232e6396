#include "tools/access_unit_splitter.h"

#include "common/start_code_scan.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Reads an RBSP taken out of the first bytes of a NAL unit (emulation prevention
// removed). Reads past the end give zeros and set `overrun`.
class RbspReader {
public:
    RbspReader(const uint8_t* nal, size_t size, size_t max_bytes) {
        size_t zeros = 0;
        for (size_t i = 1; i < size && rbsp_.size() < max_bytes; ++i) {  // skip the header
            uint8_t b = nal[i];
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            rbsp_.push_back(b);
        }
    }
    uint32_t Bit() {
        if (pos_ >= rbsp_.size() * 8) {
            overrun = true;
            return 0;
        }
        uint32_t b = (rbsp_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return b;
    }
    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    uint32_t Ue() {
        int zeros = 0;
        while (Bit() == 0 && !overrun) {
            if (++zeros > 31) {
                overrun = true;
                return 0;
            }
        }
        if (zeros == 0) return 0;
        return uint32_t((uint64_t(1) << zeros) - 1 + Bits(zeros));
    }
    int32_t Se() {
        uint32_t k = Ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
    bool overrun = false;

private:
    std::vector<uint8_t> rbsp_;
    size_t pos_ = 0;
};

struct SpsInfo {
    bool valid = false;
    bool separate_colour_plane = false;
    uint32_t log2_max_frame_num = 4;
    bool frame_mbs_only = true;
    uint32_t poc_type = 0;
    uint32_t log2_max_poc_lsb = 4;
    bool delta_pic_order_always_zero = false;
    SequenceFacts facts;
};

struct PpsInfo {
    bool valid = false;
    uint32_t sps_id = 0;
    bool bottom_field_pic_order = false;
    bool redundant_pic_cnt_present = false;
};

struct SliceInfo {
    uint32_t frame_num = 0;
    uint32_t pps_id = 0;
    bool field_pic = false;
    bool bottom_field = false;
    uint32_t nal_ref_idc = 0;
    bool idr = false;
    uint32_t idr_pic_id = 0;
    uint32_t poc_type = 0;
    uint32_t poc_lsb = 0;
    int32_t delta_bottom = 0;
    int32_t delta0 = 0;
    int32_t delta1 = 0;
    uint32_t redundant_pic_cnt = 0;
};

void SkipScalingList(RbspReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// The VUI up to its timing information: what the host needs to name a frame rate.
void ParseVuiTiming(RbspReader& r, SequenceFacts* f) {
    if (r.Bit()) {                         // aspect_ratio_info_present_flag
        if (r.Bits(8) == 255) r.Bits(32);  // Extended_SAR: sar_width, sar_height
    }
    if (r.Bit()) r.Bit();         // overscan_info_present_flag, overscan_appropriate_flag
    if (r.Bit()) {                // video_signal_type_present_flag
        r.Bits(4);                // video_format, video_full_range_flag
        if (r.Bit()) r.Bits(24);  // colour_description_present_flag, its three bytes
    }
    if (r.Bit()) {  // chroma_loc_info_present_flag
        r.Ue();
        r.Ue();
    }
    if (r.Bit()) {  // timing_info_present_flag
        const uint32_t units = r.Bits(32);
        const uint32_t scale = r.Bits(32);
        if (!r.overrun && units > 0 && scale > 0) {
            f->num_units_in_tick = units;
            f->time_scale = scale;
        }
    }
}

SpsInfo ParseSps(const uint8_t* nal, size_t size) {
    RbspReader r(nal, size, 1024);
    SpsInfo s;
    SequenceFacts& f = s.facts;
    uint32_t profile = r.Bits(8);
    f.profile_idc = profile;
    r.Bits(16);  // constraint flags, level_idc
    r.Ue();      // seq_parameter_set_id
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
        profile == 139 || profile == 134 || profile == 135) {
        uint32_t chroma_format_idc = r.Ue();
        f.chroma_format_idc = chroma_format_idc;
        if (chroma_format_idc == 3) s.separate_colour_plane = r.Bit();
        f.bit_depth_luma = r.Ue() + 8;
        f.bit_depth_chroma = r.Ue() + 8;
        r.Bit();  // qpprime_y_zero_transform_bypass_flag
        if (r.Bit()) {
            int lists = chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i)
                if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    s.log2_max_frame_num = r.Ue() + 4;
    s.poc_type = r.Ue();
    if (s.poc_type == 0) {
        s.log2_max_poc_lsb = r.Ue() + 4;
    } else if (s.poc_type == 1) {
        s.delta_pic_order_always_zero = r.Bit();
        r.Se();
        r.Se();
        uint32_t n = r.Ue();
        for (uint32_t i = 0; i < n && i < 256; ++i) r.Se();
    }
    r.Ue();   // max_num_ref_frames
    r.Bit();  // gaps_in_frame_num_value_allowed_flag
    r.Ue();
    r.Ue();
    s.frame_mbs_only = r.Bit();
    f.frame_mbs_only = s.frame_mbs_only;
    s.valid = !r.overrun && s.log2_max_frame_num <= 16 && s.log2_max_poc_lsb <= 16;
    if (!s.valid) return s;
    if (!s.frame_mbs_only) r.Bit();  // mb_adaptive_frame_field_flag
    r.Bit();                         // direct_8x8_inference_flag
    if (r.Bit()) {                   // frame_cropping_flag
        for (int i = 0; i < 4; ++i) r.Ue();
    }
    if (r.Bit()) ParseVuiTiming(r, &f);
    f.valid = true;
    return s;
}

PpsInfo ParsePps(const uint8_t* nal, size_t size, uint32_t* pps_id) {
    RbspReader r(nal, size, 4096);
    PpsInfo p;
    *pps_id = r.Ue();
    p.sps_id = r.Ue();
    r.Bit();  // entropy_coding_mode_flag
    p.bottom_field_pic_order = r.Bit();
    uint32_t groups_minus1 = r.Ue();
    if (groups_minus1 > 0 && groups_minus1 < 8) {
        uint32_t map_type = r.Ue();
        if (map_type == 0) {
            for (uint32_t i = 0; i <= groups_minus1; ++i) r.Ue();
        } else if (map_type == 2) {
            for (uint32_t i = 0; i < groups_minus1; ++i) {
                r.Ue();
                r.Ue();
            }
        } else if (map_type >= 3 && map_type <= 5) {
            r.Bit();
            r.Ue();
        } else if (map_type == 6) {
            uint32_t units = r.Ue() + 1;
            int bits = 0;
            while ((1u << bits) < groups_minus1 + 1) ++bits;
            for (uint32_t i = 0; i < units && !r.overrun; ++i) r.Bits(bits);
        }
    }
    r.Ue();     // num_ref_idx_l0_default_active_minus1
    r.Ue();     // num_ref_idx_l1_default_active_minus1
    r.Bits(3);  // weighted_pred_flag, weighted_bipred_idc
    r.Se();
    r.Se();
    r.Se();
    r.Bits(2);  // deblocking_filter_control_present_flag, constrained_intra_pred_flag
    p.redundant_pic_cnt_present = r.Bit();
    p.valid = !r.overrun && *pps_id < 256 && p.sps_id < 32;
    return p;
}

bool ParseSlice(const uint8_t* nal, size_t size, const std::array<SpsInfo, 32>& sps,
                const std::array<PpsInfo, 256>& pps, SliceInfo* out) {
    RbspReader r(nal, size, 64);
    SliceInfo s;
    s.nal_ref_idc = (nal[0] >> 5) & 3;
    s.idr = (nal[0] & 31) == 5;
    r.Ue();  // first_mb_in_slice
    r.Ue();  // slice_type
    s.pps_id = r.Ue();
    if (s.pps_id >= 256 || !pps[s.pps_id].valid) return false;
    const PpsInfo& p = pps[s.pps_id];
    const SpsInfo& q = sps[p.sps_id];
    if (!q.valid) return false;
    if (q.separate_colour_plane) r.Bits(2);
    s.frame_num = r.Bits(int(q.log2_max_frame_num));
    if (!q.frame_mbs_only) {
        s.field_pic = r.Bit();
        if (s.field_pic) s.bottom_field = r.Bit();
    }
    if (s.idr) s.idr_pic_id = r.Ue();
    s.poc_type = q.poc_type;
    if (q.poc_type == 0) {
        s.poc_lsb = r.Bits(int(q.log2_max_poc_lsb));
        if (p.bottom_field_pic_order && !s.field_pic) s.delta_bottom = r.Se();
    } else if (q.poc_type == 1 && !q.delta_pic_order_always_zero) {
        s.delta0 = r.Se();
        if (p.bottom_field_pic_order && !s.field_pic) s.delta1 = r.Se();
    }
    if (p.redundant_pic_cnt_present) s.redundant_pic_cnt = r.Ue();
    *out = s;
    return !r.overrun;
}

// Clause 7.4.1.2.4: does slice b begin a new primary coded picture after slice a?
bool NewPicture(const SliceInfo& a, const SliceInfo& b) {
    if (a.frame_num != b.frame_num || a.pps_id != b.pps_id) return true;
    if (a.field_pic != b.field_pic || a.bottom_field != b.bottom_field) return true;
    if (a.nal_ref_idc != b.nal_ref_idc && (a.nal_ref_idc == 0 || b.nal_ref_idc == 0)) return true;
    if (a.idr != b.idr) return true;
    if (a.idr && b.idr && a.idr_pic_id != b.idr_pic_id) return true;
    if (b.poc_type == 0 && (a.poc_lsb != b.poc_lsb || a.delta_bottom != b.delta_bottom)) return true;
    if (b.poc_type == 1 && (a.delta0 != b.delta0 || a.delta1 != b.delta1)) return true;
    return false;
}

// Units that open a new access unit when they follow the last slice of a picture
// (clause 7.4.1.2.3).
bool OpensAccessUnit(uint8_t type) {
    return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
}

}  // namespace

// Cut-finding state: the parameter sets seen, the last primary slice, and where the
// next access unit would begin if the next slice starts a new picture.
struct AccessUnitSplitter::State {
    std::array<SpsInfo, 32> sps{};
    std::array<PpsInfo, 256> pps{};
    bool have_slice = false;  // a primary slice was seen since the last cut
    SliceInfo last{};
    bool candidate_set = false;
    size_t candidate = 0;
    bool after_end = false;  // an end of sequence or stream: the next picture is new
};

namespace {

// Position of the first 00 00 01 at or after i, or size when there is none.
size_t NextStartCode(const uint8_t* d, size_t i, size_t size) { return FindStartCodePrefix(d, i, size); }

// The parsers read no further than this into a unit: a longer unit is read when this
// much of it has arrived.
constexpr size_t kHeaderBytes = 8192;

}  // namespace

AccessUnitSplitter::AccessUnitSplitter(Sink sink, size_t max_unit)
    : sink_(std::move(sink)), max_unit_(max_unit ? std::max(max_unit, 2 * kHeaderBytes) : 0), state_(new State) {}

AccessUnitSplitter::~AccessUnitSplitter() { delete state_; }

void AccessUnitSplitter::Push(const uint8_t* data, size_t size) {
    if (!size) return;
    // Bytes handed on go once per piece, not once per access unit.
    buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(emitted_ - base_));
    base_ = emitted_;
    buf_.insert(buf_.end(), data, data + size);
    Scan();
    // A unit without end in sight (damage, or no H.264 at all) goes on in pieces; the
    // open unit stays when its header has not been read yet.
    if (max_unit_ && base_ + buf_.size() - emitted_ > max_unit_) {
        size_t limit = scan_;
        if (unit_ != SIZE_MAX && !unit_done_ && unit_ < limit) limit = unit_;
        Cut(limit);
    }
}

void AccessUnitSplitter::Finish() {
    if (unit_ != SIZE_MAX && !unit_done_) ProcessUnit(unit_, base_ + buf_.size());
    unit_ = SIZE_MAX;
    Cut(base_ + buf_.size());
}

void AccessUnitSplitter::Scan() {
    for (;;) {
        const size_t from = scan_ - base_;
        const size_t at = NextStartCode(buf_.data(), from, buf_.size());
        if (at == buf_.size()) {
            // Every position before the last two bytes is ruled out.
            scan_ = base_ + std::max(from, buf_.size() >= 2 ? buf_.size() - 2 : 0);
            break;
        }
        const size_t start = base_ + at;
        ++nal_units_;
        scan_ = start + 3;
        if (unit_ != SIZE_MAX && !unit_done_) ProcessUnit(unit_, start);  // may cut
        unit_ = start;
        unit_done_ = false;
    }
    if (unit_ != SIZE_MAX && !unit_done_ && base_ + buf_.size() - unit_ >= kHeaderBytes) {
        ProcessUnit(unit_, base_ + buf_.size());
        unit_done_ = true;
    }
}

void AccessUnitSplitter::Cut(size_t at) {
    if (at <= emitted_) return;
    sink_(buf_.data() + (emitted_ - base_), at - emitted_, pending_field_);
    emitted_ = at;
}

// One NAL unit from its start code at `start` to `end` (or as much of it as the parsers
// read).
void AccessUnitSplitter::ProcessUnit(size_t start, size_t end) {
    State& st = *state_;
    if (end - start < 4) return;
    const uint8_t* nal = buf_.data() + (start - base_) + 3;
    const size_t nal_size = end - start - 3;
    const uint8_t type = nal[0] & 31;
    // A four-byte start code's zero byte goes with the unit it starts.
    const size_t begin = start > base_ && buf_[start - base_ - 1] == 0 ? start - 1 : start;

    if (type == 7) {
        SpsInfo s = ParseSps(nal, nal_size);
        RbspReader id_reader(nal, nal_size, 8);
        id_reader.Bits(24);
        uint32_t id = id_reader.Ue();
        if (id < 32 && s.valid) st.sps[id] = s;
        if (s.facts.profile_idc) sequence_ = s.facts;
    } else if (type == 8) {
        uint32_t id = 0;
        PpsInfo p = ParsePps(nal, nal_size, &id);
        if (p.valid) st.pps[id] = p;
    }

    if (type == 1 || type == 5) {
        SliceInfo s;
        if (!ParseSlice(nal, nal_size, st.sps, st.pps, &s) || s.redundant_pic_cnt > 0) {
            st.candidate_set = false;
            return;
        }
        const bool first = !st.have_slice || st.after_end || NewPicture(st.last, s);
        if (st.have_slice && first) Cut(std::max(st.candidate_set ? st.candidate : begin, emitted_));
        if (first) pending_field_ = s.field_pic;
        st.have_slice = true;
        st.after_end = false;
        st.last = s;
        st.candidate_set = false;
    } else if (type == 10 || type == 11) {
        st.after_end = true;
    } else if (type == 20 || type == 21) {
        st.candidate_set = false;  // second-view slices stay with the picture
    } else if (OpensAccessUnit(type) && st.have_slice && !st.candidate_set) {
        st.candidate_set = true;
        st.candidate = begin;
    }
}

std::vector<ByteRange> FindNalUnits(const uint8_t* data, size_t size) {
    std::vector<size_t> starts;
    for (size_t i = NextStartCode(data, 0, size); i < size; i = NextStartCode(data, i + 3, size))
        starts.push_back(i);
    std::vector<ByteRange> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
        units.push_back({starts[k], end - starts[k]});
    }
    return units;
}

std::vector<ByteRange> SplitAccessUnits(const uint8_t* data, size_t size) {
    std::vector<ByteRange> aus;
    size_t offset = 0;
    AccessUnitSplitter splitter(
        [&](const uint8_t*, size_t n, bool) {
            aus.push_back({offset, n});
            offset += n;
        },
        0);
    splitter.Push(data, size);
    splitter.Finish();
    return aus;
}

std::vector<ByteRange> SplitFixedSize(size_t size, size_t n) {
    std::vector<ByteRange> pieces;
    if (n == 0) n = size ? size : 1;
    for (size_t off = 0; off < size; off += n) pieces.push_back({off, std::min(n, size - off)});
    return pieces;
}
