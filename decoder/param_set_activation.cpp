// Parameter sets in a running decoder: storing SPS and PPS units (draining the workers
// when a set in use changes), activating a slice's sets on a worker, and the geometry
// and picture buffer of a new sequence.
#include <atomic>
#include <cstring>
#include <new>

#include "common/nal_reader.h"
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "decoder/held_pictures.h"
#include "dpb/ref_pic_manager.h"
#include "h264/parameter_set_compare.h"
#include "h264/pps.h"
#include "h264/sps.h"

namespace {
// The next picture buffer's place among the output index ranges of the process.
std::atomic<uint32_t> g_next_output_generation{1};
}  // namespace

void SetContextGeometry(DecoderThreadContext* c, const SpsRecord* sps) {
    c->max_frame_num = 1u << (sps->log2_max_frame_num_minus4 + 4);
    c->pic_width_in_mbs = sps->pic_width_in_mbs_minus1 + 1;
    c->pic_height_in_map_units = sps->pic_height_in_map_units_minus1 + 1;
    c->frame_height_in_mbs = (2 - sps->frame_mbs_only_flag) * c->pic_height_in_map_units;
    c->frame_size_in_mbs = c->pic_width_in_mbs * c->frame_height_in_mbs;
    c->luma_width = 16 * c->pic_width_in_mbs;
    c->chroma_width = c->luma_width / 2;
    c->luma_height = 16 * c->frame_height_in_mbs;
    c->chroma_height = c->luma_height / 2;
    c->chroma_format_idc = sps->chroma_format_idc;
}

bool SameGeometry(const SpsRecord* a, const SpsRecord* b) {
    return a->pic_width_in_mbs_minus1 == b->pic_width_in_mbs_minus1 &&
           a->pic_height_in_map_units_minus1 == b->pic_height_in_map_units_minus1 &&
           a->frame_mbs_only_flag == b->frame_mbs_only_flag &&
           // The chroma planes of a monochrome sequence's pictures hold 128 throughout.
           (a->chroma_format_idc == 0) == (b->chroma_format_idc == 0);
}

int32_t H264Decoder::HandleSpsNalu(DecoderThreadContext* ctx, const NaluRecord* unit, int subset) {
    (void)ctx;
    SpsRecord* fresh = NewSpsRecord();
    if (!fresh) return -1;
    MvcViewInfo mvc{options.mvc_mode.load(std::memory_order_relaxed), stream.num_views, {stream.view_id[0], stream.view_id[1]}, stream.num_anchor_refs_l0, stream.num_anchor_refs_l1, stream.num_non_anchor_refs_l0, stream.num_non_anchor_refs_l1};
    if (DecodeSpsUnit(unit->buffer, unit->payload_length, fresh, &mvc) != 0) {
        DeleteSpsRecord(fresh);
        return -1;
    }
    stream.num_views = mvc.num_views;
    stream.view_id[0] = mvc.view_id[0];
    stream.view_id[1] = mvc.view_id[1];
    stream.num_anchor_refs_l0 = mvc.num_anchor_refs_l0;
    stream.num_anchor_refs_l1 = mvc.num_anchor_refs_l1;
    stream.num_non_anchor_refs_l0 = mvc.num_non_anchor_refs_l0;
    stream.num_non_anchor_refs_l1 = mvc.num_non_anchor_refs_l1;
    if (subset) {
        DeleteSpsRecord(fresh);
        return 0;
    }
    const uint32_t id = fresh->seq_parameter_set_id;
    if (id >= kMaxSpsCount) {
        DeleteSpsRecord(fresh);
        return -1;
    }
    if (active_sps && active_sps->seq_parameter_set_id == id) {
        int lists_equal = 1;
        const int equal = CompareSps(fresh, active_sps, &lists_equal);
        if (!equal || !lists_equal) {
            if (DrainWorkers() != 0) {
                // Workers that cannot be stopped still read the set: keep it.
                DeleteSpsRecord(fresh);
                return -1;
            }
            if (!equal) {
                {
                    CriticalSectionLock lock(DpbLock);
                    active_sps = nullptr;
                }
                for (int32_t i = 0; i <= workers.thread_count; ++i)
                    if (contexts[i]) contexts[i]->active_pps = nullptr;
            } else {
                for (int32_t i = 0; i <= workers.thread_count; ++i)
                    if (contexts[i]) contexts[i]->scaling.scaling_lists_changed = 1;
            }
        }
    }
    // A repeated set changes nothing. One that compares equal but differs in a word the
    // comparison leaves out is written only once no worker reads the entry.
    if (std::memcmp(&sps_table[id], fresh, sizeof(SpsRecord)) != 0) {
        if (&sps_table[id] == active_sps && DrainWorkers() != 0) {
            DeleteSpsRecord(fresh);
            return -1;
        }
        sps_table[id] = *fresh;
    }
    DeleteSpsRecord(fresh);
    return 0;
}

