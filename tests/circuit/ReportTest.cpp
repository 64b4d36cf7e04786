// The three report sections of the wiring check, the wire-material check, the count of missing
// connections and the two counts the final check sends to the host.
#include <gtest/gtest.h>

#include "tests/circuit/ValidatorFixture.h"

using namespace validator_test;

namespace {

using Names_t = std::vector<std::pair<std::u16string, std::int32_t>>;

// A wiring of validator_plain.txt that joins every group ({A1,B1,C1}, {A2,D1}, {B2,C2,D2}).
std::vector<CConnectPair> FullWiring(const CLoadedSchematic& s) {
    // Five wires are the fewest that join eight pins into three groups: 2 + 1 + 2. The order
    // matters, because tests below change this list by position: index 1 is C1-B1 and index 2 is
    // D1-A2.
    return {s.Wire(u"A", 1, u"B", 1), s.Wire(u"C", 1, u"B", 1), s.Wire(u"D", 1, u"A", 2), s.Wire(u"B", 2, u"C", 2),
            s.Wire(u"D", 2, u"C", 2)};
}

CCableLibItem Material(std::int32_t nId) {
    CCableLibItem item;
    item.nId = nId;
    return item;
}

}  // namespace

TEST(ReportTest, NothingWired) {
    CLoadedSchematic s("validator_plain.txt");
    CCheckResult r = s.Check({});
    // With no connection at all, the first section holds a single notice and the other two stay
    // empty, without even their "nothing found" lines.
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_CONNECTION});
    EXPECT_TRUE(r.vecMaterialInfo.empty());
    EXPECT_TRUE(r.vecMissingInfo.empty());
    // An empty section gives -1, which keeps "not checked" apart from 0, "nothing missing".
    EXPECT_EQ(CWiringValidator::MissingGroupCount(r.vecMissingInfo), -1);
    // A group of n pins needs n - 1 connections: 2 + 1 + 2 = 5.
    EXPECT_EQ(CWiringValidator::RequiredConnectionCount(s.Host().vecSchematicGroups), 5);
}

TEST(ReportTest, EverythingWiredRight) {
    CLoadedSchematic s("validator_plain.txt");
    // Once as the schematic lists its required connections, once as a spanning wiring.
    for (const std::vector<CConnectPair>& vecMade : {s.Host().vecSchematicConnections, FullWiring(s)}) {
        CCheckResult r = s.Check(vecMade);
        EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
        EXPECT_EQ(r.vecMaterialInfo, std::vector<std::u16string>{TXT_NO_MATERIAL});
        EXPECT_EQ(r.vecMissingInfo, std::vector<std::u16string>{TXT_NO_MISSING});
        EXPECT_EQ(CWiringValidator::MissingGroupCount(r.vecMissingInfo), 0);
        ASSERT_EQ(r.vecWiringGroups.size(), 3u);
        // The loop must bind by reference: the expected stamp is the group's position, computed
        // from its address within the vector.
        for (const ConnectGroup& group : r.vecWiringGroups)
            for (const CConnectPoint& pt : group)
                EXPECT_EQ(s.Pin(pt.strEleName, pt.nPinNo).nWiringGroup, &group - &r.vecWiringGroups[0]);
    }
    EXPECT_EQ(CWiringValidator::RequiredConnectionCount(s.Host().vecSchematicGroups), 5);
    // The wiring stamp is written, the schematic stamp kept.
    EXPECT_EQ(s.Pin(u"D", 2).nSchematicGroup, 2);
}

TEST(ReportTest, EverythingWiredRightOnTheSharedFixture) {
    CLoadedSchematic s("small_schematic.txt");
    // An empty list would be reported as no connection at all, so the expectations below need at
    // least one.
    ASSERT_FALSE(s.Host().vecSchematicConnections.empty());
    CCheckResult r = s.Check(s.Host().vecSchematicConnections);
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    EXPECT_EQ(r.vecMaterialInfo, std::vector<std::u16string>{TXT_NO_MATERIAL});
    EXPECT_EQ(r.vecMissingInfo, std::vector<std::u16string>{TXT_NO_MISSING});
    EXPECT_EQ(CWiringValidator::MissingGroupCount(r.vecMissingInfo), 0);
}

