// The steps that the CABAC reader takes once per macroblock outside its syntax, inline:
// the mvd edges' start, the overrun check and end_of_slice_flag. The reader's virtual
// StreamOverrun and IsEndOfSliceData are the last two; the slice loop of CABAC slices
// calls them directly.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/cache_hint.h"
#include "decoder/decoder_thread_context.h"
#include "entropy/cabac_bins.h"
#include "entropy/cabac_engine.h"

// The mvd edges of macroblock addr start at 0, which skipped, direct and intra macroblocks
// and unused lists keep; the mvd reading overwrites what it decodes. Cleared here, as the
// macroblock starts, rather than for the whole picture at its first slice: the lines are
// then warm when the next macroblock and the one below read them (a picture-wide clear
// leaves them to be fetched from memory again).
inline void ClearMvdEdges(DecoderThreadContext* ctx, uint32_t addr) {
    int32_t* const* const rows0 = ctx->mvd_edge_l0 + addr;
    int32_t* const* const rows1 = ctx->mvd_edge_l1 + addr;
    int32_t* const l0 = *rows0;
    int32_t* const l1 = *rows1;
    std::memset(l0, 0, 8 * sizeof(int32_t));
    std::memset(l1, 0, 8 * sizeof(int32_t));
    // The edges of the macroblock after next (the rows are one block) and the row table
    // eight entries on, so that neither the clear nor the table load waits for a line:
    // a store to a line not in the cache holds up the stores behind it. Only addresses
    // are formed (no line is read past the end of a block).
    HintWrite(l0, 64);
    HintWrite(l1, 64);
    HintRead(rows0, 64);
    HintRead(rows1, 64);
}

// After I_PCM the engine takes the reader's position over, so samples read past the end
// show up here as well.
inline bool CabacStreamOverrun(const CABAC_Parser* eng) { return eng->Overrun(); }

// end_of_slice_flag: its terminate bin on the engine's own fields, without a window copy
// (whose load and store of the whole state cost more than the bin). The bin reads at most
// one bit: a byte of refill below 8 unread bits leaves at most 15, within the 23 the
// engine keeps. Past the end of the slice data the refill reads zeros.
inline uint32_t CabacEndOfSliceFlag(CABAC_Parser* eng) {
    int32_t bits = eng->bit_count;
    if (bits < 8) [[unlikely]] {
        const uint8_t* p = eng->next_byte;
        eng->value = (eng->value << 8) | (p < eng->stream_end ? uint32_t(*p) : 0u);
        eng->next_byte = p + 1;
        bits += 8;
    }
    uint32_t range = eng->codIRange;
    const uint32_t bin = TerminateBin(eng->value, range, bits);
    eng->codIRange = range;
    eng->bit_count = bits;
    return bin;
}
