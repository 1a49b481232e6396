/*
 * Decodes one H.264 picture in software from the buffers a DXVA client submits, and compares those
 * buffers with what the bitstream itself says. The slice records locate the NAL units, whose
 * escapes are removed; the picture parameters become an SPS and PPS for a standalone decoder;
 * RefFrameList and the slice lists are resolved to surfaces, and each long slice record is then
 * held against the parsed slice header. Pictures must come in decoding order, because each surface
 * keeps the planes, order counts and field state that later references and second fields rely on.
 * Findings go to the check and unknown callbacks.
 */
#include "support/accel/accel_emulator.h"

#include <cstring>

#include "common/emulation_prevention.h"
#include "common/stream_reader.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/standalone_slices.h"
#include "h264/slice_start.h"

namespace {

// Compared with the whole bPicEntry byte, before the index is taken: the seven index bits alone
// would turn an empty entry into surface 127.
constexpr uint32_t kNoEntry = 0xFF;

// The NAL unit a slice-control record spans: the header byte after the start code.
bool FindNalHeader(const uint8_t* u, uint32_t n, uint32_t* header) {
    // Written as k + 3 <= n because n is unsigned: n - 3 would wrap for a unit shorter than a
    // start code.
    for (uint32_t k = 0; k + 3 <= n; ++k) {
        if (u[k] == 0 && u[k + 1] == 0 && u[k + 2] == 1) {
            // A start code that ends the span has no header byte, so the record counts as having
            // no NAL unit.
            if (k + 3 >= n) return false;
            *header = k + 3;
            return true;
        }
        // Only zero bytes may stand before the start code. With 00 00 00 01 65, k = 0 passes here,
        // k = 1 matches and the header is at 4.
        if (u[k] != 0) return false;
    }
    return false;
}

// Emulation-prevention bytes the decoders count into a slice's bit offset with the
// private GUID: byte pairs 0, 0 followed by a byte of at most 3 in the RBSP after the
// header byte that begin within its first n - 6 bytes, n being 4 + the header's whole
// bytes (the start code and header byte are the offset's first 32 bits).
uint32_t CountedEscapes(const std::vector<uint8_t>& rbsp, uint32_t header_bits) {
    // Kept signed because n - 6 is negative for short headers (0 bits give 4 - 6 = -2), which must
    // mean no iterations. A header of 40 bits gives n = 9, so pairs beginning at bytes 0, 1 and 2
    // are looked at.
    const int64_t n = 4 + (int64_t(header_bits) + 7) / 8;
    uint32_t count = 0;
    for (int64_t i = 0; i < n - 6 && size_t(i) + 2 < rbsp.size();) {
        if (rbsp[size_t(i)] == 0 && rbsp[size_t(i) + 1] == 0 && rbsp[size_t(i) + 2] <= 3) {
            ++count;
            // Steps over the third byte too, so it cannot begin another pair: six zero bytes count
            // as two escapes, provided both groups begin inside the limit.
            i += 3;
        } else {
            ++i;
        }
    }
    return count;
}

std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace

// There is one surface for each element of planes, so an index checked against surfaces_ is also
// good for the output planes. Decoder entries are not made here, since the picture size is first
// known in Prepare.
AccelEmulator::AccelEmulator(const EmulatorSettings& settings, std::vector<KitPlanes>* planes)
    : settings_(settings),
      decoder_(std::make_unique<StandaloneSliceDecoder>()),
      surfaces_(planes->size()),
      planes_(*planes) {}

// The surfaces hold their entries as plain pointers and are their owner, so they are released by
// hand, while decoder_ still exists.
AccelEmulator::~AccelEmulator() {
    for (Surface& s : surfaces_) DeleteStandaloneEntry(s.entry);
}

// Turns the picture parameters into parameter sets and gives every surface an entry of the right
// size. False means that an entry could not be made or the decoder refused the sets.
bool AccelEmulator::Prepare(const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm, uint32_t pps_id) {
    SpsRecord sps{};
    PpsRecord pps{};
    RebuildParameterSets(pp, qm, settings_.amd_adapter ? MatrixOrder::kRaster : MatrixOrder::kZigZag, &sps, &pps);
    // Set after the rebuild and before SetParameterSets, so that the id in the slice headers finds
    // this PPS.
    pps.pic_parameter_set_id = pps_id;
    const uint32_t width = 16 * (pp.wFrameWidthInMbsMinus1 + 1u);
    const uint32_t height = 16 * (pp.wFrameHeightInMbsMinus1 + 1u);
    const bool fields = !sps.frame_mbs_only_flag;
    // Entries of another size or field layout cannot be reused. Resetting the whole Surface also
    // clears its decoded state, so a later reference to an old picture is reported as one that was
    // never decoded.
    if (width != width_ || height != height_ || fields != fields_) {
        for (Surface& s : surfaces_) {
            DeleteStandaloneEntry(s.entry);
            s = Surface{};
        }
        width_ = width;
        height_ = height;
        fields_ = fields;
    }
    // Fills all surfaces, not just the target, because references are resolved to entries without
    // a further null test. If an earlier call failed halfway, only the entries still missing are
    // made.
    for (Surface& s : surfaces_)
        if (!s.entry && !(s.entry = NewStandaloneEntry(width, height, fields))) return false;
    return decoder_->SetParameterSets(sps, pps);
}

// Copies the whole frame, even after a single field, into tightly packed planes. Rows go one by
// one through the row pointers, so the entry's own row spacing does not matter; chroma has half
// the width and half the height.
void AccelEmulator::CopyPlanes(uint32_t surface) {
    const PictureRecord* f = surfaces_[surface].entry->frame;
    KitPlanes& p = planes_[surface];
    p.width = width_;
    p.height = height_;
    p.y.resize(size_t(width_) * height_);
    p.cb.resize(size_t(width_ / 2) * (height_ / 2));
    p.cr.resize(p.cb.size());
    for (uint32_t r = 0; r < height_; ++r) std::memcpy(&p.y[size_t(r) * width_], f->plane_y[r], width_);
    for (uint32_t r = 0; r < height_ / 2; ++r) {
        std::memcpy(&p.cb[size_t(r) * (width_ / 2)], f->plane_cb[r], width_ / 2);
        std::memcpy(&p.cr[size_t(r) * (width_ / 2)], f->plane_cr[r], width_ / 2);
    }
}

void AccelEmulator::DecodeDxvaPicture(int32_t target, const uint8_t* params, const uint8_t* matrices,
                                      const uint8_t* control, uint32_t count, const uint8_t* bitstream,
                                      uint32_t bitstream_size, const EmulatorCheck& check,
                                      const EmulatorUnknown& unknown) {
    // Without a valid target or a slice there is nothing to decode, and units[0] below needs at
    // least one.
    if (target < 0 || uint32_t(target) >= surfaces_.size() || count == 0) return;
    DXVA_PicParams_H264 pp;
    // The buffers arrive as plain bytes, so they are copied into typed structures and need no
    // particular alignment.
    std::memcpy(&pp, params, sizeof(pp));
    DXVA_Qmatrix_H264 qm;
    if (matrices) std::memcpy(&qm, matrices, sizeof(qm));
    const bool long_form = settings_.bitstream_raw != 2;
    const uint32_t record = long_form ? sizeof(DXVA_Slice_H264_Long) : sizeof(DXVA_Slice_H264_Short);

    // The slice units, as the slice control places them.
    std::vector<SliceUnit> units;
    std::vector<DXVA_Slice_H264_Long> records;
    // All records are read before any decoder or surface state changes, so a bad one drops the
    // picture and leaves the surfaces as they were.
    for (uint32_t i = 0; i < count; ++i) {
        DXVA_Slice_H264_Long s{};
        // The short record has the layout of the long one's beginning; the fields it lacks stay
        // zero.
        std::memcpy(&s, control + size_t(i) * record, record);
        // Summed in 64 bits: location 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in 32 bits and
        // pass the size test.
        const uint64_t end = uint64_t(s.BSNALunitDataLocation) + s.SliceBytesInBuffer;
        uint32_t header = 0;
        if (end > bitstream_size || !FindNalHeader(bitstream + s.BSNALunitDataLocation, s.SliceBytesInBuffer, &header))
            return;  // the protocol and slice-control checks have said so
        SliceUnit u;
        u.nal_offset = s.BSNALunitDataLocation + header;
        const uint8_t nal = bitstream[u.nal_offset];
        // The low five bits are the type and the two above them the reference idc: 0x65 gives type
        // 5 and idc 3.
        u.nal_type = nal & 31u;
        u.nal_ref_idc = (nal >> 5) & 3u;
        if (u.nal_type != 1 && u.nal_type != 5) {
            unknown("slice " + Num(i) + " of NAL unit type " + Num(u.nal_type) + " is not decoded");
            return;
        }
        const uint32_t first = u.nal_offset + 1;
        const uint32_t n = uint32_t(end - first);
        u.rbsp.resize(n);
        // Removing escapes can only shorten the data, so the escaped size is enough room, and the
        // outer resize trims to the length returned.
        u.rbsp.resize(RemoveEmulationPrevention(bitstream + first, n, u.rbsp.data(), n));
        units.push_back(std::move(u));
        records.push_back(s);
    }

    // The first slice's PPS id names the rebuilt PPS.
    StreamReader rd{};
    // The id has to be read ahead of Prepare, which needs it to name the PPS that the full header
    // parse will look up.
    rd.start = units[0].rbsp.data();
    rd.length = uint32_t(units[0].rbsp.size());
    ExpGolomb_Parser::InitReader(&rd);
    SliceStartKeys ids{};
    if (!ReadSliceHeaderIds(&rd, &ids) || ids.pic_parameter_set_id >= kMaxPpsCount) return;
    if (!check(Prepare(pp, matrices ? &qm : nullptr, ids.pic_parameter_set_id),
               "the picture parameters give no parameter sets the emulator can decode with"))
        return;

    Surface& cur = surfaces_[size_t(target)];
    const bool field = GetBits(pp.wBitFields, PicParamsBits::field_pic_flag);
    const uint32_t structure = field ? (pp.CurrPic.AssociatedFlag() ? 2u : 1u) : 0u;
    StandalonePicture w;
    w.structure = structure;
    w.top_poc = pp.CurrFieldOrderCnt[0];
    w.bottom_poc = pp.CurrFieldOrderCnt[1];
    w.frame_num = pp.frame_num;
    w.idr = units[0].nal_type == 5;
    w.nal_ref_idc = units[0].nal_ref_idc;
    // A second field: the frame's other field was the last picture decoded into the surface.
    const uint32_t part = structure == 0 ? 3u : structure;
    // The fields value is a mask, 1 for top and 2 for bottom. A bottom field (part 2) pairs only
    // with a surface holding just a top field (3 ^ 2 = 1); a repeated parity or a complete pair
    // starts a new frame.
    w.second_field = field && cur.decoded && !cur.frame_coded && cur.fields == (3u ^ part);
    if (w.second_field) {
        // The first field's count stays the frame's.
        if (structure == 1) w.bottom_poc = cur.bottom_poc;
        if (structure == 2) w.top_poc = cur.top_poc;
    }

    // The references RefFrameList names, with the identity their pictures had here.
    int32_t position_of_surface[128];
    // Indexed by the seven-bit surface number; -1 marks a surface that RefFrameList does not name.
    for (int32_t& p : position_of_surface) p = -1;
    for (int i = 0; i < 16; ++i) {
        const DXVA_PicEntry_H264 e = pp.RefFrameList[i];
        if (e.bPicEntry == kNoEntry) continue;
        const uint32_t s = e.Index7Bits();
        if (!check(s < surfaces_.size(), "RefFrameList[" + Num(i) + "] names surface " + Num(s) +
                                             " beyond the surfaces"))
            continue;
        // Set before the skip for a second field, so that its slices can still refer to the first
        // field of the same frame.
        position_of_surface[s] = i;
        Surface& ref = surfaces_[s];
        if (int32_t(s) == target && w.second_field) continue;  // the first field of this frame
        if (!ref.decoded) {
            unknown("RefFrameList[" + Num(i) + "] names surface " + Num(s) + ", which no picture was decoded into");
            // With no recorded identity, the order counts of the buffers stand in, so that
            // decoding can go on.
            SetStandaloneIdentity(ref.entry, pp.FieldOrderCntList[i][0], pp.FieldOrderCntList[i][1], true);
            continue;
        }
        // The counts recorded at decoding are used, not those in the buffers: a wrong
        // FieldOrderCntList is reported below but does not alter the prediction.
        SetStandaloneIdentity(ref.entry, ref.top_poc, ref.bottom_poc, ref.frame_coded || ref.fields == 3);
        // Two bits for each entry, top field then bottom: entry 3 has bits 6 and 7. The count of
        // an unused field is not compared.
        const uint32_t used = (pp.UsedForReferenceFlags >> (2 * i)) & 3u;
        if (used & 1)
            check(pp.FieldOrderCntList[i][0] == ref.top_poc,
                  "FieldOrderCntList[" + Num(i) + "][0] is " + Num(pp.FieldOrderCntList[i][0]) + ", surface " +
                      Num(s) + "'s top field was decoded with " + Num(ref.top_poc));
        if (used & 2)
            check(pp.FieldOrderCntList[i][1] == ref.bottom_poc,
                  "FieldOrderCntList[" + Num(i) + "][1] is " + Num(pp.FieldOrderCntList[i][1]) + ", surface " +
                      Num(s) + "'s bottom field was decoded with " + Num(ref.bottom_poc));
        const bool long_term = e.AssociatedFlag();
        // Field records may be absent, so null ones are passed over.
        for (PictureRecord* p : {ref.entry->frame, ref.entry->top_field, ref.entry->bottom_field})
            if (p) p->is_long_term = long_term;
    }

    // Comes after the loop above, so the references have their identities before the first slice
    // uses them.
    decoder_->BeginPicture(cur.entry, w);
    for (size_t i = 0; i < units.size(); ++i) {
        const SliceUnit& u = units[i];
        const DXVA_Slice_H264_Long& s = records[i];
        const std::string name = "slice " + Num(int64_t(i));
        StandaloneLists lists;
        if (long_form) {
            for (int l = 0; l < 2; ++l) {
                for (int j = 0; j < 32; ++j) {
                    const DXVA_PicEntry_H264 e = s.RefPicList[l][j];
                    if (e.bPicEntry == kNoEntry) break;
                    int32_t surface = int32_t(e.Index7Bits());
                    // With the private GUID a list entry carries the surface number; otherwise it
                    // carries a position in RefFrameList. If RefFrameList[2] names surface 9, the
                    // first form sends 9 and the second 2, and both end as surface 9, position 2.
                    int32_t position = position_of_surface[surface & 127];
                    if (!settings_.private_guid) {
                        position = surface < 16 ? surface : -1;
                        surface = position >= 0 && pp.RefFrameList[position].bPicEntry != kNoEntry
                                      ? int32_t(pp.RefFrameList[position].Index7Bits())
                                      : -1;
                    }
                    // An entry that cannot be resolved ends the list, so counts covers only the
                    // entries before it and has no gaps.
                    if (surface < 0 || size_t(surface) >= surfaces_.size() || position < 0) break;
                    DpbEntry* entry = surfaces_[size_t(surface)].entry;
                    PictureRecord* p = !field ? entry->frame
                                              : e.AssociatedFlag() ? entry->bottom_field : entry->top_field;
                    lists.pictures[l][j] = p;
                    // Taken from RefFrameList, because in a slice list entry of a field picture
                    // the same flag selects the bottom field.
                    lists.long_term[l][j] = pp.RefFrameList[position].AssociatedFlag();
                    lists.counts[l] = j + 1;
                }
            }
        } else {
            unknown(name + ": short slice control is not decoded yet");
            decoder_->EndPicture();
            return;
        }

        const int32_t r = decoder_->DecodeSlice(u.rbsp.data(), uint32_t(u.rbsp.size()), lists);
        check(r == 0, name + " does not decode over the references its buffers name");
        if (!long_form) continue;

        // The long record against the emulator's own parse of the header.
        const DecoderThreadContext& c = decoder_->context();
        uint32_t bits = decoder_->header_bits();
        // CABAC slice data begins on a byte boundary: 45 bits become 48, and 48 stay 48.
        if (c.active_pps && c.active_pps->entropy_coding_mode_flag) bits = (bits + 7) & ~7u;  // cabac_alignment_one_bit
        const uint32_t offset = bits + (settings_.private_guid ? 8 * CountedEscapes(u.rbsp, bits) : 0);
        check(s.BitOffsetToSliceData == offset, name + ": BitOffsetToSliceData " + Num(s.BitOffsetToSliceData) +
                                                    ", slice_data() begins at bit " + Num(offset));
        check(s.NumMbsForSlice == 0 && s.wBadSliceChopping == 0,
              name + ": NumMbsForSlice or wBadSliceChopping not 0");
        check(s.slice_id == i, name + ": slice_id " + Num(s.slice_id));
        // The slice QP is 26 + pic_init_qp_minus26 + slice_qp_delta, solved here for the delta: QP
        // 30 with an initial value of -2 gives 6.
        const int32_t qp_delta = c.slice_header->slice_qp - 26 - c.pic_init_qp_minus26;
        check(s.slice_qp_delta == qp_delta && s.slice_qs_delta == 0,
              name + ": slice_qp_delta " + Num(s.slice_qp_delta) + ", the header has " + Num(qp_delta));
        check(s.cabac_init_idc == c.cabac_init_idc, name + ": cabac_init_idc " + Num(s.cabac_init_idc) +
                                                        ", the header has " + Num(c.cabac_init_idc));
        check(s.direct_spatial_mv_pred_flag == (c.slice_kind == kSliceB ? c.direct_spatial_mv_pred_flag : 0u),
              name + ": direct_spatial_mv_pred_flag differs from the header");
        // The header keeps the offsets doubled, so -6 there matches a sent -3.
        check(s.disable_deblocking_filter_idc == c.slice_header->disable_deblocking_filter_idc &&
                  s.slice_alpha_c0_offset_div2 == c.slice_header->filter_offset_a / 2 &&
                  s.slice_beta_offset_div2 == c.slice_header->filter_offset_b / 2,
              name + ": the deblocking fields differ from the header");
        const bool explicit_weights = c.active_pps && ((c.active_pps->weighted_pred_flag && c.slice_kind == kSliceP) ||
                                                       (c.active_pps->weighted_bipred_idc == 1 && c.slice_kind == kSliceB));
        const bool implicit_weights = c.active_pps && c.active_pps->weighted_bipred_idc == 2 && c.slice_kind == kSliceB;
        if (explicit_weights) {
            check(s.luma_log2_weight_denom == c.luma_log2_weight_denom &&
                      s.chroma_log2_weight_denom == c.chroma_log2_weight_denom,
                  name + ": the weight denominators differ from the header");
        } else if (implicit_weights) {
            // Implicit weights sum to 64 over both lists, which goes with a denominator exponent
            // of 5.
            check(s.luma_log2_weight_denom == 5 && s.chroma_log2_weight_denom == 5,
                  name + ": implicit weights are not sent with denominators 5");
        }
        for (int l = 0; l < 2; ++l) {
            const bool used = c.slice_kind == kSliceB || (l == 0 && c.slice_kind == kSliceP);
            const int32_t active = used ? c.num_ref_idx_active[l] : 0;
            const uint32_t sent = l ? s.num_ref_idx_l1_active_minus1 : s.num_ref_idx_l0_active_minus1;
            const std::string list = name + " list " + Num(l);
            if (!used) {
                check(s.RefPicList[l][0].bPicEntry == kNoEntry, list + " has entries in a slice without it");
                continue;
            }
            const bool empty = s.RefPicList[l][0].bPicEntry == kNoEntry;
            // An entirely empty list is accepted if its count field is 0, whatever the header
            // says; otherwise 3 active entries must be sent as 2.
            check(empty ? sent == 0 : int32_t(sent) + 1 == active,
                  list + ": num_ref_idx_active_minus1 " + Num(sent) + ", the header has " + Num(active) + " active");
            for (int j = 0; j < 32; ++j) {
                const bool filled = s.RefPicList[l][j].bPicEntry != kNoEntry;
                // With 3 active, entries 0 to 2 must be filled and 3 to 31 empty. The first
                // mismatch ends the loop, so a shifted list gives one message and not many.
                if (!check(empty || filled == (j < active), list + " entry " + Num(j) +
                                                                (filled ? " is filled beyond" : " is missing within") +
                                                                " the active count"))
                    break;
            }
            if (!explicit_weights) continue;
            for (int j = 0; j < active && j < 32; ++j) {
                const int32_t* wt = c.pred_weights[l][j];
                const int32_t* of = c.pred_offsets[l][j];
                bool same = true;
                // The three components are luma, Cb and Cr, each with its weight at 0 and its
                // offset at 1; they are gathered into one result for each entry.
                for (int k = 0; k < 3; ++k)
                    same &= s.Weights[l][j][k][0] == wt[k] && s.Weights[l][j][k][1] == of[k];
                check(same, list + " entry " + Num(j) + ": the weights differ from the header");
            }
        }
    }
    const int32_t done = decoder_->EndPicture();
    // The height is that of the frame, so a field has half the macroblocks: 120 x 68 gives 8160
    // for a frame and 4080 for a field.
    const uint32_t mbs = (pp.wFrameWidthInMbsMinus1 + 1u) * (pp.wFrameHeightInMbsMinus1 + 1u) / (field ? 2 : 1);
    check(uint32_t(done) == mbs, "the slices decode " + Num(done) + " of the picture's " + Num(mbs) + " macroblocks");

    // Recorded even if checks failed, since later pictures look here for their references and for
    // the first field of a pair.
    cur.decoded = true;
    if (structure == 0) {
        cur.fields = 3;
        cur.frame_coded = true;
    } else {
        // A finished pair has both bits set, so the next field decoded into this surface begins a
        // new frame.
        cur.fields = w.second_field ? 3u : part;
        cur.frame_coded = false;
    }
    cur.top_poc = w.top_poc;
    cur.bottom_poc = w.bottom_poc;
    cur.frame_num = w.frame_num;
    CopyPlanes(uint32_t(target));
    ++pictures_;
}
