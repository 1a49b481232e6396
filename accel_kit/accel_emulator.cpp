/*
 * Decodes in software the pictures a decoder hands to an accelerator, and compares the buffers
 * with what the slice headers and the earlier pictures give. DXVA buffers and VDPAU descriptions
 * are first turned into one common form, which DecodePicture takes through parameter sets,
 * reference checks, slice decoding and marking. Surfaces keep the identity and marking of what was
 * decoded into them, and each view keeps its order-count and frame_num state, so pictures must
 * come in decoding order, a base view before its second view. A mismatch goes to the check
 * callback, and what cannot be judged goes to the unknown callback.
 */
#include "accel_kit/accel_emulator.h"

#include <algorithm>
#include <cstring>

#include "accel_kit/slice_start_check.h"
#include "common/emulation_prevention.h"
#include "common/stream_reader.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/standalone_slices.h"
#include "h264/ref_pic_lists.h"
#include "h264/slice_start.h"

namespace {

// Compared with the whole entry byte, before the byte is split into its 7-bit index and its
// associated flag; otherwise 0xFF would read as index 127 with the flag set.
constexpr uint32_t kNoEntry = 0xFF;
// Surfaces a marking view holds at most: every surface of a test accelerator.
constexpr uint32_t kMaxKitSurfacesForMarking = 64;

// The NAL unit a slice-control record spans: the header byte after the start code.
bool FindNalHeader(const uint8_t* u, uint32_t n, uint32_t* header) {
    // Leading zero bytes are stepped over, so both start code lengths work: in 00 00 00 01 65 the
    // match comes at k = 1 and the header is at 4.
    for (uint32_t k = 0; k + 3 <= n; ++k) {
        if (u[k] == 0 && u[k + 1] == 0 && u[k + 2] == 1) {
            // A start code that ends the record has no header byte to point at, so it counts as
            // not found.
            if (k + 3 >= n) return false;
            *header = k + 3;
            return true;
        }
        // Only zeros may stand before the start code; a record that begins inside other data is
        // refused and not searched further.
        if (u[k] != 0) return false;
    }
    return false;
}

// Emulation-prevention bytes the private GUID counts into a slice's bit offset: those
// removed before the RBSP byte that holds the first bit of slice_data() (escaped: the
// unit after its header byte).
uint32_t EscapesBefore(const uint8_t* escaped, uint32_t n, uint32_t rbsp_byte) {
    // r counts RBSP bytes already passed. For 00 00 03 01 and rbsp_byte 2 the escape is met before
    // RBSP byte 2 is reached, so the result is 1; for rbsp_byte 1 the loop ends after the second
    // zero and the result is 0.
    uint32_t zeros = 0, r = 0, count = 0;
    for (uint32_t i = 0; i < n && r <= rbsp_byte; ++i) {
        if (zeros >= 2 && escaped[i] == 3) {
            ++count;
            // The run of zeros starts afresh after an escape byte, and r stays put because the
            // escape is no part of the RBSP.
            zeros = 0;
            continue;
        }
        zeros = escaped[i] == 0 ? zeros + 1 : 0;
        ++r;
    }
    return count;
}

// The 64-bit parameter holds signed and unsigned 32-bit values alike, so negative order counts and
// large sizes both print as they are.
std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace

// There is one surface for each element of planes, so a surface index is also the index of its
// output planes.
AccelEmulator::AccelEmulator(const EmulatorSettings& settings, std::vector<KitPlanes>* planes)
    : settings_(settings),
      decoder_(std::make_unique<StandaloneSliceDecoder>()),
      surfaces_(planes->size()),
      planes_(*planes) {}

AccelEmulator::~AccelEmulator() {
    for (Surface& s : surfaces_) DeleteStandaloneEntry(s.entry);
}

// Must run before a slice header is read beyond its ids, since sps_ and pps_ are what the header
// is read with. It answers false when a surface entry cannot be made or the decoder refuses the
// sets; the picture is then given up.
bool AccelEmulator::Prepare(const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm, uint32_t pps_id) {
    SpsRecord sps{};
    PpsRecord pps{};
    // The scaling lists arrive in raster order on an AMD adapter and in zigzag order elsewhere, so
    // the same bytes give different matrices depending on this setting.
    RebuildParameterSets(pp, qm, settings_.amd_adapter ? MatrixOrder::kRaster : MatrixOrder::kZigZag, &sps, &pps);
    // The picture parameters are rebuilt into a PPS under the id the slice headers name, so that
    // parsing those headers finds it.
    pps.pic_parameter_set_id = pps_id;
    sps_ = sps;
    pps_ = pps;
    // Sizes are in whole macroblocks: a wFrameWidthInMbsMinus1 of 119 gives 1920 and a height
    // field of 67 gives 1088.
    const uint32_t width = 16 * (pp.wFrameWidthInMbsMinus1 + 1u);
    const uint32_t height = 16 * (pp.wFrameHeightInMbsMinus1 + 1u);
    const bool fields = !sps.frame_mbs_only_flag;
    // A new size or a switch between frame-only and field-capable coding makes the old entries
    // unusable. Each surface is reset whole, so its decoded flag, order counts and reference
    // marking go along with the picture memory.
    if (width != width_ || height != height_ || fields != fields_) {
        for (Surface& s : surfaces_) {
            DeleteStandaloneEntry(s.entry);
            s = Surface{};
        }
        width_ = width;
        height_ = height;
        fields_ = fields;
    }
    // Fills in entries that are absent, which is the case before the first picture and after the
    // reset above; existing entries keep their pictures for later reference.
    for (Surface& s : surfaces_)
        if (!s.entry && !(s.entry = NewStandaloneEntry(width, height, fields))) return false;
    return decoder_->SetParameterSets(sps, pps);
}

// Writes the surface out as tightly packed 4:2:0 planes. The copy goes row by row because the
// decoded frame is reached through row pointers. At 1920x1088 luma takes 2088960 bytes and each
// chroma plane 960 * 544 = 522240.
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

// Reads the raw DXVA buffers into typed records and passes them on. The control buffer must hold
// count records of the form the settings select, since no size for it is passed in.
void AccelEmulator::DecodeDxvaPicture(int32_t target, const uint8_t* params, const uint8_t* matrices,
                                      const uint8_t* control, uint32_t count, const uint8_t* bitstream,
                                      uint32_t bitstream_size, const EmulatorCheck& check,
                                      const EmulatorUnknown& unknown, const uint8_t* two_view, bool dxva1) {
    DXVA_PicParams_H264 pp;
    // The buffers are plain bytes with no promised alignment, so the structures are copied out and
    // not read through a cast pointer.
    std::memcpy(&pp, params, sizeof(pp));
    DXVA_Qmatrix_H264 qm;
    if (matrices) std::memcpy(&qm, matrices, sizeof(qm));
    // A bitstream_raw of 2 selects short slice control; other values are read as the long form.
    const bool long_form = settings_.bitstream_raw != 2;
    const uint32_t record = long_form ? sizeof(DXVA_Slice_H264_Long) : sizeof(DXVA_Slice_H264_Short);
    std::vector<DXVA_Slice_H264_Long> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The short record has the same layout as the start of the long one, so copying its bytes
        // fills location, size and chopping and leaves the remaining fields zero.
        std::memcpy(&records[i], control + size_t(i) * record, record);
        // Short records carry padded sizes: 384 bytes passes, 300 does not. A failure here is only
        // reported, and the picture is still decoded.
        if (!long_form)
            check(records[i].SliceBytesInBuffer % 128 == 0,
                  "short slice control entry " + Num(i) + " of " + Num(records[i].SliceBytesInBuffer) +
                      " bytes is not padded to a multiple of 128");
    }
    // A missing matrix buffer is passed on as null, so that Prepare can tell it from one that was
    // sent.
    DecodePicture(target, pp, matrices ? &qm : nullptr, records, long_form ? Source::kLong : Source::kShort,
                  bitstream, bitstream_size, check, unknown, two_view, dxva1);
}

