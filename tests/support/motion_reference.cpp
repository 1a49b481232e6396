/*
 * Checks decoded motion rows against the vectors ffmpeg exported for the same stream.
 * CompareStreamMotion loads the export, drives the stream and passes each output picture to
 * MotionComparison::Picture under a running index. The check runs both ways: exported vectors must
 * match the rows, and sampled blocks that use a list must have been exported.
 */
#include "support/motion_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "dpb/picture_record.h"
#include "support/corpus.h"
#include "support/paths.h"
#include "support/sw_decoder_driver.h"
#include "syntax/mb_record.h"

RefMotion LoadRefMotion(const std::string& name) {
    std::ifstream in(TestStreamsDir() + "/../syntax/fixtures/" + name + ".mvref");
    RefMotion m;
    std::string line;
    int n = -1;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        if (line.rfind("# step", 0) == 0) {
            // The two tag reads take "#" and "step", so "# step 4" leaves 4 in m.step.
            s >> tag >> tag >> m.step;
        } else if (line[0] == 'F') {
            s >> tag >> n;
            // Creates the entry even if no block follows, so Picture still checks a picture
            // without vectors.
            m.pictures[n];
        } else {
            RefBlock b{};
            s >> b.x4 >> b.y4 >> b.w4 >> b.h4 >> b.list >> b.mx >> b.my;
            m.pictures[n].push_back(b);
        }
    }
    return m;
}

void MotionComparison::Picture(const RefMotion& ref, int n, const PictureRecord* pic) {
    auto it = ref.pictures.find(n);
    if (it == ref.pictures.end() || !pic) return;
    const int w = int(pic->width / 16), h = int(pic->height / 16);
    // Every exported vector: the list is used there and the vector agrees.
    std::vector<uint8_t> covered(size_t(2 * 16 * w * h), 0);
    bool list1 = false;
    for (const RefBlock& b : it->second) {
        const int8_t r = pic->ref_idx_rows[b.list][b.y4 / 2][b.x4 / 2];
        const int32_t v = pic->mv_rows[b.list][b.y4][b.x4];
        // x is in the low half and y in the high half, both signed: 0x0003FFFF is (-1, 3).
        const int mx = int16_t(v & 0xFFFF), my = int16_t(v >> 16);
        list1 |= b.list == 1;
        for (int y = b.y4; y < b.y4 + b.h4; ++y)
            for (int x = b.x4; x < b.x4 + b.w4; ++x) covered[size_t((b.list * 4 * h + y) * 4 * w + x)] = 1;
        // ffmpeg lists a zero vector for a list that the block does not use.
        if (r < 0 && b.mx == 0 && b.my == 0) continue;
        ++compared;
        if (r < 0 || mx != b.mx || my != b.my) {
            if (++mismatches < 10)
                ADD_FAILURE() << "output " << n << " 4x4 block (" << b.x4 << ", " << b.y4 << ") list " << b.list
                              << ": ffmpeg (" << b.mx << ", " << b.my << "), ours ref " << int(r) << " (" << mx
                              << ", " << my << ")";
        }
    }
    // Every block of a sampled inter macroblock that uses a list has a vector there.
    for (int a = 0; a < w * h; ++a) {
        const int x = a % w, y = a / w;
        // step must not be 0 here. With step 4 and output 1, macroblock (2, 1) is sampled, as 2 +
        // 1 + 1 = 4.
        if ((x + y + n) % ref.step || IsIntraKind(pic->mb_kind_map[a])) continue;
        for (int list = 0; list < (list1 ? 2 : 1); ++list)
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const int x4 = 4 * x + i, y4 = 4 * y + j;
                    // The increment comes last, so only used blocks without a vector count; from
                    // the tenth mismatch on they are counted but not reported.
                    if (pic->ref_idx_rows[list][y4 / 2][x4 / 2] >= 0 &&
                        !covered[size_t((list * 4 * h + y4) * 4 * w + x4)] && ++mismatches < 10)
                        ADD_FAILURE() << "output " << n << " 4x4 block (" << x4 << ", " << y4 << ") list " << list
                                      << " has no ffmpeg vector";
                }
    }
}

StreamMotion CompareStreamMotion(const std::string& name, uint32_t workers) {
    StreamMotion r;
    r.ref = LoadRefMotion(name);
    if (r.ref.step <= 0) return r;
    DriveOptions o;
    o.workers = workers;
    o.on_output = [&](H264Decoder*, const DrivenPicture& p) {
        // The index advances even for an output without an entry, which keeps later pictures
        // matched to their export.
        r.motion.Picture(r.ref, r.outputs++, p.entry ? p.entry->frame : nullptr);
    };
    DriveStream(ReadStreamFile(name + ".264"), o);
    return r;
}
