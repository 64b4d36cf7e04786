// The net graph over lines, the required connections of each net, the message per net, and the
// marking walk.
#include <gtest/gtest.h>

#include <memory>

#include "SchematicTestSupport.h"
#include "circuit/SchematicHost.h"
#include "platform/win/Numbers.h"
#include "platform/win/RecordingUserInterface.h"

using Lines = std::vector<std::u16string>;
using Names = std::vector<std::u16string>;

namespace {

// Writes a schematic from plain descriptions of its records.
struct CSchematicText {
    struct TouchPoint {
        int nId, nLine, nObject, nType;
    };
    struct Line {
        int nId;
        std::vector<int> vecPoints;
    };
    struct Element {
        std::u16string strName;
        std::vector<int> vecPoints;  // per pin position; 0: none
    };
    std::vector<TouchPoint> vecTouchPoints;
    std::vector<Line> vecLines;
    std::vector<Element> vecElements;

    static std::u16string List(const std::vector<int>& ids) {
        std::u16string s = u"(";
        for (std::size_t n = 0; n < ids.size(); ++n) s += (n ? u"," : u"") + FormatInt(ids[n]);
        return s + u")";
    }
    Lines Text() const {
        Lines out{u"<TouchPointArray_Begin>"};
        for (const auto& t : vecTouchPoints) {
            out.push_back(u"This : " + FormatInt(t.nId));
            out.push_back(u"PConnectLine : " + FormatInt(t.nLine));
            out.push_back(u"PConnectObject : " + FormatInt(t.nObject));
            out.push_back(u"NConnectObjectType : " + FormatInt(t.nType));
        }
        out.push_back(u"<TouchPointArray_End>");
        out.push_back(u"<ElectricLineArray_Begin>");
        for (const auto& l : vecLines) {
            out.push_back(u"This : " + FormatInt(l.nId));
            out.push_back(u"PointArray : " + List(l.vecPoints));
        }
        out.push_back(u"<ElectricLineArray_End>");
        out.push_back(u"<ElectricElementArray_Begin>");
        for (std::size_t n = 0; n < vecElements.size(); ++n) {
            const auto& e = vecElements[n];
            out.push_back(u"This : " + FormatInt(static_cast<long long>(n + 1)));
            out.push_back(u"EleName : " + e.strName);
            out.push_back(u"TPointArrayRelate : " + List(e.vecPoints));
            for (std::size_t p = 0; p < e.vecPoints.size(); ++p)
                out.push_back(u"(" + FormatInt(static_cast<long long>(p + 1)) + u",=,=,=,0,,),true,true,,0");
        }
        out.push_back(u"<ElectricElementArray_End>");
        return out;
    }
};

class NetsTest : public ::testing::Test {
protected:
    NetsTest() {
        host.hHostWnd = window.Handle();
        host.bstrCurPath = ComBstr(folder.Folder());
        host.strFileName = u"nets.txt";
    }
    void Load(const CSchematicText& text) {
        folder.Write(host.strFileName, text.Text());
        host.LoadSchematic();
        ASSERT_TRUE(ui->vecBoxes.empty());
    }

    CRecordingUiScope ui;
    CSchematicTempFolder folder;
    CRecordingHost window;
    CSchematicHost host;
};

// Lines 1, 2, 3 with one pin each (A, B, C on touch points 11, 12, 13); touch point 21 on line 1
// meets line 2 and 22 on line 2 meets line 3, each listed only on the line it lies on.
CSchematicText Chain(std::vector<CSchematicText::Element> elements) {
    CSchematicText s;
    s.vecTouchPoints = {{11, 1, 1, 2}, {12, 2, 2, 2}, {13, 3, 3, 2}, {21, 1, 2, 1}, {22, 2, 3, 1}};
    s.vecLines = {{1, {11, 21}}, {2, {12, 22}}, {3, {13}}};
    s.vecElements = std::move(elements);
    return s;
}

}  // namespace

