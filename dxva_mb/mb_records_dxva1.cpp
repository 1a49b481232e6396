/*
 * Turns one parsed macroblock into DXVA1 control records appended to a luma and a chroma stream.
 * Measuring and writing both start from the same reduced view of the macroblock, in which an
 * undecoded one is already replaced, so the sizes measured are the sizes written. An intra
 * macroblock gives one luma record per prediction block and a single chroma record; an inter one
 * gives a luma and a chroma record per partition. The previous-intra flag passes from one
 * macroblock to the next through the caller's variable, so the order of calls matters. The parsed
 * picture is only read.
 */
#include "dxva_mb/mb_records_dxva1.h"

#include <cstring>

#include "dxva/surface_record.h"
#include "mb/implicit_weights.h"

namespace {

// clang-format off
// Positions (y << 4 | x) of the 4x4 blocks in decoding order, and of the 8x8 blocks.
constexpr uint8_t kBlockPosition[16] = {0x00, 0x04, 0x40, 0x44, 0x08, 0x0C, 0x48, 0x4C,
                                        0x80, 0x84, 0xC0, 0xC4, 0x88, 0x8C, 0xC8, 0xCC};
constexpr uint8_t kQuadrantPosition[4] = {0x00, 0x08, 0x80, 0x88};
// clang-format on

constexpr uint32_t kInterCopy = 0xF0F008;

bool Avail(uint32_t mask, uint32_t bit) { return (mask >> bit) & 1; }

// The DC codes by which neighbours serve: both, neither, left only, top only.
uint8_t DcCode(bool left, bool top, const uint8_t codes[4]) {
    // The order of the four codes is fixed by this chain: index 0 both, 1 neither, 2 left only, 3
    // top only. Each code table passed in has to follow it.
    return left && top ? codes[0] : !left && !top ? codes[1]
                                : left            ? codes[2]
                                                  : codes[3];
}
constexpr uint8_t kDcNxN[4] = {3, 10, 11, 12};

// A macroblock as the records describe it: one no slice decoded stands in as an inter
// copy or intra DC in the slice before it.
struct MbView {
    uint32_t descriptor;
    uint32_t cbp;
    // For a substituted macroblock this is the slice it was lent, or -1 when the picture has no
    // decoded macroblock at all.
    int32_t slice;
    bool substituted;
};

// Walks back from the address first, so the preceding slice wins. Later addresses are tried only
// when nothing before was decoded, as when the start of the picture is lost.
int32_t SliceNear(const HostMbPicture& p, uint32_t a) {
    for (uint32_t i = a; i-- > 0;)
        if (p.slice_number[i] >= 0) return p.slice_number[i];
    for (uint32_t i = a + 1; i < p.MbCount(); ++i)
        if (p.slice_number[i] >= 0) return p.slice_number[i];
    return -1;
}

// Null for -1 and for a number past the table, so callers test the pointer and not the number.
const AccelSliceHeaderRecord* SliceOf(const Dxva1MbInput& in, int32_t slice) {
    return slice >= 0 && uint32_t(slice) < in.slice_count ? in.slices[slice] : nullptr;
}

// The inter copy is chosen only when the borrowed slice really has a first list 0 picture, which
// is what lets WriteInter read that entry without testing it again. Otherwise the macroblock
// becomes Intra_16x16. Either way the coded block pattern is 0, so an inter copy claims no
// residual.
MbView ViewOf(const Dxva1MbInput& in, uint32_t a) {
    const HostMbPicture& p = *in.picture;
    const MbPosition pos = MbPositionOf(p, a);
    const int32_t s = p.slice_number[a];
    if (s >= 0) return {p.descriptors[MbTableRow(p, pos.y) * p.descriptor_stride + pos.x], p.cbp[a], s, false};
    const int32_t near = SliceNear(p, a);
    const AccelSliceHeaderRecord* h = SliceOf(in, near);
    const bool list0 = h && h->list_length[0] > 0 && h->ref_pictures[0][0];
    const uint32_t field = p.structure != 0 ? uint32_t(kMbField) : 0u;
    return {(list0 ? kInterCopy : kMbIntra16x16) | field, 0, near, true};
}

// One inter partition: its quadrant (for lists and references), position and size.
struct Partition {
    uint32_t quadrant;
    uint32_t x, y, w, h;  // luma samples inside the macroblock
};

// Fills out in the order the records are written and returns the count, 1 to 16. The quadrant
// stored is the one whose list use and reference index speak for the whole partition: 2 for the
// lower 16x8 half, 1 for the right 8x16 half.
uint32_t Partitions(const MbView& m, uint32_t sub_mb_codes, Partition out[16]) {
    const uint32_t d = m.descriptor;
    if (m.substituted || (d & kMbPart16x16)) {
        out[0] = {0, 0, 0, 16, 16};
        return 1;
    }
    if (d & kMbPart16x8) {
        out[0] = {0, 0, 0, 16, 8}, out[1] = {2, 0, 8, 16, 8};
        return 2;
    }
    if (d & kMbPart8x16) {
        out[0] = {0, 0, 0, 8, 16}, out[1] = {1, 8, 0, 8, 16};
        return 2;
    }
    uint32_t n = 0;
    for (uint32_t q = 0; q < 4; ++q) {
        uint32_t c = (sub_mb_codes >> (8 * q)) & 0xFF;
        // A quadrant without one vector for its 8x8 (direct prediction that did not
        // resolve to one) goes as its four 4x4 blocks.
        if (!(c & (kSub8x4 | kSub4x8 | kSub4x4)) && !MbQuadrantWhole(d, q)) c = kSub4x4;
        // A 4x4 split sets both flags and gives four blocks, 8x4 or 4x8 sets one and gives two.
        // For example 8x4 in quadrant 3 yields (8, 8) and (8, 12), each 8 wide and 4 high.
        const bool rows = (c & (kSub8x4 | kSub4x4)) != 0, cols = (c & (kSub4x8 | kSub4x4)) != 0;
        const uint32_t h = rows ? 4 : 8, w = cols ? 4 : 8;
        for (uint32_t r = 0; r <= uint32_t(rows); ++r)
            for (uint32_t s = 0; s <= uint32_t(cols); ++s) out[n++] = {q, 8 * (q & 1) + 4 * s, 8 * (q >> 1) + 4 * r, w, h};
    }
    return n;
}

// The picture order count and long-term mark of entry i of list X as a macroblock of
// the given kind reads it (field macroblocks of an MBAFF frame: the field list).
struct RefCount {
    int32_t poc;
    bool long_term;
    bool present;
};
// In a field macroblock of an MBAFF frame two indices share one frame entry: index 3 of a top
// macroblock reads entry 1 and its bottom field, structure 2. A negative index arrives here as a
// huge unsigned value, fails the bound and comes back as not present.
RefCount CountOf(const AccelSliceHeaderRecord& h, uint32_t list, uint32_t i, bool mbaff_field, bool bottom_mb) {
    const uint32_t entry = mbaff_field ? i / 2 : i;
    if (entry >= kMaxListEntries || entry >= h.list_length[list] || !h.ref_pictures[list][entry]) return {0, false, false};
    const SurfaceRecord& r = *h.ref_pictures[list][entry];
    uint32_t structure = h.ref_structure[list][entry];
    if (mbaff_field) structure = ((i & 1) != 0) != bottom_mb ? 2 : 1;  // even: the same parity
    // Long-term from the index only marking writes: the host's thread changes `flags`
    // (hand-out, return) while the workers decode.
    return {r.POC[structure], r.LongTermFrameIdx[structure] >= 0, true};
}

// Bytes 2 and 3 change meaning with the record: position and prediction code for intra, position
// and shape for inter luma, shape and position for inter chroma. The swap between the two inter
// kinds is made by the callers.
void WriteHead(Dxva1MbRecordHead* head, uint8_t flags, uint8_t count, uint8_t b2, uint8_t b3, uint16_t x, uint16_t y) {
    head->flags = flags;
    head->count = count;
    head->byte2 = b2;
    head->byte3 = b3;
    head->x = x;
    head->y = y;
}

struct Head {
    uint8_t flags;
    uint16_t x, y;
};

// Outside MBAFF frames the head carries only the previous-intra flag and the sample position. The
// pair flags and the left neighbour matter only where frame and field pairs can stand side by
// side.
Head HeadOf(const Dxva1MbInput& in, uint32_t a, const MbView& m, uint32_t previous_intra) {
    const HostMbPicture& p = *in.picture;
    const MbPosition pos = MbPositionOf(p, a);
    Head h{uint8_t(previous_intra & kDxva1MbPreviousIntra), uint16_t(16 * pos.x), uint16_t(16 * pos.y)};
    if (!p.mbaff) return h;
    uint32_t left = 0;
    // Pair members take consecutive addresses, so a - 2 is the same member of the pair to the
    // left. A neighbour in another slice leaves left at 0, and neither left flag is set.
    if (pos.x > 0 && p.slice_number[a - 2] == m.slice)
        left = p.descriptors[MbTableRow(p, pos.y) * p.descriptor_stride + pos.x - 1];
    const bool field = (m.descriptor & kMbField) != 0;
    h.flags |= uint8_t((field ? kDxva1MbFieldMb : 0) | ((pos.y & 1) ? kDxva1MbBottomMb : 0) |
                       ((left & kMbIntraMask) ? kDxva1MbLeftIntra : 0) | (left & kDxva1MbLeftFieldMb));
    // Both members of a field pair get the same vertical position, counted in field lines: rows 4
    // and 5 both give 32, where frame macroblocks would give 64 and 80. The bottom flag tells them
    // apart.
    if (field) h.y = uint16_t(16 * (pos.y / 2));
    return h;
}

// Must agree with the branches of WriteIntra, because MeasureDxva1Macroblock reserves room from
// this count.
uint32_t IntraLumaRecords(uint32_t descriptor) {
    if (descriptor & kMbIntra16x16) return 1;
    if (!(descriptor & kMbIntraNxN)) return 1;  // I_PCM
    return descriptor & kMbTransform8x8 ? 4 : 16;
}

// A substituted macroblock is written as DC for luma (mode 2) and chroma (mode 0) with all
// availability masks zero, so both codes come out as 5, the form without neighbours. Its stored
// modes and masks are not used, since no slice filled them for this picture.
void WriteIntra(const Dxva1MbInput& in, uint32_t a, const MbView& m, const Head& head, uint8_t* luma, uint8_t* chroma) {
    const HostMbPicture& p = *in.picture;
    static const uint32_t kNone[4] = {0, 0, 0, 0};
    const uint32_t* avail = m.substituted ? kNone : p.intra_avail[a];
    const uint8_t* modes = p.intra_pred_modes[a];
    auto* out = reinterpret_cast<Dxva1IntraRecord*>(luma);
    uint8_t size_code;
    if (m.descriptor & kMbIntra16x16) {
        size_code = kDxva1MbIntra16x16;
        WriteHead(&out[0].head, head.flags, size_code, 0, Dxva1Intra16x16Code(m.substituted ? 2 : modes[0], avail),
                  head.x, head.y);
    } else if (!(m.descriptor & kMbIntraNxN)) {
        size_code = kDxva1MbIntraPcm;
        WriteHead(&out[0].head, head.flags, size_code, 0, 1, head.x, head.y);
    } else if (m.descriptor & kMbTransform8x8) {
        size_code = kDxva1MbIntra8x8;
        static constexpr uint8_t kModeByte[4] = {0, 2, 8, 10};
        // The high nibble counts the records still to come, 3 down to 0. Modes are stored per 4x4
        // block in raster order, so each quadrant takes its mode from its upper-left block: 0, 2,
        // 8 or 10.
        for (uint32_t q = 0; q < 4; ++q)
            WriteHead(&out[q].head, head.flags, uint8_t((3 - q) << 4 | size_code), kQuadrantPosition[q],
                      Dxva1Intra8x8Code(modes[kModeByte[q]], q, avail), head.x, head.y);
    } else {
        size_code = kDxva1MbIntra4x4;
        for (uint32_t k = 0; k < 16; ++k) {
            const uint8_t pos = kBlockPosition[k];
            // Records go out in decoding order while modes are stored in raster order. Block 6 has
            // position 0x48, that is x 8 and y 4, and so reads mode 4 * 1 + 2 = 6; block 4 at 0x08
            // reads mode 2.
            const uint32_t raster = 4 * (pos >> 6) + ((pos & 0xF) >> 2);
            WriteHead(&out[k].head, head.flags, uint8_t((15 - k) << 4 | size_code), pos,
                      Dxva1Intra4x4Code(modes[raster], k, avail), head.x, head.y);
        }
    }
    auto* c = reinterpret_cast<Dxva1IntraRecord*>(chroma);
    WriteHead(&c->head, uint8_t(head.flags | kDxva1MbChroma), size_code, 0,
              Dxva1ChromaCode(m.substituted ? 0 : p.intra_chroma_pred_mode[a], avail), head.x, head.y);
}

// Writes n luma and n chroma records side by side; partition i has the same references and vectors
// in both. The caller must have checked the room, as nothing is bounded here.
void WriteInter(const Dxva1MbInput& in, uint32_t a, const MbView& m, const Head& head, const Partition* parts,
                uint32_t n, uint8_t* luma, uint8_t* chroma) {
    const HostMbPicture& p = *in.picture;
    const MbPosition pos = MbPositionOf(p, a);
    const AccelSliceHeaderRecord* slice = SliceOf(in, m.slice);
    const bool explicit_weights = slice && slice->explicit_weights && !slice->implicit_weights;
    const bool implicit_weights = slice && slice->implicit_weights;
    const bool mbaff_field = p.mbaff && (m.descriptor & kMbField);
    const bool bottom_mb = p.mbaff && (pos.y & 1);
    // A field macroblock of an MBAFF frame measures its distances from its own field's order
    // count, since its references are fields too.
    const int32_t cur = mbaff_field ? in.poc[bottom_mb ? 2 : 1] : in.poc[0];
    // Cleared first because a partition predicted from one list fills only entry 0; the second
    // reference, vector and weight then stay zero.
    std::memset(luma, 0, n * sizeof(Dxva1InterLumaRecord));
    std::memset(chroma, 0, n * sizeof(Dxva1InterChromaRecord));
    auto* L = reinterpret_cast<Dxva1InterLumaRecord*>(luma);
    auto* C = reinterpret_cast<Dxva1InterChromaRecord*>(chroma);
    for (uint32_t i = 0; i < n; ++i) {
        const Partition& part = parts[i];
        const uint32_t q = part.quadrant;
        // A substituted macroblock uses list 0 alone whatever its descriptor says, so it is not
        // bi-predicted and the implicit weighting below passes it by.
        const bool use[2] = {m.substituted || MbUsesList(m.descriptor, 0, q),
                             !m.substituted && MbUsesList(m.descriptor, 1, q)};
        const bool bi = use[0] && use[1];
        const uint8_t flags = uint8_t(head.flags | kDxva1MbInter | (bi ? kDxva1MbBiPred : 0));
        const uint8_t position = uint8_t(part.y << 4 | part.x);
        // Height and width in units of two samples, height in the high nibble: 16x16 gives 0x88, 8
        // wide by 16 high gives 0x84, 4x4 gives 0x22.
        const uint8_t shape = uint8_t((part.h / 2) << 4 | part.w / 2);
        const uint8_t follow = uint8_t((n - 1 - i) << 4);
        WriteHead(&L[i].head, flags, uint8_t(follow | (m.cbp & 15)), position, shape, head.x, head.y);
        WriteHead(&C[i].head, uint8_t(flags | kDxva1MbChroma), uint8_t(follow | ((m.cbp & 0x30) ? 3 : 0)), shape,
                  position, head.x, head.y);
        // References are kept per 8x8 block, two rows and two columns to a macroblock, and vectors
        // per 4x4 block, four by four. Macroblock column 3 in table row 1, quadrant 2, therefore
        // reads reference row 3, column 6.
        const uint32_t ref_at = (2 * MbTableRow(p, pos.y) + (q >> 1)) * p.ref_stride + 2 * pos.x + (q & 1);
        const uint32_t mv_at = (4 * MbTableRow(p, pos.y) + part.y / 4) * p.mv_stride + 4 * pos.x + part.x / 4;
        // Entries are filled without gaps, so a partition that uses only list 1 has its reference
        // and vector in entry 0.
        uint32_t e = 0;
        int32_t ref_index[2] = {0, 0};
        for (uint32_t list = 0; list < 2; ++list) {
            if (!use[list]) continue;
            Dxva1MbReference ref{};
            int16_t mv[2] = {0, 0};
            if (m.substituted) {
                ref.surface_index = uint8_t(slice->ref_pictures[0][0]->surface_index);
                ref.bottom_field = slice->ref_structure[0][0] == 2;
            } else {
                const uint8_t id = p.ref_id[list][ref_at];
                // The id is 4 * surface + structure, so 22 is surface 5, bottom field: 22 >> 2 is
                // 5 and bit 1 is set. Frames and top fields both leave bit 1 clear. Holding the id
                // as an unsigned byte keeps surfaces from 32 up from turning negative.
                ref = {uint8_t(id >> 2), uint8_t((id >> 1) & 1)};
                mv[0] = p.mv[list][mv_at][0];
                mv[1] = p.mv[list][mv_at][1];
                ref_index[list] = p.ref_idx[list][ref_at];
            }
            L[i].ref[e] = C[i].ref[e] = ref;
            int16_t* lmv = e ? L[i].mv1 : L[i].mv0;
            int16_t* cmv = e ? C[i].mv1 : C[i].mv0;
            lmv[0] = cmv[0] = mv[0];
            lmv[1] = cmv[1] = mv[1];
            // Weights of this entry: luma w, o, Cb w, o, Cr w, o.
            int16_t w[6] = {0, 0, 1, 0, 1, 0};
            if (explicit_weights) {
                // Weights are kept per frame entry, so both fields of a reference share them:
                // field index 5 uses entry 2. An index outside the table keeps the defaults, where
                // a chroma weight of 1 over a denominator of 2^0 changes nothing.
                const int32_t r = mbaff_field ? ref_index[list] >> 1 : ref_index[list];
                if (r >= 0 && r < int32_t(kMaxListEntries)) std::memcpy(w, slice->weights[list][r], sizeof(w));
            }
            if (e == 0) {
                L[i].weight0 = w[0], L[i].offset0 = uint8_t(w[1]);
                C[i].weight0[0] = w[2], C[i].weight0[1] = w[4];
                C[i].offset0[0] = uint8_t(w[3]), C[i].offset0[1] = uint8_t(w[5]);
            } else {
                L[i].weight1 = w[0], L[i].offset1 = w[1];
                C[i].weight1[0] = w[2], C[i].weight1[1] = w[4];
                C[i].offset1[0] = w[3], C[i].offset1[1] = w[5];
            }
            ++e;
        }
        L[i].log2_weight_denom = explicit_weights ? slice->luma_log2_weight_denom : 0xFF;
        C[i].log2_weight_denom = explicit_weights ? slice->chroma_log2_weight_denom : 0;
        // Replaces what the loop stored. Only bi-predicted partitions take implicit weights; those
        // with one list keep the defaults. If either reference is absent, both sides get the
        // default weight, which makes a plain average.
        if (implicit_weights && bi) {
            // The accelerator cannot tell implicit weights from none: they are sent.
            const RefCount c0 = CountOf(*slice, 0, uint32_t(ref_index[0]), mbaff_field, bottom_mb);
            const RefCount c1 = CountOf(*slice, 1, uint32_t(ref_index[1]), mbaff_field, bottom_mb);
            const WeightPair wp = c0.present && c1.present
                                      ? ImplicitWeightsOfCounts(c0.poc, c0.long_term, c1.poc, c1.long_term, cur)
                                      : WeightPair{kDefaultWeight, kDefaultWeight};
            L[i].weight0 = int16_t(wp.w0), L[i].weight1 = int16_t(wp.w1);
            L[i].offset0 = 0, L[i].offset1 = 0;
            L[i].log2_weight_denom = kImplicitLogWD;
            for (uint32_t c = 0; c < 2; ++c) {
                C[i].weight0[c] = int16_t(wp.w0), C[i].weight1[c] = int16_t(wp.w1);
                C[i].offset0[c] = 0, C[i].offset1[c] = 0;
            }
            C[i].log2_weight_denom = kImplicitLogWD;
        }
    }
}

// Counts the set luma bits, 0 to 4. Each coded quadrant takes 128 bytes of residual, 64 values of
// 16 bits, so a pattern of 0x0B needs 384.
uint32_t CodedQuadrants(uint32_t cbp) { return (cbp & 1) + ((cbp >> 1) & 1) + ((cbp >> 2) & 1) + ((cbp >> 3) & 1); }

}  // namespace

