// Picture start on the calling thread and picture end on the worker.
#include <mutex>

#include "common/trace_log.h"
#include "decoder/h264_decoder.h"
#include "dpb/progress_word.h"
#include "dpb/ref_pic_manager.h"
#include "dpb/work_progress.h"

int32_t H264Decoder::StartPicture(DecoderThreadContext* ctx) {
    ctx->num_dec_mb = 0;
    DpbEntry* entry = nullptr;
    for (;;) {
        {
            CriticalSectionLock lock(DpbLock);
            if (output.stop_flag.load(std::memory_order_acquire)) {
                ctx->current_picture = nullptr;
                ctx->current_entry = nullptr;
                return 0;
            }
            // The picture started before was marked by now, or given up.
            dpb_manager->awaiting_marking = nullptr;
            entry = dpb_manager->GetFreeDpbEntry(ctx);
            ctx->current_entry = entry;
            if (entry) {
                // A second view's second field renames an entry whose first field other
                // workers may hold as a reference: their releases read the DOC.
                std::lock_guard<std::mutex> refs(dpb_manager->ref_count_lock);
                if (ctx->DOC & 1)
                    entry->DOC = ctx->DOC;
                else if (entry->DOC != (ctx->DOC & ~2))
                    entry->DOC = ctx->DOC & ~2;
            }
        }
        if (entry) break;
        WaitForSingleObject(output.FreePictureEvent, 100);
        if (output.stop_flag.load(std::memory_order_acquire)) {
            ctx->current_picture = nullptr;
            ctx->current_entry = nullptr;
            return 0;
        }
        Notify(1, 1);
    }

    CriticalSectionLock lock(DpbLock);
    PictureRecord* pic;
    if (ctx->structure == 1)
        pic = entry->top_field;
    else if (ctx->structure == 2)
        pic = entry->bottom_field;
    else
        pic = entry->frame;
    if (!pic) {
        // A field picture in an entry without field records (a frames-only sequence
        // whose slices say otherwise): nothing to decode into.
        dpb_manager->ReleaseAbandonedPicture(ctx);
        ctx->current_picture = nullptr;
        ctx->current_entry = nullptr;
        return 0;
    }
    // A damaged stream can name a frame or field that a worker is still decoding (the
    // same parity twice, a view that went astray, a field of an entry decoded as a
    // frame): only the two fields of one entry may be decoded at once, so this one is
    // not started.
    for (int32_t i = 0; i < queue.slot_count; ++i) {
        if (queue.slots[i].slice_count.load(std::memory_order_acquire) <= 0) continue;
        const PictureRecord* busy = queue.slots[i].picture;
        if (busy == pic || (queue.slots[i].entry == entry && (busy == entry->frame || pic == entry->frame))) {
            ctx->current_picture = nullptr;
            ctx->current_entry = nullptr;
            return 0;
        }
    }
    pic->DOC = ctx->DOC;
    if (ctx->structure == 0) {
        if (entry->top_field) entry->top_field->DOC = ctx->DOC;
        if (entry->bottom_field) entry->bottom_field->DOC = ctx->DOC;
    }
    ctx->current_picture = pic;
    // No row of the new picture is done. Its worker says so again when it starts, but a
    // picture queued later may be taken up first and must not find the progress of the
    // record's previous picture.
    pic->decoded_mb_rows.store(0, std::memory_order_release);
    if (ctx->structure == 0) {
        if (entry->top_field) entry->top_field->decoded_mb_rows.store(0, std::memory_order_release);
        if (entry->bottom_field) entry->bottom_field->decoded_mb_rows.store(0, std::memory_order_release);
    } else if (entry->frame) {
        entry->frame->decoded_mb_rows.store(0, std::memory_order_release);
    }

    if ((ctx->DOC & 3) == 0) {
        entry->error_decoding.store(0, std::memory_order_relaxed);
        entry->frame->bSkipFrame.store(0, std::memory_order_relaxed);
        entry->complete_fields_flag = 0;
        if (options.mvc_mode.load(std::memory_order_relaxed) && entry->other_view) {
            DpbEntry* o = entry->other_view;
            o->error_decoding.store(0, std::memory_order_relaxed);
            if (o->frame) o->frame->bSkipFrame.store(0, std::memory_order_relaxed);
            o->complete_fields_flag = 0;
        }
    }
    if (ctx->time != -1 && entry->frame->time == kNoTime) entry->frame->time = uint64_t(ctx->time);

    entry->top_poc = ctx->top_poc;
    entry->bottom_poc = ctx->bottom_poc;
    entry->poc = entry->output_poc = ctx->frame_poc;
    if (ctx->structure == 1) {
        pic->poc = ctx->top_poc;
        pic->id_key = 2 * ctx->top_poc;
    } else if (ctx->structure == 2) {
        pic->poc = ctx->bottom_poc;
        pic->id_key = 2 * ctx->bottom_poc + 1;
    } else {
        pic->poc = ctx->frame_poc;
        if (entry->top_field) entry->top_field->poc = ctx->top_poc;
        if (entry->bottom_field) entry->bottom_field->poc = ctx->bottom_poc;
        pic->id_key = 2 * ctx->frame_poc;
    }
    pic->frame_num = ctx->frame_num;
    pic->PicNum = int32_t(ctx->frame_num);

    entry->is_frame_coded = ctx->structure == 0 ? 1u : 0u;
    pic->skip_decoding = 0;
    if (options.first_field_only.load(std::memory_order_relaxed) && (ctx->DOC & 2) && ctx->nal_ref_idc == 0) {
        pic->skip_decoding = 1;
        return 0;
    }
    if (options.skip_nonref_bottom_field.load(std::memory_order_relaxed) && ctx->nal_ref_idc == 0 && ctx->structure == 2) {
        pic->skip_decoding = 1;
        return 0;
    }
    ctx->slice_number = 1;
    entry->marking_done = 0;
    dpb_manager->awaiting_marking = entry;
    return 0;
}

