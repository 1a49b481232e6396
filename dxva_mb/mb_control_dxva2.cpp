/*
 * Turns a host-parsed picture into DXVA2 control records, vectors and residual bytes in two passes
 * over the macroblock addresses. The measuring pass fills the layout; the writing pass takes its
 * region starts from it, so both must see the same unchanged picture. Both go through Walk, which
 * carries the last decoded slice from one address to the next and so needs ascending order without
 * gaps. The counting helpers have to agree with the writers: VectorCount with the blocks
 * WriteInter emits, LumaResidualBytes with the bytes copied.
 */
#include "dxva_mb/mb_control_dxva2.h"

#include <cstring>

namespace {

// The partition's list use: 0 list 0, 1 list 1, 2 both.
uint32_t PredMode(uint32_t descriptor, uint32_t quadrant) {
    // A quadrant that uses neither list also yields 0, so the result means list 0 only where at
    // least one list bit is set.
    const bool l0 = MbUsesList(descriptor, 0, quadrant), l1 = MbUsesList(descriptor, 1, quadrant);
    return l0 && l1 ? 2 : l1 ? 1
                             : 0;
}
uint32_t ListCount(uint32_t descriptor, uint32_t quadrant) {
    return MbUsesList(descriptor, 0, quadrant) + MbUsesList(descriptor, 1, quadrant);
}

// Sub-blocks of a quadrant that is not one whole 8x8: 2 (8x4, 4x8) or 4 (4x4, and a
// direct quadrant that did not resolve to one vector).
uint32_t SubBlocks(uint32_t code) { return code & (kSub8x4 | kSub4x8) ? 2 : 4; }
// bSubMbShapes of a quadrant: 0 whole, 1 8x4, 2 4x8, 3 4x4.
uint32_t SubShape(uint32_t descriptor, uint32_t quadrant, uint32_t code) {
    // The one-vector bit wins over the code: a direct quadrant has neither split bit in its code
    // and ends as 0 or 3 depending on that bit alone. The shape must match SubBlocks, or the
    // vectors written would differ from those counted.
    if (MbQuadrantWhole(descriptor, quadrant)) return 0;
    if (code & kSub8x4) return 1;
    if (code & kSub4x8) return 2;
    return 3;
}

// The macroblock as the buffers get it: a macroblock no slice decoded stands in as an
// inter copy or an intra DC macroblock of the slice before it.
struct MbView {
    uint32_t descriptor;
    uint32_t cbp;
    // Stays -1 only when no macroblock of the picture was decoded; the record then gets slice 0.
    int32_t slice;
    bool substituted;
};

constexpr uint32_t kInterCopy = 0xF0F008;  // 16x16, list 0 on every quadrant, one vector

struct Walk {
    const HostMbPicture& p;
    int32_t slice;  // of the last decoded macroblock, or the first one's

    MbView View(uint32_t a) {
        const MbPosition pos = MbPositionOf(p, a);
        const int32_t s = p.slice_number[a];
        const uint32_t field = p.structure != 0 ? uint32_t(kMbField) : 0u;
        if (s >= 0) {
            slice = s;
            return {p.descriptors[MbTableRow(p, pos.y) * p.descriptor_stride + pos.x], p.cbp[a], s, false};
        }
        const bool list0 = slice >= 0 && uint32_t(slice) < p.slice_count && p.slice_has_list0 &&
                           p.slice_has_list0[slice];
        return {(list0 ? kInterCopy : kMbIntra16x16) | field, 0, slice, true};
    }
};

int32_t FirstSlice(const HostMbPicture& p) {
    for (uint32_t a = 0; a < p.MbCount(); ++a)
        if (p.slice_number[a] >= 0) return p.slice_number[a];
    return -1;
}

// Predicts how many vectors WriteInter will emit. A 16x8 macroblock with list 0 above and both
// lists below needs 1 + 2 = 3; four 4x4 quadrants on both lists need 4 x 4 x 2 = 32, the maximum.
// Direct words carry no partition bit and reach the quadrant loop.
uint32_t VectorCount(const MbView& m, uint32_t sub_mb_codes) {
    const uint32_t d = m.descriptor;
    if (d & kMbIntraMask) return 0;
    if (d & kMbPart16x16) return ListCount(d, 0);
    if (d & kMbPart16x8) return ListCount(d, 0) + ListCount(d, 2);
    if (d & kMbPart8x16) return ListCount(d, 0) + ListCount(d, 1);
    uint32_t n = 0;
    for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t code = (sub_mb_codes >> (8 * q)) & 0xFF;
        n += ListCount(d, q) * (MbQuadrantWhole(d, q) ? 1 : SubBlocks(code));
    }
    return n;
}