void H264Decoder::HandlePpsNalu(DecoderThreadContext* ctx, const NaluRecord* unit) {
    (void)ctx;
    PpsRecord* fresh = NewPpsRecord();
    if (!fresh) return;
    if (DecodePpsUnit(unit->buffer, unit->payload_length, fresh, sps_table, options.mvc_mode.load(std::memory_order_relaxed)) != 0 ||
        fresh->pic_parameter_set_id >= kMaxPpsCount) {
        DeletePpsRecord(fresh);
        return;
    }
    PpsRecord* entry = &pps_table[fresh->pic_parameter_set_id];
    if (entry->valid) {
        int lists_equal = 1;
        const int equal = ComparePps(fresh, entry, &lists_equal);
        if (equal && lists_equal) {
            // The per-picture words are read by this thread only (each queued picture
            // keeps its own copy); the two words workers read change only while they
            // are drained; the slice-group array (equal) stays where it is.
            entry->num_ref_idx_l0_default_active_minus1 = fresh->num_ref_idx_l0_default_active_minus1;
            entry->num_ref_idx_l1_default_active_minus1 = fresh->num_ref_idx_l1_default_active_minus1;
            entry->pic_init_qp_minus26 = fresh->pic_init_qp_minus26;
            entry->pic_init_qs_minus26 = fresh->pic_init_qs_minus26;
            if ((entry->transform_8x8_mode_flag != fresh->transform_8x8_mode_flag ||
                 entry->second_chroma_qp_index_offset != fresh->second_chroma_qp_index_offset) &&
                DrainWorkers() == 0) {
                entry->transform_8x8_mode_flag = fresh->transform_8x8_mode_flag;
                entry->second_chroma_qp_index_offset = fresh->second_chroma_qp_index_offset;
                for (int32_t i = 0; i < workers.thread_count; ++i)
                    if (contexts[i] && contexts[i]->active_pps == entry) contexts[i]->active_pps = nullptr;
            }
            DeletePpsRecord(fresh);
            return;
        }
        if (DrainWorkers() != 0) {
            DeletePpsRecord(fresh);
            return;
        }
        for (int32_t i = 0; i < workers.thread_count; ++i) {
            DecoderThreadContext* c = contexts[i];
            if (!c || c->active_pps != entry) continue;
            if (!equal)
                c->active_pps = nullptr;
            else
                c->scaling.scaling_lists_changed = 1;
        }
    }
    CopyPpsRecord(entry, fresh);
    DeletePpsRecord(fresh);
}

