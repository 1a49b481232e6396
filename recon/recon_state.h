// Per-context words of macroblock reconstruction that outlive one macroblock: how far
// the picture being decoded has come, and whether its macroblocks still arrive in
// raster order (progress and margins are published per macroblock only while they do).
#pragma once

#include <cstdint>

struct PictureRecord;

struct ReconPictureState {
    const PictureRecord* picture;  // the picture the words below describe
    int32_t doc;                   // its DOC (a reused record starts afresh)
    uint32_t next_mb_addr;         // the address that raster order gives next
    uint32_t mbs_done;             // macroblocks reconstructed
    // Progress and margins wait for the whole picture: several slice groups, or a
    // macroblock that did not come in raster order.
    uint32_t deferred;
    uint32_t top_done;  // rows above the picture and the bottom field's edge planes filled
};

// Bytes of DecoderThreadContext::saved_right_column (70 used).
constexpr int kSavedRightColumnBytes = 80;
// Bytes of DecoderThreadContext::pred_scratch: two per-list prediction buffers.
constexpr int kPredScratchBytes = 768;
constexpr int kPredBufferBytes = 384;
