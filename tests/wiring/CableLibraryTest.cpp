// The cable library: script-array elements, colour names, size texts, cable and core rows, and
// the choice of the wire to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/ScriptArray.h"
#include "wiring/ConnectionManage.h"

namespace {

std::vector<ComVariant> Texts(std::initializer_list<const char16_t*> list) {
    std::vector<ComVariant> vecItems;
    for (const char16_t* psz : list) vecItems.emplace_back(psz);
    return vecItems;
}

// Ten texts, the number PutCableLib needs before it stores anything. The id, name, colour and size
// are elements 0, 1, 2 and 4; the rest are fixed fillers that turn up in the strItem fields and,
// as the number 9, in nItem9.
ComVariant CableRow(const char16_t* pszId, const char16_t* pszName, const char16_t* pszColor, const char16_t* pszSize) {
    return MakeScriptArray({pszId, pszName, pszColor, u"x", pszSize, u"a", u"b", u"c", u"d", u"9"});
}

// Element 3 is the id of the cable the core belongs to and becomes the key in mmapCableCores.
// Element 4 is the side, which decides the end list the core goes to when the cable is prepared.
ComVariant CoreRow(const char16_t* pszId, const char16_t* pszColor, const char16_t* pszCable, const char16_t* pszSide) {
    return MakeScriptArray({pszId, u"core", pszColor, pszCable, pszSide});
}

}  // namespace

// Elements keep the type they were given: 7 comes back as VT_I4 and 2.5 as VT_R8, neither turned
// into text. A caller has to look at vt before it reads bstrVal.
TEST(ScriptArrayItemTest, ReadsElementsAsTheScriptGivesThem) {
    std::vector<ComVariant> vecItems = Texts({u"12", u"BVR"});
    vecItems.emplace_back(7);
    vecItems.emplace_back(2.5);
    ComVariant varRow = MakeScriptArray(std::move(vecItems));

    ComVariant varOut;
    ASSERT_EQ(GetScriptArrayItem(&varRow, 1, &varOut), 0);
    ASSERT_EQ(varOut.vt, VT_BSTR);
    EXPECT_EQ(BstrToU16(varOut.bstrVal), u"BVR");
    ASSERT_EQ(GetScriptArrayItem(&varRow, 2, &varOut), 0);
    EXPECT_EQ(varOut.vt, VT_I4);
    ASSERT_EQ(GetScriptArrayItem(&varRow, 3, &varOut), 0);
    EXPECT_EQ(varOut.vt, VT_R8);
    // Past the end the name is unknown to the array.
    EXPECT_EQ(GetScriptArrayItem(&varRow, 4, &varOut), DISP_E_UNKNOWNNAME);
    // The previous read left a VT_R8 here, so the failing call has to clear the output and not
    // just leave it alone.
    EXPECT_EQ(varOut.vt, VT_EMPTY);
}

TEST(ScriptArrayItemTest, ScriptArrayAnswersOnlyItsElementsAndItsLength) {
    ComVariant varRow = MakeScriptArray({u"a", u"b"});
    IDispatch* pDisp = varRow.pdispVal;
    DISPID nId = 0;
    EXPECT_EQ(DispGetId(pDisp, u"length", &nId), S_OK);
    ComVariant varLength;
    ASSERT_EQ(DispInvoke(pDisp, nId, DISPATCH_PROPERTYGET, nullptr, 0, &varLength), S_OK);
    EXPECT_EQ(varLength.vt, VT_I4);
    EXPECT_EQ(varLength.lVal, 2);
    // The array has elements 0 and 1. "2" is one past the end, and "01" is refused although its
    // value is 1, so an index has just one spelling.
    for (const char16_t* pszName : {u"2", u"01", u"-1", u"x", u""}) {
        SCOPED_TRACE(U16ToUtf8(pszName));
        EXPECT_EQ(DispGetId(pDisp, pszName, &nId), DISP_E_UNKNOWNNAME);
    }
    // The failed lookups above were handed the same nId, so the id is fetched again before it is
    // used.
    ASSERT_EQ(DispGetId(pDisp, u"1", &nId), S_OK);
    ComVariant varValue(u"z");
    EXPECT_EQ(DispInvoke(pDisp, nId, DISPATCH_PROPERTYPUT, &varValue, 1, nullptr), DISP_E_MEMBERNOTFOUND);
    ComVariant varOut;
    ASSERT_EQ(DispInvoke(pDisp, nId, DISPATCH_PROPERTYGET, nullptr, 0, &varOut), S_OK);
    EXPECT_EQ(BstrToU16(varOut.bstrVal), u"b");
}

