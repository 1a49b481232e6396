// Sequence parameter sets (NAL unit types 7 and 15).
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "h264/parameter_sets.h"

// What a reading of seq_parameter_set_data() refuses and how much of the VUI it reads.
// Every reading refuses what it cannot read through: an unknown profile, more than 255
// offsets in the order-count cycle, more than 16 reference frames, field coding in
// Baseline, a set cut short.
struct SpsReadPolicy {
    // The software decoder's own: refuse an id past 31, reserved bits set (outside
    // two-view mode), chroma formats and bit depths it does not decode, frame_num and
    // lsb lengths past 16 bits, pictures past its size limits and cropping that leaves
    // nothing (logged); store Baseline with more than three references as Extended.
    bool decoder_checks;
    // Read the VUI past the aspect ratio up to video_full_range_flag.
    bool video_signal_type;
    // aspect_ratio_idc below this take their pair of Table E-1 (at most 17); others but
    // 255 leave 1:1. The decoded record, which the accelerated decoders share, takes 14.
    uint32_t sample_aspect_idcs;
};

// How far a reading got.
struct SpsReadInfo {
    uint32_t size_read;           // the picture size was read before the set ended
    uint32_t fields_in_baseline;  // refused for field coding in profile 66
    uint32_t video_full_range_flag;
};

// Reads seq_parameter_set_data() as the policy says into a zeroed record (mvc as for
// DecodeSPS; info may be null). 0, or -1 when the set is refused.
int ReadSps(StreamReader* r, const SpsReadPolicy& policy, SpsRecord* sps, MvcViewInfo* mvc,
            SpsReadInfo* info);

// Decodes seq_parameter_set_data() (and, for profiles 118 and 128, the start of the
// two-view extension of a subset SPS) from an initialised reader into a zeroed record.
// mvc->mvc_mode is read; the view words of mvc are written (mvc may be null: one view).
// 0, or -1 when the set is refused; the record is valid only after 0.
int DecodeSPS(StreamReader* r, SpsRecord* sps, MvcViewInfo* mvc);

// The same from a NAL unit without emulation-prevention bytes: unit points at its header
// byte, payload_length counts the header byte. The RBSP is the rest with trailing zero
// bytes cut off.
int DecodeSpsUnit(const uint8_t* unit, uint32_t payload_length, SpsRecord* sps, MvcViewInfo* mvc);
