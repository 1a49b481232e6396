/*
 * Works on the plain facts of a parameter set and keeps no state: one function derives a frame
 * rate, the other puts a refused format into words.
 */
#include "tools/sequence_facts.h"

#include <numeric>

Rational FrameRate(const SequenceFacts& s) {
    if (!s.num_units_in_tick || !s.time_scale) return {25, 1};
    // A tick lasts one field, hence the 2: 60000 and 1001 give 60000/2002, reduced to 30000/1001.
    // Widening first keeps the doubling from overflowing 32 bits.
    Rational r{s.time_scale, 2 * uint64_t(s.num_units_in_tick)};
    const uint64_t g = std::gcd(r.num, r.den);
    return {r.num / g, r.den / g};
}

std::string UnsupportedFormat(const SequenceFacts& s) {
    static const char* const kChroma[] = {"4:0:0 (monochrome)", "4:2:0", "4:2:2", "4:4:4"};
    std::string what;
    if (s.chroma_format_idc != 1)
        what = s.chroma_format_idc < 4 ? kChroma[s.chroma_format_idc] : "this chroma format";
    if (s.bit_depth_luma != 8 || s.bit_depth_chroma != 8) {
        if (!what.empty()) what += ", ";
        what += std::to_string(s.bit_depth_luma) + "-bit";
    }
    if (!what.empty()) return what + " is not supported (8-bit 4:2:0 only)";
    // Only 8-bit 4:2:0 gets here, so the profile alone decides.
    switch (s.profile_idc) {
    case 66:
    case 77:
    case 88:
    case 100:
    case 118:
    case 128: return "";
    default:
        return "profile_idc " + std::to_string(s.profile_idc) +
               " is not supported (66, 77, 88, 100, 118 and 128 are)";
    }
}
