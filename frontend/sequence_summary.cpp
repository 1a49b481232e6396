/*
 * Boils a sequence parameter set down to the few values the front end uses. The shared ReadSps
 * parses into a temporary record, and the summary is filled in two stages: ids and size first, the
 * rest only after a complete read.
 */
#include "frontend/sequence_summary.h"

#include <cstring>

#include "common/stream_reader.h"
#include "h264/sample_aspect_table.h"
#include "h264/slice_start.h"
#include "h264/sps.h"

int32_t ReadSequenceSummary(const uint8_t* rbsp, uint32_t length, SequenceSummary* s) {
    std::memset(s, 0, sizeof(*s));
    StreamReader r;
    r.start = rbsp;
    r.length = length;
    ExpGolomb_Parser::InitReader(&r);
    // Not the decoder's checks: the front end refuses only what it cannot describe.
    SpsRecord sps{};
    SpsReadInfo info;
    const int read = ReadSps(&r, SpsReadPolicy{false, true, kSampleAspectIdcs}, &sps, nullptr, &info);

    s->profile_idc = sps.profile_idc;
    s->level_idc = sps.level_idc;
    s->seq_parameter_set_id = sps.seq_parameter_set_id;
    // The size is handed over even when the read fails later, because CheckSequenceChange chooses
    // the accelerated kind from it before looking at the answer.
    if (info.size_read) {
        s->gaps_in_frame_num_value_allowed_flag = sps.gaps_in_frame_num_value_allowed_flag;
        s->pic_width_in_mbs_minus1 = sps.pic_width_in_mbs_minus1;
        s->pic_height_in_map_units_minus1 = sps.pic_height_in_map_units_minus1;
        s->size_read = 1;
    }
    if (info.fields_in_baseline && info.size_read) return kSequenceSizeRefused;
    if (read != 0) return kSequenceRefused;

    s->frame_mbs_only_flag = sps.frame_mbs_only_flag;
    s->frame_crop[0] = sps.frame_crop_left_offset;
    s->frame_crop[1] = sps.frame_crop_right_offset;
    s->frame_crop[2] = sps.frame_crop_top_offset;
    s->frame_crop[3] = sps.frame_crop_bottom_offset;
    s->sar_width = sps.sar_width;
    s->sar_height = sps.sar_height;
    s->video_full_range_flag = info.video_full_range_flag;
    // Values beyond the standard's ranges leave the keys unusable, not the set refused:
    // the decoder applies its own checks.
    s->keys = SliceKeysOf(sps);
    // Set after the assignment above, which would overwrite it. The limit of 12 means fields of at
    // most 12 + 4 = 16 bits.
    s->keys.valid = sps.log2_max_frame_num_minus4 <= 12 && sps.pic_order_cnt_type <= 2 &&
                    sps.log2_max_pic_order_cnt_lsb_minus4 <= 12;
    return kSequenceRead;
}
