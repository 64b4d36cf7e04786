#include "platform/vrml/GeometryVariants.h"

namespace vrmlgeo {

bool VariantToDoubles(const VARIANT& v, std::vector<double>* out) {
    if (!out) return false;
    out->clear();
    ComVariant value;
    if (FAILED(VariantCopyInd(&value, &v))) return false;
    if (!(value.vt & VT_ARRAY) || !value.parray) return false;
    SAFEARRAY* psa = value.parray;
    if (SafeArrayGetDim(psa) != 1) return false;
    LONG lo = 0, hi = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi))) return false;
    const VARTYPE elem = value.vt & VT_TYPEMASK;
    for (LONG i = lo; i <= hi; ++i) {
        ComVariant item;
        LONG index = i;
        if (elem == VT_VARIANT) {
            if (FAILED(SafeArrayGetElement(psa, &index, static_cast<VARIANT*>(&item)))) return false;
        } else if (elem == VT_R4) {
            float f = 0;
            if (FAILED(SafeArrayGetElement(psa, &index, &f))) return false;
            item = ComVariant(f);
        } else if (elem == VT_R8) {
            double d = 0;
            if (FAILED(SafeArrayGetElement(psa, &index, &d))) return false;
            item = ComVariant(d);
        } else if (elem == VT_I4) {
            LONG n = 0;
            if (FAILED(SafeArrayGetElement(psa, &index, &n))) return false;
            item = ComVariant(static_cast<int>(n));
        } else {
            return false;
        }
        ComVariant number;
        if (FAILED(VariantChangeType(&number, &item, 0, VT_R8))) return false;
        out->push_back(number.dblVal);
    }
    return true;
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

HRESULT FloatsToVariant(const float* values, int count, VARIANT* out) {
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
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = psa;
    return S_OK;
}

HRESULT Vec3ToVariant(const CVec3& p, VARIANT* out) {
    const float f[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    return FloatsToVariant(f, 3, out);
}

}  // namespace vrmlgeo