// A coded inter quadrant takes 64 int16 values, 128 bytes, so cbp 5 gives 256. The writer copies
// that many bytes from the start of the macroblock's residual, which requires the coded quadrants
// to be packed there without gaps.
uint32_t LumaResidualBytes(const MbView& m) {
    if (m.descriptor & kMbIntraMask) return 512;
    uint32_t n = 0;
    for (uint32_t q = 0; q < 4; ++q) n += (m.cbp >> q) & 1;
    return 128 * n;
}
// Either chroma bit brings in both planes in full, 256 bytes.
bool InterChroma(const MbView& m) { return (m.cbp & 0x30) != 0; }

// The vectors of an inter macroblock, in the buffer's order.
struct VectorWriter {
    const HostMbPicture& p;
    MbPosition pos;
    DXVA_MVvalue* out;
    uint32_t written = 0;

    void Put(uint32_t list, uint32_t bx, uint32_t by) {
        // bx and by count 4x4 blocks inside the macroblock, and the block's top-left vector stands
        // for the whole partition. Column 2, table row 1, bx 2, by 1 reads row 5, entry 10.
        const int16_t* v = p.mv[list][(4 * MbTableRow(p, pos.y) + by) * p.mv_stride + 4 * pos.x + bx];
        out[written++] = {v[0], v[1]};
    }
    // One partition or sub-block: its list-0 vector, then its list-1 vector, as used.
    void Block(uint32_t d, uint32_t quadrant, uint32_t bx, uint32_t by) {
        for (uint32_t list = 0; list < 2; ++list)
            if (MbUsesList(d, list, quadrant)) Put(list, bx, by);
    }
};

