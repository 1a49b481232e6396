/*
 * Checks a sequence parameter set on a copy of the reader before the shared parser runs on the
 * caller's own. A bad id or refused constraint bits thus return with sps untouched; past those
 * checks sps is overwritten even if the set is then refused.
 */
#include "dxva/accel_parameter_sets.h"

#include <cstring>

#include "common/trace_log.h"
#include "h264/sps.h"

int32_t ReadAcceleratedSps(StreamReader* rbsp, bool mvc_mode, bool log, SpsRecord* sps, MvcViewInfo* views) {
    // The id and the four constraint bits after constraint_set3_flag, read ahead.
    StreamReader peek = *rbsp;
    ExpGolomb_Parser::ReadBits(8, &peek);
    const uint32_t flags = ExpGolomb_Parser::ReadBits(8, &peek);
    ExpGolomb_Parser::ReadBits(8, &peek);
    if (ExpGolomb_Parser::ReadUe(&peek) >= kMaxSpsCount) return kHdrSpsId;
    // The low four bits: 0x10 passes, 0x08 is refused.
    if (!mvc_mode && (flags & 0x0F) != 0) return kHdrRefused;
    std::memset(sps, 0, sizeof(*sps));  // records are compared byte for byte
    MvcViewInfo read{};
    // Parsing into a copy keeps the caller's view configuration intact until the set has passed
    // the last check.
    if (views) read = *views;
    read.mvc_mode = mvc_mode;
    if (DecodeSPS(rbsp, sps, &read) != 0) return kHdrRefused;
    if (sps->chroma_format_idc != 1) {
        // The accelerators are configured for 8-bit 4:2:0 pictures.
        TraceLog(3, "[HW] DecodeSPS: chroma_format_idc=%u not supported (8-bit 4:2:0 only)", sps->chroma_format_idc);
        return kHdrRefused;
    }
    if (views) *views = read;
    if (log)
        TraceLog(4, "[HW] DecodeSPS.profile_idc=%d,ref_num=%d,width_mbs=%d,height_mbs=%d,frame_only=%d,MBAFF=%d",
                 int(sps->profile_idc), int(sps->num_ref_frames), int(sps->pic_width_in_mbs_minus1 + 1),
                 int(sps->pic_height_in_map_units_minus1 + 1), int(sps->frame_mbs_only_flag),
                 int(sps->mb_adaptive_frame_field_flag));
    return 0;
}
