/*
 * Checks text splitting, the references to element pins, the pairs built from them, and the
 * grouping of pairs into sets of joined pins. A reference holds a zero-based element index and a
 * one-based pin number, and the lookup and the grouping both rely on that. The grouping tests
 * build pairs through a shared fixture, run GroupConnections, then compare both the returned
 * groups and the group numbers stamped on the pins. Output containers often start with old
 * content, so that a call which appends instead of replacing is caught.
 */
#include <gtest/gtest.h>

#include "circuit/ConnectPoint.h"
#include "circuit/ConnectionGrouping.h"
#include "circuit/SchematicRecords.h"
#include "SchematicTestSupport.h"

using Pieces = std::vector<std::u16string>;

// One row of the table: the input, the separator, the expected return value and the expected
// pieces. Only empty text expects false; text without the separator still gives true and one
// piece.
struct SplitCase {
    std::u16string text;
    char16_t ch;
    bool bResult;
    Pieces pieces;
};

TEST(SplitByChar, CutsAtEveryOccurrenceAndKeepsEmptyPieces) {
    const SplitCase cases[] = {
        {u"R1_2", u'_', true, {u"R1", u"2"}},
        {u"_2", u'_', true, {u"", u"2"}},
        {u"R1_", u'_', true, {u"R1", u""}},
        {u"a,b", u',', true, {u"a", u"b"}},
        {u",,", u',', true, {u"", u"", u""}},
        {u",", u',', true, {u"", u""}},
        {u"abc", u',', true, {u"abc"}},
        {u"a,,b,", u',', true, {u"a", u"", u"b", u""}},
        {u"", u',', false, {}},
    };
    for (const auto& c : cases) {
        // The old entry must be gone afterwards, also for empty text, where the call returns false
        // and leaves no pieces.
        Pieces out{u"stale"};
        EXPECT_EQ(SplitByChar(c.text, c.ch, out), c.bResult) << ::testing::PrintToString(c.text);
        EXPECT_EQ(out, c.pieces) << ::testing::PrintToString(c.text);
    }
}

TEST(SplitByText, CutsAtTheSeparatorFromTheLeft) {
    Pieces out{u"stale"};
    EXPECT_TRUE(SplitByText(u"(1,2),(3)", u"),", out));
    EXPECT_EQ(out, (Pieces{u"(1,2", u"(3)"}));
    // The cuts fall after "a", directly after the first separator, and after "b". Neighbouring
    // separators give an empty piece and a separator at the end gives a last empty one, so three
    // cuts make four pieces.
    EXPECT_TRUE(SplitByText(u"a),),b),", u"),", out));
    EXPECT_EQ(out, (Pieces{u"a", u"", u"b", u""}));
    // The first cut takes characters 0 and 1 and the search goes on at 2, where only "a" is left.
    EXPECT_TRUE(SplitByText(u"aaa", u"aa", out));  // not overlapping
    EXPECT_EQ(out, (Pieces{u"", u"a"}));
    EXPECT_TRUE(SplitByText(u"(1)", u"),", out));
    EXPECT_EQ(out, (Pieces{u"(1)"}));
    EXPECT_FALSE(SplitByText(u"", u"),", out));
    EXPECT_TRUE(out.empty());
}

TEST(ConnectPoint, EmptyReferenceAndTextForm) {
    CConnectPoint empty;
    EXPECT_TRUE(empty.strEleName.empty());
    EXPECT_EQ(empty.nEleIndex, -1);
    EXPECT_EQ(empty.nPinNo, 0);
    EXPECT_TRUE(empty.strExtra.empty());

    CElectricElement r1;
    r1.EleName = u"R1";
    CElectricElement k1;
    k1.EleName = u"K1";
    std::vector<CElectricElement*> elements{&r1, &k1};
    // The first argument is the zero-based index into elements, the second the one-based pin
    // number. The name is taken from the element at that index, here K1.
    CConnectPoint pt(1, 3, elements);
    EXPECT_EQ(pt.strEleName, u"K1");
    EXPECT_EQ(pt.nEleIndex, 1);
    EXPECT_EQ(pt.nPinNo, 3);
    EXPECT_TRUE(pt.strExtra.empty());
    EXPECT_EQ(pt.ToText(), u"K1_3");
    EXPECT_EQ(CConnectPoint(0, 2, elements).ToText(), u"R1_2");
}