TEST_F(NetsTest, ThreeChainedLinesMakeOneNetOfThreePins) {
    Load(Chain({{u"A", {11}}, {u"B", {12}}, {u"C", {13}}}));
    EXPECT_EQ(Texts(host.vecSchematicConnections), (Names{u"A_1-B_1", u"A_1-C_1", u"B_1-C_1"}));
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 1);
    ASSERT_EQ(host.vecSchematicGroups.size(), 1u);
    EXPECT_EQ(Texts(host.vecSchematicGroups[0]), (Names{u"A_1", u"B_1", u"C_1"}));
}

TEST_F(NetsTest, AJunctionListedOnOneLineIsFollowedOnlyFromThatLine) {
    // C comes first: from line 3 nothing leads on, so C stays alone, and A's walk finds line 3
    // already taken.
    Load(Chain({{u"C", {13}}, {u"A", {11}}, {u"B", {12}}}));
    EXPECT_EQ(Texts(host.vecSchematicConnections), (Names{u"A_1-B_1"}));
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 1);
}

TEST_F(NetsTest, TheLastPinOnALineNamesIt) {
    CSchematicText s;
    s.vecTouchPoints = {{11, 1, 1, 2}, {12, 1, 2, 2}, {13, 2, 3, 2}, {21, 1, 2, 1}};
    s.vecLines = {{1, {11, 12, 21}}, {2, {13}}};
    s.vecElements = {{u"R1", {11}}, {u"R2", {12}}, {u"R3", {13}}};
    Load(s);
    EXPECT_EQ(host.vecLines[0]->nConnectPointIndex, 1);
    EXPECT_EQ(Texts(host.vecSchematicConnections), (Names{u"R2_1-R3_1"}));
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 1);
    EXPECT_EQ(host.vecElements[0]->vecPins[0].nSchematicGroup, -1);  // R1_1 joins no net
}

TEST_F(NetsTest, PinsOfANetComeInTheOrderTheWalkReachesTheirLines) {
    // Line 1 meets 2, 3 and 4; line 2 also meets 5. Breadth first: 1, 2, 3, 4, 5.
    CSchematicText s;
    s.vecTouchPoints = {{11, 1, 1, 2}, {12, 2, 2, 2}, {13, 3, 3, 2}, {14, 4, 4, 2}, {15, 5, 5, 2},
                        {21, 1, 2, 1}, {22, 1, 3, 1}, {23, 1, 4, 1}, {24, 2, 5, 1}};
    s.vecLines = {{1, {11, 21, 22, 23}}, {2, {12, 24, 21}}, {3, {13}}, {4, {14, 23}}, {5, {15}}};
    s.vecElements = {{u"P", {11}}, {u"Q", {12}}, {u"R", {13}}, {u"S", {14}}, {u"T", {15}}};
    Load(s);
    ASSERT_EQ(host.vecSchematicGroups.size(), 1u);
    EXPECT_EQ(Texts(host.vecSchematicGroups[0]), (Names{u"P_1", u"Q_1", u"R_1", u"S_1", u"T_1"}));
    ASSERT_EQ(host.vecSchematicConnections.size(), 10u);
    EXPECT_EQ(Texts(host.vecSchematicConnections),
              (Names{u"P_1-Q_1", u"P_1-R_1", u"P_1-S_1", u"P_1-T_1", u"Q_1-R_1", u"Q_1-S_1", u"Q_1-T_1", u"R_1-S_1",
                     u"R_1-T_1", u"S_1-T_1"}));
}

