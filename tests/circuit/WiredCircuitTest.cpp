// The model of the wired circuit: element copies, one line per pin, and a star of lines per
// wiring group.
#include <gtest/gtest.h>

#include "tests/circuit/AllocationFailure.h"
#include "tests/circuit/ValidatorFixture.h"

using namespace validator_test;

namespace {

// The three lists with every record in them, released with the holder.
struct CWiredCircuit {
    std::vector<CTouchPoint*> vecTouchPoints;
    std::vector<CElectricLine*> vecLines;
    std::vector<CElectricElement*> vecElements;
    ~CWiredCircuit() { ReleaseWiredCircuit(vecTouchPoints, vecLines, vecElements); }
};

// Checks the line of a pin: its touch point on the element copy, and a free end.
void ExpectPinLine(const CElectricElement* pCopy, std::size_t nPos, bool bFreeEndJoined) {
    ASSERT_LT(nPos, pCopy->TPointArrayRelate.size());
    const CTouchPoint* pPinPoint = pCopy->TPointArrayRelate[nPos];
    ASSERT_NE(pPinPoint, nullptr);
    EXPECT_EQ(pPinPoint->NConnectObjectType, 2);
    EXPECT_EQ(pPinPoint->ConnectedElement(), pCopy);
    const CElectricLine* pLine = pPinPoint->PConnectLine;
    ASSERT_NE(pLine, nullptr);
    ASSERT_GE(pLine->PointArray.size(), 2u);
    EXPECT_EQ(pLine->PointArray[0], pPinPoint);
    const CTouchPoint* pFreeEnd = pLine->PointArray[1];
    EXPECT_EQ(pFreeEnd->PConnectLine, pLine);
    if (!bFreeEndJoined) {
        EXPECT_EQ(pFreeEnd->NConnectObjectType, 0);
        EXPECT_EQ(pFreeEnd->PConnectObject, nullptr);
    }
}

}  // namespace

TEST(WiredCircuitTest, WithoutGroupsEveryPinGetsAFreeLine) {
    CLoadedSchematic s("validator_pairs3d.txt");
    s.Check({s.Wire(u"K", 2, u"P", 1)});  // decides K's orientation
    CWiredCircuit c;
    c.vecLines.push_back(nullptr);  // emptied first (the caller has released what it held)
    // Single-point groups (the unwired pins of a check) get nothing of their own.
    s.Validator().BuildWiredCircuit({ConnectGroup{s.Pt(u"Q", 1)}}, c.vecTouchPoints, c.vecLines, c.vecElements);

    const std::size_t nPins = 8;  // K has 4, P, Q, S and T one each
    ASSERT_EQ(c.vecElements.size(), s.Host().vecSavedElements.size());
    EXPECT_EQ(c.vecLines.size(), nPins);
    EXPECT_EQ(c.vecTouchPoints.size(), 2 * nPins);
    for (std::size_t e = 0; e < c.vecElements.size(); ++e) {
        const CElectricElement* pCopy = c.vecElements[e];
        const CElectricElement* pOriginal = s.Host().vecSavedElements[e];
        EXPECT_NE(pCopy, pOriginal);
        EXPECT_EQ(pCopy->EleName, pOriginal->EleName);
        EXPECT_EQ(pCopy->EleTypeName, pOriginal->EleTypeName);
        EXPECT_EQ(pCopy->nOrientation, pOriginal->nOrientation);
        EXPECT_EQ(pCopy->Equivalent3D, pOriginal->Equivalent3D);
        ASSERT_EQ(pCopy->vecPins.size(), pOriginal->vecPins.size());
        EXPECT_EQ(pCopy->TPointArrayRelate.size(), pCopy->vecPins.size());
        for (std::size_t n = 0; n < pCopy->vecPins.size(); ++n) {
            EXPECT_EQ(pCopy->vecPins[n].nAssignedPin, pOriginal->vecPins[n].nAssignedPin);
            ExpectPinLine(pCopy, n, false);
            EXPECT_EQ(pCopy->TPointArrayRelate[n]->PConnectLine->PointArray.size(), 2u);
        }
    }
    EXPECT_EQ(c.vecElements[0]->nOrientation, 2);
    // The schematic's own records are untouched.
    EXPECT_EQ(s.Host().vecSavedElements[0]->TPointArrayRelate[0], s.Host().vecTouchPoints[0]);
}

