/*
 * Carries out late-bound calls on the control. InvokeMember picks a member from the type library
 * by id and flags, converts the caller's arguments to the declared types and calls the entry of
 * kBindings at the same index. The table and the library must therefore list the same members in
 * the same order, which BindingsMatch checks. Converted arguments live in CArguments for the
 * length of one call, and a result reaches the caller only if the call succeeds.
 */
#include "server/WirebayDispatch.h"

#include <cstring>
#include <string_view>

#include "server/TypeInfo.h"

namespace {

// Calls one operation with its arguments changed to their declared types, first argument first.
using MemberCall = HRESULT (*)(CWirebayMain& control, VARIANT* pArgs, VARIANT* pResult);

struct CMemberBinding {
    const char16_t* pszName;
    EInvokeKind eKind;
    MemberCall pfnCall;
};

using BstrReader = HRESULT (CWirebayMain::*)(BSTR*);

HRESULT ReadBstr(CWirebayMain& control, BstrReader pfnRead, VARIANT* pResult) {
    BSTR bstr = nullptr;
    HRESULT hr = (control.*pfnRead)(&bstr);
    // The type is set even when the reader fails, so that InvokeMember's VariantClear frees any
    // string it returned. A null string is a valid empty BSTR.
    pResult->vt = VT_BSTR;
    pResult->bstrVal = bstr;
    return hr;
}

HRESULT ReadVersion(CWirebayMain& control, VARIANT* pResult) {
    CHAR c = 0;
    HRESULT hr = control.get_Version(&c);
    pResult->vt = VT_I1;
    pResult->cVal = c;
    return hr;
}

HRESULT ReadWebPort(CWirebayMain& control, VARIANT* pResult) {
    LONG n = 0;
    HRESULT hr = control.get_WebPort(&n);
    pResult->vt = VT_I4;
    pResult->lVal = n;
    return hr;
}

constexpr EInvokeKind M = EInvokeKind::Method;
constexpr EInvokeKind G = EInvokeKind::PropertyGet;
constexpr EInvokeKind P = EInvokeKind::PropertyPut;
using C = CWirebayMain;

// The position of an entry is its link to the type library, so an entry must not be moved, added
// or removed here alone. Each lambda reads a field of the VARIANT union without looking at vt;
// that is right only because ConvertArguments has already brought the argument to the type the
// library declares. A parameter's type must therefore be changed in both places.
constexpr CMemberBinding kBindings[] = {
    {u"putEngineDisp", M, [](C& c, VARIANT* a, VARIANT*) { return c.putEngineDisp(a[0].pdispVal); }},
    {u"InitFunc", M, [](C& c, VARIANT* a, VARIANT*) { return c.InitFunc(a[0].lVal, a[1].lVal); }},
    {u"InitProto", M, [](C& c, VARIANT* a, VARIANT*) { return c.InitProto(a[0].bstrVal); }},
    {u"MouseMove", M,
     [](C& c, VARIANT* a, VARIANT*) { return c.MouseMove(a[0].iVal, a[1].iVal, a[2].lVal, a[3].lVal); }},
    {u"MouseDown", M,
     [](C& c, VARIANT* a, VARIANT*) { return c.MouseDown(a[0].iVal, a[1].iVal, a[2].lVal, a[3].lVal); }},
    {u"PutCurPath", M, [](C& c, VARIANT* a, VARIANT*) { return c.PutCurPath(a[0].bstrVal, a[1].bstrVal); }},
    {u"SaveAssemble", M, [](C& c, VARIANT* a, VARIANT*) { return c.SaveAssemble(a[0].bstrVal); }},
    {u"DelElementSelected", M, [](C& c, VARIANT*, VARIANT*) { return c.DelElementSelected(); }},
    {u"DragElementFromList", M,
     [](C& c, VARIANT* a, VARIANT*) {
         return c.DragElementFromList(a[0].bstrVal, a[1].bstrVal, a[2].lVal, a[3].lVal);
     }},
    {u"PutCableSubLib", M, [](C& c, VARIANT* a, VARIANT*) { return c.PutCableSubLib(a[0]); }},
    {u"SelectLine", M, [](C& c, VARIANT* a, VARIANT*) { return c.SelectLine(a[0].lVal); }},
    {u"ReadConnections", M, [](C& c, VARIANT*, VARIANT*) { return c.ReadConnections(); }},
    {u"SaveConnections", M, [](C& c, VARIANT*, VARIANT*) { return c.SaveConnections(); }},
    {u"KeyDown", M, [](C& c, VARIANT* a, VARIANT*) { return c.KeyDown(a[0].cVal); }},
    {u"FileName", G, [](C& c, VARIANT*, VARIANT* r) { return ReadBstr(c, &C::get_FileName, r); }},
    {u"FileName", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_FileName(a[0].bstrVal); }},
    {u"PutCableLib", M, [](C& c, VARIANT* a, VARIANT*) { return c.PutCableLib(a[0]); }},
    {u"UserID", G, [](C& c, VARIANT*, VARIANT* r) { return ReadBstr(c, &C::get_UserID, r); }},
    {u"UserID", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_UserID(a[0].bstrVal); }},
    {u"WebRoot", G, [](C& c, VARIANT*, VARIANT* r) { return ReadBstr(c, &C::get_WebRoot, r); }},
    {u"WebRoot", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_WebRoot(a[0].bstrVal); }},
    {u"Version", G, [](C& c, VARIANT*, VARIANT* r) { return ReadVersion(c, r); }},
    {u"Version", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_Version(a[0].cVal); }},
    {u"WebServer", G, [](C& c, VARIANT*, VARIANT* r) { return ReadBstr(c, &C::get_WebServer, r); }},
    {u"WebServer", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_WebServer(a[0].bstrVal); }},
    {u"WebPort", G, [](C& c, VARIANT*, VARIANT* r) { return ReadWebPort(c, r); }},
    {u"WebPort", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_WebPort(a[0].lVal); }},
    {u"SwitchToConnection", M, [](C& c, VARIANT*, VARIANT*) { return c.SwitchToConnection(); }},
    {u"ValidateFinally", M, [](C& c, VARIANT*, VARIANT*) { return c.ValidateFinally(); }},
    {u"SwitchToControlLogic", M, [](C& c, VARIANT*, VARIANT*) { return c.SwitchToControlLogic(); }},
    {u"setOperationMode", M, [](C& c, VARIANT* a, VARIANT*) { return c.setOperationMode(a[0].iVal); }},
    {u"SetElementElectricInfo", M,
     [](C& c, VARIANT* a, VARIANT*) {
         // The library has to declare one string followed by four floats here; with any other type
         // the lambda would read the wrong union field.
         return c.SetElementElectricInfo(a[0].bstrVal, a[1].fltVal, a[2].fltVal, a[3].fltVal, a[4].fltVal);
     }},
    {u"PageID", G, [](C& c, VARIANT*, VARIANT* r) { return ReadBstr(c, &C::get_PageID, r); }},
    {u"PageID", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_PageID(a[0].bstrVal); }},
    {u"UserType", G, [](C& c, VARIANT*, VARIANT* r) { return ReadBstr(c, &C::get_UserType, r); }},
    {u"UserType", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_UserType(a[0].bstrVal); }},
    {u"DelAddedMeter", M, [](C& c, VARIANT*, VARIANT*) { return c.DelAddedMeter(); }},
    {u"SetV", M, [](C& c, VARIANT* a, VARIANT*) { return c.SetV(a[0].fltVal); }},
    {u"AddMeter", M,
     [](C& c, VARIANT* a, VARIANT*) { return c.AddMeter(a[0].bstrVal, a[1].lVal, a[2].lVal, a[3].iVal); }},
    {u"SaveName", G, [](C& c, VARIANT*, VARIANT* r) { return ReadBstr(c, &C::get_SaveName, r); }},
    {u"SaveName", P, [](C& c, VARIANT* a, VARIANT*) { return c.put_SaveName(a[0].bstrVal); }},
    {u"getThroughBoard", M, [](C& c, VARIANT*, VARIANT*) { return c.getThroughBoard(); }},
    {u"DeleteWeld", M, [](C& c, VARIANT*, VARIANT*) { return c.DeleteWeld(); }},
    {u"AutoCreateWeldNode", M, [](C& c, VARIANT*, VARIANT*) { return c.AutoCreateWeldNode(); }},
};
constexpr int BINDING_COUNT = static_cast<int>(sizeof(kBindings) / sizeof(kBindings[0]));

