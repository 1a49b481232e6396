// Output order: which waiting picture goes to the host next, and its description.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "dpb/ref_pic_manager.h"

namespace {

// A picture that stops holding the output back once the newest complete picture is
// this many DOC units ahead; forced complete beyond the second limit (POC order).
constexpr int32_t kBlockerSkipLag = 56;
constexpr int32_t kBlockerForceLag = 400;
// In decode order.
constexpr int32_t kDecodeOrderSkipLag = 85;
// Pictures older in decode order and this far later in output order are dropped.
constexpr int32_t kStaleOutputPocGap = 100;

// v - |v| - 2, kept inside the 32-bit range.
int32_t StaleOutputPoc(int32_t v) {
    int64_t r = int64_t(v) - (v < 0 ? -int64_t(v) : int64_t(v)) - 2;
    return r < INT32_MIN ? INT32_MIN : int32_t(r);
}

}  // namespace

bool ref_pic_manager::HoldsSecondView(uint32_t index) const {
    const DpbEntry* e = entries[0][index];
    const DpbEntry* v1 = entries[1][index];
    return v1->output_state != kOutputFree && (v1->DOC & ~3) == e->DOC;
}

bool ref_pic_manager::SecondViewGivenUp(uint32_t index, bool draining) const {
    // Without this a stream whose second view never comes (lost, or a single-view stream
    // decoded in two-view mode) would hold every picture back until the buffer is full
    // and the next picture start waits for ever.
    if (HoldsSecondView(index)) return false;
    return draining || decoder->stream.doc_counter > (entries[0][index]->DOC | 3);
}

uint32_t ref_pic_manager::CountFramesWaitingOutput(bool draining) {
    uint32_t n = 0;
    for (uint32_t i = 0; entries[0] && i < entry_count; ++i) {
        DpbEntry* e = entries[0][i];
        if (e->output_state != kOutputWaiting || e->used_mask != kBothFields) continue;
        if (entries[1]) {
            DpbEntry* v1 = entries[1][i];
            const bool complete = v1->output_state == kOutputWaiting && v1->used_mask == kBothFields;
            if (!complete && !SecondViewGivenUp(i, draining)) continue;
        }
        ++n;
    }
    return n;
}

void ref_pic_manager::FindMinPocEntry(int32_t* min_output_poc, int32_t* index, bool draining) {
    *min_output_poc = INT32_MAX;
    *index = -1;
    if (!entries[0]) return;
    // Every decision here is the stream's: how far the workers have got only delays the
    // output. The candidate is the first in output order of the pictures the stream has
    // moved past (marked), decoded or still with a worker; a blocker is a picture the
    // stream has not finished giving (the one still arriving, or one that lacks a part).
    DpbEntry* candidate = nullptr;
    DpbEntry* blocker = nullptr;
    int32_t candidate_index = -1;
    int32_t newest = 0;
    for (uint32_t i = 0; i < entry_count; ++i) {
        DpbEntry* e = entries[0][i];
        newest = std::max(newest, e->DOC);
        if (e->output_state != kOutputWaiting) continue;
        const bool arriving = e == awaiting_marking;
        if (arriving && draining) continue;  // no later picture will mark it
        // Both parts count as decoded as soon as one field is given up or hidden, while
        // a worker may still be writing the other: the picture waits for its slot.
        const bool with_worker = IsBeingDecoded(e) != 0;
        // Draining (the end of the stream, or an earlier sequence's pictures): a picture
        // that lacks a part and that the stream has moved past can no longer be
        // completed. It goes out as skipped in its turn instead of holding every later
        // picture back for good.
        const uint32_t used = e->used_mask;
        if (draining && e->marking_done && (used == kTopFieldBit || used == kBottomFieldBit) && !with_worker) {
            e->frame->bSkipFrame = 1;
            e->used_mask = kBothFields;
        }
        if (!arriving && e->marking_done && (e->used_mask == kBothFields || with_worker)) {
            if (!candidate || e->output_poc < candidate->output_poc) {
                candidate = e;
                candidate_index = int32_t(i);
            }
        } else if ((arriving || (e->marking_done && e->used_mask != kBothFields)) &&
                   !e->frame->bSkipFrame && (!blocker || e->output_poc < blocker->output_poc)) {
            blocker = e;
        }
    }
    if (!candidate) return;
    *min_output_poc = candidate->output_poc;

    if (blocker && blocker->output_poc < candidate->output_poc) {
        // A picture not yet complete in the stream comes earlier in output order: it holds
        // the output back until it lags too far behind.
        int64_t lag = int64_t(newest) - blocker->DOC;
        if (lag > kBlockerSkipLag) blocker->frame->bSkipFrame = 1;
        uint32_t used = blocker->used_mask;
        if (lag > kBlockerForceLag && (used == kTopFieldBit || used == kBottomFieldBit) &&
            !IsBeingDecoded(blocker))
            blocker->used_mask = kBothFields;
        // Pictures left behind by an output-order discontinuity.
        for (uint32_t i = 0; i < entry_count; ++i) {
            DpbEntry* e = entries[0][i];
            if (e->DOC >= candidate->DOC || e->output_state != kOutputWaiting) continue;
            if (int64_t(e->output_poc) <= int64_t(candidate->output_poc) + kStaleOutputPocGap)
                continue;
            e->output_poc = StaleOutputPoc(e->output_poc);
            e->ref_mask = 0;
            e->frame->bSkipFrame = 1;
            // One still being decoded is shown as skipped once complete instead.
            if (IsBeingDecoded(e)) continue;
            e->used_mask = kBothFields;
            e->output_state = kOutputFree;
        }
        return;
    }
    // Next in output order, but a worker still writes it.
    if (candidate->used_mask != kBothFields || IsBeingDecoded(candidate)) return;
    *index = candidate_index;
}