TEST(ConnectPoint, SamePinComparesIndexAndPinNumberOnly) {
    CConnectPoint a, b;
    a.nEleIndex = b.nEleIndex = 2;
    a.nPinNo = b.nPinNo = 1;
    // The names differ on purpose: equality must not depend on them.
    a.strEleName = u"R1";
    b.strEleName = u"other";
    EXPECT_TRUE(IsSamePin(a, b));
    EXPECT_TRUE(a == b);
    b.nPinNo = 2;
    EXPECT_FALSE(IsSamePin(a, b));
}

TEST(ConnectPair, KeepsTheEndsInOrderWithZeroExtras) {
    CConnectPair empty;
    EXPECT_EQ(empty.ptA.nEleIndex, -1);
    EXPECT_EQ(empty.ptB.nPinNo, 0);
    EXPECT_FALSE(empty.bFault);
    EXPECT_EQ(empty.nWireIndex, 0);

    CConnectPoint a, b;
    a.strEleName = u"R1", a.nEleIndex = 0, a.nPinNo = 2;
    b.strEleName = u"K1", b.nEleIndex = 3, b.nPinNo = 1;
    CConnectPair pair(a, b);
    EXPECT_EQ(pair.ptA.ToText(), u"R1_2");
    EXPECT_EQ(pair.ptB.ToText(), u"K1_1");
    EXPECT_FALSE(pair.bFault);
    EXPECT_EQ(pair.nWireIndex, 0);
}