void WriteInter(const HostMbPicture& p, uint32_t a, const MbView& m, DXVA_MBctrl_H264* r, DXVA_MVvalue* vectors,
                uint32_t* vector_count) {
    const uint32_t d = m.descriptor;
    const MbPosition pos = MbPositionOf(p, a);
    SetBits(r->dwMBtype, MbTypeBits::MbType5Bits, InterMbType5Bits(d));
    // An index into the vector array, not a byte offset. The cast drops higher bits, which is why
    // the measuring pass reports kVectorOffsetWraps.
    r->inter.wMvBuffOffset = uint16_t(*vector_count);
    VectorWriter w{p, pos, vectors + *vector_count};
    auto ref_select = [&](uint32_t slot, uint32_t quadrant) {
        for (uint32_t list = 0; list < 2; ++list) {
            // Slots of an unused list keep the zero the caller's memset gave them.
            if (!MbUsesList(d, list, quadrant)) continue;
            const uint32_t qx = quadrant & 1, qy = quadrant >> 1;
            r->inter.bRefPicSelect[list][slot] =
                m.substituted ? 0 : uint8_t(p.ref_idx[list][(2 * MbTableRow(p, pos.y) + qy) * p.ref_stride + 2 * pos.x + qx]);
        }
    };
    if (m.substituted) {
        vectors[*vector_count] = {0, 0};
        w.written = 1;
        ref_select(0, 0);
    } else if (d & kMbPart16x16) {
        w.Block(d, 0, 0, 0);
        ref_select(0, 0);
    } else if (d & kMbPart16x8) {
        w.Block(d, 0, 0, 0);
        // The lower half begins at quadrant 2, 4x4 row 2; for 8x16 the right half begins at
        // quadrant 1, column 2.
        w.Block(d, 2, 0, 2);
        ref_select(0, 0);
        ref_select(1, 2);
    } else if (d & kMbPart8x16) {
        w.Block(d, 0, 0, 0);
        w.Block(d, 1, 2, 0);
        ref_select(0, 0);
        ref_select(1, 1);
    } else {
        uint8_t shapes = 0, modes = 0;
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t code = (p.sub_mb_codes[a] >> (8 * q)) & 0xFF;
            const uint32_t shape = SubShape(d, q, code);
            // Two bits per quadrant, quadrant 0 lowest: shapes 0, 1, 2, 3 pack to 0xE4.
            shapes |= uint8_t(shape << (2 * q));
            modes |= uint8_t(PredMode(d, q) << (2 * q));
            const uint32_t x0 = 2 * (q & 1), y0 = 2 * (q >> 1);
            switch (shape) {
            case 0: w.Block(d, q, x0, y0); break;
            case 1: w.Block(d, q, x0, y0), w.Block(d, q, x0, y0 + 1); break;
            case 2: w.Block(d, q, x0, y0), w.Block(d, q, x0 + 1, y0); break;
            default:
                // Raster order within the quadrant: for quadrant 3, x0 = y0 = 2 and k = 1 reads
                // block (3, 2).
                for (uint32_t k = 0; k < 4; ++k) w.Block(d, q, x0 + (k & 1), y0 + (k >> 1));
            }
            ref_select(q, q);
        }
        r->inter.bSubMbShapes = shapes;
        r->inter.bSubMbPredModes = modes;
    }
    // Only known once all blocks are out; adding it to the running count gives the next inter
    // macroblock its offset.
    SetBits(r->dwMBtype, MbTypeBits::bMvQuantity, w.written);
    *vector_count += w.written;
}

// Quadrant 0 takes the highest bits, one bit per quadrant with the 8x8 transform and four without.
// For cbp 5 that is 0xA or 0xF0F0.
uint16_t InterPattern(const MbView& m) {
    uint16_t pattern = 0;
    const bool t8 = (m.descriptor & kMbTransform8x8) != 0;
    for (uint32_t q = 0; q < 4; ++q)
        if ((m.cbp >> q) & 1) pattern |= uint16_t(t8 ? 8u >> q : 0xF000u >> (4 * q));
    return pattern;
}

