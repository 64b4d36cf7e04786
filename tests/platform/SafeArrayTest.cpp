// SAFEARRAY bounds, element types, locking, and arrays held by VARIANTs.
#include <gtest/gtest.h>

#include "platform/com/SafeArray.h"

namespace {

// An interface with no methods of its own. The tests need just an object whose identity and
// reference count they can watch.
struct ISafeArrayTestThing : IUnknown {
    static constexpr IID iid = MakeGuid("6A0F7C10-3333-4E2B-9C01-0000000000C1");
    using Base = IUnknown;
};
class CSafeArrayTestThing : public ComObject<ISafeArrayTestThing> {};

// Runs one script over vectors of differing shape: bounds, a write and read of the whole range,
// then the index just outside at either end.
TEST(SafeArrayTest, VectorBoundsAndIndexChecks) {
    // The shapes cover a lower bound other than 0, a single element, a range crossing zero (-2
    // with 5 elements is -2..2) and an empty vector.
    struct {
        LONG lLbound;
        ULONG cElements;
    } shapes[] = {{1, 3}, {0, 1}, {-2, 5}, {0, 0}};
    for (auto s : shapes) {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, s.lLbound, s.cElements);
        ASSERT_NE(psa, nullptr);
        // 99 is no bound of any shape here, so a call that answers S_OK without writing its result
        // is caught.
        LONG lb = 99, ub = 99;
        EXPECT_EQ(SafeArrayGetDim(psa), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(psa), sizeof(LONG));
        ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
        ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
        EXPECT_EQ(lb, s.lLbound);
        // The upper bound is inclusive. Lower bound 1 with 3 elements gives 3, and the empty
        // vector gives 0 + 0 - 1 = -1, one below its lower bound.
        EXPECT_EQ(ub, s.lLbound + LONG(s.cElements) - 1);
        // Dimensions are numbered from 1, so for a vector both 2 and 0 are out of range.
        EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lb), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);

        for (LONG i = s.lLbound; i < s.lLbound + LONG(s.cElements); ++i) {
            // The value depends on the index, so an element stored in the wrong slot shows up in
            // the read loop. For the shape {-2, 5} the stored values run from -20 to 20.
            LONG v = i * 10;
            ASSERT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK) << i;
        }
        for (LONG i = s.lLbound; i < s.lLbound + LONG(s.cElements); ++i) {
            LONG v = 0;
            ASSERT_EQ(SafeArrayGetElement(psa, &i, &v), S_OK);
            EXPECT_EQ(v, i * 10);
        }
        // For {1, 3} these are 0 and 4. For the empty vector they are -1 and 0, so even index 0
        // must be refused there.
        LONG outside[] = {s.lLbound - 1, s.lLbound + LONG(s.cElements)};
        for (LONG i : outside) {
            LONG v = 7;
            EXPECT_EQ(SafeArrayGetElement(psa, &i, &v), DISP_E_BADINDEX) << i;
            EXPECT_EQ(SafeArrayPutElement(psa, &i, &v), DISP_E_BADINDEX) << i;
            // A refused read leaves the caller's variable as it was.
            EXPECT_EQ(v, 7);
        }
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
}

// Each supported type must report back the type it was created with and the size of one element.
// BSTRs and interfaces are stored as pointers, so their size follows the platform, while VT_BOOL
// takes two bytes.
TEST(SafeArrayTest, ElementTypes) {
    struct {
        VARTYPE vt;
        UINT cb;
    } types[] = {{VT_VARIANT, sizeof(VARIANT)},
                 {VT_R4, 4},
                 {VT_R8, 8},
                 {VT_I2, 2},
                 {VT_I4, 4},
                 {VT_UI1, 1},
                 {VT_BOOL, 2},
                 {VT_BSTR, sizeof(BSTR)},
                 {VT_UNKNOWN, sizeof(void*)},
                 {VT_DISPATCH, sizeof(void*)}};
    for (auto t : types) {
        SAFEARRAY* psa = SafeArrayCreateVector(t.vt, 0, 2);
        ASSERT_NE(psa, nullptr) << t.vt;
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, t.vt);
        EXPECT_EQ(SafeArrayGetElemsize(psa), t.cb);
        SafeArrayDestroy(psa);
    }
    // An element type the array code does not support gives null instead of an array with a
    // guessed element size.
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 2), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_CY, 0, 2), nullptr);
    // 0x7FFFFFFF elements of 8 bytes come to 17179869176 bytes, more than a 32-bit size can hold.
    // The request has to fail rather than wrap to a small allocation.
    EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x7FFFFFFF), nullptr);  // too large
    // Destroying null succeeds and does nothing, so callers need no check of their own.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

