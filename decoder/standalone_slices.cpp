/*
 * Drives an H264Decoder with a single decoding context on the calling thread, for pictures the
 * caller supplies. A picture goes through SetParameterSets, BeginPicture, then one or more slices,
 * and EndPicture; the context ctx_ carries picture numbers, counts and lists from one call to the
 * next. A slice runs in two steps, header then data, and header_parsed_ ties the second step to a
 * successful first. Entries are made with their records already complete, BeginPicture reopens the
 * record it decodes into, and EndPicture completes the records again.
 */
#include "decoder/standalone_slices.h"

#include <cstring>
#include <new>

#include "common/aligned_memory.h"
#include "deblock/loop_filter.h"
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "decoder/slice_data.h"
#include "dpb/mbaff_field_lists.h"
#include "dpb/picture_memory.h"
#include "dpb/progress_word.h"

namespace {

PictureRecord* NewRecord(uint32_t structure, uint32_t width, uint32_t height) {
    PictureRecord* p = new (std::nothrow) PictureRecord{};
    if (!p) return nullptr;
    // A field record holds every second row of the frame: for 1920x1088 a field gets 544 luma and
    // 272 chroma rows.
    const uint32_t rows = structure == kFramePicture ? height : height / 2;
    p->structure = structure;
    p->DOC = -1;
    p->width = width;
    p->height = rows;
    p->chroma_width = width / 2;
    p->chroma_height = rows / 2;
    p->stride = width + 2 * kLumaPad;
    p->chroma_stride = width / 2 + 2 * kChromaPad;
    p->time = kNoTime;
    return p;
}

void Complete(PictureRecord* p) {
    // The height is the record's own, so a field of 544 rows publishes 34 + kPictureComplete and
    // its frame 68 + kPictureComplete. A null record is accepted because entries without fields
    // have none.
    if (p) PublishProgress(p, int32_t(p->height / 16) + kPictureComplete);
}

}  // namespace

DpbEntry* NewStandaloneEntry(uint32_t width, uint32_t height, bool fields) {
    DpbEntry* e = new (std::nothrow) DpbEntry{};
    if (!e) return nullptr;
    e->DOC = -1;
    e->frame = NewRecord(kFramePicture, width, height);
    if (fields) {
        e->top_field = NewRecord(kTopField, width, height);
        e->bottom_field = NewRecord(kBottomField, width, height);
    }
    // The entry is value-initialised, so whichever records were not made are null and the common
    // deletion can take a half-built entry.
    if (!e->frame || (fields && (!e->top_field || !e->bottom_field))) {
        DeleteStandaloneEntry(e);
        return nullptr;
    }
    // The records point at each other and at their entry, so the rest of the decoder can go from
    // one to the others. Without fields, top_link and bottom_link stay null.
    for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field}) {
        if (!p) continue;
        p->frame_link = e->frame;
        p->top_link = e->top_field;
        p->bottom_link = e->bottom_field;
        p->entry = e;
    }
    if (AllocEntryMemory(e, width, height) != 0) {
        DeleteStandaloneEntry(e);
        return nullptr;
    }
    for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field}) Complete(p);
    e->used_mask = kBothFields;
    e->output_state = kOutputFree;
    return e;
}

void DeleteStandaloneEntry(DpbEntry* entry) {
    if (!entry) return;
    // The sample memory goes first, while the entry and the records it names still exist.
    FreeEntryMemory(entry);
    delete entry->frame;
    delete entry->top_field;
    delete entry->bottom_field;
    delete entry;
}

void SetStandaloneIdentity(DpbEntry* e, int32_t top_poc, int32_t bottom_poc, bool both_fields) {
    e->top_poc = top_poc;
    e->bottom_poc = bottom_poc;
    // Example with counts 8 (top) and 9 (bottom): the frame gets count 8 and key 16. A decoded
    // pair gets keys 16 and 17, both from the frame count; single fields get 16 and 19, each from
    // its own. The bottom field's key is odd in both cases, so the two parities never share one.
    const int32_t frame_poc = top_poc < bottom_poc ? top_poc : bottom_poc;
    e->poc = frame_poc;
    e->frame->poc = frame_poc;
    e->frame->id_key = 2 * frame_poc;
    if (!e->top_field || !e->bottom_field) return;
    e->top_field->poc = top_poc;
    e->bottom_field->poc = bottom_poc;
    if (both_fields) {
        e->top_field->id_key = 2 * frame_poc;
        e->bottom_field->id_key = 2 * frame_poc + 1;
    } else {
        e->top_field->id_key = 2 * top_poc;
        e->bottom_field->id_key = 2 * bottom_poc + 1;
    }
}

