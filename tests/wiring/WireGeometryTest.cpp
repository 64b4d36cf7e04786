// The tube geometry: the fillet table, spine and scale against a full rebuild, line instances,
// colours, sleeves, end spheres, saved lines, and the float-array pair.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/wiring/WiringTestSupport.h"

namespace {

// An engine whose table holds the wire prototypes, with the given scene.
class CGeometryTest : public ::testing::Test {
protected:
    // ResetLineShapeCache takes no engine, so what it clears is not tied to one test's engine and
    // has to be reset before each test. A failed ASSERT here keeps the test body from running, so
    // the tests can use pWire without checking it.
    void SetUp() override {
        ResetLineShapeCache();
        pEngine = CreateVrmlEngine();
        ASSERT_EQ(CreateLineProtos(pEngine, &pWire, &pAir, &pLiquid), 0);
    }
    // EXPECT rather than ASSERT, because ASSERT only works in functions that return void. After a
    // failure the pointer is still returned. The null parent puts the node in the root, and the
    // colour 0.9, 0.1, 0.1 is the one later tests expect to read back.
    ComPtr<IVrmlNode> NewLine(const std::u16string& strName) {
        ComPtr<IVrmlNode> pNode;
        EXPECT_EQ(CreateLineInstance(pEngine, pWire, strName, 0.9f, 0.1f, 0.1f, &pNode, nullptr), 0);
        return pNode;
    }
    // Compares the spine without a tolerance, so whatever UpdateLineShape keeps from earlier calls
    // must end in the same floats as a build from nothing. There must be exactly one scale entry
    // per spine point. The ASSERT leaves only this helper; the calling test goes on.
    void ExpectSpineIsFullRebuild(IVrmlNode* pNode, const std::vector<CPoint3>& vecTrack, float fRadius) {
        std::vector<CPoint3> vecSpine = SpineOf(pNode);
        EXPECT_EQ(vecSpine, BuildFullSpine(vecTrack, fRadius));
        std::vector<CPoint3> vecScale = ScaleOf(pNode);
        ASSERT_EQ(vecScale.size(), vecSpine.size());
        // Multiplied in double and narrowed once. The comparison is exact, so a product worked out
        // in float could differ in the last bit. A radius of 0.04 gives about 0.4.
        const float fScale = static_cast<float>(10.0 * fRadius);
        for (const CPoint3& s : vecScale) EXPECT_EQ(s, (CPoint3{fScale, fScale, 0}));
    }

    // Declared before the prototypes, so it is destroyed after them: members go in reverse order.
    ComPtr<IVrmlEngine> pEngine;
    ComPtr<IVrmlProto> pWire, pAir, pLiquid;
};

}  // namespace

// A quarter turn about z takes (1, 0, 0) to (0, -1, 0), where the right-hand rule would give (0,
// 1, 0). That result alone would also fit a right-handed turn with the two vectors swapped. The
// half turn settles it: y goes from 0.5 to -0.5 only if the first argument is the axis.
TEST(RotateAboutAxisTest, TurnsTheOtherWayRound) {
    const CPoint3 p = RotateAboutAxis({0, 0, 1}, {1, 0, 0}, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], -1, 1e-6);
    EXPECT_NEAR(p[2], 0, 1e-6);
    const CPoint3 q = RotateAboutAxis({1, 0, 0}, {0, 0.5f, 0}, static_cast<float>(M_PI));
    EXPECT_NEAR(q[1], -0.5, 1e-6);
    EXPECT_NEAR(q[2], 0, 1e-6);
}

// The legs run along +x and +y from the corner, so the arc touches them at (0.08, 0) and (0,
// 0.08). Neither touching point is in the output. The first point, at angle 0.314, is about
// (0.0553, 0.0039).
TEST(ComputeFilletTest, RightAngleWithLegsOfOneGivesFiveArcPoints) {
    std::vector<CPoint3> vecArc;
    EXPECT_EQ(ComputeFillet({1, 0, 0.12f}, {0, 0, 0.12f}, {0, 1, 0.12f}, 0.08f, vecArc), 0);
    // Half of the right angle between the legs, about 0.7854.
    const float h = std::acos(0.0f) / 2;
    const float fSweep = static_cast<float>(1.5707499980926514 - h);
    EXPECT_LT(fSweep, M_PI / 4);
    // Steps of 0.314 run up to the middle of the arc. The third would reach 0.942, past the
    // middle, so fSweep (about 0.78535) takes its place, and two more steps go on from there to
    // about 1.413.
    const float afAngles[5] = {0.314f, 0.628f, fSweep, fSweep + 0.314f, fSweep + 0.314f + 0.314f};
    ASSERT_EQ(vecArc.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // On the circle of radius 0.08 around (0.08, 0.08), from the first leg round to the second.
        ExpectPointNear(vecArc[i],
                        {0.08f - 0.08f * std::sin(afAngles[i]), 0.08f - 0.08f * std::cos(afAngles[i]), 0.12f}, 1e-6);
    }
}

