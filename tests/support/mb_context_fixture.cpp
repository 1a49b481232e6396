/*
 * Builds the smallest decoder state that macroblock code can run on: one thread context whose
 * pointers lead into vectors owned by the fixture, plus pictures with their motion and plane rows.
 * Sizes are given in macroblocks. The vectors get their full size before pointers into them are
 * taken and must not be resized later. A test adds references, marks neighbours as decoded,
 * selects a macroblock with At and supplies its bits.
 */
#include "support/mb_context_fixture.h"

#include <cstring>
#include <new>

#include "common/aligned_memory.h"

TestPicture::TestPicture(int w, int h, int poc) {
    for (int l = 0; l < 2; ++l) {
        // Each macroblock has 16 vectors, one per 4x4 block, but only 4 reference entries, one per
        // 8x8 block. A reference of -1 means that none is used.
        mv_[l].assign(size_t(16 * w * h), 0);
        ref_[l].assign(size_t(4 * w * h), -1);
        id_[l].assign(size_t(4 * w * h), 0);
        for (int r = 0; r < 4 * h; ++r) mv_rows_[l].push_back(&mv_[l][size_t(r * 4 * w)]);
        for (int r = 0; r < 2 * h; ++r) {
            ref_rows_[l].push_back(&ref_[l][size_t(r * 2 * w)]);
            id_rows_[l].push_back(&id_[l][size_t(r * 2 * w)]);
        }
        rec.mv_rows[l] = mv_rows_[l].data();
        rec.ref_idx_rows[l] = ref_rows_[l].data();
        rec.ref_pic_id_rows[l] = id_rows_[l].data();
    }
    kind_map_.assign(size_t(w * h), 0);
    field_map_.assign(size_t(w * h), 0);
    for (int r = 0; r < h; ++r) field_rows_.push_back(&field_map_[size_t(r * w)]);
    plane_.assign(size_t(16 * w * 16 * h), 0);
    for (int r = 0; r < 16 * h; ++r) plane_rows_.push_back(&plane_[size_t(r * 16 * w)]);
    rec.mb_kind_map = kind_map_.data();
    rec.field_mb_map = field_rows_.data();
    rec.plane_y = plane_rows_.data();
    rec.poc = poc;
    rec.id_key = 2 * poc;
    rec.width = uint32_t(16 * w);
    rec.height = uint32_t(16 * h);
    rec.frame_link = rec.top_link = rec.bottom_link = &rec;
    rec.entry = &entry;
    entry.frame = &rec;
    entry.is_frame_coded = 1;
    entry.top_poc = entry.bottom_poc = poc;
}

void TestPicture::SetMotion(int list, int x4, int y4, int16_t mvx, int16_t mvy, int8_t ref,
                            int32_t id) {
    // The x part fills the low 16 bits and y the high ones: (-1, 2) gives 0x0002FFFF. Going
    // through uint16_t keeps the sign of x out of y.
    rec.mv_rows[list][y4][x4] = int32_t(uint32_t(uint16_t(mvx)) | (uint32_t(uint16_t(mvy)) << 16));
    // Four 4x4 blocks share this entry: setting block (3, 2) also changes the reference of (2, 2),
    // (2, 3) and (3, 3).
    rec.ref_idx_rows[list][y4 / 2][x4 / 2] = ref;
    rec.ref_pic_id_rows[list][y4 / 2][x4 / 2] = id;
}

