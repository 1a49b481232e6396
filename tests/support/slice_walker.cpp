/*
 * Parses slices macroblock by macroblock with the decoder's own syntax readers and records where
 * each one stopped. WalkSlices keeps tables of parameter sets as they arrive, reads each slice
 * header with ReadSliceHeader, and loads the values into a DecoderThreadContext held by Geometry.
 * The context and the syntax reader are kept from slice to slice until the picture size or reader
 * kind changes. Macroblock counts and slice numbers carry on within a picture, so slices must come
 * in stream order. A bad header ends the whole walk, while an error in slice data ends that slice
 * alone.
 */
#include "support/slice_walker.h"

#include <cstring>
#include <memory>

#include "common/stream_reader.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/slice_data.h"
#include "dpb/picture_record.h"
#include "entropy/cabac_engine.h"
#include "h264/parameter_sets.h"
#include "h264/pps.h"
#include "h264/scaling_matrices.h"
#include "h264/sps.h"
#include "recon/kernel_table.h"
#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/mb_context_fixture.h"
#include "syntax/mb_parse.h"
#include "syntax/syntax_reader.h"
#include "syntax/syntax_reader_cabac.h"
#include "syntax/syntax_reader_factory.h"

namespace {

using EG = ExpGolomb_Parser;

// Placeholder references per list: enough for field slices with 32 active entries.
constexpr int kWalkRefs = 32;

struct SliceHeader {
    uint32_t first_mb = 0, slice_kind = 0, pps_id = 0;
    uint32_t field = 0, bottom = 0;
    uint32_t direct_spatial = 0, cabac_init_idc = 0;
    int32_t num_ref[2] = {0, 0};
    int32_t qp = 26;
};

// The slice header up to the slice data (clause 7.3.3); false for what the walk does
// not follow (SP/SI slices, a corrupt header).
bool ReadSliceHeader(StreamReader* r, uint32_t nal_type, uint32_t nal_ref_idc,
                     const SpsRecord* sps_table, const PpsRecord* pps_table, SliceHeader* h) {
    h->first_mb = EG::ReadUe(r);
    uint32_t type = EG::ReadUe(r);
    if (type > 4) type -= 5;
    if (type > 2) return false;
    h->slice_kind = type;
    h->pps_id = EG::ReadUe(r);
    if (h->pps_id >= kMaxPpsCount || !pps_table[h->pps_id].valid) return false;
    const PpsRecord& pps = pps_table[h->pps_id];
    const SpsRecord& sps = sps_table[pps.seq_parameter_set_id];
    if (!sps.valid) return false;
    // frame_num is read just to move past it, as are the other elements whose result is dropped.
    // Each must still be consumed at its exact width, or everything after it is misread.
    EG::ReadBitsLong(sps.log2_max_frame_num_minus4 + 4, r);
    if (!sps.frame_mbs_only_flag) {
        h->field = EG::ReadBit(r);
        if (h->field) h->bottom = EG::ReadBit(r);
    }
    // idr_pic_id is present in IDR slices alone.
    if (nal_type == 5) EG::ReadUe(r);
    if (sps.pic_order_cnt_type == 0) {
        EG::ReadBitsLong(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, r);
        if (pps.bottom_field_pic_order_in_frame_present_flag && !h->field) EG::ReadSe(r);
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        EG::ReadSe(r);
        if (pps.bottom_field_pic_order_in_frame_present_flag && !h->field) EG::ReadSe(r);
    }
    if (pps.redundant_pic_cnt_present_flag) EG::ReadUe(r);
    if (type == kSliceB) h->direct_spatial = EG::ReadBit(r);
    if (type != kSliceI) {
        // The PPS gives default counts, stored minus one; the flag below says whether the slice
        // replaces them. The final counts also set how many weight entries are read further down.
        h->num_ref[0] = int32_t(pps.num_ref_idx_l0_default_active_minus1) + 1;
        h->num_ref[1] = type == kSliceB ? int32_t(pps.num_ref_idx_l1_default_active_minus1) + 1 : 0;
        if (EG::ReadBit(r)) {
            h->num_ref[0] = int32_t(EG::ReadUe(r)) + 1;
            if (type == kSliceB) h->num_ref[1] = int32_t(EG::ReadUe(r)) + 1;
        }
        // Geometry has kWalkRefs placeholders per list, so a larger count would have no pictures
        // behind it.
        if (h->num_ref[0] > kWalkRefs || h->num_ref[1] > kWalkRefs) return false;
        for (int l = 0; l < (type == kSliceB ? 2 : 1); ++l) {
            if (!EG::ReadBit(r)) continue;
            // List modification commands each carry one value and end at idc 3. The bound of 64
            // keeps a corrupt header from looping on.
            for (int n = 0; n < 64; ++n) {
                const uint32_t idc = EG::ReadUe(r);
                if (idc == 3) break;
                if (idc > 5) return false;
                EG::ReadUe(r);
            }
        }
    }
    // A weight table is present for P slices with weighted_pred_flag and for B slices with
    // weighted_bipred_idc 1. With idc 2 the weights are derived from picture distances, so the
    // header holds none.
    if ((pps.weighted_pred_flag && type == kSliceP) || (pps.weighted_bipred_idc == 1 && type == kSliceB)) {
        EG::ReadUe(r);
        if (sps.chroma_format_idc) EG::ReadUe(r);
        for (int l = 0; l < (type == kSliceB ? 2 : 1); ++l)
            for (int32_t i = 0; i < h->num_ref[l]; ++i) {
                // One flag covers the luma weight and offset; a second covers four chroma values,
                // a weight and an offset for each of Cb and Cr.
                if (EG::ReadBit(r)) EG::ReadSe(r), EG::ReadSe(r);
                if (sps.chroma_format_idc && EG::ReadBit(r))
                    for (int c = 0; c < 4; ++c) EG::ReadSe(r);
            }
    }
    if (nal_ref_idc) {
        if (nal_type == 5) {
            // An IDR slice has two plain flags here instead of a list of marking operations.
            EG::ReadBits(2, r);
        } else if (EG::ReadBit(r)) {
            for (int n = 0; n < 64; ++n) {
                const uint32_t op = EG::ReadUe(r);
                if (op == 0) break;
                if (op > 6) return false;
                // Operation 5 has no operand and operation 3 has two; the others up to 6 have one.
                if (op != 5) EG::ReadUe(r);
                if (op == 3) EG::ReadUe(r);
            }
        }
    }
    if (pps.entropy_coding_mode_flag && type != kSliceI) h->cabac_init_idc = EG::ReadUe(r);
    // With pic_init_qp_minus26 at -3 and a slice delta of 5, the slice starts at QP 28.
    h->qp = 26 + pps.pic_init_qp_minus26 + EG::ReadSe(r);
    // Value 1 turns the deblocking filter off, and then the two offsets are absent.
    if (pps.deblocking_filter_control_present_flag && EG::ReadUe(r) != 1) {
        EG::ReadSe(r);
        EG::ReadSe(r);
    }
    // The reads above are not checked one by one; running past the data is caught here for all of
    // them.
    return !EG::Overrun(r) && h->qp >= 0 && h->qp <= 51;
}

// Position of the bit after the RBSP stop bit (the last 1 bit of the data).
int64_t StopBitEnd(const uint8_t* data, uint32_t length) {
    // Walks back over trailing zero bits. For the single byte 0x90 (1001 0000) the last 1 is bit
    // 3, so the result is 4; data without a 1 bit gives 0.
    int64_t stop = 8 * int64_t(length);
    while (stop > 0 && !((data[(stop - 1) / 8] >> (7 - (stop - 1) % 8)) & 1)) --stop;
    return stop;
}

// A context, its buffers and placeholder references for one picture geometry.
struct Geometry {
    Geometry(int w, int h) : f(w, h) {
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < kWalkRefs; ++i) {
                // The second argument differs for each placeholder: 1, 3, up to 63 in list 0 and
                // 65, 67, up to 127 in list 1.
                TestPicture* p = f.AddRef(l, 2 * i + 1 + 64 * l);
                p->rec.decoded_mb_rows.store(kPictureComplete + h);
                p->rec.DOC = 0;
                // The field lists of MBAFF frames: a placeholder serves as both fields.
                for (int set = 0; set < 2; ++set) {
                    field_lists[2 * set + l].resize(kRefListCapacity, nullptr);
                    // Placeholder 3 fills entries 6 and 7 of its list in both sets. Entries past
                    // the placeholders stay null.
                    field_lists[2 * set + l][size_t(2 * i)] = field_lists[2 * set + l][size_t(2 * i + 1)] = &p->rec;
                }
            }
    }
    MbContextFixture f;
    std::vector<PictureRecord*> field_lists[4];  // top set lists 0, 1, bottom set lists 0, 1
};

}  // namespace