// Modes other than DC map to mode + 1. For DC, bits 15 and 7 stand for blocks 0 and 8, the topmost
// blocks of the upper and lower halves of the left column.
uint8_t Dxva1Intra16x16Code(uint32_t mode, const uint32_t avail[4]) {
    static constexpr uint8_t kDc[4] = {3, 5, 6, 7};
    if (mode != 2) return uint8_t(mode + 1);
    // DC takes the whole left column or none of it: a field macroblock of an MBAFF frame
    // beside a frame pair may have only one half (constrained intra), which is none.
    const bool left = Avail(avail[kAvailLeft], 15) && Avail(avail[kAvailLeft], 7);
    return DcCode(left, Avail(avail[kAvailTop], 15), kDc);
}

// Diagonal down-left (3) and vertical-left (7) read samples above and to the right, so they have a
// second code for when those are missing: 13 in place of 4, and 14 in place of 8.
uint8_t Dxva1Intra4x4Code(uint32_t mode, uint32_t k, const uint32_t avail[4]) {
    const uint32_t bit = 15 - k;
    const bool top_right = Avail(avail[kAvailTopRight], bit);
    if (mode == 2) return DcCode(Avail(avail[kAvailLeft], bit), Avail(avail[kAvailTop], bit), kDcNxN);
    if (mode == 3) return top_right ? 4 : 13;
    if (mode == 7) return top_right ? 8 : 14;
    return uint8_t(mode + 1);
}