// Index and pin number are checked at both ends of their ranges: with one element of two pins,
// pins 0 and 3 and elements -1 and 1 give nullptr. A hit points into vecPins itself, so it is
// valid only until that vector reallocates.
TEST(FindPin, AddressesByPositionAndRefusesWhatIsNotThere) {
    CElectricElement e;
    e.vecPins.resize(2);
    std::vector<CElectricElement*> elements{&e};
    EXPECT_EQ(FindPin(elements, 0, 1), &e.vecPins[0]);
    EXPECT_EQ(FindPin(elements, 0, 2), &e.vecPins[1]);
    EXPECT_EQ(FindPin(elements, 0, 3), nullptr);
    EXPECT_EQ(FindPin(elements, 0, 0), nullptr);
    EXPECT_EQ(FindPin(elements, 1, 1), nullptr);
    EXPECT_EQ(FindPin(elements, -1, 1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Grouping: pins P1..P6 are pins 1..6 of one element "E" (index 0).

class GroupingTest : public ::testing::Test {
protected:
    // Eight pins are made although the join table uses six, so pins 7 and 8 can show what happens
    // to pins in no group.
    GroupingTest() {
        element.EleName = u"E";
        element.vecPins.resize(8);
        elements.push_back(&element);
    }
    // Also builds references to pins that do not exist, such as 0 or 20, which the skipping test
    // needs.
    CConnectPoint P(int n) const { return CConnectPoint(0, n, elements); }
    CConnectPair C(int a, int b) const { return CConnectPair(P(a), P(b)); }
    static std::vector<std::vector<std::u16string>> GroupTexts(const std::vector<ConnectGroup>& groups) {
        std::vector<std::vector<std::u16string>> out;
        for (const auto& g : groups) out.push_back(Texts(g));
        return out;
    }
    CElectricElement element;
    std::vector<CElectricElement*> elements;
};

TEST_F(GroupingTest, JoiningTwoGroupsAppendsTheHigherToTheLower) {
    struct Case {
        std::vector<std::pair<int, int>> connections;
        std::vector<std::vector<std::u16string>> groups;
    };
    // A new pair opens a group, a pair with one known pin extends that pin's group, and a pair
    // inside one group adds nothing. In the row starting with 5-6, pair 2-4 joins group 2 {1,2} to
    // group 1 {3,4}; the lower one keeps its place and its pins come first, giving {3,4,1,2}.
    const Case cases[] = {
        {{{1, 2}, {3, 4}, {2, 3}}, {{u"E_1", u"E_2", u"E_3", u"E_4"}}},
        {{{1, 2}, {3, 4}, {4, 1}}, {{u"E_1", u"E_2", u"E_3", u"E_4"}}},
        {{{1, 2}, {3, 4}, {5, 6}, {3, 2}}, {{u"E_1", u"E_2", u"E_3", u"E_4"}, {u"E_5", u"E_6"}}},
        {{{1, 2}, {3, 2}, {2, 1}}, {{u"E_1", u"E_2", u"E_3"}}},
        {{{1, 2}, {3, 4}, {5, 6}, {6, 4}, {4, 1}}, {{u"E_1", u"E_2", u"E_3", u"E_4", u"E_5", u"E_6"}}},
        {{{5, 6}, {3, 4}, {1, 2}, {2, 4}}, {{u"E_5", u"E_6"}, {u"E_3", u"E_4", u"E_1", u"E_2"}}},
        {{{1, 1}}, {{u"E_1", u"E_1"}}},  // a pin joined to itself is listed twice
    };
    for (const auto& c : cases) {
        std::vector<CConnectPair> connections;
        for (auto [a, b] : c.connections) connections.push_back(C(a, b));
        // An old group with pin 7 must vanish, and pin 7 must end with -1.
        std::vector<ConnectGroup> groups{ConnectGroup{P(7)}};
        // The last argument chooses the stamped field: true for nSchematicGroup, false for
        // nWiringGroup.
        GroupConnections(elements, connections, groups, true);
        EXPECT_EQ(GroupTexts(groups), c.groups);
        // Every member carries its group's position; pins in no group carry -1.
        std::vector<int> expected(8, -1);
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (const auto& pt : groups[g]) expected[pt.nPinNo - 1] = static_cast<int>(g);
        for (int n = 0; n < 8; ++n) EXPECT_EQ(element.vecPins[n].nSchematicGroup, expected[n]) << "pin " << n + 1;
    }
}

TEST_F(GroupingTest, StampsOnlyTheChosenFieldAndSkipsPinsThatDoNotExist) {
    // The value 9 is no group number here, so a field left alone can be told from one reset to -1.
    for (auto& pin : element.vecPins) pin.nSchematicGroup = 9, pin.nWiringGroup = 9;
    std::vector<ConnectGroup> groups;
    CConnectPoint missingElement;
    missingElement.nEleIndex = 4;
    missingElement.nPinNo = 1;
    // Only the first pair has two existing ends. A pair with one bad end is dropped whole: pins 3,
    // 4 and 5 exist but form no group.
    std::vector<CConnectPair> connections{C(1, 2), C(3, 20), CConnectPair(P(4), missingElement), C(0, 5)};
    GroupConnections(elements, connections, groups, false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Texts(groups[0]), (std::vector<std::u16string>{u"E_1", u"E_2"}));
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(element.vecPins[n].nSchematicGroup, 9);
        // Pins 1 and 2 are in group 0; the other six go from 9 to -1, so all pins are reset, not
        // just the grouped ones.
        EXPECT_EQ(element.vecPins[n].nWiringGroup, n < 2 ? 0 : -1);
    }

    // No connections still means a full reset of the chosen field, while the wiring stamps of the
    // call before stay.
    GroupConnections(elements, {}, groups, true);
    EXPECT_TRUE(groups.empty());
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(element.vecPins[n].nSchematicGroup, -1);
        EXPECT_EQ(element.vecPins[n].nWiringGroup, n < 2 ? 0 : -1);
    }
}
