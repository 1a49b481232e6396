// What the host macroblock layer's corpus comparison records of one macroblock on
// either road (each road's side is compiled apart: the roads' headers share names).
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// What both roads say of one macroblock.
struct MbFacts {
    uint32_t intra = 0;      // 0 inter, 1 I_NxN, 2 I_16x16, 4 I_PCM
    uint32_t partition = 0;  // inter: 0 skipped, 1 B_Direct_16x16, 2 16x16, 3 16x8, 4 8x16, 5 8x8
    uint8_t lists[4] = {};   // per coded quadrant: 1 list 0, 2 list 1 (0 direct or intra)
    uint32_t field = 0, transform8x8 = 0;
    int32_t slice = 0;          // from 0 in each picture
    int32_t qp = -1, cbp = -1;  // coded macroblocks other than I_PCM
    auto tie() const {
        return std::tie(intra, partition, lists[0], lists[1], lists[2], lists[3], field, transform8x8, slice, qp, cbp);
    }
    bool operator==(const MbFacts& o) const { return tie() == o.tie(); }
};

inline std::string Show(const MbFacts& f) {
    std::ostringstream s;
    s << "intra " << f.intra << " part " << f.partition << " lists " << int(f.lists[0]) << int(f.lists[1])
      << int(f.lists[2]) << int(f.lists[3]) << " field " << f.field << " t8x8 " << f.transform8x8 << " slice "
      << f.slice << " qp " << f.qp << " cbp " << f.cbp;
    return s.str();
}

// A picture by its structure and order count; its macroblocks by address.
using PictureKey = std::pair<uint32_t, int32_t>;
using Pictures = std::map<PictureKey, std::map<uint32_t, MbFacts>>;

// The software road's parse of the stream, one worker.
Pictures SoftwareRoadMacroblocks(const std::vector<uint8_t>& stream);