// The converted arguments of one call, freed with it.
struct CArguments {
    VARIANT v[TYPELIB_MAX_PARAMS];
    // Every slot is initialised up front, so the destructor can clear them all, including those
    // not reached when a conversion fails.
    CArguments() {
        for (VARIANT& a : v) VariantInit(&a);
    }
    ~CArguments() {
        for (VARIANT& a : v) VariantClear(&a);
    }
    // A copy would share the strings and objects held by the variants, and both destructors would
    // free them.
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;
};

// The member that the flags ask for; -1 for none.
int SelectMember(const CTypeLibInterface& itf, DISPID id, WORD wFlags) {
    // A write is decided first and does not fall back to another kind.
    if (wFlags & DISPATCH_PROPERTYPUT) return FindMemberIndex(itf, id, EInvokeKind::PropertyPut);
    if (wFlags & DISPATCH_PROPERTYPUTREF) return -1;  // no member takes an object by reference
    int nIndex = -1;
    // Script callers often pass the method and property-get flags together, because the syntax
    // does not tell them apart. The method is tried first, then the reader.
    if (wFlags & DISPATCH_METHOD) nIndex = FindMemberIndex(itf, id, EInvokeKind::Method);
    if (nIndex < 0 && (wFlags & DISPATCH_PROPERTYGET)) nIndex = FindMemberIndex(itf, id, EInvokeKind::PropertyGet);
    return nIndex;
}

