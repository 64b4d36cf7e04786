// Pin assignment of the wiring check: classification, interchangeable pins, deferral and forced
// resolution, and connections that cannot be placed.
#include <gtest/gtest.h>

#include "tests/circuit/AllocationFailure.h"
#include "tests/circuit/ValidatorFixture.h"

using namespace validator_test;

namespace {

std::vector<std::pair<std::u16string, std::int32_t>> PointNames(const std::vector<CConnectPoint>& vec) {
    return Names(vec);
}

std::vector<std::u16string> PairTexts(const std::vector<CConnectPair>& vec) {
    std::vector<std::u16string> out;
    for (const CConnectPair& pair : vec) out.push_back(pair.ptA.ToText() + u"-" + pair.ptB.ToText());
    return out;
}

}  // namespace

TEST(ValidatorTest, NothingWiredGivesOnlyTheNoConnectionLine) {
    CLoadedSchematic s("validator_plain.txt");
    ASSERT_EQ(s.Host().vecSchematicGroups.size(), 3u);
    s.Pin(u"A", 1).nAssignedPin = 2;  // the check ends before its reset
    CCheckResult r = s.Check({});
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_CONNECTION});
    EXPECT_TRUE(r.vecMaterialInfo.empty());
    EXPECT_TRUE(r.vecMissingInfo.empty());
    EXPECT_TRUE(r.vecWiringGroups.empty());
    EXPECT_EQ(s.Pin(u"A", 1).nAssignedPin, 2);
}

TEST(ValidatorTest, OutListsAreEmptiedFirst) {
    CLoadedSchematic s("validator_plain.txt");
    CCheckResult r;
    r.vecErrorInfo = {u"old"};
    r.vecMaterialInfo = {u"old"};
    r.vecMissingInfo = {u"old"};
    r.vecWiringGroups = {ConnectGroup{}};
    s.Validator().Validate({}, r.vecErrorInfo, r.vecMaterialInfo, r.vecMissingInfo, r.vecWiringGroups);
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_CONNECTION});
    EXPECT_TRUE(r.vecMaterialInfo.empty() && r.vecMissingInfo.empty() && r.vecWiringGroups.empty());
}

TEST(ValidatorTest, PlainPinsAreCorrectExactlyWithinOneGroup) {
    // Groups of the fixture: {A1,B1,C1}, {A2,D1}, {B2,C2,D2}.
    struct Case {
        const char16_t* a;
        int na;
        const char16_t* b;
        int nb;
        bool bCorrect;
    };
    const Case cases[] = {
        {u"A", 1, u"B", 1, true},  {u"C", 1, u"A", 1, true},  {u"D", 1, u"A", 2, true},  {u"D", 2, u"B", 2, true},
        {u"A", 1, u"A", 2, false}, {u"A", 2, u"C", 2, false}, {u"B", 1, u"B", 2, false}, {u"D", 1, u"D", 2, false},
    };
    for (const Case& c : cases) {
        CLoadedSchematic s("validator_plain.txt");
        CCheckResult r = s.Check({s.Wire(c.a, c.na, c.b, c.nb)});
        SCOPED_TRACE(
            U16ToUtf8(s.Wire(c.a, c.na, c.b, c.nb).ptA.ToText() + u"-" + s.Wire(c.a, c.na, c.b, c.nb).ptB.ToText()));
        if (c.bCorrect) {
            EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
            ASSERT_FALSE(r.vecWiringGroups.empty());
            EXPECT_EQ(r.vecWiringGroups[0].size(), 2u);
        } else {
            ASSERT_EQ(r.vecErrorInfo.size(), 2u);
            EXPECT_EQ(r.vecErrorInfo[0], WrongHeader(1));
        }
    }
}

