// Damaged streams through the software decoder: bytes flipped, units cut short or
// repeated, samples cut anywhere. The decoder must take every sample, keep handing out
// pictures and end cleanly; the sanitizer builds check that it reads and writes only
// its own memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"
#include "support/corpus.h"
#include "support/sw_feeder.h"
#include "tools/access_unit_splitter.h"

namespace {

// Makes one damaged copy of s and leaves s itself unchanged. The stream must hold at least one
// unit: an empty one would wrap the upper bound of the byte positions, and no units would mean a
// remainder by zero.
std::vector<uint8_t> Damage(const std::vector<uint8_t>& s, std::mt19937& rng) {
    std::vector<uint8_t> out = s;
    const std::vector<ByteRange> units = FindNalUnits(s.data(), s.size());
    std::uniform_int_distribution<size_t> any(0, out.size() - 1);
    switch (rng() % 4) {
    case 0:  // scattered bit flips
        for (int i = 0; i < 20; ++i) out[any(rng)] ^= uint8_t(1u << (rng() % 8));
        break;
    case 1:  // the bytes after a slice header's start overwritten
        for (int i = 0; i < 8; ++i) {
            const ByteRange& u = units[rng() % units.size()];
            // Offset 3 is the unit's header byte, after a three-byte start code, so writing from 4
            // keeps the unit findable and its type intact. The bound is the stream's end, so a
            // short unit lets the noise run into the next one.
            for (size_t k = 4; k < 12 && u.offset + k < out.size(); ++k) out[u.offset + k] = uint8_t(rng());
        }
        break;
    case 2: {  // units cut short
        std::vector<uint8_t> cut;
        size_t from = 0;
        for (const ByteRange& u : units) {
            // Bytes between units are carried over unchanged, such as the extra zero of a
            // four-byte start code.
            cut.insert(cut.end(), s.begin() + ptrdiff_t(from), s.begin() + ptrdiff_t(u.offset));
            // About one unit in three keeps 4 to 11 bytes: start code, header byte and at most
            // seven more. The min below covers units already shorter than that.
            const size_t keep = rng() % 3 == 0 ? 4 + rng() % 8 : u.size;
            cut.insert(cut.end(), s.begin() + ptrdiff_t(u.offset),
                       s.begin() + ptrdiff_t(u.offset + std::min(keep, u.size)));
            from = u.offset + u.size;
        }
        out.swap(cut);
        break;
    }
    default: {  // units repeated and dropped
        std::vector<uint8_t> mixed;
        for (const ByteRange& u : units) {
            const uint32_t r = rng() % 8;
            // Of eight equally likely draws, one drops the unit, one doubles it and six keep it
            // once.
            const int copies = r == 0 ? 0 : r == 1 ? 2
                                                   : 1;
            for (int c = 0; c < copies; ++c)
                mixed.insert(mixed.end(), s.begin() + ptrdiff_t(u.offset), s.begin() + ptrdiff_t(u.offset + u.size));
        }
        out.swap(mixed);
        break;
    }
    }
    return out;
}

TEST(DecoderCorpusDamage, DamagedStreamsAreDecodedToTheEnd) {
    const char* streams[] = {"baseline_cavlc_200x120.264", "main_cabac_b.264", "paff_cabac_b_spatial_hier.264",
                             "mbaff_cavlc_b_spatial.264", "fmo2_foreground.264", "mvc128_field.264",
                             "gaps_frame_num.264", "high_cabac_ref16_p.264"};
    // One fixed-seed generator drives every choice below, so a failing copy comes back on the next
    // run; adding a draw or reordering the streams changes all later copies.
    std::mt19937 rng(20261226);
    for (const char* name : streams) {
        const std::vector<uint8_t> clean = ReadStreamFile(name);
        ASSERT_FALSE(clean.empty()) << name;
        for (int copy = 0; copy < 25; ++copy) {
            SCOPED_TRACE(std::string(name) + " copy " + std::to_string(copy));
            const std::vector<uint8_t> damaged = Damage(clean, rng);
            SetProcessorCountOverride(1 + uint32_t(rng() % 4));
            SwDecoderCreateParams p{0, uint32_t(rng() % 3), nullptr, nullptr, 352, 288};
            H264Decoder* d = nullptr;
            ASSERT_EQ(H264DEC_Create(&d, &p), 0);
            ClearProcessorCountOverride();
            uint32_t one = 1;
            // rfind from position 0 is a prefix test.
            if (std::string(name).rfind("mvc", 0) == 0) H264DEC_SetParam(d, 0x200000C, &one, nullptr);
            FeedOptions o;
            // Zero means one access unit per sample, otherwise 1 to 5000 bytes.
            o.sample_size = rng() % 2 ? 0 : 1 + rng() % 5000;
            o.skip_level = rng() % 4 == 0 ? int32_t(rng() % 6) : 0;
            std::vector<FedPicture> pics = FeedStream(d, damaged, o);
            for (const FedPicture& pic : pics) {
                // Damage may lose pictures, so their number is not checked, only that each is
                // shown (1) or skipped (2).
                EXPECT_TRUE(pic.result == 1 || pic.result == 2);
                EXPECT_GT(pic.width, 0);
            }
            EXPECT_EQ(H264DEC_Delete(d), 0);
        }
    }
}

}  // namespace
