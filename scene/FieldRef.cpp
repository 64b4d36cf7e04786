/*
 * Walks from node to field to node through the engine's interfaces and reads or writes the field
 * reached. Each step looks up its target first, then empties the cursor, and stores the target
 * only on success, so a chain of calls needs a single check at its end. Reads and writes ask the
 * current field for the typed interface they need, and a field of another type makes them fail.
 */
#include "scene/FieldRef.h"

HRESULT CFieldRef::FindField(IVrmlNode* pFrom, std::u16string_view strName, IVrmlField** ppField) {
    if (!pFrom || strName.empty() || !ppField) return E_FAIL;
    *ppField = nullptr;
    // From here on the caller's slot is null unless the last call fills it.
    ComPtr<IVrmlFieldCollection> pFields;
    HRESULT hr = pFrom->GetFields(pFields.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!pFields) return E_FAIL;
    // The view need not end in a null character, so the name is copied into a string first.
    ComVariant varName{std::u16string(strName)};
    ComPtr<IVrmlField> pFound;
    if (FAILED(hr = pFields->Item(varName, pFound.ReleaseAndGetAddressOf()))) return hr;
    // A lookup that succeeds but yields no field counts as a failure.
    if (!pFound) return E_FAIL;
    return pFound->QueryInterface(IVrmlField::iid, reinterpret_cast<void**>(ppField));
}

CFieldRef& CFieldRef::Select(std::u16string_view strName) {
    ComPtr<IVrmlField> pFound;
    if (pNode) {
        HRESULT hr = FindField(pNode, strName, pFound.ReleaseAndGetAddressOf());
        // Cleared only after the lookup, which still needs the node. It also drops the node before
        // a field is stored, so the two are never set together.
        Clear();
        if (SUCCEEDED(hr)) pField = pFound;
    } else if (pField) {
        // A field that is not an SFNode, or one that holds no node, ends the walk here with an
        // empty cursor.
        ComPtr<IVrmlSFNode> pNodeField = FieldAs<IVrmlSFNode>();
        ComPtr<IVrmlNode> pHeld;
        bool bFound = pNodeField && SUCCEEDED(pNodeField->Get(pHeld.ReleaseAndGetAddressOf())) && pHeld &&
                      SUCCEEDED(FindField(pHeld, strName, pFound.ReleaseAndGetAddressOf()));
        Clear();
        if (bFound) pField = pFound;
    }
    return *this;
}

CFieldRef& CFieldRef::SelectChild(int nIndex) {
    ComPtr<IVrmlMFNode> pList = FieldAs<IVrmlMFNode>();
    ComPtr<IVrmlNode> pChild;
    // The index is not checked here; a negative or too large one is left to the list's Item to
    // refuse.
    bool bFound = pList && SUCCEEDED(pList->Item(static_cast<LONG>(nIndex), pChild.ReleaseAndGetAddressOf())) && pChild;
    Clear();
    if (bFound) pNode = pChild;
    return *this;
}

HRESULT CFieldRef::GetString(BSTR* pValue) {
    if (!pValue) return E_POINTER;
    ComPtr<IVrmlSFString> pTyped = FieldAs<IVrmlSFString>();
    if (!pTyped) return E_FAIL;
    return pTyped->Get(pValue);
}

HRESULT CFieldRef::GetValue(VARIANT* pValue) {
    if (!pField) return E_FAIL;
    if (!pValue) return E_POINTER;
    LONG nType = 0;
    // If the type cannot be read, the field is treated as single-valued.
    if (SUCCEEDED(pField->GetType(&nType)) && IsMultiValuedType(nType)) {
        ComPtr<IVrmlMultiValue> pMulti = FieldAs<IVrmlMultiValue>();
        if (!pMulti) return E_FAIL;
        LONG nCount = 0;
        HRESULT hr = pMulti->Count(&nCount);
        if (FAILED(hr)) return hr;
        // Created at the first element, so an empty list never makes an array. A list of three
        // gives a vector with indices 0 to 2.
        SAFEARRAY* psa = nullptr;
        for (LONG i = 0; i < nCount; ++i) {
            ComVariant varElement;
            hr = pMulti->Item(i, &varElement);
            if (FAILED(hr)) {
                // An element the engine cannot give is no value to hand on.
                if (psa) SafeArrayDestroy(psa);
                return hr;
            }
            if (!psa && !(psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(nCount)))) return S_OK;
            // SafeArrayPutElement stores a copy, so varElement can clear its own value at the end
            // of each pass.
            if (FAILED(SafeArrayPutElement(psa, &i, static_cast<VARIANT*>(&varElement)))) {
                SafeArrayDestroy(psa);
                return S_OK;
            }
        }
        if (psa) {
            // Frees what the caller's VARIANT held, so it must be initialised before the call. The
            // array then belongs to the caller, whose VariantClear destroys it.
            VariantClear(pValue);
            pValue->vt = VT_ARRAY | VT_VARIANT;
            pValue->parray = psa;
        }
        return S_OK;
    }
    ComPtr<IVrmlSingleValue> pSingle = FieldAs<IVrmlSingleValue>();
    if (!pSingle) return E_FAIL;
    return pSingle->GetValue(pValue);
}

HRESULT CFieldRef::SetInt(int nValue) {
    if (!pField) return E_FAIL;
    // The integer interface is tried first; only a field without it is asked for the colour one,
    // and a failure of that query is returned as it is.
    if (ComPtr<IVrmlSFInt32> pInt = FieldAs<IVrmlSFInt32>()) return pInt->Set(nValue);
    ComPtr<IVrmlSFColor> pColor;
    HRESULT hr = pField.As(&pColor);
    if (FAILED(hr)) return hr;
    if (!pColor) return E_FAIL;
    return pColor->SetInt(nValue);
}

HRESULT CFieldRef::SetFloat(float fValue) {
    ComPtr<IVrmlSFFloat> pTyped = FieldAs<IVrmlSFFloat>();
    return pTyped ? pTyped->Set(fValue) : E_FAIL;
}

HRESULT CFieldRef::SetTime(double dSeconds) {
    ComPtr<IVrmlSFTime> pTyped = FieldAs<IVrmlSFTime>();
    return pTyped ? pTyped->Set(dSeconds) : E_FAIL;
}

HRESULT CFieldRef::SetString(BSTR bstrValue) {
    ComBstr bstrOwned;
    // Attached before anything can fail, so the destructor frees the string whatever the field
    // answers.
    bstrOwned.Attach(bstrValue);
    // bstrOwned is a ComBstr, so this picks the const reference overload and does not call itself.
    return SetString(bstrOwned);
}

HRESULT CFieldRef::SetString(const ComBstr& bstrValue) {
    ComPtr<IVrmlSFString> pTyped = FieldAs<IVrmlSFString>();
    return pTyped ? pTyped->Set(bstrValue) : E_FAIL;
}

HRESULT CFieldRef::SetValue(VARIANT varValue) {
    ComVariant varOwned;
    // Takes over the contents of the by-value parameter, which has no destructor to clear them.
    varOwned.Attach(&varValue);
    return SetValue(varOwned);
}

HRESULT CFieldRef::SetValue(const ComVariant& varValue) {
    ComPtr<IVrmlSingleValue> pTyped = FieldAs<IVrmlSingleValue>();
    return pTyped ? pTyped->SetValue(varValue) : E_FAIL;
}