StandaloneSliceDecoder::StandaloneSliceDecoder() : decoder_(new H264Decoder) {
    decoder_->workers.thread_count = 1;
    decoder_->options.full_quality.store(1);
    // Any picture may be another view's inter-view reference, which these slices cannot
    // tell: every picture's margins are padded, as a two-view decode pads its base view.
    decoder_->options.mvc_mode.store(1);
    // No picture of these slices is an early B picture of a stream begun elsewhere.
    decoder_->stream.started_with_idr = 1;
    FillKernelTable(&decoder_->kernels, decoder_->kernel_choice);
    FillEdgeFilterTable(&decoder_->edge_filters, decoder_->kernel_choice);
    uint8_t* block = AlignedAlloc(sizeof(DecoderThreadContext));
    // A constructor cannot report failure: ctx_ stays null and SetParameterSets returns false. The
    // caller has to see it return true before BeginPicture, which uses ctx_ directly.
    if (!block) return;
    ctx_ = new (block) DecoderThreadContext;
    decoder_->contexts[0] = ctx_;
    MakeContextObjects(decoder_, ctx_);
    ctx_->slice_header = reinterpret_cast<SliceHeaderRecord*>(AlignedAlloc(sizeof(SliceHeaderRecord)));
    if (ctx_->slice_header)
        ctx_->slice_header->reader = reinterpret_cast<StreamReader*>(AlignedAlloc(sizeof(StreamReader)));
    ctx_->slice_kind = kSliceI;
    ctx_->picture_kind = kSliceI;
    // The context reads the lists straight from this object's arrays, so rewriting lists_ is
    // enough to change them for the next slice. These inner pointers are also why the object must
    // not be copied.
    for (int k = 0; k < 6; ++k) ctx_->ref_lists[k] = lists_[k];
}

StandaloneSliceDecoder::~StandaloneSliceDecoder() {
    if (ctx_) {
        // The reader is reached through the slice header, so it is freed before it.
        if (ctx_->slice_header) AlignedFree(ctx_->slice_header->reader);
        AlignedFree(ctx_->slice_header);
        FreeContextBuffers(ctx_);
        DeleteContextObjects(ctx_);
        // The context was built by placement new in an aligned block: its destructor is called by
        // hand and the block returned separately.
        ctx_->~DecoderThreadContext();
        AlignedFree(ctx_);
    }
    // The slot is cleared so that the decoder's destructor does not find a context that is already
    // freed.
    decoder_->contexts[0] = nullptr;
    delete decoder_;
}

bool StandaloneSliceDecoder::SetParameterSets(const SpsRecord& sps, const PpsRecord& pps) {
    if (!ctx_ || !ctx_->slice_header || !ctx_->slice_header->reader) return false;
    // The ids index the tables and must be in range before any store. The PPS must name this very
    // SPS, and pictures with several slice groups are refused.
    if (sps.seq_parameter_set_id >= kMaxSpsCount || pps.pic_parameter_set_id >= kMaxPpsCount ||
        pps.seq_parameter_set_id != sps.seq_parameter_set_id || pps.num_slice_groups_minus1 > 0)
        return false;
    SpsRecord* s = &decoder_->sps_table[sps.seq_parameter_set_id];
    // Compared before the copy below: active_sps may be the same table record, and after the copy
    // it would be compared with itself.
    const bool resized = !decoder_->active_sps || !SameGeometry(decoder_->active_sps, &sps);
    *s = sps;
    decoder_->pps_table[pps.pic_parameter_set_id] = pps;
    pps_id_ = pps.pic_parameter_set_id;
    decoder_->active_sps = s;
    // The sets may change from picture to picture under the same ids: the next slice
    // activates them anew (dequantisation tables, syntax reader).
    ctx_->active_pps = nullptr;
    DeleteSyntaxReader(ctx_);
    if (resized) {
        SetContextGeometry(ctx_, s);
        if (AllocContextBuffers(ctx_) != 0) {
            // With no active SPS, ParseSliceHeader refuses slices and the next SetParameterSets
            // counts as a resize, so it tries the buffers again.
            decoder_->active_sps = nullptr;
            return false;
        }
    }
    return true;
}