void WriteIntra(const HostMbPicture& p, uint32_t a, const MbView& m, DXVA_MBctrl_H264* r) {
    const uint32_t kind = m.descriptor & kMbIntraMask;
    SetBits(r->dwMBtype, MbTypeBits::IntraMbFlag, 1);
    // Counted in units of 16 bytes: 512 luma and 256 chroma bytes make 48, whatever the cbp says.
    r->bMBresidDataQuantity = 48;
    if (kind == kMbIntraPcm) {
        SetBits(r->dwMBtype, MbTypeBits::MbType5Bits, 25);
        // Pattern codes and prediction fields stay zero for PCM.
        return;
    }
    r->wPatternCode[1] = r->wPatternCode[2] = 0xF;
    if (m.substituted) {
        // DC from nothing: 128 everywhere, no neighbour available.
        SetBits(r->dwMBtype, MbTypeBits::MbType5Bits, 1 + 2);
        r->wPatternCode[0] = 0xFFFF;
        r->intra.LumaIntraPredModes[0] = 2;
        // Returning here leaves bMbIntraStruct zero: chroma mode 0 and every neighbour flag clear.
        return;
    }
    const uint8_t* modes = p.intra_pred_modes[a];
    if (kind == kMbIntra16x16) {
        const uint32_t chroma = (m.cbp >> 4) & 3;
        // The Intra_16x16 mb_type formula: mode 2 with cbp 0x2F gives 1 + 2 + 4 x 2 + 12 = 23.
        SetBits(r->dwMBtype, MbTypeBits::MbType5Bits, 1 + modes[0] + 4 * chroma + ((m.cbp & 15) == 15 ? 12 : 0));
        r->wPatternCode[0] = 0xFFFF;
        r->intra.LumaIntraPredModes[0] = modes[0];
    } else {
        r->wPatternCode[0] = 0x00FF;
        if (m.descriptor & kMbTransform8x8) {
            SetBits(r->dwMBtype, MbTypeBits::transform_size_8x8_flag, 1);
            // The modes lie in a 4x4 raster, so entries 0, 2, 8 and 10 are the top-left blocks of
            // the four quadrants.
            r->intra.LumaIntraPredModes[0] =
                uint16_t((modes[0] & 15) | (modes[2] & 15) << 4 | (modes[8] & 15) << 8 | (modes[10] & 15) << 12);
        } else {
            for (uint32_t q = 0; q < 4; ++q) {
                // First raster entry of quadrant q: 0, 2, 8, 10. Quadrant 3 packs entries 10, 11,
                // 14 and 15, lowest four bits first.
                const uint32_t b = 8 * (q >> 1) + 2 * (q & 1);
                r->intra.LumaIntraPredModes[q] = uint16_t((modes[b] & 15) | (modes[b + 1] & 15) << 4 |
                                                          (modes[b + 4] & 15) << 8 | (modes[b + 5] & 15) << 12);
            }
        }
    }
    const uint32_t* avail = p.intra_avail[a];
    // Bits 0-1 hold the chroma mode, and bits 2-6 one availability flag apiece; the left mask
    // supplies two of them. Chroma mode 1 with all flags set gives 0x7D.
    uint8_t s = uint8_t(p.intra_chroma_pred_mode[a] & 3);
    s |= uint8_t(((avail[kAvailTopLeft] >> 15) & 1) << 2);
    s |= uint8_t(((avail[kAvailTopRight] >> 10) & 1) << 3);
    s |= uint8_t(((avail[kAvailTop] >> 15) & 1) << 4);
    s |= uint8_t(((avail[kAvailLeft] >> 7) & 1) << 5);
    s |= uint8_t(((avail[kAvailLeft] >> 15) & 1) << 6);
    r->intra.bMbIntraStruct = s;
}

}  // namespace

uint32_t InterMbType5Bits(uint32_t d) {
    // 16x8 (8x16 one more) by the two partitions' list use, L0 L1 Bi.
    static constexpr uint8_t kTwoPartitions[3][3] = {{4, 8, 12}, {10, 6, 14}, {16, 18, 20}};
    if (d & kMbPart16x16) return 1 + PredMode(d, 0);
    // List 0 above and both lists below give 12, B_L0_Bi_16x8; the same pair side by side gives
    // 13.
    if (d & kMbPart16x8) return kTwoPartitions[PredMode(d, 0)][PredMode(d, 2)];
    if (d & kMbPart8x16) return kTwoPartitions[PredMode(d, 0)][PredMode(d, 1)] + 1u;
    // Direct and skipped B words land here too, so they go out as B_8x8 with their resolved
    // vectors, shapes and modes spelled out.
    return 22;
}

