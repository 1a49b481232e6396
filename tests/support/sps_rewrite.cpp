/*
 * Sets one flag in each SPS of an Annex B stream by copying its bits up to the flag, writing a 1
 * and copying the rest. GapsFlagPosition parses the fields ahead of the flag, because their
 * variable lengths decide where it lies. Other units keep their bytes behind a 00 00 01 start
 * code.
 */
#include "support/sps_rewrite.h"

#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/rbsp_bits.h"

namespace {

bool HasChromaFormat(uint32_t profile_idc) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile_idc == p) return true;
    return false;
}

void SkipScalingList(RbspBits& r, uint32_t size) {
    int32_t last = 8, next = 8;
    for (uint32_t j = 0; j < size; ++j) {
        // A next of 0 ends the list, and no more deltas are read: a first delta of -8 gives (8 - 8
        // + 256) % 256 = 0.
        if (next != 0) next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// The bit position of gaps_in_frame_num_value_allowed_flag in an SPS's RBSP.
size_t GapsFlagPosition(RbspBits r) {
    // The reader is taken by value, so parsing here leaves the caller's position alone.
    const uint32_t profile_idc = r.U(8);
    r.U(16);  // constraint flags, level_idc
    r.Ue();   // seq_parameter_set_id
    if (HasChromaFormat(profile_idc)) {
        const uint32_t chroma_format_idc = r.Ue();
        if (chroma_format_idc == 3) r.U(1);
        r.Ue();
        r.Ue();
        r.U(1);
        if (r.U(1))
            for (uint32_t i = 0; i < (chroma_format_idc == 3 ? 12u : 8u); ++i)
                if (r.U(1)) SkipScalingList(r, i < 6 ? 16 : 64);
    }
    r.Ue();  // log2_max_frame_num_minus4
    const uint32_t poc_type = r.Ue();
    if (poc_type == 0) {
        r.Ue();
    } else if (poc_type == 1) {
        r.U(1);
        r.Se();
        r.Se();
        for (uint32_t n = r.Ue(); n > 0; --n) r.Se();
    }
    r.Ue();  // max_num_ref_frames
    return r.pos;
}

}  // namespace

std::vector<uint8_t> WithFrameNumGapsAllowed(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out;
    for (const StreamNal& n : SplitAnnexB(stream)) {
        if (n.ebsp.empty() || (n.ebsp[0] & 0x1F) != 7) {
            Append(out, {0, 0, 1});
            Append(out, n.ebsp);
            continue;
        }
        RbspBits r;
        r.d = RemoveEmulationPrevention(std::vector<uint8_t>(n.ebsp.begin() + 1, n.ebsp.end()));
        const size_t flag = GapsFlagPosition(r);
        BitWriter w;
        while (r.pos < flag) w.Bit(r.U(1));
        // The old flag is read and dropped so that CopyRest starts just after it.
        r.U(1);
        w.Bit(1);
        r.CopyRest(w);
        Append(out, AnnexBNal(n.ebsp[0], w.bytes()));
    }
    return out;
}