void H264Decoder::CompletePictureProgress(DecoderThreadContext* ctx) {
    PictureRecord* pic = ctx->current_picture;
    DpbEntry* entry = ctx->current_entry;
    if (!pic || !entry) return;
    const int32_t rows = int32_t(ctx->pic_height_in_mbs);
    if (pic->structure == 0) {
        PublishProgress(pic, rows + kPictureComplete);
        if (active_sps && !active_sps->frame_mbs_only_flag) {
            if (entry->top_field) PublishProgress(entry->top_field, rows / 2 + kPictureComplete);
            if (entry->bottom_field) PublishProgress(entry->bottom_field, rows / 2 + kPictureComplete);
        }
        return;
    }
    PublishProgress(pic, rows + kPictureComplete);
    if (!entry->top_field || !entry->bottom_field) return;
    if (entry->complete_fields_flag) {
        PublishProgress(entry->top_field, rows + kPictureComplete);
        PublishProgress(entry->bottom_field, rows + kPictureComplete);
        entry->complete_fields_flag = 0;
    }
    const int32_t t = entry->top_field->decoded_mb_rows.load(std::memory_order_acquire);
    const int32_t b = entry->bottom_field->decoded_mb_rows.load(std::memory_order_acquire);
    PublishProgress(entry->frame, 2 * (t < b ? t : b));
}

void H264Decoder::exit_picture(DecoderThreadContext* ctx) {
    PictureRecord* pic = ctx->current_picture;
    if (!pic) return;
    DpbEntry* entry = ctx->current_entry;
    PictureRecord* frame = entry->frame;
    {
        CriticalSectionLock lock(DpbLock);
        if (output.stop_flag.load(std::memory_order_acquire)) entry->error_decoding.store(1, std::memory_order_relaxed);
        if ((options.first_field_only.load(std::memory_order_relaxed) || options.skip_nonref_bottom_field.load(std::memory_order_relaxed)) &&
            pic->skip_decoding)
            ctx->num_dec_mb = int32_t(ctx->pic_size_in_mbs);
        TraceLog(5, "[SW] exit_picture.DOC=%d,num_dec_mb=%d(%d),error_decoding=%d,bSkipFrame=%d", ctx->DOC,
                 ctx->num_dec_mb, ctx->pic_size_in_mbs, entry->error_decoding.load(std::memory_order_relaxed),
                 frame->bSkipFrame.load(std::memory_order_relaxed));
        if (ctx->num_dec_mb != int32_t(ctx->pic_size_in_mbs) || entry->error_decoding.load(std::memory_order_relaxed)) {
            frame->bSkipFrame.store(1, std::memory_order_relaxed);
            entry->error_decoding.store(1, std::memory_order_relaxed);
            if (ctx->nal_ref_idc != 0 && output.decode_order.load(std::memory_order_relaxed) == 0) {
                output.error_skip_count = 4;
                output.error_skip_doc = ctx->DOC;
            }
        }
        // The run of hidden pictures follows the damaged one in decode order; workers may
        // end older pictures after it, and those keep their own state.
        if (!frame->bSkipFrame.load(std::memory_order_relaxed) && ctx->DOC > output.error_skip_doc) {
            if (ctx->nal_ref_idc != 0 && output.error_skip_count > 0) output.error_skip_count -= 1;
            if (output.error_skip_count > 0) frame->bSkipFrame.store(1, std::memory_order_relaxed);
        }
        if (frame->bSkipFrame.load(std::memory_order_relaxed) && ctx->DOC < 200)
            entry->used_mask.store(3, std::memory_order_relaxed);
        if (!ctx->picture_slice_groups) CompletePictureProgress(ctx);
        if (dpb_manager) dpb_manager->MarkCurrentDecoded(ctx);
        ctx->num_dec_mb = 0;
    }
    ctx->current_picture = nullptr;
    ctx->picture_kind = kSliceI;
    ctx->mb_cache_store.mb_addr = uint32_t(-4712);
    if (ctx->work) ctx->work->Step(ctx->work_index);
    Notify(1, 0);
}
