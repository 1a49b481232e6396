// Walks the CABAC slice data of the corpus streams through the element and residual
// decoders with the context increments of clause 9.3.3.1, without reconstruction. A
// slice parses correctly only if every context initialisation value, binarisation and
// context choice it meets is right: each slice must end with end_of_slice_flag 1 at
// its last macroblock, exactly at its rbsp_stop_one_bit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "entropy/block_cache_pos.h"
#include "entropy/cabac_engine.h"
#include "support/paths.h"

namespace {

using R = ExpGolomb_Parser;

// Cuts the stream at three-byte start codes and returns each unit with its header byte first and
// its escape bytes taken out. Bytes before the first start code are passed over, and a stream
// without one gives an empty list. Units left without bytes are not stored, so callers can read
// u[0] unchecked.
std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> units;
    size_t i = 0, n = s.size();
    // The test on k + 2 keeps the three reads inside the buffer, so a start code cut off by the
    // end of the data does not count.
    auto start_code = [&](size_t k) { return k + 2 < n && s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1; };
    while (i < n && !start_code(i)) ++i;
    while (i < n) {
        i += 3;
        size_t j = i;
        while (j < n && !start_code(j)) ++j;
        // Zeros before the next start code belong to no unit. This also removes the extra zero of
        // a four-byte start code, which the search reaches one byte later.
        size_t end = j;
        while (end > i && s[end - 1] == 0) --end;
        // Emulation prevention removed.
        std::vector<uint8_t> u;
        int zeros = 0;
        for (size_t k = i; k < end; ++k) {
            // A 3 after two zeros is an escape and is dropped: 00 00 03 01 becomes 00 00 01. The
            // zero count restarts there, so the zeros before the escape do not count towards the
            // next one. The bit parsers need the bytes in this form.
            if (zeros >= 2 && s[k] == 3) {
                zeros = 0;
                continue;
            }
            u.push_back(s[k]);
            zeros = s[k] == 0 ? zeros + 1 : 0;
        }
        if (!u.empty()) units.push_back(std::move(u));
        i = j;
    }
    return units;
}

// The sequence fields that slice parsing needs. The initial values stand for elements a stream may
// leave out, such as chroma_format_idc 1 for profiles that do not code it. The two log2 fields
// hold the final bit count, with the coded offset of 4 already added.
struct Sps {
    uint32_t profile = 0, chroma_format_idc = 1, log2_max_frame_num = 4, poc_type = 0;
    uint32_t log2_max_poc_lsb = 4, delta_pic_order_always_zero = 0, frame_mbs_only = 1;
    uint32_t mbaff = 0, direct_8x8_inference = 0, width_mbs = 0, height_map_units = 0;
};
// Picture parameters for the slice header and the macroblock walk. slice_groups and
// num_ref_idx_default hold real counts, one more than the coded values, and pic_init_qp includes
// the base of 26.
struct Pps {
    uint32_t sps_id = 0, cabac = 0, bottom_field_poc = 0, slice_groups = 0;
    uint32_t num_ref_idx_default[2] = {1, 1}, weighted_pred = 0, weighted_bipred = 0;
    int32_t pic_init_qp = 26;
    uint32_t deblocking_control = 0, constrained_intra = 0, redundant_pic_cnt = 0;
    uint32_t transform_8x8_mode = 0;
};

// Reads past scaling lists without keeping them, since the walk checks parsing and not sample
// values. The values must still be followed, because they decide how many deltas are present.
void SkipScalingLists(StreamReader* r, int count) {
    for (int i = 0; i < count; ++i) {
        if (!R::ReadBit(r)) continue;
        int size = i < 6 ? 16 : 64, last = 8, next = 8;
        for (int j = 0; j < size; ++j) {
            // Once next becomes 0 no further delta is coded for this list. With last 8 and a first
            // delta of -8, (8 - 8 + 256) % 256 is 0, so the list takes a single delta and the
            // other turns of the loop read nothing.
            if (next) next = (last + R::ReadSe(r) + 256) % 256;
            last = next ? next : last;
        }
    }
}

// Points the reader into u after skip_bytes header bytes. The bytes are not copied here, so u must
// outlive the reader, and it must hold at least skip_bytes bytes. Start and length are set before
// InitReader runs.
void Begin(StreamReader* r, const std::vector<uint8_t>& u, int skip_bytes) {
    r->start = u.data() + skip_bytes;
    r->length = uint32_t(u.size() - skip_bytes);
    R::InitReader(r);
}

// Reads a sequence parameter set in bitstream order up to direct_8x8_inference and stops there, as
// nothing later is used. Reads whose result is dropped still matter, because they move the reader
// to the next field.
Sps ParseSps(const std::vector<uint8_t>& u, uint32_t* id) {
    StreamReader r;
    Begin(&r, u, 1);
    Sps s;
    s.profile = R::ReadBits(8, &r);
    // The constraint flags and the level, 16 bits together, stand between the profile and the id.
    R::ReadBits(16, &r);
    *id = R::ReadUe(&r);
    if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 244 ||
        s.profile == 44 || s.profile == 83 || s.profile == 86 || s.profile == 118 || s.profile == 128) {
        s.chroma_format_idc = R::ReadUe(&r);
        R::ReadUe(&r);
        R::ReadUe(&r);
        R::ReadBit(&r);
        if (R::ReadBit(&r)) SkipScalingLists(&r, s.chroma_format_idc == 3 ? 12 : 8);
    }
    s.log2_max_frame_num = R::ReadUe(&r) + 4;
    s.poc_type = R::ReadUe(&r);
    if (s.poc_type == 0) {
        s.log2_max_poc_lsb = R::ReadUe(&r) + 4;
    } else if (s.poc_type == 1) {
        s.delta_pic_order_always_zero = R::ReadBit(&r);
        R::ReadSe(&r);
        R::ReadSe(&r);
        // The cycle length is read once as the start value of n, then one offset is read and
        // dropped for each count. A length of 0 reads none.
        for (uint32_t n = R::ReadUe(&r); n; --n) R::ReadSe(&r);
    }
    R::ReadUe(&r);
    R::ReadBit(&r);
    s.width_mbs = R::ReadUe(&r) + 1;
    s.height_map_units = R::ReadUe(&r) + 1;
    s.frame_mbs_only = R::ReadBit(&r);
    if (!s.frame_mbs_only) s.mbaff = R::ReadBit(&r);
    s.direct_8x8_inference = R::ReadBit(&r);
    return s;
}

