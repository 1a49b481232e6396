// The slice-data loop (decoder/slice_data.cpp) and its steps.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/cache_hint.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "dpb/work_progress.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

class H264Decoder;
struct PictureRecord;
struct SpsRecord;

inline bool HasSliceGroups(const DecoderThreadContext* ctx) {
    return ctx->active_pps->num_slice_groups_minus1 > 0;
}

// The context's syntax reader of the slice's entropy coder and frame structure (mbaff 0
// or 1), made anew when the parameter sets changed or the kind differs; null when it
// cannot be made.
void PrepareSyntaxReader(H264Decoder* decoder, DecoderThreadContext* ctx, uint32_t mbaff);
// With slice groups: the context's map for the slice's parameter sets, rebuilt when they
// or the picture structure changed (map units of a frame of a field-capable sequence are
// macroblock pairs: one above the other, or the pair of an MBAFF frame, which the loop
// walks). false without a map object.
bool RefreshSliceGroupMap(DecoderThreadContext* ctx, const SpsRecord* sps);
// Every list a P or B slice needs, in the first `sets` list sets (1, or 3 with the field
// lists of MBAFF frames), has entries, at most kRefListCapacity, and none is null.
bool ListsUsable(const DecoderThreadContext* ctx, int sets);
// With slice groups: waits until every reference of the slice reports 200 decoded rows;
// -1, with the picture marked in error, when a wait fails.
int WaitForSliceGroupRefs(DecoderThreadContext* ctx);
// Bit position of the rbsp_stop_one_bit (the last 1 bit of the RBSP), -1 without one.
int64_t StopBitPosition(const StreamReader* r);
// 1 when the 256 luma samples of the picture's top-left macroblock all equal its first.
uint32_t FirstMbIsUniform(const PictureRecord* pic);
// The picture is not to be shown and is in error.
void MarkPictureInError(DecoderThreadContext* ctx);
// At the first slice of a picture: the slice map, the picture's motion rows (unless
// profile_idc 66), the cache pointers and the picture's progress.
void ResetSliceMbState(DecoderThreadContext* ctx);
// The record fields from disable_deblocking_filter_idc to transform_size_8x8_flag, in
// the record's order: the slice's filter fields and a 0 flag, read once per slice and
// written with one wide store per macroblock.
struct MbRecordSliceFields {
    int32_t disable_deblocking_filter_idc;
    int32_t filter_offset_a;
    int32_t filter_offset_b;
    int32_t transform_size_8x8_flag;
};
static_assert(offsetof(MbRecord, transform_size_8x8_flag) - offsetof(MbRecord, disable_deblocking_filter_idc) ==
              offsetof(MbRecordSliceFields, transform_size_8x8_flag));