// Maps a VDPAU description onto DXVA picture parameters so that both kinds of host share one
// decoding and checking path. Surface handles become surface indices through surface_of, which
// answers a negative value for a handle it does not know.
void AccelEmulator::DecodeHostPicture(int32_t target, const VdpPictureInfoH264& p, const uint8_t* bitstream,
                                      uint32_t bytes, uint32_t width, uint32_t height,
                                      const std::function<int32_t(uint32_t)>& surface_of,
                                      const EmulatorCheck& check, const EmulatorUnknown& unknown) {
    // Below one macroblock the subtraction that follows would wrap around in the 16-bit size
    // fields.
    if (width < 16 || height < 16) return;
    // The description in the picture-parameter form the rest of the emulator reads.
    DXVA_PicParams_H264 pp{};
    // The division drops any remainder, so sizes are expected as coded sizes in multiples of 16:
    // 1920 becomes 119.
    pp.wFrameWidthInMbsMinus1 = uint16_t(width / 16 - 1);
    pp.wFrameHeightInMbsMinus1 = uint16_t(height / 16 - 1);
    // The associated flag means bottom field, so it is set only when the picture is a field and
    // that field is the bottom one; for a frame bottom_field_flag is ignored.
    pp.CurrPic = DXVA_PicEntry_H264::Make(uint32_t(target), p.field_pic_flag && p.bottom_field_flag);
    pp.num_ref_frames = p.num_ref_frames;
    // An alias into pp, so each SetBits below changes the structure itself. DXVA fields without a
    // counterpart here stay zero, which is why CheckFixedFields is not run for pictures from this
    // path.
    uint16_t& b = pp.wBitFields;
    SetBits(b, PicParamsBits::field_pic_flag, p.field_pic_flag != 0);
    SetBits(b, PicParamsBits::MbaffFrameFlag, p.mb_adaptive_frame_field_flag != 0);
    // The description has no chroma format of its own; 1 stands for 4:2:0, the layout CopyPlanes
    // writes out.
    SetBits(b, PicParamsBits::chroma_format_idc, 1);
    SetBits(b, PicParamsBits::RefPicFlag, p.is_reference != 0);
    SetBits(b, PicParamsBits::constrained_intra_pred_flag, p.constrained_intra_pred_flag);
    SetBits(b, PicParamsBits::weighted_pred_flag, p.weighted_pred_flag);
    SetBits(b, PicParamsBits::weighted_bipred_idc, p.weighted_bipred_idc);
    SetBits(b, PicParamsBits::frame_mbs_only_flag, p.frame_mbs_only_flag);
    SetBits(b, PicParamsBits::transform_8x8_mode_flag, p.transform_8x8_mode_flag);
    pp.CurrFieldOrderCnt[0] = p.field_order_cnt[0];
    pp.CurrFieldOrderCnt[1] = p.field_order_cnt[1];
    pp.chroma_qp_index_offset = p.chroma_qp_index_offset;
    pp.second_chroma_qp_index_offset = p.second_chroma_qp_index_offset;
    pp.pic_init_qp_minus26 = p.pic_init_qp_minus26;
    pp.num_ref_idx_l0_active_minus1 = p.num_ref_idx_l0_active_minus1;
    pp.num_ref_idx_l1_active_minus1 = p.num_ref_idx_l1_active_minus1;
    pp.frame_num = p.frame_num;
    pp.log2_max_frame_num_minus4 = p.log2_max_frame_num_minus4;
    pp.pic_order_cnt_type = p.pic_order_cnt_type;
    pp.log2_max_pic_order_cnt_lsb_minus4 = p.log2_max_pic_order_cnt_lsb_minus4;
    pp.delta_pic_order_always_zero_flag = p.delta_pic_order_always_zero_flag;
    pp.direct_8x8_inference_flag = p.direct_8x8_inference_flag;
    pp.entropy_coding_mode_flag = p.entropy_coding_mode_flag;
    pp.pic_order_present_flag = p.pic_order_present_flag;
    pp.deblocking_filter_control_present_flag = p.deblocking_filter_control_present_flag;
    pp.redundant_pic_cnt_present_flag = p.redundant_pic_cnt_present_flag;
    // After zero-initialisation each entry would name surface 0. Filling with 0xFF makes all 16
    // unused until the loop below sets those that are in use.
    std::memset(pp.RefFrameList, 0xFF, sizeof(pp.RefFrameList));
    // This host form brings no slice control, so the slice boundaries are found in the bitstream
    // itself.
    const std::vector<DXVA_Slice_H264_Short> units = SplitSliceUnits(bitstream, bytes);
    // The header byte lies three bytes past a unit's start code, and its low five bits are the NAL
    // unit type; one unit of type 20 is enough to make this a second-view picture.
    const bool second_view = std::any_of(units.begin(), units.end(), [&](const DXVA_Slice_H264_Short& u) {
        return (bitstream[u.BSNALunitDataLocation + 3] & 0x1F) == 20;
    });
    // The last index in use has to be known before the entries are judged, because only that one
    // may be a base view without reference marking. It stays -1 when no entry is used.
    int last_used = -1;
    for (int j = 0; j < 16; ++j)
        if (p.referenceFrames[j].surface != 0xFFFFFFFF) last_used = j;
    for (int j = 0; j < 16; ++j) {
        const VdpReferenceFrameH264& r = p.referenceFrames[j];
        // An unused entry must be neutral in all its fields: no marking, both order counts -1 and
        // frame_idx 0xFFFF. The check reports leftovers of an earlier picture.
        if (r.surface == 0xFFFFFFFF) {
            check(!r.is_long_term && !r.top_is_reference && !r.bottom_is_reference && r.field_order_cnt[0] == -1 &&
                      r.field_order_cnt[1] == -1 && r.frame_idx == 0xFFFF,
                  "unused reference entry " + Num(j) + " is not sent as no reference");
            // The entry at this index stays 0xFF, so later entries keep their positions.
            continue;
        }
        const std::string name = "reference entry " + Num(j);
        // A second view's collection ends with the base view of its access unit, which
        // need not be a reference of its own view.
        if (second_view && j == last_used && !r.top_is_reference && !r.bottom_is_reference)
            unknown(name + " is the base view of a second-view picture, marked for reference in neither field");
        else
            check(r.top_is_reference || r.bottom_is_reference, name + " is marked for reference in neither field");
        const int32_t s = surface_of(r.surface);
        // An entry with an unknown handle is left unused after the failure, and decoding goes on
        // without it.
        if (!check(s >= 0, "reference entry " + Num(j) + " names no surface of the host")) continue;
        pp.RefFrameList[j] = DXVA_PicEntry_H264::Make(uint32_t(s), r.is_long_term != 0);
        pp.FieldOrderCntList[j][0] = r.field_order_cnt[0];
        pp.FieldOrderCntList[j][1] = r.field_order_cnt[1];
        pp.FrameNumList[j] = r.frame_idx;
        // Each entry takes two bits, the lower for the top field and the upper for the bottom:
        // entry 3 with both fields marked gives 3 << 6, or 0xC0.
        pp.UsedForReferenceFlags |= uint32_t((r.top_is_reference ? 1 : 0) | (r.bottom_is_reference ? 2 : 0)) << (2 * j);
    }
    DXVA_Qmatrix_H264 qm;
    std::memcpy(qm.bScalingLists4x4, p.scaling_lists_4x4, sizeof(qm.bScalingLists4x4));
    std::memcpy(qm.bScalingLists8x8, p.scaling_lists_8x8, sizeof(qm.bScalingLists8x8));
    std::vector<DXVA_Slice_H264_Long> records;
    // Only location and size are known for these units. The other long-form fields may stay zero
    // because DecodePicture reads them only when the source is kLong.
    for (const DXVA_Slice_H264_Short& unit : units) {
        DXVA_Slice_H264_Long s{};
        s.BSNALunitDataLocation = unit.BSNALunitDataLocation;
        s.SliceBytesInBuffer = unit.SliceBytesInBuffer;
        records.push_back(s);
    }
    // Neither a two-view buffer nor the DXVA1 flag is passed, so a second-view picture from this
    // path ends as unknown in DecodePicture.
    DecodePicture(target, pp, &qm, records, Source::kHost, bitstream, bytes, check, unknown);
}