TEST(ValidatorTest, ConnectionsThatCannotBePlacedAreDropped) {
    CLoadedSchematic s("validator_plain.txt");
    const CConnectPair good = s.Wire(u"A", 1, u"B", 1);
    CCheckResult alone = s.Check({good});

    CConnectPoint unknown;  // an element the schematic lacks: the weld pairing leaves index -1
    unknown.strEleName = u"Z9";
    unknown.nPinNo = 1;
    CConnectPoint beyond = s.Pt(u"A", 1);
    beyond.nEleIndex = 99;
    CConnectPoint justBeyond = s.Pt(u"A", 1);  // the first index past the last element
    justBeyond.nEleIndex = static_cast<std::int32_t>(s.Host().vecElements.size());
    CConnectPoint pin0 = s.Pt(u"B", 1);
    pin0.nPinNo = 0;
    CConnectPoint pin3 = s.Pt(u"D", 1);
    pin3.nPinNo = 3;
    CCheckResult r =
        s.Check({CConnectPair(unknown, s.Pt(u"A", 2)), good, CConnectPair(s.Pt(u"A", 2), pin3),
                 CConnectPair(beyond, s.Pt(u"A", 1)), CConnectPair(pin0, s.Pt(u"C", 1)), CConnectPair(unknown, unknown),
                 CConnectPair(s.Pt(u"A", 1), justBeyond), CConnectPair(justBeyond, s.Pt(u"B", 1))});
    EXPECT_EQ(r.vecErrorInfo, alone.vecErrorInfo);
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    EXPECT_EQ(r.vecMaterialInfo, alone.vecMaterialInfo);
    EXPECT_EQ(r.vecMissingInfo, alone.vecMissingInfo);
    ASSERT_EQ(r.vecWiringGroups.size(), alone.vecWiringGroups.size());
    for (std::size_t i = 0; i < r.vecWiringGroups.size(); ++i)
        EXPECT_EQ(Names(r.vecWiringGroups[i]), Names(alone.vecWiringGroups[i]));

    // Each operation on an end just past the list finds no pin.
    CWiringValidator& v = s.Validator();
    EXPECT_TRUE(v.GetCandidatePins(justBeyond).empty());
    EXPECT_TRUE(v.GetAlternativePairs(CConnectPair(justBeyond, s.Pt(u"B", 1))).empty());
    EXPECT_TRUE(v.GetAlternativePairs(CConnectPair(s.Pt(u"B", 1), justBeyond)).empty());
    EXPECT_TRUE(v.MatchPair(CConnectPair(justBeyond, s.Pt(u"B", 1)), s.Wire(u"A", 1, u"B", 1)));
    v.PropagateAssignment(justBeyond);
    EXPECT_EQ(v.CheckWireMaterial(CConnectPair(justBeyond, justBeyond)), u"");

    // Only dropped connections: as if nothing wrong was wired, and every group misses its joins.
    CCheckResult none = s.Check({CConnectPair(unknown, s.Pt(u"A", 2))});
    EXPECT_EQ(none.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    ASSERT_FALSE(none.vecMissingInfo.empty());
    EXPECT_EQ(none.vecMissingInfo[0], MissingHeader(5));
}

TEST(ValidatorTest, ResetClearsTheAssignmentOfEveryCheck) {
    CLoadedSchematic s("validator_pairs3d.txt");
    s.Element(u"K").nOrientation = 1;
    s.Pin(u"K", 1).nAssignedPin = 3;
    s.Pin(u"K", 1).nAssignedFrom = 4;
    s.Pin(u"K", 1).bCheckFlag = false;
    s.Check({s.Wire(u"P", 1, u"Q", 1)});  // wrong, touches nothing of K
    EXPECT_EQ(s.Element(u"K").nOrientation, 0);
    EXPECT_EQ(s.Pin(u"K", 1).nAssignedPin, 1);  // completed: stands for itself
    EXPECT_EQ(s.Pin(u"K", 1).nAssignedFrom, 1);
    EXPECT_TRUE(s.Pin(u"K", 1).bCheckFlag);
}

TEST(ValidatorTest, CandidatePins) {
    CLoadedSchematic s("validator_swap2d.txt");
    CWiringValidator& v = s.Validator();
    using Names_t = std::vector<std::pair<std::u16string, std::int32_t>>;
    // Without interchangeable pins: the pin itself.
    EXPECT_EQ(PointNames(v.GetCandidatePins(s.Pt(u"X", 1))), (Names_t{{u"X", 1}}));
    // Interchangeable and unassigned: the pin, then its equivalents.
    EXPECT_EQ(PointNames(v.GetCandidatePins(s.Pt(u"R", 1))), (Names_t{{u"R", 1}, {u"R", 2}}));
    EXPECT_EQ(PointNames(v.GetCandidatePins(s.Pt(u"R", 2))), (Names_t{{u"R", 2}, {u"R", 1}}));
    // A number another pin already stands for is taken.
    s.Pin(u"R", 2).nAssignedPin = 1;
    EXPECT_EQ(PointNames(v.GetCandidatePins(s.Pt(u"R", 1))), (Names_t{{u"R", 2}}));
    // An assigned pin has the pin it stands for as its only candidate.
    s.Pin(u"R", 1).nAssignedPin = 1;
    EXPECT_EQ(PointNames(v.GetCandidatePins(s.Pt(u"R", 1))), (Names_t{{u"R", 1}}));
    const std::vector<CConnectPoint> vec = v.GetCandidatePins(s.Pt(u"R", 2));
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].nEleIndex, s.Index(u"R"));
    EXPECT_EQ(vec[0].nPinNo, 1);
    EXPECT_TRUE(vec[0].strExtra.empty());
    // A point that addresses no pin has none.
    CConnectPoint bad = s.Pt(u"R", 3);
    EXPECT_TRUE(v.GetCandidatePins(bad).empty());
}

