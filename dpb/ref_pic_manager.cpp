// Construction and destruction of the picture buffer, its records and the per-context
// reference list buffers.
#include "dpb/ref_pic_manager.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "common/aligned_memory.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/picture_memory.h"
#include "h264/level_table.h"

ref_pic_manager::ref_pic_manager(H264Decoder* owner) : decoder(owner) {}

uint32_t ref_pic_manager::GetDpbSizeFromLevel() {
    return ::GetDpbSizeFromLevel(decoder->active_sps);
}

// Reads num_ref_frames, which must be current before the call. With 4 DPB frames and 2 reference
// frames the limit is 10, or 7 when fields are possible and decode_mode is not 0.
void ref_pic_manager::SetOutputLimit(uint32_t dpb_frames) {
    output_limit = dpb_frames + 6;
    if (!frame_mbs_only_flag && decoder->options.decode_mode != 0)
        output_limit = std::min(num_ref_frames + 5, dpb_frames + 6);
}

uint32_t ref_pic_manager::MaxFrameNum() const {
    const SpsRecord* sps = decoder->active_sps;
    // A log2_max_frame_num_minus4 of 0 gives 16; the exponent is capped at 16, so the result never
    // exceeds 65536. Without an active SPS the smallest value, 16, is used.
    return sps ? 1u << std::min<uint32_t>(sps->log2_max_frame_num_minus4 + 4, 16) : 16;
}

// Without an active SPS the earlier limits and cropping stay as they are.
void ref_pic_manager::RefreshFromSps() {
    const SpsRecord* sps = decoder->active_sps;
    if (!sps) return;
    num_ref_frames = sps->num_ref_frames;
    uint32_t dpb_frames = GetDpbSizeFromLevel();
    SetOutputLimit(dpb_frames);
    // The index lists have entry_count positions.
    list_capacity = std::min(dpb_frames, entry_count);
    if (sps->frame_cropping_flag) {
        crop_left = sps->frame_crop_left_offset;
        crop_right = sps->frame_crop_right_offset;
        crop_top = sps->frame_crop_top_offset;
        crop_bottom = sps->frame_crop_bottom_offset;
    } else {
        crop_left = crop_right = crop_top = crop_bottom = 0;
    }
}

