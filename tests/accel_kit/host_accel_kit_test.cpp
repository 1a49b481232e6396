// The host-callback test accelerator: its table, a sound create-render-destroy run
// passes every check, and each check fires on a deliberately wrong call; the host's
// output-description routines are logged beside the accelerator's calls.
#include <gtest/gtest.h>

#include <functional>

#include "accel_kit/host_accel_kit.h"
#include "accel_kit/kit_fixture.h"

namespace {

// Two slices of one P picture (frame_num 1, a reference).
std::vector<uint8_t> TwoSlices() {
    std::vector<uint8_t> b = KitSlice(0);
    // The first slice has the short start code and this one the four-byte form, so counting two
    // slices in the buffer means recognising both.
    Append(b, KitSlice(40, true));
    return b;
}
// Kept at namespace scope because the bitstream of a HostRun points into this storage; it has to
// outlive the runs and keep its address.
const std::vector<uint8_t> kTwoSlices = TwoSlices();

// Its address stands for the host's context, in Bind and in the create, render and destroy calls;
// the tests do not use its value.
int g_context;

// A kit together with arguments that pass its checks, so a test can change one thing and then
// call. kit has to stay declared before t: members are built in declaration order, and t comes
// from kit.Table().
struct HostRun {
    HostAccelKit kit;
    HostAccelCallbacks* t;
    uintptr_t target = 0;
    VdpPictureInfoH264 picture{};
    VdpBitstreamBuffer bitstream{0, kTwoSlices.data(), uint32_t(kTwoSlices.size())};

