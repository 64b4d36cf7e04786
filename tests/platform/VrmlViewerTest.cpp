// The viewer: the viewpoint object and the camera service share one eye; MoveTo is recorded;
// viewpoint VARIANTs that are not the engine's are refused.
#include <gtest/gtest.h>

#include <numbers>

#include "platform/vrml/GeometryVariants.h"
#include "platform/vrml/Viewer.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlViewerHooks.h"

using namespace vrmlgeo;

namespace {

// Also used to make vectors of the wrong length, which the setters must refuse.
ComVariant Floats(std::initializer_list<float> values) {
    ComVariant v;
    FloatsToVariant(values.begin(), static_cast<int>(values.size()), &v);
    return v;
}

// A failed read is reported but does not stop the test; the vector returned is then whatever CVec3
// starts with.
CVec3 PositionOf(IVrmlViewpoint* vp) {
    ComVariant v;
    EXPECT_EQ(vp->GetPosition(&v), S_OK);
    CVec3 p;
    EXPECT_TRUE(VariantToVec3(v, &p));
    return p;
}

// Goes the way a client does: the viewer gives a VARIANT, turns that VARIANT into a viewpoint
// object, and the object is attached to the same VARIANT. Attaching comes last because it needs
// both.
ComPtr<IVrmlViewpoint> CurrentViewpoint(CViewer& viewer) {
    ComVariant v;
    EXPECT_EQ(viewer.GetViewpoint(&v), S_OK);
    ComPtr<IVrmlViewpoint> vp;
    EXPECT_EQ(viewer.GetViewpointObject(v, vp.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(vp->Attach(v), S_OK);
    return vp;
}

TEST(VrmlViewerTest, HomeViewAndCameraShareTheEye) {
    auto viewer = CViewer::Create();
    auto camera = CreateCameraService(viewer);
    // Start-up's home view: set the position, then bind what the viewpoint gives.
    auto vp = CurrentViewpoint(*viewer);
    ASSERT_EQ(vp->SetPosition(Floats({0, 0, 4.2f})), S_OK);
    ComVariant bind;
    ASSERT_EQ(vp->GetBindValue(&bind), S_OK);
    ASSERT_EQ(viewer->BindViewpoint(bind), S_OK);
    // Setting the position did not count as a bind; only the BindViewpoint call did.
    EXPECT_EQ(viewer->BindCount(), 1);

    // Starting from 1 shows that the zeros below were really written by GetPosition.
    float x = 1, y = 1, z = 1;
    ASSERT_EQ(camera->GetPosition(&x, &y, &z), S_OK);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 4.2f);

    // The camera moves the eye that a probe's viewpoint then reads.
    ASSERT_EQ(camera->MoveTo(-0.5f, 0, 4.2f, 10), S_OK);
    // The second move asks for 1000 ms, yet the checks below read its target at once: the eye is
    // at the target when MoveTo returns, and the duration is only recorded.
    ASSERT_EQ(camera->MoveTo(0.25f, 0.5f, 2.0f, 1000), S_OK);
    auto probeView = CurrentViewpoint(*viewer);
    CVec3 e = PositionOf(probeView);
    // The casts bring the coordinates back to float. 0.25, 0.5 and 2 are exact in binary, so they
    // can be compared with ==.
    EXPECT_EQ(static_cast<float>(e.x), 0.25f);
    EXPECT_EQ(static_cast<float>(e.y), 0.5f);
    EXPECT_EQ(static_cast<float>(e.z), 2.0f);
    ASSERT_EQ(viewer->Moves().size(), 2u);
    EXPECT_EQ(viewer->Moves()[0].nMilliseconds, 10);
    EXPECT_EQ(viewer->Moves()[1].nMilliseconds, 1000);
    EXPECT_EQ(viewer->Moves()[1].vecTarget, CVec3(0.25f, 0.5f, 2.0f));
}

TEST(VrmlViewerTest, MoveToKeepsFacingTheBoard) {
    auto viewer = CViewer::Create();
    auto camera = CreateCameraService(viewer);
    auto vp = CurrentViewpoint(*viewer);
    // The z part of the viewing direction, found by turning the unrotated direction (0, 0, -1) by
    // the camera's orientation. Negative means looking towards -z, as from the front; positive
    // means looking towards +z, as from behind. For 3.14 about the y axis it is -cos(3.14), close
    // to +1.
    auto lookZ = [&] { return Rotate(viewer->Camera().orientation, {0, 0, -1}).z; };

    // Back view, then a step sideways behind the board: the back view stays as it was set.
    ASSERT_EQ(vp->SetPosition(Floats({0, 0, -4.2f})), S_OK);
    ASSERT_EQ(vp->SetOrientation(Floats({0, 1, 0, 3.14f})), S_OK);
    ASSERT_EQ(camera->MoveTo(0.5f, 0, -4.2f, 10), S_OK);
    // The viewer at z = -4.2 already looks towards +z, so MoveTo has no reason to turn it. The
    // exact 3.14 shows that the orientation was left alone and not set anew to some other half
    // turn.
    EXPECT_FLOAT_EQ(static_cast<float>(viewer->Camera().orientation.fAngle), 3.14f);
    EXPECT_GT(lookZ(), 0);
    // Home again: the front view.
    ASSERT_EQ(camera->MoveTo(0, 0, 4.2f, 1000), S_OK);
    EXPECT_LT(lookZ(), 0);
    // A move behind the board turns the viewer round.
    ASSERT_EQ(camera->MoveTo(0, 0, -2, 1000), S_OK);
    EXPECT_GT(lookZ(), 0);
}

TEST(VrmlViewerTest, ForeignViewpointsAreRefused) {
    auto viewer = CViewer::Create();
    auto vp = CurrentViewpoint(*viewer);
    // Three kinds of wrong value: a number, an empty VARIANT, and a real viewpoint VARIANT that
    // belongs to another viewer. The last shows that the type alone is not enough.
    ComVariant number(5);
    ComVariant empty;
    auto other = CViewer::Create();
    ComVariant foreign;
    ASSERT_EQ(other->GetViewpoint(&foreign), S_OK);
    for (const VARIANT* v : {static_cast<const VARIANT*>(&number), static_cast<const VARIANT*>(&empty),
                             static_cast<const VARIANT*>(&foreign)}) {
        // A raw pointer with a non-null start value shows that a refusal writes null to it. A
        // ComPtr would not do here, since it would try to release the made-up address.
        IVrmlViewpoint* out = reinterpret_cast<IVrmlViewpoint*>(1);
        EXPECT_EQ(viewer->GetViewpointObject(*v, &out), E_INVALIDARG);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(viewer->BindViewpoint(*v), E_INVALIDARG);
        EXPECT_EQ(vp->Attach(*v), E_INVALIDARG);
    }
    // The three refused BindViewpoint calls were not counted.
    EXPECT_EQ(viewer->BindCount(), 0);

    // The viewpoint VARIANT held by reference is the same viewpoint.
    ComVariant mine;
    ASSERT_EQ(viewer->GetViewpoint(&mine), S_OK);
    // A plain VARIANT that only points at the other one. It owns nothing, so it is not cleared,
    // and the one it points to must outlive it.
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &mine;
    EXPECT_EQ(vp->Attach(byRef), S_OK);

    // Values that are no point or rotation leave the eye where it was.
    const CVec3 before = viewer->Camera().vecPosition;
    // Wrong shapes in turn: two numbers for a point, a single number that is no array, and three
    // numbers for a rotation, which needs an axis and an angle.
    EXPECT_EQ(vp->SetPosition(Floats({1, 2})), E_INVALIDARG);
    EXPECT_EQ(vp->SetPosition(number), E_INVALIDARG);
    EXPECT_EQ(vp->SetOrientation(Floats({0, 1, 0})), E_INVALIDARG);
    EXPECT_EQ(viewer->Camera().vecPosition, before);
}

TEST(VrmlViewerTest, ViewpointOutlivingItsViewerFailsCleanly) {
    ComPtr<IVrmlViewpoint> vp;
    {
        // The viewer's handle ends with this block while the viewpoint lives on. The viewpoint
        // does not keep its viewer alive, so each call below must notice that it is gone and
        // return E_UNEXPECTED.
        auto viewer = CViewer::Create();
        vp = CurrentViewpoint(*viewer);
    }
    ComVariant v;
    EXPECT_EQ(vp->GetPosition(&v), E_UNEXPECTED);
    EXPECT_EQ(vp->SetPosition(Floats({0, 0, 1})), E_UNEXPECTED);
    EXPECT_EQ(vp->GetBindValue(&v), E_UNEXPECTED);
}

TEST(VrmlViewerTest, ProjectionFollowsTheViewport) {
    auto viewer = CViewer::Create();
    // The eye is on the z axis and keeps its starting orientation, looking towards -z. Points on
    // that axis therefore fall on the middle of the viewport, whatever their depth.
    viewer->SetPosition({0, 0, 4.2});
    struct {
        int nWidth, nHeight;
        CVec3 point;
        LONG x, y;
    } cases[] = {
        {800, 600, {0, 0, 0}, 400, 300},
        {640, 480, {0, 0, 0.12}, 320, 240},
        // One unit right at distance 4.2: tan-scaled over half the smaller side.
        {800, 600, {1, 0, 0}, 400 + std::lround(1 / 4.2 / std::tan(0.785398 / 2) * 300), 300},
        {800, 600, {0, 1, 0}, 400, 300 - std::lround(1 / 4.2 / std::tan(0.785398 / 2) * 300)},
    };
    // In the third case 1 / 4.2 is 0.238, divided by tan(0.3927) = 0.414 gives 0.575, and times
    // 300 about 172.4. So x is 400 + 172 = 572. The last case goes the same distance up, and as
    // pixel rows count downwards, y is 300 - 172 = 128.
    for (const auto& c : cases) {
        viewer->SetViewport(c.nWidth, c.nHeight);
        LONG x = -1, y = -1;
        ASSERT_TRUE(ProjectToPixel(*viewer, c.point, &x, &y));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // A point at z = 9 lies behind the eye at 4.2 and has no pixel. The null pointers also show
    // that nothing is written in that case.
    EXPECT_FALSE(ProjectToPixel(*viewer, {0, 0, 9}, nullptr, nullptr));
}

TEST(VrmlViewerTest, EngineServesTheCameraOfItsViewer) {
    ComPtr<IVrmlEngine> engine = CreateVrmlEngine();
    auto provider = engine.As<IServiceProvider>();
    ASSERT_TRUE(provider);
    ComPtr<ICameraService> camera;
    ASSERT_EQ(provider->QueryService(SID_CameraService, ICameraService::iid, camera.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // The right interface asked for under a wrong service id: the call must fail and still clear
    // the output pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(provider->QueryService(IVrmlEngine::iid, ICameraService::iid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // Start-up's home view through the engine, then the camera keys.
    ComVariant v;
    ASSERT_EQ(engine->GetViewpoint(&v), S_OK);
    ComPtr<IVrmlViewpoint> vp;
    ASSERT_EQ(engine->GetViewpointObject(v, vp.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(vp->SetPosition(Floats({0, 0, 4.2f})), S_OK);
    ComVariant bind;
    ASSERT_EQ(vp->GetBindValue(&bind), S_OK);
    ASSERT_EQ(engine->BindViewpoint(bind), S_OK);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(camera->GetPosition(&x, &y, &z), S_OK);
    EXPECT_EQ(z, 4.2f);
    // The step is relative to the position just read, as a key press would make it: x goes from 0
    // to -0.5 while y and z stay.
    ASSERT_EQ(camera->MoveTo(x - 0.5f, y, z, 10), S_OK);
    ASSERT_EQ(camera->MoveTo(0, 0, 4.2f, 1000), S_OK);
    // Durations come back in call order, so both moves went to the engine's own viewer. The eye
    // read below is that of the last move.
    EXPECT_EQ(VrmlTestMoveDurations(engine), (std::vector<LONG>{10, 1000}));
    float eye[3] = {};
    ASSERT_TRUE(VrmlTestViewerPosition(engine, eye));
    EXPECT_EQ(eye[2], 4.2f);
    EXPECT_EQ(engine->BindViewpoint(ComVariant(1)), E_INVALIDARG);
}

}  // namespace