TEST(ReportTest, WrongConnectionsAreListedInTheOrderFound) {
    CLoadedSchematic s("validator_plain.txt");
    std::vector<CConnectPair> vecMade = FullWiring(s);
    // Inserted at index 1 first; the insertion at the front then moves it to index 2. The final
    // order is A1-A2, A1-B1, C2-D1 and so on, which is why A1-A2 is reported as number 1.
    vecMade.insert(vecMade.begin() + 1, s.Wire(u"C", 2, u"D", 1));
    vecMade.insert(vecMade.begin(), s.Wire(u"A", 1, u"A", 2));
    CCheckResult r = s.Check(vecMade);
    EXPECT_EQ(r.vecErrorInfo, (std::vector<std::u16string>{WrongHeader(2), u"错误1：连接点A--1<1>到连接点A--2<2>",
                                                           u"错误2：连接点C--2<2>到连接点D--1<1>"}));
    EXPECT_EQ(r.vecMaterialInfo, std::vector<std::u16string>{TXT_NO_MATERIAL});
    // The wrong connections join nothing and disturb nothing: the five right ones around them
    // still complete all groups.
    EXPECT_EQ(r.vecMissingInfo, std::vector<std::u16string>{TXT_NO_MISSING});
}

TEST(ReportTest, WrongLineShowsWhatEachEndStandsFor) {
    // R2 stands for 1 once R2-X1 is made, so R2 to Y1 is wrong and prints <1>.
    CLoadedSchematic s("validator_swap2d.txt");
    // In the report, the number after the dashes is the pin as wired and the one in angle brackets
    // is the pin it stands for, so R--2<1> is pin 2 standing for 1.
    CCheckResult r = s.Check({s.Wire(u"R", 2, u"X", 1), s.Wire(u"R", 2, u"Y", 1)});
    EXPECT_EQ(r.vecErrorInfo, (std::vector<std::u16string>{WrongHeader(1), u"错误1：连接点R--2<1>到连接点Y--1<1>"}));
}

TEST(ReportTest, MissingConnectionOfAThreePinGroup) {
    CLoadedSchematic s("validator_plain.txt");
    std::vector<CConnectPair> vecMade = FullWiring(s);
    vecMade.erase(vecMade.begin() + 1);  // C1 stays apart
    CCheckResult r = s.Check(vecMade);
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    ASSERT_EQ(r.vecMissingInfo.size(), 2u);
    EXPECT_EQ(r.vecMissingInfo[0], MissingHeader(1));
    // The line lists the group's pins, then the pieces the wiring left of it. The number missing
    // is pieces minus one: {A1,B1} and {C1} make 1.
    EXPECT_EQ(r.vecMissingInfo[1], u"原理图的连接组1{A--1,B--1,C--1}丢失1个连接：{A--1<1>,B--1<1>},{C--1<1>}");
    EXPECT_EQ(CWiringValidator::MissingGroupCount(r.vecMissingInfo), 1);
    // Pins that no accepted connection touches are added as groups of one behind the joined
    // groups, so C1 comes fourth, at index 3.
    ASSERT_EQ(r.vecWiringGroups.size(), 4u);
    EXPECT_EQ(Names(r.vecWiringGroups[0]), (Names_t{{u"A", 1}, {u"B", 1}}));
    EXPECT_EQ(Names(r.vecWiringGroups[3]), (Names_t{{u"C", 1}}));
}

TEST(ReportTest, MissingLinesOfSeveralGroups) {
    CLoadedSchematic s("validator_plain.txt");
    // One wire leaves group 1 in two pieces, group 2 in two and group 3 in three, so 1 + 1 + 2 = 4
    // connections are missing.
    CCheckResult r = s.Check({s.Wire(u"A", 1, u"B", 1)});
    EXPECT_EQ(r.vecMissingInfo,
              (std::vector<std::u16string>{
                  MissingHeader(4), u"原理图的连接组1{A--1,B--1,C--1}丢失1个连接：{A--1<1>,B--1<1>},{C--1<1>}",
                  u"原理图的连接组2{A--2,D--1}丢失1个连接：{A--2<2>},{D--1<1>}",
                  u"原理图的连接组3{B--2,C--2,D--2}丢失2个连接：{B--2<2>},{C--2<2>},{D--2<2>}"}));
    // This counts the groups with something missing, not the connections: 3 here, although the
    // header says 4.
    EXPECT_EQ(CWiringValidator::MissingGroupCount(r.vecMissingInfo), 3);
}

