// A decoding context over a small frame for macroblock-layer tests: the context's
// picture-size buffers, a current picture and reference pictures with motion rows, a
// PPS and the slice reader, without a decoder object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/stream_reader.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/picture_queue.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

// One frame record with its motion rows (and a one-row plane for the loop's flat test).
class TestPicture {
public:
    TestPicture(int width_mbs, int height_mbs, int poc);
    PictureRecord rec{};
    DpbEntry entry{};

    int32_t Mv(int list, int x4, int y4) const { return rec.mv_rows[list][y4][x4]; }
    int8_t Ref(int list, int x8, int y8) const { return rec.ref_idx_rows[list][y8][x8]; }
    void SetMotion(int list, int x4, int y4, int16_t mvx, int16_t mvy, int8_t ref, int32_t id);

private:
    std::vector<int32_t> mv_[2], id_[2];
    std::vector<int8_t> ref_[2];
    std::vector<int32_t*> mv_rows_[2], id_rows_[2];
    std::vector<int8_t*> ref_rows_[2];
    std::vector<uint8_t> kind_map_, field_map_, plane_;
    std::vector<uint8_t*> field_rows_, plane_rows_;
};

class MbContextFixture {
public:
    MbContextFixture(int width_mbs, int height_mbs);
    ~MbContextFixture();
    MbContextFixture(const MbContextFixture&) = delete;
    MbContextFixture& operator=(const MbContextFixture&) = delete;

    DecoderThreadContext* ctx = nullptr;
    PpsRecord pps{};
    SliceHeaderRecord header{};
    StreamReader reader{};
    std::unique_ptr<TestPicture> current;
    std::vector<std::unique_ptr<TestPicture>> refs;

    // Points the slice reader at bytes (kept by the fixture).
    void SetBits(const std::vector<uint8_t>& bytes);
    // Adds a reference picture to list `list` of the slice.
    TestPicture* AddRef(int list, int poc);
    // Makes addr the current macroblock: its address, position and a prepared record.
    MbRecord* At(uint32_t addr);
    // Marks macroblock addr as decoded in the current slice (for neighbour availability).
    void MarkDecoded(uint32_t addr, int32_t kind);

    int width, height;

private:
    std::vector<MbRecord> records_;
    std::vector<SliceMapEntry> slice_map_;
    std::vector<uint8_t> positions_, nnz_, modes_, bits_;
    std::vector<int32_t> direct_;
    // CABAC mvd edges: eight words per macroblock and list.
    std::vector<int32_t> edges_;
    std::vector<int32_t*> edge_rows_[2];
    std::vector<PictureRecord*> lists_[2];
};