// Runs one picture from its slice units to its marking. A return before BeginPicture gives the
// picture up: nothing is marked, copied out or counted. Once BeginPicture has run, a bad slice
// only leaves the slice loop, so EndPicture and the bookkeeping after it still happen.
void AccelEmulator::DecodePicture(int32_t target, const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm,
                                  const std::vector<DXVA_Slice_H264_Long>& records, Source source,
                                  const uint8_t* bitstream, uint32_t bitstream_size, const EmulatorCheck& check,
                                  const EmulatorUnknown& unknown, const uint8_t* two_view, bool dxva1) {
    const uint32_t count = uint32_t(records.size());
    // The target indexes surfaces_ and the first unit is read without another test, so a target
    // out of range or an empty record list ends here.
    if (target < 0 || uint32_t(target) >= surfaces_.size() || count == 0) return;
    const bool long_form = source == Source::kLong;

    // The slice units, as the slice control places them.
    std::vector<SliceUnit> units;
    for (uint32_t i = 0; i < count; ++i) {
        const DXVA_Slice_H264_Long& s = records[i];
        // The sum is made in 64 bits, since a location near the top of the 32-bit range plus a
        // size could wrap to a small number and pass the bound.
        const uint64_t end = uint64_t(s.BSNALunitDataLocation) + s.SliceBytesInBuffer;
        uint32_t header = 0;
        // The range is tested first; only then may FindNalHeader read the bytes.
        if (end > bitstream_size || !FindNalHeader(bitstream + s.BSNALunitDataLocation, s.SliceBytesInBuffer, &header))
            return;  // the protocol and slice-control checks have said so
        SliceUnit u;
        u.nal_offset = s.BSNALunitDataLocation + header;
        // A header byte of 0x65 gives type 5 with nal_ref_idc 3.
        const uint8_t nal = bitstream[u.nal_offset];
        u.nal_type = nal & 31u;
        u.nal_ref_idc = (nal >> 5) & 3u;
        // Only types 1, 5 and 20 go further. One slice of another type gives up the whole picture,
        // as unknown and not as a failure.
        if (u.nal_type != 1 && u.nal_type != 5 && u.nal_type != 20) {
            unknown("slice " + Num(i) + " of NAL unit type " + Num(u.nal_type) + " is not decoded");
            return;
        }
        u.idr = u.nal_type == 5;
        uint32_t first = u.nal_offset + 1;
        if (u.nal_type == 20) {
            // nal_unit_header_mvc_extension(): non_idr_flag, view_id, anchor_pic_flag.
            if (!check(end > first + 3, "slice " + Num(i) + ": a type-20 unit without its extension")) return;
            // With x[1] = 0 and x[2] = 0x44 the view_id is 1 and the anchor flag is set. View ids
            // are reduced to 0 for the base view and 1 for any other, which is also the index into
            // views_.
            const uint8_t* x = bitstream + first;
            u.idr = (x[0] & 0x40) == 0;
            u.view = (uint32_t(x[1]) << 2 | x[2] >> 6) != 0 ? 1u : 0u;
            u.anchor = (x[2] & 0x04) != 0;
            first += 3;
        }
        // n leaves out the three extension bytes, so the RBSP starts at the slice header for each
        // NAL unit type.
        const uint32_t n = uint32_t(end - first);
        // This size starts right after the NAL header byte and takes in the extension, because
        // EscapesBefore scans from there when it turns a bit position into a sent offset.
        u.escaped_size = uint32_t(end - u.nal_offset - 1);
        u.rbsp.resize(n);
        // Removing escapes never lengthens the data, so n bytes are room enough and the returned
        // length trims the buffer.
        u.rbsp.resize(RemoveEmulationPrevention(bitstream + first, n, u.rbsp.data(), n));
        while (!u.rbsp.empty() && u.rbsp.back() == 0) u.rbsp.pop_back();  // padding, cabac_zero_words
        units.push_back(std::move(u));
    }
    // The first unit speaks for the picture; the loop below holds the others to its view and its
    // IDR state.
    const uint32_t view = units[0].view;
    for (const SliceUnit& u : units)
        if (!check(u.view == view && u.idr == units[0].idr,
                   "the picture's slices are of two views, or IDR and not IDR, in one picture"))
            return;
    ViewState& vs = views_[view];
    // A second view's inter-view reference: the base view of its access unit.
    const int32_t inter_view = view ? base_surface_ : -1;
    // base_surface_ is set when a view 0 picture has been finished, so the base view must be
    // decoded before the second view that refers to it.
    if (view && inter_view < 0) {
        unknown("a second-view picture whose base view the emulator was not sent");
        return;
    }
    if (view && dxva1) {
        unknown("a second-view picture through DXVA1, which sends it no inter-view reference");
        return;
    }
    InterViewLists inter_view_lists;
    if (view) {
        // Long slice control may go on without this knowledge, since its reference lists show
        // where the base view stands. The other forms have no such lists, and without the counts
        // the initial lists cannot be built.
        inter_view_lists = InterViewListsOf(pp, two_view, units[0].anchor, source, check);
        if (!inter_view_lists.known && !long_form) {
            unknown("a second-view picture: no buffer says which of its lists hold the inter-view reference");
            return;
        }
    }

    // The first slice's PPS id names the rebuilt PPS.
    StreamReader rd{};
    // The first header is read in two steps. The PPS id comes first because the parameter sets are
    // rebuilt under it, and the same reader then goes on from where the ids ended.
    rd.start = units[0].rbsp.data();
    rd.length = uint32_t(units[0].rbsp.size());
    ExpGolomb_Parser::InitReader(&rd);
    SliceStartKeys ids{};
    // An id out of range would name a PPS that cannot exist, so it is refused before Prepare uses
    // it.
    if (!ReadSliceHeaderIds(&rd, &ids) || ids.pic_parameter_set_id >= kMaxPpsCount) return;
    if (!check(Prepare(pp, qm, ids.pic_parameter_set_id),
               "the picture parameters give no parameter sets the emulator can decode with"))
        return;

    // The IDR state and nal_ref_idc come from the NAL header. They must be set before the
    // remaining fields are read, because an IDR slice header contains a field that others lack.
    SliceStartKeys keys = ids;
    keys.idr = units[0].idr;
    keys.nal_ref_idc = uint8_t(units[0].nal_ref_idc);
    if (!check(ReadSliceStartFields(&rd, SliceKeysOf(sps_), SliceKeysOf(pps_), &keys),
               "slice 0: its header cannot be read with the picture parameters"))
        return;
    // Called for non-reference pictures too, since each picture's order count is derived from
    // state the preceding ones leave behind.
    CheckOrderCounts(vs, keys, pp, check, unknown);

    Surface& cur = surfaces_[size_t(target)];
    const bool field = GetBits(pp.wBitFields, PicParamsBits::field_pic_flag);
    // 0 is a frame, 1 a top field and 2 a bottom field. The same numbers serve as the field's bit
    // in the reference masks.
    const uint32_t structure = field ? (pp.CurrPic.AssociatedFlag() ? 2u : 1u) : 0u;
    StandalonePicture w;
    w.structure = structure;
    w.top_poc = pp.CurrFieldOrderCnt[0];
    w.bottom_poc = pp.CurrFieldOrderCnt[1];
    w.frame_num = pp.frame_num;
    w.idr = units[0].idr;
    w.nal_ref_idc = units[0].nal_ref_idc;
    // A second field: the frame's other field was the last picture decoded into the surface.
    const uint32_t part = structure == 0 ? 3u : structure;
    // If the surface holds only a top field, fields is 1, and a bottom field arrives with part 2:
    // 3 ^ 2 is 1, so it completes the frame. After that fields is 3, and the next field into this
    // surface begins a new frame.
    w.second_field = field && cur.decoded && !cur.frame_coded && cur.fields == (3u ^ part) && cur.view == view;
    if (w.second_field) {
        // The first field's count stays the frame's.
        if (structure == 1) w.bottom_poc = cur.bottom_poc;
        if (structure == 2) w.top_poc = cur.top_poc;
    }

    // An IDR picture has no references; what the marking held goes with it.
    if (!w.idr) CheckMarking(vs, view, inter_view, pp, check);

    // The references RefFrameList names, with the identity their pictures had here.
    int32_t position_of_surface[128];
    // One slot for each value a 7-bit index can take, with -1 for a surface RefFrameList does not
    // name. Slice lists are later resolved through this table.
    for (int32_t& p : position_of_surface) p = -1;
    for (int i = 0; i < 16; ++i) {
        const DXVA_PicEntry_H264 e = pp.RefFrameList[i];
        if (e.bPicEntry == kNoEntry) continue;
        const uint32_t s = e.Index7Bits();
        if (!check(s < surfaces_.size(), "RefFrameList[" + Num(i) + "] names surface " + Num(s) +
                                             " beyond the surfaces"))
            continue;
        // Noted before the entry is judged, so that a slice list naming the surface still resolves
        // when the entry turns out wrong or unknown. If two entries name one surface, the later
        // position stays.
        position_of_surface[s] = i;
        Surface& ref = surfaces_[s];
        if (int32_t(s) == target && w.second_field) continue;  // the first field of this frame
        // Nothing is known of such a surface, so it takes the order counts the buffers claim and
        // counts as having both fields. The slices can then still be decoded.
        if (!ref.decoded) {
            unknown("RefFrameList[" + Num(i) + "] names surface " + Num(s) + ", which no picture was decoded into");
            SetStandaloneIdentity(ref.entry, pp.FieldOrderCntList[i][0], pp.FieldOrderCntList[i][1], true);
            continue;
        }
        if (!check(ref.view == view || int32_t(s) == inter_view,
                   "RefFrameList[" + Num(i) + "] names surface " + Num(s) + ", a picture of the other view" +
                       (view ? " that is not the base view of the access unit" : "")))
            continue;
        // The inter-view reference is the base view's picture by its surface, whatever the
        // frame_num its own view gave it.
        if (!e.AssociatedFlag() && pp.FrameNumList[i] != ref.frame_num && int32_t(s) != inter_view) {
            // A short-term frame the surface does not hold: one decoded elsewhere is a wrong
            // entry; one never sent (a frame_num gap, a dropped picture) cannot be judged.
            const std::map<uint32_t, uint32_t>& decoded = views_[ref.view].frame_num_surface;
            // The map tells two cases apart: a frame_num found here was decoded into another
            // surface and makes the entry wrong, while one not found was never decoded as a
            // reference in this view.
            const auto f = decoded.find(pp.FrameNumList[i]);
            const std::string what = "RefFrameList[" + Num(i) + "] names surface " + Num(s) + ", which holds frame_num " +
                                     Num(ref.frame_num) + ", for frame_num " + Num(pp.FrameNumList[i]);
            if (f == decoded.end()) {
                unknown(what + ", which the emulator was never sent");
                SetStandaloneIdentity(ref.entry, pp.FieldOrderCntList[i][0], pp.FieldOrderCntList[i][1], true);
                continue;
            }
            // There is no continue after this failure: the surface keeps the identity it was
            // decoded with, and its order counts are compared as well.
            check(false, what + " (decoded into surface " + Num(f->second) + ")");
        }
        // The identity comes from the surface's own decoding and not from the sent counts, so a
        // wrong FieldOrderCntList value is reported without changing how this picture is
        // predicted.
        SetStandaloneIdentity(ref.entry, ref.top_poc, ref.bottom_poc, ref.frame_coded || ref.fields == 3);
        // The inter-view reference's order counts are judged whatever its marking.
        const uint32_t used = int32_t(s) == inter_view ? ref.fields : (pp.UsedForReferenceFlags >> (2 * i)) & 3u;
        // Only the fields in use are compared, so the count sent for a field without marking is
        // not judged.
        if (used & 1)
            check(pp.FieldOrderCntList[i][0] == ref.top_poc,
                  "FieldOrderCntList[" + Num(i) + "][0] is " + Num(pp.FieldOrderCntList[i][0]) + ", surface " +
                      Num(s) + "'s top field was decoded with " + Num(ref.top_poc));
        if (used & 2)
            check(pp.FieldOrderCntList[i][1] == ref.bottom_poc,
                  "FieldOrderCntList[" + Num(i) + "][1] is " + Num(pp.FieldOrderCntList[i][1]) + ", surface " +
                      Num(s) + "'s bottom field was decoded with " + Num(ref.bottom_poc));
        // The long-term state applies to the frame and to both field records, as a slice may refer
        // to any of the three; a surface without field records has null pointers here.
        const bool long_term = e.AssociatedFlag();
        for (PictureRecord* p : {ref.entry->frame, ref.entry->top_field, ref.entry->bottom_field})
            if (p) p->is_long_term = long_term;
    }
    // With long slice control a second view's RefFrameList ends with its inter-view
    // reference, which its lists name by surface or position.
    if (view && long_form && keys.slice_type % 5 != 2 &&
        !check(position_of_surface[inter_view] >= 0,
               "a second-view picture's RefFrameList leaves out the base view of its access unit"))
        return;

    // Comes after the reference loop, so the references already carry the order counts and
    // long-term state this picture uses.
    decoder_->BeginPicture(cur.entry, w);
    // units and records run in step: each record either gave one unit or ended the picture.
    for (size_t i = 0; i < units.size(); ++i) {
        const SliceUnit& u = units[i];
        const DXVA_Slice_H264_Long& s = records[i];
        const std::string name = "slice " + Num(int64_t(i));
        StandaloneLists lists;
        InterViewLists slice_inter_view = inter_view_lists;
        if (long_form) {
            for (int l = 0; l < 2; ++l) {
                for (int j = 0; j < 32; ++j) {
                    const DXVA_PicEntry_H264 e = s.RefPicList[l][j];
                    // A list ends at its first unused entry, so entries behind a hole are not
                    // taken over for decoding.
                    if (e.bPicEntry == kNoEntry) break;
                    int32_t surface = int32_t(e.Index7Bits());
                    int32_t position = position_of_surface[surface & 127];
                    // The private GUID puts a surface index in a list entry, and the other GUIDs
                    // put a position in RefFrameList there. With RefFrameList[3] naming surface 7,
                    // an entry of 3 stands for surface 7 in the second case.
                    if (!settings_.private_guid) {
                        position = surface < 16 ? surface : -1;
                        surface = position >= 0 && pp.RefFrameList[position].bPicEntry != kNoEntry
                                      ? int32_t(pp.RefFrameList[position].Index7Bits())
                                      : -1;
                    }
                    // An entry that resolves to nothing cuts the list short, keeping the pictures
                    // before it.
                    if (surface < 0 || size_t(surface) >= surfaces_.size() || position < 0) break;
                    // A list that names the base view holds the inter-view reference.
                    if (view && surface == inter_view && !inter_view_lists.known) slice_inter_view.in_list[l] = true;
                    DpbEntry* entry = surfaces_[size_t(surface)].entry;
                    // In a field picture the associated flag chooses the parity of the reference;
                    // in a frame picture the whole frame is used and the flag has no effect here.
                    PictureRecord* p = !field               ? entry->frame
                                       : e.AssociatedFlag() ? entry->bottom_field
                                                            : entry->top_field;
                    lists.pictures[l][j] = p;
                    // A list entry's own flag bit means bottom field, so the long-term state has
                    // to come from the RefFrameList entry it resolves to.
                    lists.long_term[l][j] = pp.RefFrameList[position].AssociatedFlag();
                    lists.counts[l] = j + 1;
                }
            }
        }
        // Parsing fills the decoder context that OwnLists and the comparisons below read, so a
        // failure here ends the slice loop.
        if (!check(decoder_->ParseSliceHeader(u.rbsp.data(), uint32_t(u.rbsp.size())) == 0,
                   name + ": its header does not parse with the picture parameters"))
            break;
        StandaloneLists own_lists;
        DXVA_PicEntry_H264 expected[2][32];
        // With long slice control the lists built here are only a yardstick, and the slice is
        // decoded over the lists that were sent. Without it they are written into lists itself and
        // become what the slice is decoded over.
        const bool own = OwnLists(pp, name, view, w.idr, slice_inter_view, long_form ? &own_lists : &lists, expected,
                                  check, unknown);
        // Short and host forms have no other lists to fall back on, so the remaining slices are
        // left out.
        if (!long_form && !own) break;
        const int32_t r = decoder_->DecodeSliceData(lists);
        check(r == 0, name + " does not decode over the references its buffers name");
        // What follows compares fields that only the long record has.
        if (!long_form) continue;

        // The long record against the emulator's own parse of the header.
        const DecoderThreadContext& c = decoder_->context();
        uint32_t bits = decoder_->header_bits();
        // CABAC data starts on a byte boundary, so a header of 37 bits is followed by slice_data()
        // at bit 40.
        if (c.active_pps && c.active_pps->entropy_coding_mode_flag) bits = (bits + 7) & ~7u;  // cabac_alignment_one_bit
        if (u.nal_type == 20) bits += 24;                                                     // counted from the header byte on, its extension's bytes too
        // The private GUID counts positions in the escaped bytes: bit 40 with one escape before it
        // is sent as 48. The other GUIDs count without the escapes and keep 40.
        const uint32_t offset =
            bits + (settings_.private_guid ? 8 * EscapesBefore(bitstream + u.nal_offset + 1, u.escaped_size, bits / 8) : 0);
        check(s.BitOffsetToSliceData == offset, name + ": BitOffsetToSliceData " + Num(s.BitOffsetToSliceData) +
                                                    ", slice_data() begins at bit " + Num(offset));
        check(s.NumMbsForSlice == 0 && s.wBadSliceChopping == 0,
              name + ": NumMbsForSlice or wBadSliceChopping not 0");
        check(s.slice_id == i, name + ": slice_id " + Num(s.slice_id));
        // The header's delta is recovered from the final value: a slice_qp of 30 with
        // pic_init_qp_minus26 of 2 gives a delta of 2.
        const int32_t qp_delta = c.slice_header->slice_qp - 26 - c.pic_init_qp_minus26;
        check(s.slice_qp_delta == qp_delta && s.slice_qs_delta == 0,
              name + ": slice_qp_delta " + Num(s.slice_qp_delta) + ", the header has " + Num(qp_delta));
        check(s.cabac_init_idc == c.cabac_init_idc, name + ": cabac_init_idc " + Num(s.cabac_init_idc) +
                                                        ", the header has " + Num(c.cabac_init_idc));
        // In slices that are not B the flag has no meaning and must be sent as 0.
        check(s.direct_spatial_mv_pred_flag == (c.slice_kind == kSliceB ? c.direct_spatial_mv_pred_flag : 0u),
              name + ": direct_spatial_mv_pred_flag differs from the header");
        // The parsed header holds the filter offsets doubled, while the record has the div2 form:
        // a filter_offset_a of 6 must be sent as 3.
        check(s.disable_deblocking_filter_idc == c.slice_header->disable_deblocking_filter_idc &&
                  s.slice_alpha_c0_offset_div2 == c.slice_header->filter_offset_a / 2 &&
                  s.slice_beta_offset_div2 == c.slice_header->filter_offset_b / 2,
              name + ": the deblocking fields differ from the header");
        // P slices take explicit weights from a flag and B slices from the value 1 of
        // weighted_bipred_idc; the value 2 derives the weights from order counts and has no table
        // to compare.
        const bool explicit_weights = c.active_pps && ((c.active_pps->weighted_pred_flag && c.slice_kind == kSliceP) ||
                                                       (c.active_pps->weighted_bipred_idc == 1 && c.slice_kind == kSliceB));
        const bool implicit_weights = c.active_pps && c.active_pps->weighted_bipred_idc == 2 && c.slice_kind == kSliceB;
        if (explicit_weights) {
            check(s.luma_log2_weight_denom == c.luma_log2_weight_denom &&
                      s.chroma_log2_weight_denom == c.chroma_log2_weight_denom,
                  name + ": the weight denominators differ from the header");
        } else if (implicit_weights) {
            // Implicit weights have no denominators in the slice header; the derivation in H.264
            // works with a fixed 5.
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
            // A wholly empty list is accepted if its count field is 0, since the adapter may be
            // sent a slice for which no reference was available.
            const bool empty = s.RefPicList[l][0].bPicEntry == kNoEntry;
            // The record stores the count less one, so 3 active references are sent as 2.
            check(empty ? sent == 0 : int32_t(sent) + 1 == active,
                  list + ": num_ref_idx_active_minus1 " + Num(sent) + ", the header has " + Num(active) + " active");
            // All 32 slots are looked at, not only the active ones, so both a hole below the
            // active count and an entry left over above it are found. The first wrong slot ends
            // the loop and gives one failure per list.
            for (int j = 0; j < 32; ++j) {
                const bool filled = s.RefPicList[l][j].bPicEntry != kNoEntry;
                if (!check(empty || filled == (j < active), list + " entry " + Num(j) +
                                                                (filled ? " is filled beyond" : " is missing within") +
                                                                " the active count"))
                    break;
            }
            // Entries up to the active count: the emulator's own list, picture and parity.
            for (int j = 0; own && !empty && j < active && j < 32; ++j) {
                // Resolved in the same way as for decoding, so that the comparison is between
                // surfaces even when the record holds positions.
                const DXVA_PicEntry_H264 e = s.RefPicList[l][j];
                int32_t surface = int32_t(e.Index7Bits());
                if (!settings_.private_guid)
                    surface = surface < 16 && pp.RefFrameList[surface].bPicEntry != kNoEntry
                                  ? int32_t(pp.RefFrameList[surface].Index7Bits())
                                  : -1;
                const DXVA_PicEntry_H264 want = expected[l][j];
                if (!check(e.bPicEntry != kNoEntry && surface == int32_t(want.Index7Bits()) &&
                               e.AssociatedFlag() == want.AssociatedFlag(),
                           list + " entry " + Num(j) + " names surface " + Num(surface) +
                               (e.AssociatedFlag() ? " (bottom)" : "") + ", the slice's list has surface " +
                               Num(want.Index7Bits()) + (want.AssociatedFlag() ? " (bottom)" : "")))
                    break;
            }
            if (!explicit_weights) continue;
            for (int j = 0; j < active && j < 32; ++j) {
                const int32_t* wt = c.pred_weights[l][j];
                const int32_t* of = c.pred_offsets[l][j];
                // The three components of an entry are gathered into one result, giving one check
                // per reference; in the record index 0 is the weight and index 1 the offset.
                bool same = true;
                for (int k = 0; k < 3; ++k)
                    same &= s.Weights[l][j][k][0] == wt[k] && s.Weights[l][j][k][1] == of[k];
                check(same, list + " entry " + Num(j) + ": the weights differ from the header");
            }
        }
    }
    const DecoderThreadContext& last = decoder_->context();
    // Remembered for the next picture of this view, where CheckOrderCounts resets the order-count
    // state. IDR and non-reference pictures carry no such operation and leave it false.
    vs.last_had_mmco5 = false;
    const DecRefPicMarking& marking = last.slice_header->syntax.marking;
    if (w.nal_ref_idc && !w.idr && marking.adaptive_ref_pic_marking_mode_flag)
        for (uint32_t k = 0; k < marking.count && k < kMaxSliceListOps; ++k)
            vs.last_had_mmco5 |= marking.ops[k].memory_management_control_operation == 5;
    // Runs before the target's record is updated, so when a second field refers to the first, the
    // surface is judged by the one field it held until now.
    CheckPictureFields(pp, source != Source::kHost, last.picture_kind == kSliceI, inter_view, check, unknown);
    const int32_t done = decoder_->EndPicture();
    // A 1920x1088 frame has 120 * 68 = 8160 macroblocks and each of its fields 4080. Fewer decoded
    // means that slices are missing or broke off.
    const uint32_t mbs = (pp.wFrameWidthInMbsMinus1 + 1u) * (pp.wFrameHeightInMbsMinus1 + 1u) / (field ? 2 : 1);
    check(uint32_t(done) == mbs, "the slices decode " + Num(done) + " of the picture's " + Num(mbs) + " macroblocks");

    cur.decoded = true;
    if (structure == 0) {
        cur.fields = 3;
        cur.frame_coded = true;
    } else {
        // A first field replaces whatever the surface held before, while a second one completes
        // the frame.
        cur.fields = w.second_field ? 3u : part;
        cur.frame_coded = false;
    }
    // Order counts and view are stored before MarkPicture is called, because it reads both from
    // the surface.
    cur.top_poc = w.top_poc;
    cur.bottom_poc = w.bottom_poc;
    cur.frame_num = w.frame_num;
    cur.view = view;
    MarkPicture(vs, uint32_t(target), structure, w.second_field, last.slice_header->syntax, w.nal_ref_idc, w.idr,
                pp.num_ref_frames, pp.log2_max_frame_num_minus4 + 4u);
    std::map<uint32_t, uint32_t>& frame_num_surface = vs.frame_num_surface;
    // The map names the surface of each reference picture by frame_num, separately for each view;
    // an IDR picture starts its own view afresh.
    if (w.idr) frame_num_surface.clear();
    // The target may have held an older picture of either view, so its old entries go first. Doing
    // this after the insertion below would also remove the new entry.
    for (ViewState& v : views_)
        for (auto it = v.frame_num_surface.begin(); it != v.frame_num_surface.end();)
            it = it->second == uint32_t(target) ? v.frame_num_surface.erase(it) : std::next(it);
    // Non-reference pictures are left out, as no RefFrameList entry may ask for them.
    if (w.nal_ref_idc) frame_num_surface[w.frame_num] = uint32_t(target);
    if (view == 0) base_surface_ = target;
    CopyPlanes(uint32_t(target));
    ++pictures_;
}

