// The checks of the emulating test accelerators fire on real pictures: a corpus stream
// of field pictures and MBAFF frames, filled from the software decoder's parse, with
// one deliberately wrong buffer, fails a content check named with that picture's
// number, in each long slice control configuration.
#include <gtest/gtest.h>

#include <functional>

#include "support/accel/filler/buffer_filler.h"
#include "support/corpus.h"

namespace {

struct Wrong {
    const char* name;
    const char* failure;  // what the failed check says
    // Makes the picture's buffers wrong, or answers false to leave this picture alone.
    std::function<bool(DXVA_PicParams_H264*, std::vector<DXVA_Slice_H264_Long>*)> make;
};

bool HasReferences(const DXVA_PicParams_H264& pp, int count) {
    for (int i = 0; i < count; ++i)
        if (pp.RefFrameList[i].bPicEntry == 0xFF) return false;
    return true;
}

const Wrong kWrong[] = {
    {"a RefFrameList entry naming another reference's surface", "FieldOrderCntList[0][0] is",
     [](DXVA_PicParams_H264* pp, std::vector<DXVA_Slice_H264_Long>*) {
         if (!HasReferences(*pp, 2) || pp->RefFrameList[0].Index7Bits() == pp->RefFrameList[1].Index7Bits())
             return false;
         pp->RefFrameList[0] = DXVA_PicEntry_H264::Make(pp->RefFrameList[1].Index7Bits(),
                                                        pp->RefFrameList[0].AssociatedFlag());
         return true;
     }},
    {"a slice-data bit offset one too far", "BitOffsetToSliceData",
     [](DXVA_PicParams_H264*, std::vector<DXVA_Slice_H264_Long>* slices) {
         slices->at(0).BitOffsetToSliceData += 1;
         return true;
     }},
    {"a target that holds a reference", "is a reference (RefFrameList entry 0)",
     [](DXVA_PicParams_H264* pp, std::vector<DXVA_Slice_H264_Long>*) {
         if (!HasReferences(*pp, 1) || GetBits(pp->wBitFields, PicParamsBits::field_pic_flag)) return false;
         pp->CurrPic = DXVA_PicEntry_H264::Make(pp->RefFrameList[0].Index7Bits(), 0);
         return true;
     }},
};

TEST(FillerChecks, EachWrongBufferFailsAContentCheckOfItsPicture) {
    const std::vector<uint8_t> stream = ReadStreamFile("paff_mbaff_cabac_b.264");
    ASSERT_FALSE(stream.empty());
    const ParsedStream parsed = ParseWithSoftwareDecoder(stream);
    ASSERT_EQ(parsed.error, "");
    for (const Wrong& w : kWrong) {
        for (uint32_t guid : {1u, 0u}) {
            for (KitKind kind : {KitKind::kDxva2, KitKind::kDxva1}) {
                FillerConfig c;
                c.kind = kind;
                c.private_guid = guid;
                int64_t changed = -1;
                c.tamper = [&](uint32_t picture, DXVA_PicParams_H264* pp, std::vector<DXVA_Slice_H264_Long>* slices) {
                    // One picture past the first few, so that it has references.
                    if (changed < 0 && picture >= 4 && w.make(pp, slices)) changed = picture;
                };
                SCOPED_TRACE(std::string(w.name) + ", " + FillerConfigName(c));
                const FilledStream f = FillThroughKit(stream, parsed, c);
                ASSERT_GE(changed, 0);
                EXPECT_EQ(f.error, "");
                EXPECT_GT(f.content, 0u);
                const std::string line = "picture " + std::to_string(changed) + ": content: ";
                bool named = false;
                for (size_t at = f.report.find(line); at != std::string::npos; at = f.report.find(line, at + 1))
                    named |= f.report.substr(at, f.report.find('\n', at) - at).find(w.failure) != std::string::npos;
                EXPECT_TRUE(named) << f.report;
            }
        }
    }
}

}  // namespace
