// Sequence and picture parameter sets of the slice-parallel decoder: parsed with the
// shared parsers, stored by the accelerated rules (an identical re-sent active set
// changes nothing and waits for nothing).
#include <cstring>

#include "common/aligned_memory.h"
#include "dxva/accel_parameter_sets.h"
#include "dxva/slice_para_decoder.h"
#include "h264/pps.h"

namespace {
using EG = ExpGolomb_Parser;
}

// Parses into a local record, so a refused set leaves the stored one alone. Before a slot is
// overwritten the decoder is made idle, since the workers read the tables without a lock.
int32_t CH264DXVASliceParaDecoder::StoreSps(StreamReader* rbsp) {
    SpsRecord sps;
    if (int32_t r = ReadAcceleratedSps(rbsp, mvc_output_.load() != 0, true, &sps, &mvc_)) return r;
    SpsRecord& slot = sps_[sps.seq_parameter_set_id];
    if (slot.valid && &slot == active_sps_) {
        if (std::memcmp(&slot, &sps, sizeof(sps)) == 0) return 0;
        WaitUntilIdle();
        // A change of size, frame_num length, reference count or field coding drops the active
        // set, so it has to be activated anew. Other changes keep it active and only raise
        // sps_refresh_.
        if (slot.pic_width_in_mbs_minus1 != sps.pic_width_in_mbs_minus1 ||
            slot.pic_height_in_map_units_minus1 != sps.pic_height_in_map_units_minus1 ||
            slot.log2_max_frame_num_minus4 != sps.log2_max_frame_num_minus4 ||
            slot.num_ref_frames != sps.num_ref_frames || slot.frame_mbs_only_flag != sps.frame_mbs_only_flag)
            active_sps_ = nullptr;
        else
            sps_refresh_ = 1;
    } else {
        WaitUntilIdle();
    }
    slot = sps;
    return 0;
}

int32_t CH264DXVASliceParaDecoder::StorePps(StreamReader* rbsp) {
    // The id is read from a copy of the reader, so it is checked against the table size while
    // DecodePPS still starts at the first bit.
    StreamReader peek = *rbsp;
    if (EG::ReadUe(&peek) >= kMaxPpsCount) return kHdrPpsId;
    PpsRecord pps{};
    const int32_t r = DecodePPS(rbsp, &pps, sps_, mvc_output_.load());
    if (r != 0) {
        // The parsed record owns its slice_group_id buffer, and each way out after DecodePPS must
        // free it. CopyPpsRecord therefore has to give the slot a buffer of its own.
        AlignedFree(pps.slice_group_id);
        return kHdrRefused;
    }
    PpsRecord& slot = pps_[pps.pic_parameter_set_id];
    if (slot.valid && &slot == active_pps_ && std::memcmp(&slot, &pps, sizeof(pps)) == 0) {
        AlignedFree(pps.slice_group_id);
        return 0;
    }
    WaitUntilIdle();
    const int32_t copied = CopyPpsRecord(&slot, &pps);
    AlignedFree(pps.slice_group_id);
    // Cleared even when another slot was written, so the next picture has to select its set again.
    active_pps_ = nullptr;
    return copied == 0 ? 0 : kHdrRefused;
}
