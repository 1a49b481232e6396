// A hostile host of the product library, shared by the libFuzzer targets of tests/fuzz
// and by the suite that replays their corpus. It reaches the library only through its
// two exports and IVideoDecoder, reads every row of every plane of each picture it is
// handed and gives every picture back.
//
// Stream input: kStreamHeaderBytes bytes of choices, then the Annex B bytes.
//   0  bits 0-1 decode mode (3: none set), 2 full quality, 3 deblocking of large
//      pictures, 4 two-view decoding, 5 start at an I slice, 6 first field only,
//      7 no non-reference bottom fields
//   1  bits 0-2 sample cuts (access units, single bytes, a fixed size, random sizes up to
//      16 / 512 / 4096 / 65536, the whole stream at once), 3-4 processors 1 to 4,
//      5 the function table instead of the interface, 6 pictures held two at a time,
//      7 samples without times and with repeated times
//   2  bits 0-2 skip level (0-5; 6 any per sample; 7 mostly 0, now and then another),
//      3-7 the fixed sample size / 37
//   3  bits 0-3 host events per sample in 64ths (flush, reset, drain, end of stream,
//      reconfiguration, ...)
//   4-7  seed of the choices made per sample
//
// Unit input: kUnitHeaderBytes bytes of choices, then the payload of one NAL unit that is
// put into a valid stream (one of the bases) after a chosen access unit.
//   0  the base stream
//   1  the unit's NAL header byte
//   2  the access unit after which the unit goes (0: before the first one)
//   3  bits 0 full quality, 1-2 processors 1 to 4, 3 the unit twice, 4 two-view
//      decoding, 5 payload taken as RBSP (emulation prevention added), 6 samples of
//      61 bytes instead of access units, 7 start at an I slice
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "include/qbh264vid.h"

struct LibraryExports {
    CreateH264DecoderFn create = nullptr;
    H264CreateDecoderFn create_table = nullptr;
};

constexpr size_t kStreamHeaderBytes = 8;
constexpr size_t kUnitHeaderBytes = 4;

// A valid stream that the unit input goes into: its bytes and where its access units
// begin.
struct UnitFuzzBase {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<size_t> au_starts;  // ascending, the first is 0
};

// The bases of the unit input: the first access units of a few corpus streams (one per
// coding tool family), read from the corpus folder.
std::vector<UnitFuzzBase> LoadUnitFuzzBases(const std::string& streams_dir);

// Each answers "" when the library kept its promises, else what went wrong: a picture
// handed out twice, a result or size out of range, output that never ends. Memory
// faults are for the sanitizers to find.
std::string RunStreamFuzzInput(const LibraryExports& lib, const uint8_t* data, size_t size);
std::string RunUnitFuzzInput(const LibraryExports& lib, const std::vector<UnitFuzzBase>& bases,
                             const uint8_t* data, size_t size);