TEST_F(NetsTest, SeparateNetsComeInTheOrderOfTheirFirstPins) {
    CSchematicText s;
    s.vecTouchPoints = {{11, 1, 1, 2}, {12, 2, 1, 2}, {13, 3, 2, 2}, {14, 4, 2, 2}, {21, 1, 4, 1}, {22, 2, 3, 1}};
    s.vecLines = {{1, {11, 21}}, {2, {12, 22}}, {3, {13, 22}}, {4, {14, 21}}};
    s.vecElements = {{u"R1", {11, 12}}, {u"R2", {13, 14}}};
    std::vector<std::size_t> connectionsAtFault;
    window.onMessage = [&](UINT msg) {
        if (msg == WM_CIRCUIT_SETFAULT) connectionsAtFault.push_back(host.vecSchematicConnections.size());
    };
    Load(s);
    EXPECT_EQ(Texts(host.vecSchematicConnections), (Names{u"R1_1-R2_2", u"R1_2-R2_1"}));
    EXPECT_EQ(connectionsAtFault, (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(host.vecSchematicGroups.size(), 2u);
}

// One net of n pins, one pin per element, lines chained by junctions listed on the earlier line.
CSchematicText OneNet(int nPins, int nFirstId = 1) {
    CSchematicText s;
    for (int i = 0; i < nPins; ++i) {
        const int nLine = nFirstId + i;
        s.vecTouchPoints.push_back({nLine, nLine, static_cast<int>(s.vecElements.size()) + 1, 2});
        std::vector<int> vecPoints{nLine};
        if (i + 1 < nPins) {
            s.vecTouchPoints.push_back({500000 + nLine, nLine, nLine + 1, 1});
            vecPoints.push_back(500000 + nLine);
        }
        s.vecLines.push_back({nLine, vecPoints});
        s.vecElements.push_back({u"P" + FormatInt(nLine), {nLine}});
    }
    return s;
}

// Nets side by side in one schematic (element numbers follow on).
CSchematicText Nets(const std::vector<int>& vecSizes) {
    CSchematicText all;
    int nFirst = 1;
    for (int n : vecSizes) {
        CSchematicText one = OneNet(n, nFirst);
        for (auto& t : one.vecTouchPoints) {
            if (t.nType == 2) t.nObject = static_cast<int>(all.vecElements.size()) + (t.nLine - nFirst) + 1;
            all.vecTouchPoints.push_back(t);
        }
        all.vecLines.insert(all.vecLines.end(), one.vecLines.begin(), one.vecLines.end());
        all.vecElements.insert(all.vecElements.end(), one.vecElements.begin(), one.vecElements.end());
        nFirst += n;
    }
    return all;
}

// A net of 3,000 pins would require 4,498,500 connections: refused as a damaged file before any
// is made, and nothing of the good load before stays beside it.
TEST_F(NetsTest, ANetOfThreeThousandPinsIsRefusedAsADamagedFile) {
    Load(Chain({{u"A", {11}}, {u"B", {12}}, {u"C", {13}}}));
    ASSERT_EQ(host.vecSchematicGroups.size(), 1u);
    window.vecMessages.clear();

    folder.Write(host.strFileName, OneNet(3000).Text());
    host.LoadSchematic();
    ASSERT_EQ(ui->vecBoxes.size(), 1u);
    EXPECT_EQ(ui->vecBoxes[0].strText, SCHEMATIC_MSG_DAMAGED);
    EXPECT_EQ(ui->vecBoxes[0].caption, Caption(SCHEMATIC_CAPTION_DAMAGED));
    EXPECT_EQ(host.vecElements.size(), 3000u);  // the records read stay, as on any rejection
    EXPECT_TRUE(host.vecConnectPoints.empty());
    EXPECT_TRUE(host.vecSchematicConnections.empty());
    EXPECT_TRUE(host.vecSchematicGroups.empty());
    EXPECT_TRUE(host.vecSavedElements.empty());
    EXPECT_TRUE(host.vecSavedLines.empty());
    EXPECT_TRUE(host.vecSavedTouchPoints.empty());
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 0);
    EXPECT_EQ(window.Count(WM_CIRCUIT_REQUESTFILE), 1);
}

// The bound counts the connections of all nets together, and a schematic exactly at it loads.
TEST_F(NetsTest, TheConnectionBoundHoldsExactly) {
    const struct {
        std::vector<int> vecNets;
        bool bLoads;
    } cases[] = {
        {{5}, true},        // 10
        {{5, 2}, false},    // 11
        {{4, 3, 2}, true},  // 6 + 3 + 1
        {{4, 4}, false},    // 12
        {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, true},
        {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, false},
        {{1, 1, 1, 5, 1}, true},  // nets of one pin require nothing
    };
    EXPECT_EQ(host.nConnectionLimit, SCHEMATIC_CONNECTION_LIMIT);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.vecNets));
        host.nConnectionLimit = 10;
        ui->vecBoxes.clear();
        window.vecMessages.clear();
        folder.Write(host.strFileName, Nets(c.vecNets).Text());
        host.LoadSchematic();
        EXPECT_EQ(ui->vecBoxes.size(), c.bLoads ? 0u : 1u);
        std::size_t nRequired = 0, nNets = 0;
        for (int n : c.vecNets) {
            nRequired += static_cast<std::size_t>(n * (n - 1) / 2);
            nNets += n > 1;
        }
        EXPECT_EQ(host.vecSchematicConnections.size(), c.bLoads ? nRequired : 0u);
        EXPECT_EQ(host.vecSchematicGroups.size(), c.bLoads ? nNets : 0u);
        EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), c.bLoads ? static_cast<int>(nNets) : 0);
    }
}