// Reads a picture parameter set. The id goes out through the pointer and is set even on the early
// return for slice groups.
Pps ParsePps(const std::vector<uint8_t>& u, uint32_t* id) {
    StreamReader r;
    Begin(&r, u, 1);
    Pps p;
    *id = R::ReadUe(&r);
    p.sps_id = R::ReadUe(&r);
    p.cabac = R::ReadBit(&r);
    p.bottom_field_poc = R::ReadBit(&r);
    p.slice_groups = R::ReadUe(&r) + 1;
    // The slice group map has a syntax of its own that is not parsed here, so the later fields
    // keep their defaults. WalkStream passes over slices that use such a set.
    if (p.slice_groups > 1) return p;  // not walked
    p.num_ref_idx_default[0] = R::ReadUe(&r) + 1;
    p.num_ref_idx_default[1] = R::ReadUe(&r) + 1;
    p.weighted_pred = R::ReadBit(&r);
    p.weighted_bipred = R::ReadBits(2, &r);
    p.pic_init_qp = 26 + R::ReadSe(&r);
    R::ReadSe(&r);
    R::ReadSe(&r);
    p.deblocking_control = R::ReadBit(&r);
    p.constrained_intra = R::ReadBit(&r);
    p.redundant_pic_cnt = R::ReadBit(&r);
    // The transform flag is an optional tail of the set. Without the test for more data, the stop
    // bit of a set that lacks the tail would be read as the flag.
    if (R::MoreRbspData(&r)) p.transform_8x8_mode = R::ReadBit(&r);
    return p;
}

// What later macroblocks need of a decoded one.
struct Mb {
    // Number of the slice that decoded this macroblock, -1 before that. A neighbour is available
    // when its number equals that of the current slice.
    int slice = -1;
    bool skip = false, intra = false, i_nxn = false, pcm = false, direct16 = false;
    bool transform8x8 = false;
    uint32_t cbp_word = 0;  // cbp with DC bits 8 (luma), 7 (Cb), 6 (Cr)
    uint32_t mask = 0;      // coded_block_flag bits as MbRecord::coded_4x4_mask
    uint32_t chroma_mode = 0;
    int8_t ref[2][16];  // per 4x4 block in raster order, -1 list unused
    uint8_t direct[16];
    int16_t mvd[2][16][2];
};

// Raster index (4 x row + column) of luma block k in decoding order.
constexpr uint8_t kRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// Holds what lasts from slice to slice: the active parameter sets, the macroblocks of the current
// picture and the text of the last failure. The caller sets sps and pps before each WalkSlice.
// error is not cleared on success, so it has meaning just after a false return.
struct Walker {
    Sps sps;
    Pps pps;
    std::vector<Mb> mbs;
    int width = 0, height = 0;
    std::string error, slice_desc;
    int slices = 0;

    bool WalkSlice(const std::vector<uint8_t>& u, int slice_number, int* first_mb, int* last_mb);
};

// Header values the macroblock loop needs. num_ref holds counts, so a decoded reference index must
// stay below it.
struct SliceInfo {
    uint32_t type = 0;  // 0 P, 1 B, 2 I
    uint32_t field = 0, num_ref[2] = {1, 1}, cabac_init_idc = 0, direct_spatial = 0;
    int32_t qp = 26;
};

