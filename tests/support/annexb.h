// Annex B helpers for test fixtures: load a stream file and split it into NAL units.
// Independent of the decoder's own NAL reader, so that tests can check one against the
// other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AnnexBNal {
    size_t offset;              // offset of the header byte in the stream
    std::vector<uint8_t> ebsp;  // header byte and payload, emulation prevention kept,
                                // trailing zero bytes (before the next start code) cut
    uint8_t nal_unit_type() const { return ebsp.empty() ? 0 : ebsp[0] & 31; }
    uint8_t nal_ref_idc() const { return ebsp.empty() ? 0 : (ebsp[0] >> 5) & 3; }
};

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Every NAL unit after a 00 00 01 start code.
std::vector<AnnexBNal> SplitAnnexB(const std::vector<uint8_t>& stream);

// The units of the given types only (e.g. {7, 8, 15}), in stream order.
std::vector<AnnexBNal> UnitsOfTypes(const std::vector<AnnexBNal>& units,
                                    std::initializer_list<uint8_t> types);
