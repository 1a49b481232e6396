/*
 * Drives a reference picture manager through the life of pictures without parsing a stream or
 * decoding a macroblock. Start takes a buffer entry and fills in the numbers a slice header would
 * give, Decode declares the picture complete, and Mark runs the reference marking; the Add methods
 * do all three in this order. The caller's context carries the current entry and picture from one
 * step to the next, so a step acts on the picture started last. Reference lists, output and the
 * sets of reference frames can then be examined between pictures.
 */
#include "dpb_fixture.h"

#include <algorithm>
#include <cstring>

// Clearing frames_only selects the manager that handles fields and makes each map unit two
// macroblock rows, so the same height_map_units gives twice the frame height.
DpbSetup FieldSetup(uint32_t num_ref_frames) {
    DpbSetup s;
    s.frames_only = false;
    s.num_ref_frames = num_ref_frames;
    return s;
}

DpbFixture::DpbFixture(const DpbSetup& setup) : dec_(new H264Decoder()) {
    sps.valid = 1;
    sps.profile_idc = 100;
    sps.level_idc = setup.level_idc;
    sps.num_ref_frames = setup.num_ref_frames;
    // log2_max_frame_num must be at least 4. At 4 the field is 0 and max_frame_num below is 16.
    sps.log2_max_frame_num_minus4 = setup.log2_max_frame_num - 4;
    sps.pic_width_in_mbs_minus1 = setup.width_mbs - 1;
    sps.pic_height_in_map_units_minus1 = setup.height_map_units - 1;
    sps.frame_mbs_only_flag = setup.frames_only ? 1 : 0;
    sps.gaps_in_frame_num_value_allowed_flag = 1;
    const uint32_t frame_height_mbs = setup.height_map_units * (setup.frames_only ? 1 : 2);

    // One worker and the calling thread, whose context sits right behind the worker's in the
    // decoder's array. The pictures of this fixture are all started on the caller's context.
    worker_ = new DecoderThreadContext{};
    caller_ = new DecoderThreadContext{};
    for (DecoderThreadContext* c : {worker_, caller_}) {
        c->luma_width = 16 * setup.width_mbs;
        c->luma_height = 16 * frame_height_mbs;
        c->max_frame_num = 1u << setup.log2_max_frame_num;
        c->num_ref_idx_active[0] = c->num_ref_idx_active[1] = 1;
    }
    dec_->contexts[0] = worker_;
    dec_->contexts[1] = caller_;
    dec_->workers.thread_count = 1;
    dec_->queue.slot_count = 2;
    dec_->active_sps = &sps;
    dec_->options.decode_mode = setup.decode_mode;
    if (setup.two_views) {
        dec_->options.mvc_mode = 1;
        dec_->stream.num_views = 2;
    }
    // Created after the SPS, the contexts and the view count are in place, so whatever the manager
    // takes from the decoder at construction is already set.
    if (setup.frames_only)
        mgr_.reset(new ref_pic_manager_frame_only(dec_.get()));
    else
        mgr_.reset(new ref_pic_manager_non_frame_only(dec_.get()));
    mgr_->decode_mode = setup.decode_mode;
    dec_->dpb_manager = mgr_.get();
    for (int l = 0; l < 2; ++l) {
        // lists points into these vectors, so they are refilled in place later and must never be
        // resized.
        storage_[l].assign(kRefListCapacity, nullptr);
        lists[l] = storage_[l].data();
    }
    out.caption_buffer = captions;
}

DpbFixture::~DpbFixture() {
    // The manager was built on the decoder and goes first, and the decoder's pointer to it is
    // cleared before the decoder is destroyed. The contexts, which the decoder also points to,
    // outlive it.
    mgr_.reset();
    dec_->dpb_manager = nullptr;
    dec_.reset();
    delete worker_;
    delete caller_;
}

