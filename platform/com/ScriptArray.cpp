/*
 * Lets late-bound callers read a fixed list of VARIANTs the way a script reads an array.
 * GetIDsOfNames turns a decimal name or "length" into a DISPID, and Invoke turns that DISPID back
 * into a copy of the element or the count. The MakeScriptArray functions wrap a new array in a
 * VARIANT that owns it.
 */
#include "platform/com/ScriptArray.h"

#include <limits>

namespace {

// The index a property name stands for, as a script reads an array index; -1 when it is none.
LONG IndexOfName(const OLECHAR* psz) {
    if (!psz || !*psz) return -1;
    // "0" is an index but "01" is not.
    if (psz[0] == u'0' && psz[1] != 0) return -1;
    long long nValue = 0;
    for (const OLECHAR* p = psz; *p; ++p) {
        if (*p < u'0' || *p > u'9') return -1;
        nValue = nValue * 10 + (*p - u'0');
        // Tested at each digit, so a long run of digits cannot overflow nValue. The limit is one
        // below the largest LONG because GetIDsOfNames adds 1 to the index.
        if (nValue > std::numeric_limits<LONG>::max() - 1) return -1;
    }
    return static_cast<LONG>(nValue);
}

}  // namespace

// A count of 0 tells callers there is no type information to ask for.
HRESULT CScriptArray::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT CScriptArray::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT CScriptArray::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (!(riid == GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
        // Set first, so each name that fails below is left marked unknown while the loop goes on
        // to the rest.
        rgDispId[i] = DISPID_UNKNOWN;
        if (i > 0) {
            hr = DISP_E_UNKNOWNNAME;  // an array's properties take no named arguments
            continue;
        }
        if (std::u16string_view(rgszNames[i] ? rgszNames[i] : u"") == u"length") {
            rgDispId[i] = DISPID_LENGTH;
            continue;
        }
        LONG nIndex = IndexOfName(rgszNames[i]);
        if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecElements.size()) {
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        // Name "4" gets DISPID 5, and Invoke subtracts the 1 again.
        rgDispId[i] = nIndex + 1;  // 0 is DISPID_VALUE
    }
    return hr;
}

HRESULT CScriptArray::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                             VARIANT* pVarResult, EXCEPINFO*, UINT*) {
    if (!(riid == GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // Tests the bit alone, so a call that combines property get with method is accepted.
    if (!(wFlags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (pDispParams && pDispParams->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (!pVarResult) return E_POINTER;
    if (dispIdMember == DISPID_LENGTH) {
        // The old result is released first, so pVarResult has to be an initialised VARIANT.
        VariantClear(pVarResult);
        pVarResult->vt = VT_I4;
        pVarResult->lVal = static_cast<LONG>(m_vecElements.size());
        return S_OK;
    }
    if (dispIdMember < 1 || static_cast<size_t>(dispIdMember) > m_vecElements.size()) return DISP_E_MEMBERNOTFOUND;
    return VariantCopy(pVarResult, &m_vecElements[static_cast<size_t>(dispIdMember) - 1]);
}

ComVariant MakeScriptArray(std::vector<ComVariant> vecElements) {
    ComPtr<CScriptArray> pArray = MakeCom<CScriptArray>(std::move(vecElements));
    ComVariant var;
    var.vt = VT_DISPATCH;
    // Detach hands over pArray's reference, so the VARIANT takes it without another AddRef.
    var.pdispVal = pArray.Detach();
    return var;
}

ComVariant MakeScriptArray(std::initializer_list<const char16_t*> listTexts) {
    std::vector<ComVariant> vecElements;
    for (const char16_t* psz : listTexts) vecElements.emplace_back(psz);
    return MakeScriptArray(std::move(vecElements));
}