void StandaloneSliceDecoder::BeginPicture(DpbEntry* entry, const StandalonePicture& w) {
    PictureRecord* pic = w.structure == kTopField      ? entry->top_field
                         : w.structure == kBottomField ? entry->bottom_field
                                                       : entry->frame;
    const PpsRecord* pps = &decoder_->pps_table[pps_id_];
    // Rounds up to the next multiple of 4 (4, 8, 12), which leaves the low bits free. A second
    // field sets bit 1, and EndPicture reads that bit.
    doc_ = (doc_ + 4) & ~3;
    ctx_->DOC = doc_ + (w.second_field ? 2 : 0);
    ctx_->current_picture = pic;
    ctx_->current_entry = entry;
    ctx_->frame_num = w.frame_num;
    ctx_->structure = w.structure;
    ctx_->bottom_field_flag = w.structure == kBottomField ? 1 : 0;
    ctx_->top_poc = w.top_poc;
    ctx_->bottom_poc = w.bottom_poc;
    ctx_->frame_poc = w.top_poc < w.bottom_poc ? w.top_poc : w.bottom_poc;
    ctx_->this_poc = w.structure == kTopField ? w.top_poc : w.structure == kBottomField ? w.bottom_poc
                                                                                        : ctx_->frame_poc;
    ctx_->idr_pic_flag = w.idr;
    ctx_->nal_ref_idc = w.nal_ref_idc;
    ctx_->non_reference = w.nal_ref_idc == 0 ? 1u : 0u;
    ctx_->num_dec_mb = 0;
    // DecodeSliceData recognises the picture's first slice by the number 1.
    ctx_->slice_number = 1;
    ctx_->picture_kind = kSliceI;
    ctx_->uniform_first_mb = 0;
    ctx_->picture_slice_groups = 0;
    // A field covers half the macroblock rows: 68 rows of 120 become 34, and the picture size
    // 4080.
    ctx_->pic_height_in_mbs = ctx_->frame_height_in_mbs / (w.structure != 0 ? 2u : 1u);
    ctx_->pic_size_in_mbs = ctx_->pic_height_in_mbs * ctx_->pic_width_in_mbs;
    if (pps->valid) {
        ctx_->pic_init_qp_minus26 = pps->pic_init_qp_minus26;
        ctx_->num_ref_idx_l0_default_minus1 = pps->num_ref_idx_l0_default_active_minus1;
        ctx_->num_ref_idx_l1_default_minus1 = pps->num_ref_idx_l1_default_active_minus1;
    }

    // The records as the software decoder's picture start leaves them.
    pic->DOC = ctx_->DOC;
    pic->skip_decoding = 0;
    pic->frame_num = w.frame_num;
    pic->PicNum = int32_t(w.frame_num);
    pic->is_long_term = 0;
    // The record was complete until now. Its progress goes back to zero before the first slice is
    // decoded.
    pic->decoded_mb_rows.store(0, std::memory_order_release);
    entry->error_decoding.store(0, std::memory_order_relaxed);
    entry->frame->bSkipFrame.store(0, std::memory_order_relaxed);
    entry->is_frame_coded = w.structure == kFramePicture ? 1u : 0u;
    if (w.structure == kFramePicture) {
        SetStandaloneIdentity(entry, w.top_poc, w.bottom_poc, true);
    } else {
        // A first field: the frame's other field holds nothing of this frame yet.
        const int32_t other = w.second_field ? (w.structure == kTopField ? entry->bottom_poc : entry->top_poc)
                                             : ctx_->this_poc;
        const int32_t top = w.structure == kTopField ? w.top_poc : other;
        const int32_t bottom = w.structure == kBottomField ? w.bottom_poc : other;
        SetStandaloneIdentity(entry, top, bottom, false);
    }
    BeginPictureDeblocking(ctx_, 0);
}

int32_t StandaloneSliceDecoder::DecodeSlice(const uint8_t* rbsp, uint32_t length, const StandaloneLists& lists) {
    if (ParseSliceHeader(rbsp, length) != 0) return -1;
    return DecodeSliceData(lists);
}