// The low four bits hold the code, at most 12, and the neighbour flags sit above it. Top-right is
// asked of the quadrant's second 4x4 block, which touches that corner: for quadrant 1 the base bit
// is 11 and the top-right bit is 10.
uint8_t Dxva1Intra8x8Code(uint32_t mode, uint32_t q, const uint32_t avail[4]) {
    const uint32_t bit = 15 - 4 * q;
    uint8_t code = mode == 2 ? DcCode(Avail(avail[kAvailLeft], bit), Avail(avail[kAvailTop], bit), kDcNxN)
                             : uint8_t(mode + 1);
    if (Avail(avail[kAvailTopLeft], bit)) code |= 0x10;
    if (Avail(avail[kAvailTopRight], bit - 1)) code |= 0x20;
    return code;
}

uint8_t Dxva1ChromaCode(uint32_t mode, const uint32_t avail[4]) {
    // One left flag, the upper half's: chroma DC decides per 4x4 block, so a macroblock
    // with only one half of its left column (above) has no exact code; the upper blocks
    // are kept right.
    static constexpr uint8_t kDc[4] = {1, 5, 8, 9};
    if (mode != 0) return uint8_t(mode + 1);
    return DcCode(Avail(avail[kAvailLeft], 15), Avail(avail[kAvailTop], 15), kDc);
}