int32_t H264Decoder::ApplySliceParameterSets(DecoderThreadContext* ctx, uint32_t pps_id) {
    if (pps_id >= kMaxPpsCount) return -1;
    PpsRecord* pps = &pps_table[pps_id];
    if (!pps->valid || pps->seq_parameter_set_id >= kMaxSpsCount) return -1;
    SpsRecord* sps = &sps_table[pps->seq_parameter_set_id];
    if (!sps->valid || sps->pic_order_cnt_type > 2) return -1;
    // The calling thread activates every sequence before it queues a picture of it; a
    // worker never switches the decoder-wide state (other workers are decoding).
    if (sps != active_sps) return -1;
    if (pps == ctx->active_pps) return 0;
    ctx->active_pps = pps;
    ctx->transform_8x8_mode_flag = pps->transform_8x8_mode_flag;
    ctx->chroma_format_idc = sps->chroma_format_idc;
    return 1;
}

void H264Decoder::ReplaceDpbManager() {
    for (int32_t i = 0; i < workers.thread_count; ++i) AllocContextBuffers(contexts[i]);
    // Nothing may point into the entries of the buffer being replaced, which may be
    // deleted at once or with the next output: the picture the calling thread started
    // last (already marked, or dropped), the workers' last pictures and the free slots'.
    for (int32_t i = 0; i <= workers.thread_count; ++i) {
        if (!contexts[i]) continue;
        contexts[i]->current_picture = nullptr;
        contexts[i]->current_entry = nullptr;
    }
    for (PictureQueueSlot& s : queue.slots) {
        if (s.slice_count.load(std::memory_order_acquire) != 0) continue;
        s.picture = nullptr;
        s.entry = nullptr;
    }
    if (dpb_manager) RetireDpbManager(dpb_manager);
    dpb_manager = nullptr;
    ref_pic_manager* m;
    if (active_sps->frame_mbs_only_flag)
        m = new (std::nothrow) ref_pic_manager_frame_only(this);
    else
        m = new (std::nothrow) ref_pic_manager_non_frame_only(this);
    if (!m) return;
    manager_generation = int32_t(g_next_output_generation.fetch_add(1, std::memory_order_relaxed) % kOutputGenerations);
    m->output_index_base = manager_generation * kOutputIndexStride;
    m->decode_mode = options.decode_mode.load(std::memory_order_relaxed);
    m->decode_order_mode = output.decode_order.load(std::memory_order_relaxed);
    dpb_manager = m;
}

void H264Decoder::RetireDpbManager(ref_pic_manager* m) {
    // Pictures still waiting for output or held by the host keep their manager until
    // they are handed out and returned.
    if (m->CountFramesNotOutput() == 0 && m->CountFramesHeldByHost() == 0) {
        delete m;
        return;
    }
    if (retired_managers[kMaxRetiredManagers - 1]) {
        ReleaseDpbManager(retired_managers[0]);
        for (int32_t i = 0; i + 1 < kMaxRetiredManagers; ++i) retired_managers[i] = retired_managers[i + 1];
        retired_managers[kMaxRetiredManagers - 1] = nullptr;
    }
    for (ref_pic_manager*& slot : retired_managers) {
        if (!slot) {
            slot = m;
            break;
        }
    }
}

void H264Decoder::ReleaseDpbManager(ref_pic_manager* m) {
    if (!m) return;
    if (m->CountFramesHeldByHost() > 0) {
        if (!held_pictures && !own_held_pictures) own_held_pictures = new (std::nothrow) HeldPictures;
        HeldPictures* keeper = held_pictures ? held_pictures : own_held_pictures;
        if (keeper) {
            m->Detach();
            keeper->Adopt(m);
            return;
        }
    }
    delete m;
}

void H264Decoder::DeleteIdleRetiredManagers() {
    int32_t kept = 0;
    for (int32_t i = 0; i < kMaxRetiredManagers; ++i) {
        ref_pic_manager* m = retired_managers[i];
        retired_managers[i] = nullptr;
        if (!m) continue;
        if (m->CountFramesNotOutput() == 0 && m->CountFramesHeldByHost() == 0)
            delete m;
        else
            retired_managers[kept++] = m;
    }
}