inline MbRecordSliceFields SliceFieldsOfMbRecords(const DecoderThreadContext* ctx) {
    const SliceHeaderRecord* sh = ctx->slice_header;
    return {int32_t(sh->disable_deblocking_filter_idc), sh->filter_offset_a, sh->filter_offset_b, 0};
}
// The tables the loop's per-macroblock steps use, read from the context once per slice
// rather than through it at every macroblock.
struct SliceLoopTables {
    MbRecord* records;
    const uint8_t* positions;  // two bytes (column, row) per macroblock
    ptrdiff_t width;           // macroblocks per row
    int32_t lists;             // motion lists the slice writes (P 1, B 2)
    int32_t* const* mv_rows[2];
    int8_t* const* ref_idx_rows[2];
    int32_t* const* ref_pic_id_rows[2];
};
inline SliceLoopTables TablesOfSliceLoop(const DecoderThreadContext* ctx, int32_t lists) {
    SliceLoopTables t{ctx->mb_records, ctx->mb_positions, ptrdiff_t(ctx->pic_width_in_mbs), lists, {}, {}, {}};
    const PictureRecord* pic = ctx->current_picture;
    for (int32_t l = 0; l < lists; ++l) {
        t.mv_rows[l] = pic->mv_rows[l];
        t.ref_idx_rows[l] = pic->ref_idx_rows[l];
        t.ref_pic_id_rows[l] = pic->ref_pic_id_rows[l];
    }
    return t;
}
// Prepares the record mb of macroblock MbCache::mb_addr, in a picture `width` macroblocks
// wide (inline: the loop runs it per macroblock).
inline void InitMbRecord(DecoderThreadContext* ctx, MbRecord* mb, ptrdiff_t width, const MbRecordSliceFields& fields) {
    // The record after next and its top-right neighbour, the first to read the record
    // above it: the records have left the caches since the last picture and since the
    // row above, and the stores into a record not in the cache hold up the stores behind
    // them. Only addresses are formed; outside the records nothing is read.
    const ptrdiff_t ahead = 2 * ptrdiff_t(sizeof(MbRecord));
    const ptrdiff_t above = ahead + ptrdiff_t(sizeof(MbRecord)) * (1 - width);
    HintWrite(mb, ahead);
    HintWrite(mb, ahead + 64);
    HintRead(mb, above);
    HintRead(mb, above + 64);
    mb->qp = ctx->qp;
    mb->intra_chroma_pred_mode = 0;
    mb->mb_kind = 0;
    mb->coded_block_pattern = 0;
    mb->coded_4x4_mask = 0;
    std::memcpy(&mb->disable_deblocking_filter_idc, &fields, sizeof fields);
    ctx->transform_8x8_allowed = ctx->transform_8x8_mode_flag;
}
inline void InitMbRecord(DecoderThreadContext* ctx, const MbRecordSliceFields& fields) {
    InitMbRecord(ctx, &ctx->mb_records[ctx->mb_cache[0]->mb_addr], ptrdiff_t(ctx->pic_width_in_mbs), fields);
}
inline void InitMbRecord(DecoderThreadContext* ctx) { InitMbRecord(ctx, SliceFieldsOfMbRecords(ctx)); }
// The motion rows (vectors, reference indices and ids) of the slice's lists that the
// macroblocks a few on write, and the row above them that their neighbour loading reads
// first (addr is the macroblock's): the rows were reset at the picture's first slice and
// the row above was written a macroblock row ago, so both have left the caches, and the
// predictions, the neighbour loading and the deblocking of each macroblock would wait for
// them. A vector row line holds four macroblocks: each macroblock takes one of the four
// rows, so that over four macroblocks every line comes in once, 4-8 macroblocks ahead.
// Only addresses are formed; past a row's end nothing is read. Always inline, as the
// hints are.
[[gnu::always_inline]] inline void PrefetchMotionRows(const SliceLoopTables& t, uint32_t addr) {
    const uint8_t* position = t.positions + 2 * addr;
    const uint32_t col = position[0];
    const ptrdiff_t x = (ptrdiff_t(col) * 4 + 32) * ptrdiff_t(sizeof(int32_t));
    const uint32_t y4 = uint32_t(position[1]) * 4;
    const uint32_t row = y4 + (col & 3);
    // The index and id rows (8x8 units, two rows a macroblock row, 16 ids and 64 indices
    // to a line): one of the two rows per macroblock, 8 and 16 macroblocks ahead.
    const uint32_t y8 = y4 / 2;
    const uint32_t row8 = y8 + (col & 1);
    const ptrdiff_t x_id = (ptrdiff_t(col) * 2 + 16) * ptrdiff_t(sizeof(int32_t));
    const ptrdiff_t x_idx = ptrdiff_t(col) * 2 + 32;
    for (int32_t l = 0; l < t.lists; ++l) {
        int32_t* const* rows = t.mv_rows[l];
        HintWrite(rows[row], x);
        HintWrite(t.ref_pic_id_rows[l][row8], x_id);
        HintWrite(t.ref_idx_rows[l][row8], x_idx);
        if (y4 > 0) {
            HintRead(rows[y4 - 1], x);
            HintRead(t.ref_pic_id_rows[l][y8 - 1], x_id);
            HintRead(t.ref_idx_rows[l][y8 - 1], x_idx);
        }
    }
}
// The reader takes over the slice reader's position (CABAC).
void AttachSyntaxReader(DecoderThreadContext* ctx);
// The test hook's sleep of WorkProgress::macroblock_delay_us.
void SleepPerMacroblock(uint32_t us);
// After the end of the slice data was seen: true when a CAVLC skip run still covers
// the next macroblock.
bool SkipRunGoesOn(DecoderThreadContext* ctx);
// Whether the slice data go on at the macroblock just chosen (MbCache::mb_addr).
inline bool SliceDataGoesOn(DecoderThreadContext* ctx, int may_end) {
    return ctx->syntax_reader->IsEndOfSliceData(ctx->slice_header->reader, may_end) == 0 ||
           SkipRunGoesOn(ctx);
}
// AdvanceMacroblock's step with slice groups, or to the end of the picture.
int AdvanceInSliceGroupOrder(DecoderThreadContext* ctx, int may_end);
// Next macroblock: 0 to go on (its address in MbCache::mb_addr), 1 at the end of the
// slice or picture, -1 when a skip run reaches past the picture. goes_on() is
// SliceDataGoesOn(ctx, may_end) or the reader's inline form of it. Inline: the loop runs
// it per macroblock.
template <class GoesOn>
inline int AdvanceMacroblock(DecoderThreadContext* ctx, int may_end, GoesOn&& goes_on) {
    if (WorkProgress* work = ctx->work) {
        work->Step(ctx->work_index);
        if (const uint32_t delay = work->macroblock_delay_us.load(std::memory_order_relaxed)) [[unlikely]]
            SleepPerMacroblock(delay);
    }
    if (++ctx->num_dec_mb >= int32_t(ctx->pic_size_in_mbs)) return 1;
    if (ctx->current_entry->error_decoding.load()) return 1;
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t next = cache->mb_addr + 1;
    if (HasSliceGroups(ctx) || next >= ctx->pic_size_in_mbs) [[unlikely]]
        return AdvanceInSliceGroupOrder(ctx, may_end);
    cache->mb_addr = next;
    return goes_on() ? 0 : 1;
}
inline int AdvanceMacroblock(DecoderThreadContext* ctx, int may_end) {
    return AdvanceMacroblock(ctx, may_end, [&] { return SliceDataGoesOn(ctx, may_end); });
}

// The slice data of the slice whose header the context holds, for pictures without
// MBAFF (frames and field pictures) and MBAFF frames: 0 when the slice ended normally or
// was left out, -1 on error.
int32_t DecodeSliceData(H264Decoder* decoder, DecoderThreadContext* ctx, int first_slice);