void ref_pic_manager::CommonFillOutputInfo(DpbEntry* entry, SwDecodeRecord* record) {
    const PictureRecord* f = entry->frame;
    const int32_t w = int32_t(f->width), h = int32_t(f->height);
    const int32_t unit_y = 2 * (2 - int32_t(frame_mbs_only_flag ? 1 : 0));
    int64_t left = crop_left, right = crop_right, top = crop_top, bottom = crop_bottom;
    // Offsets that leave no picture are ignored rather than pointing outside the planes.
    if (2 * (left + right) >= w || unit_y * (top + bottom) >= h) left = right = top = bottom = 0;
    const int32_t pitch = int32_t(f->stride);
    record->cropped_width = w - int32_t(2 * (left + right));
    record->cropped_height = h - int32_t(unit_y * (top + bottom));
    record->pitch = pitch;
    record->planes[0] = f->plane_y[0] + 2 * left + unit_y * top * pitch;
    record->planes[1] = f->plane_cb[0] + left + (unit_y * top / 2) * (pitch / 2);
    record->planes[2] = f->plane_cr[0] + left + (unit_y * top / 2) * (pitch / 2);
    record->start_time = int64_t(f->time);
    record->stop_time = int64_t(uint64_t(f->time) + 100000u);
    record->result = f->bSkipFrame + 1;
}

void ref_pic_manager::OutputEntry(int32_t i, SwDecodeRecord* record) {
    DpbEntry* e = entries[0][i];
    if (entries[1] && HoldsSecondView(uint32_t(i))) {
        DpbEntry* v1 = entries[1][i];
        FillOutputInfo(v1, record);
        std::memcpy(record->view1_planes, record->planes, sizeof(record->planes));
        FillOutputInfo(e, record);
        v1->output_state = kOutputHandedOut;
    } else {
        FillOutputInfo(e, record);
        record->view1_planes[0] = record->view1_planes[1] = record->view1_planes[2] = nullptr;
    }
    e->output_state = kOutputHandedOut;
    record->dpb_index = i + output_index_base;
    if (!record->caption_buffer) return;
    // Blocks of one type byte (0 frame, 1 top field, 2 bottom field), one length byte and
    // the caption bytes; the count leaves the two header bytes out.
    uint8_t* out = record->caption_buffer;
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t len = std::min<uint32_t>(e->caption_length[k], 255);
        if (len == 0) continue;
        *out++ = uint8_t(k);
        *out++ = uint8_t(len);
        std::memcpy(out, e->caption_data[k], len);
        out += len;
        record->caption_bytes += len;
    }
}

uint32_t ref_pic_manager::EmitOneFrame(SwDecodeRecord* record) {
    if (!entries[0]) return 0;
    // The record's first word: 1 for an output request, 0 while draining.
    const bool wait = reinterpret_cast<uintptr_t>(record->data) != 0;
    const uint32_t waiting = CountFramesWaitingOutput(!wait);
    if (decode_order_mode == 0) {
        int32_t min_poc, index;
        FindMinPocEntry(&min_poc, &index, !wait);
        if (index < 0) return 0;
        uint32_t threshold = std::min(num_ref_frames + 3, output_limit);
        if (decode_mode == 1) threshold = 3;
        if (decode_mode == 2) threshold = 1;
        if (wait || waiting == 0) {
            if (waiting < threshold) return 0;
        }
        OutputEntry(index, record);
        return 1;
    }

    // Decode order (skip level 5).
    DpbEntry* oldest = nullptr;
    DpbEntry* first = nullptr;
    int32_t oldest_index = -1;
    int32_t newest = 0;
    for (uint32_t i = 0; i < entry_count; ++i) {
        DpbEntry* e = entries[0][i];
        newest = std::max(newest, e->DOC);
        if (e->output_state != kOutputWaiting) continue;
        if (e->used_mask == kBothFields && !IsBeingDecoded(e) && (!oldest || e->DOC < oldest->DOC)) {
            oldest = e;
            oldest_index = int32_t(i);
        }
        // A complete picture whose worker still holds its slot goes first in its turn,
        // shown or skipped.
        const bool holds = !e->frame->bSkipFrame || e->used_mask == kBothFields;
        if (holds && (!first || e->DOC < first->DOC)) first = e;
    }
    if (oldest && first && first->DOC < oldest->DOC) {
        // An earlier picture is still being decoded.
        if (int64_t(newest) - first->DOC >= kDecodeOrderSkipLag) first->frame->bSkipFrame = 1;
        return 0;
    }
    if (waiting == 0 || !oldest) return 0;
    OutputEntry(oldest_index, record);
    return 1;
}