TEST(ReportTest, AllWrongMissesEveryJoin) {
    CLoadedSchematic s("validator_plain.txt");
    CCheckResult r = s.Check({s.Wire(u"A", 1, u"A", 2), s.Wire(u"B", 1, u"D", 1)});
    // The header and one line for each of the two wrong connections.
    ASSERT_EQ(r.vecErrorInfo.size(), 3u);
    EXPECT_EQ(r.vecErrorInfo[0], WrongHeader(2));
    ASSERT_EQ(r.vecMissingInfo.size(), 4u);
    // As no connection is accepted, the missing number equals the full requirement of 5.
    EXPECT_EQ(r.vecMissingInfo[0],
              MissingHeader(CWiringValidator::RequiredConnectionCount(s.Host().vecSchematicGroups)));
    EXPECT_EQ(r.vecMissingInfo[2], u"原理图的连接组2{A--2,D--1}丢失1个连接：{A--2<2>},{D--1<1>}");
    // Each of the eight pins stands alone.
    EXPECT_EQ(r.vecWiringGroups.size(), 8u);
}

TEST(ReportTest, FaultyConnectionCountsAsNotMade) {
    CLoadedSchematic s("validator_plain.txt");
    std::vector<CConnectPair> vecMade = FullWiring(s);
    vecMade[2].bFault = true;  // D1-A2
    vecMade[2].nWireIndex = 0;
    s.Host().vecWireMaterials = {Material(99)};  // would fail the material check: skipped instead
    // Wire index 0 selects material 99 while A2 asks for 5, so an empty material section shows
    // that the fault flag is looked at before the material.
    s.Pin(u"A", 2).nNeedLineId = 5;
    CCheckResult r = s.Check(vecMade);
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    EXPECT_EQ(r.vecMaterialInfo, std::vector<std::u16string>{TXT_NO_MATERIAL});
    // The fault shows up only as a missing join: neither of the other sections mentions it.
    EXPECT_EQ(r.vecMissingInfo, (std::vector<std::u16string>{
                                    MissingHeader(1), u"原理图的连接组2{A--2,D--1}丢失1个连接：{A--2<2>},{D--1<1>}"}));
}

TEST(ReportTest, SelfConnectionDoesNotHideAMissingPin) {
    // A2-A2 lists A2 twice, so wired and schematic points are equally many (8); D1 must still
    // stand alone and its group must report the missing join.
    CLoadedSchematic s("validator_plain.txt");
    std::vector<CConnectPair> vecMade = FullWiring(s);
    // Takes the place of D1-A2, so nothing connects D1 any more.
    vecMade[2] = s.Wire(u"A", 2, u"A", 2);
    CCheckResult r = s.Check(vecMade);
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    std::size_t nWired = 0;
    for (const ConnectGroup& group : r.vecWiringGroups) nWired += group.size();
    // Three pins each in groups 1 and 3, A2 twice, and D1 alone: 3 + 3 + 2 + 1 = 9. Comparing the
    // number of points with the eight pins of the schematic would therefore not reveal what is
    // missing.
    EXPECT_EQ(nWired, 9u);
    // The doubled A2 is printed twice but is still one piece, so two pieces give one missing
    // connection.
    EXPECT_EQ(r.vecMissingInfo,
              (std::vector<std::u16string>{MissingHeader(1),
                                           u"原理图的连接组2{A--2,D--1}丢失1个连接：{A--2<2>,A--2<2>},{D--1<1>}"}));
    EXPECT_EQ(CWiringValidator::MissingGroupCount(r.vecMissingInfo), 1);
}