// Looks only at the macroblock, not at the streams, so it may be called as often as needed. Intra
// macroblocks count a full residual whatever their coded block pattern; inter ones count only
// coded quadrants, and chroma all or nothing.
Dxva1MbGrowth MeasureDxva1Macroblock(const Dxva1MbInput& in, uint32_t a) {
    const MbView m = ViewOf(in, a);
    Dxva1MbGrowth g;
    if (m.descriptor & kMbIntraMask) {
        g.intra = true;
        g.luma_records = 8 * IntraLumaRecords(m.descriptor);
        g.chroma_records = 8;
        g.luma_residual = 512;
        g.chroma_residual = 256;
        return g;
    }
    Partition parts[16];
    const uint32_t n = Partitions(m, in.picture->sub_mb_codes[a], parts);
    g.luma_records = n * uint32_t(sizeof(Dxva1InterLumaRecord));
    g.chroma_records = n * uint32_t(sizeof(Dxva1InterChromaRecord));
    g.luma_residual = 128 * CodedQuadrants(m.cbp);
    g.chroma_residual = (m.cbp & 0x30) ? 256 : 0;
    return g;
}

bool WriteDxva1Macroblock(const Dxva1MbInput& in, uint32_t a, uint32_t* previous_intra, Dxva1MbStream* luma,
                          Dxva1MbStream* chroma) {
    const Dxva1MbGrowth g = MeasureDxva1Macroblock(in, a);
    // Both streams are checked before either is touched, which keeps luma and chroma in step when
    // the caller has to flush. The sums are taken in 64 bits so that they cannot wrap. Residual
    // sizes are not checked here.
    if (uint64_t(luma->used) + g.luma_records > luma->capacity ||
        uint64_t(chroma->used) + g.chroma_records > chroma->capacity)
        return false;
    const MbView m = ViewOf(in, a);
    const Head head = HeadOf(in, a, m, *previous_intra);
    if (g.intra) {
        WriteIntra(in, a, m, head, luma->data + luma->used, chroma->data + chroma->used);
        *previous_intra = kDxva1MbPreviousIntra;
    } else {
        Partition parts[16];
        const uint32_t n = Partitions(m, in.picture->sub_mb_codes[a], parts);
        WriteInter(in, a, m, head, parts, n, luma->data + luma->used, chroma->data + chroma->used);
        *previous_intra = 0;
    }
    // Advanced by the measured sizes, not by what the writers report, so Measure and the writers
    // must be changed together.
    luma->used += g.luma_records;
    chroma->used += g.chroma_records;
    return true;
}
