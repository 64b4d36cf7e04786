// Routing sessions on the fixture board through the real engine: the pick under the cursor,
// wires with corners, cores drawn out of a cable, selection, and deletion by right click.
#include <gtest/gtest.h>

#include "tests/wiring/WiringTestSupport.h"

namespace {

constexpr float kFront = 0.12000047f;
constexpr double kPixel = 0.01;  // a pixel of the home view is about 0.005 on the board

class CRoutingTest : public CWiringBoard {
protected:
    // A cable as a saved file brings it: "Line5$12&" from (-1, -0.3) to (1, -0.3) with two cores
    // left at its begin end and one at its end end.
    void AddCable() {
        CCableData cable;
        cable.lineMain.strLineName = u"Line5$12&";
        cable.lineMain.fRadius = 0.03f;
        cable.lineMain.nId = 12;
        cable.lineMain.vecTrackPos = {{-1, -0.3f, kFront}, {1, -0.3f, kFront}};
        for (const char16_t* pszCore : {u"7", u"8"}) {
            CLineData core;
            core.strLineName = pszCore;
            core.fRadius = 0.03f;
            core.p3Color = {0, 0, 1};
            cable.vecSub1.push_back(core);
        }
        CLineData core9;
        core9.strLineName = u"9";
        cable.vecSub2.push_back(core9);
        cable.nNumCountB = 2;
        cable.nNumCountE = 1;
        pManager->listCable.push_back(cable);
        ComPtr<IVrmlNode> pSheath;
        CreateLineNode(&pManager->listCable.back().lineMain, pEngine, pManager->pWireLineProto, &pSheath, nullptr,
                       LINEKIND_CABLE, 2, 1);
        ASSERT_TRUE(pSheath);
    }

    // Ctrl and left on R1_1, a corner over the board, Shift and left on R2_1.
    void DrawWireFromR1ToR2() {
        MoveOver(-1, 0.5f, 0.18f);
        Click(1, 2);
        MoveOver(0, 0.5f);
        Click(1, 2);
        MoveOver(0.5f, 0.2f);
        MoveOver(1, 0.5f, 0.18f);
        Click(1, 1);
    }

    void ExpectSpineFollowsTheTrack(const CLineData& line) {
        ComPtr<IVrmlNode> pNode = RootNode(pEngine, line.strLineName);
        ASSERT_TRUE(pNode);
        EXPECT_EQ(SpineOf(pNode), BuildFullSpine(line.vecTrackPos, line.fRadius));
    }
};

}  // namespace