// Expects entry_count to hold the wanted pool size and may lower it to what memory allows. Arrays
// come first, then the entries, their pairing by view, and last the list buffers of the contexts.
void ref_pic_manager::CreatePool() {
    const SpsRecord* sps = decoder->active_sps;
    if (sps) {
        crop_left = sps->frame_cropping_flag ? sps->frame_crop_left_offset : 0;
        crop_right = sps->frame_cropping_flag ? sps->frame_crop_right_offset : 0;
        crop_top = sps->frame_cropping_flag ? sps->frame_crop_top_offset : 0;
        crop_bottom = sps->frame_cropping_flag ? sps->frame_crop_bottom_offset : 0;
    }
    list_capacity = entry_count;
    uint32_t views = decoder->stream.num_views > 1 ? 2 : 1;
    for (uint32_t v = 0; v < views; ++v) {
        entries[v] = reinterpret_cast<DpbEntry**>(AlignedAlloc(entry_count * sizeof(DpbEntry*)));
        short_term_list[v] =
            reinterpret_cast<DpbEntry**>(AlignedAlloc(entry_count * sizeof(DpbEntry*)));
        long_term_list[v] =
            reinterpret_cast<DpbEntry**>(AlignedAlloc(entry_count * sizeof(DpbEntry*)));
    }
    bool ok = entries[0] && short_term_list[0] && long_term_list[0] &&
              (views == 1 || (entries[1] && short_term_list[1] && long_term_list[1]));
    DecoderThreadContext* ctx0 = decoder->contexts[0];
    // The entries are made by up to four threads at once when the decoder has that many
    // workers: a sequence start delays the first picture less. Their chroma planes are
    // filled when each first takes a picture. The entries keep their places.
    std::vector<DpbEntry*> made_entries(ok ? size_t(entry_count) * views : 0, nullptr);
    const uint32_t helpers = std::min<uint32_t>(std::min<uint32_t>(4, entry_count),
                                                uint32_t(std::max(decoder->workers.thread_count, 1)));
    // Slots interleave the views (index x views + view), and each thread strides through its own
    // share: with 10 slots and 4 helpers, share 1 makes slots 1, 5 and 9. No slot has two writers,
    // so no lock is needed until the joins.
    auto make = [&](uint32_t first) {
        for (size_t i = first; i < made_entries.size(); i += helpers) made_entries[i] = AllocDpbEntry(ctx0);
    };
    if (helpers > 1 && !made_entries.empty()) {
        std::vector<std::thread> threads;
        for (uint32_t t = 1; t < helpers; ++t) {
            try {
                threads.emplace_back(make, t);
            } catch (...) {
                make(t);  // no thread to be had: this share is made here
            }
        }
        make(0);
        for (std::thread& t : threads) t.join();
    } else {
        make(0);
    }
    uint32_t made = 0;
    for (; ok && made < entry_count; ++made) {
        DpbEntry* e0 = made_entries[size_t(made) * views];
        DpbEntry* e1 = views == 2 ? made_entries[size_t(made) * views + 1] : nullptr;
        // A position counts only when every view has its entry, so a half-made pair ends the pool.
        if (!e0 || (views == 2 && !e1)) break;
        e0->view = 0;
        e0->output_state = kOutputFree;
        entries[0][made] = e0;
        if (e1) {
            e1->view = 1;
            e1->output_state = kOutputFree;
            e0->other_view = e1;
            e1->other_view = e0;
            entries[1][made] = e1;
        }
    }
    // With memory exhausted the pool keeps the entries that could be made before the
    // first that could not.
    for (size_t i = size_t(made) * views; i < made_entries.size(); ++i)
        if (made_entries[i]) FreeDpbEntry(made_entries[i]);
    // Later loops, the destructor's included, run to entry_count, so it must cover just the
    // positions filled above.
    entry_count = ok ? made : 0;
    list_capacity = entry_count;

    for (int32_t i = 0; i < decoder->workers.thread_count && i < kMaxContexts; ++i) {
        DecoderThreadContext* ctx = decoder->contexts[i];
        if (!ctx) continue;
        for (int k = 0; k < 6; ++k) {
            // The manager owns these buffers; the context only borrows the pointers until
            // ReleaseContextLists takes them back.
            context_lists[i][k] = reinterpret_cast<PictureRecord**>(
                AlignedAlloc(kRefListCapacity * sizeof(PictureRecord*)));
            ctx->ref_lists[k] = context_lists[i][k];
            ctx->ref_list_counts[k] = 0;
        }
    }
    decoder->prev_ref_had_mmco5 = 0;
    decode_mode = 0;
}

// Cuts the manager loose from its decoder while the host still holds pictures. Entries handed out
// survive until the destructor; entry_count stays so that it can find them. The context lists must
// go first, because releasing them needs the decoder pointer.
void ref_pic_manager::Detach() {
    ReleaseContextLists();
    for (uint32_t i = 0; entries[0] && i < entry_count; ++i) {
        // The view-0 entry decides for the pair: both views are kept or both are freed.
        if (entries[0][i] && entries[0][i]->output_state == kOutputHandedOut) continue;
        for (int v = 0; v < 2; ++v) {
            if (!entries[v]) continue;
            FreeDpbEntry(entries[v][i]);
            entries[v][i] = nullptr;
        }
    }
    short_term_count[0] = short_term_count[1] = 0;
    long_term_count[0] = long_term_count[1] = 0;
    decoder = nullptr;
}

void ref_pic_manager::ReleaseContextLists() {
    for (int32_t i = 0; i < kMaxContexts; ++i) {
        DecoderThreadContext* ctx = decoder ? decoder->contexts[i] : nullptr;
        for (int k = 0; k < 6; ++k) {
            if (!context_lists[i][k]) continue;
            // A successor manager may already have given the context its own lists.
            if (ctx && ctx->ref_lists[k] == context_lists[i][k]) {
                ctx->ref_lists[k] = nullptr;
                ctx->ref_list_counts[k] = 0;
            }
            AlignedFree(context_lists[i][k]);
            context_lists[i][k] = nullptr;
        }
    }
}