// Follows one string through put, get and array copy, comparing pointers as well as text. Equal
// text at a different address proves a copy. A shared pointer would be freed twice, once by each
// owner.
TEST(SafeArrayTest, BstrAndVariantElementsAreDeepCopied) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 1, 2);
    ComBstr text(u"wire");
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, text.Get()), S_OK);  // the BSTR itself, not its address
    BSTR out = nullptr;
    // The string handed out is a new allocation that belongs to the caller, hence the
    // SysFreeString after it.
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    EXPECT_NE(out, text.Get());
    EXPECT_EQ(BstrToU16(out), u"wire");
    SysFreeString(out);
    BSTR* pData = nullptr;
    // The raw data starts at slot 0 whatever the lower bound, so index 1 is pData[0] and index 2
    // is pData[1]. Access also locks the array, and without the matching SafeArrayUnaccessData the
    // destroy further down would be refused.
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&pData)), S_OK);
    EXPECT_NE(pData[0], text.Get());
    // An element never written is a null BSTR.
    EXPECT_EQ(pData[1], nullptr);
    SafeArrayUnaccessData(psa);
    ASSERT_EQ(SafeArrayPutElement(psa, &i, nullptr), S_OK);  // the old copy is freed
    i = 2;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, text.Get()), S_OK);

    SAFEARRAY* pCopy = nullptr;
    // At this point index 1 is null again and index 2 holds text, so the copy has to deal with
    // both kinds of element.
    ASSERT_EQ(SafeArrayCopy(psa, &pCopy), S_OK);
    ASSERT_NE(pCopy, nullptr);
    ASSERT_EQ(SafeArrayGetElement(pCopy, &i, &out), S_OK);
    EXPECT_EQ(BstrToU16(out), u"wire");
    SysFreeString(out);
    EXPECT_NE(static_cast<BSTR*>(pCopy->pvData)[1], static_cast<BSTR*>(psa->pvData)[1]);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(pCopy), S_OK);

    SAFEARRAY* pVars = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ComVariant v(u"inside");
    i = 0;
    // For VT_VARIANT the address of the value is passed, unlike a BSTR, which is itself the
    // pointer.
    ASSERT_EQ(SafeArrayPutElement(pVars, &i, &v), S_OK);
    // Nothing valid is in here before the call, so SafeArrayGetElement has to overwrite it without
    // clearing it first.
    VARIANT got;
    ASSERT_EQ(SafeArrayGetElement(pVars, &i, &got), S_OK);
    EXPECT_EQ(got.vt, VT_BSTR);
    EXPECT_NE(got.bstrVal, v.bstrVal);
    // Three separate strings exist now: the one in v, the array's copy and the caller's copy.
    EXPECT_NE(got.bstrVal, static_cast<VARIANT*>(pVars->pvData)[0].bstrVal);
    VariantClear(&got);
    SafeArrayDestroy(pVars);
}

// Counts references through put, copy and get. The object starts at 1, the put makes it 2, the
// array copy 3 and the get 4. Releasing pOut and destroying both arrays brings it back to 1.
TEST(SafeArrayTest, InterfaceElementsAreReferences) {
    LONG nStart = ComLiveObjectCount();
    {
        auto pThing = MakeCom<CSafeArrayTestThing>();
        // The second slot stays null, so copying and destroying must skip empty interface
        // elements.
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
        LONG i = 0;
        // As with a BSTR, the interface pointer itself is passed, not the address of a variable
        // holding it.
        ASSERT_EQ(SafeArrayPutElement(psa, &i, static_cast<IUnknown*>(pThing.Get())), S_OK);
        EXPECT_EQ(pThing->RefCount(), 2u);
        SAFEARRAY* pCopy = nullptr;
        ASSERT_EQ(SafeArrayCopy(psa, &pCopy), S_OK);
        EXPECT_EQ(pThing->RefCount(), 3u);
        IUnknown* pOut = nullptr;
        ASSERT_EQ(SafeArrayGetElement(pCopy, &i, &pOut), S_OK);
        EXPECT_TRUE(IsSameObject(pOut, pThing.Get()));
        pOut->Release();
        SafeArrayDestroy(pCopy);
        SafeArrayDestroy(psa);
        EXPECT_EQ(pThing->RefCount(), 1u);
    }
    // Compared after the inner scope, since pThing keeps its object alive until there.
    EXPECT_EQ(ComLiveObjectCount(), nStart);
}