TEST(ValidatorTest, CandidatePinsOfPairsListEveryInterchangeableNumber) {
    CLoadedSchematic s("validator_pairs3d.txt");
    using Names_t = std::vector<std::pair<std::u16string, std::int32_t>>;
    EXPECT_EQ(PointNames(s.Validator().GetCandidatePins(s.Pt(u"K", 2))),
              (Names_t{{u"K", 2}, {u"K", 1}, {u"K", 3}, {u"K", 4}}));
    s.Pin(u"K", 4).nAssignedPin = 3;
    EXPECT_EQ(PointNames(s.Validator().GetCandidatePins(s.Pt(u"K", 2))), (Names_t{{u"K", 2}, {u"K", 1}, {u"K", 4}}));
}

TEST(ValidatorTest, AlternativePairsLieInOneSchematicGroup) {
    struct Case {
        const char* file;
        const char16_t* a;
        int na;
        const char16_t* b;
        int nb;
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {"validator_swap2d.txt", u"R", 2, u"X", 1, {u"R_1-X_1"}},
        {"validator_swap2d.txt", u"X", 1, u"Y", 1, {}},
        {"validator_pairs3d.txt", u"K", 2, u"P", 1, {u"K_1-P_1"}},
        {"validator_pairs3d.txt", u"S", 1, u"K", 1, {u"S_1-K_3"}},
        {"validator_forced.txt", u"M", 3, u"N", 1, {u"M_1-N_1", u"M_2-N_1"}},
        // Both ends on one element: a equal to b is not excluded.
        {"validator_forced.txt", u"M", 1, u"M", 1, {u"M_1-M_1", u"M_1-M_2", u"M_2-M_1", u"M_2-M_2", u"M_3-M_3"}},
    };
    for (const Case& c : cases) {
        CLoadedSchematic s(c.file);
        SCOPED_TRACE(c.file);
        // Assigned pins are not removed.
        for (CElementPin& pin : s.Element(c.a).vecPins) pin.nAssignedPin = 1;
        EXPECT_EQ(PairTexts(s.Validator().GetAlternativePairs(s.Wire(c.a, c.na, c.b, c.nb))), c.expected);
    }
}

TEST(ValidatorTest, MatchPairAssignsBothEndsAndReportsConflicts) {
    CLoadedSchematic s("validator_pairs3d.txt");
    CWiringValidator& v = s.Validator();
    // Pin 2 (second of its pair) stands for pin 1 (first): the element is reversed.
    EXPECT_FALSE(v.MatchPair(s.Wire(u"K", 2, u"P", 1), s.Wire(u"K", 1, u"P", 1)));
    EXPECT_EQ(s.Pin(u"K", 2).nAssignedPin, 1);
    EXPECT_EQ(s.Pin(u"K", 1).nAssignedFrom, 2);
    EXPECT_EQ(s.Pin(u"P", 1).nAssignedPin, 1);
    EXPECT_EQ(s.Pin(u"P", 1).nAssignedFrom, 1);
    EXPECT_EQ(s.Element(u"K").nOrientation, 2);
    // Pin 3 as itself contradicts the reversal; the write stays.
    EXPECT_TRUE(v.MatchPair(s.Wire(u"K", 3, u"S", 1), s.Wire(u"K", 3, u"S", 1)));
    EXPECT_EQ(s.Pin(u"K", 3).nAssignedPin, 3);
    EXPECT_EQ(s.Pin(u"S", 1).nAssignedPin, 1);
    // An assigned pin conflicts with any other number; the second end is still treated.
    EXPECT_TRUE(v.MatchPair(s.Wire(u"K", 2, u"T", 1), s.Wire(u"K", 4, u"T", 1)));
    EXPECT_EQ(s.Pin(u"K", 2).nAssignedPin, 1);
    EXPECT_EQ(s.Pin(u"T", 1).nAssignedPin, 1);
    EXPECT_FALSE(v.MatchPair(s.Wire(u"K", 2, u"T", 1), s.Wire(u"K", 1, u"T", 1)));
}