// Fills rgnSlot with the rgvarg index of each argument position. Positional arguments come
// last in rgvarg, first argument last; named ones first, in the order of rgdispidNamedArgs.
HRESULT PlaceArguments(const CTypeLibMember& member, const DISPPARAMS& params, int* rgnSlot, UINT* puArgErr) {
    // The caller must have checked that cArgs equals the member's parameter count and that cNamed
    // does not exceed cArgs. Otherwise the subtraction below could wrap or rgnSlot could be
    // overrun.
    const UINT cArgs = params.cArgs, cNamed = params.cNamedArgs;
    if (member.eKind == EInvokeKind::PropertyPut) {
        // By automation's convention, the new value of a property comes as a single argument named
        // DISPID_PROPERTYPUT, so it stands at index 0.
        if (cNamed != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
        rgnSlot[0] = 0;
        return S_OK;
    }
    const UINT cPositional = cArgs - cNamed;
    for (int p = 0; p < member.nParams; ++p) rgnSlot[p] = -1;
    // With four arguments, the last of them named with id 3, the three positional ones give slots
    // 0, 1 and 2 the indexes 3, 2 and 1; the named one then gives slot 3 the index 0.
    for (UINT p = 0; p < cPositional; ++p) rgnSlot[p] = static_cast<int>(cArgs - 1 - p);
    for (UINT k = 0; k < cNamed; ++k) {
        DISPID id = params.rgdispidNamedArgs[k];
        // An id out of range, or one whose slot is already taken, is refused. As the counts agree,
        // refusing duplicates also ensures that no slot is left at -1.
        if (id < 0 || id >= member.nParams || rgnSlot[id] >= 0) {
            if (puArgErr) *puArgErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        rgnSlot[id] = static_cast<int>(k);
    }
    return S_OK;
}

HRESULT ConvertArgument(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    // A parameter declared as VARIANT keeps whatever type the caller sent, with a by-reference
    // value copied out. Other parameters are coerced, so a short passed for a long is widened.
    if (vt == VT_VARIANT) return VariantCopyInd(&out, &src);
    return VariantChangeType(&out, &src, 0, vt);
}

HRESULT ConvertArguments(const CTypeLibMember& member, const DISPPARAMS& params, CArguments& args, UINT* puArgErr) {
    int rgnSlot[TYPELIB_MAX_PARAMS] = {};
    HRESULT hr = PlaceArguments(member, params, rgnSlot, puArgErr);
    if (FAILED(hr)) return hr;
    for (int p = 0; p < member.nParams; ++p) {
        hr = ConvertArgument(params.rgvarg[rgnSlot[p]], member.params[p].vt, args.v[p]);
        if (FAILED(hr)) {
            // The error position is an index into rgvarg, not the parameter's number: if the first
            // of four positional arguments does not convert, 3 is reported.
            if (puArgErr) *puArgErr = static_cast<UINT>(rgnSlot[p]);
            return hr;
        }
    }
    return S_OK;
}

bool ParamsWellFormed(const DISPPARAMS& params) {
    if (params.cArgs && !params.rgvarg) return false;
    // PlaceArguments subtracts these unsigned counts, so more named arguments than arguments would
    // wrap to a huge number.
    if (params.cNamedArgs > params.cArgs) return false;
    return params.cNamedArgs == 0 || params.rgdispidNamedArgs;
}

}  // namespace

// InvokeMember relies on this match without testing it in full. Names are compared exactly, case
// included, although callers' names are matched without regard to case.
bool BindingsMatch(const CTypeLibInterface& itf) {
    if (itf.nMembers != BINDING_COUNT) return false;
    for (int i = 0; i < BINDING_COUNT; ++i) {
        const CTypeLibMember& m = itf.pMembers[i];
        if (std::u16string_view(m.pszName) != kBindings[i].pszName) return false;
        // The parameter limit keeps the fixed arrays in CArguments and ConvertArguments from being
        // overrun.
        if (m.eKind != kBindings[i].eKind || m.nParams > TYPELIB_MAX_PARAMS) return false;
    }
    return true;
}

HRESULT InvokeMember(CWirebayMain& control, const CTypeLibInterface& itf, DISPID dispIdMember, REFIID riid, WORD wFlags,
                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    // Done before any check, so that each failure below leaves the caller an empty result.
    if (pVarResult) VariantInit(pVarResult);
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!pDispParams || !ParamsWellFormed(*pDispParams)) return E_INVALIDARG;
    int nIndex = SelectMember(itf, dispIdMember, wFlags);
    if (nIndex < 0 || nIndex >= BINDING_COUNT) return DISP_E_MEMBERNOTFOUND;
    const CTypeLibMember& member = itf.pMembers[nIndex];
    // There are no optional arguments: a call with too few or too many is refused before anything
    // is converted.
    if (pDispParams->cArgs != static_cast<UINT>(member.nParams)) return DISP_E_BADPARAMCOUNT;

    // The arguments are freed when this function returns, so a control method that keeps a string
    // or object needs its own copy or reference.
    CArguments args;
    HRESULT hr = ConvertArguments(member, *pDispParams, args, puArgErr);
    if (FAILED(hr)) return hr;

    // The result goes into a local first, so that a caller who passed no result pointer can still
    // call a reader.
    VARIANT varResult;
    VariantInit(&varResult);
    hr = kBindings[nIndex].pfnCall(control, args.v, &varResult);
    if (FAILED(hr)) {
        VariantClear(&varResult);
        if (pExcepInfo) {
            // Zeroing leaves the description strings null, so the caller has nothing to free. The
            // member's own error travels in scode, while the call itself answers DISP_E_EXCEPTION.
            std::memset(pExcepInfo, 0, sizeof(*pExcepInfo));
            pExcepInfo->scode = hr;
        }
        return DISP_E_EXCEPTION;
    }
    // The plain assignment hands over ownership of any string inside, so varResult must not be
    // cleared on this path. Without a taker, it has to be cleared here.
    if (pVarResult)
        *pVarResult = varResult;
    else
        VariantClear(&varResult);
    // Returning hr and not a fixed S_OK lets a success code such as S_FALSE reach the caller.
    return hr;
}