// Replacing an element must take a reference to the new object and drop the one held on the old. A
// missed release shows in the counts at once and in the live object total at the end.
TEST(SafeArrayTest, PutElementOverAnInterfaceReleasesTheOldOne) {
    LONG nStart = ComLiveObjectCount();
    {
        auto pOld = MakeCom<CSafeArrayTestThing>();
        auto pNew = MakeCom<CSafeArrayTestThing>();
        for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
            SCOPED_TRACE(vt);
            SAFEARRAY* psa = SafeArrayCreateVector(vt, 3, 1);  // a lower bound other than 0
            // With lower bound 3 and one element, 3 is the sole valid index and maps to slot 0.
            LONG i = 3;
            ASSERT_EQ(SafeArrayPutElement(psa, &i, static_cast<IUnknown*>(pOld.Get())), S_OK);
            EXPECT_EQ(pOld->RefCount(), 2u);
            ASSERT_EQ(SafeArrayPutElement(psa, &i, static_cast<IUnknown*>(pNew.Get())), S_OK);
            EXPECT_EQ(pOld->RefCount(), 1u);
            EXPECT_EQ(pNew->RefCount(), 2u);
            // One reference is taken and one dropped, so the count stays at 2.
            ASSERT_EQ(SafeArrayPutElement(psa, &i, static_cast<IUnknown*>(pNew.Get())), S_OK);  // itself again
            EXPECT_EQ(pNew->RefCount(), 2u);
            // Storing null empties the slot, so the destroy below has nothing left to release.
            ASSERT_EQ(SafeArrayPutElement(psa, &i, nullptr), S_OK);
            EXPECT_EQ(pNew->RefCount(), 1u);
            SafeArrayDestroy(psa);
        }
    }
    EXPECT_EQ(ComLiveObjectCount(), nStart);
}

// SafeArrayAccessData counts as a lock just as SafeArrayLock does, so two releases are needed
// before the array can go.
TEST(SafeArrayTest, DestroyIsRefusedWhileLocked) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R4, 0, 3);
    void* pv = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &pv), S_OK);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(psa->cLocks, 2u);
    // Written through the raw pointer and read back after two refused destroys, which proves that
    // a refusal leaves the data intact.
    static_cast<float*>(pv)[2] = 0.5f;
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // The count must stop at 0. If it wrapped around, the array would look locked and the last
    // destroy would fail.
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);  // not locked any more
    LONG i = 2;
    float f = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, &i, &f), S_OK);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, TwoDimensions) {
    // A bound gives the element count first, then the lower bound.
    SAFEARRAYBOUND bounds[] = {{2, 1}, {3, 0}};  // leftmost first: [1..2][0..2]
    SAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(psa, nullptr);
    LONG lb, ub;
    // Dimension 1 is the leftmost, the same order as in the bounds array.
    SafeArrayGetLBound(psa, 1, &lb);
    SafeArrayGetUBound(psa, 1, &ub);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 2);
    SafeArrayGetLBound(psa, 2, &lb);
    SafeArrayGetUBound(psa, 2, &ub);
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(ub, 2);
    // Indices come rightmost dimension first.
    for (LONG a = 1; a <= 2; ++a)
        for (LONG b = 0; b <= 2; ++b) {
            // For a = 1 and b = 2 the indices are {2, 1} and the value is 12, so the digits of a
            // value name its position.
            LONG idx[] = {b, a};
            SHORT v = SHORT(a * 10 + b);
            ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
        }
    LONG idx[] = {2, 2};
    SHORT v = 0;
    ASSERT_EQ(SafeArrayGetElement(psa, idx, &v), S_OK);
    EXPECT_EQ(v, 22);
    // 3 is past the upper bound 2 of the rightmost dimension, while 1 is valid for the leftmost.
    LONG bad[] = {3, 1};
    EXPECT_EQ(SafeArrayGetElement(psa, bad, &v), DISP_E_BADINDEX);
    SafeArrayDestroy(psa);
}