TEST_F(CRoutingTest, PickFindsTerminalsPartsAndGroups) {
    const struct {
        const char* szWhy;
        CPoint3 p3Cursor;
        std::u16string strName;
        CPoint3 p3Point;  // where the point lands
        double dTolerance;
    } cases[] = {
        {"a terminal snaps to its translation", {-0.97f, 0.52f, 0.18f}, u"R1_1@oprate", {-1, 0.5f, 0.15f}, 0},
        {"a group's part takes the group's name", {-0.47f, -0.8f, 0.18f}, u"U1_1@oprate", {-0.5f, -0.8f, 0.15f}, 0},
        {"a named part that is no terminal", {0.5f, -0.8f, 0.92f}, u"T1@@0", {0.5f, -0.8f, 0.92f}, kPixel},
        {"the board has no name", {0.3f, 0.1f, 0.12f}, u"", {0.3f, 0.1f, 0.12f}, kPixel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        int x = 0, y = 0;
        PixelOf(c.p3Cursor[0], c.p3Cursor[1], c.p3Cursor[2], &x, &y);
        CPoint3 p3Point{};
        std::u16string strName = u"old";
        ComPtr<IVrmlNode> pNode;
        ComPtr<IVrmlNodeArray> pHits;
        ASSERT_EQ(PickLineTarget(pEngine, x, y, p3Point, strName, pNode, pHits), 0);
        EXPECT_EQ(strName, c.strName);
        ExpectPointNear(p3Point, c.p3Point, c.dTolerance + 1e-6);
        EXPECT_TRUE(pHits);
        EXPECT_FALSE(pNode);
    }
    CPoint3 p3Point{7, 7, 7};
    std::u16string strName;
    ComPtr<IVrmlNode> pNode;
    ComPtr<IVrmlNodeArray> pHits;
    EXPECT_EQ(PickLineTarget(nullptr, 1, 1, p3Point, strName, pNode, pHits), 1);
    // Off the board nothing is hit and the point stays.
    EXPECT_EQ(PickLineTarget(pEngine, 1, 1, p3Point, strName, pNode, pHits), 0);
    EXPECT_EQ(p3Point, (CPoint3{7, 7, 7}));
    EXPECT_EQ(strName, u"");
    VrmlTestFailCall(pEngine, u"IVrmlEngine::Pick", E_ACCESSDENIED);
    EXPECT_EQ(PickLineTarget(pEngine, 400, 300, p3Point, strName, pNode, pHits), E_ACCESSDENIED);
}

TEST_F(CRoutingTest, WireWithTwoCornersFromTerminalToTerminal) {
    MoveOver(-1, 0.5f, 0.18f);
    Click(1, 2);
    ASSERT_EQ(pManager->nLineState, LINESTATE_DRAW_LINE);
    EXPECT_TRUE(pManager->IsCornerMode());
    MoveOver(0, 0.5f);
    Click(1, 2);
    MoveOver(0.2f, 0);
    Click(1, 2);
    MoveOver(0.6f, 0.2f);
    MoveOver(1, 0.5f, 0.18f);
    const LONG nCommits = VrmlTestCommitCount(pEngine);
    Click(1, 1);

    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_FALSE(pManager->IsCornerMode());
    EXPECT_EQ(pManager->pCurLine, nullptr);
    EXPECT_FALSE(pManager->pCurNode);
    EXPECT_EQ(VrmlTestCommitCount(pEngine), nCommits + 1);
    ASSERT_EQ(pManager->listLine.size(), 1u);
    const CLineData& wire = pManager->listLine.front();
    EXPECT_EQ(wire.strLineName, u"Line0$%");
    EXPECT_EQ(wire.strObject1, u"R1_1@oprate");
    EXPECT_EQ(wire.strObject2, u"R2_1@oprate");
    ASSERT_EQ(wire.vecTrackPos.size(), 4u);
    ExpectPointNear(wire.vecTrackPos[0], {-1, 0.5f, kFront}, 0);
    ExpectPointNear(wire.vecTrackPos[1], {0, 0.5f, kFront}, kPixel);
    ExpectPointNear(wire.vecTrackPos[2], {0.2f, 0, kFront}, kPixel);
    ExpectPointNear(wire.vecTrackPos[3], {1, 0.5f, kFront}, 0);
    for (const CPoint3& p : wire.vecTrackPos) EXPECT_EQ(p[2], kFront);
    EXPECT_EQ(pManager->nLineCount, 1);
    ExpectSpineFollowsTheTrack(wire);

    // The next wire is numbered 1 and copies the template chosen meanwhile.
    pManager->lineTemplate.strLineName = u"7";
    pManager->lineTemplate.fRadius = 0.01f;
    DrawWireFromR1ToR2();
    ASSERT_EQ(pManager->listLine.size(), 2u);
    EXPECT_EQ(pManager->listLine.back().strLineName, u"Line1$7%");
    EXPECT_EQ(pManager->listLine.back().fRadius, 0.01f);
    EXPECT_EQ(ScaleOf(RootNode(pEngine, u"Line1$7%"))[0][0], static_cast<float>(10.0 * 0.01f));
}

TEST_F(CRoutingTest, ClicksWithoutModifierAndFinishingOverNothingNamed) {
    MoveOver(-1, 0.5f, 0.18f);
    Click(1, 2);
    MoveOver(0, 0.5f);
    const std::vector<CPoint3> vecBefore = CurrentTrack();
    Click(1, 0);
    Click(2, 0);
    EXPECT_EQ(CurrentTrack(), vecBefore);
    EXPECT_EQ(pManager->nLineState, LINESTATE_DRAW_LINE);
    // Shift and Ctrl also finish; over the board the end has no object.
    Click(1, 3);
    ASSERT_EQ(pManager->listLine.size(), 1u);
    EXPECT_EQ(pManager->listLine.front().strObject2, u"");
    EXPECT_EQ(pManager->listLine.front().vecTrackPos.size(), 2u);
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
}

TEST_F(CRoutingTest, HoveringOverATallPartAddsNoCopiesOfTheLastCorner) {
    MoveOver(-1, 0.5f, 0.18f);
    Click(1, 2);
    MoveOver(0, 0, 0.12f);
    for (int i = 0; i < 3; ++i) MoveOver(0.5f + 0.02f * i, -0.8f, 0.92f);
    ASSERT_EQ(CurrentTrack().size(), 2u);
    EXPECT_EQ(CurrentTrack()[1][2], kFront);  // the end keeps its level under the cursor
    EXPECT_NEAR(CurrentTrack()[1][0], 0.54, kPixel);
}

TEST_F(CRoutingTest, CornerAcrossLevelsIsSplitIntoRuns) {
    // A corner whose moving end lies on another level gets a vertical run at its lower point.
    std::vector<CPoint3> vecTrack{{0, 0, kFront}, {1, 0, kFront}, {2, 1, -0.099998675f}};
    OrthogonalizeLastSegment(vecTrack);
    EXPECT_EQ(vecTrack, (std::vector<CPoint3>{{0, 0, kFront}, {1, 0, kFront}, {2, 1, kFront}, {2, 1, -0.099998675f}}));
    // Rising: the vertical run stays at the lower point A.
    std::vector<CPoint3> vecRising{{0, 0, 0}, {1, 0, -0.1f}, {2, 1, 0.12f}};
    OrthogonalizeLastSegment(vecRising);
    EXPECT_EQ(vecRising, (std::vector<CPoint3>{{0, 0, 0}, {1, 0, -0.1f}, {1, 0, 0.12f}, {2, 1, 0.12f}}));
    // A on one vertical line with C and M goes.
    std::vector<CPoint3> vecVertical{{1, 0, 0.5f}, {1.001f, 0, -0.1f}, {2, 1, 0.12f}};
    OrthogonalizeLastSegment(vecVertical);
    EXPECT_EQ(vecVertical, (std::vector<CPoint3>{{1, 0, 0.5f}, {1.001f, 0, 0.12f}, {2, 1, 0.12f}}));
    // Only a segment that changes height and runs sideways is split.
    for (std::vector<CPoint3> vecPlain :
         {std::vector<CPoint3>{{0, 0, 0}, {1, 0, 0.02f}}, std::vector<CPoint3>{{0, 0, 0}, {0.02f, 0.02f, 1}},
          std::vector<CPoint3>{{0, 0, 0}}}) {
        const std::vector<CPoint3> vecKept = vecPlain;
        OrthogonalizeLastSegment(vecPlain);
        EXPECT_EQ(vecPlain, vecKept);
    }
}

TEST_F(CRoutingTest, CoresAreDrawnOutOfACableEnd) {
    AddCable();
    MoveOver(-1, -0.3f, 0.18f);
    ASSERT_EQ(pManager->strPickName, u"Line5$12&^0");
    Click(1, 0);
    ASSERT_EQ(pManager->nLineState, LINESTATE_DRAW_CORE);
    CCableData& cable = pManager->listCable.front();
    EXPECT_EQ(cable.nNumCountB, 1);
    EXPECT_EQ(pManager->pCurLine, &cable.vecSub1[1]);
    EXPECT_EQ(cable.vecSub1[1].strLineName, u"Line5$12&8*0");
    ComPtr<IVrmlNode> pSheath = RootNode(pEngine, u"Line5$12&");
    ComPtr<IVrmlNode> pCore = ChildOf(pSheath, u"childrenNode", 0);
    EXPECT_EQ(pCore.Get(), pManager->pCurNode.Get());
    EXPECT_EQ(NodeName(pCore), u"Line5$12&8*0");
    EXPECT_EQ(ColorOf(pCore), (CPoint3{0, 0, 1}));
    MoveOver(-1, -1);
    MoveOver(-0.5f, -1.2f);
    Click(1, 1);
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_EQ(cable.vecSub1[1].vecTrackPos.size(), 2u);
    EXPECT_EQ(SpineOf(pCore), BuildFullSpine(cable.vecSub1[1].vecTrackPos, 0.03f));
    EXPECT_TRUE(cable.vecSub1[1].strObject1.empty());

    // The last core of that end takes the sphere with it; then the end gives nothing more.
    MoveOver(-1, -0.3f, 0.18f);
    Click(1, 0);
    EXPECT_EQ(pManager->pCurLine, &cable.vecSub1[0]);
    EXPECT_EQ(cable.nNumCountB, 0);
    EXPECT_FALSE(RootNode(pEngine, u"Line5$12&^0"));
    MoveOver(-1.3f, -1);
    Click(1, 1);
    pManager->strPickName = u"Line5$12&^0";
    Click(1, 0);
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_EQ(ChildCount(pSheath, u"childrenNode"), 2);

    // The end end: "*1".
    MoveOver(1, -0.3f, 0.18f);
    Click(1, 0);
    EXPECT_EQ(cable.vecSub2[0].strLineName, u"Line5$12&9*1");
    EXPECT_EQ(pManager->nLineState, LINESTATE_DRAW_CORE);
}

TEST_F(CRoutingTest, CableEndsThatGiveNoCore) {
    AddCable();
    CCableData& cable = pManager->listCable.front();
    const struct {
        const char* szWhy;
        std::u16string strPick;
        int nCountB;
    } cases[] = {
        {"a cable that is not in the list", u"Other&^0", 2},
        {"a count of 0", u"Line5$12&^0", 0},
        {"a count above the cores of the file", u"Line5$12&^0", 3},
        {"a negative count", u"Line5$12&^0", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        cable.nNumCountB = c.nCountB;
        pManager->strPickName = c.strPick;
        Click(1, 0);
        EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
        EXPECT_EQ(cable.nNumCountB, c.nCountB);
        EXPECT_EQ(ChildCount(RootNode(pEngine, u"Line5$12&"), u"childrenNode"), 0);
    }
}

TEST_F(CRoutingTest, FailedInstanceLeavesRoutingIdle) {
    AddCable();
    VrmlTestFailCall(pEngine, u"IVrmlNode::SetName", E_ACCESSDENIED);
    MoveOver(-1, 0.5f, 0.18f);
    Click(1, 2);
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_TRUE(pManager->listLine.empty());
    EXPECT_EQ(pManager->nLineCount, 0);
    EXPECT_FALSE(pManager->pCurNode);
    EXPECT_EQ(pManager->pCurLine, nullptr);
    MoveOver(0, 0);  // moves and undo find nothing to draw
    pManager->UndoLastPoint();
    pManager->RouteThroughBoard();

    // A core of the last one at its end: the sphere comes back, the core stays in the cable.
    CCableData& cable = pManager->listCable.front();
    cable.nNumCountE = 1;
    MoveOver(1, -0.3f, 0.18f);
    Click(1, 0);
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_EQ(cable.nNumCountE, 1);
    EXPECT_EQ(cable.vecSub2[0].strLineName, u"9");
    EXPECT_TRUE(cable.vecSub2[0].vecTrackPos.empty());
    EXPECT_TRUE(RootNode(pEngine, u"Line5$12&^1"));
    VrmlTestClearFailures(pEngine);
    Click(1, 0);
    EXPECT_EQ(pManager->nLineState, LINESTATE_DRAW_CORE);
}

TEST_F(CRoutingTest, ClickSelectsALineAndTheNextClickRestoresIt) {
    DrawWireFromR1ToR2();
    ComPtr<IVrmlNode> pWire = RootNode(pEngine, u"Line0$%");
    MoveOver(-0.5f, 0.5f, 0.16f);
    ASSERT_EQ(pManager->strPickName, u"Line0$%");
    Click(1, 0);
    EXPECT_EQ(pManager->pCurNode.Get(), pWire.Get());
    EXPECT_EQ(ColorOf(pWire), (CPoint3{1, 0, 1}));
    EXPECT_EQ(pManager->p3SavedColor, (CPoint3{0.9f, 0.1f, 0.1f}));
    // Any next click, even Ctrl and left, only gives the colour back.
    MoveOver(0.3f, -0.3f);
    Click(1, 2);
    EXPECT_EQ(ColorOf(pWire), (CPoint3{0.9f, 0.1f, 0.1f}));
    EXPECT_FALSE(pManager->pCurNode);
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_EQ(pManager->listLine.size(), 1u);
}

TEST_F(CRoutingTest, RightClicksDeleteWiresAndCables) {
    DrawWireFromR1ToR2();
    AddCable();
    ComPtr<IVrmlNode> pWire = RootNode(pEngine, u"Line0$%");
    // With a line selected a right click only restores it; the control's deletion finds nothing.
    MoveOver(-0.5f, 0.5f, 0.16f);
    Click(1, 0);
    Click(2, 0);
    pManager->DeleteLine(u"");
    EXPECT_TRUE(RootNode(pEngine, u"Line0$%"));
    EXPECT_EQ(ColorOf(pWire), (CPoint3{0.9f, 0.1f, 0.1f}));
    // The next right click selects and the control deletes it.
    Click(2, 0);
    pManager->DeleteLine(u"");
    EXPECT_FALSE(RootNode(pEngine, u"Line0$%"));
    EXPECT_TRUE(pManager->listLine.empty());
    EXPECT_FALSE(pManager->pCurNode);

    // A cable goes with its cores and both end spheres.
    MoveOver(-1, -0.3f, 0.18f);
    Click(1, 0);
    MoveOver(-1, -1);
    Click(1, 1);
    MoveOver(0, -0.3f, 0.15f);
    ASSERT_EQ(pManager->strPickName, u"Line5$12&");
    Click(2, 0);
    pManager->DeleteLine(u"");
    EXPECT_TRUE(pManager->listCable.empty());
    for (const char16_t* pszName : {u"Line5$12&", u"Line5$12&^0", u"Line5$12&^1"})
        EXPECT_FALSE(RootNode(pEngine, pszName)) << U16ToUtf8(pszName);
}

TEST_F(CRoutingTest, CoresAndUnknownNamesAreNotDeleted) {
    AddCable();
    MoveOver(-1, -0.3f, 0.18f);
    Click(1, 0);
    MoveOver(-1, -1);
    Click(1, 1);
    // A right click on the drawn core: cores are neither selected nor deleted.
    MoveOver(-1, -0.8f, 0.15f);
    ASSERT_EQ(pManager->strPickName, u"Line5$12&8*0");
    EXPECT_TRUE(pManager->pPickNode);
    Click(2, 0);
    pManager->DeleteLine(u"");
    EXPECT_EQ(ChildCount(RootNode(pEngine, u"Line5$12&"), u"childrenNode"), 1);
    // Names that are not in the scene change nothing.
    pManager->DeleteLine(u"Line9$%");
    pManager->DeleteLine(u"Nothing&");
    pManager->DeleteLine(u"plain");
    EXPECT_EQ(pManager->listCable.size(), 1u);
}