TEST(ReportTest, CountMissingConnectionsDistributesComponents) {
    CLoadedSchematic s("validator_plain.txt");
    s.Check({s.Wire(u"A", 1, u"B", 1)});  // completes the assignment
    std::vector<ConnectGroup> vecWiring;
    std::vector<std::vector<ConnectGroup>> vecComponents;
    // Fills two outputs: vecWiring with all wired groups, single pins included, and vecComponents
    // with the same pieces sorted by the schematic group they belong to.
    const int nMissing = s.Validator().CountMissingConnections({s.Wire(u"B", 2, u"D", 2), s.Wire(u"C", 2, u"D", 2)},
                                                               s.Host().vecSchematicGroups, vecWiring, vecComponents);
    EXPECT_EQ(nMissing, 3);  // {A1},{B1},{C1}: 2; {A2},{D1}: 1; one piece for the third group
    // One joined group plus the five untouched pins A1, B1, C1, A2 and D1, which follow in the
    // order of the schematic groups.
    ASSERT_EQ(vecWiring.size(), 6u);
    // The order is that of joining: B2-D2 opens the group and C2 is appended when it meets D2.
    EXPECT_EQ(Names(vecWiring[0]), (Names_t{{u"B", 2}, {u"D", 2}, {u"C", 2}}));
    EXPECT_EQ(Names(vecWiring[1]), (Names_t{{u"A", 1}}));
    EXPECT_EQ(Names(vecWiring[5]), (Names_t{{u"D", 1}}));
    ASSERT_EQ(vecComponents.size(), 3u);
    EXPECT_EQ(vecComponents[0].size(), 3u);
    EXPECT_EQ(vecComponents[1].size(), 2u);
    // The third group is whole, so it has a single piece of three pins and adds 0 to the missing
    // count.
    ASSERT_EQ(vecComponents[2].size(), 1u);
    EXPECT_EQ(vecComponents[2][0].size(), 3u);
}

TEST(ReportTest, WireMaterialTable) {
    // Required ids of validator_material.txt: E1 5, E2 7, E3 0, E4 -1, E5 5; F1 and F2 0.
    CLoadedSchematic s("validator_material.txt");
    // A connection's nWireIndex is a position in this list, not an id: 0 is id 5, 1 is id 7 and 2
    // is id 9.
    s.Host().vecWireMaterials = {Material(5), Material(7), Material(9)};
    // An empty expected text means that the wire passes.
    struct Case {
        const char16_t* a;
        int na;
        const char16_t* b;
        int nb;
        int nWireIndex;
        const char16_t* expected;
    };
    // Two ends asking for different ids are refused whatever wire is used. If just one end asks,
    // the wire is compared with that end, and the message names it wherever it stands in the pair:
    // E3-E2 with wire 0 has id 5 where E2 asks for 7. If both ask for the same id, the message
    // names the first end.
    const Case cases[] = {
        {u"E", 1, u"E", 2, 0, u"接线点<E_1>要求接ID为<5>的线，而接线点<E_2>要求接ID为<7>的线，此两点不可能连接正常！"},
        {u"E", 1, u"E", 3, 1, u"接线点<E_1>要求接ID为<5>的线，却接上ID为<7>的线！"},
        {u"E", 3, u"E", 2, 0, u"接线点<E_2>要求接ID为<7>的线，却接上ID为<5>的线！"},
        {u"F", 1, u"E", 1, 2, u"接线点<E_1>要求接ID为<5>的线，却接上ID为<9>的线！"},
        {u"E", 4, u"E", 1, 2, u""},  // a negative id asks for nothing
        {u"E", 3, u"E", 4, 2, u""},
        {u"E", 3, u"F", 1, 2, u""},
        {u"E", 1, u"E", 4, 2, u""},
        {u"E", 1, u"E", 3, 0, u""},
        {u"E", 3, u"E", 1, 0, u""},
        {u"E", 1, u"E", 5, 0, u""},
        // Both ends ask for 5: the wire must be 5 as well.
        {u"E", 5, u"E", 1, 1, u"接线点<E_5>要求接ID为<5>的线，却接上ID为<7>的线！"},
        // An index outside the list passes.
        {u"E", 1, u"E", 2, 3, u""},
        {u"E", 1, u"E", 2, -1, u""},
    };
    for (const Case& c : cases) {
        CConnectPair pair = s.Wire(c.a, c.na, c.b, c.nb);
        pair.nWireIndex = c.nWireIndex;
        EXPECT_EQ(s.Validator().CheckWireMaterial(pair), c.expected)
            << U16ToUtf8(pair.ptA.ToText() + u"-" + pair.ptB.ToText()) << " wire " << c.nWireIndex;
    }
    // No index lies inside an empty list, so even the ends asking for 5 and 7 pass.
    s.Host().vecWireMaterials.clear();
    CConnectPair pair = s.Wire(u"E", 1, u"E", 2);
    EXPECT_EQ(s.Validator().CheckWireMaterial(pair), u"");
}