// Compares RefFrameList with the marking in both directions: each listed entry must be a
// reference, and each reference of this view must be listed. It runs before the picture is
// decoded, so it sees the marks the preceding pictures left.
void AccelEmulator::CheckMarking(ViewState& v, uint32_t view, int32_t inter_view, const DXVA_PicParams_H264& pp,
                                 const EmulatorCheck& check) {
    // A gap in frame_num infers frames that hold no surface before this picture: the
    // marking is not followed through them.
    const uint32_t max_frame_num = 1u << (pp.log2_max_frame_num_minus4 + 4u);
    // With a maximum of 16, a frame_num of 0 after 15 is in order and 2 after 15 is a gap. An
    // unchanged frame_num is allowed as well, for instance in a second field. Once lost, the
    // marking stays unknown until the view's next IDR picture.
    if (pp.frame_num != v.prev_ref_frame_num && pp.frame_num != (v.prev_ref_frame_num + 1) % max_frame_num)
        v.marking_known = false;
    if (!v.marking_known) return;
    std::vector<bool> listed(surfaces_.size(), false);
    for (int i = 0; i < 16; ++i) {
        const DXVA_PicEntry_H264 e = pp.RefFrameList[i];
        if (e.bPicEntry == kNoEntry || e.Index7Bits() >= surfaces_.size()) continue;
        const uint32_t s = e.Index7Bits();
        // The inter-view reference is marked by its own view; an entry of the other view
        // is judged where the entries are read.
        if (int32_t(s) == inter_view || surfaces_[s].view != view) continue;
        const RefPicFrame& m = surfaces_[s].mark;
        const std::string name = "RefFrameList[" + Num(i) + "] (surface " + Num(s) + ")";
        if (!check(m.reference != 0, name + " holds no reference by the emulator's marking")) continue;
        // Set as soon as a reference is found, so an entry with wrong flags is not reported a
        // second time as left out.
        listed[s] = true;
        const uint32_t used = (pp.UsedForReferenceFlags >> (2 * i)) & 3u;
        check(used == m.reference, "UsedForReferenceFlags of " + name + " are " + Num(used) +
                                       ", the emulator's marking has " + Num(m.reference));
        if (!check(e.AssociatedFlag() == (m.long_term != 0),
                   name + (e.AssociatedFlag() ? " is sent long-term" : " is sent short-term") +
                       ", the emulator's marking has it " + (m.long_term ? "long-term" : "short-term")))
            continue;
        // For a long-term entry this field carries the LongTermFrameIdx. Short-term values are
        // compared with the surface's frame_num in DecodePicture.
        if (e.AssociatedFlag())
            check(pp.FrameNumList[i] == m.LongTermFrameIdx, "FrameNumList[" + Num(i) + "] of long-term " + name +
                                                                " is " + Num(pp.FrameNumList[i]) +
                                                                ", its LongTermFrameIdx " + Num(m.LongTermFrameIdx));
    }
    // The other direction: a reference the marking still holds but the list does not name.
    for (size_t s = 0; s < surfaces_.size(); ++s)
        if (surfaces_[s].mark.reference && surfaces_[s].view == view && !listed[s])
            check(false, "surface " + Num(int64_t(s)) +
                             " holds a reference by the emulator's marking, RefFrameList "
                             "leaves it out");
}

