/*
 * Computes the picture order count of each frame from its first slice header and sorts the frames
 * into output order. Parameter sets are stored as they are met, since a slice header cannot be
 * read without them. The order count state carries over from picture to picture and restarts at
 * each IDR. The result is empty if a parameter set fails to parse or the stream may hold fields or
 * uses order count type 1.
 */
#include "support/stream_pictures.h"

#include <algorithm>
#include <memory>

#include "common/stream_reader.h"
#include "h264/parameter_sets.h"
#include "h264/pps.h"
#include "h264/sps.h"
#include "tools/access_unit_splitter.h"

namespace {

// The unit from its header byte on, without emulation-prevention bytes.
std::vector<uint8_t> Rbsp(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    size_t zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        // 00 00 03 01 becomes 00 00 01. The zero count restarts after the dropped byte, so a
        // following 00 00 03 is recognised too.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

}  // namespace

std::vector<StreamPicture> PicturesInOutputOrder(const std::vector<uint8_t>& stream) {
    using P = ExpGolomb_Parser;
    auto sps = std::make_unique<SpsRecord[]>(kMaxSpsCount);
    auto pps = std::make_unique<PpsRecord[]>(kMaxPpsCount);
    std::vector<StreamPicture> pics;
    int period = -1;
    int32_t prev_msb = 0, prev_lsb = 0, frame_num_offset = 0, prev_frame_num = 0;
    for (const ByteRange& r : FindNalUnits(stream.data(), stream.size())) {
        // Skips the leading zeros, so three-byte and four-byte start codes both work.
        size_t start = r.offset;
        while (start < r.offset + r.size && stream[start] == 0) ++start;
        ++start;  // the 01 of the start code
        if (start >= r.offset + r.size) continue;
        std::vector<uint8_t> unit = Rbsp(&stream[start], r.offset + r.size - start);
        const int type = unit[0] & 31, ref_idc = (unit[0] >> 5) & 3;
        if (type == 7) {
            SpsRecord s{};
            if (DecodeSpsUnit(unit.data(), uint32_t(unit.size()), &s, nullptr) != 0) return {};
            sps[s.seq_parameter_set_id] = s;
        } else if (type == 8) {
            PpsRecord q{};
            if (DecodePpsUnit(unit.data(), uint32_t(unit.size()), &q, sps.get(), 0) != 0) return {};
            pps[q.pic_parameter_set_id] = q;
        } else if (type == 1 || type == 5) {
            StreamReader rd;
            rd.start = unit.data() + 1;
            rd.length = uint32_t(unit.size() - 1);
            P::InitReader(&rd);
            if (P::ReadUe(&rd) != 0) continue;  // not the first slice of a picture
            P::ReadUe(&rd);                     // slice_type
            const uint32_t pps_id = P::ReadUe(&rd);
            if (pps_id >= kMaxPpsCount) return {};
            const PpsRecord& q = pps[pps_id];
            const SpsRecord& s = sps[q.seq_parameter_set_id];
            if (!s.frame_mbs_only_flag || s.pic_order_cnt_type == 1) return {};
            const int32_t frame_num = int32_t(P::ReadBitsLong(s.log2_max_frame_num_minus4 + 4, &rd));
            const bool idr = type == 5;
            if (idr) {
                P::ReadUe(&rd);
                ++period;
                prev_msb = prev_lsb = frame_num_offset = prev_frame_num = 0;
            }
            int32_t poc;
            if (s.pic_order_cnt_type == 0) {
                const int32_t max_lsb = 1 << (s.log2_max_pic_order_cnt_lsb_minus4 + 4);
                const int32_t lsb = int32_t(P::ReadBitsLong(s.log2_max_pic_order_cnt_lsb_minus4 + 4, &rd));
                int32_t msb = prev_msb;
                // The low bits wrapped if they jumped by half their range. With max_lsb 16, a
                // previous 14 and now 2, msb rises by 16 and the count is 18.
                if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) msb += max_lsb;
                else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) msb -= max_lsb;
                poc = msb + lsb;
                // Later pictures are measured against the last reference picture, so others leave
                // this state alone.
                if (ref_idc) prev_msb = msb, prev_lsb = lsb;
            } else {
                const int32_t max_frame_num = 1 << (s.log2_max_frame_num_minus4 + 4);
                // A frame_num lower than the one before means that it wrapped.
                if (!idr && frame_num < prev_frame_num) frame_num_offset += max_frame_num;
                // Type 2 output follows decoding order: with no offset, frame_num 3 gives 6 for a
                // reference picture and 5 for another.
                poc = idr ? 0 : 2 * (frame_num_offset + frame_num) - (ref_idc ? 0 : 1);
                prev_frame_num = frame_num;
            }
            // Pictures ahead of the first IDR are put in period 0.
            pics.push_back({int(pics.size()), std::max(period, 0), poc, ref_idc != 0});
        }
    }
    // Order counts restart at an IDR, so they are compared within one period; equal ones keep
    // decoding order.
    std::stable_sort(pics.begin(), pics.end(), [](const StreamPicture& a, const StreamPicture& b) {
        return a.idr_period != b.idr_period ? a.idr_period < b.idr_period : a.poc < b.poc;
    });
    return pics;
}
