// Annex B NAL unit reader: cuts the next unit out of a buffer of start-code-delimited
// units, removes its emulation-prevention bytes in place and decodes its header byte.
#pragma once

#include <cstdint>

// Caller-owned cursor and header of one NAL unit.
struct NaluRecord {
    uint32_t reserved;            // not used by the reader
    uint32_t payload_length;      // out: bytes after emulation-prevention removal,
                                  //      header byte included
    uint32_t available;           // in: bytes from buffer to the end of the data
    uint32_t nal_unit_type;       // out: header bits 0-4
    uint32_t nal_ref_idc;         // out: header bits 5-6
    uint32_t forbidden_zero_bit;  // out: header bit 7
    uint8_t* buffer;              // in: where the next unit's start code begins;
                                  // out: the unit's header byte is at this address
    uint32_t start_code_length;   // out: bytes from buffer to the header byte
};

class NALU {
public:
    virtual ~NALU() = default;
    // Bytes consumed from rec->buffer (the offset of the next start code, or all
    // available bytes); 0 when nothing is left; -1 when the bytes hold no usable start
    // code. The unit is rewritten in place at rec->buffer.
    virtual int32_t NextUnit(NaluRecord* rec) = 0;
};

class AnnexbNALU : public NALU {
public:
    int32_t NextUnit(NaluRecord* rec) override;
};

struct StreamReader;

// Initialises r over the RBSP of a unit without emulation-prevention bytes: unit points
// at its header byte, payload_length counts it; the RBSP is the rest with the trailing
// zero bytes cut off. false when that leaves nothing (or unit is null).
bool InitRbspReader(const uint8_t* unit, uint32_t payload_length, StreamReader* r);

// length without the unit's trailing zero bytes (the unit starts with its non-zero
// header byte, which stops the count).
uint32_t StripTrailingZeros(const uint8_t* unit, uint32_t length);