// Parses the slice header to reach the slice data, then decodes macroblocks until the end flag and
// compares the final position with the stop bit. Returns false with error set at the first
// contradiction. Since an arithmetic decoder rarely reports a wrong context itself, a fault tends
// to show up later, as a value out of range, an overrun or a wrong end position.
bool Walker::WalkSlice(const std::vector<uint8_t>& u, int slice_number, int* first_mb_out,
                       int* last_mb_out) {
    StreamReader r;
    Begin(&r, u, 1);
    const uint32_t nal_type = u[0] & 31, nal_ref_idc = (u[0] >> 5) & 3;
    SliceInfo si;
    uint32_t first_mb = R::ReadUe(&r);
    si.type = R::ReadUe(&r) % 5;
    if (si.type > 2) {
        error = "SP/SI slice";
        return false;
    }
    R::ReadUe(&r);  // pps id (one PPS per id tracked by the caller)
    R::ReadBits(sps.log2_max_frame_num, &r);
    if (!sps.frame_mbs_only) {
        si.field = R::ReadBit(&r);
        if (si.field) R::ReadBit(&r);
    }
    if (nal_type == 5) R::ReadUe(&r);
    if (sps.poc_type == 0) {
        R::ReadBitsLong(sps.log2_max_poc_lsb, &r);
        if (pps.bottom_field_poc && !si.field) R::ReadSe(&r);
    } else if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
        R::ReadSe(&r);
        if (pps.bottom_field_poc && !si.field) R::ReadSe(&r);
    }
    if (pps.redundant_pic_cnt) R::ReadUe(&r);
    if (si.type == 1) si.direct_spatial = R::ReadBit(&r);
    si.num_ref[0] = pps.num_ref_idx_default[0];
    si.num_ref[1] = pps.num_ref_idx_default[1];
    if (si.type != 2 && R::ReadBit(&r)) {
        si.num_ref[0] = R::ReadUe(&r) + 1;
        if (si.type == 1) si.num_ref[1] = R::ReadUe(&r) + 1;
    }
    for (int l = 0; l < (si.type == 2 ? 0 : si.type == 1 ? 2
                                                         : 1);
         ++l) {
        if (!R::ReadBit(&r)) continue;
        // List modification commands are pairs of a code and a value, ended by code 3, which has
        // no value.
        for (uint32_t idc; (idc = R::ReadUe(&r)) != 3;) R::ReadUe(&r);
    }
    // Weights are in the header for P slices with weighted_pred and for B slices with
    // weighted_bipred equal to 1. Mode 2 derives its weights and codes none, so nothing may be
    // read for it.
    if ((pps.weighted_pred && si.type == 0) || (pps.weighted_bipred == 1 && si.type == 1)) {
        R::ReadUe(&r);
        if (sps.chroma_format_idc) R::ReadUe(&r);
        for (int l = 0; l < (si.type == 1 ? 2 : 1); ++l)
            for (uint32_t i = 0; i < si.num_ref[l]; ++i) {
                // Every reference has a luma flag, followed when set by a weight and an offset.
                // The chroma flag brings four values, a weight and an offset for both chroma
                // planes.
                if (R::ReadBit(&r)) R::ReadSe(&r), R::ReadSe(&r);
                if (sps.chroma_format_idc && R::ReadBit(&r))
                    for (int c = 0; c < 4; ++c) R::ReadSe(&r);
            }
    }
    if (nal_ref_idc) {
        if (nal_type == 5) {
            R::ReadBit(&r);
            R::ReadBit(&r);
        } else if (R::ReadBit(&r)) {
            // Marking commands run until operation 0. The number of operands depends on the
            // operation: 3 takes two, matched by the first and third tests, while 5 takes none and
            // matches no test.
            for (uint32_t op; (op = R::ReadUe(&r)) != 0;) {
                if (op == 1 || op == 3) R::ReadUe(&r);
                if (op == 2) R::ReadUe(&r);
                if (op == 3 || op == 6) R::ReadUe(&r);
                if (op == 4) R::ReadUe(&r);
            }
        }
    }
    if (si.type != 2) si.cabac_init_idc = R::ReadUe(&r);
    si.qp = pps.pic_init_qp + R::ReadSe(&r);
    // Filter offsets follow unless the filter is switched off by the value 1. Without
    // deblocking_control the short-circuit keeps the reader from moving.
    if (pps.deblocking_control && R::ReadUe(&r) != 1) {
        R::ReadSe(&r);
        R::ReadSe(&r);
    }
    slice_desc = "type " + std::to_string(si.type) + " idc " + std::to_string(si.cabac_init_idc) +
                 " qp " + std::to_string(si.qp) + " field " + std::to_string(si.field) +
                 " first_mb " + std::to_string(first_mb);
    // Frame slices with macroblock pairs are not walked. WalkStream compares this exact text to
    // pass over the slice instead of failing, so the two strings must stay equal. Field pictures
    // of the same sequence go on.
    if (sps.mbaff && !si.field) {
        error = "MBAFF";
        return false;
    }
    const int W = int(sps.width_mbs);
    // Macroblock rows of the picture being decoded. Without frame_mbs_only a map unit covers two
    // frame rows: 34 units give 68 rows for a frame and 34 for a field.
    const int H = int(sps.height_map_units) * (2 - int(sps.frame_mbs_only)) / (si.field ? 2 : 1);
    // A slice starting at macroblock 0 opens a new picture or field and clears the array. Later
    // slices keep it, with the macroblocks decoded so far.
    if (W != width || H != height || first_mb == 0) {
        width = W;
        height = H;
        mbs.assign(size_t(W * H), Mb());
    }

    CABAC_Parser p;
    p.Init(&r);
    // Contexts start from the slice's QP and initialisation table. This runs once per slice; the
    // restart after PCM samples leaves it out, so adapted contexts carry on there.
    p.InitContexts(si.qp, si.cabac_init_idc, int32_t(si.type));
    p.ResetSliceState();
    p.AttachBitReader(&r);
    const int32_t kind = int32_t(si.type);
    const bool field = si.field != 0;
    // Coefficient values are never checked, so an identity scan and a flat scale are enough for
    // the residual decoders. They consume the same bits while writing within coeffs.
    uint8_t id_scan[64];
    for (int i = 0; i < 64; ++i) id_scan[i] = uint8_t(i);
    int32_t dequant[64];
    for (auto& d : dequant) d = 16;

    int addr = int(first_mb);
    *first_mb_out = addr;
    for (;;) {
        // Tested before the array is indexed. It catches a first_mb outside the picture as well as
        // a slice whose end flag was missed.
        if (addr >= W * H) {
            error = "slice runs past the picture";
            return false;
        }
        Mb& m = mbs[size_t(addr)];
        // Mb() zeroes direct and mvd too, although they have no initialiser, so an intra
        // macroblock leaves zero differences for its neighbours. ref then needs -1 by hand,
        // because zero would mean reference 0.
        m = Mb();
        m.slice = slice_number;
        std::memset(m.ref, -1, sizeof m.ref);
        const int x = addr % W, y = addr / W;
        // The left macroblock counts when it is in the same row and slice. Slice numbers grow over
        // the whole stream, so entries from an earlier slice cannot match.
        const Mb* A = x > 0 && mbs[size_t(addr - 1)].slice == slice_number ? &mbs[size_t(addr - 1)] : nullptr;
        const Mb* B = y > 0 && mbs[size_t(addr - W)].slice == slice_number ? &mbs[size_t(addr - W)] : nullptr;

        uint32_t raw = 0;
        bool coded = true;
        if (kind != 2) {
            coded = p.DecodeMbSkipFlag(A && !A->skip, B && !B->skip, nullptr, kind) != 0;
        }
        if (!coded) {
            m.skip = true;
            // A skipped B macroblock is recorded as direct, with reference 0 in both lists. A
            // skipped P macroblock uses reference 0 of list 0 and leaves list 1 at -1. Its coded
            // pattern and masks stay zero, as later contexts expect.
            if (kind == 1) {
                m.direct16 = true;
                std::memset(m.direct, 1, 16);
                std::memset(m.ref, 0, sizeof m.ref);
            } else {
                std::memset(m.ref[0], 0, 16);
            }
        } else {
            if (kind == 2)
                raw = p.DecodeMbType_I(A && !A->i_nxn, B && !B->i_nxn);
            else if (kind == 1)
                raw = p.DecodeMbType_B(A && !(A->skip || A->direct16), B && !(B->skip || B->direct16));
            else
                raw = p.DecodeMbType_P();
            // Intra part as an I-slice value.
            int iv = kind == 2 ? int(raw) : kind == 0 ? (raw >= 6 ? int(raw) - 6 : -1)
                                                      : (raw >= 23 ? int(raw) - 23 : -1);
            if (kind == 1 && raw == 0) {
                m.direct16 = true;
                std::memset(m.direct, 1, 16);
                std::memset(m.ref, 0, sizeof m.ref);
            }
            m.intra = iv >= 0;
            uint32_t cbp = 0;
            bool i16 = false;
            bool no_small_parts = true;
            if (iv == 25) {
                m.pcm = true;
                // PCM samples lie outside the arithmetic code. The engine hands the position back
                // to the reader, which aligns and passes 384 bytes, 256 luma and 2 x 64 chroma.
                // The engine must then start afresh on the bits behind them.
                p.DetachBitReader(&r);
                R::ByteAlign(&r);
                for (int i = 0; i < 384; ++i) R::ReadBits(8, &r);
                p.Init(&r);
                p.ResetSliceState();
                p.AttachBitReader(&r);
                // Neighbours must see a PCM macroblock as fully coded: 0x1EF is luma pattern 15,
                // chroma pattern 2 (0x20) and the three DC bits 6 to 8.
                m.cbp_word = 0x1EF;
                m.mask = 0xFFFFFFFF;
            } else if (m.intra) {
                m.i_nxn = iv == 0;
                if (m.i_nxn) {
                    if (pps.transform_8x8_mode)
                        m.transform8x8 = p.DecodeTransformSize8x8Flag(A && A->transform8x8,
                                                                      B && B->transform8x8);
                    for (int k = 0; k < (m.transform8x8 ? 4 : 16); ++k) p.DecodeIntraPredMode();
                } else {
                    i16 = true;
                    // A 16x16 intra type carries its coded pattern in the type number. For iv 18,
                    // 17 / 12 is 1, giving luma 15, and (17 / 4) % 3 is 1, giving chroma 0x10, so
                    // cbp is 0x1F.
                    cbp = (uint32_t(iv - 1) / 12 ? 15 : 0) | (((uint32_t(iv - 1) / 4) % 3) << 4);
                }
                if (sps.chroma_format_idc)
                    m.chroma_mode = p.DecodeIntraChromaPredMode(
                        A && A->intra && !A->pcm && A->chroma_mode, B && B->intra && !B->pcm && B->chroma_mode);
            } else if (!m.direct16) {
                // Partitions: (first block, 4x4 raster blocks, pred flags per list).
                struct Part {
                    int first;
                    uint16_t blocks;
                    int flags;
                };
                std::vector<Part> parts;
                // Raster mask of an 8x8 quadrant: 0x33 is the upper left one. Quadrant 3 shifts it
                // by 2 + 8 to 0xCC00, blocks 10, 11, 14 and 15.
                auto quad_blocks = [](int q) { return uint16_t(0x33 << ((q & 1) * 2 + (q >> 1) * 8)); };
                // List flags of the two halves, bit 0 for list 0 and bit 1 for list 1. B type 13
                // is odd, so it is 8x16, and (13 - 4) / 2 = 4 selects {1, 3}: list 0 for the left
                // half, both lists for the right.
                static const int kPairs[9][2] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3}};
                int mbpart = 0;  // 1 16x16, 2 16x8, 3 8x16, 8 8x8
                int flags16[2] = {1, 1};
                if (kind == 0) {
                    mbpart = raw == 4 ? 8 : int(raw);
                } else {
                    // B types 1 to 3 are 16x16 from list 0, list 1 and both, so the type number
                    // itself serves as the flag mask. Type 0 is direct and does not reach this
                    // branch.
                    if (raw <= 3) mbpart = 1, flags16[0] = int(raw);
                    else if (raw == 22) mbpart = 8;
                    else {
                        mbpart = raw % 2 == 0 ? 2 : 3;
                        flags16[0] = kPairs[(raw - 4) / 2][0];
                        flags16[1] = kPairs[(raw - 4) / 2][1];
                    }
                }
                if (mbpart == 1) parts.push_back({0, 0xFFFF, flags16[0]});
                if (mbpart == 2) parts.push_back({0, 0x00FF, flags16[0]}), parts.push_back({8, 0xFF00, flags16[1]});
                if (mbpart == 3) parts.push_back({0, 0x3333, flags16[0]}), parts.push_back({4, 0xCCCC, flags16[1]});
                // 8x8: sub-partition kind and lists per quadrant.
                int sub_flags[4] = {0}, sub_kind[4] = {0};
                bool sub_direct[4] = {false};
                if (mbpart == 8) {
                    // Both tables are indexed by the B sub-macroblock type. Kinds 4 to 7 mean 8x8,
                    // 8x4, 4x8 and 4x4; type 8, for example, uses both lists in two 8x4 parts. P
                    // types have the same order of shapes, so adding 4 is enough.
                    static const int kBFlags[13] = {3, 1, 2, 3, 1, 1, 2, 2, 3, 3, 1, 2, 3};
                    static const int kBKind[13] = {0, 4, 4, 4, 5, 6, 5, 6, 5, 6, 7, 7, 7};
                    for (int q = 0; q < 4; ++q) {
                        uint32_t v = kind == 1 ? p.DecodeSubMbTypeB() : p.DecodeSubMbTypeP();
                        sub_flags[q] = kind == 1 ? kBFlags[v] : 1;
                        sub_kind[q] = kind == 1 ? kBKind[v] : int(4 + v);
                        sub_direct[q] = kind == 1 && v == 0;
                        if (sub_direct[q]) {
                            // Without 8x8 inference a direct quadrant may have motion per 4x4
                            // block, which rules out the 8x8 transform. Clearing the flag keeps
                            // transform_size_8x8_flag from being read when it is not in the
                            // stream.
                            if (!sps.direct_8x8_inference) no_small_parts = false;
                        } else if (sub_kind[q] != 4) {
                            no_small_parts = false;
                        }
                    }
                }
                // Caches in the 8-wide layout around the macroblock.
                int8_t refc[2][40];
                int8_t dirc[40] = {};
                int16_t mvdc[2][40][2] = {};
                // -2 marks a neighbour that is not available, as opposed to -1 for a list that is
                // not used. Positions nobody fills keep it.
                std::memset(refc, -2, sizeof refc);
                // The macroblock's own blocks start at 12 in rows of 8, which leaves 4 to 7 for
                // the row above and 11, 19, 27 and 35 for the left column. Raster block 5 is at 12
                // + 8 + 1 = 21.
                auto pos_of_raster = [](int rb) { return 12 + (rb >> 2) * 8 + (rb & 3); };
                for (int l = 0; l < 2; ++l) {
                    for (int c = 0; c < 4; ++c) {
                        if (B) {
                            int rb = 12 + c;
                            refc[l][4 + c] = B->ref[l][rb];
                            dirc[4 + c] = B->direct[rb];
                            mvdc[l][4 + c][0] = B->mvd[l][rb][0];
                            mvdc[l][4 + c][1] = B->mvd[l][rb][1];
                        }
                        if (A) {
                            int rb = 4 * c + 3;
                            refc[l][11 + 8 * c] = A->ref[l][rb];
                            dirc[11 + 8 * c] = A->direct[rb];
                            mvdc[l][11 + 8 * c][0] = A->mvd[l][rb][0];
                            mvdc[l][11 + 8 * c][1] = A->mvd[l][rb][1];
                        }
                    }
                }
                // Writes a reference index to the cache, for later partitions of this macroblock,
                // and to m, for macroblocks still to come. The two must stay in step.
                auto fill_ref = [&](int l, uint16_t blocks, int v) {
                    for (int rb = 0; rb < 16; ++rb)
                        if (blocks >> rb & 1) refc[l][pos_of_raster(rb)] = int8_t(v), m.ref[l][rb] = int8_t(v);
                };
                if (mbpart == 8) {
                    // Direct quadrants are entered in both lists before any index is decoded,
                    // since they code none but serve as neighbours of those that do.
                    for (int q = 0; q < 4; ++q) {
                        if (sub_direct[q]) {
                            for (int rb = 0; rb < 16; ++rb)
                                if (quad_blocks(q) >> rb & 1) {
                                    dirc[pos_of_raster(rb)] = 1;
                                    m.direct[rb] = 1;
                                }
                            fill_ref(0, quad_blocks(q), 0);
                            fill_ref(1, quad_blocks(q), 0);
                        }
                    }
                }
                // The stream holds all list 0 indices, then all list 1 indices, then the vector
                // differences in the same list order. Hence two passes over the partitions instead
                // of one.
                for (int l = 0; l < (kind == 1 ? 2 : 1); ++l) {
                    if (mbpart != 8) {
                        for (const Part& pt : parts) {
                            if (!(pt.flags >> l & 1)) {
                                fill_ref(l, pt.blocks, -1);
                                continue;
                            }
                            // With a single reference the index is not coded and is 0. pt.first
                            // counts blocks in decoding order, so the lower 16x8 part starts at 8
                            // and the right 8x16 part at 4.
                            uint32_t v = si.num_ref[l] > 1 ? p.DecodeRefIdx(refc[l], dirc, nullptr, kind, uint32_t(pt.first)) : 0;
                            // No valid stream codes an index beyond its list, so this is an early
                            // sign that the parse has drifted.
                            if (v >= si.num_ref[l]) {
                                error = "ref_idx range";
                                return false;
                            }
                            fill_ref(l, pt.blocks, int(v));
                        }
                    } else {
                        for (int q = 0; q < 4; ++q) {
                            if (sub_direct[q]) continue;
                            if (!(sub_flags[q] >> l & 1)) {
                                fill_ref(l, quad_blocks(q), -1);
                                continue;
                            }
                            uint32_t v = si.num_ref[l] > 1 ? p.DecodeRefIdx(refc[l], dirc, nullptr, kind, uint32_t(4 * q)) : 0;
                            if (v >= si.num_ref[l]) {
                                error = "ref_idx range";
                                return false;
                            }
                            fill_ref(l, quad_blocks(q), int(v));
                        }
                    }
                }
                // Stores a difference over all blocks of its partition, in the cache and in m. It
                // must run before the next DecodeMvd, which takes its context from the
                // neighbouring differences.
                auto put_mvd = [&](int l, uint16_t blocks, const int16_t* v) {
                    for (int rb = 0; rb < 16; ++rb)
                        if (blocks >> rb & 1) {
                            int pc = pos_of_raster(rb);
                            mvdc[l][pc][0] = v[0], mvdc[l][pc][1] = v[1];
                            m.mvd[l][rb][0] = v[0], m.mvd[l][rb][1] = v[1];
                        }
                };
                for (int l = 0; l < (kind == 1 ? 2 : 1); ++l) {
                    if (mbpart != 8) {
                        for (const Part& pt : parts) {
                            if (!(pt.flags >> l & 1)) continue;
                            int16_t v[2];
                            p.DecodeMvd(&mvdc[0][0][0], uint32_t(l), v, uint32_t(pt.first));
                            put_mvd(l, pt.blocks, v);
                        }
                    } else {
                        for (int q = 0; q < 4; ++q) {
                            if (sub_direct[q] || !(sub_flags[q] >> l & 1)) continue;
                            // Sub-partitions: blocks (decoding order) 4q + offsets.
                            static const int kFirst[4][4] = {{0}, {0, 2}, {0, 1}, {0, 1, 2, 3}};
                            static const int kCount[4] = {1, 2, 2, 4};
                            int sk = sub_kind[q] - 4;
                            for (int s = 0; s < kCount[sk]; ++s) {
                                // First block of the sub-partition in decoding order; the mask
                                // below is built from its raster index. In quadrant 1 the second
                                // 8x4 part has blk 4 + 2 = 6, raster 6, and covers 0x3 << 6,
                                // blocks 6 and 7.
                                int blk = 4 * q + kFirst[sk][s];
                                uint16_t cover;
                                int rb0 = kRaster[blk];
                                if (sk == 0) cover = quad_blocks(q);
                                else if (sk == 1) cover = uint16_t(0x3 << rb0);
                                else if (sk == 2) cover = uint16_t(0x11 << rb0);
                                else cover = uint16_t(1 << rb0);
                                int16_t v[2];
                                p.DecodeMvd(&mvdc[0][0][0], uint32_t(l), v, uint32_t(blk));
                                put_mvd(l, cover, v);
                            }
                        }
                    }
                }
            }
            if (!m.pcm) {
                // coded_block_pattern, transform_size_8x8_flag, mb_qp_delta, residual.
                const uint32_t unavailable = m.intra ? 0x1C0u : 0u;
                // Inverting the low four bits makes a set bit mean an 8x8 block without
                // coefficients, which is what raises the pattern context. A skipped neighbour thus
                // gives 15. The chroma and DC bits pass unchanged.
                const uint32_t wordA = A ? A->cbp_word ^ 15u : unavailable;
                const uint32_t wordB = B ? B->cbp_word ^ 15u : unavailable;
                if (!i16) cbp = p.DecodeCodedBlockPattern(wordB, wordA);
                // An inter macroblock codes the transform flag after its pattern, and just when
                // there is luma residual and no part smaller than 8x8. Intra NxN macroblocks have
                // read theirs before the prediction modes.
                if (!m.intra && (cbp & 15) && pps.transform_8x8_mode && no_small_parts &&
                    (!m.direct16 || sps.direct_8x8_inference))
                    m.transform8x8 = p.DecodeTransformSize8x8Flag(A && A->transform8x8, B && B->transform8x8);
                m.cbp_word = cbp;
                // A 16x16 intra macroblock has a QP delta and a DC block even with an empty
                // pattern; other types stop here when cbp is 0.
                if (cbp || i16) {
                    int32_t d = p.DecodeMbQpDelta();
                    if (d < -26 || d > 25) {
                        error = "mb_qp_delta range";
                        return false;
                    }
                    // coded_block_flag cache, 8 wide like the one for motion. Luma neighbours lie
                    // at 4 to 7 and 11, 19, 27, 35; Cb at 1, 2 and 8, 16; Cr at 25, 26 and 32, 40.
                    // A missing neighbour counts as 1 for intra and 0 for inter.
                    uint8_t flags[48];
                    const uint8_t e = m.intra ? 1 : 0;
                    std::memset(flags, 0, sizeof flags);
                    for (int c = 0; c < 4; ++c) {
                        flags[4 + c] = B ? (B->mask >> (12 + c)) & 1 : e;
                        flags[11 + 8 * c] = A ? (A->mask >> (4 * c + 3)) & 1 : e;
                    }
                    for (int c = 0; c < 2; ++c) {
                        // Chroma mask bits are 16 to 19 for Cb and 20 to 23 for Cr, two per row.
                        // The bottom row, 18 and 19 or 22 and 23, borders the macroblock below;
                        // the odd bits border the one to the right.
                        flags[1 + c] = B ? (B->mask >> (18 + c)) & 1 : e;
                        flags[25 + c] = B ? (B->mask >> (22 + c)) & 1 : e;
                        flags[8 + 8 * c] = A ? (A->mask >> (17 + 2 * c)) & 1 : e;
                        flags[32 + 8 * c] = A ? (A->mask >> (21 + 2 * c)) & 1 : e;
                    }
                    int16_t coeffs[64];
                    auto cbf = [&](int cat, int block) {
                        return p.DecodeCodedBlockFlag(wordB, wordA, flags, cat, block);
                    };
                    if (i16) {
                        p.first_scan_index = 0;
                        if (cbf(0, 0)) {
                            // Recorded for later macroblocks. This one's own contexts use wordA
                            // and wordB, which were taken from the neighbours beforehand.
                            m.cbp_word |= 0x100;
                            CabacResidualDc(&p, coeffs, id_scan, p.SigContexts(0, field), p.LevelContexts(0));
                        }
                        if (cbp & 15) {
                            // The DC coefficient was sent in its own block, so these blocks begin
                            // at scan position 1.
                            p.first_scan_index = 1;
                            for (int k = 0; k < 16; ++k) {
                                uint32_t b = cbf(1, k);
                                if (b) {
                                    CabacResidual4x4(&p, coeffs, id_scan, dequant, p.SigContexts(1, field), p.LevelContexts(1));
                                    m.mask |= 1u << kRaster[k];
                                }
                                // Stored for a zero flag too, because the next blocks take their
                                // context from this position.
                                flags[BlockCachePos[k]] = uint8_t(b);
                            }
                        }
                    } else if (m.transform8x8) {
                        for (int q = 0; q < 4; ++q) {
                            if (!(cbp >> q & 1)) continue;
                            // These 8x8 blocks are decoded without a coded_block_flag, so all four
                            // 4x4 blocks are marked coded for their neighbours. Quadrant 2 starts
                            // at raster 8 and sets 0x3300.
                            m.mask |= 0x33u << kRaster[4 * q];
                            for (int k = 4 * q; k < 4 * q + 4; ++k) flags[BlockCachePos[k]] = 1;
                            if (field) CabacResidual8x8Field(&p, coeffs, id_scan, dequant);
                            else CabacResidual8x8Frame(&p, coeffs, id_scan, dequant);
                        }
                    } else {
                        p.first_scan_index = 0;
                        for (int q = 0; q < 4; ++q) {
                            for (int k = 4 * q; k < 4 * q + 4; ++k) {
                                uint32_t b = 0;
                                // A quadrant outside the pattern has no flags in the stream; its
                                // four blocks are entered as 0 without reading.
                                if (cbp >> q & 1) {
                                    b = cbf(2, k);
                                    if (b) {
                                        CabacResidual4x4(&p, coeffs, id_scan, dequant, p.SigContexts(2, field), p.LevelContexts(2));
                                        m.mask |= 1u << kRaster[k];
                                    }
                                }
                                flags[BlockCachePos[k]] = uint8_t(b);
                            }
                        }
                    }
                    if (cbp & 0x30) {
                        p.first_scan_index = 12;
                        for (int c = 0; c < 2; ++c) {
                            if (cbf(3, c)) {
                                // Bit 7 for Cb when c is 0, bit 6 for Cr when c is 1.
                                m.cbp_word |= 0x80u >> c;
                                CabacResidualDc(&p, coeffs, id_scan, p.SigContexts(3, field), p.LevelContexts(3));
                            }
                        }
                    }
                    // Chroma pattern 2 adds AC blocks to the DC blocks, while pattern 1 has DC
                    // alone. Blocks 16 to 19 are Cb and 20 to 23 Cr, so k is also the mask bit.
                    if (cbp & 0x20) {
                        p.first_scan_index = 1;
                        for (int k = 16; k < 24; ++k) {
                            uint32_t b = cbf(4, k);
                            if (b) {
                                CabacResidual4x4(&p, coeffs, id_scan, dequant, p.SigContexts(4, field), p.LevelContexts(4));
                                m.mask |= 1u << k;
                            }
                            flags[BlockCachePos[k]] = uint8_t(b);
                        }
                    }
                }
            }
        }
        // Checked after every macroblock, so a parse that has run off the data stops with the
        // address where it happened.
        if (p.Overrun()) {
            error = "overrun at mb " + std::to_string(addr);
            return false;
        }
        if (p.DecodeEndOfSlice(nullptr, 1)) break;
        ++addr;
    }
    *last_mb_out = addr;
    // The last bit that entered codIOffset is the rbsp_stop_one_bit.
    int64_t stop = 8 * int64_t(r.length);
    while (stop > 0 && !((r.start[(stop - 1) / 8] >> (7 - (stop - 1) % 8)) & 1)) --stop;
    // stop counts the bits up to and including the last 1 bit. With 100 bytes ending in 0x80 it is
    // 793, and positions 785 to 793 pass. A later position means bits were read beyond the slice,
    // an earlier one that data was left over.
    if (p.Position() > stop || stop - p.Position() > 8) {
        error = "slice ends at bit " + std::to_string(p.Position()) + ", stop bit at " + std::to_string(stop);
        return false;
    }
    ++slices;
    return true;
}

