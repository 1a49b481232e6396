// mb_type of each slice kind to the internal macroblock kind (MbKind) with its quadrant
// kinds, prediction lists and, for intra kinds, coded_block_pattern and the Intra_16x16
// mode. A raw value beyond its slice kind's table fails the macroblock.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "mb/mb_type_tables.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

namespace {

inline MbRecord* CurrentRecord(DecoderThreadContext* ctx) {
    return &ctx->mb_records[ctx->mb_cache[0]->mb_addr];
}

inline void SetQuadrants(MbRecord* mb, uint8_t kind, uint8_t lists) {
    std::memset(mb->part_kind, kind, 4);
    std::memset(mb->pred_flags, lists, 4);
}

// The intra kinds shared by every slice kind, from the mb_type of an I slice (0-25).
void MapIntra(MbRecord* mb, uint32_t i_type) {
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

}  // namespace

int MapMbTypeI(DecoderThreadContext* ctx) {
    MbRecord* mb = CurrentRecord(ctx);
    const uint32_t raw = uint32_t(mb->mb_kind);
    if (raw > 25) return kMbParseError;
    MapIntra(mb, raw);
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
        MapIntra(mb, raw - 6);
    } else {
        return kMbParseError;
    }
    return 0;
}

int MapMbTypeB(DecoderThreadContext* ctx) {
    MbRecord* mb = CurrentRecord(ctx);
    const uint32_t raw = uint32_t(mb->mb_kind);
    if (raw == 0) {
        SetQuadrants(mb, kMbSkipDirect, kPredBi);
    } else if (raw <= 3) {
        mb->mb_kind = kMb16x16;
        SetQuadrants(mb, kMb16x16, uint8_t(raw));
    } else if (raw <= 21) {
        const uint8_t* lists = BPartitionLists[(raw - 4) / 2];
        mb->part_kind[0] = mb->part_kind[1] = mb->part_kind[2] = mb->part_kind[3] =
            (raw & 1) ? kMb8x16 : kMb16x8;
        if (raw & 1) {  // 8x16: left quadrants 0 and 2, right 1 and 3
            mb->mb_kind = kMb8x16;
            mb->pred_flags[0] = mb->pred_flags[2] = lists[0];
            mb->pred_flags[1] = mb->pred_flags[3] = lists[1];
        } else {  // 16x8: upper quadrants 0 and 1, lower 2 and 3
            mb->mb_kind = kMb16x8;
            mb->pred_flags[0] = mb->pred_flags[1] = lists[0];
            mb->pred_flags[2] = mb->pred_flags[3] = lists[1];
        }
    } else if (raw == 22) {
        mb->mb_kind = kMb8x8;
    } else if (raw <= 48) {
        MapIntra(mb, raw - 23);
    } else {
        return kMbParseError;
    }
    return 0;
}

int MapMbType(DecoderThreadContext* ctx) {
    switch (ctx->slice_kind) {
    case kSliceP: return MapMbTypeP(ctx);
    case kSliceB: return MapMbTypeB(ctx);
    default: return MapMbTypeI(ctx);
    }
}
