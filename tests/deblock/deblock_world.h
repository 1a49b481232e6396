// A small decoded picture for deblocking tests: sample planes with margins, the motion
// rows, the macroblock records, a picture parameter set and a decoding context, wired
// as the decoder wires them for a frame, a field picture or an MBAFF frame. Slices are
// given per macroblock (MBAFF: per pair) and the records' availability words follow
// from them.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "deblock/edge_filter_table.h"
#include "deblock/loop_filter.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "h264/parameter_sets.h"
#include "syntax/mb_record.h"

enum class WorldLayout { kFrame,
                         kTopField,
                         kBottomField,
                         kMbaff };

struct MbPosition {
    uint32_t x;
    uint32_t y;  // the macroblock's own row (MBAFF: 2 x pair row + bottom)
};

class DeblockWorld {
public:
    // height_mbs: macroblock rows of the picture (a field counts its own rows; an MBAFF
    // frame an even number of frame rows). The filter objects use the edge routines a
    // decoder initialised with `kernels` uses.
    DeblockWorld(uint32_t width_mbs, uint32_t height_mbs, WorldLayout layout,
                 KernelChoice kernels = KernelChoice::kSse2);

    const uint32_t W;
    const uint32_t H;
    const WorldLayout layout;
    bool mbaff() const { return layout == WorldLayout::kMbaff; }
    bool field_picture() const { return layout == WorldLayout::kTopField || layout == WorldLayout::kBottomField; }
    uint32_t mb_count() const { return W * H; }
    MbPosition Position(uint32_t addr) const;

    MbRecord& mb(uint32_t addr) { return records[addr]; }
    // Slice of every macroblock (MBAFF: give both of a pair the same); the records'
    // left_available and top_available are set from it by Finish().
    std::vector<int32_t> slice_of;

    // Motion of luma 4x4 block (bx, by) of macroblock addr in list l; the reference
    // index and identity are those of the block's 8x8 block.
    void SetBlockMotion(uint32_t addr, uint32_t bx, uint32_t by, int l, int8_t ref_idx,
                        int32_t id, int16_t mvx, int16_t mvy);
    // Fills availability words from slice_of and the positions; call after the layout
    // of slices and pairs is set.
    void Finish();

    // Sample access in picture coordinates (field pictures: the field's own rows).
    uint8_t* luma(int32_t x, int32_t y) { return pic.plane_y[y] + x; }
    uint8_t* chroma(int plane, int32_t x, int32_t y) { return (plane ? pic.plane_cr : pic.plane_cb)[y] + x; }
    // Every sample of the three planes, margins included, for comparisons.
    std::vector<uint8_t> Snapshot() const;  // luma plane, then Cb and Cr
    size_t luma_bytes() const { return luma_plane_.size(); }
    void Restore(const std::vector<uint8_t>& s);

    // Filters every macroblock in address order through the objects under test (what
    // FilterPicture and in-order FilterMb calls do, without the decoder's switches).
    void DeblockAll();

    // The objects under test (no decoder behind them) with their own edge routines, the
    // context and the records.
    std::unique_ptr<DecoderThreadContext> ctx;
    EdgeFilterTable edge_filters{};
    loop_filter_nonMbaff filter{nullptr, &edge_filters};
    loop_filter_Mbaff filter_mbaff{nullptr, &edge_filters};
    PictureRecord pic{};
    PpsRecord pps{};
    std::vector<MbRecord> records;
    std::vector<int32_t> direct_partition;
    std::vector<uint8_t> kind_map;

private:
    uint32_t luma_stride_, chroma_stride_;
    uint32_t frame_rows_;  // luma rows of the whole frame buffer
    std::vector<uint8_t> luma_plane_, cb_plane_, cr_plane_;
    std::vector<uint8_t*> luma_rows_, cb_rows_, cr_rows_;
    std::vector<int8_t> ref_idx_[2];
    std::vector<int32_t> ref_id_[2], mv_[2];
    std::vector<int8_t*> ref_idx_rows_[2];
    std::vector<int32_t*> ref_id_rows_[2], mv_rows_[2];
};

// Random pictures for model comparisons. Motion follows each macroblock's partitioning
// (one motion per partition, per 8x8 block for 8x8-granular direct), as the parser
// writes it; references come from lists that hold one picture twice; vectors and QPs
// lie near the thresholds; unused lists hold garbage vectors.
struct RandomPictureOptions {
    bool b_picture = false;
    bool all_intra = false;
    int slices = 2;  // slices in raster order, each with its own deblocking words
};
void FillRandomPicture(DeblockWorld& w, std::mt19937& rng, const RandomPictureOptions& o);
// An all-intra picture of one slice with the filter on (disable_deblocking_filter_idc 0).
void FillIntraPictureToFilter(DeblockWorld& w, uint32_t seed);