// Walks every slice of a stream; returns "" or the first failure.
std::string WalkStream(const std::string& name, int* slices_walked) {
    std::ifstream f(TestStreamPath(name), std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.empty()) return "cannot read " + name;
    std::map<uint32_t, Sps> spss;
    std::map<uint32_t, Pps> ppss;
    Walker w;
    int slice_number = 0, next_mb = 0, picture_mbs = 0;
    for (const auto& u : SplitNalUnits(data)) {
        uint32_t type = u[0] & 31, id;
        // The subscript runs the parser once to get the id, and the right side runs it again for
        // the value. A repeated id replaces the earlier set, so slices use the latest one before
        // them.
        if (type == 7) spss[(id = 0, ParseSps(u, &id), id)] = ParseSps(u, &id);
        if (type == 8) {
            Pps pp = ParsePps(u, &id);
            ppss[id] = pp;
        }
        if (type != 1 && type != 5) continue;
        StreamReader r;
        // The picture parameter set must be known before the header can be parsed in full, so
        // first_mb and the slice type are read here just to reach its id. WalkSlice starts over
        // from the same bytes.
        Begin(&r, u, 1);
        R::ReadUe(&r);
        R::ReadUe(&r);
        uint32_t pps_id = R::ReadUe(&r);
        if (!ppss.count(pps_id)) return "missing PPS";
        w.pps = ppss[pps_id];
        if (!w.pps.cabac) continue;
        if (w.pps.slice_groups > 1) continue;
        w.sps = spss[w.pps.sps_id];
        int first = 0, last = 0;
        // The number is advanced before the call and also for slices given up as MBAFF, so no two
        // walks share one.
        if (!w.WalkSlice(u, ++slice_number, &first, &last)) {
            if (w.error == "MBAFF") continue;
            return name + " slice " + std::to_string(slice_number) + " (" + w.slice_desc + "): " + w.error;
        }
        // The slices of a picture follow each other and end with its last macroblock.
        if (first == 0 && next_mb != 0 && next_mb != picture_mbs)
            return name + ": picture ended at macroblock " + std::to_string(next_mb);
        // A slice that does not open a picture must continue where the last one stopped: after
        // macroblock 1199 the next has to start at 1200.
        if (first != 0 && first != next_mb)
            return name + ": slice " + std::to_string(slice_number) + " starts at " + std::to_string(first);
        // Updated after the continuity checks, which compare against the slice before. Slices
        // passed over by a continue leave both values as they were.
        next_mb = last + 1;
        picture_mbs = w.width * w.height;
    }
    *slices_walked = w.slices;
    // The slice count is written just before this, so on an error return the caller's variable
    // keeps its old value.
    return "";
}

