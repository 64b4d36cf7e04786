// The pass through the board, following the cursor on the other face, undo and deletion of the
// line being drawn, and the spine of a whole session against a full rebuild.
#include <gtest/gtest.h>

#include "tests/wiring/WiringTestSupport.h"

namespace {

constexpr float kFront = 0.12000047f;
constexpr float kBack = -0.099998675f;
// The 0.02 is taken off in double and the result rounded to float once, because the tests compare
// heights for exact equality. The front value comes out near 0.1000005 and the back value near
// -0.0799987.
const float kFrontPass = static_cast<float>(static_cast<double>(kFront) - 0.02);
const float kBackPass = static_cast<float>(static_cast<double>(kBack) + 0.02);

class CThroughBoardTest : public CWiringBoard {
protected:
    // A wire from S on R1_1 with the fixed corners K1 and K2 on the front face and its end
    // moved over (0.6, -0.4).
    void DrawToSecondCorner() {
        // Afterwards the track holds four points: the start, K1, K2 and the loose end that follows
        // the cursor. Corner mode is on, which a pass through the board needs.
        MoveOver(-1, 0.5f, 0.18f);
        Click(1, 2);
        MoveOver(-0.2f, 0.5f);
        Click(1, 2);
        MoveOver(-0.2f, -0.3f);
        Click(1, 2);
        MoveOver(0.6f, -0.4f);
    }
    // This is the live track of the line being drawn, so tests can also overwrite it. It may only
    // be used while pCurLine is set.
    std::vector<CPoint3>& Track() { return pManager->pCurLine->vecTrackPos; }
    // The spine in the scene is compared point by point with one built afresh from the track, so
    // an error left by an earlier partial update shows up. Each spine point also needs its own
    // scale entry.
    void ExpectSpineIsFullRebuild() {
        ASSERT_TRUE(pManager->pCurNode);
        EXPECT_EQ(SpineOf(pManager->pCurNode), BuildFullSpine(Track(), pManager->pCurLine->fRadius));
        EXPECT_EQ(ScaleOf(pManager->pCurNode).size(), SpineOf(pManager->pCurNode).size());
    }
};

// Gives the point dDistance beyond p on the line coming from the other point, at height fZ. From
// (0, 0) to p (0.5, 0), a distance of 0.03 gives (0.53, 0). The two points must differ in x or y,
// as the length is a divisor.
CPoint3 Along(const CPoint3& p, const CPoint3& from, double dDistance, float fZ) {
    const double dx = static_cast<double>(p[0]) - from[0], dy = static_cast<double>(p[1]) - from[1];
    const double dLength = std::sqrt(dx * dx + dy * dy);
    return {static_cast<float>(p[0] + dDistance * (dx / dLength)),
            static_cast<float>(p[1] + dDistance * (dy / dLength)), fZ};
}

}  // namespace

TEST_F(CThroughBoardTest, PassFromTheFrontAtTheLastCorner) {
    DrawToSecondCorner();
    const std::vector<CPoint3> vecBefore = Track();
    ASSERT_EQ(vecBefore.size(), 4u);
    const CPoint3 k1 = vecBefore[1], k2 = vecBefore[2];
    pManager->RouteThroughBoard();
    // The distances are widened from float, since 0.03f as a double is not 0.03 and the last bits
    // matter for the exact comparison below.
    const double d03 = static_cast<double>(0.03f), d05 = static_cast<double>(0.05f);
    // The loose end is dropped and five points follow K2, which makes eight. K2 lies about 0.8
    // below K1, so the pass runs on in that direction to y near -0.33 and -0.35, goes down through
    // height 0, and returns beneath K2 on the back level.
    const std::vector<CPoint3> vecExpected{
        vecBefore[0],
        k1,
        k2,
        Along(k2, k1, d03, kFrontPass),
        Along(k2, k1, d05, 0),
        Along(k2, k1, d05, kBackPass),
        Along(k2, k1, d03, kBack),
        {k2[0], k2[1], kBack},
    };
    EXPECT_EQ(Track(), vecExpected);
    // The pass heights are derived from the exact board levels, so they are not the round numbers
    // they resemble.
    EXPECT_NE(kFrontPass, 0.1f);
    EXPECT_NE(kBackPass, -0.08f);
}