SliceWalkResult WalkSlices(const std::vector<uint8_t>& stream, const MacroblockVisitor& visit) {
    SliceWalkResult result;
    std::vector<SpsRecord> sps_table(kMaxSpsCount);
    std::vector<PpsRecord> pps_table(kMaxPpsCount);
    // Zeroed records have valid at 0, which is how ReadSliceHeader notices a slice that names a
    // parameter set not yet stored.
    std::memset(sps_table.data(), 0, sizeof(SpsRecord) * sps_table.size());
    std::memset(pps_table.data(), 0, sizeof(PpsRecord) * pps_table.size());
    MvcViewInfo mvc{};
    H264Decoder dec;
    FillKernelTable(&dec.kernels, KernelChoice::kPortable);
    std::unique_ptr<Geometry> geo;
    std::unique_ptr<H264SyntaxReader> owned_reader;
    H264SyntaxReader* reader = nullptr;
    // This value means that no reader fits yet, so the next slice makes one.
    uint32_t reader_kind = ~0u;
    int picture = -1;
    int geo_w = 0, geo_h = 0;

    for (const StreamNal& nal : SplitAnnexB(stream)) {
        const uint32_t type = nal.nal_unit_type();
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(nal.ebsp);
        if (type == 7) {
            SpsRecord s{};
            // A set is stored once it has parsed and is valid, so a broken unit leaves the earlier
            // set with that id in place.
            if (DecodeSpsUnit(rbsp.data(), uint32_t(rbsp.size()), &s, &mvc) == 0 && s.valid)
                sps_table[s.seq_parameter_set_id] = s;
            continue;
        }
        if (type == 8) {
            PpsRecord p{};
            if (DecodePpsUnit(rbsp.data(), uint32_t(rbsp.size()), &p, sps_table.data(), 0) == 0 && p.valid)
                pps_table[p.pic_parameter_set_id] = p;
            continue;
        }
        if (type != 1 && type != 5) {
            if (type == 20) ++result.skipped_slices;
            continue;
        }
        rbsp.resize(rbsp.size() + 16, 0);  // readable zeros past the data, as the slot gives
        StreamReader rd{};
        rd.start = rbsp.data() + 1;
        // The 17 bytes taken off are the 16 of padding and the NAL header byte, which start has
        // already skipped.
        rd.length = uint32_t(rbsp.size() - 17);
        EG::InitReader(&rd);
        SliceHeader h;
        if (!ReadSliceHeader(&rd, type, nal.nal_ref_idc(), sps_table.data(), pps_table.data(), &h)) {
            result.error = "slice header at offset " + std::to_string(nal.offset);
            return result;
        }
        const PpsRecord& pps = pps_table[h.pps_id];
        SpsRecord& sps = sps_table[pps.seq_parameter_set_id];
        // Counted before the slice group check, so pictures that are passed over still take a
        // number. Each field of a pair starts at macroblock 0 and so counts as a picture of its
        // own.
        if (h.first_mb == 0) ++picture;
        const bool mbaff = sps.mb_adaptive_frame_field_flag && !h.field;
        if (pps.num_slice_groups_minus1 > 0) {
            ++result.skipped_slices;
            continue;
        }
        const int w = int(sps.pic_width_in_mbs_minus1) + 1;
        // When fields are possible, a map unit is two macroblock rows high: 34 map units with
        // frame_mbs_only_flag 0 make 68 rows.
        const int fh = int(sps.pic_height_in_map_units_minus1 + 1) * (2 - int(sps.frame_mbs_only_flag));
        if (!geo || geo_w != w || geo_h != fh) {
            // The reader belongs to owned_reader, so the outgoing context lets go of it before it
            // is destroyed. Resetting reader_kind then gives the new context a new reader.
            if (geo) geo->f.ctx->syntax_reader = nullptr;
            geo = std::make_unique<Geometry>(w, fh);
            geo_w = w;
            geo_h = fh;
            reader_kind = ~0u;
        }
        DecoderThreadContext* ctx = geo->f.ctx;
        const uint32_t kind = SyntaxReaderKind(pps.entropy_coding_mode_flag, mbaff ? 1 : 0);
        if (kind != reader_kind) {
            owned_reader.reset(NewSyntaxReader(&dec.kernels, kind));
            reader = owned_reader.get();
            reader_kind = kind;
            if (!reader) {
                result.error = "no syntax reader";
                return result;
            }
        }
        // Set for each slice, because the reader the context pointed to may just have been
        // replaced.
        ctx->syntax_reader = reader;
        dec.active_sps = &sps;
        // The context points to this copy, which lives with the geometry, and not to the table
        // entry.
        geo->f.pps = pps;
        ctx->active_pps = &geo->f.pps;
        ctx->slice_header->reader = &rd;
        ctx->slice_header->first_mb_in_slice = int32_t(h.first_mb);

        ctx->slice_kind = int32_t(h.slice_kind);
        ctx->field_pic_flag = h.field;
        ctx->bottom_field_flag = h.bottom;
        ctx->structure = h.field ? (h.bottom ? kBottomField : kTopField) : kFramePicture;
        ctx->mbaff_frame_flag = mbaff ? 1 : 0;
        ctx->num_ref_idx_active[0] = h.num_ref[0];
        ctx->num_ref_idx_active[1] = h.num_ref[1];
        ctx->ref_list_counts[0] = h.num_ref[0];
        ctx->ref_list_counts[1] = h.num_ref[1];
        // Lists 2 to 5 are the field lists, the top set before the bottom set. Each frame counts
        // as two fields, so 3 active references give 6 entries, and k & 1 picks list 0 or 1.
        for (int k = 0; k < 4; ++k) {
            ctx->ref_lists[2 + k] = geo->field_lists[k].data();
            ctx->ref_list_counts[2 + k] = 2 * h.num_ref[k & 1];
        }
        ctx->direct_spatial_mv_pred_flag = h.direct_spatial;
        ctx->cabac_init_idc = h.cabac_init_idc;
        ctx->qp = h.qp;
        ctx->pic_width_in_mbs = uint32_t(w);
        ctx->frame_height_in_mbs = uint32_t(fh);
        // A field has half the rows of its frame, 34 of 68, and pic_size_in_mbs follows from it.
        // The frame size below stays whole.
        ctx->pic_height_in_mbs = uint32_t(h.field ? fh / 2 : fh);
        ctx->pic_size_in_mbs = ctx->pic_width_in_mbs * ctx->pic_height_in_mbs;
        ctx->frame_size_in_mbs = uint32_t(w * fh);
        ctx->luma_width = uint32_t(16 * w);
        ctx->luma_height = uint32_t(16 * fh);
        ctx->chroma_format_idc = sps.chroma_format_idc;
        ctx->transform_8x8_mode_flag = pps.transform_8x8_mode_flag;
        ctx->profile_class = sps.profile_idc == 66 ? 0 : (sps.profile_idc == 77 ? 1 : 2);
        ctx->DOC = 1 << 20;
        RefreshScalingMatrices(&ctx->scaling, &sps, &pps, 1);
        PictureRecord* pic = ctx->current_picture;
        pic->structure = ctx->structure;
        for (auto& ref : geo->f.refs) ref->rec.structure = ctx->structure;

        WalkedSlice ws;
        ws.picture = picture;
        ws.slice_kind = ctx->slice_kind;
        ws.field = int(ctx->structure);
        ws.first_mb = int(h.first_mb);
        ws.cabac_init_idc = int(h.cabac_init_idc);
        // State is cleared at the first slice of a picture alone. Later slices build on
        // num_dec_mb, which is compared with the picture size after the loop.
        if (h.first_mb == 0) {
            ctx->slice_number = 0;
            ctx->num_dec_mb = 0;
            ctx->current_entry->error_decoding.store(0);
            ResetSliceMbState(ctx);
        }
        ++ctx->slice_number;
        MbCache* cache = ctx->mb_cache[0];
        // In an MBAFF frame first_mb counts macroblock pairs, so 10 means address 20.
        cache->mb_addr = mbaff ? 2 * h.first_mb : h.first_mb;
        if (cache->mb_addr >= ctx->pic_size_in_mbs) {
            ws.error = "first_mb_in_slice beyond the picture";
            result.slices.push_back(ws);
            continue;
        }
        reader->StartSliceData(ctx);
        AttachSyntaxReader(ctx);
        for (;;) {
            InitMbRecord(ctx);
            // Kept because AdvanceMacroblock moves cache->mb_addr on, while the address just
            // parsed is still needed for its record and its parity.
            const uint32_t addr = cache->mb_addr;
            int32_t r;
            if (mbaff)
                r = ParseMacroblock_Mbaff(dec.active_sps, ctx);
            else if (ctx->slice_kind == kSliceP)
                r = ParseMacroblock_P(ctx);
            else if (ctx->slice_kind == kSliceB)
                r = ParseMacroblock_B(dec.active_sps, ctx);
            else
                r = ParseMacroblock_I(ctx);
            // A field macroblock of an MBAFF frame leaves the active counts doubled.
            if (r >= 0 && mbaff && ctx->mb_records[addr].mb_field_decoding_flag) {
                ctx->num_ref_idx_active[0] >>= 1;
                ctx->num_ref_idx_active[1] >>= 1;
            }
            // Counted before the checks, so a macroblock that fails is included in the number.
            ++ws.macroblocks;
            const std::string at = " at macroblock " + std::to_string(cache->mb_addr);
            if (r < 0) ws.error = "parse failed" + at;
            else if (reader->StreamOverrun(ctx, &rd)) ws.error = "reader overran the slice" + at;
            else if (ctx->current_entry->error_decoding.load()) ws.error = "picture marked in error" + at;
            if (!ws.error.empty()) break;
            // The visitor runs after the error checks and before the coefficients are cleared, so
            // it sees complete macroblocks with their coefficients still in the cache.
            if (visit) visit(ctx, picture);
            // No reconstruction uses up the coefficients here, so they are cleared by hand;
            // otherwise they would leak into the next macroblock.
            std::memset(cache->coeffs, 0, sizeof(cache->coeffs));
            // A negative result is an error, a positive one ends the slice and 0 goes on. For
            // MBAFF the second argument is 0 for the top macroblock of a pair and 1 for the
            // bottom.
            const int next = AdvanceMacroblock(ctx, mbaff ? int(addr & 1) : 1);
            if (next < 0) {
                ws.error = "slice ran past the picture" + at;
                break;
            }
            if (next > 0) break;
        }
        if (ws.error.empty()) {
            // The loop reads no end_of_slice_flag after the last macroblock of a picture.
            const bool flag_read = ctx->num_dec_mb < int32_t(ctx->pic_size_in_mbs) &&
                                   cache->mb_addr < ctx->pic_size_in_mbs;
            // A clean end before the last macroblock of the picture means the loop has already
            // seen the flag. Otherwise it is read now, which must come before the position is
            // measured below.
            ws.end_flag = flag_read || reader->IsEndOfSliceData(&rd, 1) != 0;
            // The CABAC terminate bin reads the stop bit itself; CAVLC stops before it.
            const int64_t end = StopBitEnd(rd.start, rd.length);
            // If the stop bit is bit 99, end is 100. A CABAC parser at position 100 and a CAVLC
            // reader at 99 both leave 0 bits.
            if (auto* cabac = dynamic_cast<H264SyntaxReader_cabac*>(reader))
                ws.bits_before_stop = end - cabac->parser->Position();
            else
                ws.bits_before_stop = end - 1 - EG::Position(&rd);
        }
        result.slices.push_back(ws);
    }
    return result;
}