class CabacCorpusWalk : public ::testing::TestWithParam<const char*> {};

// The count must be above 0 because slices without CABAC, with slice groups or with MBAFF are
// passed over. A stream made of nothing else would otherwise succeed without a single check.
TEST_P(CabacCorpusWalk, EverySliceEndsAtItsStopBit) {
    int slices = 0;
    std::string err = WalkStream(GetParam(), &slices);
    EXPECT_EQ(err, "");
    EXPECT_GT(slices, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CabacCorpusWalk,
    ::testing::Values("bench_high_1280x720.264", "bench_high_1920x1080.264",
                      "fakeinterlaced_main_cabac.264", "high_cabac_1920x1080_short.264",
                      "high_cabac_8x8.264", "high_cabac_cqm_jvt.264", "high_cabac_hrd_vbr_sar.264",
                      "high_cabac_ref16_p.264", "high_cabac_slicemaxsize.264",
                      "ipcm_high_cabac.264", "main_cabac_16x16.264", "main_cabac_b.264",
                      "main_cabac_bpyr_ref4.264", "main_cabac_bpyr_wp.264",
                      "main_cabac_constrained_intra.264", "main_cabac_deblock_m6.264",
                      "main_cabac_direct_spatial.264", "main_cabac_direct_temporal.264",
                      "main_cabac_intrarefresh_noidr.264", "main_cabac_nodeblock.264",
                      "main_cabac_opengop.264", "main_cabac_slices4.264",
                      "spschange_176x144_to_352x288.264", "high_cabac_nodeblock_8x8.264",
                      "paff_cabac_b_spatial_hier.264", "wp_explicit_field.264",
                      "wp_multipps_rdpic.264", "wp_implicit_frame.264", "wp_implicit_field.264",
                      "framenum_wrap_p.264", "poc_lsb_wrap_field_b.264", "poc1_frame_b.264",
                      "poc2_field_p.264", "ltr_first_p.264", "mmco_reorder_hier7.264",
                      "gop_idr_open_b.264", "crop_200x136_b.264", "high_scaling_sps.264",
                      "high_scaling_field.264", "deblock_params.264", "picaff_cabac_b.264",
                      "paff_mbaff_cabac_b.264", "mvc128_field.264"),
    [](const auto& info) {
        std::string n = info.param;
        // Test names may hold letters, digits and underscores, so main_cabac_b.264 becomes
        // main_cabac_b_264. Two file names that differ just in other characters would collide. The
        // cast keeps negative char values out of isalnum, where they are undefined.
        for (auto& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

}  // namespace
