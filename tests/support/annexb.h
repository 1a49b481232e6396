// Annex B helper for test fixtures: split a stream into its NAL units.
// Independent of the decoder's own NAL reader, so that tests can check one against the
// other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

struct StreamNal {
    size_t offset;              // offset of the header byte in the stream
    std::vector<uint8_t> ebsp;  // header byte and payload, emulation prevention kept,
                                // trailing zero bytes (before the next start code) cut
    uint8_t nal_unit_type() const { return ebsp.empty() ? 0 : ebsp[0] & 31; }
    uint8_t nal_ref_idc() const { return ebsp.empty() ? 0 : (ebsp[0] >> 5) & 3; }
};

// Every NAL unit after a 00 00 01 start code.
std::vector<StreamNal> SplitAnnexB(const std::vector<uint8_t>& stream);

// Every NAL unit with a 00 00 01 start code before it, as a host hands units over one by one.
std::vector<std::vector<uint8_t>> StartCodeUnits(const std::vector<uint8_t>& stream);

// The units of the given types only (e.g. {7, 8, 15}), in stream order.
std::vector<StreamNal> UnitsOfTypes(const std::vector<StreamNal>& units,
                                    std::initializer_list<uint8_t> types);
