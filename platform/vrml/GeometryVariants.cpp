/*
 * Moves numbers between C++ values and one-dimensional array VARIANTs. Reading goes in stages: the
 * array is unwrapped from its references, its bounds are taken, each element is copied out by its
 * type and then converted to a double. The vector and rotation readers sit on top of that and add
 * only a length check. Writing goes through one template that builds a zero-based array of
 * VARIANTs, so floats and integers differ only in the type of the elements.
 */
#include "platform/vrml/GeometryVariants.h"

namespace vrmlgeo {

SAFEARRAY* VariantArrayOf(const VARIANT& v, VARTYPE* pElem) {
    const VARIANT* p = &v;
    // At most four references are followed, so a VARIANT that refers to itself cannot loop for
    // ever. One that is still a reference after that has no VT_ARRAY bit and is refused below.
    for (int i = 0; i < 4 && p && p->vt == (VT_BYREF | VT_VARIANT); ++i) p = p->pvarVal;
    if (!p || !(p->vt & VT_ARRAY)) return nullptr;
    SAFEARRAY* psa = (p->vt & VT_BYREF) ? (p->pparray ? *p->pparray : nullptr) : p->parray;
    if (!psa || SafeArrayGetDim(psa) != 1) return nullptr;
    *pElem = static_cast<VARTYPE>(p->vt & VT_TYPEMASK);
    // Still owned by the VARIANT: callers must not destroy it.
    return psa;
}

HRESULT VariantArrayBounds(SAFEARRAY* psa, LONG* pLow, LONG* pCount) {
    LONG lo = 0, hi = -1;
    // Both bounds are inclusive: 1 to 3 gives a count of 3, and an empty array (0 to -1) gives 0.
    if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi))) return E_INVALIDARG;
    *pLow = lo;
    *pCount = hi - lo + 1;
    return S_OK;
}

HRESULT VariantArrayElement(SAFEARRAY* psa, VARTYPE vtElem, LONG i, ComVariant& out) {
    out.Clear();
    switch (vtElem) {
        case VT_VARIANT: {
            VARIANT e;
            VariantInit(&e);
            HRESULT hr = SafeArrayGetElement(psa, &i, &e);
            if (FAILED(hr)) return hr;
            out.Attach(&e);
            return S_OK;
        }
        // Plain values own nothing, so the type may be set before the read. Strings and interfaces
        // set it only after success.
        case VT_R4:
            out.vt = VT_R4;
            return SafeArrayGetElement(psa, &i, &out.fltVal);
        case VT_R8:
            out.vt = VT_R8;
            return SafeArrayGetElement(psa, &i, &out.dblVal);
        case VT_I4:
            out.vt = VT_I4;
            return SafeArrayGetElement(psa, &i, &out.lVal);
        case VT_I2:
            out.vt = VT_I2;
            return SafeArrayGetElement(psa, &i, &out.iVal);
        case VT_UI1:
            out.vt = VT_UI1;
            return SafeArrayGetElement(psa, &i, &out.bVal);
        case VT_BOOL:
            out.vt = VT_BOOL;
            return SafeArrayGetElement(psa, &i, &out.boolVal);
        case VT_BSTR: {
            BSTR b = nullptr;
            HRESULT hr = SafeArrayGetElement(psa, &i, &b);
            if (FAILED(hr)) return hr;
            out.vt = VT_BSTR;
            out.bstrVal = b;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            // SafeArrayGetElement adds a reference, which passes to out. A VT_DISPATCH element
            // comes out as VT_UNKNOWN too.
            IUnknown* p = nullptr;
            HRESULT hr = SafeArrayGetElement(psa, &i, &p);
            if (FAILED(hr)) return hr;
            out.vt = VT_UNKNOWN;
            out.punkVal = p;
            return S_OK;
        }
        default:
            return E_INVALIDARG;
    }
}

HRESULT VariantToNumbers(const VARIANT& v, std::vector<double>& out) {
    VARTYPE vtElem = 0;
    SAFEARRAY* psa = VariantArrayOf(v, &vtElem);
    if (!psa) return E_INVALIDARG;
    LONG lo, n;
    if (FAILED(VariantArrayBounds(psa, &lo, &n))) return E_INVALIDARG;
    for (LONG i = 0; i < n; ++i) {
        ComVariant e;
        HRESULT hr = VariantArrayElement(psa, vtElem, lo + i, e);
        if (FAILED(hr)) return hr;
        VARIANT d;
        VariantInit(&d);
        // Automation's conversion rules apply: a string that holds a number passes, and a VT_BOOL
        // true becomes -1. On failure the numbers read before this element stay in out.
        hr = VariantChangeType(&d, &e, 0, VT_R8);
        if (FAILED(hr)) return hr;
        out.push_back(d.dblVal);
    }
    return S_OK;
}

bool VariantToDoubles(const VARIANT& v, std::vector<double>* out) {
    if (!out) return false;
    out->clear();
    return SUCCEEDED(VariantToNumbers(v, *out));
}

bool VariantToVec3(const VARIANT& v, CVec3* out) {
    std::vector<double> d;
    if (!out || !VariantToDoubles(v, &d) || d.size() < 3) return false;
    *out = {d[0], d[1], d[2]};
    return true;
}

bool VariantToRotation(const VARIANT& v, CRotation* out) {
    std::vector<double> d;
    if (!out || !VariantToDoubles(v, &d) || d.size() < 4) return false;
    *out = {{d[0], d[1], d[2]}, d[3]};
    return true;
}

namespace {

template <class T>
HRESULT ValuesToVariant(const T* values, int count, VARIANT* out) {
    // A count of 0 is valid, even with null values, and gives an empty array.
    if (!out || (count > 0 && !values) || count < 0) return E_POINTER;
    VariantInit(out);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
    if (!psa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < count; ++i) {
        ComVariant item(values[i]);
        HRESULT hr = SafeArrayPutElement(psa, &i, static_cast<VARIANT*>(&item));
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr;
        }
    }
    // Set only once the array is complete; after a failure out stays VT_EMPTY and the caller has
    // nothing to free.
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = psa;
    return S_OK;
}

}  // namespace

HRESULT FloatsToVariant(const float* values, int count, VARIANT* out) { return ValuesToVariant(values, count, out); }

HRESULT IntsToVariant(const LONG* values, int count, VARIANT* out) { return ValuesToVariant(values, count, out); }

HRESULT Vec3ToVariant(const CVec3& p, VARIANT* out) {
    const float f[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    return FloatsToVariant(f, 3, out);
}

}  // namespace vrmlgeo