PictureRecord* DpbFixture::Start(const PicParams& pp) {
    DecoderThreadContext* c = caller_;
    // Each new frame or first field moves the counter to the next multiple of 4; a second field
    // adds 2 and a second view 1. From 4, the second field gets 6, its second view 7, and the next
    // picture (7 + 4) & ~3 = 8.
    int32_t& doc = dec_->stream.doc_counter;
    if (pp.second_view)
        doc = (doc & ~1) + 1;
    else if (pp.second_field)
        doc = (doc & ~3) + 2;
    else
        doc = (doc + 4) & ~3;
    c->DOC = doc;
    c->structure = pp.structure;
    c->frame_num = pp.frame_num;
    c->nal_ref_idc = pp.nal_ref_idc;
    c->idr_pic_flag = pp.idr ? 1 : 0;
    c->view_index = pp.second_view ? 1 : 0;
    c->no_output_of_prior_pics_flag = 0;
    c->long_term_reference_flag = 0;
    c->adaptive_ref_pic_marking_mode_flag = 0;
    c->top_poc = pp.top_poc;
    c->bottom_poc = pp.bottom_poc;
    c->this_poc = pp.structure == kTopField      ? pp.top_poc
                  : pp.structure == kBottomField ? pp.bottom_poc
                                                 : std::min(pp.top_poc, pp.bottom_poc);
    c->frame_poc = c->this_poc;
    c->current_entry = nullptr;
    c->current_picture = nullptr;

    // Cleared before an entry is requested, so a Start that finds none leaves no picture current
    // or awaiting marking. The counter has moved on all the same.
    mgr_->awaiting_marking = nullptr;
    DpbEntry* e = mgr_->GetFreeDpbEntry(c);
    if (!e) return nullptr;
    if (pp.second_view)
        e->DOC = doc;
    else
        e->DOC = doc & ~2;
    PictureRecord* pic = pp.structure == kTopField      ? e->top_field
                         : pp.structure == kBottomField ? e->bottom_field
                                                        : e->frame;
    // A frame numbers its field records too, where it has them; a field numbers only its own
    // record, so that its partner keeps its own DOC.
    if (pp.structure == kFramePicture) {
        for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field})
            if (p) p->DOC = doc;
    } else {
        pic->DOC = doc;
    }
    // Only for the first picture of a frame: a second field or second view must not wipe out what
    // was recorded for the first.
    if ((doc & 3) == 0) {
        e->error_decoding = 0;
        e->frame->bSkipFrame = 0;
        e->complete_fields_flag = 0;
    }
    // A second field keeps the time its first field set.
    if (e->frame->time == kNoTime) e->frame->time = uint64_t(doc) * 1000;
    e->top_poc = c->top_poc;
    e->bottom_poc = c->bottom_poc;
    e->poc = e->output_poc = c->frame_poc;
    if (pp.structure == kTopField) {
        pic->poc = c->top_poc;
        // The lowest bit of the key holds the parity: a count of 8 gives 16 for a top field or a
        // frame and 17 for a bottom field.
        pic->id_key = 2 * c->top_poc;
    } else if (pp.structure == kBottomField) {
        pic->poc = c->bottom_poc;
        pic->id_key = 2 * c->bottom_poc + 1;
    } else {
        pic->poc = c->frame_poc;
        pic->id_key = 2 * c->frame_poc;
        if (e->top_field) e->top_field->poc = c->top_poc;
        if (e->bottom_field) e->bottom_field->poc = c->bottom_poc;
    }
    pic->frame_num = pp.frame_num;
    pic->PicNum = int32_t(pp.frame_num);
    e->is_frame_coded = pp.structure == kFramePicture ? 1 : 0;
    pic->skip_decoding = 0;
    e->marking_done = 0;
    mgr_->awaiting_marking = e;
    c->current_entry = e;
    c->current_picture = pic;
    return pic;
}

PictureRecord* DpbFixture::Frame(uint32_t frame_num, int32_t poc, uint32_t nal_ref_idc,
                                 bool idr) {
    PicParams s;
    s.frame_num = frame_num;
    s.top_poc = s.bottom_poc = poc;
    s.nal_ref_idc = nal_ref_idc;
    s.idr = idr;
    return Start(s);
}

PictureRecord* DpbFixture::Field(uint32_t structure, uint32_t frame_num, int32_t poc,
                                 bool second_field, uint32_t nal_ref_idc, bool idr) {
    PicParams s;
    s.structure = structure;
    s.frame_num = frame_num;
    s.top_poc = s.bottom_poc = poc;
    s.nal_ref_idc = nal_ref_idc;
    s.second_field = second_field;
    s.idr = idr;
    return Start(s);
}

void DpbFixture::Decode() {
    PictureRecord* pic = caller_->current_picture;
    DpbEntry* e = caller_->current_entry;
    if (!pic) return;
    // Rows plus kPictureComplete mark a picture as finished: 288 lines give 18 + kPictureComplete.
    // A frame finishes its field records with it, a field leaves its partner as it is.
    if (pic->structure == kFramePicture) {
        for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field})
            if (p) p->decoded_mb_rows = int32_t(p->height / 16) + kPictureComplete;
    } else {
        pic->decoded_mb_rows = int32_t(pic->height / 16) + kPictureComplete;
    }
    mgr_->MarkCurrentDecoded(caller_);
}

