// g_FieldHelper against the in-process engine: typed field access and the float arrays.
#include <cmath>
#include <functional>

#include "scene/VrmlFieldHelper.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

// Fixture for the field accessors. The test framework builds a new object for each test, so a
// value written by one test never reaches another. pEngine is declared before pProbe because
// pProbe's initializer uses it, and members are destroyed in reverse, so the node is let go before
// the engine.
class VrmlFieldHelperTest : public ::testing::Test {
protected:
    ComPtr<IVrmlEngine> pEngine = EngineWithLibrary();
    // The tests compare against the values in this text, so a change here needs the same change
    // there: i is 7, s is "old", v is 1 2 3 and r is 0 1 0 1.5. Each test first asserts that a
    // node was found.
    ComPtr<IVrmlNode> pProbe = FirstNode(pEngine, "Probe { i 7 b TRUE s \"old\" v 1 2 3 r 0 1 0 1.5 }");
};

// Drops the HRESULT on purpose: a slot the conversion does not reach keeps -99, so an array that
// is too short shows up in the comparison itself. Two floats 1.25 and -2 read with n = 3 give
// {1.25, -2, -99}.
std::vector<float> FloatsOf(const VARIANT& var, int n) {
    std::vector<float> vec(static_cast<std::size_t>(n), -99.0f);
    g_FieldHelper.VariantToFloats(&var, vec.data(), n);
    return vec;
}

// Builds its input with the helper under test, so a test using it writes and reads through the
// same pair of conversions. FloatsToVariantTest checks the layout on its own with the SafeArray
// calls.
ComVariant FloatArray(std::vector<float> vec) {
    ComVariant var;
    g_FieldHelper.FloatsToVariant(&var, vec.data(), static_cast<int>(vec.size()));
    return var;
}

// The lookup is told no type, so it gives back whatever field has the name. A missing name and a
// null node both give an empty pointer and no error code, which is why the accessors answer E_FAIL
// to both.
TEST_F(VrmlFieldHelperTest, GetFieldFindsByNameOnly) {
    ASSERT_TRUE(pProbe);
    EXPECT_TRUE(g_FieldHelper.GetField(pProbe, u"v"));
    EXPECT_FALSE(g_FieldHelper.GetField(pProbe, u"nothing"));
    EXPECT_FALSE(g_FieldHelper.GetField(nullptr, u"v"));
}