int32_t StandaloneSliceDecoder::ParseSliceHeader(const uint8_t* rbsp, uint32_t length) {
    // Cleared first, so that a header that fails here cannot leave the success of an earlier one
    // for DecodeSliceData.
    header_parsed_ = false;
    if (!decoder_->active_sps || !ctx_->current_picture) return -1;
    payload_.assign(rbsp, rbsp + length);
    // The spare bytes after the payload take the end pattern; the reader's length still counts the
    // payload alone. The reader's pointers are set only after this resize, which may move the
    // storage, and payload_ must stay unchanged until the slice data is decoded.
    payload_.resize(size_t(length) + kPayloadSpareBytes);
    WritePayloadEndPattern(payload_.data() + length);
    StreamReader* rd = ctx_->slice_header->reader;
    rd->start = payload_.data();
    rd->length = length;
    rd->next = rd->start;

    // The worker's slice: header start, activation, header rest; then the slice data.
    if (decoder_->ParseSliceHeaderStart(ctx_) < 0) return -1;
    const int32_t act = decoder_->ApplySliceParameterSets(ctx_, ctx_->slice_header->pic_parameter_set_id);
    if (act < 0) return -1;
    ctx_->param_sets_changed = uint32_t(act);
    const int32_t rest = decoder_->ParseSliceHeaderRest(ctx_);
    if (rest < 0) return -1;
    ctx_->param_sets_changed |= uint32_t(rest);
    // Bits of the bytes fetched so far, less those the reader still holds unread: 8 bytes fetched
    // with 37 bits left give a header of 27 bits.
    header_bits_ = uint32_t(8 * (rd->next - rd->start) - rd->valid);
    header_parsed_ = true;
    return 0;
}

int32_t StandaloneSliceDecoder::DecodeSliceData(const StandaloneLists& lists) {
    if (!header_parsed_) return -1;
    // One parsed header serves one call; a second call without a new header returns -1.
    header_parsed_ = false;
    for (int l = 0; l < 2; ++l) {
        const int32_t n = lists.counts[l] < 0 ? 0 : lists.counts[l] > kRefListCapacity ? kRefListCapacity
                                                                                       : lists.counts[l];
        // Cleared before the copy, so that entries beyond the count are null and not pictures of
        // the previous slice.
        std::memset(lists_[l], 0, sizeof(lists_[l]));
        std::memcpy(lists_[l], lists.pictures[l], size_t(n) * sizeof(PictureRecord*));
        std::memcpy(ctx_->ref_long_term[l], lists.long_term[l], kRefListCapacity);
        ctx_->ref_list_counts[l] = n;
    }
    if (ctx_->mbaff_frame_flag) BuildMbaffFieldLists(ctx_);
    // The last argument is 1 for the first slice of the picture and 0 for later ones. The slice
    // number advances even when the slice fails; the failure is kept in the entry's error flag.
    const int32_t r = ::DecodeSliceData(decoder_, ctx_, ctx_->slice_number == 1 ? 1 : 0);
    ctx_->slice_number += 1;
    if (r != 0) ctx_->current_entry->error_decoding.store(1, std::memory_order_relaxed);
    return r;
}

int32_t StandaloneSliceDecoder::EndPicture() {
    DpbEntry* e = ctx_->current_entry;
    // Without an open picture there is nothing to end, so a repeated call returns 0.
    if (!e) return 0;
    const int32_t done = ctx_->num_dec_mb;
    // Every record complete: no later picture waits on one.
    for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field}) Complete(p);
    if (ctx_->current_picture->structure != kFramePicture && e->top_field && e->bottom_field) {
        // After a second field both fields are decoded, and the pair takes the keys of its frame:
        // 16 and 19 become 16 and 17. After a first field alone the keys stay as they were.
        const bool both = ctx_->DOC & 2;
        SetStandaloneIdentity(e, e->top_poc, e->bottom_poc, both);
    }
    // With no current picture, ParseSliceHeader returns -1 until the next BeginPicture.
    ctx_->current_picture = nullptr;
    ctx_->current_entry = nullptr;
    ctx_->num_dec_mb = 0;
    return done;
}
