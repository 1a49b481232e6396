// Walks the slice data of a stream's frame and field pictures and MBAFF frames through
// the macroblock layer of the software decoder (syntax reader, per-slice-type parse, direct
// prediction), without reconstruction and with placeholder reference pictures, and
// reports how every slice ended. The slice headers are read here with the real SPS and
// PPS parsers; slices with slice groups are passed over.
//
// The parse of a slice does not depend on the samples or the motion of its reference
// pictures, so a slice that parses here parses in the decoder; the motion of direct and
// predicted vectors does depend on them and is not meant to be checked here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DecoderThreadContext;

struct WalkedSlice {
    int picture = 0;     // picture number in decoding order, from 0
    int slice_kind = 0;  // SliceKind
    int field = 0;       // 0 frame, 1 top field, 2 bottom field
    int first_mb = 0;
    int cabac_init_idc = 0;
    int macroblocks = 0;  // parsed in this slice
    // The slice ended at end_of_slice_flag 1 after its last macroblock (read here for
    // the last slice of a picture, whose flag the loop does not read).
    bool end_flag = false;
    // Bits the entropy decoder left unread before the RBSP stop bit: 0 when the slice
    // data end exactly there (CABAC reads the stop bit with its last terminate bin).
    int64_t bits_before_stop = 0;
    // "" or what went wrong (the parse failed, the reader overran, ...).
    std::string error;
};

struct SliceWalkResult {
    std::vector<WalkedSlice> slices;
    int skipped_slices = 0;  // slice groups, unsupported units
    std::string error;       // a failure of the walk itself (missing parameter sets, ...)
};

// Called after every parsed macroblock with the context (MbCache::mb_addr, the
// macroblock record and the current picture's rows are those of that macroblock).
using MacroblockVisitor = std::function<void(const DecoderThreadContext* ctx, int picture)>;

SliceWalkResult WalkSlices(const std::vector<uint8_t>& stream,
                           const MacroblockVisitor& visit = nullptr);
