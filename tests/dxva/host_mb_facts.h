// What the host macroblock layer's corpus comparison records of one macroblock on
// either road (each road's side is compiled apart: the roads' headers share names).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// What both roads say of one macroblock. Blocks are in raster order (4 x row + column).
struct MbFacts {
    uint32_t intra = 0;      // 0 inter, 1 I_NxN, 2 I_16x16, 4 I_PCM
    uint32_t partition = 0;  // inter: 0 skipped, 1 B_Direct_16x16, 2 16x16, 3 16x8, 4 8x16, 5 8x8
    uint8_t lists[4] = {};   // per coded quadrant: 1 list 0, 2 list 1 (0 direct or intra)
    // 8x8 macroblocks, sub_mb_type's shape per quadrant: 0 direct, 1 8x8, 2 8x4, 3 4x8, 4 4x4.
    std::array<int8_t, 4> sub{-1, -1, -1, -1};
    uint32_t field = 0, transform8x8 = 0;
    int32_t slice = 0;          // from 0 in each picture
    int32_t qp = -1, cbp = -1;  // coded macroblocks other than I_PCM
    // Intra: Intra4x4PredMode / Intra8x8PredMode per block (I_NxN), Intra16x16PredMode
    // in entry 0 (I_16x16), -1 elsewhere; intra_chroma_pred_mode.
    std::array<int8_t, 16> intra_modes{};
    int32_t chroma_mode = -1;
    // Inter, per list (8 x list + quadrant): the reference index, and the picture it
    // names as its order count and structure (0 frame, 1 top, 2 bottom); -1 unused.
    std::array<int8_t, 8> ref_idx{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, 8> ref_poc{};
    std::array<uint8_t, 8> ref_structure{};
    // The vector of each 4x4 block of each list that the block uses (16 x list + block),
    // x in the low 16 bits; 0 where the list is unused.
    std::array<uint32_t, 32> mv{};
    // The int16 residual after the host inverse transform in the accelerator's layout
    // (intra: all 384 values, I_PCM its samples; inter: the coded luma quadrants, then
    // the chroma when coded): how many values, and their hash.
    uint32_t residual_values = 0;
    uint64_t residual_hash = 0;
    auto tie() const {
        return std::tie(intra, partition, lists[0], lists[1], lists[2], lists[3], sub, field, transform8x8, slice, qp,
                        cbp, intra_modes, chroma_mode, ref_idx, ref_poc, ref_structure, mv, residual_values,
                        residual_hash);
    }
    bool operator==(const MbFacts& o) const { return tie() == o.tie(); }
};

inline std::string Show(const MbFacts& f) {
    std::ostringstream s;
    s << "intra " << f.intra << " part " << f.partition << " lists " << int(f.lists[0]) << int(f.lists[1])
      << int(f.lists[2]) << int(f.lists[3]) << " sub";
    for (int8_t v : f.sub) s << ' ' << int(v);
    s << " field " << f.field << " t8x8 " << f.transform8x8 << " slice " << f.slice << " qp " << f.qp << " cbp "
      << f.cbp << "\n  modes";
    for (int8_t m : f.intra_modes) s << ' ' << int(m);
    s << " chroma " << f.chroma_mode << "\n  refs";
    for (int i = 0; i < 8; ++i)
        s << ' ' << int(f.ref_idx[i]) << (f.ref_idx[i] >= 0 ? "@" + std::to_string(f.ref_poc[i]) : "")
          << (f.ref_idx[i] >= 0 ? "/" + std::to_string(f.ref_structure[i]) : "");
    s << "\n  mv";
    for (uint32_t v : f.mv) s << " (" << int16_t(v & 0xFFFF) << "," << int16_t(v >> 16) << ")";
    s << "\n  residual " << f.residual_values << " values, hash " << std::hex << f.residual_hash << std::dec;
    return s.str();
}

// Records the residual of a macroblock laid out as the host writes it: `luma` values from
// value 0, then, when `chroma`, the 128 chroma values from value 256.
inline void RecordResidual(MbFacts& f, const int16_t* residual, uint32_t luma, bool chroma) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over the values' 16-bit patterns
    auto add = [&h](const int16_t* v, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) h = (h ^ uint16_t(v[i])) * 0x100000001B3ull;
    };
    add(residual, luma);
    if (chroma) add(residual + 256, 128);
    f.residual_values = luma + (chroma ? 128 : 0);
    f.residual_hash = h;
}

// A picture by its structure and order count, with its macroblocks by address; a road's
// pictures in decoding order (order counts repeat across IDR periods and sequences).
using PictureKey = std::pair<uint32_t, int32_t>;
struct PictureFacts {
    PictureKey key;
    int32_t doc;
    std::map<uint32_t, MbFacts> mbs;
};
using Pictures = std::vector<PictureFacts>;

// Collects a road's pictures as their macroblocks arrive, a picture by an identity of
// the road's own (its decode order count and structure).
class PictureCollector {
public:
    // By decode order count; the fields of a frame in the order they came.
    Pictures InDecodingOrder() {
        std::stable_sort(pictures.begin(), pictures.end(),
                         [](const PictureFacts& a, const PictureFacts& b) { return a.doc < b.doc; });
        return std::move(pictures);
    }
    MbFacts& At(int32_t doc, PictureKey key, uint32_t address) {
        const auto id = std::make_pair(doc, key.first);
        auto it = index_.find(id);
        if (it == index_.end()) {
            it = index_.emplace(id, pictures.size()).first;
            pictures.push_back({key, doc, {}});
        }
        return pictures[it->second].mbs[address];
    }

private:
    Pictures pictures;
    std::map<std::pair<int32_t, uint32_t>, size_t> index_;
};

// The software road's parse of the stream, one worker.
Pictures SoftwareRoadMacroblocks(const std::vector<uint8_t>& stream);
