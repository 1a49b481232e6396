// The B-slice mb_type mapping inline for the B macroblock parse, on its record (the
// other mappings and MapMbType are in mb_parse.h, all defined in mb_type_map.cpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

// What a B inter mb_type (0-21) sets: the kind and, a byte per quadrant, the quadrant
// kinds and prediction lists.
struct BInterType {
    int32_t kind;
    uint32_t parts, lists;
};
struct BInterTypes {
    BInterType type[22];
};
// Filled once from the partition tables at load.
extern const BInterTypes kBInterTypes;

// The intra kinds shared by every slice kind, from the mb_type of an I slice (0-25).
void MapIntraMbType(MbRecord* mb, uint32_t i_type);

// mb_type of a B slice (raw, in mb->mb_kind) to the record's kinds and lists; 0, or
// kMbParseError beyond 48.
inline int MapMbTypeB(MbRecord* mb) {
    const uint32_t raw = uint32_t(mb->mb_kind);
    if (raw <= 21) {
        const BInterType& t = kBInterTypes.type[raw];
        mb->mb_kind = t.kind;
        std::memcpy(mb->part_kind, &t.parts, 4);
        std::memcpy(mb->pred_flags, &t.lists, 4);
    } else if (raw == 22) {
        mb->mb_kind = kMb8x8;
    } else if (raw <= 48) {
        MapIntraMbType(mb, raw - 23);
    } else {
        return kMbParseError;
    }
    return 0;
}
