// The line-by-line parse of a schematic and the replacement of its ids by references.
#include <gtest/gtest.h>

#include "SchematicTestSupport.h"
#include "circuit/SchematicHost.h"

using Lines = std::vector<std::u16string>;
using Ints = std::vector<std::int32_t>;

namespace {

bool Parse(CSchematicHost& host, Lines lines) {
    host.vecFileLines = std::move(lines);
    return host.ParseSchematic();
}

// One element with the given lines after its "This : 1".
bool ParseElement(CSchematicHost& host, const Lines& body) {
    // The opening marker makes "This : 1" create an element, so the lines of the body land in
    // host.vecElements[0]. Callers read the outcome from there, also after a rejection.
    Lines lines{u"<ElectricElementArray_Begin>", u"This : 1", u"EleName : E"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(u"<ElectricElementArray_End>");
    return Parse(host, lines);
}

}  // namespace

TEST(SchematicRecords, NewRecordsCarryTheirDefaults) {
    CElementPin pin;
    EXPECT_TRUE(pin.bFlagA);
    EXPECT_TRUE(pin.bFlagB);
    EXPECT_EQ(pin.strText1, u"=");
    EXPECT_EQ(pin.strText2, u"=");
    EXPECT_EQ(pin.strText3, u"=");
    // A pin line has only three texts in this part of its head and leaves strText4 at this "=", as
    // the pin line test below shows.
    EXPECT_EQ(pin.strText4, u"=");
    EXPECT_TRUE(pin.strText5.empty());
    EXPECT_TRUE(pin.bFirstOfPair);
    EXPECT_TRUE(pin.bCheckFlag);
    EXPECT_EQ(pin.nSchematicGroup, -1);
    EXPECT_EQ(pin.nWiringGroup, -1);
    EXPECT_EQ(pin.nAssignedPin, 0);
    EXPECT_EQ(pin.nNeedLineId, 0);

    CElectricLine line;
    EXPECT_EQ(line.nConnectPointIndex, -1);
    EXPECT_FALSE(line.bVisited);
    EXPECT_EQ(line.pNetNode, nullptr);

    CElectricElement element;
    EXPECT_TRUE(element.bConditionTail);
    EXPECT_EQ(element.nOrientation, 0);
    EXPECT_TRUE(element.bReserved);

    CTouchPoint point;
    EXPECT_EQ(point.fW, 1.0f);
    EXPECT_EQ(point.fX, 0.0f);

    CSubPin sub;
    EXPECT_EQ(sub.chCode1, u'P');
    EXPECT_EQ(sub.chCode2, u'_');
    EXPECT_TRUE(sub.bFlag);

    CElementAnimation anim;
    EXPECT_TRUE(anim.bCondition);
    EXPECT_FALSE(anim.bFlag);

    CAbstractEntry entry;
    EXPECT_EQ(entry.nSignal, -1);
    EXPECT_EQ(entry.pElement, nullptr);
}

TEST(SchematicFile, SectionsDecideWhichRecordThisCreatesAndIdsResolve) {
    CSchematicHost host;
    // The last section marker decides what "This : n" creates. The 5 before any section and the 6
    // between two sections create nothing, and the 30 under Abstract adds to none of the three
    // lists, hence 4, 3 and 2 records.
    ASSERT_TRUE(Parse(host, {
        u"This : 5",  // no section yet
        u"<TouchPointArray_Begin>",
        u"This : 1", u"PConnectLine : 10", u"PConnectObject : 20", u"NConnectObjectType : 2",
        u"This : 2", u"PConnectLine : 10", u"PConnectObject : 11", u"NConnectObjectType : 1",
        u"This : 3", u"PConnectLine : 99", u"PConnectObject : 20", u"NConnectObjectType : 3",
        u"This : 4", u"PConnectLine : ", u"PConnectObject : x", u"NConnectObjectType : 1",
        u"<TouchPointArray_End>",
        u"This : 6",
        u"<ElectricLineArray_Begin>",
        u"This : 10", u"PointArray : (1,2,77)",
        u"This : 11", u"PointArray : (3,x,5)",
        u"This : 0", u"PointArray : ()",
        u"<ElectricLineArray_End>",
        u"<ElectricElementArray_Begin>",
        u"This : 20", u"EleName : R1", u"TPointArrayRelate : (0,2,1)",
        u"This : ", u"EleName :    K1   tail",
        u"<ElectricElementArray_End>",
        u"<Abstract_Begin>", u"This : 30", u"<Abstract_End>",
    }));
    ASSERT_EQ(host.vecTouchPoints.size(), 4u);
    ASSERT_EQ(host.vecLines.size(), 3u);
    ASSERT_EQ(host.vecElements.size(), 2u);
    CTouchPoint* t1 = host.vecTouchPoints[0];
    CTouchPoint* t2 = host.vecTouchPoints[1];
    CTouchPoint* t3 = host.vecTouchPoints[2];
    CTouchPoint* t4 = host.vecTouchPoints[3];
    CElectricLine* l10 = host.vecLines[0];
    CElectricLine* l11 = host.vecLines[1];
    CElectricLine* l0 = host.vecLines[2];
    CElectricElement* r1 = host.vecElements[0];
    CElectricElement* k1 = host.vecElements[1];

    EXPECT_EQ(t1->PConnectLine, l10);
    EXPECT_EQ(t1->NConnectObjectType, 2);
    // NConnectObjectType picks the list in which the PConnectObject id is looked up: 2 takes the
    // elements, so 20 is R1, and 1 takes the lines, so the 11 of t2 is the second line.
    EXPECT_EQ(t1->ConnectedElement(), r1);
    EXPECT_EQ(t1->ConnectedLine(), nullptr);
    EXPECT_EQ(t2->ConnectedLine(), l11);
    EXPECT_EQ(t3->PConnectLine, nullptr);          // no line 99
    EXPECT_EQ(t3->PConnectObject, nullptr);        // type 3: stays empty whatever the id
    EXPECT_EQ(t4->PConnectLine, l0);               // no number: id 0, which is the third line
    EXPECT_EQ(t4->ConnectedLine(), l0);

    // An unknown id leaves a null in its place instead of being dropped, so positions still match
    // the written list and users of PointArray must expect nulls.
    EXPECT_EQ(l10->PointArray, (std::vector<CTouchPoint*>{t1, t2, nullptr}));
    EXPECT_EQ(l11->vecPointIds, (Ints{3, 3, 5}));  // a piece that is no number repeats the id before
    // Id 5 finds nothing although the text opens with "This : 5": that line stood outside a
    // section and made no touch point.
    EXPECT_EQ(l11->PointArray, (std::vector<CTouchPoint*>{t3, t3, nullptr}));
    EXPECT_EQ(l0->vecPointIds, (Ints{0}));         // an empty list gives one id 0

    // The order of the written list is kept, since a position here stands for a pin. No touch
    // point has the id 0, so the first place stays null.
    EXPECT_EQ(r1->TPointArrayRelate, (std::vector<CTouchPoint*>{nullptr, t2, t1}));
    // The name is one word: leading blanks are skipped and "tail" is left out. The "This : " above
    // it has no number and still created this element.
    EXPECT_EQ(k1->EleName, u"K1");
    EXPECT_TRUE(k1->TPointArrayRelate.empty());
}

TEST(SchematicFile, KeysStartAtTheFirstCharacterAndFillTheLatestRecordOfTheirKind) {
    CSchematicHost host;
    // Apart from "This", the key alone chooses the kind of record, and the line goes to the latest
    // one of that kind whatever section is open. Without such a record it has no effect.
    ASSERT_TRUE(Parse(host, {
        u"PConnectLine : 1",      // no touch point yet: ignored
        u"(1,=,=,=,0,,),true,true,,0",  // pin line before any element: ignored
        u"EleName : nobody",
        u"<TouchPointArray_Begin>", u"This : 1", u"PConnectLine : 10", u"<TouchPointArray_End>",
        u"<ElectricLineArray_Begin>", u"This : 10", u"This : 11", u"<ElectricLineArray_End>",
        u"<ElectricElementArray_Begin>", u"This : 1",
        u"  EleName : R9",         // leading blanks: no key
        u"EleName : R1",
        u"PConnectLine : 11",     // changes the last touch point, not the element
        u"eleName : lower",
        u"BSpecial whatever",
        u"BSpecial",
        u"EleTypeName : 电阻  10 k ",
        u"PLCFileName : a b.plc",
        u"ColAndRow : 4,x",
        u"TTBoxPart:1,2|3||,x extra",
        u"EquipRelation  : (1,2),(3)",
        u"EquipRelation : (7)",   // one blank before the colon: not the key
        u"Abstract_Size : 9",
        u"<ElectricElementArray_End>",
    }));
    ASSERT_EQ(host.vecElements.size(), 1u);
    CElectricElement* e = host.vecElements[0];
    // Of the four lines that look like EleName only one counts: the first has no element yet, the
    // indented one is no key, and keys are case-sensitive.
    EXPECT_EQ(e->EleName, u"R1");
    EXPECT_EQ(host.vecTouchPoints[0]->PConnectLine, host.vecLines[1]);
    EXPECT_TRUE(e->BSpecial);
    // Each BSpecial line appends the element again, so two lines give two entries and users of the
    // list can meet duplicates. Text after the key is ignored.
    EXPECT_EQ(host.vecSpecialElements, (std::vector<CElectricElement*>{e, e}));
    EXPECT_EQ(e->EleTypeName, u"电阻  10 k ");
    EXPECT_EQ(e->PLCFileName, u"a b.plc");
    EXPECT_TRUE(e->bColAndRow);
    EXPECT_EQ(e->nCol, 4);
    EXPECT_EQ(e->nRow, 0);
    // The value ends at the blank before "extra" and is split at "|". The empty third part is
    // dropped, while ",x" counts as two pieces, both read as 0.
    EXPECT_EQ(e->TTBoxPart, (std::vector<Ints>{{1, 2}, {3}, {0, 0}}));
    EXPECT_EQ(e->EquipRelation, (std::vector<Ints>{{1, 2}, {3}}));
    EXPECT_TRUE(e->vecPins.empty());
}

TEST(SchematicFile, ColAndRowLeavesWhatItCannotRead) {
    CSchematicHost host;
    // Reading stops at the first piece that is no number. 2,3 sets both; x,9 sets neither, so the
    // 9 is not used; 5 sets the column alone. That leaves 5 and 3.
    ASSERT_TRUE(ParseElement(host, {u"ColAndRow : 2,3", u"ColAndRow : x,9", u"ColAndRow : 5"}));
    EXPECT_EQ(host.vecElements[0]->nCol, 5);
    EXPECT_EQ(host.vecElements[0]->nRow, 3);
}

TEST(SchematicFile, DuplicateIdsResolveToTheFirstRecord) {
    CSchematicHost host;
    ASSERT_TRUE(Parse(host, {
        u"<TouchPointArray_Begin>", u"This : 7", u"This : 7", u"This : 12", u"<TouchPointArray_End>",
        u"<ElectricLineArray_Begin>", u"This : 1", u"PointArray : (7,12)", u"<ElectricLineArray_End>",
        u"<ElectricElementArray_Begin>", u"This : 1", u"TPointArrayRelate : (0,12,7)", u"<ElectricElementArray_End>",
    }));
    // Both records with id 7 stay in the list, which is why id 12 is at position 2; only the
    // lookup prefers the first.
    CTouchPoint* first7 = host.vecTouchPoints[0];
    CTouchPoint* t12 = host.vecTouchPoints[2];
    EXPECT_EQ(host.vecLines[0]->PointArray, (std::vector<CTouchPoint*>{first7, t12}));
    EXPECT_EQ(host.vecElements[0]->TPointArrayRelate, (std::vector<CTouchPoint*>{nullptr, t12, first7}));
}

TEST(SchematicFile, PropertyArrayNeedsFiveTruthWords) {
    struct Case {
        std::u16string line;
        bool bAccepted;
    };
    // The words must be exactly true or false, so case and a kept blank matter, and an empty word
    // ends the reading too early. One refused line rejects the whole text.
    const Case cases[] = {
        {u"PropertyArray : (true,false,true,false,true)", true},
        {u"PropertyArray : (true,false,true,false,true", true},   // the closing bracket is not needed
        {u"PropertyArray : (true,false,true,false)", false},
        {u"PropertyArray : (true,false,True,false,true)", false},
        {u"PropertyArray : (true,false, true,false,true)", false},
        {u"PropertyArray : (true,,true,false,true)", false},
        {u"PropertyArray : ()", false},
        {u"PropertyArray : (true,false,true,false,true,true)", false},  // the last word is "true,true"
    };
    for (const auto& c : cases) {
        CSchematicHost host;
        EXPECT_EQ(ParseElement(host, {c.line}), c.bAccepted) << ::testing::PrintToString(c.line);
        if (c.bAccepted) {
            const auto& flags = host.vecElements[0]->PropertyArray;
            EXPECT_TRUE(flags[0] && !flags[1] && flags[2] && !flags[3] && flags[4]);
        }
    }
}

TEST(SchematicFile, BracketedGroupsOfEquivalences) {
    struct Case {
        std::u16string line;
        bool bAccepted;
        std::vector<Ints> groups2D;
    };
    // A piece that is no number becomes 0, unlike in PointArray, where it repeats the id before:
    // (1, x,3) gives 1, 0, 3. Text between groups is skipped, so junk(4) still adds {4}. An empty
    // group, a nested one or a surplus closing bracket rejects the text.
    const Case cases[] = {
        {u"Equivalent2D : (1,2)", true, {{1, 2}}},
        {u"Equivalent2D : (1,2),(3", true, {{1, 2}}},   // an unclosed group is dropped
        {u"Equivalent2D : (1,2,3),(1,4)", true, {{1, 2, 3}, {1, 4}}},
        {u"Equivalent2D : (1, x,3)junk(4)", true, {{1, 0, 3}, {4}}},
        {u"Equivalent2D : (1,(2))", false, {}},
        {u"Equivalent2D : (1,2))", false, {}},
        {u"Equivalent2D : (1,2),()", false, {}},
    };
    for (const auto& c : cases) {
        CSchematicHost host;
        EXPECT_EQ(ParseElement(host, {c.line}), c.bAccepted) << ::testing::PrintToString(c.line);
        if (c.bAccepted) {
            EXPECT_EQ(host.vecElements[0]->Equivalent2D, c.groups2D);
        }
    }

    CSchematicHost host;
    // Each pair of braces becomes a list of pairs, split at commas and then at the minus. A half
    // that cannot be read is 0: 5-x gives {5, 0}, and y, with no number at all, gives {0, 0}.
    ASSERT_TRUE(ParseElement(host, {u"Equivalent3D : {1-2,3-4},{5-x,y}"}));
    using Pairs = std::vector<Ints>;
    EXPECT_EQ(host.vecElements[0]->Equivalent3D, (std::vector<Pairs>{{{1, 2}, {3, 4}}, {{5, 0}, {0, 0}}}));
    for (const std::u16string line : {u"Equivalent3D : {}", u"Equivalent3D : {1-2{3-4}}", u"Equivalent3D : {1-2}}"}) {
        CSchematicHost bad;
        EXPECT_FALSE(ParseElement(bad, {line})) << ::testing::PrintToString(line);
    }
}

TEST(SchematicFile, ConditionLines) {
    CSchematicHost host;
    // A group lists number_letter items and ends with its own truth word; one more truth word
    // follows the last group and goes to bConditionTail. The first group thus has the items 1_A
    // and 2_B and the value true.
    ASSERT_TRUE(ParseElement(host, {u"Condition : (1_A,2_B,true),(3_C,false),true"}));
    const auto& groups = host.vecElements[0]->Condition;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(host.vecElements[0]->bConditionTail);
    ASSERT_EQ(groups[0].vecItems.size(), 2u);
    EXPECT_EQ(groups[0].vecItems[0].nNo, 1);
    EXPECT_EQ(groups[0].vecItems[0].chCode, u'A');
    EXPECT_EQ(groups[0].vecItems[1].nNo, 2);
    EXPECT_EQ(groups[0].vecItems[1].chCode, u'B');
    EXPECT_TRUE(groups[0].bValue);
    ASSERT_EQ(groups[1].vecItems.size(), 1u);
    EXPECT_EQ(groups[1].vecItems[0].chCode, u'C');
    EXPECT_FALSE(groups[1].bValue);

    CSchematicHost other;
    // x_A has no number, so reading stops before the letter and both parts stay 0; 7 has a number
    // and no letter. A group of just a truth word has no items but is valid, and the tail needs no
    // comma before it.
    ASSERT_TRUE(ParseElement(other, {u"Condition : (x_A,7,true),(false)false"}));
    const auto& g = other.vecElements[0]->Condition;
    EXPECT_FALSE(other.vecElements[0]->bConditionTail);
    ASSERT_EQ(g.size(), 2u);
    ASSERT_EQ(g[0].vecItems.size(), 2u);
    EXPECT_EQ(g[0].vecItems[0].nNo, 0);
    EXPECT_EQ(g[0].vecItems[0].chCode, 0);
    EXPECT_EQ(g[0].vecItems[1].nNo, 7);
    EXPECT_EQ(g[0].vecItems[1].chCode, 0);
    EXPECT_TRUE(g[1].vecItems.empty());

    // The tail and the group values must be exactly true or false. Empty brackets differ from
    // (false): they hold no truth word and reject the text, as do nested or unopened brackets and
    // a line without a group.
    for (const std::u16string line : {u"Condition : (1_A,true),tru", u"Condition : (1_A,true),TRUE", u"Condition : (1_A,yes),true",
                                      u"Condition : (),true", u"Condition : ((1_A,true)),true", u"Condition : 1_A,true),true",
                                      u"Condition : true"}) {
        CSchematicHost bad;
        EXPECT_FALSE(ParseElement(bad, {line})) << ::testing::PrintToString(line);
    }
}

TEST(SchematicFile, AbstractEntriesAndSignals) {
    CSchematicHost host;
    // "EleName : " names the current element, while "EleName:" without the blank opens an Abstract
    // entry. The two keys differ in that one blank, and a Signal line fills the entry opened last.
    ASSERT_TRUE(Parse(host, {
        u"Signal:1,2,1",  // no entry yet: ignored
        u"<ElectricElementArray_Begin>", u"This : 1", u"EleName : K1", u"This : 2", u"EleName : K1",
        u"This : 3", u"EleName : R1", u"<ElectricElementArray_End>",
        u"<Abstract_Begin>",
        u"EleName:K1", u"Signal:3,4,1",
        u"EleName: R1 more", u"Signal:5,x,1",
        u"EleName:nobody", u"Signal:6,7,2",
        u"EleName:K1", u"Signal:8,9,0",
        u"<Abstract_End>",
    }));
    ASSERT_EQ(host.vecAbstracts.size(), 4u);
    const auto& a = host.vecAbstracts;
    EXPECT_EQ(a[0].pElement, host.vecElements[1]);   // the last match stays
    EXPECT_EQ(a[0].nSignal, 3);
    EXPECT_EQ(a[0].strSignal, u"4");
    EXPECT_TRUE(a[0].bSignal);
    EXPECT_TRUE(a[0].strName.empty());
    EXPECT_EQ(a[1].pElement, host.vecElements[2]);
    EXPECT_EQ(a[1].nSignal, 5);
    // The second field is stored as text but must read as a number. At x the reading stops, so
    // neither the text nor the flag from the 1 behind it is set.
    EXPECT_TRUE(a[1].strSignal.empty());
    EXPECT_FALSE(a[1].bSignal);
    EXPECT_EQ(a[2].pElement, nullptr);
    EXPECT_EQ(a[2].strSignal, u"7");
    EXPECT_FALSE(a[2].bSignal);                      // 2 leaves it
    EXPECT_FALSE(a[3].bSignal);
    // Both elements named K1 are marked, although a[0] points to just one of them.
    EXPECT_TRUE(host.vecElements[0]->bAbstractRef);
    EXPECT_TRUE(host.vecElements[1]->bAbstractRef);
    EXPECT_TRUE(host.vecElements[2]->bAbstractRef);

    // A second parse appends to the Abstract entries and the special elements.
    host.vecFileLines = {u"<ElectricElementArray_Begin>", u"This : 1", u"BSpecial", u"EleName:x"};
    ASSERT_TRUE(host.ParseSchematic());
    // 4 from before plus the "EleName:x" line, which opens an entry even outside the Abstract
    // section. The elements, in contrast, start afresh: 1, not 4.
    EXPECT_EQ(host.vecAbstracts.size(), 5u);
    EXPECT_EQ(host.vecSpecialElements.size(), 1u);
    EXPECT_EQ(host.vecElements.size(), 1u);
}

TEST(SchematicFile, EmptyFileIsRejectedAndChangesNothing) {
    CSchematicHost host;
    ASSERT_TRUE(ParseElement(host, {}));
    CElectricElement* e = host.vecElements[0];
    host.vecFileLines.clear();
    // The empty list is refused before the old records are cleared, so the element of the first
    // parse is still there.
    EXPECT_FALSE(host.ParseSchematic());
    EXPECT_EQ(host.vecElements, (std::vector<CElectricElement*>{e}));
}

TEST(SchematicFile, RejectionKeepsRecordsReadSoFarUnresolved) {
    CSchematicHost host;
    // The pin line with "maybe" stops the parse, so "This : 2" after it creates nothing. Ids are
    // turned into pointers in a step after the last line, which this text does not get to.
    EXPECT_FALSE(Parse(host, {
        u"<TouchPointArray_Begin>", u"This : 1", u"PConnectLine : 1", u"<TouchPointArray_End>",
        u"<ElectricLineArray_Begin>", u"This : 1", u"PointArray : (1)", u"<ElectricLineArray_End>",
        u"<ElectricElementArray_Begin>", u"This : 1", u"TPointArrayRelate : (1)",
        u"(1,=,=,=,0,,),maybe,true,,0",
        u"This : 2",
    }));
    ASSERT_EQ(host.vecTouchPoints.size(), 1u);
    ASSERT_EQ(host.vecLines.size(), 1u);
    ASSERT_EQ(host.vecElements.size(), 1u);
    EXPECT_EQ(host.vecTouchPoints[0]->PConnectLine, nullptr);
    EXPECT_EQ(host.vecLines[0]->PointArray, (std::vector<CTouchPoint*>{nullptr}));
    EXPECT_EQ(host.vecElements[0]->TPointArrayRelate, (std::vector<CTouchPoint*>{nullptr}));
}

// ---------------------------------------------------------------------------------------------
// Pin lines and animation lines.

TEST(SchematicPinLine, FieldsOfTheHeadAndTheWords) {
    CSchematicHost host;
    // A pin line is a bracketed head, two truth words, a sub-pin piece, a number and an optional
    // text list. The head of the first line fills nPinNo with 5, three texts, nValueA with 7, two
    // more texts and nNeedLineId with 12.
    ASSERT_TRUE(ParseElement(host, {
        u"(5,a,b,c,7,左,右,12),false,true,,-1",
        u"(9,=,=,=,0,x,y),true,false,3#n#Q#R#4#5@6#m###7#8,-1",
        u"(1,=,=,=,0,,),true,true,,2,(true,a,b)",
        u"(1,=,=,=,0,,),true,true,,0,(false,a,b)",
        u"(1,=,=,=,0,,,x,y),false,false,,0,extra,pieces",
    }));
    const auto& pins = host.vecElements[0]->vecPins;
    ASSERT_EQ(pins.size(), 5u);
    EXPECT_EQ(pins[0].nPinNo, 5);
    EXPECT_EQ(pins[0].strText1, u"a");
    EXPECT_EQ(pins[0].strText2, u"b");
    EXPECT_EQ(pins[0].strText3, u"c");
    EXPECT_EQ(pins[0].strText4, u"=");
    EXPECT_EQ(pins[0].nValueA, 7);
    EXPECT_EQ(pins[0].strText5, u"左");
    EXPECT_EQ(pins[0].strText6, u"右");
    EXPECT_EQ(pins[0].nNeedLineId, 12);
    EXPECT_FALSE(pins[0].bFlagA);
    EXPECT_TRUE(pins[0].bFlagB);
    EXPECT_FALSE(pins[0].bHasSubPins);
    // bValueB is derived from this number, and the rule depends on the sub-pins: -1 gives false
    // here but true for the next pin, which has some.
    EXPECT_EQ(pins[0].nValueB, -1);
    EXPECT_FALSE(pins[0].bValueB);   // no sub-pins: greater than 0
    EXPECT_FALSE(pins[0].bHasTexts);

    EXPECT_EQ(pins[1].nNeedLineId, 0);  // seven pieces
    EXPECT_TRUE(pins[1].bFlagA);
    EXPECT_FALSE(pins[1].bFlagB);
    EXPECT_TRUE(pins[1].bHasSubPins);
    EXPECT_TRUE(pins[1].bValueB);    // sub-pins: not 0
    // Sub-pins are split at "@" and their six pieces at "#": 3#n#Q#R#4#5 gives number 3, name n,
    // codes Q and R, values 4 and 5.
    ASSERT_EQ(pins[1].vecSubPins.size(), 2u);
    const CSubPin& s0 = pins[1].vecSubPins[0];
    EXPECT_EQ(s0.nNo, 3);
    EXPECT_EQ(s0.strName, u"n");
    EXPECT_EQ(s0.chCode1, u'Q');
    EXPECT_EQ(s0.chCode2, u'R');
    EXPECT_EQ(s0.nValue1, 4);
    EXPECT_EQ(s0.nValue2, 5);
    EXPECT_TRUE(s0.bFlag);
    const CSubPin& s1 = pins[1].vecSubPins[1];
    // The empty pieces overwrite the defaults P and _ with 0 instead of leaving them.
    EXPECT_EQ(s1.chCode1, 0);   // empty pieces
    EXPECT_EQ(s1.chCode2, 0);
    EXPECT_EQ(s1.nValue1, 7);

    EXPECT_TRUE(pins[2].bHasTexts);
    EXPECT_EQ(pins[2].vecTexts, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(pins[2].nValueB, 2);
    EXPECT_TRUE(pins[2].bValueB);
    EXPECT_FALSE(pins[3].bHasTexts);
    EXPECT_TRUE(pins[3].vecTexts.empty());
    EXPECT_EQ(pins[4].nNeedLineId, 0);
    EXPECT_TRUE(pins[4].strText7.empty());
}

TEST(SchematicPinLine, MalformedLinesRejectTheFile) {
    const std::u16string lines[] = {
        u"(1,=,=,=,0,,)true,true,,0",          // neither "),true" nor "),false"
        u"(1,=,=,=,0,),true,true,,0",           // six pieces in the head
        u"(1,=,=,=,0,,),true,true,",            // three pieces in the middle
        u"(1,=,=,=,0,,),yes,true,,0",
        u"(1,=,=,=,0,,),true,False,,0",
        u"(1,=,=,=,0,,),true,true,1#a#P#_#2,0",  // a sub-pin of five pieces
        u"(1,=,=,=,0,,),true,true,1#a#P#_#2#3@,0",
    };
    for (const auto& line : lines) {
        CSchematicHost host;
        // The good pin line in front makes the count below telling: 1 means that the refused line
        // added no half-filled pin.
        EXPECT_FALSE(ParseElement(host, {u"(1,=,=,=,0,,),true,true,,0", line})) << ::testing::PrintToString(line);
        EXPECT_EQ(host.vecElements[0]->vecPins.size(), 1u);
    }
}

TEST(SchematicAnimationLine, ConditionPartAndTail) {
    CSchematicHost host;
    // The braces hold the same groups and tail as a Condition line. Behind them come index, name,
    // truth word and text; pieces beyond the fourth are ignored.
    ASSERT_TRUE(ParseElement(host, {
        u"{(1_A,2_B,true),(false),true},3,亮灯,true,闪烁",
        u"{(4_C,true)false},-2,anim,false,,extra",
    }));
    const auto& anims = host.vecElements[0]->vecAnimations;
    ASSERT_EQ(anims.size(), 2u);
    EXPECT_EQ(anims[0].nIndex, 3);
    EXPECT_EQ(anims[0].strAnimName, u"亮灯");
    EXPECT_TRUE(anims[0].bFlag);
    EXPECT_EQ(anims[0].strText, u"闪烁");
    EXPECT_TRUE(anims[0].bHasText);
    EXPECT_TRUE(anims[0].bCondition);
    ASSERT_EQ(anims[0].vecConditions.size(), 2u);
    EXPECT_EQ(anims[0].vecConditions[0].vecItems.size(), 2u);
    EXPECT_EQ(anims[0].vecConditions[0].vecItems[1].chCode, u'B');
    EXPECT_TRUE(anims[0].vecConditions[0].bValue);
    EXPECT_TRUE(anims[0].vecConditions[1].vecItems.empty());
    EXPECT_FALSE(anims[0].vecConditions[1].bValue);

    EXPECT_EQ(anims[1].nIndex, -2);
    EXPECT_FALSE(anims[1].bFlag);
    EXPECT_FALSE(anims[1].bHasText);
    EXPECT_FALSE(anims[1].bCondition);
    ASSERT_EQ(anims[1].vecConditions.size(), 1u);
    EXPECT_EQ(anims[1].vecConditions[0].vecItems[0].nNo, 4);
}

TEST(SchematicAnimationLine, MalformedLinesRejectTheFile) {
    // A tail of three pieces is refused, while an empty fourth piece is accepted in the test
    // above. Other lines break the rules for condition groups and truth words, and one such line
    // rejects the whole text.
    const std::u16string lines[] = {
        u"{(1_A,true),true,3,a,true,b",        // no "}"
        u"{(1_A,true),true},3,a,true",         // a tail of three pieces
        u"{(1_A,true),true},3,a,yes,b",
        u"{(1_A,true),tru},3,a,true,b",
        u"{((1_A,true)),true},3,a,true,b",
        u"{1_A,true),true},3,a,true,b",
        u"{(),true},3,a,true,b",
        u"{(1_A,maybe),true},3,a,true,b",
        u"{}",
    };
    for (const auto& line : lines) {
        CSchematicHost host;
        EXPECT_FALSE(ParseElement(host, {line})) << ::testing::PrintToString(line);
    }
}

TEST(SchematicPinLine, PositionNotTheWrittenNumberAddressesAPin) {
    CSchematicHost host;
    ASSERT_TRUE(ParseElement(host, {u"(7,=,=,=,0,,),true,true,,0", u"(7,=,=,=,0,,),true,true,,0",
                                    u"(1,=,=,=,0,,,4),true,true,,0"}));
    // The element index counts from 0, the pin position from 1, so 0 and 3 mean the third pin of
    // the first element. No pin has the written number 3, so a search by number would find none.
    CConnectPoint third(0, 3, host.vecElements);
    CElementPin* pPin = FindPin(host.vecElements, third);
    ASSERT_NE(pPin, nullptr);
    EXPECT_EQ(pPin->nPinNo, 1);
    EXPECT_EQ(pPin->nNeedLineId, 4);
}
