// mb_type of each slice kind to the internal macroblock kind (MbKind) with its quadrant
// kinds, prediction lists and, for intra kinds, coded_block_pattern and the Intra_16x16
// mode. A raw value beyond its slice kind's table fails the macroblock.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "mb/mb_type_tables.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/mb_type_map.h"
#include "syntax/syntax_reader.h"

namespace {

inline MbRecord* CurrentRecord(DecoderThreadContext* ctx) {
    return &ctx->mb_records[ctx->mb_cache[0]->mb_addr];
}

inline void SetQuadrants(MbRecord* mb, uint8_t kind, uint8_t lists) {
    std::memset(mb->part_kind, kind, 4);
    std::memset(mb->pred_flags, lists, 4);
}

}  // namespace

void MapIntraMbType(MbRecord* mb, uint32_t i_type) {
    SetQuadrants(mb, kMbIntraPart, 0);
    if (i_type == 0) {
        mb->mb_kind = kMbIntra4x4;
    } else if (i_type == 25) {
        mb->mb_kind = kMbPcm;
        mb->coded_block_pattern = kCbpPcm;
        mb->intra16x16_pred_mode = 0;
    } else {
        const uint32_t t = i_type - 1;
        mb->mb_kind = kMbIntra16x16;
        mb->coded_block_pattern = Intra16x16Cbp[t / 4];
        mb->intra16x16_pred_mode = int32_t(t % 4);
    }
}

int MapMbTypeI(DecoderThreadContext* ctx) {
    MbRecord* mb = CurrentRecord(ctx);
    const uint32_t raw = uint32_t(mb->mb_kind);
    if (raw > 25) return kMbParseError;
    MapIntraMbType(mb, raw);
    return 0;
}

int MapMbTypeP(DecoderThreadContext* ctx) {
    MbRecord* mb = CurrentRecord(ctx);
    const uint32_t raw = uint32_t(mb->mb_kind);  // mb_type + 1; 0 is P_Skip
    ctx->p8x8_ref0 = raw == 5;
    if (raw <= 3) {
        SetQuadrants(mb, uint8_t(raw), kPredL0);
    } else if (raw <= 5) {
        mb->mb_kind = kMb8x8;
    } else if (raw <= 31) {
        MapIntraMbType(mb, raw - 6);
    } else {
        return kMbParseError;
    }
    return 0;
}

namespace {

// Filled once from the partition tables: B_Direct_16x16 direct quadrants on both lists,
// B_*_16x16 with raw as the lists; 16x8 (even) upper quadrants 0 and 1, lower 2 and 3;
// 8x16 (odd) left quadrants 0 and 2, right 1 and 3.
BInterTypes MakeBInterTypes() {
    BInterTypes t{};
    t.type[0] = {kMbSkipDirect, 0u, kPredBi * 0x01010101u};
    for (uint32_t raw = 1; raw <= 3; ++raw) t.type[raw] = {kMb16x16, kMb16x16 * 0x01010101u, raw * 0x01010101u};
    for (uint32_t raw = 4; raw <= 21; ++raw) {
        const uint8_t* lists = BPartitionLists[(raw - 4) / 2];
        const uint32_t l0 = lists[0], l1 = lists[1];
        const bool cols = raw & 1;
        const int32_t kind = cols ? kMb8x16 : kMb16x8;
        const uint8_t q[4] = {uint8_t(l0), uint8_t(cols ? l1 : l0), uint8_t(cols ? l0 : l1), uint8_t(l1)};
        uint32_t flags;
        std::memcpy(&flags, q, 4);
        t.type[raw] = {kind, uint32_t(kind) * 0x01010101u, flags};
    }
    return t;
}

}  // namespace

const BInterTypes kBInterTypes = MakeBInterTypes();

int MapMbTypeB(DecoderThreadContext* ctx) { return MapMbTypeB(CurrentRecord(ctx)); }

int MapMbType(DecoderThreadContext* ctx) {
    switch (ctx->slice_kind) {
    case kSliceP: return MapMbTypeP(ctx);
    case kSliceB: return MapMbTypeB(ctx);
    default: return MapMbTypeI(ctx);
    }
}
