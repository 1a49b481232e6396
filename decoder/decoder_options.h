// The decoder's options: the host's settings (SetParam, SetDecodeMode and the creation
// parameters, written from other host threads) and the words reconstruction reads with
// them on the workers, with the rules that reconstruction derives from them.
#pragma once

#include <atomic>
#include <cstdint>

#include "include/qbh264vid.h"

struct DecoderOptions {
    int32_t creation_mode = 0;
    std::atomic<uint32_t> decode_mode{0};
    std::atomic<uint32_t> full_quality{0};
    std::atomic<uint32_t> deblock_large_pictures{0};
    std::atomic<uint32_t> fast_luma_interp{0};
    std::atomic<uint32_t> first_field_only{0};          // parameter 0x2000001
    std::atomic<uint32_t> skip_nonref_bottom_field{0};  // parameter 0x200000A
    std::atomic<uint32_t> mvc_mode{0};                  // parameter 0x200000C
    // Test hook, set by no host call: every slice is decoded as one that turns the in-loop
    // filter off (disable_deblocking_filter_idc 1), the pictures an accelerator makes from
    // macroblock buffers, which carry no deblocking data.
    std::atomic<uint32_t> loop_filter_off{0};
    // The host's skip level, raised and lowered by the calling thread's escalation; read
    // by reconstruction on the workers.
    std::atomic<int32_t> skip_control{0};
    // The active sequence has more than 6120 macroblocks per frame (set at activation).
    std::atomic<uint32_t> large_picture{0};
    char16_t* debug_path = nullptr;
    // DecoderCallback (no call without a callback).
    DecoderCallbackFn callback_fn = nullptr;
    void* callback_context = nullptr;
};

// Whether reconstruction deblocks the pictures of a kind (per macroblock, or the whole
// picture once complete): by default reference pictures only, large ones only with
// deblock_large_pictures; every picture with full_quality.
inline bool DeblocksPicture(const DecoderOptions& o, bool reference) {
    return (reference && (o.large_picture.load(std::memory_order_relaxed) == 0 ||
                          o.deblock_large_pictures.load(std::memory_order_relaxed) != 0)) ||
           o.full_quality.load(std::memory_order_relaxed) != 0;
}

// Whether reconstruction pads the margins of a picture for later prediction from it:
// reference pictures, and the non-reference base-view pictures of a two-view stream,
// which the dependent view may read as inter-view references.
inline bool PadsPicture(const DecoderOptions& o, bool reference, bool base_view) {
    return reference || (o.mvc_mode.load(std::memory_order_relaxed) != 0 && base_view);
}