// Applies the decoded picture's reference marking to the surfaces of its view. The marks are
// copied into a compact array, changed there by the H.264 marking functions and written back, so
// the result is what the next picture's CheckMarking expects.
void AccelEmulator::MarkPicture(ViewState& v, uint32_t target, uint32_t structure, bool second_field,
                                const SliceHeaderSyntax& header, uint32_t nal_ref_idc, bool idr,
                                uint32_t max_num_ref_frames, uint32_t log2_max_frame_num) {
    Surface& cur = surfaces_[target];
    // A new frame or first field clears the surface's old mark; a second field keeps it, since it
    // adds to the marking of the first.
    if (!second_field) cur.mark = RefPicFrame{};
    const uint32_t max_frame_num = 1u << log2_max_frame_num;
    const uint32_t frame_num = header.start.frame_num;
    if (!idr && frame_num != v.prev_ref_frame_num && frame_num != (v.prev_ref_frame_num + 1) % max_frame_num)
        v.marking_known = false;  // a gap in frame_num (CheckMarking)
    // After a gap only an IDR picture may go on, because it replaces the whole marking and so
    // makes it known again.
    if (!idr && !v.marking_known) return;
    // A non-reference picture changes no other mark and does not move prev_ref_frame_num.
    if (!nal_ref_idc) return;
    // The view: every surface of the picture's view the marking holds a reference in, and
    // the current frame.
    RefPicFrame frames[kMaxKitSurfacesForMarking];
    uint32_t surface_of[kMaxKitSurfacesForMarking];
    uint32_t n = 0, current = 0;
    for (uint32_t s = 0; s < surfaces_.size() && n < kMaxKitSurfacesForMarking; ++s) {
        // The target is taken in even without a mark, since the marking functions need the current
        // frame in the array; other surfaces enter only as references of the same view.
        if (s != target && (!surfaces_[s].mark.reference || surfaces_[s].view != cur.view)) continue;
        RefPicFrame f = surfaces_[s].mark;
        f.id = s;
        f.FieldOrderCnt[0] = surfaces_[s].top_poc;
        f.FieldOrderCnt[1] = surfaces_[s].bottom_poc;
        if (s == target) {
            // The position in the compact array differs from the surface index as soon as a
            // surface is skipped, so it is noted here and surface_of leads back.
            current = n;
            f.frame_num = frame_num;
        }
        surface_of[n] = s;
        frames[n++] = f;
    }
    const RefPicView view{frames, n};
    RefMarkingPicture pic{};
    pic.picture.structure = structure;
    pic.picture.frame_num = frame_num;
    pic.picture.MaxFrameNum = max_frame_num;
    pic.current = current;
    pic.max_num_ref_frames = max_num_ref_frames;
    const DecRefPicMarking& m = header.marking;
    bool long_term = false;
    uint32_t long_term_idx = 0;
    // Set before the marking is applied, because an operation 5 must be able to overwrite it with
    // 0.
    v.prev_ref_frame_num = frame_num;
    if (idr) {
        MarkIdrPicture(view, pic, m.long_term_reference_flag != 0, &v.marking_state);
        long_term = m.long_term_reference_flag != 0;
        v.marking_known = true;
    } else if (m.adaptive_ref_pic_marking_mode_flag) {
        // The operation count is limited to the size of the array that holds them.
        const RefMarkingOutcome o = ApplyMemoryManagement(view, pic, m.ops, std::min(m.count, kMaxSliceListOps),
                                                          RefMarkingPolicy{}, &v.marking_state);
        long_term = o.current_long_term;
        long_term_idx = o.current_long_term_frame_idx;
        // After operation 5 the picture counts as having frame_num 0, so the following one may
        // have 0 or 1 without making a gap.
        if (o.mmco5) v.prev_ref_frame_num = 0;
    } else if (!(second_field && frames[current].reference)) {
        // Not reached for the second field of a frame whose first field is already a reference:
        // the frame has its place, and sliding again would push out one more reference.
        SlidingWindow(view, pic, RefMarkingPolicy{});
    }
    const uint8_t part = structure == 0 ? kRefBothBits : uint8_t(structure);
    RefPicFrame& f = frames[current];
    // Added only after the other frames were treated, and by OR, so a top field (1) followed by
    // its bottom field (2) ends as 3.
    f.reference |= part;
    if (long_term) {
        f.long_term |= part;
        f.LongTermFrameIdx = long_term_idx;
    }
    // Each frame in the array is written back, including those that just lost their reference
    // marking; they would otherwise stay references on their surfaces.
    for (uint32_t k = 0; k < n; ++k) {
        RefPicFrame& mark = surfaces_[surface_of[k]].mark;
        mark = frames[k];
        mark.id = surface_of[k];
    }
}