// A VARIANT that holds an array by value owns it. Copying has to duplicate the array and what its
// elements own, and clearing has to free all of it.
TEST(VariantArrayTest, ArraysHeldByValueAreClearedAndCopiedDeeply) {
    // VT_ARRAY | VT_VARIANT with a BSTR inside.
    ComVariant held;
    held.vt = VT_ARRAY | VT_VARIANT;
    // Setting the fields directly hands the array to held, whose destructor then destroys it.
    held.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ComVariant text(u"deep");
    LONG i = 1;
    SafeArrayPutElement(held.parray, &i, &text);

    ComVariant copy(held);
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
    // Were the pointer shared, both destructors would destroy the same array.
    ASSERT_NE(copy.parray, held.parray);
    VARIANT* pHeld = static_cast<VARIANT*>(held.parray->pvData);
    VARIANT* pCopy = static_cast<VARIANT*>(copy.parray->pvData);
    // A new array alone is not enough: the string inside the element needs its own copy too.
    EXPECT_NE(pHeld[1].bstrVal, pCopy[1].bstrVal);
    EXPECT_EQ(BstrToU16(pCopy[1].bstrVal), u"deep");

    // VT_ARRAY | VT_R4.
    ComVariant floats;
    floats.vt = VT_ARRAY | VT_R4;
    floats.parray = SafeArrayCreateVector(VT_R4, 1, 3);
    float f = 1.5f;
    // The last index of the bounds 1..3. The copy must keep the lower bound for the read below to
    // find the element.
    i = 3;
    SafeArrayPutElement(floats.parray, &i, &f);
    ComVariant floatsCopy = floats;
    ASSERT_NE(floatsCopy.parray, floats.parray);
    float g = 0;
    SafeArrayGetElement(floatsCopy.parray, &i, &g);
    EXPECT_EQ(g, 1.5f);
    // An array does not convert to a single number, and the failed conversion leaves the variant
    // holding its array.
    EXPECT_EQ(floatsCopy.ChangeType(VT_R4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(floatsCopy.vt, VT_ARRAY | VT_R4);
    // Cleared here: the leak check sees anything left behind.
}

// With VT_BYREF the variant stores the address of the variable psa, not the array, so copying it
// copies an address and clearing it frees nothing.
TEST(VariantArrayTest, ByReferenceArrayOwnsNothing) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG i = 0;
    ComBstr text(u"kept");
    SafeArrayPutElement(psa, &i, text.Get());

    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_ARRAY | VT_BSTR;
    ref.pparray = &psa;
    VARIANT refCopy;
    VariantInit(&refCopy);
    ASSERT_EQ(VariantCopy(&refCopy, &ref), S_OK);
    EXPECT_EQ(refCopy.pparray, &psa);
    EXPECT_EQ(VariantClear(&refCopy), S_OK);
    EXPECT_EQ(VariantClear(&ref), S_OK);

    // The array is whole: its element still reads.
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    EXPECT_EQ(BstrToU16(out), u"kept");
    SysFreeString(out);

    // Following the reference copies the array.
    ref.vt = VT_BYREF | VT_ARRAY | VT_BSTR;
    // Set up again because the clear above emptied ref.
    ref.pparray = &psa;
    ComVariant value;
    ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
    EXPECT_EQ(value.vt, VT_ARRAY | VT_BSTR);
    EXPECT_NE(value.parray, psa);
    // value has its own array, which its destructor frees later, so psa can be destroyed first.
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(VariantArrayTest, ClearingALockedArrayIsRefused) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    SafeArrayLock(v.parray);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    // The variant must keep its type and pointer after the refusal. Otherwise the array could no
    // longer be reached to unlock and free it.
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    SafeArrayUnlock(v.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace
