// The filter objects against the plain model of clause 8.7 on random pictures: every
// picture structure, intra, P and B pictures, several slices with their own deblocking
// words, both chroma offsets, references that repeat a picture in a list.
#include <gtest/gtest.h>

#include <random>

#include "deblock_model.h"
#include "deblock_world.h"

namespace {

struct ModelCase {
    const char* name;
    WorldLayout layout;
    uint32_t width, height;
    RandomPictureOptions options;
};

class DeblockModelTest : public ::testing::TestWithParam<ModelCase> {};

// First differing sample, as a readable message.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " vs model " +
                   std::to_string(want[i]);
    return "";
}

void CompareWithModel(const ModelCase& c, KernelChoice kernels) {
    int filtered = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        DeblockWorld w(c.width, c.height, c.layout, kernels);
        std::mt19937 rng(seed);
        FillRandomPicture(w, rng, c.options);
        const std::vector<uint8_t> before = w.Snapshot();
        ModelDeblockPicture(w);
        const std::vector<uint8_t> want = w.Snapshot();
        filtered += want != before;
        w.Restore(before);
        w.DeblockAll();
        const std::vector<uint8_t> got = w.Snapshot();
        ASSERT_TRUE(got == want) << "seed " << seed << ", " << FirstDifference(got, want);
    }
    // Pictures whose slices all have idc 1 change nothing; the others must be common.
    EXPECT_GT(filtered, 45);
}

// With the portable edge routines: the filter objects use their own decoder's table, so
// this runs whatever other tests of the process have installed.
TEST_P(DeblockModelTest, MatchesModelOnRandomPictures) {
    CompareWithModel(GetParam(), KernelChoice::kPortable);
}

// With the vectorised routines the decoder installs.
TEST_P(DeblockModelTest, VectorisedRoutinesMatchModel) {
    CompareWithModel(GetParam(), KernelChoice::kSse2);
}

RandomPictureOptions Intra() {
    RandomPictureOptions o;
    o.all_intra = true;
    return o;
}
RandomPictureOptions P(int slices = 2) {
    RandomPictureOptions o;
    o.slices = slices;
    return o;
}
RandomPictureOptions B(int slices = 2) {
    RandomPictureOptions o;
    o.b_picture = true;
    o.slices = slices;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DeblockModelTest,
    ::testing::Values(ModelCase{"FrameIntra", WorldLayout::kFrame, 4, 3, Intra()},
                      ModelCase{"FrameP", WorldLayout::kFrame, 4, 3, P()},
                      ModelCase{"FramePOneSlice", WorldLayout::kFrame, 3, 3, P(1)},
                      ModelCase{"FrameB", WorldLayout::kFrame, 4, 3, B()},
                      ModelCase{"FrameBFourSlices", WorldLayout::kFrame, 5, 4, B(4)},
                      ModelCase{"TopFieldIntra", WorldLayout::kTopField, 3, 3, Intra()},
                      ModelCase{"TopFieldP", WorldLayout::kTopField, 4, 3, P()},
                      ModelCase{"BottomFieldB", WorldLayout::kBottomField, 4, 3, B()},
                      ModelCase{"MbaffIntra", WorldLayout::kMbaff, 3, 4, Intra()},
                      ModelCase{"MbaffP", WorldLayout::kMbaff, 4, 4, P()},
                      ModelCase{"MbaffPOneSlice", WorldLayout::kMbaff, 3, 6, P(1)},
                      ModelCase{"MbaffB", WorldLayout::kMbaff, 4, 4, B(3)}),
    [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

}  // namespace