// Derives the picture's order counts from the first slice header and compares them with the sent
// ones. The state in v moves on with each call, so it must be called once per picture and in
// decoding order.
void AccelEmulator::CheckOrderCounts(ViewState& v, const SliceStartKeys& keys, const DXVA_PicParams_H264& pp,
                                     const EmulatorCheck& check, const EmulatorUnknown& unknown) {
    // The reset belongs to the previous picture, but it is applied here because that picture's own
    // counts had to be compared before it.
    if (v.last_had_mmco5) ResetPocAfterMmco5(&v.poc_state, int32_t(v.last_structure), v.last_counts);
    v.last_had_mmco5 = false;
    // An IDR picture needs nothing from earlier ones, so from here on the derived counts can be
    // relied on.
    if (keys.idr) {
        v.poc_state = PocState{};
        v.poc_known = true;
    }
    const PocSliceFields fields = {int32_t(keys.frame_num),
                                   keys.field_pic_flag,
                                   keys.bottom_field_flag,
                                   int32_t(keys.pic_order_cnt_lsb),
                                   keys.delta_pic_order_cnt_bottom,
                                   {keys.delta_pic_order_cnt[0], keys.delta_pic_order_cnt[1]},
                                   keys.idr,
                                   keys.nal_ref_idc};
    // Starts from the last counts, so in a field picture the other parity has a value for the
    // message even if it is not computed.
    PicOrderCounts counts = v.last_counts;
    if (ComputePoc(sps_, fields, &v.poc_state, &counts) < 0) return;
    v.last_counts = counts;
    v.last_structure = keys.field_pic_flag ? 1u + keys.bottom_field_flag : 0u;
    // Type 1 counts depend on offsets in the SPS which the DXVA picture parameters do not carry,
    // so the derived result is not compared.
    if (sps_.pic_order_cnt_type == 1) return;
    const bool top = !keys.field_pic_flag || !keys.bottom_field_flag;
    const bool bottom = !keys.field_pic_flag || keys.bottom_field_flag;
    // A field picture is compared in its own parity only; a frame must match in both.
    const bool same = (!top || pp.CurrFieldOrderCnt[0] == counts.top) && (!bottom || pp.CurrFieldOrderCnt[1] == counts.bottom);
    const std::string what = "CurrFieldOrderCnt (" + Num(pp.CurrFieldOrderCnt[0]) + ", " + Num(pp.CurrFieldOrderCnt[1]) +
                             "), the slice headers give (" + Num(counts.top) + ", " + Num(counts.bottom) + ")";
    // Before the first IDR picture of a view the derived counts may start from a wrong base. A
    // difference is then only unknown, and a match is not counted as a check.
    if (v.poc_known)
        check(same, what);
    else if (!same)
        unknown(what + " after pictures the emulator was not sent");
}