Dxva2MbMeasure MeasureDxva2MbPicture(const HostMbPicture& p, Dxva2MbLayout* layout) {
    Dxva2MbLayout l;
    l.mb_count = p.MbCount();
    Walk walk{p, FirstSlice(p)};
    bool wraps = false;
    for (uint32_t a = 0; a < l.mb_count; ++a) {
        const MbView m = walk.View(a);
        l.decoded += !m.substituted;
        if (m.descriptor & kMbIntraMask) continue;
        ++l.inter_count;
        // wMvBuffOffset holds 16 bits: a later first vector would name an earlier one.
        wraps |= l.vectors > 0xFFFF;
        l.vectors += m.substituted ? 1 : VectorCount(m, p.sub_mb_codes[a]);
        l.region_used[kRegionInterLuma] += LumaResidualBytes(m);
        l.region_used[kRegionInterChroma] += InterChroma(m) ? 256 : 0;
    }
    const uint32_t intra = l.mb_count - l.inter_count;
    l.region_used[kRegionIntraLuma] = 512 * intra;
    l.region_used[kRegionIntraChroma] = 256 * intra;
    // Starts reserve the full size per macroblock, so an inter region may end in unused bytes.
    // With 3 inter and 1 intra macroblocks the starts are 0, 1536, 2304 and 2816, and the total is
    // 3072.
    l.region_start[kRegionInterChroma] = 512 * l.inter_count;
    l.region_start[kRegionIntraLuma] = 768 * l.inter_count;
    l.region_start[kRegionIntraChroma] = 768 * l.inter_count + 512 * intra;
    l.control_bytes = kMbControlBytes * l.mb_count;
    l.vector_bytes = uint32_t(sizeof(DXVA_MVvalue)) * l.vectors;
    l.residual_bytes = kMbResidualBytes * l.mb_count;
    *layout = l;
    if (l.decoded == 0) return Dxva2MbMeasure::kNothingDecoded;
    return wraps ? Dxva2MbMeasure::kVectorOffsetWraps : Dxva2MbMeasure::kOk;
}

void WriteDxva2MbPicture(const HostMbPicture& p, const Dxva2MbLayout& l, DXVA_MBctrl_H264* control,
                         DXVA_MVvalue* vectors, uint8_t* residual) {
    uint32_t at[4];
    // Write cursors, one per region, because macroblocks of both kinds interleave in address
    // order.
    for (uint32_t i = 0; i < 4; ++i) at[i] = l.region_start[i];
    uint32_t vector_count = 0;
    Walk walk{p, FirstSlice(p)};
    for (uint32_t a = 0; a < l.mb_count; ++a) {
        const MbView m = walk.View(a);
        DXVA_MBctrl_H264* r = control + a;
        // Has to come first: the writers below fill only the fields that apply to the macroblock's
        // kind.
        std::memset(r, 0, sizeof(*r));
        r->CurrMbAddr = uint16_t(a);
        SetBits(r->dwMBtype, MbTypeBits::bSliceID, uint32_t(m.slice < 0 ? 0 : m.slice));
        SetBits(r->dwMBtype, MbTypeBits::HostResidDiff, 1);
        SetBits(r->dwMBtype, MbTypeBits::mb_field_decoding_flag, (m.descriptor & kMbField) != 0);
        const int16_t* res = p.residual[a];
        if (m.descriptor & kMbIntraMask) {
            WriteIntra(p, a, m, r);
            if (m.substituted) {
                std::memset(residual + at[kRegionIntraLuma], 0, 512);
                std::memset(residual + at[kRegionIntraChroma], 0, 256);
            } else {
                std::memcpy(residual + at[kRegionIntraLuma], res, 512);
                std::memcpy(residual + at[kRegionIntraChroma], res + kMbResidualChroma, 256);
            }
            at[kRegionIntraLuma] += 512;
            at[kRegionIntraChroma] += 256;
            continue;
        }
        WriteInter(p, a, m, r, vectors, &vector_count);
        const uint32_t luma = LumaResidualBytes(m);
        if (luma) std::memcpy(residual + at[kRegionInterLuma], res, luma);
        at[kRegionInterLuma] += luma;
        r->wPatternCode[0] = InterPattern(m);
        SetBits(r->dwMBtype, MbTypeBits::transform_size_8x8_flag, (m.descriptor & kMbTransform8x8) != 0);
        // Same 16-byte units as for intra: cbp 0x13 gives 256 / 16 + 16 = 32.
        uint32_t quantity = luma / 16;
        if (InterChroma(m)) {
            r->wPatternCode[1] = r->wPatternCode[2] = 0xF;
            std::memcpy(residual + at[kRegionInterChroma], res + kMbResidualChroma, 256);
            at[kRegionInterChroma] += 256;
            quantity += 16;
        }
        r->bMBresidDataQuantity = uint8_t(quantity);
    }
}