TEST_F(CThroughBoardTest, PassCases) {
    const CPoint3 s{0, 0, kFront}, k{0.5f, 0, kFront}, e{1, 1, kFront};
    const CPoint3 sb{0, 0, kBack}, kb{0.5f, 0, kBack};
    // In the first three cases the pass has no sideways part: either only the start precedes the
    // corner, or the corner lies on its predecessor and gives no direction. Three points then
    // become seven, all five new ones at x 0.5. The last two cases must leave the track untouched.
    const struct {
        const char* szWhy;
        std::vector<CPoint3> vecTrack;
        bool bCornerMode;
        int nState;
        std::vector<CPoint3> vecAfter;
    } cases[] = {
        {"start and one corner drop straight down",
         {s, k, e},
         true,
         LINESTATE_DRAW_LINE,
         {s, k, {0.5f, 0, kFrontPass}, {0.5f, 0, 0}, {0.5f, 0, kBackPass}, {0.5f, 0, kBack}, {0.5f, 0, kBack}}},
        {"from the back face up",
         {sb, kb, e},
         true,
         LINESTATE_DRAW_CORE,
         {sb, kb, {0.5f, 0, kBackPass}, {0.5f, 0, 0}, {0.5f, 0, kFrontPass}, {0.5f, 0, kFront}, {0.5f, 0, kFront}}},
        {"a corner on its predecessor drops straight down",
         {s, k, k, e},
         true,
         LINESTATE_DRAW_LINE,
         {s, k, k, {0.5f, 0, kFrontPass}, {0.5f, 0, 0}, {0.5f, 0, kBackPass}, {0.5f, 0, kBack}, {0.5f, 0, kBack}}},
        {"outside corner mode", {s, k, e}, false, LINESTATE_DRAW_LINE, {s, k, e}},
        {"with nothing drawn", {s, k, e}, true, LINESTATE_IDLE, {s, k, e}},
    };
    // One real line serves all the cases; each overwrites its track, mode and state before the
    // call.
    DrawToSecondCorner();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        Track() = c.vecTrack;
        pManager->bCornerMode = c.bCornerMode;
        pManager->nLineState = c.nState;
        pManager->RouteThroughBoard();
        EXPECT_EQ(Track(), c.vecAfter);
    }
}

TEST_F(CThroughBoardTest, MovesAfterAPassLeaveAStubTowardsTheCursor) {
    DrawToSecondCorner();
    pManager->RouteThroughBoard();
    // Third from the end is the pass point just before the back level, at distance 0.05 from K2.
    // The moves that follow leave it in place and measure the stub from it.
    const CPoint3 h = Track()[Track().size() - 3];
    MoveThroughOver(0.8f, 0.6f);
    const size_t n = Track().size();
    // A move replaces the last two points and adds none, so the count stays at the eight that the
    // pass produced.
    ASSERT_EQ(n, 8u);
    const CPoint3& p3Cursor = pManager->p3PickPos;
    const double dx = static_cast<double>(p3Cursor[0]) - h[0], dy = static_cast<double>(p3Cursor[1]) - h[1];
    const double dLength = std::hypot(dx, dy);
    const double d04 = static_cast<double>(0.04f);
    // From h near (-0.2, -0.35) to a cursor at (0.8, 0.6) the length is about 1.38, so the stub of
    // 0.04 ends near (-0.171, -0.322).
    EXPECT_EQ(Track()[n - 2], (CPoint3{static_cast<float>(h[0] + d04 * (dx / dLength)),
                                       static_cast<float>(h[1] + d04 * (dy / dLength)), kBack}));
    const CPoint3 p3Stub = Track()[n - 2];
    const double dStub = std::hypot(static_cast<double>(p3Stub[0]) - h[0], static_cast<double>(p3Stub[1]) - h[1]);
    EXPECT_NEAR(dStub, 0.04, 1e-6);
    EXPECT_EQ(p3Stub[2], kBack);
    EXPECT_NEAR(Track()[n - 1][0], 0.8, 0.01);
    EXPECT_NEAR(Track()[n - 1][1], 0.6, 0.01);
    EXPECT_EQ(Track()[n - 1][2], kBack);
    ExpectSpineIsFullRebuild();
}