// Each accessor on its own type reads and writes; on every other field, a missing name and an
// empty node it gives E_FAIL and leaves the caller's value as it was.
TEST_F(VrmlFieldHelperTest, TypedAccessorsAnswerTheirTypeOnly) {
    ASSERT_TRUE(pProbe);
    using Access = std::function<HRESULT(const char16_t* pszField, IVrmlNode* pNode, int bGet)>;
    // The lambdas below capture these three by reference. An accessor uses only one of them, yet
    // all three are checked after each round.
    int nValue = 0;
    ComBstr bstrValue;
    ComVariant varValue;
    struct Case {
        const char* pszName;
        const char16_t* pszRight;
        Access access;
    };
    const Case aCases[] = {
        {"SFInt32", u"i", [&](auto f, auto n, int g) { return g_FieldHelper.AccessSFInt32(f, n, &nValue, g); }},
        {"SFBool", u"b", [&](auto f, auto n, int g) { return g_FieldHelper.AccessSFBool(f, n, &nValue, g); }},
        {"SFString", u"s",
         [&](auto f, auto n, int g) {
             // The accessor takes a raw BSTR* and may put another string there. Detach gives up
             // ownership for the call and Attach takes back whatever pointer is there afterwards,
             // so the string has one owner throughout.
             BSTR bstr = bstrValue.Detach();
             HRESULT hr = g_FieldHelper.AccessSFString(f, n, &bstr, g);
             bstrValue.Attach(bstr);
             return hr;
         }},
        {"SFVec3f", u"v", [&](auto f, auto n, int g) { return g_FieldHelper.AccessSFVec3f(f, n, &varValue, g); }},
        {"SFRotation", u"r", [&](auto f, auto n, int g) { return g_FieldHelper.AccessSFRotation(f, n, &varValue, g); }},
    };
    // The first five are the right field for one case each, the other five for none. Each case
    // therefore makes nine wrong fields times two directions, 18 refused calls.
    const char16_t* apszAll[] = {u"i", u"b", u"s", u"v", u"r", u"c", u"f", u"n", u"t", u"kids"};

    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        for (const char16_t* pszField : apszAll) {
            // The u16string makes this a comparison of text; two char16_t pointers would be
            // compared by address.
            if (std::u16string(pszField) == c.pszRight) continue;
            // Set again for each field, so a value damaged in one round is not carried into the
            // next. The VARIANT starts as a VT_I4, so a float array read into it would change vt.
            nValue = 42;
            bstrValue = ComBstr(u"keep");
            varValue = ComVariant(42);
            EXPECT_EQ(c.access(pszField, pProbe, 1), E_FAIL) << U16ToUtf8(pszField);
            EXPECT_EQ(c.access(pszField, pProbe, 0), E_FAIL) << U16ToUtf8(pszField);
            EXPECT_EQ(nValue, 42);
            EXPECT_EQ(bstrValue.Str(), u"keep");
            EXPECT_EQ(varValue.vt, VT_I4);
        }
        EXPECT_EQ(c.access(u"nothing", pProbe, 1), E_FAIL);
        EXPECT_EQ(c.access(c.pszRight, nullptr, 1), E_FAIL);
        // The one call that must succeed. Without it an accessor that always gave E_FAIL would
        // pass everything above.
        EXPECT_EQ(c.access(c.pszRight, pProbe, 1), S_OK);
    }
}

TEST_F(VrmlFieldHelperTest, ReadsAndWritesTheValues) {
    ASSERT_TRUE(pProbe);
    int nValue = 0;
    EXPECT_EQ(g_FieldHelper.AccessSFInt32(u"i", pProbe, &nValue, 1), S_OK);
    EXPECT_EQ(nValue, 7);
    nValue = -12;
    EXPECT_EQ(g_FieldHelper.AccessSFInt32(u"i", pProbe, &nValue, 0), S_OK);
    // Cleared between the write and the read, so -12 can only come back from the node.
    nValue = 0;
    g_FieldHelper.AccessSFInt32(u"i", pProbe, &nValue, 1);
    EXPECT_EQ(nValue, -12);

    // The read starts from a BSTR that already holds text, and the caller frees the one string it
    // finds there afterwards.
    BSTR bstr = SysAllocString(u"replaced");
    EXPECT_EQ(g_FieldHelper.AccessSFString(u"s", pProbe, &bstr, 1), S_OK);
    EXPECT_EQ(BstrToU16(bstr), u"old");
    SysFreeString(bstr);
    // Text outside ASCII, so a narrowing conversion on the way in or out would show.
    bstr = SysAllocString(u"新的");
    EXPECT_EQ(g_FieldHelper.AccessSFString(u"s", pProbe, &bstr, 0), S_OK);
    EXPECT_EQ(BstrToU16(bstr), u"新的");  // still the caller's
    SysFreeString(bstr);
    // The pointer has just been freed and the next read takes it as in-out, so it must not go in
    // dangling.
    bstr = nullptr;
    g_FieldHelper.AccessSFString(u"s", pProbe, &bstr, 1);
    EXPECT_EQ(BstrToU16(bstr), u"新的");
    SysFreeString(bstr);

    ComVariant varPoint;
    EXPECT_EQ(g_FieldHelper.AccessSFVec3f(u"v", pProbe, &varPoint, 1), S_OK);
    EXPECT_EQ(FloatsOf(varPoint, 3), (std::vector<float>{1, 2, 3}));
    ComVariant varNew = FloatArray({4, 5, 6});
    EXPECT_EQ(g_FieldHelper.AccessSFVec3f(u"v", pProbe, &varNew, 0), S_OK);
    // varPoint still holds the array of the first read, so this also covers reading into a VARIANT
    // already in use.
    EXPECT_EQ(g_FieldHelper.AccessSFVec3f(u"v", pProbe, &varPoint, 1), S_OK);
    EXPECT_EQ(FloatsOf(varPoint, 3), (std::vector<float>{4, 5, 6}));

    ComVariant varRotation;
    EXPECT_EQ(g_FieldHelper.AccessSFRotation(u"r", pProbe, &varRotation, 1), S_OK);
    // A rotation is four floats, the axis x y z and then the angle.
    EXPECT_EQ(FloatsOf(varRotation, 4), (std::vector<float>{0, 1, 0, 1.5f}));
}

TEST_F(VrmlFieldHelperTest, BoolReadIsOneForAnyTrueValueAndWritePassesTheInt) {
    ASSERT_TRUE(pProbe);
    // 5 is true without being 1, so it tells a value passed through from one normalized to 1.
    int nValue = 5;
    EXPECT_EQ(g_FieldHelper.AccessSFBool(u"b", pProbe, &nValue, 0), S_OK);
    // Goes to the field's own interface, because the helper's read would turn the held 5 into 1
    // and hide what was stored.
    auto pBool = g_FieldHelper.GetField(pProbe, u"b").As<IVrmlSFBool>();
    ASSERT_TRUE(pBool);
    BOOL bHeld = 0;
    pBool->Get(&bHeld);
    EXPECT_EQ(bHeld, 5);  // the engine got 5 as it was
    nValue = 0;
    EXPECT_EQ(g_FieldHelper.AccessSFBool(u"b", pProbe, &nValue, 1), S_OK);
    EXPECT_EQ(nValue, 1);
    // nValue is 1 at this point, so the read has to store the 0 and cannot just leave the variable
    // alone.
    pBool->Set(0);
    EXPECT_EQ(g_FieldHelper.AccessSFBool(u"b", pProbe, &nValue, 1), S_OK);
    EXPECT_EQ(nValue, 0);
}

TEST_F(VrmlFieldHelperTest, Vec3fWriteOnARotationFieldWritesNothing) {
    ASSERT_TRUE(pProbe);
    // Three floats could fill the first three of the rotation's four, so E_FAIL alone would not
    // prove the field untouched. It is read back with the accessor of its own type.
    ComVariant varNew = FloatArray({9, 9, 9});
    EXPECT_EQ(g_FieldHelper.AccessSFVec3f(u"r", pProbe, &varNew, 0), E_FAIL);
    ComVariant varRotation;
    g_FieldHelper.AccessSFRotation(u"r", pProbe, &varRotation, 1);
    EXPECT_EQ(FloatsOf(varRotation, 4), (std::vector<float>{0, 1, 0, 1.5f}));
}

// Unlike the typed accessors, a field of another type gives E_NOINTERFACE here, the code of the
// interface request, and not E_FAIL. E_FAIL is left for a missing field or node.
TEST_F(VrmlFieldHelperTest, GetMFNodeGivesTheListOrTheRequestsFailure) {
    ASSERT_TRUE(pProbe);
    ComPtr<IVrmlMFNode> pList;
    EXPECT_EQ(g_FieldHelper.GetMFNode(u"kids", pProbe, pList.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(pList);
    EXPECT_EQ(g_FieldHelper.GetMFNode(u"n", pProbe, pList.ReleaseAndGetAddressOf()), E_NOINTERFACE);
    EXPECT_FALSE(pList);
    EXPECT_EQ(g_FieldHelper.GetMFNode(u"nothing", pProbe, pList.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(g_FieldHelper.GetMFNode(u"kids", nullptr, pList.ReleaseAndGetAddressOf()), E_FAIL);
}

// The engine's own code comes back from a get or set it refuses, and a read leaves the caller's
// value as it was, except a string read, which leaves the string empty. A lookup the engine
// refuses is a missing field.
TEST_F(VrmlFieldHelperTest, EngineRefusalsComeBackAsTheEnginesCode) {
    ASSERT_TRUE(pProbe);
    // Differs from E_FAIL, so the result tells a refused get or set from a refused lookup.
    const HRESULT hrRefused = MakeHr(0x80041234u);
    int nValue = 0;
    ComVariant varValue;
    ComVariant varPoint = FloatArray({4, 5, 6});
    ComVariant varRotation = FloatArray({0, 1, 0, 1});
    ComBstr bstrValue;
    // Attach takes back whatever the call left. After a refused read that is null, the state
    // bStringEmptied stands for; after a refused write it is still "keep".
    auto accessString = [&](int bGet) {
        BSTR bstr = bstrValue.Detach();
        HRESULT hr = g_FieldHelper.AccessSFString(u"s", pProbe, &bstr, bGet);
        bstrValue.Attach(bstr);
        return hr;
    };
    // Used for the two lookup refusals as well, since those happen before the field's type
    // matters.
    auto readInt = [&] { return g_FieldHelper.AccessSFInt32(u"i", pProbe, &nValue, 1); };
    struct Case {
        const char16_t* pszMethod;
        std::function<HRESULT()> access;
        HRESULT hrExpected;
        bool bStringEmptied;
    };
    const Case aCases[] = {
        {u"IVrmlSFInt32::Get", readInt, hrRefused, false},
        {u"IVrmlSFInt32::Set", [&] { return g_FieldHelper.AccessSFInt32(u"i", pProbe, &nValue, 0); }, hrRefused, false},
        {u"IVrmlSFBool::Get", [&] { return g_FieldHelper.AccessSFBool(u"b", pProbe, &nValue, 1); }, hrRefused, false},
        {u"IVrmlSFBool::Set", [&] { return g_FieldHelper.AccessSFBool(u"b", pProbe, &nValue, 0); }, hrRefused, false},
        {u"IVrmlSFVec3f::Get", [&] { return g_FieldHelper.AccessSFVec3f(u"v", pProbe, &varValue, 1); }, hrRefused,
         false},
        {u"IVrmlSFVec3f::Set", [&] { return g_FieldHelper.AccessSFVec3f(u"v", pProbe, &varPoint, 0); }, hrRefused,
         false},
        {u"IVrmlSFRotation::Get", [&] { return g_FieldHelper.AccessSFRotation(u"r", pProbe, &varValue, 1); }, hrRefused,
         false},
        {u"IVrmlSFRotation::Set", [&] { return g_FieldHelper.AccessSFRotation(u"r", pProbe, &varRotation, 0); },
         hrRefused, false},
        {u"IVrmlSFString::Get", [&] { return accessString(1); }, hrRefused, true},
        {u"IVrmlSFString::Set", [&] { return accessString(0); }, hrRefused, false},
        {u"IVrmlFieldCollection::Item", readInt, E_FAIL, false},
        {u"IVrmlNode::GetFields", readInt, E_FAIL, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(U16ToUtf8(c.pszMethod));
        nValue = 42;
        varValue = ComVariant(42);
        bstrValue = ComBstr(u"keep");
        VrmlTestFailCall(pEngine, c.pszMethod, hrRefused, 1);
        EXPECT_EQ(c.access(), c.hrExpected);
        // Cleared right after the call, so a refusal this case did not use up cannot hit the next
        // one.
        VrmlTestClearFailures(pEngine);
        EXPECT_EQ(nValue, 42);
        EXPECT_EQ(varValue.vt, VT_I4);
        if (c.bStringEmptied)
            EXPECT_EQ(bstrValue.Get(), nullptr);
        else
            EXPECT_EQ(bstrValue.Str(), u"keep");
    }
}

// ---------------------------------------------------------------------------------------------
// Float arrays

SAFEARRAY* ArrayOfR4(std::vector<float> vec) {
    // The caller owns the returned array and hands it to Holding.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(vec.size()));
    for (LONG i = 0; i < static_cast<LONG>(vec.size()); ++i) SafeArrayPutElement(psa, &i, &vec[i]);
    return psa;
}

SAFEARRAY* ArrayOfTexts(std::vector<std::u16string> vec) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(vec.size()));
    for (LONG i = 0; i < static_cast<LONG>(vec.size()); ++i) {
        // SafeArrayPutElement copies the VARIANT with its string, so this temporary may go at the
        // end of each pass.
        ComVariant var(vec[i]);
        SafeArrayPutElement(psa, &i, static_cast<VARIANT*>(&var));
    }
    return psa;
}

// Ownership of psa passes to the result. vt must name the element type the array was created with,
// as nothing here checks it.
ComVariant Holding(VARTYPE vt, SAFEARRAY* psa) {
    ComVariant var;
    var.vt = vt;
    var.parray = psa;
    return var;
}

TEST(VariantToFloatsTest, CopiesUntilTheFirstElementThatFails) {
    ComVariant varTwoR4 = Holding(VT_ARRAY | VT_R4, ArrayOfR4({1.25f, -2}));
    ComVariant varTexts = Holding(VT_ARRAY | VT_VARIANT, ArrayOfTexts({u"1.5", u"2", u"x"}));
    ComVariant varThree = FloatArray({7, 8, 9});
    // The two by-reference VARIANTs below only borrow varThree's array. Clearing a VT_BYREF
    // VARIANT frees nothing, so varThree stays the only owner and has to outlive them.
    SAFEARRAY* psaShared = varThree.parray;
    ComVariant varByRef;
    varByRef.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
    varByRef.pparray = &psaShared;
    ComVariant varNested;
    varNested.vt = VT_BYREF | VT_VARIANT;
    varNested.pvarVal = &varThree;
    ComVariant varPlainR4(3.5f);
    ComVariant varInts = Holding(VT_ARRAY | VT_I4, SafeArrayCreateVector(VT_I4, 0, 3));

    struct Case {
        const char* pszName;
        const VARIANT* pVar;
        int n;
        HRESULT hrExpected;
        std::vector<float> vecExpected;  // out after the call; -99 is untouched
    };
    // A null or unsuitable VARIANT is refused before anything is written, and an array of VT_I4
    // counts as unsuitable although VARIANT elements are converted one by one. In the texts row
    // 1.5 and 2 are stored, x fails with a type mismatch, and the third slot keeps -99. A count of
    // zero or less succeeds and copies nothing.
    const Case aCases[] = {
        {"no VARIANT", nullptr, 3, E_POINTER, {-99, -99, -99}},
        {"plain VT_R4", &varPlainR4, 3, E_INVALIDARG, {-99, -99, -99}},
        {"array of VT_I4", &varInts, 3, E_INVALIDARG, {-99, -99, -99}},
        {"two VT_R4 for three", &varTwoR4, 3, DISP_E_BADINDEX, {1.25f, -2, -99}},
        {"texts 1.5, 2 and x", &varTexts, 3, DISP_E_TYPEMISMATCH, {1.5f, 2, -99}},
        {"VARIANTs of VT_R4", &varThree, 3, S_OK, {7, 8, 9}},
        {"fewer than held", &varThree, 2, S_OK, {7, 8, -99}},
        {"array by reference", &varByRef, 3, S_OK, {7, 8, 9}},
        {"VARIANT by reference", &varNested, 3, S_OK, {7, 8, 9}},
        {"n = 0", &varThree, 0, S_OK, {-99, -99, -99}},
        {"n < 0", &varThree, -1, S_OK, {-99, -99, -99}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Three slots whatever n is, so a write beyond the count asked for is seen; no row may ask
        // for more than three.
        std::vector<float> vecOut(3, -99.0f);
        EXPECT_EQ(g_FieldHelper.VariantToFloats(c.pVar, vecOut.data(), c.n), c.hrExpected);
        EXPECT_EQ(vecOut, c.vecExpected);
    }
}

// The result is 0 or -1, not an HRESULT. n = 0 is valid and gives an empty array with upper bound
// -1, while a negative n or a null VARIANT gives -1 and leaves the target as it was.
TEST(FloatsToVariantTest, GivesAnArrayOfR4Variants) {
    const float afIn[] = {0.12000047f, -0.099998675f, 4.2f};
    for (int n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        ComVariant var;
        EXPECT_EQ(g_FieldHelper.FloatsToVariant(&var, afIn, n), 0);
        ASSERT_EQ(var.vt, VT_ARRAY | VT_VARIANT);
        // Start values that no pass expects, so a bounds call that fails cannot look right by
        // chance.
        LONG nLower = -1, nUpper = -2;
        SafeArrayGetLBound(var.parray, 1, &nLower);
        SafeArrayGetUBound(var.parray, 1, &nUpper);
        EXPECT_EQ(nLower, 0);
        EXPECT_EQ(nUpper, n - 1);
        for (LONG i = 0; i < n; ++i) {
            ComVariant varElement;
            SafeArrayGetElement(var.parray, &i, static_cast<VARIANT*>(&varElement));
            EXPECT_EQ(varElement.vt, VT_R4);
            EXPECT_EQ(varElement.fltVal, afIn[i]);  // bit for bit
        }
    }
    ComVariant varKept(7);
    EXPECT_EQ(g_FieldHelper.FloatsToVariant(&varKept, afIn, -1), -1);
    EXPECT_EQ(varKept.vt, VT_I4);
    EXPECT_EQ(g_FieldHelper.FloatsToVariant(nullptr, afIn, 3), -1);
}

// An array whose lower bound is not 0 is read from its first element, for VT_R4 and VT_VARIANT
// elements alike; asking for one more than it holds stops at the element past its end.
TEST(VariantToFloatsTest, ArraysWithAnotherLowerBoundReadFromTheirFirstElement) {
    for (LONG nLower : {1, -3, 7}) {
        SCOPED_TRACE(nLower);
        SAFEARRAY* psaR4 = SafeArrayCreateVector(VT_R4, nLower, 3);
        SAFEARRAY* psaVariants = SafeArrayCreateVector(VT_VARIANT, nLower, 3);
        for (LONG i = 0; i < 3; ++i) {
            // SafeArray indexes count from the lower bound: with -3 the elements are at -3, -2 and
            // -1.
            LONG nIndex = nLower + i;
            float fValue = 10.0f + static_cast<float>(i);
            SafeArrayPutElement(psaR4, &nIndex, &fValue);
            ComVariant varElement(20.0f + static_cast<float>(i));
            SafeArrayPutElement(psaVariants, &nIndex, static_cast<VARIANT*>(&varElement));
        }
        ComVariant varR4 = Holding(VT_ARRAY | VT_R4, psaR4);
        ComVariant varVariants = Holding(VT_ARRAY | VT_VARIANT, psaVariants);
        EXPECT_EQ(FloatsOf(varR4, 3), (std::vector<float>{10, 11, 12}));
        EXPECT_EQ(FloatsOf(varVariants, 3), (std::vector<float>{20, 21, 22}));
        std::vector<float> vecFour(4, -99.0f);
        // The fourth element would be at nLower + 3. For a lower bound of 7 that is index 10, one
        // past the upper bound 9, and the three floats before it are kept.
        EXPECT_EQ(g_FieldHelper.VariantToFloats(&varVariants, vecFour.data(), 4), DISP_E_BADINDEX);
        EXPECT_EQ(vecFour, (std::vector<float>{20, 21, 22, -99}));
    }
}

}  // namespace