// Frees the remaining entries whatever their output state, so the host must have finished with
// them. After Detach many positions may be null, which FreeDpbEntry accepts.
ref_pic_manager::~ref_pic_manager() {
    ReleaseContextLists();
    for (int v = 0; v < 2; ++v) {
        if (entries[v]) {
            for (uint32_t i = 0; i < entry_count; ++i) FreeDpbEntry(entries[v][i]);
        }
        AlignedFree(entries[v]);
        AlignedFree(short_term_list[v]);
        AlignedFree(long_term_list[v]);
        entries[v] = short_term_list[v] = long_term_list[v] = nullptr;
    }
}

// Sets up sizes only; AllocEntryMemory attaches the planes. A field halves the heights but keeps
// the frame's strides: for 1920x1088 it gets height 544, stride 1984 and chroma stride 992.
PictureRecord* ref_pic_manager::AllocPicture(uint32_t structure, uint32_t width,
                                             uint32_t height, uint32_t chroma_width,
                                             uint32_t chroma_height) {
    PictureRecord* p = new PictureRecord{};
    p->structure = structure;
    p->DOC = -1;  // holds no picture yet: no DOC of the stream names it
    if (structure != kFramePicture) {
        height /= 2;
        chroma_height /= 2;
    }
    p->width = width;
    p->height = height;
    p->chroma_width = chroma_width;
    p->chroma_height = chroma_height;
    p->stride = width + 2 * kLumaPad;
    p->chroma_stride = chroma_width + 2 * kChromaPad;
    return p;
}

void ref_pic_manager::FreePicture(PictureRecord* picture) { delete picture; }

// Runs on several threads at once from CreatePool, so it only reads decoder state and writes to
// the entry it creates.
DpbEntry* ref_pic_manager::AllocDpbEntry(DecoderThreadContext* ctx) {
    // The frame size of the active SPS, which the decoding contexts also hold.
    uint32_t w = ctx ? ctx->luma_width : 0;
    uint32_t h = ctx ? ctx->luma_height : 0;
    if (const SpsRecord* sps = decoder->active_sps) {
        w = 16 * (sps->pic_width_in_mbs_minus1 + 1);
        // Map units are macroblock row pairs unless the stream is frame-only: 34 units with the
        // flag clear and 68 with it set both give 1088 rows.
        h = 16 * (sps->pic_height_in_map_units_minus1 + 1) * (2 - (sps->frame_mbs_only_flag ? 1 : 0));
    }
    DpbEntry* e = new DpbEntry{};
    e->DOC = -1;
    e->frame = AllocPicture(kFramePicture, w, h, w / 2, h / 2);
    PictureRecord* f = e->frame;
    f->frame_link = f;
    f->entry = e;
    if (!frame_mbs_only_flag) {
        e->top_field = AllocPicture(kTopField, w, h, w / 2, h / 2);
        e->bottom_field = AllocPicture(kBottomField, w, h, w / 2, h / 2);
        for (PictureRecord* p : {f, e->top_field, e->bottom_field}) {
            p->frame_link = f;
            p->top_link = e->top_field;
            p->bottom_link = e->bottom_field;
            p->entry = e;
        }
    }
    // The field records must exist by now, since their row tables are made only for records
    // present. On failure the parts already made hang on the entry, and FreeDpbEntry releases
    // them.
    if (AllocEntryMemory(e, w, h, ChromaStart::kAtFirstPicture) != 0) {
        FreeDpbEntry(e);
        return nullptr;
    }
    e->used_mask = 0;
    e->ref_mask = 0;
    e->long_term_mask = 0;
    e->output_state = kOutputWaiting;
    e->is_frame_coded = 0;
    return e;
}

void ref_pic_manager::FreeDpbEntry(DpbEntry* entry) {
    if (!entry) return;
    // Must precede the records' deletion, because the memory is reached through them.
    FreeEntryMemory(entry);
    FreePicture(entry->frame);
    FreePicture(entry->top_field);
    FreePicture(entry->bottom_field);
    delete entry;
}