TEST_F(CThroughBoardTest, UndoRightAfterAPassGoesBackToTheLastCorner) {
    // The same however many undos the manager has seen before, with or without a move after
    // the pass.
    for (int nEarlierUndos : {0, 10}) {
        for (bool bMoved : {false, true}) {
            SCOPED_TRACE(testing::Message() << nEarlierUndos << (bMoved ? " moved" : ""));
            Load(WiringData("board.wrl"));
            // These undos run with no line drawn and have nothing to remove; they must not
            // influence the later one.
            for (int i = 0; i < nEarlierUndos; ++i) pManager->UndoLastPoint();
            DrawToSecondCorner();
            MoveOver(0.8f, 0.6f);
            const std::vector<CPoint3> vecBefore = Track();
            pManager->RouteThroughBoard();
            if (bMoved) MoveThroughOver(0.8f, 0.6f);
            pManager->UndoLastPoint();
            // One undo removes the whole pass, taking eight points back to four: the start, both
            // corners and a loose end.
            ASSERT_EQ(Track().size(), 4u);
            EXPECT_EQ(Track()[0], vecBefore[0]);
            EXPECT_EQ(Track()[1], vecBefore[1]);
            EXPECT_EQ(Track()[2], vecBefore[2]);
            // The loose end returns to the face of the last corner, even if the cursor was last
            // moved over the back.
            EXPECT_EQ(Track()[3][2], vecBefore[2][2]);
            EXPECT_NEAR(Track()[3][0], 0.8, 0.01);  // at the last pick
            ExpectSpineIsFullRebuild();
        }
    }
}

TEST_F(CThroughBoardTest, UndoComparesLevelsWithinTheTextPrecision) {
    DrawToSecondCorner();
    // Heights as a saved file brings them back ("%f"): 0.120000 and -0.100000 count as levels.
    Track() = {{0, 0, 0.120000f}, {0.5f, 0, 0.120000f}, {0.5f, 0.5f, 0.120000f}, {1, 1, 0.120000f}};
    // 0.120000 is about 5e-7 away from kFront, and -0.100000 about 1.3e-6 from kBack. Both count
    // as levels, so this is an ordinary undo that takes away one point.
    pManager->UndoLastPoint();
    EXPECT_EQ(Track().size(), 3u);
    Track() = {{0, 0, -0.100000f}, {0.5f, 0, -0.100000f}, {0.5f, 0.5f, -0.100000f}, {1, 1, -0.100000f}};
    pManager->UndoLastPoint();
    EXPECT_EQ(Track().size(), 3u);
    // Heights inside a pass lie about 0.02 off a level and must not be taken for one.
    EXPECT_FALSE(IsBoardLevel(0.1f));
    EXPECT_TRUE(IsBoardLevel(kFront));
    EXPECT_TRUE(IsBoardLevel(kBack));
}

TEST_F(CThroughBoardTest, UndoOfTheLastPointsDeletesAWireButNotACore) {
    DrawToSecondCorner();
    // Two undos remove the two corners and leave the start and the loose end. The third has no
    // corner left to remove and deletes the wire with its scene node.
    pManager->UndoLastPoint();
    pManager->UndoLastPoint();
    EXPECT_EQ(Track().size(), 2u);
    pManager->UndoLastPoint();
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_TRUE(pManager->listLine.empty());
    EXPECT_FALSE(RootNode(pEngine, u"Line0$%"));
    EXPECT_FALSE(pManager->IsCornerMode());
    pManager->UndoLastPoint();  // nothing drawn: nothing happens

    // A core of two points stays, only corner mode goes.
    CCableData cable;
    cable.lineMain.strLineName = u"Line5$12&";
    cable.lineMain.vecTrackPos = {{-1, -0.3f, kFront}, {1, -0.3f, kFront}};
    cable.vecSub1.resize(1);
    cable.vecSub1[0].strLineName = u"7";
    cable.nNumCountB = 1;
    pManager->listCable.push_back(cable);
    ComPtr<IVrmlNode> pSheath;
    // The node is built from the element inside listCable, because push_back stored a copy and the
    // local cable is unknown to the manager.
    CreateLineNode(&pManager->listCable.back().lineMain, pEngine, pManager->pWireLineProto, &pSheath, nullptr,
                   LINEKIND_CABLE, 1, 0);
    MoveOver(-1, -0.3f, 0.18f);
    Click(1, 2);  // corner mode, but over a sphere Ctrl and left starts a new wire
    // An empty name stands for the line being drawn, here the wire that the click has just
    // started.
    pManager->DeleteLine(u"");
    pManager->bCornerMode = true;
    // The pick is set by hand to a name on the sheath of the cable, so that the next click starts
    // a core instead of a wire.
    pManager->strPickName = u"Line5$12&^0";
    Click(1, 0);
    ASSERT_EQ(pManager->nLineState, LINESTATE_DRAW_CORE);
    pManager->UndoLastPoint();
    EXPECT_EQ(pManager->nLineState, LINESTATE_DRAW_CORE);
    EXPECT_FALSE(pManager->IsCornerMode());
    EXPECT_EQ(Track().size(), 2u);
}

