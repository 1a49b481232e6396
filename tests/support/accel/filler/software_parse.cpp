/*
 * Turns the software decoder's reports on a stream into a ParsedStream. PictureQueued appends a
 * picture with its marks, SliceHeaderRead then adds each slice to the picture found by frame and
 * structure, and Output lists the frames as they come out. The three share two maps under one
 * mutex: buffer entry to frame name, and frame with structure to picture index. A slice is kept
 * only if its picture was recorded before it.
 */
#include "support/accel/filler/software_parse.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/parse_observer.h"
#include "dpb/picture_record.h"
#include "dpb/ref_pic_manager.h"
#include "h264/slice_start.h"
#include "syntax/mb_parse.h"
#include "support/sw_decoder_driver.h"

namespace {

// Records the decoder's reports. The calling thread and the worker report at once, so
// every report takes the lock.
class ParseRecorder : public ParseObserver {
public:
    explicit ParseRecorder(ParsedStream* out) : out_(out) {}

    void PictureQueued(const H264Decoder& decoder, const DecoderThreadContext& ctx) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const ref_pic_manager* m = decoder.dpb_manager;
        const DpbEntry* current = ctx.current_entry;
        if (!m || !current || !decoder.active_sps) {
            out_->error = "a picture started without its buffer or sequence";
            return;
        }
        ParsedPicture p;
        p.structure = ctx.structure;
        // The second field of a pair comes two decode numbers after its first.
        p.second_field = ctx.structure != 0 && (ctx.DOC & 2) != 0 && names_.count(current);
        // Both fields of a pair share the frame number; the structure keeps their keys in
        // pictures_ apart.
        if (p.second_field) {
            p.frame = names_[current].frame;
        } else {
            p.frame = next_frame_++;
            // Overwrites any name the entry had from an earlier picture, so later lookups give the
            // new frame.
            names_[current] = {p.frame, ctx.frame_num, false};
        }
        p.doc = ctx.DOC;
        p.top_poc = ctx.top_poc;
        p.bottom_poc = ctx.bottom_poc;
        p.frame_num = ctx.frame_num;
        p.nal_ref_idc = ctx.nal_ref_idc;
        p.idr = ctx.idr_pic_flag != 0;
        // A copy, so the record does not depend on the decoder's active SPS after this report.
        p.sps = *decoder.active_sps;
        p.mbaff = p.sps.mb_adaptive_frame_field_flag && ctx.structure == 0;
        for (uint32_t i = 0; i < m->entry_count; ++i) {
            const DpbEntry* e = m->entries[0][i];
            // Skips empty and unreferenced entries. The current entry counts only for a second
            // field, which may refer to the first field of its own frame.
            if (!e || (e->ref_mask & kBothFields) == 0 || (e == current && !p.second_field)) continue;
            ParsedReference r;
            // NameOf may give a gap frame its number here, after the current picture took its own:
            // if the picture is 5, a gap frame first seen now becomes 6.
            r.frame = NameOf(e);
            r.fields = e->ref_mask & kBothFields;
            r.long_term = e->long_term_mask & kBothFields;
            r.frame_num = e->frame_num;
            r.long_term_frame_idx = e->LongTermFrameIdx;
            r.non_existing = e->non_existing != 0;
            // Field records keep each field's own count; a frame-only buffer has none.
            r.top_poc = e->top_field ? e->top_field->poc : e->top_poc;
            r.bottom_poc = e->bottom_field ? e->bottom_field->poc : e->bottom_poc;
            p.references.push_back(r);
        }
        // The size before push_back is the index of the picture about to be added. An index stays
        // valid when the vector grows, where a pointer would not.
        pictures_[{p.frame, p.structure}] = out_->pictures.size();
        out_->pictures.push_back(std::move(p));
    }

    void SliceHeaderRead(const H264Decoder& decoder, const DecoderThreadContext& ctx) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto name = names_.find(ctx.current_entry);
        if (name == names_.end()) return;
        auto at = pictures_.find({name->second.frame, ctx.structure});
        if (at == pictures_.end()) return;
        ParsedPicture& p = out_->pictures[at->second];
        const PpsRecord& pps = *ctx.active_pps;
        // The picture keeps the PPS of its first slice; the weighting and QP terms below use each
        // slice's own.
        if (p.slices.empty()) p.pps = pps;
        const SliceHeaderRecord& sh = *ctx.slice_header;
        const StreamReader* rd = sh.reader;

