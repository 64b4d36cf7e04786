/*
 * Finds a node's field by name, asks it for the typed interface and moves one value in or out.
 * GetField does the lookup for all the typed operations, and nothing is cached, so each call asks
 * the engine again. Reads go through a local first, which keeps a failed read from leaving half a
 * value with the caller. The two array functions at the end stand apart from nodes: they turn a
 * VARIANT array into plain floats and back.
 */
#include "scene/VrmlFieldHelper.h"

CVrmlFieldHelper g_FieldHelper;

namespace {

// A missing field and a field of another type both come out empty, so callers need a single test,
// which they turn into E_FAIL.
template <class T>
ComPtr<T> FieldAs(const CVrmlFieldHelper& helper, IVrmlNode* pNode, std::u16string_view strName) {
    ComPtr<IVrmlField> pField = helper.GetField(pNode, strName);
    if (!pField) return nullptr;
    return pField.As<T>();
}

// Reads or writes a field whose value travels as a VARIANT (vectors, rotations). A read
// replaces the caller's VARIANT only when the engine answered.
template <class T>
HRESULT AccessVariantField(const CVrmlFieldHelper& helper, std::u16string_view strName, IVrmlNode* pNode,
                           VARIANT* pValue, int bGet) {
    if (!pValue) return E_POINTER;
    ComPtr<T> pTyped = FieldAs<T>(helper, pNode, strName);
    if (!pTyped) return E_FAIL;
    if (!bGet) return pTyped->Set(*pValue);
    ComVariant varRead;
    HRESULT hr = pTyped->Get(&varRead);
    // Detach hands the value over to the caller, so varRead has nothing left to free.
    if (SUCCEEDED(hr)) varRead.Detach(pValue);
    return hr;
}

// The VARIANT an array is held in, following a reference; null when it holds none.
SAFEARRAY* ArrayOf(const VARIANT* pVar) {
    // The depth limit stops a reference that leads back to itself. Up to 7 references are
    // followed; if the eighth VARIANT is one more, the result is null.
    for (int nDepth = 0; pVar && nDepth < 8; ++nDepth) {
        if (pVar->vt == (VT_BYREF | VT_VARIANT)) {
            pVar = pVar->pvarVal;
            continue;
        }
        if ((pVar->vt & VT_ARRAY) == 0) return nullptr;
        // A by-reference array holds a pointer to the SAFEARRAY pointer, hence the extra step.
        if (pVar->vt & VT_BYREF) return pVar->pparray ? *pVar->pparray : nullptr;
        return pVar->parray;
    }
    return nullptr;
}

}  // namespace

ComPtr<IVrmlField> CVrmlFieldHelper::GetField(IVrmlNode* pNode, std::u16string_view strName) const {
    if (!pNode) return nullptr;
    ComPtr<IVrmlFieldCollection> pFields;
    if (FAILED(pNode->GetFields(pFields.ReleaseAndGetAddressOf())) || !pFields) return nullptr;
    // A string_view need not end in a null, so the name is copied into a string before it goes
    // into the VARIANT.
    ComVariant varName{std::u16string(strName)};
    ComPtr<IVrmlField> pField;
    if (FAILED(pFields->Item(varName, pField.ReleaseAndGetAddressOf()))) return nullptr;
    return pField;
}

HRESULT CVrmlFieldHelper::AccessSFVec3f(std::u16string_view strName, IVrmlNode* pNode, VARIANT* pValue,
                                        int bGet) const {
    return AccessVariantField<IVrmlSFVec3f>(*this, strName, pNode, pValue, bGet);
}

HRESULT CVrmlFieldHelper::AccessSFRotation(std::u16string_view strName, IVrmlNode* pNode, VARIANT* pValue,
                                           int bGet) const {
    return AccessVariantField<IVrmlSFRotation>(*this, strName, pNode, pValue, bGet);
}

HRESULT CVrmlFieldHelper::AccessSFInt32(std::u16string_view strName, IVrmlNode* pNode, int* pValue, int bGet) const {
    if (!pValue) return E_POINTER;
    ComPtr<IVrmlSFInt32> pTyped = FieldAs<IVrmlSFInt32>(*this, pNode, strName);
    if (!pTyped) return E_FAIL;
    if (!bGet) return pTyped->Set(*pValue);
    // Read into a LONG, the type the engine fills in, and copied only on success, so a refused
    // read leaves *pValue unchanged.
    LONG nRead = 0;
    HRESULT hr = pTyped->Get(&nRead);
    if (SUCCEEDED(hr)) *pValue = nRead;
    return hr;
}

