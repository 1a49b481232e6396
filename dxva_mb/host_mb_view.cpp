/*
 * Presents the layer's decoded picture as plain pointers, strides and offsets, copying nothing but
 * the slice numbers. MakeHostMbPicture covers a whole picture and leaves a field's row spacing to
 * row_step and row_offset. HostMbRowView serves one macroblock address and builds the spacing into
 * the pointers instead, so row_step stays 1. Both views point into the layer's arrays and are
 * valid only until these are freed or reused for the next picture.
 */
#include "dxva_mb/host_mb_view.h"

#include <new>

bool MakeHostMbPicture(const HostMbLayer& layer, bool mbaff, const uint8_t* slice_has_list0, uint32_t slice_count,
                       std::vector<int32_t>* slice_numbers, HostMbPicture* out) {
    const MbPictureState& pic = layer.picture;
    const MbSideArrays& side = layer.side;
    const MbPictureTables* t = pic.tables;
    const uint32_t W = pic.PicWidthInMbs;
    const uint32_t N = pic.PicSizeInMbs;
    HostMbPicture& p = *out;
    p = HostMbPicture{};
    p.width_mbs = W;
    p.height_mbs = pic.PicHeightInMbs;
    p.structure = pic.structure;
    p.mbaff = mbaff && pic.structure == 0;
    p.slice_has_list0 = slice_has_list0;
    p.slice_count = slice_count;
    // With nothing to show this still succeeds: the sizes are set, but slice_number and the table
    // pointers stay null.
    if (W == 0 || N == 0 || !side.slice_map_origin || side.width != W) return true;
    try {
        if (slice_numbers->size() < N) slice_numbers->resize(N);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The view points into the caller's vector, so the vector must not be resized while the view
    // is in use.
    int32_t* slices = slice_numbers->data();
    p.slice_number = slices;
    // The map holds one entry per pair in an MBAFF frame, in a grid with a guard column.
    for (uint32_t a = 0; a < N; ++a) {
        const uint32_t unit = p.mbaff ? a / 2 : a;
        // The guard column makes each map row W + 1 entries long. With W = 10, MBAFF address 51 is
        // unit 25, row 2 and column 5, found at 25 + 2 = 27. Relaxed loads order nothing else, so
        // the workers must have finished before this runs.
        slices[a] = t ? side.slice_map_origin[unit + unit / W].load(std::memory_order_relaxed) : kNoSlice;
    }
    if (!t) {
        // Undecoded macroblocks read no table but their descriptor row.
        static const uint32_t kNone = 0;
        p.descriptors = &kNone;
        return true;
    }
    p.cbp = side.cbp;
    p.sub_mb_codes = side.sub_mb_codes;
    p.intra_pred_modes = side.intra_pred_modes;
    p.intra_chroma_pred_mode = side.intra_chroma_pred_mode;
    p.intra_avail = side.intra_avail;
    p.residual = side.residual;
    // The tables in frame storage: a field's rows are every other row.
    const uint32_t field = pic.structure != 0 ? 1 : 0;
    // Row 3 of a bottom field is table row 3 * 2 + 1 = 7.
    p.row_step = 1 + field;
    p.row_offset = pic.structure == 2 ? 1 : 0;
    p.descriptors = t->descriptors;
    p.descriptor_stride = W;
    p.mv_stride = 4 * W;
    p.ref_stride = 2 * W;
    for (uint32_t l = 0; l < 2; ++l) {
        p.mv[l] = reinterpret_cast<const int16_t(*)[2]>(t->mv[l]);
        p.ref_idx[l] = t->ref_idx[l];
        p.ref_id[l] = reinterpret_cast<const uint8_t*>(t->ref_id[l]);
    }
    return true;
}

// In a field picture the motion pointers hold only for the macroblock row of a; in a frame the
// shifts are 0 and any address works. The slice list information is left empty, and mbaff is taken
// as passed, so it must be false for a field.
HostMbPicture HostMbRowView(const HostMbLayer& l, const int32_t* slice_number, bool mbaff, uint32_t a) {
    const MbPictureState& p = l.picture;
    const MbSideArrays& s = l.side;
    const MbPictureTables& t = *p.tables;
    const uint32_t W = p.PicWidthInMbs;
    HostMbPicture v;
    v.width_mbs = W;
    v.height_mbs = p.PicHeightInMbs;
    v.structure = p.structure;
    v.mbaff = mbaff;
    const bool field = p.structure != 0;
    const uint32_t parity = p.structure == 2 ? 1 : 0;
    // Starting at the parity's first row and stepping two rows lets a reader index by field row
    // directly.
    v.descriptors = t.descriptors + (field ? parity * W : 0);
    v.descriptor_stride = field ? 2 * W : W;
    v.slice_number = slice_number;
    v.cbp = s.cbp;
    v.sub_mb_codes = s.sub_mb_codes;
    v.intra_pred_modes = s.intra_pred_modes;
    v.intra_chroma_pred_mode = s.intra_chroma_pred_mode;
    v.intra_avail = s.intra_avail;
    v.residual = s.residual;
    const uint32_t m = field ? a / W : 0;  // the field row; its frame row is 2m + parity
    // The reader adds 4 * m rows itself, so the shift supplies only the rest. For m = 3 in a
    // bottom field the frame row is 7, whose 4x4 blocks start at row 28: 12 from the reader and 4
    // * 3 + 4 = 16 from here. For 8x8 blocks it is 6 + 8 = 14.
    const uint64_t mv_shift = field ? uint64_t(4 * m + 4 * parity) * 4 * W : 0;
    const uint64_t ref_shift = field ? uint64_t(2 * m + 2 * parity) * 2 * W : 0;
    for (uint32_t x = 0; x < 2; ++x) {
        v.mv[x] = reinterpret_cast<const int16_t(*)[2]>(t.mv[x] + mv_shift);
        v.ref_idx[x] = t.ref_idx[x] + ref_shift;
        v.ref_id[x] = reinterpret_cast<const uint8_t*>(t.ref_id[x] + ref_shift);
    }
    v.mv_stride = 4 * W;
    v.ref_stride = 2 * W;
    return v;
}