TEST(ReportTest, MaterialSectionListsWrongWires) {
    CLoadedSchematic s("validator_material.txt");
    std::vector<CConnectPair> vecMade = {s.Wire(u"E", 1, u"F", 1), s.Wire(u"F", 2, u"E", 2)};
    // Both wires have id 7 once the list is filled. That is wrong for E1, which asks for 5, and
    // right for E2, while the F pins ask for nothing.
    vecMade[0].nWireIndex = 1;
    vecMade[1].nWireIndex = 1;

    // With the empty wire-material list every wire passes.
    CCheckResult plain = s.Check(vecMade);
    EXPECT_EQ(plain.vecMaterialInfo, std::vector<std::u16string>{TXT_NO_MATERIAL});
    EXPECT_EQ(plain.vecMissingInfo, std::vector<std::u16string>{TXT_NO_MISSING});

    // The list is filled between two checks of the same connections, so the second check must read
    // it afresh.
    s.Host().vecWireMaterials = {Material(5), Material(7)};
    CCheckResult r = s.Check(vecMade);
    EXPECT_EQ(r.vecErrorInfo, std::vector<std::u16string>{TXT_NO_WRONG});
    EXPECT_EQ(r.vecMaterialInfo,
              (std::vector<std::u16string>{MaterialHeader(1), u"接线点<E_1>要求接ID为<5>的线，却接上ID为<7>的线！"}));
    // A wire of the wrong material joins nothing.
    EXPECT_EQ(r.vecMissingInfo, (std::vector<std::u16string>{
                                    MissingHeader(1), u"原理图的连接组1{E--1,F--1}丢失1个连接：{E--1<1>},{F--1<1>}"}));

    // Id 5 is now wrong for E2 as well, giving a header and two lines. They follow the order of
    // the connections, so the one for E2 is at index 2.
    vecMade[1].nWireIndex = 0;
    CCheckResult two = s.Check(vecMade);
    ASSERT_EQ(two.vecMaterialInfo.size(), 3u);
    EXPECT_EQ(two.vecMaterialInfo[0], MaterialHeader(2));
    EXPECT_EQ(two.vecMaterialInfo[2], u"接线点<E_2>要求接ID为<7>的线，却接上ID为<5>的线！");
}

TEST(ReportTest, CheckWithoutInputsDoesNotFail) {
    // The validator gets no schematic and no materials, so element 0 of the connection below
    // cannot be found.
    CWiringValidator v;
    CConnectPoint a;
    a.nEleIndex = 0;
    a.nPinNo = 1;
    std::vector<std::u16string> vecError, vecMaterial, vecMissing;
    std::vector<ConnectGroup> vecGroups;
    v.Validate({CConnectPair(a, a)}, vecError, vecMaterial, vecMissing, vecGroups);
    // One connection was passed in, so the text is "nothing wrong" and not the notice for an empty
    // wiring. The connection that cannot be resolved is not reported as an error.
    EXPECT_EQ(vecError, std::vector<std::u16string>{TXT_NO_WRONG});
    EXPECT_EQ(vecMaterial, std::vector<std::u16string>{TXT_NO_MATERIAL});
    EXPECT_EQ(vecMissing, std::vector<std::u16string>{TXT_NO_MISSING});
    EXPECT_EQ(CWiringValidator::RequiredConnectionCount({}), 0);
}
