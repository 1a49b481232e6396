/*
 * Builds a small picture with the decoder state a loop filter works on, fills it with random
 * content and runs the filters over it. The constructor allocates planes, motion arrays and
 * records and points the picture and the thread context into them, so those vectors must not be
 * resized afterwards. FillRandomPicture draws slices, macroblock headers and motion, calls Finish
 * to derive neighbour availability and then writes the samples. Snapshot and Restore allow the
 * same picture to be filtered more than once.
 */
#include "deblock_world.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPadX = 32;    // luma samples left and right (chroma: half)
constexpr uint32_t kPadRows = 8;  // luma rows above and below (chroma: half)
// The margins are part of a snapshot, so a filter that stores another value outside the picture
// shows up when snapshots are compared.
constexpr uint8_t kMarginSample = 7;

}  // namespace

DeblockWorld::DeblockWorld(uint32_t width_mbs, uint32_t height_mbs, WorldLayout l,
                           KernelChoice kernels)
    : W(width_mbs), H(height_mbs), layout(l), ctx(new DecoderThreadContext()) {
    FillEdgeFilterTable(&edge_filters, kernels);
    const bool field = field_picture();
    // H counts the macroblock rows of the picture itself; a field picture lies in a buffer of
    // twice as many rows.
    frame_rows_ = 16 * H * (field ? 2 : 1);
    luma_stride_ = 16 * W + 2 * kPadX;
    chroma_stride_ = luma_stride_ / 2;
    luma_plane_.assign(size_t(luma_stride_) * (frame_rows_ + 2 * kPadRows), kMarginSample);
    cb_plane_.assign(size_t(chroma_stride_) * (frame_rows_ / 2 + kPadRows), kMarginSample);
    cr_plane_ = cb_plane_;
    const uint32_t parity = layout == WorldLayout::kBottomField ? 1 : 0;
    const uint32_t step = field ? 2 : 1;
    // The row tables hide the field layout from code that indexes by row: row 3 of a bottom field
    // points at frame row 2 * 3 + 1 = 7, counted after the 8 margin rows.
    for (uint32_t y = 0; y < 16 * H; ++y)
        luma_rows_.push_back(&luma_plane_[size_t(luma_stride_) * (kPadRows + step * y + parity) + kPadX]);
    for (uint32_t y = 0; y < 8 * H; ++y) {
        const size_t row = size_t(chroma_stride_) * (kPadRows / 2 + step * y + parity) + kPadX / 2;
        cb_rows_.push_back(&cb_plane_[row]);
        cr_rows_.push_back(&cr_plane_[row]);
    }
    for (int l2 = 0; l2 < 2; ++l2) {
        // Each macroblock has two by two reference entries and four by four vectors; -1 means the
        // list is unused, so a new world has no motion.
        ref_idx_[l2].assign(size_t(4) * W * H, -1);
        ref_id_[l2].assign(size_t(4) * W * H, 0);
        mv_[l2].assign(size_t(16) * W * H, 0);
        for (uint32_t r = 0; r < 2 * H; ++r) {
            ref_idx_rows_[l2].push_back(&ref_idx_[l2][size_t(2) * W * r]);
            ref_id_rows_[l2].push_back(&ref_id_[l2][size_t(2) * W * r]);
        }
        for (uint32_t r = 0; r < 4 * H; ++r) mv_rows_[l2].push_back(&mv_[l2][size_t(4) * W * r]);
        // Taken once the row tables are complete, since push_back may move their storage.
        pic.ref_idx_rows[l2] = ref_idx_rows_[l2].data();
        pic.ref_pic_id_rows[l2] = ref_id_rows_[l2].data();
        pic.mv_rows[l2] = mv_rows_[l2].data();
    }
    records.assign(mb_count(), MbRecord{});
    direct_partition.assign(mb_count(), 0);
    kind_map.assign(mb_count(), 0);
    slice_of.assign(mb_count(), 0);

    pic.structure = layout == WorldLayout::kTopField      ? kTopField
                    : layout == WorldLayout::kBottomField ? kBottomField
                                                          : kFramePicture;
    pic.stride = luma_stride_;
    pic.chroma_stride = chroma_stride_;
    pic.width = 16 * W;
    pic.height = 16 * H;
    pic.plane_y = luma_rows_.data();
    pic.plane_cb = cb_rows_.data();
    pic.plane_cr = cr_rows_.data();
    pic.mb_kind_map = kind_map.data();

    ctx->current_picture = &pic;
    ctx->mb_records = records.data();
    ctx->direct_partition = direct_partition.data();
    ctx->active_pps = &pps;
    ctx->pic_width_in_mbs = W;
    ctx->chroma_format_idc = 1;
    ctx->pic_height_in_mbs = H;
    ctx->pic_size_in_mbs = W * H;
    ctx->structure = pic.structure;
    ctx->field_pic_flag = field ? 1 : 0;
    ctx->mbaff_frame_flag = mbaff() ? 1 : 0;
    ctx->nal_ref_idc = 1;
    ctx->picture_kind = kSliceP;
    ctx->filter_nonMbaff = &filter;
    ctx->filter_Mbaff = &filter_mbaff;
    // The two filters are different classes, so one operand is cast to their common base to give
    // the conditional a single type.
    ctx->active_loop_filter = mbaff() ? static_cast<loop_filter*>(&filter_mbaff) : &filter;
}

MbPosition DeblockWorld::Position(uint32_t addr) const {
    if (!mbaff()) return {addr % W, addr / W};
    // Addresses run through a pair before moving on to the next. With W = 4, address 11 is the
    // bottom macroblock of pair 5, which is column 1 of pair row 1, so the result is (1, 3).
    return {(addr % (2 * W)) >> 1, 2 * (addr / (2 * W)) + (addr & 1)};
}

void DeblockWorld::SetBlockMotion(uint32_t addr, uint32_t bx, uint32_t by, int l, int8_t ref_idx,
                                  int32_t id, int16_t mvx, int16_t mvy) {
    const MbPosition p = Position(addr);
    const uint32_t r4 = 4 * p.y + by, c4 = 4 * p.x + bx;
    // The four 4x4 blocks of an 8x8 block share this entry, so the last write decides and callers
    // must pass the same reference for all four.
    pic.ref_idx_rows[l][r4 >> 1][c4 >> 1] = ref_idx;
    pic.ref_pic_id_rows[l][r4 >> 1][c4 >> 1] = id;
    // Going through uint16_t keeps the sign bits of a negative mvx out of the upper half: (-4, 2)
    // becomes 0x0002FFFC.
    pic.mv_rows[l][r4][c4] = int32_t(uint32_t(uint16_t(mvx)) | (uint32_t(uint16_t(mvy)) << 16));
}

// Call this after slice_of is filled and again whenever it changes. A neighbour counts as
// available if it lies inside the picture and in the same slice, whatever the deblocking flag
// says.
void DeblockWorld::Finish() {
    for (uint32_t a = 0; a < mb_count(); ++a) {
        MbRecord& m = records[a];
        if (!mbaff()) {
            const MbPosition p = Position(a);
            m.left_available = p.x > 0 && slice_of[a - 1] == slice_of[a];
            m.top_available = p.y > 0 && slice_of[a - W] == slice_of[a];
            continue;
        }
        const uint32_t pair = a >> 1;
        // For pairs in the first column or row these wrap or name an unrelated pair. The position
        // tests come first below and keep them from being used as an index, but they are still
        // stored, so the addresses mean something only where the matching flag is set.
        const uint32_t left = (a & ~1u) - 2, top = (a & ~1u) - 2 * W;
        m.left_available = pair % W > 0 && slice_of[left] == slice_of[a];
        m.top_available = pair >= W && slice_of[top] == slice_of[a];
        m.left_pair_addr = int32_t(left);
        m.top_pair_addr = int32_t(top);
    }
}

std::vector<uint8_t> DeblockWorld::Snapshot() const {
    std::vector<uint8_t> s(luma_plane_);
    s.insert(s.end(), cb_plane_.begin(), cb_plane_.end());
    s.insert(s.end(), cr_plane_.begin(), cr_plane_.end());
    return s;
}

