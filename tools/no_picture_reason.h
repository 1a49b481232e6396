// What the host program says when a stream gave no picture: not an Annex B stream at all
// (with a word on the container it looks like), a format the library refuses, or the
// library's own complaint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sequence_facts.h"

// head: the input's first bytes; start_codes: how many the input held; library_problem:
// the library's first level 3 line, or "".
std::string NoPictureReason(const std::string& input, const std::vector<uint8_t>& head, uint64_t start_codes,
                            const SequenceFacts& sequence, const std::string& library_problem);
