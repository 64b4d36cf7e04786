// Calling automation members through DispInvoke and DispGetId.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/Dispatch.h"

namespace {

// Records what each call received.
class CDispatchRecorder : public ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Knows a single name, Width, with the id 7, and compares it with its case.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
        if (cNames != 1) return E_INVALIDARG;
        if (std::u16string(rgszNames[0]) == u"Width") {
            rgDispId[0] = 7;
            return S_OK;
        }
        rgDispId[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult, EXCEPINFO* pExcep,
                   UINT*) override {
        nId = id;
        nFlags = wFlags;
        // Each call replaces the record of the one before, so the tests look at the latest call
        // alone.
        vecArgs.clear();
        for (UINT i = 0; i < pParams->cArgs; ++i) vecArgs.emplace_back(pParams->rgvarg[i]);
        // With no named arguments both ends of the range are equal, which leaves the list empty.
        vecNamed.assign(pParams->rgdispidNamedArgs, pParams->rgdispidNamedArgs + pParams->cNamedArgs);
        // Id 99 plays the member that fails: it fills in the exception record and leaves the
        // result alone.
        if (id == 99) {
            pExcep->bstrDescription = SysAllocString(u"failed");  // freed by DispInvoke
            pExcep->scode = E_FAIL;
            return DISP_E_EXCEPTION;
        }
        // A caller that wants no result passes null here. Otherwise the new string belongs to the
        // caller, who has to free it.
        if (pResult) {
            pResult->vt = VT_BSTR;
            pResult->bstrVal = SysAllocString(u"answer");
        }
        return S_OK;
    }

    DISPID nId = 0;
    WORD nFlags = 0;
    std::vector<ComVariant> vecArgs;
    std::vector<DISPID> vecNamed;
};

TEST(DispatchTest, ArgumentsGoInReverseAndPutsNameTheirValue) {
    auto pDisp = MakeCom<CDispatchRecorder>();
    ComVariant args[] = {ComVariant(1), ComVariant(u"two"), ComVariant(3.0)};
    ComVariant result(u"old value");  // replaced, not leaked
    ASSERT_EQ(DispInvoke(pDisp.Get(), 5, DISPATCH_METHOD, args, 3, &result), S_OK);
    EXPECT_EQ(pDisp->nId, 5);
    ASSERT_EQ(pDisp->vecArgs.size(), 3u);
    // DISPPARAMS holds the last argument first: 1, "two", 3.0 arrive as 3.0, "two", 1. So index 0
    // is the double and index 2 the integer.
    EXPECT_EQ(pDisp->vecArgs[0].vt, VT_R8);
    EXPECT_EQ(pDisp->vecArgs[2].vt, VT_I4);
    EXPECT_TRUE(pDisp->vecNamed.empty());
    EXPECT_EQ(BstrToU16(result.bstrVal), u"answer");
    EXPECT_EQ(BstrToU16(args[1].bstrVal), u"two");  // the caller's arguments are untouched

    ASSERT_EQ(DispInvoke(pDisp.Get(), 6, DISPATCH_PROPERTYPUT, args, 1, nullptr), S_OK);
    EXPECT_EQ(pDisp->nFlags, DISPATCH_PROPERTYPUT);
    // Automation wants the new value of a property put passed as a named argument with the id
    // DISPID_PROPERTYPUT; a plain method call, as above, names none.
    ASSERT_EQ(pDisp->vecNamed.size(), 1u);
    EXPECT_EQ(pDisp->vecNamed[0], DISPID_PROPERTYPUT);

    ASSERT_EQ(DispInvoke(pDisp.Get(), 8, DISPATCH_PROPERTYGET, nullptr, 0, &result), S_OK);
    EXPECT_TRUE(pDisp->vecArgs.empty());
    EXPECT_EQ(DispInvoke(pDisp.Get(), 99, DISPATCH_METHOD, nullptr, 0, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(DispInvoke(nullptr, 1, DISPATCH_METHOD, nullptr, 0, nullptr), E_POINTER);
}

TEST(DispatchTest, NamesAreLookedUp) {
    auto pDisp = MakeCom<CDispatchRecorder>();
    DISPID id = 0;
    EXPECT_EQ(DispGetId(pDisp.Get(), u"Width", &id), S_OK);
    EXPECT_EQ(id, 7);
    // The object's own error code has to come through unchanged.
    EXPECT_EQ(DispGetId(pDisp.Get(), u"Height", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(DispGetId(pDisp.Get(), u"Width", nullptr), E_POINTER);
}

TEST(DispatchTest, ChangeTypeReadsAnObjectsValueProperty) {
    auto pDisp = MakeCom<CDispatchRecorder>();
    ComVariant obj;
    obj.vt = VT_DISPATCH;
    obj.pdispVal = pDisp.Get();
    // A VT_DISPATCH variant owns a reference to its object. The pointer was stored by hand, so the
    // count is raised by hand too; without it the variant's release would take the reference pDisp
    // holds.
    pDisp->AddRef();
    ComVariant text;
    // An object has no text of its own, so the conversion fetches its default property,
    // DISPID_VALUE, and the recorder replies "answer".
    ASSERT_EQ(VariantChangeType(&text, &obj, 0, VT_BSTR), S_OK);
    EXPECT_EQ(pDisp->nId, DISPID_VALUE);
    EXPECT_EQ(pDisp->nFlags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(BstrToU16(text.bstrVal), u"answer");
    // The flag forbids reading the default property, and then nothing is left to convert.
    EXPECT_EQ(VariantChangeType(&text, &obj, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
    ComVariant unk;
    // Asking for VT_UNKNOWN gives the object itself instead of its value, so identity is compared.
    ASSERT_EQ(VariantChangeType(&unk, &obj, 0, VT_UNKNOWN), S_OK);
    EXPECT_TRUE(IsSameObject(unk.punkVal, pDisp.Get()));
}

}  // namespace