// Bad arguments give the plain value 1, which keeps them apart from an index past the end, where
// DISP_E_UNKNOWNNAME comes back. Each case spoils one argument and leaves the others usable.
TEST(ScriptArrayItemTest, BadArgumentsGiveOne) {
    ComVariant varRow = MakeScriptArray({u"a"});
    ComVariant varOut;
    ComVariant varText(u"a");
    ComVariant varNullDispatch;
    varNullDispatch.vt = VT_DISPATCH;
    varNullDispatch.pdispVal = nullptr;
    struct {
        const char* szWhy;
        VARIANT* pArray;
        int nIndex;
        VARIANT* pOut;
    } cases[] = {
        {"no array", nullptr, 0, &varOut},
        {"no output", &varRow, 0, nullptr},
        {"negative index", &varRow, -1, &varOut},
        {"not a dispatch", &varText, 0, &varOut},
        {"null dispatch", &varNullDispatch, 0, &varOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(GetScriptArrayItem(c.pArray, c.nIndex, c.pOut), 1);
    }
}

// Names match whole and in lower case: "greenyellow" must not stop at "green", and "Red" is
// unknown. An unknown name still gets a random colour, and the result 1 tells it apart.
TEST(ColorFromNameTest, EightNamesAndRandomOtherwise) {
    const struct {
        const char16_t* pszName;
        CPoint3 p3Color;
    } cases[] = {
        {u"red", {1, 0, 0}},    {u"green", {0, 1, 0}},      {u"blue", {0, 0, 1}},
        {u"black", {0, 0, 0}},  {u"white", {1, 1, 1}},      {u"greenyellow", {0.4f, 0.5f, 0.2f}},
        {u"yellow", {1, 1, 0}}, {u"orange", {1, 0.85f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.pszName));
        CPoint3 p3Color{-1, -1, -1};
        EXPECT_EQ(ColorFromName(c.pszName, p3Color), 0);
        EXPECT_EQ(p3Color, c.p3Color);
    }
    for (const char16_t* pszName : {u"Red", u"", u"purple"}) {
        SCOPED_TRACE(U16ToUtf8(pszName));
        CPoint3 p3Color{-1, -1, -1};
        EXPECT_EQ(ColorFromName(pszName, p3Color), 1);
        for (float f : p3Color) {
            EXPECT_GE(f, 0.0f);
            EXPECT_LE(f, 0.999f + 1e-6f);
            // A random component is a whole number of thousandths from 0 to 999, so 0.437 gives
            // about 437 steps. The float is not exact, hence the tolerance.
            const double dSteps = f / 0.001;
            EXPECT_NEAR(dSteps, std::round(dSteps), 1e-3);
        }
    }
}

TEST(RadiusFromSpecTest, NumberAfterTheStarGivesTheRadius) {
    const struct {
        const char16_t* pszSize;
        float fRadius;
        int nResult;
    } cases[] = {
        {u"1*2.5", 0.00625f, 0}, {u"1*0.75", 0.00375f, 0}, {u"1*1", 0.005f, 0},   {u"2", 0.006f, 0},
        {u"a*b", 0.005f, 1},     {u"1*-3", 0.005f, 1},     {u"0", 0.005f, 1},     {u"", 0.005f, 1},
        {u"2*3*4", 0.0065f, 0},  {u" 1.5", 0.00575f, 0},   {u"1*inf", 0.005f, 1}, {u"1*nan", 0.005f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.pszSize));
        float fRadius = -1;
        EXPECT_EQ(RadiusFromSpec(c.pszSize, fRadius), c.nResult);
        EXPECT_FLOAT_EQ(fRadius, c.fRadius);
    }
    // The constants are single-precision values at double width.
    float fRadius = 0;
    RadiusFromSpec(u"2.5", fRadius);
    EXPECT_EQ(fRadius, static_cast<float>(static_cast<double>(0.005f) +
                                          2.5f * static_cast<double>(0.1f) * static_cast<double>(0.005f)));
}