// Groups the checks that need no decoded samples. The caller passes dxva as false for VDPAU
// pictures, whose converted parameters lack the fixed fields.
void AccelEmulator::CheckPictureFields(const DXVA_PicParams_H264& pp, bool dxva, bool intra_only, int32_t inter_view,
                                       const EmulatorCheck& check, const EmulatorUnknown& unknown) {
    if (dxva) CheckFixedFields(pp, check);
    // A picture without inter slices has no use for default reference counts, and both are
    // expected as 0.
    if (intra_only)
        check(pp.num_ref_idx_l0_active_minus1 == 0 && pp.num_ref_idx_l1_active_minus1 == 0,
              "an intra-only picture sends num_ref_idx_l0/l1_active_minus1 " + Num(pp.num_ref_idx_l0_active_minus1) +
                  "/" + Num(pp.num_ref_idx_l1_active_minus1));
    CheckReferenceFields(pp, inter_view, check, unknown);
}

void AccelEmulator::CheckFixedFields(const DXVA_PicParams_H264& pp, const EmulatorCheck& check) {
    const uint16_t b = pp.wBitFields;
    check(GetBits(b, PicParamsBits::chroma_format_idc) == 1 && GetBits(b, PicParamsBits::MbsConsecutiveFlag) == 1 &&
              GetBits(b, PicParamsBits::MinLumaBipredSize8x8Flag) == 1 &&
              !GetBits(b, PicParamsBits::residual_colour_transform_flag) &&
              !GetBits(b, PicParamsBits::sp_for_switch_flag),
          "wBitFields: chroma_format_idc, MbsConsecutiveFlag, MinLumaBipredSize8x8Flag, "
          "residual_colour_transform_flag or sp_for_switch_flag not as always sent");
    check(pp.bit_depth_luma_minus8 == 0 && pp.bit_depth_chroma_minus8 == 0 && pp.Reserved16Bits == 0 &&
              pp.ContinuationFlag == 1,
          "bit depths, Reserved16Bits or ContinuationFlag not as always sent");
    // Frames a gap in frame_num inferred: short-term entries of the list, nothing else.
    for (int i = 0; i < 16; ++i)
        if (pp.NonExistingFrameFlags & (1u << i))
            check(pp.RefFrameList[i].bPicEntry != kNoEntry && !pp.RefFrameList[i].AssociatedFlag(),
                  "NonExistingFrameFlags marks RefFrameList[" + Num(i) + "], not a short-term frame");
    // On an AMD adapter only the top bit of one vendor byte is required and its other bits are
    // free; elsewhere both bytes must be zero.
    if (settings_.amd_adapter)
        check((pp.Reserved8BitsB & 0x80) != 0, "Reserved8BitsB lacks AMD's 0x80");
    else
        check(pp.Reserved8BitsA == 0 && pp.Reserved8BitsB == 0, "vendor bytes Reserved8BitsA/B not 0 for this adapter");
}

// Judges the marking flags against the fields the surfaces hold. Unlike CheckMarking it does not
// need known marking state, so it still works after a gap in frame_num.
void AccelEmulator::CheckReferenceFields(const DXVA_PicParams_H264& pp, int32_t inter_view,
                                         const EmulatorCheck& check, const EmulatorUnknown& unknown) {
    for (int i = 0; i < 16; ++i) {
        const DXVA_PicEntry_H264 e = pp.RefFrameList[i];
        if (e.bPicEntry == kNoEntry || e.Index7Bits() >= surfaces_.size()) continue;
        const Surface& s = surfaces_[e.Index7Bits()];
        const uint32_t used = (pp.UsedForReferenceFlags >> (2 * i)) & 3u;
        const std::string name = "RefFrameList[" + Num(i) + "] (surface " + Num(e.Index7Bits()) + ")";
        if (!s.decoded) continue;                                          // counted as unknown already
        if (int32_t(e.Index7Bits()) == inter_view && used == 0) continue;  // a base view not kept for reference
        // A surface that holds only a top field has fields 1; flags of 3 leave 3 & ~1 = 2, a
        // bottom field that was never decoded here.
        if ((used & ~s.fields) != 0) {
            unknown(name + " marks a field the emulator never decoded into the surface");
            continue;
        }
        check(used != 0, name + " is marked for reference in neither field");
    }
}