void DpbFixture::Mark(const std::vector<std::pair<uint32_t, uint32_t>>& mmco) {
    // Operation 0 ends the list, so clearing the operations is enough and old arguments may stay.
    // The list given has to fit the decoder's array with a 0 left behind it.
    std::memset(dec_->mmco_op, 0, sizeof(dec_->mmco_op));
    uint32_t i = 0;
    for (const auto& [op, arg] : mmco) {
        dec_->mmco_op[i] = op;
        dec_->mmco_arg[i] = arg;
        ++i;
    }
    // Without operations the flag is 0, and the manager applies its default marking instead of a
    // list.
    caller_->adaptive_ref_pic_marking_mode_flag = mmco.size() ? 1 : 0;
    mgr_->RefPicMarking(caller_);
}

PictureRecord* DpbFixture::AddFrame(uint32_t frame_num, int32_t poc, uint32_t nal_ref_idc,
                                    bool idr) {
    PictureRecord* p = Frame(frame_num, poc, nal_ref_idc, idr);
    // With no free entry there is nothing to finish or mark, and the caller gets null.
    if (!p) return nullptr;
    Decode();
    Mark();
    return p;
}

PictureRecord* DpbFixture::AddField(uint32_t structure, uint32_t frame_num, int32_t poc,
                                    bool second_field, uint32_t nal_ref_idc, bool idr) {
    PictureRecord* p = Field(structure, frame_num, poc, second_field, nal_ref_idc, idr);
    if (!p) return nullptr;
    Decode();
    Mark();
    return p;
}

void DpbFixture::BuildLists(uint32_t slice_kind, int32_t active0, int32_t active1) {
    caller_->slice_kind = int32_t(slice_kind);
    caller_->num_ref_idx_active[0] = active0;
    caller_->num_ref_idx_active[1] = active1;
    // Nulls everywhere first, so no entry of an earlier call remains past the new counts. The
    // current picture's structure decides between frame and field lists, so a picture must have
    // been started.
    for (int l = 0; l < 2; ++l) std::fill(storage_[l].begin(), storage_[l].end(), nullptr);
    mgr_->BuildInitialRefLists(caller_, lists, counts, slice_kind, caller_->structure);
}

std::vector<PictureRecord*> DpbFixture::List(int l) const {
    return std::vector<PictureRecord*>(lists[l], lists[l] + counts[l]);
}

std::vector<uint32_t> DpbFixture::ShortTermFrameNums() {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < mgr_->short_term_count[0]; ++k)
        v.push_back(mgr_->short_term_list[0][k]->frame_num);
    // Sorted, so a test can compare the set without depending on the order the manager keeps.
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<uint32_t> DpbFixture::LongTermFrameNums() {
    std::vector<uint32_t> v;
    // These are the frame_num values of the pictures, not their long-term indices.
    for (uint32_t k = 0; k < mgr_->long_term_count[0]; ++k)
        v.push_back(mgr_->long_term_list[0][k]->frame_num);
    std::sort(v.begin(), v.end());
    return v;
}

uint32_t DpbFixture::Output(bool wait) {
    uint8_t* captions_buffer = out.caption_buffer;
    std::memset(&out, 0, sizeof(out));
    out.caption_buffer = captions_buffer;
    // On the way in, data carries the wait flag as 1 or 0 and not an address. The caption buffer
    // is put back because the clearing above erased it.
    out.data = reinterpret_cast<const uint8_t*>(uintptr_t(wait ? 1 : 0));
    return mgr_->EmitOneFrame(&out);
}

void DpbFixture::SetDecoding(DpbEntry* entry, bool decoding) {
    // Slot 0 is used each time, so one entry at a time can count as being decoded; a slice count
    // of 0 ends that while the entry stays in the slot.
    PictureQueueSlot& slot = dec_->queue.slots[0];
    slot.entry = entry;
    slot.slice_count = decoding ? 1 : 0;
}

int32_t EntryIndex(ref_pic_manager* mgr, const DpbEntry* entry) {
    // Searches only the first row of entries; an entry held elsewhere gives -1.
    for (uint32_t i = 0; i < mgr->entry_count; ++i)
        if (mgr->entries[0][i] == entry) return int32_t(i);
    return -1;
}