TEST_F(CThroughBoardTest, DeletingTheLineBeingDrawnReturnsToIdle) {
    DrawToSecondCorner();
    pManager->DeleteLine(u"");
    EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
    EXPECT_EQ(pManager->pCurLine, nullptr);
    EXPECT_TRUE(pManager->listLine.empty());
    EXPECT_FALSE(RootNode(pEngine, u"Line0$%"));
    // A failed removal leaves everything as it was.
    DrawToSecondCorner();
    // If the node cannot be removed from the scene, the line stays in the list and drawing goes
    // on, but corner mode ends all the same.
    VrmlTestFailCall(pEngine, u"IVrmlNodeCollection::Remove", E_ACCESSDENIED);
    pManager->DeleteLine(u"");
    EXPECT_EQ(pManager->nLineState, LINESTATE_DRAW_LINE);
    EXPECT_EQ(pManager->listLine.size(), 1u);
    EXPECT_FALSE(pManager->IsCornerMode());
}

TEST_F(CThroughBoardTest, SpineFollowsTheTrackThroughAWholeSession) {
    // Moves, corners, a pass, moves on the back, undos and more corners; after every move the
    // spine equals a full rebuild from the track.
    MoveOver(-1, 0.5f, 0.18f);
    Click(1, 2);
    const float afPath[][2] = {{-0.6f, 0.5f}, {-0.5f, 0.3f}, {-0.5f, -0.2f}, {0, -0.2f}, {0.3f, 0.1f}};
    for (const auto& p : afPath) {
        MoveOver(p[0], p[1]);
        ExpectSpineIsFullRebuild();
        // A small second move shifts the loose end that is already there, so both a new end
        // segment and a changed one are checked before the click fixes the corner.
        MoveOver(p[0] + 0.01f, p[1] + 0.02f);
        ExpectSpineIsFullRebuild();
        Click(1, 2);
    }
    MoveOver(0.4f, 0.6f);
    pManager->RouteThroughBoard();
    for (const auto& p : afPath) {
        // The mirrored path brings the cursor to other places on the back face. None of these
        // moves is fixed by a click, so they all reshape the same end of the track.
        MoveThroughOver(-p[0], -p[1]);
        ExpectSpineIsFullRebuild();
    }
    // The first undo takes back the whole pass, the second an ordinary corner. Drawing then
    // continues from the shortened track.
    pManager->UndoLastPoint();
    ExpectSpineIsFullRebuild();
    pManager->UndoLastPoint();
    ExpectSpineIsFullRebuild();
    MoveOver(0.9f, -0.9f);
    ExpectSpineIsFullRebuild();
    Click(1, 2);
    MoveOver(1.2f, 0.4f);
    ExpectSpineIsFullRebuild();
    MoveOver(1.1f, 0.45f, 0.18f);
    ExpectSpineIsFullRebuild();
    Click(1, 1);
    ASSERT_EQ(pManager->listLine.size(), 1u);
    // The finished wire is read from the list and its node looked up by name, no longer through
    // the current line.
    const CLineData& wire = pManager->listLine.front();
    EXPECT_EQ(SpineOf(RootNode(pEngine, wire.strLineName)), BuildFullSpine(wire.vecTrackPos, wire.fRadius));
}