// Finds which lists of a second-view picture take the inter-view reference. A separate two-view
// buffer comes first, then the short form's extra bytes; otherwise known stays false and the
// caller decides what that means.
AccelEmulator::InterViewLists AccelEmulator::InterViewListsOf(const DXVA_PicParams_H264& pp, const uint8_t* two_view,
                                                              bool anchor, Source source,
                                                              const EmulatorCheck& check) const {
    InterViewLists out;
    // The 16-bit values are little-endian and put together from bytes, which works at any
    // alignment.
    auto u16 = [](const uint8_t* b, uint32_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    if (two_view) {
        // The counts of the picture's view: anchor lists 0 and 1 at bytes 12 and 44,
        // non-anchor lists at 76 and 108.
        out.known = true;
        // Anchor and non-anchor pictures have separate reference counts, so the anchor flag of the
        // first slice selects the pair.
        out.in_list[0] = u16(two_view, anchor ? 12 : 76) > 0;
        out.in_list[1] = u16(two_view, anchor ? 44 : 108) > 0;
        return out;
    }
    // The positions below are byte offsets from the start of the picture parameters, hence the
    // view of the structure as bytes.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&pp);
    // The short form's two-view bytes in SliceGroupMap: views - 1 (230), the view (232),
    // then the inter-view references of lists 0 and 1 (counts at 235 and 236, surfaces
    // from 238 and 254).
    if (source != Source::kShort || u16(b, 230) == 0) return out;
    // A non-zero count at 230 means that the two-view bytes were filled in, so a list count of 0
    // is now a statement and not missing data.
    out.known = true;
    check(u16(b, 232) == 1, "a second-view picture's two-view bytes name view " + Num(u16(b, 232)));
    for (int l = 0; l < 2; ++l) {
        const uint32_t k = b[235 + l];
        // A list takes part when its count is non-zero, even if the surface it names fails the
        // check below.
        out.in_list[l] = k > 0;
        for (uint32_t j = 0; j < k && j < 16; ++j)
            check(int32_t(b[(l ? 254 : 238) + j]) == base_surface_,
                  "the two-view bytes name surface " + Num(b[(l ? 254 : 238) + j]) + " as list " + Num(l) +
                      "'s inter-view reference, the base view was decoded into " + Num(base_surface_));
    }
    return out;
}

// Builds the slice's reference lists from RefFrameList by the H.264 rules: initial order,
// inter-view reference, then the modifications of the header. The slice header must have been
// parsed, as kind, structure and counts come from the decoder context. It answers false only when
// a modification cannot be carried out.
bool AccelEmulator::OwnLists(const DXVA_PicParams_H264& pp, const std::string& name, uint32_t view, bool idr,
                             const InterViewLists& inter_view, StandaloneLists* out,
                             DXVA_PicEntry_H264 expected[2][32], const EmulatorCheck& check,
                             const EmulatorUnknown& unknown) {
    const DecoderThreadContext& c = decoder_->context();
    // Filled with the unused value, so slots beyond the built lists do not look like surface 0.
    std::memset(expected, 0xFF, 2 * 32 * sizeof(DXVA_PicEntry_H264));
    if (c.slice_kind == kSliceI) return true;
    // The view: every frame of the picture's view RefFrameList marks, with what the
    // picture parameters say of it (none for an IDR picture of a second view, whose lists
    // hold its inter-view reference only).
    RefPicFrame frames[16] = {};
    uint32_t surface_of[16] = {};
    uint32_t n = 0;
    for (int i = 0; i < 16 && !idr; ++i) {
        const DXVA_PicEntry_H264 e = pp.RefFrameList[i];
        const uint8_t used = uint8_t((pp.UsedForReferenceFlags >> (2 * i)) & 3u);
        // Entries without marking take no part in the initial lists; this includes a base view
        // that is sent only for inter-view use.
        if (e.bPicEntry == kNoEntry || !used || e.Index7Bits() >= surfaces_.size()) continue;
        if (surfaces_[e.Index7Bits()].view != view) continue;
        RefPicFrame& f = frames[n];
        f.id = e.Index7Bits();
        // FrameNumList holds one of two numbers depending on the flag, and the one that does not
        // apply is set to 0.
        f.frame_num = e.AssociatedFlag() ? 0 : pp.FrameNumList[i];
        f.LongTermFrameIdx = e.AssociatedFlag() ? pp.FrameNumList[i] : 0;
        f.FieldOrderCnt[0] = pp.FieldOrderCntList[i][0];
        f.FieldOrderCnt[1] = pp.FieldOrderCntList[i][1];
        // A frame with both fields marked counts by the smaller order count, so (8, 9) sorts as 8;
        // with one field marked, that field's count is used.
        f.PicOrderCnt = used == kRefBothBits ? std::min(f.FieldOrderCnt[0], f.FieldOrderCnt[1])
                                             : f.FieldOrderCnt[used == kRefTopBit ? 0 : 1];
        f.DOC = 0;
        f.reference = used;
        f.long_term = e.AssociatedFlag() ? used : 0;
        // Links the compact index n to its surface. List entries name frames by that index, and
        // skipped RefFrameList entries make the two differ.
        surface_of[n++] = e.Index7Bits();
    }
    const RefPicView ref_view{frames, n};
    RefCurrentPicture cur{};
    cur.structure = c.structure;
    cur.frame_num = c.frame_num;
    // Frame numbers wrap at this value: a log2_max_frame_num_minus4 of 0 gives 16.
    cur.MaxFrameNum = 1u << (pp.log2_max_frame_num_minus4 + 4);
    cur.PicOrderCnt = c.this_poc;
    cur.DOC = 1;
    const RefListPolicy policy;  // H.264's own rules
    // A conforming stream names no missing picture; the decoder drops a picture that does.
    RefListPolicy modification = policy;
    modification.missing_picture_fails = true;
    const bool b = c.slice_kind == kSliceB;
    RefPicLists own_lists;
    RefPicLists* own = &own_lists;
    InitRefPicLists(ref_view, cur, b, policy, own);
    // A second view's inter-view reference follows the pictures of its own view in each
    // list that holds it, when the list has room below its active count.
    for (int l = 0; view && l < (b ? 2 : 1); ++l) {
        // No room below the active count means the initial list is already full, and the
        // inter-view reference can then enter only through a modification. The cast comes after
        // the limit at 0, so a negative count cannot turn into a huge one.
        if (!inter_view.in_list[l] || own->count[l] >= uint32_t(std::max(c.num_ref_idx_active[l], 0)) ||
            own->count[l] >= kRefListLength)
            continue;
        // The reference takes the parity of the current picture, because a field refers to the
        // same field of the base view.
        own->entry[l][own->count[l]++] = {kInterViewRef, uint8_t(c.structure), 0};
    }
    for (int l = 0; l < (b ? 2 : 1); ++l) {
        const RefPicListModification& m = c.slice_header->syntax.modification[l];
        if (!m.ref_pic_list_modification_flag) continue;
        // One slot more than the longest list of operations, for the end mark.
        uint32_t idc[kMaxSliceListOps + 1], value[kMaxSliceListOps + 1] = {};
        const uint32_t ops = std::min(m.count, kMaxSliceListOps);
        for (uint32_t k = 0; k < ops; ++k) {
            const RefPicListModificationOp& op = m.ops[k];
            idc[k] = op.modification_of_pic_nums_idc;
            // The operation decides what its value means: 2 is a long-term picture number, 4 and
            // above a view index difference, and the rest a picture number difference.
            value[k] = idc[k] == 2 ? op.long_term_pic_num : idc[k] >= 4 ? op.abs_diff_view_idx_minus1
                                                                        : op.abs_diff_pic_num_minus1;
        }
        // 3 is the end mark of the H.264 syntax; ModifyRefPicList gets no length of the arrays.
        idc[ops] = 3;
        if (ModifyRefPicList(ref_view, cur, modification, own->entry[l], uint32_t(c.num_ref_idx_active[l]), idc,
                             value, view != 0) != 0) {
            const std::string what = name + ": list " + Num(l) + " cannot be modified as its header says over RefFrameList";
            // The same event is judged by adapter: on AMD it is a failure, as such a picture
            // should not arrive there, and elsewhere it is only unknown.
            if (settings_.amd_adapter)
                check(false, what + " (a dropped picture executed on an AMD adapter)");
            else
                unknown(what + " (a dropped picture, which adapters not AMD's may be given)");
            return false;
        }
        own->count[l] = std::max(own->count[l], uint32_t(c.num_ref_idx_active[l]));
    }
    for (int l = 0; l < (b ? 2 : 1); ++l) {
        // A negative count becomes 0 before the cast, and the upper limit keeps j inside the
        // arrays.
        const uint32_t active = std::min(uint32_t(std::max(c.num_ref_idx_active[l], 0)), kMaxActiveRefs);
        // A list shorter than its active count repeats its last entry (an empty one stays
        // empty), as the long slice control sends it.
        if (own->entry[l][0].frame != kNoRefFrame) RepeatLastRefEntry(own->entry[l], active);
        for (uint32_t j = 0; j < active; ++j) {
            const RefListEntry e = own->entry[l][j];
            // The inter-view reference has no place in the compact array; it stands for the
            // surface the base view was last decoded into.
            const bool base = e.frame == kInterViewRef && view && base_surface_ >= 0;
            // An index that is neither a frame of the array nor the base view marks the end of the
            // list, and what was written up to here stays.
            if (e.frame >= n && !base) break;
            const uint32_t surface = base ? uint32_t(base_surface_) : surface_of[e.frame];
            DpbEntry* entry = surfaces_[surface].entry;
            out->pictures[l][j] = e.structure == kRefTopField      ? entry->top_field
                                  : e.structure == kRefBottomField ? entry->bottom_field
                                                                   : entry->frame;
            // The base view's picture is long-term when its own view's marking made it so.
            const uint32_t part = e.structure == kRefTopField ? 1u : e.structure == kRefBottomField ? 2u
                                                                                                    : 3u;
            out->long_term[l][j] = base ? (surfaces_[surface].mark.long_term & part) != 0 : IsLongTermEntry(ref_view, e);
            out->counts[l] = int32_t(j + 1);
            // Written as a surface index with the bottom flag, so entries of the long record can
            // be compared with it once they are resolved to surfaces.
            expected[l][j] = DXVA_PicEntry_H264::Make(surface, e.structure == kRefBottomField);
        }
    }
    return true;
}
