// The engine's geometry: ray tests against each shape, extrusion meshes, Transform composition
// and the perspective camera.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include "platform/vrml/Geometry.h"

using namespace vrmlgeo;

namespace {

constexpr double kPi = std::numbers::pi;

// Compares component by component, so a failure names the axis that is off.
void ExpectNear(const CVec3& a, const CVec3& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The corners run counter-clockwise seen from +z, so the face's own normal is +z. The -1 ends the
// face, as in a coordIndex field.
CMesh Square() {
    return BuildFaceSetMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 3, -1});
}

// An L-shaped face: the square (0..2, 0..2) without its quarter (1..2, 1..2).
CMesh LShape() {
    // The inward corner is point 3, at (1, 1). The index list has no closing -1, so the end of the
    // list must close the last face too.
    return BuildFaceSetMesh({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, {0, 1, 2, 3, 4, 5});
}

// A shape function returns the parameter along the ray, not a point. The loop turns it into a
// point with ray.At and compares that with hit, where nullopt means that the ray must miss.
struct RayCase {
    const char* szName;
    std::function<std::optional<double>(const CRay&)> fnShape;
    CRay ray;
    std::optional<CVec3> hit;
};

TEST(VrmlGeometryTest, RayAgainstEachShape) {
    const CVec3 down{0, 0, -1};
    // Sizes are full extents around the origin: a box of 2 reaches from -1 to 1, and a height of 2
    // runs from y = -1 to 1. The cylinder's flags are bottom, side, top; the cone's are side,
    // bottom. The cone narrows upwards with radius (1 - y) / 2, so it is 0.5 wide at y = 0, and a
    // vertical ray at x = 0.2 meets the side at y = 0.6. From inside a shape, the hit is where the
    // ray leaves it.
    const RayCase cases[] = {
        {"box front", [](const CRay& r) { return IntersectBox(r, {2, 2, 2}); }, {{0, 0, 5}, down}, CVec3{0, 0, 1}},
        {"box miss", [](const CRay& r) { return IntersectBox(r, {2, 2, 2}); }, {{3, 0, 5}, down}, std::nullopt},
        {"board front face", [](const CRay& r) { return IntersectBox(r, {4, 3, 0.2}); }, {{0.5, 0.5, 4.2}, down},
         CVec3{0.5, 0.5, 0.1}},
        {"box from inside", [](const CRay& r) { return IntersectBox(r, {2, 2, 2}); }, {{0, 0, 0}, {1, 0, 0}},
         CVec3{1, 0, 0}},
        {"box behind", [](const CRay& r) { return IntersectBox(r, {2, 2, 2}); }, {{0, 0, 5}, {0, 0, 1}},
         std::nullopt},
        {"sphere", [](const CRay& r) { return IntersectSphere(r, 1); }, {{0, 0, 5}, down}, CVec3{0, 0, 1}},
        {"sphere miss", [](const CRay& r) { return IntersectSphere(r, 1); }, {{0, 1.5, 5}, down}, std::nullopt},
        {"sphere from inside", [](const CRay& r) { return IntersectSphere(r, 1); }, {{0, 0, 0}, {1, 0, 0}},
         CVec3{1, 0, 0}},
        {"cylinder side", [](const CRay& r) { return IntersectCylinder(r, 1, 2, true, true, true); },
         {{5, 0, 0}, {-1, 0, 0}}, CVec3{1, 0, 0}},
        {"cylinder top", [](const CRay& r) { return IntersectCylinder(r, 1, 2, true, true, true); },
         {{0.5, 5, 0}, {0, -1, 0}}, CVec3{0.5, 1, 0}},
        {"cylinder without top", [](const CRay& r) { return IntersectCylinder(r, 1, 2, true, true, false); },
         {{0.5, 5, 0}, {0, -1, 0}}, CVec3{0.5, -1, 0}},
        {"cylinder without side", [](const CRay& r) { return IntersectCylinder(r, 1, 2, true, false, true); },
         {{5, 0, 0}, {-1, 0, 0}}, std::nullopt},
        {"cylinder above", [](const CRay& r) { return IntersectCylinder(r, 1, 2, true, true, true); },
         {{5, 1.5, 0}, {-1, 0, 0}}, std::nullopt},
        {"cone side", [](const CRay& r) { return IntersectCone(r, 1, 2, true, true); }, {{5, 0, 0}, {-1, 0, 0}},
         CVec3{0.5, 0, 0}},
        {"cone bottom", [](const CRay& r) { return IntersectCone(r, 1, 2, true, true); },
         {{0.2, -5, 0}, {0, 1, 0}}, CVec3{0.2, -1, 0}},
        {"cone without bottom", [](const CRay& r) { return IntersectCone(r, 1, 2, true, false); },
         {{0.2, -5, 0}, {0, 1, 0}}, CVec3{0.2, 0.6, 0}},
        {"cone miss", [](const CRay& r) { return IntersectCone(r, 1, 2, true, true); }, {{5, 0.9, 0.2}, {-1, 0, 0}},
         std::nullopt},
        {"face set", [](const CRay& r) { return IntersectMesh(r, Square()); }, {{0.5, 0.5, 3}, down},
         CVec3{0.5, 0.5, 0}},
        {"face set miss", [](const CRay& r) { return IntersectMesh(r, Square()); }, {{1.5, 0, 3}, down},
         std::nullopt},
        {"concave face", [](const CRay& r) { return IntersectMesh(r, LShape()); }, {{0.5, 1.5, 3}, down},
         CVec3{0.5, 1.5, 0}},
        {"concave face notch", [](const CRay& r) { return IntersectMesh(r, LShape()); }, {{1.5, 1.5, 3}, down},
         std::nullopt},
        {"elevation grid",
         [](const CRay& r) { return IntersectMesh(r, BuildElevationGridMesh(2, 2, 1, 1, {0, 0, 1, 1})); },
         {{0.5, 5, 0.5}, {0, -1, 0}}, CVec3{0.5, 0.5, 0.5}},
        {"extrusion cap", [](const CRay& r) { return IntersectMesh(r, BuildExtrusionMesh(CExtrusion{})); },
         {{0.5, 5, 0.5}, {0, -1, 0}}, CVec3{0.5, 1, 0.5}},
        {"extrusion wall", [](const CRay& r) { return IntersectMesh(r, BuildExtrusionMesh(CExtrusion{})); },
         {{5, 0.5, 0}, {-1, 0, 0}}, CVec3{1, 0.5, 0}},
        {"extrusion without caps",
         [](const CRay& r) {
             // The default extrusion is a square tube from y = 0 to 1. With both caps off, a
             // vertical ray at (0.5, 0.5) runs down inside it parallel to the walls and meets
             // nothing.
             CExtrusion ex;
             ex.bBeginCap = ex.bEndCap = false;
             return IntersectMesh(r, BuildExtrusionMesh(ex));
         },
         {{0.5, 5, 0.5}, {0, -1, 0}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        auto t = c.fnShape(c.ray);
        // ASSERT rather than EXPECT: it leaves the test on a mismatch, so the line below never
        // reads an empty hit.
        ASSERT_EQ(t.has_value(), c.hit.has_value());
        if (t) ExpectNear(c.ray.At(*t), *c.hit);
    }
}

TEST(VrmlGeometryTest, SurfaceNormals) {
    // Solids give the outward normal even when hit from inside: the ray leaving the box towards -z
    // gets -z, not a normal turned against it. A mesh face turns its normal towards the ray's
    // origin instead, so the square seen from below gives -z although its corners are wound for
    // +z.
    struct {
        const char* szName;
        std::function<std::optional<double>(const CRay&, CVec3*)> fnShape;
        CRay ray;
        // For the cone the expected normal leans upwards by radius / height = 1 / 2, hence (1,
        // 0.5, 0) before normalising.
        CVec3 normal;
    } cases[] = {
        {"box side", [](const CRay& r, CVec3* n) { return IntersectBox(r, {2, 2, 2}, n); }, {{5, 0.5, 0}, {-1, 0, 0}},
         {1, 0, 0}},
        {"box back from inside", [](const CRay& r, CVec3* n) { return IntersectBox(r, {2, 2, 2}, n); },
         {{0, 0, 0}, {0, 0, -1}}, {0, 0, -1}},
        {"sphere", [](const CRay& r, CVec3* n) { return IntersectSphere(r, 2, n); }, {{0, 5, 0}, {0, -1, 0}},
         {0, 1, 0}},
        {"cylinder bottom", [](const CRay& r, CVec3* n) { return IntersectCylinder(r, 1, 2, true, true, true, n); },
         {{0, -5, 0}, {0, 1, 0}}, {0, -1, 0}},
        {"cone side", [](const CRay& r, CVec3* n) { return IntersectCone(r, 1, 2, true, true, n); },
         {{5, 0, 0}, {-1, 0, 0}}, Normalize({1, 0.5, 0})},
        {"face seen from below", [](const CRay& r, CVec3* n) { return IntersectMesh(r, Square(), n); },
         {{0, 0, -3}, {0, 0, 1}}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Declared inside the loop, so a normal left over from the previous case cannot pass for
        // this one.
        CVec3 n;
        ASSERT_TRUE(c.fnShape(c.ray, &n));
        ExpectNear(n, c.normal);
    }
}

TEST(VrmlGeometryTest, ShapeBounds) {
    // The solids take radii or full sizes and come out centred on the origin: a cylinder of radius
    // 0.1 is 0.2 wide. Meshes keep their points where they are, so the default extrusion, with y
    // from 0 to 1, is centred at y = 0.5. The flat L has no depth at all.
    struct {
        CBox box;
        CVec3 centre, size;
    } cases[] = {
        {BoxBounds({4, 3, 0.2}), {0, 0, 0}, {4, 3, 0.2}},
        {SphereBounds(0.5), {0, 0, 0}, {1, 1, 1}},
        {CylinderBounds(0.1, 2), {0, 0, 0}, {0.2, 2, 0.2}},
        {ConeBounds(1, 3), {0, 0, 0}, {2, 3, 2}},
        {MeshBounds(BuildExtrusionMesh(CExtrusion{})), {0, 0.5, 0}, {2, 1, 2}},
        {MeshBounds(LShape()), {1, 1, 0}, {2, 2, 0}},
    };
    for (const auto& c : cases) {
        ExpectNear(c.box.Centre(), c.centre);
        ExpectNear(c.box.Size(), c.size);
    }
    // A box that has taken in no point answers zero for both, so an empty shape needs no case of
    // its own.
    CBox empty;
    ExpectNear(empty.Centre(), {0, 0, 0});
    ExpectNear(empty.Size(), {0, 0, 0});
}

TEST(VrmlGeometryTest, StraightSpineFramesTurnTheStandardAxes) {
    // vecY follows the spine, while vecX and vecZ span the cross-section. A straight spine has no
    // bend to fix these two, so the standard axes are turned by the rotation that brings +y onto
    // the spine. For +z that is a quarter turn about x: x stays, y becomes +z and z becomes -y.
    // The uneven spacing of the points plays no part.
    auto frames = ComputeSpineFrames({{0, 0, 0}, {0, 0, 1}, {0, 0, 3}});
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        ExpectNear(f.vecX, {1, 0, 0});
        ExpectNear(f.vecY, {0, 0, 1});
        ExpectNear(f.vecZ, {0, -1, 0});
    }
    // Along +y the cross-section plane is the xz plane itself.
    auto up = ComputeSpineFrames({{0, 0, 0}, {0, 2, 0}});
    ExpectNear(up[1].vecX, {1, 0, 0});
    ExpectNear(up[1].vecZ, {0, 0, 1});
}

TEST(VrmlGeometryTest, BentSpineExtrusionMesh) {
    // A wire: along +x, then up +y, written point by point with its own scale at each point.
    CExtrusion ex;
    // The last point repeats the first, which closes the outline: five points, but four sides and
    // four cap corners.
    ex.vecCrossSection = {{0.1, 0}, {0, 0.1}, {-0.1, 0}, {0, -0.1}, {0.1, 0}};
    ex.vecSpine = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    ex.vecScale = {{1, 1}, {2, 2}, {1, 1}};
    auto frames = ComputeSpineFrames(ex.vecSpine);
    // At the bend the tangent runs from the previous point to the next one: (1, 1, 0) - (0, 0, 0),
    // normalised to (r, r, 0).
    const double r = std::sqrt(0.5);
    ExpectNear(frames[0].vecY, {1, 0, 0});
    ExpectNear(frames[1].vecY, {r, r, 0});
    ExpectNear(frames[2].vecY, {0, 1, 0});
    // z at the bend is (next - point) x (previous - point) = (0, 1, 0) x (-1, 0, 0) = (0, 0, 1).
    // The two ends have no bend of their own and share it.
    for (const auto& f : frames) ExpectNear(f.vecZ, {0, 0, 1});
    // vecX is vecY x vecZ at each point, here (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    ExpectNear(frames[0].vecX, {0, -1, 0});
    ExpectNear(frames[1].vecX, {r, -r, 0});
    ExpectNear(frames[2].vecX, {1, 0, 0});

    CMesh mesh = BuildExtrusionMesh(ex);
    // Three rings of five points: the repeated closing point is kept in every ring, and the index
    // sums below rely on that.
    ASSERT_EQ(mesh.vecPoints.size(), 15u);
    // Cross-section point j at spine point i is point i * 5 + j.
    ExpectNear(mesh.vecPoints[0], {0, -0.1, 0});
    // The first coordinate of a cross-section point goes along vecX and the second along vecZ, so
    // (0, 0.1) ends up on +z.
    ExpectNear(mesh.vecPoints[1], {0, 0, 0.1});
    // The scale of 2 makes 0.1 into 0.2 along (r, -r, 0), added to the spine point (1, 0, 0). The
    // ring is not widened further for the corner.
    ExpectNear(mesh.vecPoints[5], {1 + 0.2 * r, -0.2 * r, 0});
    ExpectNear(mesh.vecPoints[6], {1, 0, 0.2});
    ExpectNear(mesh.vecPoints[10], {1.1, 1, 0});
    ExpectNear(mesh.vecPoints[12], {0.9, 1, 0});
    // Two segments of four quads, two triangles each; each cap of four corners gives two.
    EXPECT_EQ(mesh.vecTriangles.size(), 2u * 4 * 2 + 2 * 2);

    // Seen from the front, the upright leg is hit on its front edge, which runs from the wide
    // ring at the bend (z = 0.2) to the end ring (z = 0.1).
    auto t = IntersectMesh({{1, 0.9, 5}, {0, 0, -1}}, mesh);
    ASSERT_TRUE(t);
    // The direction has length 1, so 5 - t is the height z of the hit. At y = 0.9 the edge is at
    // 0.2 - 0.9 * 0.1 = 0.11.
    EXPECT_NEAR(5 - *t, 0.11, 1e-9);
    // The end cap closes the upright leg at y = 1.
    t = IntersectMesh({{1.02, 5, 0.02}, {0, -1, 0}}, mesh);
    ASSERT_TRUE(t);
    EXPECT_NEAR(5 - *t, 1, 1e-9);
    // A bent spine whose later segment turns back keeps its cross-section from flipping over.
    auto zig = ComputeSpineFrames({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}});
    // The first bend turns left and gives +z. The second turns right, and its cross product alone
    // would give -z, a dot product of -1 with the frame before, which would twist the mesh between
    // the two rings.
    for (size_t i = 1; i < zig.size(); ++i) EXPECT_GE(Dot(zig[i].vecZ, zig[i - 1].vecZ), 0);
}

TEST(VrmlGeometryTest, TransformCompositionWithCentreAndScaleOrientation) {
    // The arguments are translation, rotation, scale, scale orientation and centre. Take (2, 0,
    // 0): less the centre it is (1, 0, 0); doubling along the 45 degree axis gives (1.5, 0.5, 0);
    // the quarter turn gives (-0.5, 1.5, 0); with the centre and the translation back on it is
    // (1.5, 3.5, 3).
    const CMatrix4 m = TransformMatrix({1, 2, 3}, {{0, 0, 1}, kPi / 2}, {2, 1, 1}, {{0, 0, 1}, kPi / 4}, {1, 0, 0});
    struct {
        CVec3 in, out;
    } cases[] = {
        {{1, 0, 0}, {2, 2, 3}},        // the centre only moves by the translation
        {{2, 0, 0}, {1.5, 3.5, 3}},    // scaled along the 45 degree axis, then turned a quarter
        {{1, 0, 1}, {2, 2, 4}},        // z is neither scaled nor turned
        {{1, 1, 0}, {0.5, 2.5, 3}},
    };
    for (const auto& c : cases) ExpectNear(m.TransformPoint(c.in), c.out);
    auto inv = m.Inverse();
    ASSERT_TRUE(inv);
    ExpectNear(inv->TransformPoint({1.5, 3.5, 3}), {2, 0, 0});
    // A scale of 0 flattens y, which cannot be undone, so Inverse returns an empty optional
    // instead of a matrix.
    EXPECT_FALSE(CMatrix4::Scale({1, 0, 1}).Inverse());

    // Rays keep their parameter through a transform.
    CRay world{{1.5, 3.5, 10}, {0, 0, -1}};
    // The direction must not be normalised here, since a scale changes its length. Left as it is,
    // a parameter found in a shape's own space can be used directly on the world ray.
    CRay local = TransformRay(*inv, world);
    ExpectNear(local.At(7), inv->TransformPoint(world.At(7)));
}

TEST(VrmlGeometryTest, CameraRaysAndProjection) {
    CCamera cam;
    cam.vecPosition = {0, 0, 4.2};
    // The centre of the viewport looks straight ahead.
    CRay ray = cam.RayThroughPixel(400, 300);
    ExpectNear(ray.vecOrigin, {0, 0, 4.2});
    ExpectNear(ray.vecDirection, {0, 0, -1});
    // The field of view spans the smaller side: the top edge is fov / 2 above the axis.
    ray = cam.RayThroughPixel(400, 0);
    // Pixel rows count downwards, so y = 0 is the top edge and its ray points up. With 800 by 600
    // the smaller side is the height, and half of it spans half of 0.785398.
    EXPECT_NEAR(std::atan2(ray.vecDirection.y, -ray.vecDirection.z), 0.785398 / 2, 1e-9);

    // The cases cover a turned camera and, with 320 by 480, a viewport whose smaller side is the
    // width. Project and RayThroughPixel must agree on that choice for the round trip to close.
    struct {
        CVec3 vecPosition;
        CRotation orientation;
        int nWidth, nHeight;
        CVec3 point;
    } cases[] = {
        {{0, 0, 4.2}, {}, 800, 600, {0.3, -0.2, 0.1}},
        {{0, 0, -4.2}, {{0, 1, 0}, 3.14}, 800, 600, {0.3, -0.2, -0.08}},
        {{1, 2, 5}, {{1, 0, 0}, -0.3}, 320, 480, {1.2, 0.5, 0}},
    };
    for (const auto& c : cases) {
        cam.vecPosition = c.vecPosition;
        cam.orientation = c.orientation;
        cam.nWidth = c.nWidth;
        cam.nHeight = c.nHeight;
        auto px = cam.Project(c.point);
        ASSERT_TRUE(px);
        CRay back = cam.RayThroughPixel(px->x, px->y);
        // The ray through the projected pixel passes through the point.
        CVec3 toPoint = c.point - back.vecOrigin;
        // A pixel holds no distance, so the two are compared as unit directions.
        ExpectNear(Normalize(toPoint), back.vecDirection, 1e-9);
    }
    // A point behind the eye has no pixel.
    cam.vecPosition = {0, 0, 4.2};
    cam.orientation = {};
    EXPECT_FALSE(cam.Project({0, 0, 5}));
    // The back view mirrors x.
    cam.vecPosition = {0, 0, -4.2};
    // Half a turn about y makes the camera look along +z, with its right-hand side towards -x.
    cam.orientation = {{0, 1, 0}, kPi};
    auto px = cam.Project({0.5, 0, 0});
    ASSERT_TRUE(px);
    EXPECT_LT(px->x, 400);
}

}  // namespace