TEST(WiredCircuitTest, GroupOfThreeIsAStarAroundTheFirstLine) {
    CLoadedSchematic s("validator_plain.txt");
    CCheckResult r = s.Check({s.Wire(u"A", 1, u"B", 1), s.Wire(u"C", 1, u"B", 1)});
    ASSERT_FALSE(r.vecWiringGroups.empty());
    ASSERT_EQ(r.vecWiringGroups[0].size(), 3u);  // A1, B1, C1
    s.Pin(u"A", 1).nLinkValue = 7;
    s.Pin(u"B", 1).nLinkValue = 8;
    s.Pin(u"D", 2).nLinkValue = 9;  // served on its own: not taken over

    CWiredCircuit c;
    s.Validator().BuildWiredCircuit(r.vecWiringGroups, c.vecTouchPoints, c.vecLines, c.vecElements);
    ASSERT_EQ(c.vecElements.size(), 4u);
    ASSERT_EQ(c.vecLines.size(), 8u);
    ASSERT_EQ(c.vecTouchPoints.size(), 16u);

    // The group's lines come first, in group order, each with its two touch points.
    const CElectricElement* pA = c.vecElements[0];
    const CElectricElement* pB = c.vecElements[1];
    const CElectricElement* pC = c.vecElements[2];
    const CElectricLine* pCentre = c.vecLines[0];
    EXPECT_EQ(pA->TPointArrayRelate[0], c.vecTouchPoints[0]);
    EXPECT_EQ(pB->TPointArrayRelate[0], c.vecTouchPoints[2]);
    EXPECT_EQ(pC->TPointArrayRelate[0], c.vecTouchPoints[4]);
    EXPECT_EQ(c.vecTouchPoints[0]->PConnectLine, pCentre);
    EXPECT_EQ(c.vecTouchPoints[2]->PConnectLine, c.vecLines[1]);
    EXPECT_EQ(c.vecTouchPoints[4]->PConnectLine, c.vecLines[2]);
    ExpectPinLine(pA, 0, false);
    ExpectPinLine(pB, 0, true);
    ExpectPinLine(pC, 0, true);

    // The centre holds its own two points and the free ends of the two others.
    ASSERT_EQ(pCentre->PointArray.size(), 4u);
    EXPECT_EQ(pCentre->PointArray[0], c.vecTouchPoints[0]);
    EXPECT_EQ(pCentre->PointArray[1], c.vecTouchPoints[1]);
    EXPECT_EQ(pCentre->PointArray[2], c.vecTouchPoints[3]);
    EXPECT_EQ(pCentre->PointArray[3], c.vecTouchPoints[5]);
    for (int i : {3, 5}) {
        EXPECT_EQ(c.vecTouchPoints[i]->NConnectObjectType, 1);
        EXPECT_EQ(c.vecTouchPoints[i]->ConnectedLine(), pCentre);
    }
    EXPECT_EQ(c.vecTouchPoints[1]->NConnectObjectType, 0);  // the centre's own free end
    EXPECT_EQ(c.vecLines[1]->PointArray.size(), 2u);
    EXPECT_EQ(c.vecLines[2]->PointArray.size(), 2u);
    EXPECT_EQ(pCentre->nLinkValue, 7);
    EXPECT_EQ(c.vecLines[1]->nLinkValue, 8);

    // Then every other pin in element order: A2, B2, C2, D1, D2.
    const std::pair<std::size_t, std::size_t> rest[] = {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {3, 1}};
    for (std::size_t i = 0; i < 5; ++i) {
        const CElectricElement* pCopy = c.vecElements[rest[i].first];
        EXPECT_EQ(pCopy->TPointArrayRelate[rest[i].second], c.vecTouchPoints[6 + 2 * i]);
        EXPECT_EQ(c.vecTouchPoints[6 + 2 * i]->PConnectLine, c.vecLines[3 + i]);
        ExpectPinLine(pCopy, rest[i].second, false);
    }
    EXPECT_EQ(c.vecLines[7]->nLinkValue, 0);
}

TEST(WiredCircuitTest, PointsThatAddressNoPinAreSkipped) {
    CLoadedSchematic s("validator_plain.txt");
    CConnectPoint beyond = s.Pt(u"A", 1);
    beyond.nEleIndex = 42;
    CConnectPoint pin9 = s.Pt(u"B", 9);
    CConnectPoint none;
    CWiredCircuit c;
    s.Validator().BuildWiredCircuit({ConnectGroup{beyond, s.Pt(u"A", 1), pin9, s.Pt(u"D", 2), none}}, c.vecTouchPoints,
                                    c.vecLines, c.vecElements);
    EXPECT_EQ(c.vecLines.size(), 8u);
    const CElectricLine* pCentre = c.vecLines[0];
    EXPECT_EQ(c.vecElements[0]->TPointArrayRelate[0]->PConnectLine, pCentre);
    ASSERT_EQ(pCentre->PointArray.size(), 3u);
    EXPECT_EQ(pCentre->PointArray[2]->PConnectLine, c.vecElements[3]->TPointArrayRelate[1]->PConnectLine);
}

TEST(WiredCircuitTest, WithoutInputsNothingIsBuilt) {
    CWiringValidator v;
    CWiredCircuit c;
    v.BuildWiredCircuit({}, c.vecTouchPoints, c.vecLines, c.vecElements);
    EXPECT_TRUE(c.vecTouchPoints.empty() && c.vecLines.empty() && c.vecElements.empty());
}

// Memory running out while the records are made: every record made is freed again (the sanitizer
// sees no leak) and the lists are left empty.
TEST(WiredCircuitTest, RunningOutOfMemoryLeavesNothingBehind) {
    CLoadedSchematic s("validator_pairs3d.txt");
    CCheckResult r = s.Check({s.Wire(u"K", 1, u"P", 1), s.Wire(u"K", 3, u"S", 1)});
    ASSERT_FALSE(r.vecWiringGroups.empty());
    long nFailures = 0;
    for (long n = 0;; ++n) {
        CWiredCircuit c;
        bool bBuilt = false, bHappened = false;
        {
            CAllocationFailure failure(n);
            bBuilt = s.Validator().BuildWiredCircuit(r.vecWiringGroups, c.vecTouchPoints, c.vecLines, c.vecElements);
            bHappened = failure.Happened();
        }
        if (!bHappened) {
            EXPECT_TRUE(bBuilt);
            EXPECT_EQ(c.vecElements.size(), s.Host().vecSavedElements.size());
            break;
        }
        ++nFailures;
        SCOPED_TRACE(n);
        EXPECT_FALSE(bBuilt);
        EXPECT_TRUE(c.vecTouchPoints.empty());
        EXPECT_TRUE(c.vecLines.empty());
        EXPECT_TRUE(c.vecElements.empty());
    }
    EXPECT_GT(nFailures, 20);
}