HRESULT CVrmlFieldHelper::AccessSFBool(std::u16string_view strName, IVrmlNode* pNode, int* pValue, int bGet) const {
    if (!pValue) return E_POINTER;
    ComPtr<IVrmlSFBool> pTyped = FieldAs<IVrmlSFBool>(*this, pNode, strName);
    if (!pTyped) return E_FAIL;
    if (!bGet) return pTyped->Set(*pValue);
    BOOL bRead = FALSE;
    HRESULT hr = pTyped->Get(&bRead);
    if (SUCCEEDED(hr)) *pValue = bRead ? 1 : 0;
    return hr;
}

HRESULT CVrmlFieldHelper::AccessSFString(std::u16string_view strName, IVrmlNode* pNode, BSTR* pValue, int bGet) const {
    if (!pValue) return E_POINTER;
    ComPtr<IVrmlSFString> pTyped = FieldAs<IVrmlSFString>(*this, pNode, strName);
    if (!pTyped) return E_FAIL;
    if (!bGet) return pTyped->Set(*pValue);
    BSTR bstrRead = nullptr;
    HRESULT hr = pTyped->Get(&bstrRead);
    // Unlike the numeric reads, a refused read still drops the caller's old string. The earlier
    // exits, for a null pointer or a missing field, leave it alone.
    SysFreeString(*pValue);
    *pValue = nullptr;
    // Ownership of the new string passes to the caller; one that came along with an error is freed
    // instead.
    if (SUCCEEDED(hr))
        *pValue = bstrRead;
    else
        SysFreeString(bstrRead);
    return hr;
}

HRESULT CVrmlFieldHelper::GetMFNode(std::u16string_view strName, IVrmlNode* pNode, IVrmlMFNode** ppList) const {
    if (!ppList) return E_POINTER;
    *ppList = nullptr;
    ComPtr<IVrmlField> pField = GetField(pNode, strName);
    if (!pField) return E_FAIL;
    // QueryInterface adds a reference for the caller, who must release *ppList.
    return pField->QueryInterface(IVrmlMFNode::iid, reinterpret_cast<void**>(ppList));
}

HRESULT CVrmlFieldHelper::VariantToFloats(const VARIANT* pVar, float* pOut, int n) const {
    if (!pVar) return E_POINTER;
    SAFEARRAY* psa = ArrayOf(pVar);
    if (!psa) return E_INVALIDARG;
    VARTYPE vtElement = VT_EMPTY;
    HRESULT hr = SafeArrayGetVartype(psa, &vtElement);
    if (FAILED(hr)) return E_INVALIDARG;
    if (vtElement != VT_R4 && vtElement != VT_VARIANT) return E_INVALIDARG;
    // Tested after the type checks, so even n = 0 reports a VARIANT that is not a fitting array,
    // while pOut may then be null.
    if (n <= 0) return S_OK;
    if (!pOut) return E_POINTER;
    LONG nLower = 0;
    if (FAILED(hr = SafeArrayGetLBound(psa, 1, &nLower))) return hr;

    for (int i = 0; i < n; ++i) {
        // Arrays need not start at 0: with a lower bound of 1 and n = 3, elements 1, 2 and 3 go to
        // pOut[0], pOut[1] and pOut[2].
        LONG nIndex = nLower + i;
        if (vtElement == VT_R4) {
            float fValue = 0.0f;
            // An array that is too short fails here. Asking for 4 floats from 3 elements fills
            // pOut[0] to pOut[2] and returns the error, so pOut counts only on success.
            if (FAILED(hr = SafeArrayGetElement(psa, &nIndex, &fValue))) return hr;
            pOut[i] = fValue;
        } else {
            ComVariant varElement;
            if (FAILED(hr = SafeArrayGetElement(psa, &nIndex, static_cast<VARIANT*>(&varElement)))) return hr;
            // The element is a copy, so converting it does not alter the caller's array; an
            // integer 7 becomes 7.0f.
            if (FAILED(hr = varElement.ChangeType(VT_R4))) return hr;
            pOut[i] = varElement.fltVal;
        }
    }
    return S_OK;
}

HRESULT CVrmlFieldHelper::FloatsToVariant(VARIANT* pOut, const float* pIn, int n) const {
    if (!pOut || n < 0 || (n > 0 && !pIn)) return -1;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
    if (!psa) return -1;
    for (LONG i = 0; i < n; ++i) {
        ComVariant varElement(pIn[i]);
        // SafeArrayPutElement stores a copy, so varElement may go out of scope each round.
        if (FAILED(SafeArrayPutElement(psa, &i, static_cast<VARIANT*>(&varElement)))) {
            SafeArrayDestroy(psa);
            return -1;
        }
    }
    // The old value is cleared only now that the array is complete. VariantClear reads the type
    // tag, so *pOut must have been initialised.
    VariantClear(pOut);
    pOut->vt = VT_ARRAY | VT_VARIANT;
    pOut->parray = psa;
    return 0;
}