        ParsedSlice s;
        s.rbsp.assign(rd->start, rd->start + rd->length);
        s.header_bits = uint32_t(ExpGolomb_Parser::Position(rd));
        // A second reader goes over the same bytes from the start, so the decoder's own reader
        // keeps its position. It recovers slice_type as coded, which the reduced kind no longer
        // tells.
        StreamReader again;
        again.start = rd->start;
        again.length = rd->length;
        ExpGolomb_Parser::InitReader(&again);
        SliceStartKeys keys{};
        ReadSliceHeaderIds(&again, &keys);
        s.slice_type = keys.slice_type;
        s.first_mb_in_slice = uint32_t(sh.first_mb_in_slice);
        s.kind = uint32_t(ctx.slice_kind);
        for (int l = 0; l < 2; ++l) {
            s.num_ref_idx_active[l] = ctx.num_ref_idx_active[l];
            for (int32_t j = 0; j < ctx.ref_list_counts[l] && j < kRefListCapacity; ++j) {
                const PictureRecord* r = ctx.ref_lists[l][j];
                ParsedListEntry e;
                // A missing picture still adds an entry with frame -1, so list positions match
                // reference indices.
                if (r && r->entry) e = {NameOf(r->entry), r->structure};
                s.lists[l].push_back(e);
            }
        }
        // Implicit weighting (weighted_bipred_idc 2) does not count as explicit, and the slice's
        // weight table stays zero.
        s.explicit_weights = (pps.weighted_pred_flag && s.kind == kSliceP) ||
                             (pps.weighted_bipred_idc == 1 && s.kind == kSliceB);
        if (s.explicit_weights) {
            s.luma_log2_weight_denom = ctx.luma_log2_weight_denom;
            s.chroma_log2_weight_denom = ctx.chroma_log2_weight_denom;
            // A P slice has only list 0. The limit of 32 is the size of the weights array.
            for (int l = 0; l < (s.kind == kSliceB ? 2 : 1); ++l)
                for (int32_t j = 0; j < ctx.num_ref_idx_active[l] && j < 32; ++j)
                    for (int c = 0; c < 3; ++c) {
                        s.weights[l][j][c][0] = int16_t(ctx.pred_weights[l][j][c]);
                        s.weights[l][j][c][1] = int16_t(ctx.pred_offsets[l][j][c]);
                    }
        }
        // Solves slice QP = 26 + pic_init_qp_minus26 + slice_qp_delta for the delta: a QP of 30
        // with an initial 2 gives 2.
        s.slice_qp_delta = sh.slice_qp - 26 - pps.pic_init_qp_minus26;
        s.direct_spatial_mv_pred_flag = s.kind == kSliceB ? ctx.direct_spatial_mv_pred_flag : 0;
        if (s.kind == kSliceB && !s.direct_spatial_mv_pred_flag) {
            // The software road's own table: its slice data computes it again, to the same
            // values, on this thread.
            auto& c = const_cast<DecoderThreadContext&>(ctx);
            ComputeDistScaleFactor(&c, c.ref_lists);
            // List 0 of each set has count index 0, 2 or 4, hence 2 * set. Only MBAFF frames have
            // the two extra sets.
            for (int set = 0; set < (ctx.mbaff_frame_flag ? 3 : 1); ++set)
                s.dist_scale_factor[set].assign(ctx.dist_scale_factor[set],
                                                ctx.dist_scale_factor[set] + std::min(ctx.ref_list_counts[2 * set], 64));
        }
        s.cabac_init_idc = ctx.cabac_init_idc;
        s.disable_deblocking_filter_idc = sh.disable_deblocking_filter_idc;
        // The decoder holds these offsets doubled, so -6 is recorded as -3.
        s.slice_alpha_c0_offset_div2 = sh.filter_offset_a / 2;
        s.slice_beta_offset_div2 = sh.filter_offset_b / 2;
        p.slices.push_back(std::move(s));
        (void)decoder;
    }

    void Output(const DpbEntry* e, uint32_t result) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto name = names_.find(e);
        // An entry that was never named gives -1, which keeps output and output_results the same
        // length.
        out_->output.push_back(name == names_.end() ? -1 : name->second.frame);
        out_->output_results.push_back(result);
    }

private:
    struct Name {
        int32_t frame;
        uint32_t frame_num;
        bool non_existing;
    };

    // The frame an entry holds; a gap frame is named when it is first seen.
    int32_t NameOf(const DpbEntry* e) {
        // The caller must hold mutex_, which cannot be locked twice by one thread. An entry gets a
        // new name when it is unknown, when it changes between a gap frame and a decoded one, or
        // when it holds a gap frame with another frame_num. Other changes of a decoded entry are
        // named in PictureQueued.
        auto it = names_.find(e);
        const bool gap = e->non_existing != 0;
        if (it == names_.end() || it->second.non_existing != gap || (gap && it->second.frame_num != e->frame_num)) {
            names_[e] = {next_frame_++, e->frame_num, gap};
            return names_[e].frame;
        }
        return it->second.frame;
    }

    std::mutex mutex_;
    // Not owned; it must outlive the recorder.
    ParsedStream* out_;
    std::map<const DpbEntry*, Name> names_;
    std::map<std::pair<int32_t, uint32_t>, size_t> pictures_;  // (frame, structure) -> picture
    int32_t next_frame_ = 0;
};

}  // namespace

ParsedStream ParseWithSoftwareDecoder(const std::vector<uint8_t>& stream) {
    ParsedStream out;
    ParseRecorder recorder(&out);
    DriveOptions o;
    o.workers = 1;
    // The decoder holds a plain pointer to the local recorder, so on_end clears it again.
    o.on_start = [&](H264Decoder* d) { d->parse_observer = &recorder; };
    o.on_output = [&](H264Decoder*, const DrivenPicture& p) { recorder.Output(p.entry, p.result); };
    o.on_end = [&](H264Decoder* d) { d->parse_observer = nullptr; };
    // An error from PictureQueued is more exact and is not overwritten by this general one.
    if (DriveStream(stream, o).empty() && out.error.empty()) out.error = "the software decoder gave no picture";
    return out;
}