TEST_F(NetsTest, NoPinsWithTouchPointsGiveNoConnections) {
    CSchematicText s;
    s.vecTouchPoints = {{21, 1, 2, 1}};
    s.vecLines = {{1, {21}}, {2, {21}}};
    s.vecElements = {{u"R1", {0, 0}}};
    Load(s);
    EXPECT_TRUE(host.vecConnectPoints.empty());
    EXPECT_TRUE(host.vecSchematicConnections.empty());
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 0);
}

TEST_F(NetsTest, GraphEdgesFollowTheTouchPointsOfEachLine) {
    CSchematicText s;
    // Line 1: its own point to line 2 (type 1), its own point to an element (type 2, no edge), a
    // point of line 3 (edge to 3), the same junction twice, an own point to itself, and an own
    // type-1 point to a line that does not exist.
    s.vecTouchPoints = {{31, 1, 2, 1}, {32, 1, 1, 2}, {33, 3, 9, 5}, {34, 1, 1, 1}, {35, 1, 77, 1}};
    s.vecLines = {{1, {31, 32, 33, 31, 34, 35, 99}}, {2, {}}, {3, {33}}};
    s.vecElements = {{u"R1", {0}}};
    Load(s);
    std::vector<CNetNode*> nodes;
    host.BuildNetGraph(nodes);
    ASSERT_EQ(nodes.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(nodes[n]->pLine, host.vecLines[n]);
        EXPECT_EQ(host.vecLines[n]->pNetNode, nodes[n]);
        EXPECT_FALSE(nodes[n]->bVisited);
    }
    std::vector<CNetNode*> targets;
    for (const CNetEdge& e : nodes[0]->vecEdges) {
        targets.push_back(e.pNode);
        EXPECT_FALSE(e.bUsed);
    }
    EXPECT_EQ(targets, (std::vector<CNetNode*>{nodes[1], nodes[2], nodes[1], nodes[0]}));
    EXPECT_TRUE(nodes[1]->vecEdges.empty());
    EXPECT_TRUE(nodes[2]->vecEdges.empty());  // its own point, of type 5

    EXPECT_EQ(nodes[0]->FindFreeEdge(), 0);
    nodes[0]->vecEdges[0].bUsed = true;
    EXPECT_EQ(nodes[0]->FindFreeEdge(), 1);
    nodes[2]->bVisited = true;
    EXPECT_EQ(nodes[0]->FindFreeEdge(), 2);
    nodes[1]->bVisited = true;
    nodes[0]->bVisited = true;
    EXPECT_EQ(nodes[0]->FindFreeEdge(), -1);
}

TEST_F(NetsTest, MarkingReachesEveryLineThatTouchPointsJoin) {
    // 1 - 2 through a point of 2 listed on 1; 2 - 3 through an own type-1 point of 2; 3 - 1
    // closes a cycle; 4 is apart; 5 is reached only from 4.
    CSchematicText s;
    s.vecTouchPoints = {{21, 2, 1, 2}, {22, 2, 3, 1}, {23, 3, 1, 1}, {24, 4, 5, 1}};
    s.vecLines = {{1, {21}}, {2, {22}}, {3, {23}}, {4, {24}}, {5, {}}};
    Load(s);
    host.MarkConnectedLines(host.vecLines[0]);
    std::vector<bool> marked;
    for (CElectricLine* l : host.vecLines) marked.push_back(l->bVisited);
    EXPECT_EQ(marked, (std::vector<bool>{true, true, true, false, false}));
    host.MarkConnectedLines(nullptr);
    host.MarkConnectedLines(host.vecLines[4]);
    EXPECT_FALSE(host.vecLines[3]->bVisited);
    EXPECT_TRUE(host.vecLines[4]->bVisited);
}

TEST(NetsMarking, AChainOf200000LinesNeedsNoDeepStack) {
    constexpr int N = 200000;
    std::vector<std::unique_ptr<CElectricLine>> lines;
    std::vector<std::unique_ptr<CTouchPoint>> points;
    CSchematicHost host;
    for (int n = 0; n < N; ++n) {
        lines.push_back(std::make_unique<CElectricLine>());
        host.vecLines.push_back(lines.back().get());
    }
    // Each line's own point leads to the next line; the next line lists the same point.
    for (int n = 0; n + 1 < N; ++n) {
        points.push_back(std::make_unique<CTouchPoint>());
        CTouchPoint* p = points.back().get();
        p->PConnectLine = lines[n].get();
        p->PConnectObject = lines[n + 1].get();
        p->NConnectObjectType = CONNECT_OBJECT_LINE;
        lines[n]->PointArray.push_back(p);
        lines[n + 1]->PointArray.push_back(p);
    }
    host.MarkConnectedLines(lines[N / 2].get());
    int nMarked = 0;
    for (const auto& l : lines) nMarked += l->bVisited;
    EXPECT_EQ(nMarked, N);
    host.vecLines.clear();
}

TEST_F(NetsTest, AGeneratedSchematicOfTenThousandElementsLoads) {
    // Element i has pins 1 and 2 on lines 2i+1 and 2i+2; a point on line 2i+2 meets line 2i+3, so
    // pin 2 of each element and pin 1 of the next form a net.
    constexpr int N = 10000;
    CSchematicText s;
    for (int i = 0; i < N; ++i) {
        int a = 2 * i + 1, b = 2 * i + 2;
        s.vecTouchPoints.push_back({a, a, i + 1, 2});
        s.vecTouchPoints.push_back({b, b, i + 1, 2});
        if (i + 1 < N) s.vecTouchPoints.push_back({100000 + i, b, b + 1, 1});
        s.vecLines.push_back({a, {a}});
        s.vecLines.push_back({b, i + 1 < N ? std::vector<int>{b, 100000 + i} : std::vector<int>{b}});
        s.vecElements.push_back({u"R" + FormatInt(i + 1), {a, b}});
    }
    Load(s);
    EXPECT_EQ(host.vecElements.size(), static_cast<std::size_t>(N));
    EXPECT_EQ(host.vecConnectPoints.size(), static_cast<std::size_t>(2 * N));
    ASSERT_EQ(host.vecSchematicConnections.size(), static_cast<std::size_t>(N - 1));
    EXPECT_EQ(host.vecSchematicConnections[0].ptA.ToText(), u"R1_2");
    EXPECT_EQ(host.vecSchematicConnections[0].ptB.ToText(), u"R2_1");
    EXPECT_EQ(host.vecSchematicConnections.back().ptB.ToText(), u"R" + FormatInt(N) + u"_1");
    EXPECT_EQ(host.vecSchematicGroups.size(), static_cast<std::size_t>(N - 1));
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), N - 1);
}