// The two arcs at the end of the table agree with steps of 0.314 on both sides of the middle. A
// turn of 45 degrees has its middle at 0.393, so one step fits before it: 1 + 1 + 1 = 3 points. A
// turn of 135 degrees has it at 1.178, so three fit: 3 + 1 + 3 = 7.
TEST(ComputeFilletTest, CornersWithoutRoomForAnArcGiveTheCornerAlone) {
    const struct {
        const char* szWhy;
        CPoint3 p0, p1, p2;
        float fRadius;
        size_t nPoints;
    } cases[] = {
        {"a leg of 0.1", {0.1f, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.08f, 1},
        {"collinear", {0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, 0.08f, 1},
        {"folded back", {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.08f, 1},
        {"first leg of zero length", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.08f, 1},
        {"second leg of zero length", {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.08f, 1},
        {"a shallow turn of 45 degrees", {-1, 0, 0}, {0, 0, 0}, {1, 1, 0}, 0.08f, 3},
        {"a sharp turn of 135 degrees", {1, 0, 0}, {0, 0, 0}, {1, 1, 0}, 0.08f, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        // Starts with a stray point, so the count also shows that the output is replaced and not
        // appended to.
        std::vector<CPoint3> vecArc{{9, 9, 9}};
        ComputeFillet(c.p0, c.p1, c.p2, c.fRadius, vecArc);
        ASSERT_EQ(vecArc.size(), c.nPoints);
        if (c.nPoints == 1) {
            // Exact, because the corner must come back as it was given, not as a computed point.
            EXPECT_EQ(vecArc[0], c.p1);
        }
    }
}

// Without a corner there is nothing to round, so the spine is the track itself, float for float.
TEST_F(CGeometryTest, TwoPointTrackGivesTwoSpinePointsAndTwoScales) {
    ComPtr<IVrmlNode> pNode = NewLine(u"Line0$%");
    std::vector<CPoint3> vecTrack{{0, 0, 0.12f}, {1, 0.5f, 0.12f}};
    EXPECT_EQ(UpdateLineShape(pEngine, pNode, vecTrack, 0.04f), 0);
    EXPECT_EQ(SpineOf(pNode), vecTrack);
    const float fScale = static_cast<float>(10.0 * 0.04f);
    EXPECT_EQ(ScaleOf(pNode), (std::vector<CPoint3>{{fScale, fScale, 0}, {fScale, fScale, 0}}));
}

// Refused arguments give 1, while a failing engine call gives its own HRESULT. A track needs at
// least two points and the radius must not be negative.
TEST_F(CGeometryTest, BadArgumentsLeaveTheShape) {
    ComPtr<IVrmlNode> pNode = NewLine(u"Line0$%");
    std::vector<CPoint3> vecTrack{{0, 0, 0.12f}, {1, 0.5f, 0.12f}};
    EXPECT_EQ(UpdateLineShape(nullptr, pNode, vecTrack, 0.04f), 1);
    EXPECT_EQ(UpdateLineShape(pEngine, nullptr, vecTrack, 0.04f), 1);
    EXPECT_EQ(UpdateLineShape(pEngine, pNode, {{0, 0, 0}}, 0.04f), 1);
    EXPECT_EQ(UpdateLineShape(pEngine, pNode, vecTrack, -1), 1);
    // Two points at the origin are what a new line has before its first update, so none of the
    // refused calls wrote anything. This is checked before the forced failure below, which comes
    // from a call made during the update.
    EXPECT_EQ(SpineOf(pNode), (std::vector<CPoint3>{{0, 0, 0}, {0, 0, 0}}));
    VrmlTestFailCall(pEngine, u"IVrmlMFVec3f::Set1Value", E_ACCESSDENIED);
    EXPECT_EQ(UpdateLineShape(pEngine, pNode, vecTrack, 0.04f), E_ACCESSDENIED);
}

TEST_F(CGeometryTest, SpineEqualsAFullRebuildAfterAnySequence) {
    // Moves of the end, new corners, changed corners, removed points, and a second line between.
    ComPtr<IVrmlNode> pNode = NewLine(u"Line0$%");
    ComPtr<IVrmlNode> pOther = NewLine(u"Line1$%");
    // A fixed seed repeats the run with one standard library. The distributions may give other
    // values with another library, so a failing step number need not carry over.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-1.5f, 1.5f);
    std::uniform_int_distribution<int> action(0, 9);
    std::vector<CPoint3> vecTrack{{0, 0, 0.12f}, {0.5f, 0, 0.12f}};
    std::vector<CPoint3> vecOther{{0, 1, 0.12f}, {1, 1, 0.12f}, {1, 0, 0.12f}, {0.3f, -0.2f, 0.12f}};
    for (int nStep = 0; nStep < 300; ++nStep) {
        SCOPED_TRACE(nStep);
        const int nAction = action(random);
        // Odd actions use the upper height and even ones the lower, so the moved end and the new
        // corners come at both levels and the track also runs between them.
        const CPoint3 p{coordinate(random), coordinate(random), nAction % 2 ? 0.12f : -0.099998675f};
        // Draws another line with another radius between two updates of the first. The first is
        // then updated with an unchanged track and must still match, so nothing remembered for one
        // node may be used for the other.
        if (nAction == 9) {
            vecOther.back() = p;
            ASSERT_EQ(UpdateLineShape(pEngine, pOther, vecOther, 0.01f), 0);
        } else if (nAction <= 4) {
            vecTrack.back() = p;  // the moving end
        } else if (nAction <= 6) {
            vecTrack.push_back(p);  // a corner
        } else if (nAction == 7 && vecTrack.size() > 2) {
            // The guard keeps two points, the fewest UpdateLineShape accepts. With just two,
            // action 7 falls through to the last branch, whose guard fails as well, and the track
            // stays as it was.
            vecTrack.pop_back();  // an undo
        } else if (vecTrack.size() > 2) {
            // Changes the corner before the end and so also the one before that, whose second leg
            // moves. An update that only redid the tail from the last point would fail here.
            vecTrack[vecTrack.size() - 2] = p;  // the point before the end (a pass's stub)
        }
        ASSERT_EQ(UpdateLineShape(pEngine, pNode, vecTrack, 0.04f), 0);
        ExpectSpineIsFullRebuild(pNode, vecTrack, 0.04f);
    }
    // The other line is first drawn by an action of 9, so this check needs at least one among the
    // steps. Keep that in mind when lowering their number or changing the seed.
    ExpectSpineIsFullRebuild(pOther, vecOther, 0.01f);
}

// Only x and y come from the given point; its height of 0.8 is dropped. The track is changed in
// place and the node follows it.
TEST_F(CGeometryTest, MoveLastPointKeepsTheHeightOfThePointBefore) {
    ComPtr<IVrmlNode> pNode = NewLine(u"Line0$%");
    std::vector<CPoint3> vecTrack{{0, 0, 0.12000047f}, {0.5f, 0, 0.12000047f}};
    // Counted before the call, since the move must switch redrawing exactly twice and leave it on.
    const LONG nSwitches = VrmlTestSetRedrawCount(pEngine);
    EXPECT_EQ(MoveLastPoint({1, 1, 0.8f}, pEngine, pNode, vecTrack, 0.04f), 0);
    EXPECT_EQ(vecTrack.back(), (CPoint3{1, 1, 0.12000047f}));
    EXPECT_EQ(SpineOf(pNode).back(), vecTrack.back());
    EXPECT_EQ(VrmlTestSetRedrawCount(pEngine), nSwitches + 2);
    EXPECT_EQ(VrmlTestRedrawState(pEngine), 1);

    // A single point has no point before it to take a height from. The call still returns 0 and
    // changes nothing.
    std::vector<CPoint3> vecShort{{0, 0, 0}};
    EXPECT_EQ(MoveLastPoint({1, 1, 1}, pEngine, pNode, vecShort, 0.04f), 0);
    EXPECT_EQ(vecShort, (std::vector<CPoint3>{{0, 0, 0}}));
}

// With no parent the node goes into the root; with one it goes only into the parent's
// childrenNode. The pointers are compared to show that it is the same node and not another of that
// name.
TEST_F(CGeometryTest, LineInstanceIsNamedColouredAndPlaced) {
    ComPtr<IVrmlNode> pNode = NewLine(u"Line0$7%");
    EXPECT_EQ(NodeName(pNode), u"Line0$7%");
    EXPECT_EQ(ColorOf(pNode), (CPoint3{0.9f, 0.1f, 0.1f}));
    EXPECT_EQ(RootNode(pEngine, u"Line0$7%").Get(), pNode.Get());

    ComPtr<IVrmlNode> pCore;
    ASSERT_EQ(CreateLineInstance(pEngine, pWire, u"core*0", 0, 1, 0, &pCore, pNode), 0);
    EXPECT_EQ(ChildOf(pNode, u"childrenNode", 0).Get(), pCore.Get());
    EXPECT_EQ(RootNames(pEngine), std::vector<std::u16string>{u"Line0$7%"});
}

// The output pointer must be empty on entry: pHeld already holds a node, so that call is refused.
TEST_F(CGeometryTest, LineInstanceRefusals) {
    ComPtr<IVrmlNode> pHeld = NewLine(u"a%");
    EXPECT_EQ(CreateLineInstance(pEngine, pWire, u"b%", 1, 1, 1, &pHeld, nullptr), 1);
    // Shared by the three calls below. The two refused ones must leave it empty, or the last would
    // be refused too and return 1 instead of the engine's error.
    ComPtr<IVrmlNode> pNode;
    EXPECT_EQ(CreateLineInstance(pEngine, nullptr, u"b%", 1, 1, 1, &pNode, nullptr), 1);
    EXPECT_EQ(CreateLineInstance(nullptr, pWire, u"b%", 1, 1, 1, &pNode, nullptr), 1);
    // Adding to the scene comes after the node is made, so a failure there returns an error
    // together with a node. A caller can't take a filled output as success.
    VrmlTestFailCall(pEngine, u"IVrmlNodeCollection::Add", E_ACCESSDENIED);
    EXPECT_EQ(CreateLineInstance(pEngine, pWire, u"c%", 1, 1, 1, &pNode, nullptr), E_ACCESSDENIED);
    EXPECT_TRUE(pNode);  // made, but not in the scene
    EXPECT_EQ(RootNames(pEngine), std::vector<std::u16string>{u"a%"});
}

// The returned colour lets a caller put the old one back later. A null node gives black, which
// can't be told from a line that really was black.
TEST_F(CGeometryTest, SetLineColorGivesThePreviousColour) {
    ComPtr<IVrmlNode> pNode = NewLine(u"a%");
    EXPECT_EQ(SetLineColor(pNode, 1, 0, 1), (CPoint3{0.9f, 0.1f, 0.1f}));
    EXPECT_EQ(ColorOf(pNode), (CPoint3{1, 0, 1}));
    EXPECT_EQ(SetLineColor(nullptr, 1, 0, 1), (CPoint3{0, 0, 0}));
}

// A sleeve is 0.08 long, so on a wire of length 1 the second starts at 1 - 0.08 = 0.92. On a wire
// of 0.06 they would overlap, so both stop at the middle, 0.03.
TEST_F(CGeometryTest, SleevesCoverTheEndsOfALoadedWire) {
    const struct {
        const char* szWhy;
        CPoint3 a, d;
        CPoint3 e, f;
    } cases[] = {
        {"a long wire", {0, 0, -0.1f}, {1, 0, -0.1f}, {0.08f, 0, -0.1f}, {0.92f, 0, -0.1f}},
        {"a wire shorter than 0.08", {0, 0, -0.1f}, {0.06f, 0, -0.1f}, {0.03f, 0, -0.1f}, {0.03f, 0, -0.1f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        // Both cases give their node the same name in one scene, so the checks below go by pointer
        // and not by name.
        ComPtr<IVrmlNode> pNode = NewLine(u"w%");
        // The wire is straight, so the same two points are passed twice.
        CreateWraps(c.a, c.d, c.a, c.d, pEngine, pWire, pNode, 0.06f, true);
        ASSERT_EQ(ChildCount(pNode, u"childrenNode"), 2);
        ComPtr<IVrmlNode> pWrap1 = ChildOf(pNode, u"childrenNode", 0), pWrap2 = ChildOf(pNode, u"childrenNode", 1);
        EXPECT_EQ(NodeName(pWrap1), u"Wrap1");
        EXPECT_EQ(NodeName(pWrap2), u"Wrap2");
        EXPECT_EQ(ColorOf(pWrap1), (CPoint3{1, 1, 1}));
        std::vector<CPoint3> vecSpine1 = SpineOf(pWrap1), vecSpine2 = SpineOf(pWrap2);
        ASSERT_EQ(vecSpine1.size(), 2u);
        ASSERT_EQ(vecSpine2.size(), 2u);
        ExpectPointNear(vecSpine1[0], c.a, 1e-6);
        ExpectPointNear(vecSpine1[1], c.e, 1e-6);
        // The second sleeve runs from inside the wire outwards, so its last point is the wire's
        // end.
        ExpectPointNear(vecSpine2[0], c.f, 1e-6);
        ExpectPointNear(vecSpine2[1], c.d, 1e-6);
        EXPECT_NEAR(ScaleOf(pWrap2)[0][0], 0.6, 1e-6);
    }
}

// The position passes through text and then a variant, so it is compared with a tolerance.
TEST_F(CGeometryTest, EndSphereIsMadeFromItsText) {
    ASSERT_EQ(CreateEndSphere(pEngine, 1, 2, 0.12f, 0.05f, u"Line5$12&^0"), 0);
    ComPtr<IVrmlNode> pSphere = RootNode(pEngine, u"Line5$12&^0");
    ASSERT_TRUE(pSphere);
    ComVariant varTranslation;
    ASSERT_EQ(g_FieldHelper.AccessSFVec3f(u"translation", pSphere, &varTranslation, 1), S_OK);
    CPoint3 p{};
    ASSERT_EQ(VariantArrayToFloats(&varTranslation, p.data(), 3), 0);
    ExpectPointNear(p, {1, 2, 0.12f}, 1e-6);
}

// The name is written into VRML text, where a space or brace would end it and let the rest be read
// as further nodes. A leading digit and the keyword USE are refused as well. A bad name gives
// E_INVALIDARG, a null engine 1.
TEST_F(CGeometryTest, EndSphereNameMustBeAnIdentifier) {
    const char16_t* const apszNames[] = {
        u"", u"a b", u"1abc", u"x&^0 } DEF y Transform { children [] } #", u"a{b", u"a\"b", u"a#b", u"a.b", u"USE",
    };
    for (const char16_t* pszName : apszNames) {
        SCOPED_TRACE(U16ToUtf8(pszName));
        EXPECT_EQ(CreateEndSphere(pEngine, 0, 0, 0, 0.1f, pszName), E_INVALIDARG);
    }
    EXPECT_TRUE(RootNames(pEngine).empty());
    EXPECT_EQ(CreateEndSphere(nullptr, 0, 0, 0, 0.1f, u"ok"), 1);
    // The marks that line and sphere names are built with must stay allowed.
    for (const char16_t* pszName : {u"Line5$12&^1", u"a-1", u"_x+"}) EXPECT_TRUE(IsVrmlIdentifier(pszName));
}

TEST_F(CGeometryTest, SavedWireGetsItsNodeAndBothSleeves) {
    CLineData wire;
    wire.strLineName = u"Line3$%";
    wire.vecTrackPos = {{0, 0, -0.099998675f}, {0.5f, 0, -0.099998675f}, {0.5f, 0.5f, -0.05f}};
    ComPtr<IVrmlNode> pNode;
    CreateLineNode(&wire, pEngine, pWire, &pNode, nullptr, LINEKIND_WIRE, 0, 0);
    ASSERT_TRUE(pNode);
    EXPECT_EQ(RootNode(pEngine, u"Line3$%").Get(), pNode.Get());
    EXPECT_EQ(wire.vecTrackPos.back()[2], -0.099998675f);  // the stored end takes the height before it
    // Built from the track as it is after the call, because CreateLineNode has changed its last
    // height from -0.05.
    EXPECT_EQ(SpineOf(pNode), BuildFullSpine(wire.vecTrackPos, wire.fRadius));
    EXPECT_EQ(ChildCount(pNode, u"childrenNode"), 2);

    // A name already in the root makes nothing; the output gets that node.
    CLineData copy = wire;
    ComPtr<IVrmlNode> pAgain;
    CreateLineNode(&copy, pEngine, pWire, &pAgain, nullptr, LINEKIND_WIRE, 0, 0);
    EXPECT_EQ(pAgain.Get(), pNode.Get());
    EXPECT_EQ(RootNames(pEngine).size(), 1u);

    CLineData empty;
    empty.strLineName = u"";
    ComPtr<IVrmlNode> pNone;
    CreateLineNode(&empty, pEngine, pWire, &pNone, nullptr, LINEKIND_WIRE, 0, 0);
    EXPECT_FALSE(pNone);
    CreateLineNode(nullptr, pEngine, pWire, &pNone, nullptr, LINEKIND_WIRE, 0, 0);
    EXPECT_FALSE(pNone);
}

// Unlike a wire, a core gets no Wrap1. The parent comes from NewLine and has no sleeves, so the
// core is its first child.
TEST_F(CGeometryTest, SavedCoreGetsOnlyTheEndSleeve) {
    CLineData core;
    core.strLineName = u"Line5$12&7*0";
    core.vecTrackPos = {{0, 0, 0.12000047f}, {1, 0, 0.12000047f}};
    ComPtr<IVrmlNode> pParent = NewLine(u"Line5$12&");
    ComPtr<IVrmlNode> pNode;
    CreateLineNode(&core, pEngine, pWire, &pNode, pParent, LINEKIND_CORE, 0, 0);
    ASSERT_EQ(ChildCount(pNode, u"childrenNode"), 1);
    EXPECT_EQ(NodeName(ChildOf(pNode, u"childrenNode", 0)), u"Wrap2");
    EXPECT_EQ(ChildOf(pParent, u"childrenNode", 0).Get(), pNode.Get());
}

// The last two arguments are the cores left at the begin and at the end. With 0 and 2 there is no
// "^0" and a single "^1": one sphere for an end, however many cores it has.
TEST_F(CGeometryTest, CableSheathGetsTheSpheresOfTheEndsWithCoresLeft) {
    CLineData sheath;
    sheath.strLineName = u"Line5$12&";
    sheath.fRadius = 0.03f;
    sheath.vecTrackPos = {{0, 0, 0.12000047f}, {1, 0, 0.12000047f}};
    ComPtr<IVrmlNode> pNode;
    CreateLineNode(&sheath, pEngine, pWire, &pNode, nullptr, LINEKIND_CABLE, 0, 2);
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Line5$12&", u"Line5$12&^1"}));
    EXPECT_EQ(ChildCount(pNode, u"childrenNode"), 0);

    // A sheath whose name is no identifier keeps its node but gets no sphere.
    CLineData bad = sheath;
    bad.strLineName = u"x } DEF y Transform {";
    ComPtr<IVrmlNode> pBad;
    CreateLineNode(&bad, pEngine, pWire, &pBad, nullptr, LINEKIND_CABLE, 1, 1);
    EXPECT_TRUE(pBad);
    // Two nodes from the first sheath and the second sheath itself. Its counts of 1 and 1 would
    // have made it five if spheres had been added.
    EXPECT_EQ(RootNames(pEngine).size(), 3u);
}

// The array holds variants, not plain floats, and reading it back gives the same values.
TEST(FloatArrayTest, FloatsToAndFromVariants) {
    const float af[3] = {1.5f, -2, 0.25f};
    ComVariant var;
    ASSERT_EQ(FloatArrayToVariant(&var, af, 3), 0);
    EXPECT_EQ(var.vt, VT_ARRAY | VT_VARIANT);
    float afBack[3] = {};
    ASSERT_EQ(VariantArrayToFloats(&var, afBack, 3), 0);
    EXPECT_EQ(std::vector<float>(afBack, afBack + 3), std::vector<float>(af, af + 3));

    EXPECT_EQ(FloatArrayToVariant(nullptr, af, 3), 1);
    // Holds an integer beforehand to show that bad arguments are refused before the target is
    // cleared.
    ComVariant varKept(7);
    EXPECT_EQ(FloatArrayToVariant(&varKept, nullptr, 3), 1);
    EXPECT_EQ(FloatArrayToVariant(&varKept, af, 0), 1);
    EXPECT_EQ(varKept.vt, VT_I4);

    float afFour[4] = {9, 9, 9, 9};
    // The array has three elements, so the fourth read fails after three floats were written. On
    // failure the output may be partly overwritten.
    EXPECT_EQ(VariantArrayToFloats(&var, afFour, 4), 1);
    EXPECT_EQ(afFour[2], 0.25f);  // what was read stays
    // A single value is no array and is refused even when just one float is asked for.
    ComVariant varPlain(1.5f), varInt(3);
    EXPECT_EQ(VariantArrayToFloats(&varPlain, afBack, 1), 1);
    EXPECT_EQ(VariantArrayToFloats(&varInt, afBack, 1), 1);
    EXPECT_EQ(VariantArrayToFloats(&var, afBack, 0), 1);
}
