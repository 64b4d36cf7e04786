// CFieldRef against the in-process engine: walking, reading and writing.
#include <cmath>

#include "scene/FieldRef.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

// Members are initialised in the order they are declared, so the engine exists before the probe is
// parsed with it. The probe has a single node in n, three named children in kids and a text in s;
// the other fields used by the tests are not set here.
class FieldRefTest : public ::testing::Test {
protected:
    ComPtr<IVrmlEngine> pEngine = EngineWithLibrary();
    ComPtr<IVrmlNode> pProbe = FirstNode(pEngine,
                                         "Probe { n Transform { translation 1 2 3 }\n"
                                         "  kids [ DEF K0 Group {} DEF K1 Group {} DEF K2 Group {} ]\n"
                                         "  s \"text\" }");
};

std::vector<float> FloatsOf(const VARIANT& var, int n) {
    // The -99 filler shows up in a comparison when the helper writes fewer than n floats.
    std::vector<float> vec(static_cast<std::size_t>(n), -99.0f);
    g_FieldHelper.VariantToFloats(&var, vec.data(), n);
    return vec;
}

TEST_F(FieldRefTest, SelectStepsThroughNodeFieldsAndLists) {
    ASSERT_TRUE(pProbe);
    // A cursor holds either a node or a field, or nothing after a failed step. Started from a
    // node, it has no field yet.
    CFieldRef ref(pProbe);
    EXPECT_TRUE(ref.GetNode());
    EXPECT_FALSE(ref.GetField());

    ComVariant varPoint;
    // Select("n") leaves the cursor on the link field; the next Select goes through that field to
    // the Transform it holds and looks up translation there.
    EXPECT_EQ(CFieldRef(pProbe).Select(u"n").Select(u"translation").GetValue(&varPoint), S_OK);
    EXPECT_EQ(FloatsOf(varPoint, 3), (std::vector<float>{1, 2, 3}));

    // Children count from zero, so index 2 is the third child, K2. The cursor then stands on a
    // node again and GetField is empty.
    ComPtr<IVrmlNode> pChild = CFieldRef(pProbe).Select(u"kids").SelectChild(2).GetNode();
    EXPECT_EQ(NodeName(pChild), u"K2");
    EXPECT_FALSE(CFieldRef(pProbe).Select(u"kids").SelectChild(2).GetField());
}

// A failed step empties the cursor; every later step and every write then fails.
TEST_F(FieldRefTest, FailedStepsEmptyTheCursor) {
    ASSERT_TRUE(pProbe);
    // This probe leaves n unset, so a step through n finds no node to continue from.
    ComPtr<IVrmlNode> pEmptyLink = FirstNode(pEngine, "Probe {}");
    struct Case {
        const char* pszName;
        std::function<CFieldRef&(CFieldRef&)> walk;
        // The table holds a raw pointer; pProbe and pEmptyLink keep the nodes alive while it is
        // used.
        IVrmlNode* pStart;
    };
    const Case aCases[] = {
        {"unknown field", [](CFieldRef& r) -> CFieldRef& { return r.Select(u"nothing"); }, pProbe},
        {"through a field that is not SFNode",
         [](CFieldRef& r) -> CFieldRef& { return r.Select(u"s").Select(u"translation"); }, pProbe},
        {"through an empty SFNode", [](CFieldRef& r) -> CFieldRef& { return r.Select(u"n").Select(u"translation"); },
         pEmptyLink},
        {"unknown field of the held node", [](CFieldRef& r) -> CFieldRef& { return r.Select(u"n").Select(u"nothing"); },
         pProbe},
        {"SelectChild past the end", [](CFieldRef& r) -> CFieldRef& { return r.Select(u"kids").SelectChild(3); },
         pProbe},
        {"SelectChild -1", [](CFieldRef& r) -> CFieldRef& { return r.Select(u"kids").SelectChild(-1); }, pProbe},
        {"SelectChild on a node", [](CFieldRef& r) -> CFieldRef& { return r.SelectChild(0); }, pProbe},
        {"SelectChild on a field that is not MFNode",
         [](CFieldRef& r) -> CFieldRef& { return r.Select(u"n").SelectChild(0); }, pProbe},
        {"a step after a failed one",
         [](CFieldRef& r) -> CFieldRef& { return r.Select(u"nothing").Select(u"kids").SelectChild(0); }, pProbe},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        CFieldRef ref(c.pStart);
        CFieldRef& result = c.walk(ref);
        // Even a failed walk must return the same cursor, otherwise a chained call would work on
        // another object.
        EXPECT_EQ(&result, &ref);
        EXPECT_FALSE(ref.GetNode());
        EXPECT_FALSE(ref.GetField());
        // The output starts as an integer, so the type check below shows that a failed read leaves
        // the caller's VARIANT alone.
        ComVariant varOut(42);
        EXPECT_EQ(ref.GetValue(&varOut), E_FAIL);
        EXPECT_EQ(varOut.vt, VT_I4);
        EXPECT_EQ(ref.SetFloat(1.0f), E_FAIL);
        EXPECT_EQ(ref.SetInt(1), E_FAIL);
        EXPECT_EQ(ref.SetTime(1.0), E_FAIL);
        // Nothing in the test frees this raw BSTR, so the cursor is expected to take it over even
        // when the write fails.
        EXPECT_EQ(ref.SetString(SysAllocString(u"freed")), E_FAIL);
        EXPECT_EQ(ref.SetValue(ComVariant(1.0f)), E_FAIL);
        ComBstr bstrOut;
        EXPECT_EQ(ref.GetString(bstrOut.GetAddress()), E_FAIL);
    }
}