void DeblockWorld::Restore(const std::vector<uint8_t>& s) {
    // Expects a snapshot from a world with planes of the same size. Copying into the existing
    // storage keeps the row pointers valid.
    auto it = s.begin();
    std::copy(it, it + luma_plane_.size(), luma_plane_.begin());
    it += luma_plane_.size();
    std::copy(it, it + cb_plane_.size(), cb_plane_.begin());
    it += cb_plane_.size();
    std::copy(it, it + cr_plane_.size(), cr_plane_.begin());
}

void DeblockWorld::DeblockAll() {
    for (uint32_t a = 0; a < mb_count(); ++a) {
        if (mbaff()) {
            const MbPosition p = Position(a);
            DeblockMb_Mbaff(&filter_mbaff, ctx.get(), &pic, p.x, p.y, a);
        } else {
            filter.DeblockMb(ctx.get(), &pic, a);
        }
    }
}

// ---- random pictures

namespace {

int Uniform(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Vectors around the thresholds: 4 horizontally, 4 (frame) or 2 (field) vertically.
// clang-format off
const int16_t kVectors[][2] = {{0, 0}, {3, 0}, {4, 0}, {-4, 0}, {0, 1}, {0, 2},
                               {0, 3}, {0, 4}, {3, -3}, {7, 1}, {0, 0}, {1, 1}};
// clang-format on

// Lists that hold one picture twice, and an identity of -1 (a bottom field of POC -1).
const int32_t kList0[] = {100, 102, 100};
const int32_t kList1[] = {102, -1, 100};

struct PartMotion {
    int8_t ref[2];
    int16_t mv[2][2];
};

PartMotion RandomMotion(std::mt19937& rng, bool b_picture) {
    PartMotion m{};
    const int flags = b_picture ? Uniform(rng, 1, 3) : 1;  // 1 L0, 2 L1, 3 both
    for (int l = 0; l < 2; ++l) {
        m.ref[l] = (flags >> l) & 1 ? int8_t(Uniform(rng, 0, 2)) : int8_t(-1);
        // Drawn for unused lists as well: WriteMotion may take the references from another
        // partition that does use the list, and then this vector is the one written.
        const int v = Uniform(rng, 0, int(std::size(kVectors)) - 1);
        m.mv[l][0] = kVectors[v][0];
        m.mv[l][1] = kVectors[v][1];
    }
    return m;
}

// A 4x4 block: the references of its 8x8 block, the vectors of its own partition; a
// list the 8x8 block does not use holds garbage.
void WriteMotion(DeblockWorld& w, std::mt19937& rng, uint32_t addr, uint32_t bx, uint32_t by,
                 const PartMotion& refs, const PartMotion& m) {
    for (int l = 0; l < 2; ++l) {
        const int8_t ref = refs.ref[l];
        if (ref < 0) {
            w.SetBlockMotion(addr, bx, by, l, -1, Uniform(rng, -3, 3),
                             int16_t(Uniform(rng, -300, 300)), int16_t(Uniform(rng, -300, 300)));
            continue;
        }
        w.SetBlockMotion(addr, bx, by, l, ref, (l == 0 ? kList0 : kList1)[ref], m.mv[l][0],
                         m.mv[l][1]);
    }
}

// One motion per partition, partitions given by a function from the 4x4 block to a
// partition number (0-15). Partitions finer than 8x8 share their 8x8 block's
// references (those of its first block).
template <class PartOf>
void FillMotion(DeblockWorld& w, std::mt19937& rng, uint32_t addr, bool b_picture, PartOf part_of) {
    PartMotion part[16];
    for (auto& p : part) p = RandomMotion(rng, b_picture);
    // The masked coordinates name the first 4x4 block of the 8x8 block. With one partition per 4x4
    // block, block (3, 1) takes its vectors from partition 7 and its references from partition 2,
    // that of block (2, 0).
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            WriteMotion(w, rng, addr, x, y, part[part_of(x & 2, y & 2)], part[part_of(x, y)]);
}

uint32_t RandomMask(std::mt19937& rng, bool transform8) {
    uint32_t mask = 0;
    for (uint32_t b = 0; b < 16; ++b)
        if (Uniform(rng, 0, 3) == 0) mask |= 1u << b;
    if (!transform8) return mask;
    // An 8x8 transform block is marked as a whole or not at all. 0x33 is bits 0, 1, 4 and 5, the
    // four 4x4 blocks of the first one; for q = 3 the shift of 10 moves them to bits 10, 11, 14
    // and 15.
    uint32_t out = 0;
    for (uint32_t q = 0; q < 4; ++q)
        if (Uniform(rng, 0, 2) == 0) out |= 0x33u << (2 * (q & 1) + 8 * (q >> 1));
    return out;
}

}  // namespace

void FillRandomPicture(DeblockWorld& w, std::mt19937& rng, const RandomPictureOptions& o) {
    w.pps.chroma_qp_index_offset = Uniform(rng, -12, 12);
    w.pps.second_chroma_qp_index_offset = Uniform(rng, -12, 12);
    w.ctx->picture_kind = o.all_intra ? kSliceI : (o.b_picture ? kSliceB : kSliceP);

    // Slices: contiguous runs in address order (whole pairs in MBAFF frames).
    const uint32_t units = w.mbaff() ? w.mb_count() / 2 : w.mb_count();
    std::vector<uint32_t> starts{0};
    // Needs at least two units when more than one slice is asked for. Equal starts may be drawn,
    // in which case the earlier slice stays empty.
    for (int s = 1; s < o.slices; ++s) starts.push_back(uint32_t(Uniform(rng, 1, int(units) - 1)));
    std::sort(starts.begin(), starts.end());
    struct SliceWords {
        int32_t idc, a, b;
    };
    std::vector<SliceWords> words;
    for (int s = 0; s < o.slices; ++s) {
        const int r = Uniform(rng, 0, 5);
        // On average half of the slices filter across slice borders, one in six filters nothing
        // and one in three leaves out the edges to other slices. The offsets are even numbers from
        // -12 to 12.
        words.push_back({r < 3 ? 0 : (r == 3 ? 1 : 2), 2 * Uniform(rng, -6, 6), 2 * Uniform(rng, -6, 6)});
    }
    for (uint32_t a = 0; a < w.mb_count(); ++a) {
        const uint32_t unit = w.mbaff() ? a >> 1 : a;
        // Finds the last slice that starts at or before the unit: starts {0, 5, 5, 9} put unit 6
        // in slice 2.
        int32_t s = 0;
        while (s + 1 < o.slices && starts[s + 1] <= unit) ++s;
        w.slice_of[a] = s;
    }

    for (uint32_t a = 0; a < w.mb_count(); ++a) {
        MbRecord& m = w.mb(a);
        const SliceWords& sw = words[w.slice_of[a]];
        m.disable_deblocking_filter_idc = sw.idc;
        m.filter_offset_a = sw.a;
        m.filter_offset_b = sw.b;
        // Both macroblocks of a pair must agree, so the bottom one copies the flag set for the top
        // one just before.
        if (w.mbaff())
            m.mb_field_decoding_flag = (a & 1) ? w.mb(a - 1).mb_field_decoding_flag : Uniform(rng, 0, 1);
        else
            m.mb_field_decoding_flag = w.field_picture() ? 1 : 0;
        // One macroblock in ten draws from a low range, which reaches the indices below 16 where
        // alpha and beta are zero.
        m.qp = Uniform(rng, 0, 9) == 0 ? Uniform(rng, 0, 20) : Uniform(rng, 24, 51);
        w.direct_partition[a] = 0;

        static const int32_t kIntra[] = {kMbIntra4x4, kMbIntra16x16, kMbIntra8x8, kMbPcm};
        static const int32_t kInter[] = {kMbSkipDirect, kMb16x16, kMb16x8, kMb8x16, kMb8x8};
        const bool intra = o.all_intra || Uniform(rng, 0, 4) == 0;
        m.mb_kind = intra ? kIntra[Uniform(rng, 0, 3)] : kInter[Uniform(rng, 0, 4)];
        const bool p_skip = !o.b_picture && m.mb_kind == kMbSkipDirect;
        m.transform_size_8x8_flag =
            m.mb_kind == kMbIntra8x8 || (!intra && !p_skip && Uniform(rng, 0, 2) == 0) ? 1 : 0;
        if (m.mb_kind == kMbPcm) m.qp = 0;
        m.coded_4x4_mask = p_skip || m.mb_kind == kMbPcm ? 0 : RandomMask(rng, m.transform_size_8x8_flag);
        if (intra) {
            // Reference index -1 on both lists marks the blocks as having no motion; the identity
            // and vectors beside it are filler.
            for (uint32_t b = 0; b < 16; ++b)
                for (int l = 0; l < 2; ++l) w.SetBlockMotion(a, b & 3, b >> 2, l, -1, 0x77, 9, 9);
            continue;
        }
        switch (m.mb_kind) {
        case kMbSkipDirect:
            if (p_skip) {
                FillMotion(w, rng, a, false, [](uint32_t, uint32_t) { return 0u; });
                break;
            }
            // 1 gives one motion for the macroblock, 2 one per 8x8 block and 0 one per 4x4 block.
            w.direct_partition[a] = Uniform(rng, 0, 2);
            if (w.direct_partition[a] == 1)
                FillMotion(w, rng, a, true, [](uint32_t, uint32_t) { return 0u; });
            else if (w.direct_partition[a] == 2)
                FillMotion(w, rng, a, true, [](uint32_t x, uint32_t y) { return (x >> 1) + (y & 2); });
            else
                FillMotion(w, rng, a, true, [](uint32_t x, uint32_t y) { return x + 4 * y; });
            break;
        case kMb16x16:
            FillMotion(w, rng, a, o.b_picture, [](uint32_t, uint32_t) { return 0u; });
            break;
        case kMb16x8:
            FillMotion(w, rng, a, o.b_picture, [](uint32_t, uint32_t y) { return y >> 1; });
            break;
        case kMb8x16:
            FillMotion(w, rng, a, o.b_picture, [](uint32_t x, uint32_t) { return x >> 1; });
            break;
        default:
            FillMotion(w, rng, a, o.b_picture, [](uint32_t x, uint32_t y) { return x + 4 * y; });
            break;
        }
    }
    w.Finish();

    // Samples: a level per macroblock with small noise, so that most edges pass the
    // alpha and beta tests at the QPs above.
    for (uint32_t a = 0; a < w.mb_count(); ++a) {
        const int base = Uniform(rng, 96, 140);
        const MbPosition p = w.Position(a);
        const bool field_mb = w.mbaff() && w.mb(a).mb_field_decoding_flag;
        for (uint32_t yy = 0; yy < 16; ++yy) {
            // Rows of a field macroblock lie two apart, starting at its parity: p.y = 3 and yy = 5
            // give row 32 + 1 + 10 = 43.
            const uint32_t y = !w.mbaff() ? 16 * p.y + yy
                               : field_mb ? 32 * (p.y >> 1) + (p.y & 1) + 2 * yy
                                          : 16 * p.y + yy;
            for (uint32_t xx = 0; xx < 16; ++xx)
                *w.luma(int32_t(16 * p.x + xx), int32_t(y)) = uint8_t(base + Uniform(rng, -4, 4));
        }
        for (uint32_t yy = 0; yy < 8; ++yy) {
            const uint32_t y = !w.mbaff() ? 8 * p.y + yy
                               : field_mb ? 16 * (p.y >> 1) + (p.y & 1) + 2 * yy
                                          : 8 * p.y + yy;
            for (int plane = 0; plane < 2; ++plane)
                for (uint32_t xx = 0; xx < 8; ++xx)
                    *w.chroma(plane, int32_t(8 * p.x + xx), int32_t(y)) =
                        uint8_t(base / 2 + 40 + Uniform(rng, -3, 3));
        }
    }
}

void FillIntraPictureToFilter(DeblockWorld& w, uint32_t seed) {
    std::mt19937 rng(seed);
    RandomPictureOptions o;
    o.all_intra = true;
    o.slices = 1;
    FillRandomPicture(w, rng, o);
    // The slice may have drawn 1, which switches filtering off, so the flag is cleared after the
    // fill; QPs and offsets stay as drawn.
    for (uint32_t a = 0; a < w.mb_count(); ++a) w.mb(a).disable_deblocking_filter_idc = 0;
}
