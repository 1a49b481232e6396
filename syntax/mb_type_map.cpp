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

// The inter types without a branch among them: B_Direct_16x16 and the three 16x16 types
// share one form, the 16x8 and 8x16 types another.
int MapMbTypeB(DecoderThreadContext* ctx) {
    MbRecord* mb = CurrentRecord(ctx);
    const uint32_t raw = uint32_t(mb->mb_kind);
    if (raw <= 3) {
        // B_Direct_16x16: direct quadrants on both lists; B_*_16x16: raw is the lists.
        const uint32_t kind = raw != 0 ? uint32_t(kMb16x16) : uint32_t(kMbSkipDirect);
        mb->mb_kind = int32_t(kind);
        SetQuadrants(mb, uint8_t(kind), uint8_t(raw != 0 ? raw : kPredBi));
    } else if (raw <= 21) {
        const uint8_t* lists = BPartitionLists[(raw - 4) / 2];
        const uint32_t l0 = lists[0] * 0x01010101u, l1 = lists[1] * 0x01010101u;
        // 8x16 (odd): left quadrants 0 and 2, right 1 and 3; 16x8: upper 0 and 1, lower
        // 2 and 3. The quadrant flags are bytes 0-3 of one word.
        const bool cols = raw & 1;
        const uint32_t second = cols ? 0xFF00FF00u : 0xFFFF0000u;
        const uint32_t flags = (l0 & ~second) | (l1 & second);
        const uint32_t kind = cols ? uint32_t(kMb8x16) : uint32_t(kMb16x8);
        mb->mb_kind = int32_t(kind);
        std::memset(mb->part_kind, int(kind), 4);
        std::memcpy(mb->pred_flags, &flags, 4);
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