MbContextFixture::MbContextFixture(int w, int h) : width(w), height(h) {
    void* block = AlignedAlloc(uint32_t(sizeof(DecoderThreadContext)));
    ctx = new (block) DecoderThreadContext();
    records_.assign(size_t(w * h), MbRecord{});
    slice_map_.assign(size_t((w + 1) * (h + 1)), kSliceMapNotDecoded);
    for (int a = 0; a < w * h; ++a) {
        positions_.push_back(uint8_t(a % w));
        positions_.push_back(uint8_t(a / w));
    }
    nnz_.assign(size_t(16 * w * h), 0);
    modes_.assign(size_t(8 * w * h), 0);
    direct_.assign(size_t(w * h), 0);
    edges_.assign(size_t(16 * w * h), 0);
    for (int a = 0; a < w * h; ++a)
        for (int l = 0; l < 2; ++l) edge_rows_[l].push_back(&edges_[size_t(16 * a + 8 * l)]);
    current = std::make_unique<TestPicture>(w, h, 0);

    ctx->mb_records = records_.data();
    ctx->slice_map_block = slice_map_.data();
    // Skips a border row and a border column that stay "not decoded", so neighbours above or to
    // the left of the picture read as unavailable. Rows are w + 1 entries apart; the above-right
    // neighbour of the last column lands on the border too.
    ctx->slice_map = slice_map_.data() + (w + 1) + 1;
    ctx->mb_positions = positions_.data();
    ctx->nnz_records = nnz_.data();
    ctx->intra_mode_records = modes_.data();
    ctx->direct_partition = direct_.data();
    ctx->mvd_edge_l0 = edge_rows_[0].data();
    ctx->mvd_edge_l1 = edge_rows_[1].data();
    ctx->mb_cache[0] = ctx->mb_cache[1] = &ctx->mb_cache_store;
    ctx->pic_width_in_mbs = uint32_t(w);
    ctx->pic_height_in_mbs = ctx->frame_height_in_mbs = uint32_t(h);
    ctx->pic_size_in_mbs = ctx->frame_size_in_mbs = uint32_t(w * h);
    ctx->luma_width = uint32_t(16 * w);
    ctx->luma_height = uint32_t(16 * h);
    ctx->chroma_format_idc = 1;
    ctx->slice_number = 1;
    ctx->slice_kind = kSliceP;
    ctx->num_ref_idx_active[0] = 1;
    ctx->active_pps = &pps;
    ctx->slice_header = &header;
    header.reader = &reader;
    ctx->current_picture = &current->rec;
    ctx->current_entry = &current->entry;
    for (int l = 0; l < 2; ++l) {
        lists_[l].assign(size_t(kRefListCapacity), nullptr);
        ctx->ref_lists[l] = lists_[l].data();
    }
}

MbContextFixture::~MbContextFixture() {
    // The context was built in place in an aligned block, so it is destroyed by hand and the block
    // freed separately; delete would not match.
    ctx->~DecoderThreadContext();
    AlignedFree(ctx);
}

void MbContextFixture::SetBits(const std::vector<uint8_t>& bytes) {
    bits_ = bytes;
    bits_.resize(bits_.size() + 8, 0);  // readable zeros past the data, as the slot gives
    reader.start = bits_.data();
    reader.length = uint32_t(bytes.size());
    ExpGolomb_Parser::InitReader(&reader);
}

TestPicture* MbContextFixture::AddRef(int list, int poc) {
    // Held by pointer, so a picture's address stays the same as refs grows; the reference lists
    // point into it.
    refs.push_back(std::make_unique<TestPicture>(width, height, poc));
    TestPicture* p = refs.back().get();
    // Appends to the list and raises its count, but leaves num_ref_idx_active as it is.
    lists_[list][size_t(ctx->ref_list_counts[list]++)] = &p->rec;
    return p;
}

MbRecord* MbContextFixture::At(uint32_t addr) {
    MbCache* c = ctx->mb_cache[0];
    c->mb_addr = addr;
    c->mb_x = int(addr) % width;
    c->mb_y = int(addr) / width;
    c->mb_x4 = 4 * c->mb_x;
    c->mb_y4 = 4 * c->mb_y;
    MbRecord* mb = &records_[addr];
    *mb = MbRecord{};
    mb->qp = ctx->qp;
    ctx->transform_8x8_allowed = ctx->transform_8x8_mode_flag;
    return mb;
}

void MbContextFixture::MarkDecoded(uint32_t addr, int32_t kind) {
    // Adds one entry per row for the border column: with width 4, address 4 goes to index 5. The
    // current slice number is stored, so changing it between calls makes neighbours of different
    // slices.
    ctx->slice_map[addr + addr / uint32_t(width)] = SliceMapEntry(ctx->slice_number);
    records_[addr].mb_kind = kind;
}