TEST(ValidatorTest, InterchangeablePinsWiredSwappedAreBothCorrect) {
    // R1 belongs with X1 and R2 with Y1; R1 and R2 are interchangeable.
    CLoadedSchematic s("validator_swap2d.txt");
    CCheckResult r = s.Check({s.Wire(u"R", 2, u"X", 1), s.Wire(u"Y", 1, u"R", 1)});
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    EXPECT_EQ(r.vecMaterialInfo, std::vector<std::u16string>{TXT_NO_MATERIAL});
    EXPECT_EQ(r.vecMissingInfo, std::vector<std::u16string>{TXT_NO_MISSING});
    EXPECT_EQ(s.Pin(u"R", 2).nAssignedPin, 1);
    EXPECT_EQ(s.Pin(u"R", 1).nAssignedPin, 2);
    EXPECT_EQ(s.Pin(u"R", 1).nAssignedFrom, 2);
    EXPECT_EQ(s.Pin(u"R", 2).nAssignedFrom, 1);
    using Names_t = std::vector<std::pair<std::u16string, std::int32_t>>;
    ASSERT_EQ(r.vecWiringGroups.size(), 2u);
    EXPECT_EQ(Names(r.vecWiringGroups[0]), (Names_t{{u"R", 1}, {u"X", 1}}));
    EXPECT_EQ(Names(r.vecWiringGroups[1]), (Names_t{{u"Y", 1}, {u"R", 2}}));
}

TEST(ValidatorTest, FirstSwappedPinSettlesItsPartner) {
    CLoadedSchematic s("validator_swap2d.txt");
    CCheckResult r = s.Check({s.Wire(u"R", 2, u"X", 1)});
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    // Propagated, not completed (completion would make R1 stand for itself).
    EXPECT_EQ(s.Pin(u"R", 1).nAssignedPin, 2);
    ASSERT_EQ(r.vecMissingInfo.size(), 2u);
    EXPECT_EQ(r.vecMissingInfo[0], MissingHeader(1));
    EXPECT_EQ(r.vecMissingInfo[1], u"原理图的连接组2{R--2,Y--1}丢失1个连接：{R--1<2>},{Y--1<1>}");
}

TEST(ValidatorTest, PropagationWithoutPairs) {
    CLoadedSchematic s("validator_forced.txt");
    CWiringValidator& v = s.Validator();
    // Two of three unassigned: nothing is settled.
    s.Pin(u"M", 1).nAssignedPin = 2;
    v.PropagateAssignment(s.Pt(u"M", 1));
    EXPECT_EQ(s.Pin(u"M", 2).nAssignedPin, 0);
    EXPECT_EQ(s.Pin(u"M", 3).nAssignedPin, 0);
    // One left: it takes the one number nobody stands for.
    s.Pin(u"M", 3).nAssignedPin = 1;
    v.PropagateAssignment(s.Pt(u"M", 1));
    EXPECT_EQ(s.Pin(u"M", 2).nAssignedPin, 3);
    EXPECT_EQ(s.Pin(u"M", 3).nAssignedFrom, 2);
    // A pin without equivalents changes nothing.
    s.Pin(u"N", 1).nAssignedPin = 0;
    v.PropagateAssignment(s.Pt(u"N", 1));
    EXPECT_EQ(s.Pin(u"N", 1).nAssignedPin, 0);
}

TEST(ValidatorTest, PairedPinsFollowTheOrientation) {
    struct Case {
        int nWired;  // pin of K wired to P1, whose schematic partner is K1
        int nOrientation;
        int expected[4];  // nAssignedPin of K1..K4 afterwards
    };
    const Case cases[] = {
        {2, 2, {2, 1, 4, 3}},  // reversed: the second pin stands for the first
        {1, 1, {1, 2, 3, 4}},  // as drawn
    };
    for (const Case& c : cases) {
        CLoadedSchematic s("validator_pairs3d.txt");
        SCOPED_TRACE(c.nWired);
        CCheckResult r = s.Check({s.Wire(u"K", c.nWired, u"P", 1)});
        EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
        EXPECT_EQ(s.Element(u"K").nOrientation, c.nOrientation);
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(s.Pin(u"K", n).nAssignedPin, c.expected[n - 1]) << n;
    }
}