TEST_F(FieldRefTest, WritersNeedTheirFieldType) {
    ASSERT_TRUE(pProbe);
    ComVariant varPoint;
    // The helper answers 0 for success. The cases below capture varPoint by reference, so it must
    // outlive the table.
    ASSERT_EQ(g_FieldHelper.FloatsToVariant(&varPoint, std::vector<float>{4, 5, 6}.data(), 3), 0);
    struct Case {
        const char* pszName;
        const char16_t* pszField;
        std::function<HRESULT(CFieldRef&)> write;
        HRESULT hrExpected;
    };
    // The cases run in order on one probe and the values are read back afterwards. A refused write
    // must therefore leave the earlier value: SetFloat on i comes after SetInt(9) and i must still
    // be 9. A mismatched SetInt answers E_NOINTERFACE, while the other writers answer E_FAIL.
    const Case aCases[] = {
        {"SetInt on SFInt32", u"i", [](CFieldRef& r) { return r.SetInt(9); }, S_OK},
        {"SetInt on SFColor", u"c", [](CFieldRef& r) { return r.SetInt(0xFF8000); }, S_OK},
        {"SetInt on SFFloat", u"f", [](CFieldRef& r) { return r.SetInt(9); }, E_NOINTERFACE},
        {"SetFloat on SFFloat", u"f", [](CFieldRef& r) { return r.SetFloat(2.5f); }, S_OK},
        {"SetFloat on SFInt32", u"i", [](CFieldRef& r) { return r.SetFloat(2.5f); }, E_FAIL},
        {"SetTime on SFTime", u"t", [](CFieldRef& r) { return r.SetTime(12.25); }, S_OK},
        {"SetTime on SFFloat", u"f", [](CFieldRef& r) { return r.SetTime(12.25); }, E_FAIL},
        {"SetString on SFString", u"s", [](CFieldRef& r) { return r.SetString(SysAllocString(u"新")); }, S_OK},
        {"SetString on SFVec3f", u"v", [](CFieldRef& r) { return r.SetString(SysAllocString(u"x")); }, E_FAIL},
        {"SetString kept by the caller", u"s", [](CFieldRef& r) { return r.SetString(ComBstr(u"新")); }, S_OK},
        {"SetValue on SFVec3f", u"v", [&](CFieldRef& r) { return r.SetValue(varPoint); }, S_OK},
        {"SetValue taking a VARIANT over", u"v",
         [&](CFieldRef& r) {
             VARIANT var;
             // VariantCopy clears its target before copying, so the VARIANT has to be initialised
             // first. The lambda does not clear it after the call, because SetValue is expected to
             // take the contents over.
             VariantInit(&var);
             VariantCopy(&var, &varPoint);
             return r.SetValue(var);
         },
         S_OK},
        {"SetValue on MFNode", u"kids", [&](CFieldRef& r) { return r.SetValue(varPoint); }, E_FAIL},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Select moves the cursor, so each case starts from a fresh one on the probe.
        CFieldRef ref(pProbe);
        EXPECT_EQ(c.write(ref.Select(c.pszField)), c.hrExpected);
    }

    int nValue = 0;
    g_FieldHelper.AccessSFInt32(u"i", pProbe, &nValue, 1);
    EXPECT_EQ(nValue, 9);
    ComVariant varColor;
    CFieldRef(pProbe).Select(u"c").GetValue(&varColor);
    // 0xFF8000 splits into red 0xFF, green 0x80 and blue 0x00; divided by 255 that gives 1, about
    // 0.502 and 0.
    std::vector<float> vecColor = FloatsOf(varColor, 3);
    EXPECT_FLOAT_EQ(vecColor[0], 1.0f);
    EXPECT_NEAR(vecColor[1], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(vecColor[2], 0.0f);
    ComBstr bstrText;
    EXPECT_EQ(CFieldRef(pProbe).Select(u"s").GetString(bstrText.GetAddress()), S_OK);
    EXPECT_EQ(bstrText.Str(), u"新");
    ComVariant varRead;
    CFieldRef(pProbe).Select(u"v").GetValue(&varRead);
    EXPECT_EQ(FloatsOf(varRead, 3), (std::vector<float>{4, 5, 6}));
    // The time is read through its own interface, so this check does not depend on the cursor's
    // reading code.
    auto pTime = g_FieldHelper.GetField(pProbe, u"t").As<IVrmlSFTime>();
    double dTime = 0;
    pTime->Get(&dTime);
    EXPECT_EQ(dTime, 12.25);
}

TEST_F(FieldRefTest, GetValueOfListsAndSingleFields) {
    ASSERT_TRUE(pProbe);
    // An empty list leaves the VARIANT as it was.
    for (const char16_t* pszEmpty : {u"mv"}) {
        // The value 42 is a marker: the read succeeds on an empty list but must write nothing, so
        // both type and value have to survive.
        ComVariant varOut(42);
        EXPECT_EQ(CFieldRef(pProbe).Select(pszEmpty).GetValue(&varOut), S_OK);
        EXPECT_EQ(varOut.vt, VT_I4);
        EXPECT_EQ(varOut.lVal, 42);
    }
    ComPtr<IVrmlNode> pNoKids = FirstNode(pEngine, "Probe {}");
    ComVariant varUntouched(42);
    EXPECT_EQ(CFieldRef(pNoKids).Select(u"kids").GetValue(&varUntouched), S_OK);
    EXPECT_EQ(varUntouched.vt, VT_I4);

    ComVariant varKids;
    EXPECT_EQ(CFieldRef(pProbe).Select(u"kids").GetValue(&varKids), S_OK);
    ASSERT_EQ(varKids.vt, VT_ARRAY | VT_VARIANT);
    LONG nUpper = -1;
    SafeArrayGetUBound(varKids.parray, 1, &nUpper);
    // The upper bound is the last index and not the count: three children give 2.
    EXPECT_EQ(nUpper, 2);
    LONG nIndex = 1;
    ComVariant varKid;
    // SafeArrayGetElement hands out a copy with its own reference, which varKid releases. The
    // element is a plain IUnknown, so the node interface must be queried from it.
    SafeArrayGetElement(varKids.parray, &nIndex, static_cast<VARIANT*>(&varKid));
    ASSERT_EQ(varKid.vt, VT_UNKNOWN);
    ComPtr<IVrmlNode> pKid;
    QueryInterfaceAs(varKid.punkVal, pKid.ReleaseAndGetAddressOf());
    EXPECT_EQ(NodeName(pKid), u"K1");

    ComVariant varText;
    EXPECT_EQ(CFieldRef(pProbe).Select(u"s").GetValue(&varText), S_OK);
    ASSERT_EQ(varText.vt, VT_BSTR);
    EXPECT_EQ(BstrToU16(varText.bstrVal), u"text");
}

// Reads and writes give the engine's own code when it refuses; so does FindField when the
// lookup is refused, and the step that needed it empties the cursor.
TEST_F(FieldRefTest, EngineRefusalsComeBackAsTheEnginesCode) {
    ASSERT_TRUE(pProbe);
    // The code has the failure bit set and differs from E_FAIL and E_NOINTERFACE, so a result made
    // up by the cursor cannot be taken for the engine's.
    const HRESULT hrRefused = MakeHr(0x80041234u);
    struct Case {
        const char16_t* pszMethod;
        const char16_t* pszField;
        std::function<HRESULT(CFieldRef&)> call;
    };
    const Case aCases[] = {
        {u"IVrmlSFInt32::Set", u"i", [](CFieldRef& r) { return r.SetInt(1); }},
        {u"IVrmlSFColor::SetInt", u"c", [](CFieldRef& r) { return r.SetInt(0xFF); }},
        {u"IVrmlSFFloat::Set", u"f", [](CFieldRef& r) { return r.SetFloat(1.0f); }},
        {u"IVrmlSFTime::Set", u"t", [](CFieldRef& r) { return r.SetTime(1.0); }},
        {u"IVrmlSFString::Set", u"s", [](CFieldRef& r) { return r.SetString(SysAllocString(u"x")); }},
        {u"IVrmlSingleValue::SetValue", u"f", [](CFieldRef& r) { return r.SetValue(ComVariant(1.0f)); }},
        {u"IVrmlSFString::Get", u"s",
         [](CFieldRef& r) {
             ComBstr bstr;
             return r.GetString(bstr.GetAddress());
         }},
        {u"IVrmlSingleValue::GetValue", u"f",
         [](CFieldRef& r) {
             ComVariant var;
             return r.GetValue(&var);
         }},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(U16ToUtf8(c.pszMethod));
        CFieldRef ref(pProbe);
        // The field is looked up before the failure is armed, so the refusal meets the read or
        // write under test.
        ASSERT_TRUE(ref.Select(c.pszField).GetField());
        VrmlTestFailCall(pEngine, c.pszMethod, hrRefused, 1);
        EXPECT_EQ(c.call(ref), hrRefused);
        // A failure that was not used up would otherwise hit the next case.
        VrmlTestClearFailures(pEngine);
    }

    for (const char16_t* pszMethod : {u"IVrmlNode::GetFields", u"IVrmlFieldCollection::Item"}) {
        SCOPED_TRACE(U16ToUtf8(pszMethod));
        ComPtr<IVrmlField> pField;
        VrmlTestFailCall(pEngine, pszMethod, hrRefused, 1);
        EXPECT_EQ(CFieldRef::FindField(pProbe, u"n", pField.ReleaseAndGetAddressOf()), hrRefused);
        EXPECT_FALSE(pField);
        // The first failure was armed for one call and FindField used it up, so it is armed again
        // for the step.
        VrmlTestFailCall(pEngine, pszMethod, hrRefused, 1);
        CFieldRef ref(pProbe);
        ref.Select(u"n");
        EXPECT_FALSE(ref.GetNode());
        EXPECT_FALSE(ref.GetField());
        VrmlTestClearFailures(pEngine);
    }
}

TEST_F(FieldRefTest, StartsFromAFieldAndFindFieldChecksItsArguments) {
    ASSERT_TRUE(pProbe);
    ComPtr<IVrmlField> pLink = g_FieldHelper.GetField(pProbe, u"n");
    // Started from a field, the cursor is where Select("n") would have left it, so the next step
    // goes through the link to the Transform.
    CFieldRef ref(pLink.Get());
    EXPECT_FALSE(ref.GetNode());
    EXPECT_TRUE(ref.GetField());
    ComVariant varPoint;
    EXPECT_EQ(ref.Select(u"translation").GetValue(&varPoint), S_OK);
    EXPECT_EQ(FloatsOf(varPoint, 3), (std::vector<float>{1, 2, 3}));

    ComPtr<IVrmlField> pField;
    EXPECT_EQ(CFieldRef::FindField(nullptr, u"n", pField.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(CFieldRef::FindField(pProbe, u"", pField.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(CFieldRef::FindField(pProbe, u"n", nullptr), E_FAIL);
    // For an unknown name the test asks for some failure code, without fixing which one, unlike
    // the argument checks above.
    EXPECT_TRUE(FAILED(CFieldRef::FindField(pProbe, u"nothing", pField.ReleaseAndGetAddressOf())));
    EXPECT_EQ(CFieldRef::FindField(pProbe, u"n", pField.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(pField);

    ref.Clear();
    EXPECT_FALSE(ref.GetField());
}

}  // namespace