    HostRun() : kit(Config()), t(kit.Table()) {
        kit.Bind(&g_context);
        picture.slice_count = 2;
        // These fields agree with the headers of the slices: the NAL byte 0x41 that KitSlice
        // writes carries nal_ref_idc 2, and frame_num there is 1.
        picture.is_reference = 2;
        picture.frame_num = 1;
        picture.frame_mbs_only_flag = 1;
        // 0xFFFFFFFF is VDPAU's invalid handle and marks an entry without a picture. The entries
        // left by value initialisation would hold 0 instead, so all are filled before entry 0 gets
        // surface 1.
        for (auto& r : picture.referenceFrames) r.surface = 0xFFFFFFFF;
        picture.referenceFrames[0].surface = HostAccelKit::SurfaceHandle(1);
    }
    static AccelKitConfig Config() {
        AccelKitConfig c;
        c.surface_count = 17;
        c.width = 64;
        c.height = 48;
        return c;
    }
    // Profile 8 is H.264 High and 4 the number of reference pictures. The new handle lands in
    // target, which is 0 until then, so a Render before Create sends 0.
    int32_t Create() { return t->create(&g_context, t->device, 8, t->width, t->height, 4, &target); }
    // Takes a surface index and converts it to the handle the host would send. The default 2
    // differs from surface 1, the reference. Changes to picture and bitstream have to be made
    // before the call.
    int32_t Render(uint32_t surface = 2) {
        return t->render(&g_context, target, HostAccelKit::SurfaceHandle(surface), &picture, 1, &bitstream);
    }
};

TEST(HostAccelKit, TableAndASoundRunPassEveryCheck) {
    HostRun r;
    EXPECT_EQ(r.t->surface_count, 17u);
    EXPECT_EQ(r.t->surface_handles[16], HostAccelKit::SurfaceHandle(16));
    EXPECT_TRUE(r.t->create && r.t->destroy && r.t->render && r.t->word10);
    ASSERT_EQ(r.Create(), S_OK);
    EXPECT_EQ(r.kit.LiveTargets(), 1u);
    EXPECT_EQ(r.Render(2), S_OK);
    EXPECT_EQ(r.Render(3), S_OK);
    EXPECT_EQ(r.t->destroy(&g_context, r.target), S_OK);
    EXPECT_EQ(r.kit.LiveTargets(), 0u);
    const AccelChecks c = r.kit.Checks();
    EXPECT_EQ(c.failed(), 0u) << c.Report();
    // The logged arguments are the target, the surface handle, the count of bitstream buffers and
    // their size in bytes. Index 1 is the second Render, and its picture number is 1 because
    // numbering starts at 0.
    EXPECT_EQ(r.kit.Calls("Render")[1].args,
              (std::vector<uint64_t>{r.target, HostAccelKit::SurfaceHandle(3), 1, kTwoSlices.size()}));
    EXPECT_EQ(r.kit.Calls("Render")[1].picture, 1u);
    EXPECT_EQ(r.kit.Calls("Create")[0].args, (std::vector<uint64_t>{0xD0, 8, 64, 48, 4}));
}

TEST(HostAccelKit, EachCheckFiresOnAWrongCall) {
    struct Case {
        const char* name;
        std::function<void(HostRun&)> run;
        // A part of the expected failure message; the same wrong call may fail other checks too.
        const char* fragment;
    };
    const Case cases[] = {
        {"render before create", [](HostRun& r) { r.Render(); }, "Render to a target that was not created"},
        {"render after destroy",
         [](HostRun& r) {
             r.Create();
             r.t->destroy(&g_context, r.target);
             r.Render();
         },
         "Render to a target that was not created or is gone"},
        {"surface index for a handle",
         [](HostRun& r) {
             r.Create();
             // Sends the bare index 2 where SurfaceHandle(2) belongs.
             r.t->render(&g_context, r.target, 2, &r.picture, 1, &r.bitstream);
         },
         "surface handle that is not the host's"},
        {"slice count", [](HostRun& r) { r.Create(); r.picture.slice_count = 1; r.Render(); },
         "counts 1 slices, the bitstream holds 2"},
        {"reference surface",
         [](HostRun& r) {
             r.Create();
             // Entry 5 was unused; it now holds a bare index, which is neither the invalid handle
             // nor one from SurfaceHandle.
             r.picture.referenceFrames[5].surface = 5;
             r.Render();
         },
         "reference entry 5 names a surface"},
        {"unversioned bitstream", [](HostRun& r) { r.Create(); r.bitstream.struct_version = 1; r.Render(); },
         "empty or unversioned bitstream"},
        {"destroy twice",
         [](HostRun& r) {
             r.Create();
             r.t->destroy(&g_context, r.target);
             r.t->destroy(&g_context, r.target);
         },
         "Destroy of a target that was not created"},
        {"profile", [](HostRun& r) { r.t->create(&g_context, r.t->device, 7, r.t->width, r.t->height, 4, &r.target); },
         "profile other than H.264 High"},
        {"size", [](HostRun& r) { r.t->create(&g_context, r.t->device, 8, 32, r.t->height, 4, &r.target); },
         "not given the table's device, width and height"},
        {"target is a reference",
         [](HostRun& r) {
             r.Create();
             // Both fields of surface 2 are marked as references, so rendering a frame into it
             // would overwrite a picture in use.
             r.picture.referenceFrames[1] = {HostAccelKit::SurfaceHandle(2), 0, 1, 1, {0, 0}, 0};
             r.Render(2);
         },
         "the target surface 2 is a reference (reference entry 1)"},
        {"target held by the host",
         [](HostRun& r) {
             r.Create();
             // The hold has to be in place before the call, since the target is judged when Render
             // arrives.
             r.kit.SetHostHolds(2, true);
             r.Render(2);
         },
         "the target surface 2 is still held by the host"},
        {"frame_num of another picture", [](HostRun& r) { r.Create(); r.picture.frame_num = 3; r.Render(); },
         "slice 1: frame_num 3, the header has 1"},
        {"a non-reference description", [](HostRun& r) { r.Create(); r.picture.is_reference = 0; r.Render(); },
         "RefPicFlag differs from nal_ref_idc"},
        {"copy over two regions",
         [](HostRun& r) {
             HostCallbackTable o = r.kit.OutputInfo(false);
             uint8_t a[4], b[4];
             // Source and destination differ here. FaultsAndTheOutputDescriptionLog passes one
             // region twice, and that is accepted.
             o.copy(o.context, a, b, 4);
         },
         "copy routine given two regions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new kit, so a failure recorded for one case cannot satisfy the next.
        HostRun r;
        c.run(r);
        const AccelChecks checks = r.kit.Checks();
        ASSERT_TRUE(checks.Failed(c.fragment)) << checks.Report();
    }
}

TEST(HostAccelKit, ASecondFieldMayReferToItsFirstField) {
    HostRun r;
    r.Create();
    const std::vector<uint8_t> bottom = KitSlice(0, false, 1);
    // bitstream now points into the local vector bottom, which therefore has to live through both
    // Render calls.
    r.bitstream = {0, bottom.data(), uint32_t(bottom.size())};
    r.picture.slice_count = 1;
    r.picture.frame_mbs_only_flag = 0;
    r.picture.field_pic_flag = 1;
    r.picture.bottom_field_flag = 1;
    // Surface 2 is target and reference at once, but with its top field alone, while the picture
    // being decoded is the bottom field. That is how a second field refers to the first field of
    // its own frame.
    r.picture.referenceFrames[1] = {HostAccelKit::SurfaceHandle(2), 0, 1, 0, {0, 0}, 0};
    r.Render(2);
    // Judged before the wrong call below, because the kit gathers results over its whole life.
    EXPECT_EQ(r.kit.Checks().failed(), 0u) << r.kit.Checks().Report();
    r.picture.referenceFrames[1].bottom_is_reference = 1;  // its own parity
    r.Render(2);
    EXPECT_TRUE(r.kit.Checks().Failed("is a reference"));
}

TEST(HostAccelKit, FaultsAndTheOutputDescriptionLog) {
    HostRun r;
    // A fault is used up by one call: the first Create returns E_FAIL and the second succeeds.
    r.kit.Inject({.call = "Create", .result = E_FAIL});
    // skip lets one Render through, so the second one throws.
    r.kit.Inject({.call = "Render", .skip = 1, .throws = true});
    EXPECT_EQ(r.Create(), E_FAIL);
    EXPECT_EQ(r.kit.LiveTargets(), 0u);
    EXPECT_EQ(r.Create(), S_OK);
    EXPECT_EQ(r.Render(), S_OK);
    EXPECT_THROW(r.Render(), AccelKitException);

    // true asks for a table with the private_data routine; with false that pointer is null, as the
    // last line of this test expects.
    HostCallbackTable o = r.kit.OutputInfo(true);
    o.set_state(o.context, 1);
    o.notify(o.context);
    void* data = nullptr;
    void* state = nullptr;
    uint32_t x;
    o.private_data(o.context, &data, &x, &state, &x);
    EXPECT_NE(data, nullptr);
    EXPECT_NE(state, nullptr);
    uint8_t bytes[8];
    o.copy(o.context, bytes, bytes, 8);
    std::vector<std::string> names;
    // Calls that failed or threw are logged as well, hence two Create and two Render entries, and
    // the output routines share the same sequence.
    for (const AccelCall& c : r.kit.Log()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Create", "Create", "Render", "Render", "OutputState",
                                               "OutputNotify", "OutputPrivateData", "OutputCopy"}));
    EXPECT_EQ(r.kit.Calls("OutputState")[0].args, std::vector<uint64_t>{1});
    EXPECT_EQ(r.kit.Checks().failed(), 0u) << r.kit.Checks().Report();
    EXPECT_EQ(HostAccelKit(HostRun::Config()).Table()->surface_count, 17u);
    EXPECT_EQ(r.kit.OutputInfo(false).private_data, nullptr);
}

}  // namespace