TEST(ValidatorTest, ReversedPairMakesALaterAsDrawnPinWrong) {
    // Pin 2 wired where the schematic has pin 1, then pin 3 where it has pin 3.
    CLoadedSchematic s("validator_pairs3d.txt");
    CCheckResult r = s.Check({s.Wire(u"K", 2, u"P", 1), s.Wire(u"K", 3, u"S", 1)});
    EXPECT_EQ(s.Element(u"K").nOrientation, 2);
    EXPECT_EQ(s.Pin(u"K", 1).nAssignedPin, 2);
    EXPECT_EQ(s.Pin(u"K", 2).nAssignedPin, 1);
    EXPECT_EQ(s.Pin(u"K", 3).nAssignedPin, 4);
    EXPECT_EQ(s.Pin(u"K", 4).nAssignedPin, 3);
    EXPECT_EQ(r.vecErrorInfo, (std::vector<std::u16string>{WrongHeader(1), u"错误1：连接点K--3<4>到连接点S--1<1>"}));
    // The swap the schematic allows is fine: pin 3 where it has pin 4.
    CCheckResult ok = s.Check({s.Wire(u"K", 2, u"P", 1), s.Wire(u"K", 3, u"T", 1)});
    EXPECT_EQ(ok.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
}

TEST(ValidatorTest, AmbiguousConnectionIsResolvedByForce) {
    // M1, M2 and N1 form one group, so M1 to N1 matches both M1-N1 and M2-N1.
    CLoadedSchematic s("validator_forced.txt");
    EXPECT_EQ(s.Validator().GetAlternativePairs(s.Wire(u"M", 1, u"N", 1)).size(), 2u);
    CCheckResult r = s.Check({s.Wire(u"M", 1, u"N", 1)});
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    // The chosen match keeps the wired pin number.
    EXPECT_EQ(s.Pin(u"M", 1).nAssignedPin, 1);
    EXPECT_EQ(s.Pin(u"N", 1).nAssignedPin, 1);
    using Names_t = std::vector<std::pair<std::u16string, std::int32_t>>;
    ASSERT_FALSE(r.vecWiringGroups.empty());
    EXPECT_EQ(Names(r.vecWiringGroups[0]), (Names_t{{u"M", 1}, {u"N", 1}}));
}

TEST(ValidatorTest, ForcedResolutionSettlesOneConnectionPerPass) {
    // Both connections are ambiguous in the first pass. Only M1-N1 is forced; in the next pass
    // M3-N1 has one match left (M2-N1), so M3 stands for 2. Forcing both in one pass would have
    // made M3 stand for 1.
    CLoadedSchematic s("validator_forced.txt");
    CCheckResult r = s.Check({s.Wire(u"M", 1, u"N", 1), s.Wire(u"M", 3, u"N", 1)});
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    EXPECT_EQ(s.Pin(u"M", 1).nAssignedPin, 1);
    EXPECT_EQ(s.Pin(u"M", 3).nAssignedPin, 2);
    EXPECT_EQ(s.Pin(u"M", 2).nAssignedPin, 3);  // the one left over
    EXPECT_EQ(s.Pin(u"M", 2).nAssignedFrom, 3);
    EXPECT_EQ(s.Pin(u"M", 3).nAssignedFrom, 2);
    using Names_t = std::vector<std::pair<std::u16string, std::int32_t>>;
    ASSERT_EQ(r.vecWiringGroups.size(), 3u);
    EXPECT_EQ(Names(r.vecWiringGroups[0]), (Names_t{{u"M", 1}, {u"N", 1}, {u"M", 2}}));
    EXPECT_EQ(Names(r.vecWiringGroups[1]), (Names_t{{u"M", 3}}));
    EXPECT_EQ(Names(r.vecWiringGroups[2]), (Names_t{{u"U", 1}}));
    EXPECT_EQ(r.vecMissingInfo, (std::vector<std::u16string>{
                                    MissingHeader(1), u"原理图的连接组2{M--3,U--1}丢失1个连接：{M--2<3>},{U--1<1>}"}));
}

// K has interchangeable pairs (1-2, 3-4), N two interchangeable pins; K3, K4 and N2 form one
// group. K1 to N1 matches K3-N2 and K4-N2, neither keeping a wired pin: the first is forced, and
// the partners of both ends are settled at once: K2 follows K1 into the other pair, the pair 3-4
// takes the free one, N2 stands for N1.
CDrawnSchematic ForcedPairsDrawing() {
    CDrawnSchematic drawing;
    drawing.vecElements = {{u"K", 4, {u"Equivalent2D : (1,2),(3,4)", u"Equivalent3D : {1-2,3-4}"}},
                           {u"N", 2, {u"Equivalent2D : (1,2)"}},
                           {u"P", 1, {}},
                           {u"Q", 1, {}},
                           {u"S", 1, {}}};
    drawing.vecGroups = {
        {{u"K", 3}, {u"K", 4}, {u"N", 2}}, {{u"K", 1}, {u"P", 1}}, {{u"K", 2}, {u"Q", 1}}, {{u"N", 1}, {u"S", 1}}};
    return drawing;
}

TEST(ValidatorTest, ForcedResolutionAcrossTwoElementsWithInterchangeablePins) {
    CLoadedSchematic s(ForcedPairsDrawing());
    ASSERT_EQ(s.Host().vecSchematicGroups.size(), 4u);
    const CConnectPair made = s.Wire(u"K", 1, u"N", 1);
    EXPECT_EQ(PairTexts(s.Validator().GetAlternativePairs(made)),
              (std::vector<std::u16string>{u"K_3-N_2", u"K_4-N_2"}));
    CCheckResult r = s.Check({made});
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});  // a forced connection is never wrong
    ASSERT_FALSE(r.vecWiringGroups.empty());
    using Names_t = std::vector<std::pair<std::u16string, std::int32_t>>;
    EXPECT_EQ(Names(r.vecWiringGroups[0]), (Names_t{{u"K", 3}, {u"N", 2}}));  // the first match was forced
    EXPECT_EQ(s.Element(u"K").nOrientation, 1);
    const std::int32_t aK[4][2] = {{3, 3}, {4, 4}, {1, 1}, {2, 2}};  // nAssignedPin, nAssignedFrom
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(s.Pin(u"K", n).nAssignedPin, aK[n - 1][0]);
        EXPECT_EQ(s.Pin(u"K", n).nAssignedFrom, aK[n - 1][1]);
    }
    EXPECT_EQ(s.Pin(u"N", 1).nAssignedPin, 2);
    EXPECT_EQ(s.Pin(u"N", 2).nAssignedPin, 1);  // settled by the forced match, not left to itself
    EXPECT_EQ(s.Pin(u"N", 1).nAssignedFrom, 2);
    EXPECT_EQ(s.Pin(u"N", 2).nAssignedFrom, 1);
}

