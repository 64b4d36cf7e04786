/*
 * Checks how weld points and wire tracks become connections between terminals. A wire end belongs
 * to a weld when it lies in that weld's box; a weld with a name is a terminal and ends a chain,
 * while one without a name is a solder point that passes the chain on. CWeldBoard gathers welds
 * and wires, runs CollectWeldConnections on them and returns the connections as one string, so a
 * test compares content and order together. A chain is written from whichever of its terminals
 * comes first in the weld list, which makes the order of the Weld calls part of each expected
 * result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "wiring/ConnectionManage.h"
#include "wiring/WeldPairing.h"

namespace {

// A board of weld points and wires, the made connections written as "R1_1-R2_2 ...".
struct CWeldBoard {
    std::vector<CWeldPoint> vecWelds;
    std::list<CLineData> listWires;

    void Weld(const std::u16string& strName, float x, float y, float z = WELD_Z_BACK) {
        CWeldPoint weld;
        weld.fX = x;
        weld.fY = y;
        weld.fZ = z;
        weld.bstrName = ComBstr(strName);
        vecWelds.push_back(std::move(weld));
    }
    void Wire(std::vector<CPoint3> vecTrack) {
        CLineData wire;
        // The number is the count of wires before this one is added, so the names run Line0$%,
        // Line1$% and so on without repeats.
        wire.strLineName = Utf8ToU16("Line" + std::to_string(listWires.size()) + "$%");
        wire.vecTrackPos = std::move(vecTrack);
        listWires.push_back(std::move(wire));
    }
    // A straight wire on the back level between two weld positions.
    void Wire(float x1, float y1, float x2, float y2, float z = WIRE_LEVEL_BACK) { Wire({{x1, y1, z}, {x2, y2, z}}); }

    // The text is built from the connection points, not from vecPairs. With no elements given the
    // names still appear, since an element that is not found keeps its name and only gets index
    // -1.
    std::string Pairs(const std::vector<CElectricElement*>& vecElements = {}) const {
        std::vector<CWeldPinPair> vecPairs;
        std::vector<CConnectPair> vecMade;
        CollectWeldConnections(vecWelds, listWires, WELD_BOX_DEFAULT, vecElements, vecPairs, vecMade);
        std::string strOut;
        for (const CConnectPair& pair : vecMade) {
            if (!strOut.empty()) strOut += ' ';
            strOut += U16ToUtf8(pair.ptA.ToText()) + "-" + U16ToUtf8(pair.ptB.ToText());
        }
        return strOut;
    }
};

// Weld positions far enough apart that no two boxes overlap.
struct CSpot {
    const char16_t* pszName;
    float x, y;
};

// Names the order in the trace of a failed permutation; solder points have no name and would
// otherwise be invisible.
std::u16string Describe(const std::vector<CSpot>& vecOrder) {
    std::u16string str;
    for (const CSpot& s : vecOrder) str += (s.pszName[0] ? s.pszName : u"(solder)") + std::u16string(u" ");
    return str;
}

}  // namespace

TEST(IsPointInWeldBox, HoldsPointsWithinHalfTheWidthsAndAtOrBelowTheTop) {
    const CPoint3 w{0.5f, -0.3f, 5.0f};  // the weld's height plays no part
    // Computed in float from the full width, so the corner cases land on the edge of the box,
    // which still counts as inside. For the weld at x 0.5 that edge is at 0.6.
    const float fHalf = 0.2f * 0.5f;
    // There is a limit at the top but none is tested below. The limit itself is included:
    // -0.080000184f is in, while -0.08f, higher by about 2e-7, is out. A wire on the front level
    // therefore never reaches a weld.
    const struct {
        const char* pszWhy;
        CPoint3 p;
        bool bIn;
    } cases[] = {
        {"centre on the back level", {0.5f, -0.3f, WIRE_LEVEL_BACK}, true},
        {"corner at +x +y", {0.5f + fHalf, -0.3f + fHalf, WIRE_LEVEL_BACK}, true},
        {"corner at -x -y", {0.5f - fHalf, -0.3f - fHalf, WIRE_LEVEL_BACK}, true},
        {"a little beyond +x", {0.5f + fHalf + 1e-4f, -0.3f, WIRE_LEVEL_BACK}, false},
        {"a little beyond -y", {0.5f, -0.3f - fHalf - 1e-4f, WIRE_LEVEL_BACK}, false},
        {"exactly at the top", {0.5f, -0.3f, -0.080000184f}, true},
        {"just above the top", {0.5f, -0.3f, -0.08f}, false},
        {"front level", {0.5f, -0.3f, WIRE_LEVEL_FRONT}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        EXPECT_EQ(IsPointInWeldBox(c.p, w, WELD_BOX_DEFAULT), c.bIn);
    }
}

TEST(IsWeldNamed, OnlyAWeldWithANameSitsOnATerminal) {
    CWeldPoint weld;
    EXPECT_FALSE(IsWeldNamed(weld));  // null name
    weld.bstrName = ComBstr(u"");
    // An empty name counts the same as a null one, so either makes the weld a solder point.
    EXPECT_FALSE(IsWeldNamed(weld));
    weld.bstrName = ComBstr(u"R1_1");
    EXPECT_TRUE(IsWeldNamed(weld));
}

TEST(WeldPinNames, SplitAtTheFirstUnderscoreAndLookTheElementUp) {
    CElectricElement r1, led, r1b;
    r1.EleName = u"R1";
    led.EleName = u"LED";
    r1b.EleName = u"R1";
    // The index is the position in this list. The null entry is skipped but still counted, so LED
    // is 1 and R1 is 2; the second R1 at position 3 is never reached.
    const std::vector<CElectricElement*> vecElements{nullptr, &led, &r1, &r1b};
    // The pin is read from the digits right after the first underscore and stops at the first
    // other character: "LED_12x" gives 12, but "LED_A_3" leaves "A_3" and gives 0. An unknown
    // element gets index -1, with its name and pin still filled in.
    const struct {
        const char16_t* pszName;
        const char16_t* pszElement;
        int nIndex;
        int nPin;
    } cases[] = {
        {u"R1_2", u"R1", 2, 2},                                // first match
        {u"LED_A_3", u"LED", 1, 0},                            // no digits after the first "_"
        {u"LED_12x", u"LED", 1, 12}, {u"r1_1", u"r1", -1, 1},  // case-sensitive
        {u"K7_1", u"K7", -1, 1},     {u"R1", u"R1", 2, 0},     // no "_": the whole name, pin 0
        {u"_4", u"", -1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.pszName));
        CConnectPoint pt = PinFromWeldName(c.pszName, vecElements);
        EXPECT_EQ(pt.strEleName, c.pszElement);
        EXPECT_EQ(pt.nEleIndex, c.nIndex);
        EXPECT_EQ(pt.nPinNo, c.nPin);
        EXPECT_TRUE(pt.strExtra.empty());
    }
}

TEST(WeldPairing, OneWireBetweenTwoTerminalsOnTheBackFaceIsOneConnection) {
    CElectricElement r2, r1;
    r2.EleName = u"R2";
    r1.EleName = u"R1";
    CWeldBoard board;
    board.Weld(u"R1_1", 0, 0);
    board.Weld(u"R2_2", 1, 0);
    // Both ends are slightly off the weld centres, by at most 0.03 on an axis, which is well
    // inside the half width of 0.1.
    board.Wire(0.02f, -0.01f, 0.98f, 0.03f);

    std::vector<CWeldPinPair> vecPairs;
    std::vector<CConnectPair> vecMade;
    // The elements are passed with R2 before R1, against the order of the welds, so the indices 1
    // and 0 below show that they are looked up by name.
    ASSERT_TRUE(
        CollectWeldConnections(board.vecWelds, board.listWires, WELD_BOX_DEFAULT, {&r2, &r1}, vecPairs, vecMade));
    // The same connection is delivered twice: as the two weld names here, and split into element
    // and pin in vecMade.
    ASSERT_EQ(vecPairs.size(), 1u);
    EXPECT_EQ(BstrToU16(vecPairs[0].bstrName1), u"R1_1");
    EXPECT_EQ(BstrToU16(vecPairs[0].bstrName2), u"R2_2");
    ASSERT_EQ(vecMade.size(), 1u);
    EXPECT_EQ(vecMade[0].ptA.strEleName, u"R1");
    EXPECT_EQ(vecMade[0].ptA.nEleIndex, 1);
    EXPECT_EQ(vecMade[0].ptA.nPinNo, 1);
    EXPECT_EQ(vecMade[0].ptB.strEleName, u"R2");
    EXPECT_EQ(vecMade[0].ptB.nEleIndex, 0);
    EXPECT_EQ(vecMade[0].ptB.nPinNo, 2);
    EXPECT_FALSE(vecMade[0].bFault);
    EXPECT_EQ(vecMade[0].nWireIndex, 0);
}

TEST(WeldPairing, WiresOnTheBoardGiveTheseConnections) {
    const float fHalf = 0.2f * 0.5f;
    // Each case draws its wires through a function that receives the half width of the box, so the
    // ends can be put on the edge or just past it. An end at 1 + h + 0.001 is 0.101 away from R2_2
    // and misses. A wire drawn backwards gives the same text, two parallel wires count twice, and
    // a wire with both ends in one box connects nothing.
    const struct {
        const char* pszWhy;
        void (*build)(CWeldBoard&, float);
        std::string strPairs;
    } cases[] = {
        {"ends on the front level", [](CWeldBoard& b, float) { b.Wire(0, 0, 1, 0, WIRE_LEVEL_FRONT); }, ""},
        {"end 0.1 away in x and y", [](CWeldBoard& b, float h) { b.Wire(0 + h, 0 + h, 1 - h, 0 - h); }, "R1_1-R2_2"},
        {"end a little farther in x", [](CWeldBoard& b, float h) { b.Wire(0, 0, 1 + h + 1e-3f, 0); }, ""},
        {"end a little farther in y", [](CWeldBoard& b, float h) { b.Wire(0, 0 - h - 1e-3f, 1, 0); }, ""},
        {"wire drawn the other way", [](CWeldBoard& b, float) { b.Wire(1, 0, 0, 0); }, "R1_1-R2_2"},
        {"two parallel wires", [](CWeldBoard& b, float) { b.Wire(0, 0, 1, 0), b.Wire(0, 0.01f, 1, 0.01f); },
         "R1_1-R2_2 R1_1-R2_2"},
        {"a wire with corners on the way",
         [](CWeldBoard& b, float) {
             b.Wire(
                 {{0, 0, WIRE_LEVEL_BACK}, {0, 3, WIRE_LEVEL_BACK}, {1, 3, WIRE_LEVEL_BACK}, {1, 0, WIRE_LEVEL_BACK}});
         },
         "R1_1-R2_2"},
        {"a wire from a terminal to nowhere", [](CWeldBoard& b, float) { b.Wire(0, 0, 3, 3); }, ""},
        {"a wire without track", [](CWeldBoard& b, float) { b.Wire(std::vector<CPoint3>{}); }, ""},
        {"a wire whose both ends lie in one box", [](CWeldBoard& b, float) { b.Wire(0, 0, 0.05f, 0); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        CWeldBoard board;
        board.Weld(u"R1_1", 0, 0);
        board.Weld(u"R2_2", 1, 0);
        // R1_1 is always added before R2_2, so it comes first in every expected connection,
        // whichever way the wire runs.
        c.build(board, fHalf);
        EXPECT_EQ(board.Pairs(), c.strPairs);
    }
}

TEST(WeldPairing, AChainThroughASolderPointIsFoundOnceInEveryOrderOfTheWelds) {
    std::vector<CSpot> vecOrder{{u"A_1", 0, 0}, {u"B_1", 2, 0}, {u"", 1, 0}};
    // next_permutation visits all orders only when it starts from the sorted one, and it must use
    // the same comparison. The x values differ, so there are six orders.
    std::sort(vecOrder.begin(), vecOrder.end(), [](const CSpot& a, const CSpot& b) { return a.x < b.x; });
    do {
        SCOPED_TRACE(U16ToUtf8(Describe(vecOrder)));
        CWeldBoard board;
        for (const CSpot& s : vecOrder) board.Weld(s.pszName, s.x, s.y);
        board.Wire(0, 0, 1, 0);  // A to the solder point
        // Both wires end at the solder point, so following the chain from either terminal means
        // running one of them forwards and the other backwards.
        board.Wire(2, 0, 1, 0);  // B to the solder point
        // The expected text starts with whichever terminal comes first in this order; the place of
        // the solder point must make no difference.
        const bool bAFirst = std::find_if(vecOrder.begin(), vecOrder.end(), [](const CSpot& s) {
                                 return s.pszName[0] == u'A' || s.pszName[0] == u'B';
                             })->pszName[0] == u'A';
        EXPECT_EQ(board.Pairs(), bAFirst ? "A_1-B_1" : "B_1-A_1");
    } while (std::next_permutation(vecOrder.begin(), vecOrder.end(),
                                   [](const CSpot& a, const CSpot& b) { return a.x < b.x; }));
}

TEST(WeldPairing, AChainThroughTwoSolderPointsIsFoundOnceInEveryOrderOfTheWelds) {
    // The list is already sorted by x, so the loop below reaches every order without a sort.
    std::vector<CSpot> vecOrder{{u"A_1", 0, 0}, {u"", 1, 0}, {u"", 2, 0}, {u"B_2", 3, 0}};
    int nOrders = 0;
    do {
        ++nOrders;
        SCOPED_TRACE(U16ToUtf8(Describe(vecOrder)));
        CWeldBoard board;
        for (const CSpot& s : vecOrder) board.Weld(s.pszName, s.x, s.y);
        // The wires are drawn in mixed directions: coming from A, the first is entered at its last
        // point and the second at its first.
        board.Wire(1, 0, 0, 0);  // U1 to A
        board.Wire(1, 0, 2, 0);  // U1 to U2
        board.Wire(3, 0, 2, 0);  // B to U2
        // The terminals are located by position, and their order in the list decides which name is
        // written first.
        const auto itA = std::find_if(vecOrder.begin(), vecOrder.end(), [](const CSpot& s) { return s.x == 0; });
        const auto itB = std::find_if(vecOrder.begin(), vecOrder.end(), [](const CSpot& s) { return s.x == 3; });
        EXPECT_EQ(board.Pairs(), itA < itB ? "A_1-B_2" : "B_2-A_1");
    } while (std::next_permutation(vecOrder.begin(), vecOrder.end(),
                                   [](const CSpot& a, const CSpot& b) { return a.x < b.x; }));
    // Four different positions have 4! = 24 orders; a smaller count would mean that some were
    // skipped.
    EXPECT_EQ(nOrders, 24);
}

TEST(WeldPairing, LoopsOfSolderPointsEndAndGiveEachChainOnce) {
    {
        SCOPED_TRACE("two wires between the same two solder points");
        CWeldBoard board;
        board.Weld(u"A_1", 0, 0);
        board.Weld(u"", 1, 0);
        board.Weld(u"", 2, 0);
        board.Weld(u"B_1", 3, 0);
        board.Wire(0, 0, 1, 0);
        board.Wire(1, 0, 2, 0);
        // This wire runs back beside the previous one, 0.02 away and so in the same two boxes, and
        // closes a loop. Parallel wires between terminals count separately, but between solder
        // points the second opens no new chain.
        board.Wire(2, 0.02f, 1, 0.02f);
        board.Wire(2, 0, 3, 0);
        EXPECT_EQ(board.Pairs(), "A_1-B_1");
    }
    {
        SCOPED_TRACE("a triangle of solder points, the terminals on two corners");
        CWeldBoard board;
        board.Weld(u"", 1, 1);
        board.Weld(u"B_1", 4, 4);
        board.Weld(u"", 2, 1);
        board.Weld(u"A_1", 0, 0);
        board.Weld(u"", 1.5f, 2);
        // A reaches the corner (1, 1) and B the corner (2, 1), so there are two ways between them:
        // directly, and round by (1.5, 2). The connection is still reported once, with B first
        // because it was added first.
        board.Wire(0, 0, 1, 1);
        board.Wire(1, 1, 2, 1);
        board.Wire(2, 1, 1.5f, 2);
        board.Wire(1.5f, 2, 1, 1);
        board.Wire(2, 1, 4, 4);
        EXPECT_EQ(board.Pairs(), "B_1-A_1");
    }
    {
        SCOPED_TRACE("a ring of solder points that reaches no terminal");
        CWeldBoard board;
        board.Weld(u"A_1", 0, 0);
        board.Weld(u"", 1, 0);
        board.Weld(u"", 1, 1);
        board.Wire(0, 0, 1, 0);
        board.Wire(1, 0, 1, 1);
        // The way back from the second solder point leads only to one already visited. The search
        // must stop there, and A must not be connected to itself.
        board.Wire(1, 1, 1, 0);
        EXPECT_EQ(board.Pairs(), "");
    }
}

TEST(WeldPairing, ANamedWeldPointEndsTheChainAndStartsItsOwn) {
    CWeldBoard board;
    board.Weld(u"C_1", 2, 0);
    board.Weld(u"A_1", 0, 0);
    board.Weld(u"B_1", 1, 0);
    board.Weld(u"", 3, 0);
    board.Wire(0, 0, 1, 0);  // A-B
    board.Wire(1, 0, 3, 0);  // B to a solder point
    board.Wire(3, 0, 2, 0);  // on to C
    // From C the chain runs through the solder point to B and stops, so there is no C to A
    // connection although all three are joined. A then gives its own connection to B, and B, last
    // in the list, adds nothing new.
    EXPECT_EQ(board.Pairs(), "C_1-B_1 A_1-B_1");
}

TEST(WeldPairing, WhereBoxesOverlapTheFirstWeldAfterTheStartWins) {
    CWeldBoard board;
    board.Weld(u"A_1", 0, 0);
    board.Weld(u"", 1.05f, 0);  // solder point first in the list: takes the end
    board.Weld(u"B_1", 1, 0);
    // The end at 1.02 lies in both boxes, 0.03 from the solder point and 0.02 from B. The order in
    // the list decides, not the distance: the solder point takes the end and the chain leads
    // nowhere.
    board.Wire(0, 0, 1.02f, 0);
    EXPECT_EQ(board.Pairs(), "");

    CWeldBoard other;
    other.Weld(u"A_1", 0, 0);
    other.Weld(u"B_1", 1, 0);
    // With the solder point added after B, the same wire end goes to B and the connection is made.
    other.Weld(u"", 1.05f, 0);
    other.Wire(0, 0, 1.02f, 0);
    EXPECT_EQ(other.Pairs(), "A_1-B_1");
}

TEST(WeldPairing, ALongChainOfSolderPointsIsFollowedToItsEnd) {
    // Long enough to show that following a chain is not cut off after a few steps: 301 wires lie
    // between the two terminals.
    constexpr int N_SOLDER = 300;
    CWeldBoard board;
    board.Weld(u"B_1", static_cast<float>(N_SOLDER + 1), 0);
    // The solder points are added from high to low while the wires run from low to high, so
    // neither list follows the other's order.
    for (int i = N_SOLDER; i >= 1; --i) board.Weld(u"", static_cast<float>(i), 0);
    board.Weld(u"A_1", 0, 0);
    for (int i = 0; i <= N_SOLDER; ++i) board.Wire(static_cast<float>(i), 0, static_cast<float>(i + 1), 0);
    EXPECT_EQ(board.Pairs(), "B_1-A_1");
}

TEST(WeldPairing, WithoutWeldPointsOrWiresThePreviousConnectionsStay) {
    CWeldBoard noWelds;
    noWelds.Wire(0, 0, 1, 0);
    CWeldBoard noWires;
    noWires.Weld(u"A_1", 0, 0);
    noWires.Weld(u"B_1", 1, 0);
    for (const CWeldBoard* pBoard : {&noWelds, &noWires}) {
        // The lists are filled with recognisable values beforehand, so any clearing or rewriting
        // would be noticed. The false result goes with lists left as they were.
        std::vector<CWeldPinPair> vecPairs(1);
        vecPairs[0].bstrName1 = ComBstr(u"X_1");
        std::vector<CConnectPair> vecMade(2);
        vecMade[1].ptA.nPinNo = 7;
        EXPECT_FALSE(
            CollectWeldConnections(pBoard->vecWelds, pBoard->listWires, WELD_BOX_DEFAULT, {}, vecPairs, vecMade));
        ASSERT_EQ(vecPairs.size(), 1u);
        EXPECT_EQ(BstrToU16(vecPairs[0].bstrName1), u"X_1");
        ASSERT_EQ(vecMade.size(), 2u);
        EXPECT_EQ(vecMade[1].ptA.nPinNo, 7);
    }

    // Weld points and wires that make nothing: the lists are emptied.
    CWeldBoard apart;
    apart.Weld(u"A_1", 0, 0);
    apart.Wire(5, 5, 6, 6);
    // Three old entries must vanish here. The result is true although no connection was found: it
    // says that the lists were brought up to date, not that they hold anything.
    std::vector<CWeldPinPair> vecPairs(3);
    std::vector<CConnectPair> vecMade(3);
    EXPECT_TRUE(CollectWeldConnections(apart.vecWelds, apart.listWires, WELD_BOX_DEFAULT, {}, vecPairs, vecMade));
    EXPECT_TRUE(vecPairs.empty());
    EXPECT_TRUE(vecMade.empty());
}