// The id text becomes the integer key 12, and the number in a strItem name is the element's index
// in the row. The colour name is resolved to its components when the row is stored, not when the
// cable is selected.
TEST(CableLibraryTest, CableRowOfTenTextsIsStored) {
    CConnectionManage manager;
    manager.PutCableLib(CableRow(u"12", u"BVR", u"red", u"1*2.5"));
    ASSERT_EQ(manager.mapCableLib.count(12), 1u);
    const CCableLibItem& item = manager.mapCableLib.at(12);
    EXPECT_EQ(item.strName, u"BVR");
    EXPECT_EQ(item.strColor, u"red");
    EXPECT_EQ(item.strItem3, u"x");
    EXPECT_EQ(item.strSize, u"1*2.5");
    EXPECT_EQ(item.strItem5, u"a");
    EXPECT_EQ(item.strItem8, u"d");
    EXPECT_EQ(item.nItem9, 9);
    EXPECT_EQ(item.p3Color, (CPoint3{1, 0, 0}));
}

TEST(CableLibraryTest, IncompleteRowsStoreNothing) {
    std::vector<ComVariant> vecWithNumber = Texts({u"12", u"BVR", u"red", u"x", u"1*2.5", u"a", u"b", u"c", u"d"});
    // Ten elements, so the count is right and only the type of the last one is wrong.
    vecWithNumber.emplace_back(9);
    ComVariant varText(u"12");
    struct {
        const char* szWhy;
        ComVariant varRow;
    } cases[] = {
        {"nine elements", MakeScriptArray({u"12", u"BVR", u"red", u"x", u"1*2.5", u"a", u"b", u"c", u"d"})},
        {"a number element", MakeScriptArray(std::move(vecWithNumber))},
        {"no script object", varText},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        CConnectionManage manager;
        manager.PutCableLib(c.varRow);
        EXPECT_TRUE(manager.mapCableLib.empty());
    }
    std::vector<ComVariant> vecCoreWithNumber = Texts({u"7", u"core", u"red", u"12"});
    vecCoreWithNumber.emplace_back(0);
    // Core rows follow the same rule with five texts: one row is too short, the other has a
    // numeric side. Both maps are checked so that no core is left half stored.
    for (ComVariant varCore :
         {MakeScriptArray({u"7", u"core", u"red", u"12"}), MakeScriptArray(std::move(vecCoreWithNumber))}) {
        CConnectionManage manager;
        manager.PutCableSubLib(varCore);
        EXPECT_TRUE(manager.mmapCableCores.empty());
        EXPECT_TRUE(manager.mapCoreItems.empty());
    }
}

// The text " 5" reads as 5, so the second row has an id already taken. It is dropped whole: name,
// size and colour all stay those of the first row.
TEST(CableLibraryTest, FirstRowOfAnIdStays) {
    CConnectionManage manager;
    manager.PutCableLib(CableRow(u"5", u"first", u"red", u"2"));
    manager.PutCableLib(CableRow(u" 5", u"second", u"blue", u"3"));
    ASSERT_EQ(manager.mapCableLib.size(), 1u);
    EXPECT_EQ(manager.mapCableLib.at(5).strName, u"first");
    EXPECT_EQ(manager.mapCableLib.at(5).strSize, u"2");
    EXPECT_EQ(manager.mapCableLib.at(5).p3Color, (CPoint3{1, 0, 0}));
}

// Core 7 is listed under cables 12 and 13. The multimap keeps both entries, but mapCoreCable and
// mapCoreItems hold one entry per core id and keep the first, cable 12 and green. Equal keys of a
// multimap stay in insertion order, which the checks on the range rely on.
TEST(CableLibraryTest, CoreRowsAreKeptPerCableAndFirstPerCoreId) {
    CConnectionManage manager;
    manager.PutCableSubLib(CoreRow(u"7", u"green", u"12", u"0"));
    manager.PutCableSubLib(CoreRow(u"8", u"blue", u"12", u"1"));
    manager.PutCableSubLib(CoreRow(u"7", u"white", u"13", u"2"));
    EXPECT_EQ(manager.mmapCableCores.count(12), 2u);
    EXPECT_EQ(manager.mmapCableCores.count(13), 1u);
    auto range = manager.mmapCableCores.equal_range(12);
    EXPECT_EQ(range.first->second.nId, 7);
    EXPECT_EQ(std::next(range.first)->second.nId, 8);
    EXPECT_EQ(std::next(range.first)->second.nSide, 1);
    EXPECT_EQ(manager.mapCoreCable.at(7), 12);
    EXPECT_EQ(manager.mapCoreItems.at(7).p3Color, (CPoint3{0, 1, 0}));
    EXPECT_EQ(manager.mapCoreItems.size(), 2u);
}