// Memory running out anywhere in the check ends it without a report, not the process.
TEST(ValidatorTest, RunningOutOfMemoryGivesNoReport) {
    CLoadedSchematic s(ForcedPairsDrawing());
    const std::vector<CConnectPair> made = {s.Wire(u"K", 1, u"N", 1), s.Wire(u"K", 2, u"Q", 1),
                                            s.Wire(u"P", 1, u"S", 1)};
    const CCheckResult expected = s.Check(made);
    long nFailures = 0;
    for (long n = 0;; ++n) {
        CCheckResult r;
        r.vecErrorInfo = {u"stale"};
        bool bChecked = false, bHappened = false;
        {
            CAllocationFailure failure(n);
            bChecked =
                s.Validator().Validate(made, r.vecErrorInfo, r.vecMaterialInfo, r.vecMissingInfo, r.vecWiringGroups);
            bHappened = failure.Happened();
        }
        if (!bHappened) {
            EXPECT_TRUE(bChecked);
            EXPECT_EQ(r.vecErrorInfo, expected.vecErrorInfo);
            EXPECT_EQ(r.vecMissingInfo, expected.vecMissingInfo);
            break;
        }
        ++nFailures;
        SCOPED_TRACE(n);
        EXPECT_FALSE(bChecked);
        EXPECT_TRUE(r.vecErrorInfo.empty());
        EXPECT_TRUE(r.vecMaterialInfo.empty());
        EXPECT_TRUE(r.vecMissingInfo.empty());
        EXPECT_TRUE(r.vecWiringGroups.empty());
    }
    EXPECT_GT(nFailures, 20);
}
