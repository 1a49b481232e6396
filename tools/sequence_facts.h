// What the host program reads of a sequence parameter set itself, because the library
// does not report it: the frame rate of the VUI timing, and the format of a stream the
// library refuses (to say why no picture came out).
#pragma once

#include <cstdint>
#include <string>

struct SequenceFacts {
    bool valid = false;  // the parameter set was read up to its VUI
    uint32_t profile_idc = 0;
    uint32_t chroma_format_idc = 1;
    uint32_t bit_depth_luma = 8;
    uint32_t bit_depth_chroma = 8;
    bool frame_mbs_only = true;
    uint32_t num_units_in_tick = 0;  // both 0 without VUI timing
    uint32_t time_scale = 0;
};

struct Rational {
    uint64_t num;
    uint64_t den;
};

// Frames a second: time_scale / (2 num_units_in_tick), reduced; 25/1 without timing.
Rational FrameRate(const SequenceFacts& s);

// Why the library cannot decode a stream of this format ("4:2:2 is not supported ..."),
// or "" when the format is one it decodes.
std::string UnsupportedFormat(const SequenceFacts& s);