// With a single core the cable is drawn as a plain wire: name and id come from the core row,
// radius and colour from the cable row.
TEST(CableLibraryTest, SelectingOneCoreSetsTheWireTemplate) {
    CConnectionManage manager;
    manager.PutCableLib(CableRow(u"12", u"BVR", u"red", u"1*2.5"));
    manager.PutCableSubLib(CoreRow(u"7", u"blue", u"12", u"0"));
    manager.SelectLine(12);
    EXPECT_FLOAT_EQ(manager.lineTemplate.fRadius, 0.00625f);
    EXPECT_EQ(manager.lineTemplate.p3Color, (CPoint3{1, 0, 0}));  // the cable's colour, not the core's
    EXPECT_EQ(manager.lineTemplate.strLineName, u"7");
    EXPECT_EQ(manager.lineTemplate.nId, 7);
}

TEST(CableLibraryTest, SelectionsThatLeaveTheWireTemplate) {
    CConnectionManage manager;
    const CLineData defaults;
    EXPECT_EQ(manager.lineTemplate, defaults);
    manager.PutCableLib(CableRow(u"12", u"BVR", u"red", u"1*2.5"));
    manager.PutCableLib(CableRow(u"20", u"RVV", u"blue", u"2"));
    for (const char16_t* pszCore : {u"1", u"2", u"3"}) manager.PutCableSubLib(CoreRow(pszCore, u"green", u"20", u"0"));
    struct {
        const char* szWhy;
        int nId;
    } cases[] = {{"unknown id", 99}, {"a cable without cores", 12}, {"a cable of three cores", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        manager.SelectLine(c.nId);
        EXPECT_EQ(manager.lineTemplate, defaults);
    }
    // The cable of three cores is only prepared, with its cores at both ends.
    const CCableData& prepared = manager.cableTemplate;
    EXPECT_EQ(prepared.lineMain.strLineName, u"20");
    // The sheath is one and a half times as thick as a core: size "2" gives 0.005 + 2 * 0.0005 =
    // 0.006 for the core, and 0.006 * 1.5 = 0.009 for the sheath.
    EXPECT_FLOAT_EQ(prepared.lineMain.fRadius, 0.009f);
    ASSERT_EQ(prepared.vecSub1.size(), 3u);
    ASSERT_EQ(prepared.vecSub2.size(), 3u);
    EXPECT_EQ(prepared.vecSub1[2].strLineName, u"3");
    EXPECT_FLOAT_EQ(prepared.vecSub1[2].fRadius, 0.006f);
    // Cores of a prepared cable have their own colour, here green, and not the cable's blue.
    EXPECT_EQ(prepared.vecSub1[2].p3Color, (CPoint3{0, 1, 0}));
}

// When the cores have different sides, side 1 goes to the first end and sides 2 and 0 to the
// second. That differs from a cable whose cores all have side 0, where each core is in both lists.
TEST(CableLibraryTest, CoresOfAPreparedCableGoToTheirOwnEnd) {
    CConnectionManage manager;
    manager.PutCableLib(CableRow(u"30", u"RVV", u"blue", u"2"));
    manager.PutCableSubLib(CoreRow(u"1", u"green", u"30", u"1"));
    manager.PutCableSubLib(CoreRow(u"2", u"green", u"30", u"2"));
    manager.PutCableSubLib(CoreRow(u"3", u"green", u"30", u"0"));
    manager.SelectLine(30);
    const CCableData& prepared = manager.cableTemplate;
    ASSERT_EQ(prepared.vecSub1.size(), 1u);
    EXPECT_EQ(prepared.vecSub1[0].strLineName, u"1");
    ASSERT_EQ(prepared.vecSub2.size(), 2u);
    EXPECT_EQ(prepared.vecSub2[0].strLineName, u"2");
    EXPECT_EQ(prepared.vecSub2[1].strLineName, u"3");
}
