// The engine's array VARIANTs. Points, directions and rotations travel as a one-dimensional
// array of VT_R4 VARIANTs. Readers also take arrays of VT_R4 (or other numbers) directly, arrays
// held by reference, and any lower bound.
#pragma once

#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/Geometry.h"

namespace vrmlgeo {

// The one-dimensional array behind a VARIANT (following references) and its element type; null
// when it holds none.
SAFEARRAY* VariantArrayOf(const VARIANT& v, VARTYPE* pElem);
// The lower bound and the element count of a one-dimensional array.
HRESULT VariantArrayBounds(SAFEARRAY* psa, LONG* pLow, LONG* pCount);
// Element i of an array of vtElem as a VARIANT of its own.
HRESULT VariantArrayElement(SAFEARRAY* psa, VARTYPE vtElem, LONG i, ComVariant& out);
// The numbers of an array VARIANT appended to out; the error of the first element that is no number.
HRESULT VariantToNumbers(const VARIANT& v, std::vector<double>& out);
// The numbers of an array VARIANT; false when it is no array or an element is no number.
bool VariantToDoubles(const VARIANT& v, std::vector<double>* out);
// The first three numbers; false when there are fewer.
bool VariantToVec3(const VARIANT& v, CVec3* out);
// The first four numbers as axis x, y, z and angle; false when there are fewer.
bool VariantToRotation(const VARIANT& v, CRotation* out);
// A new VT_ARRAY|VT_VARIANT of VT_R4 values; out is overwritten, not cleared.
HRESULT FloatsToVariant(const float* values, int count, VARIANT* out);
// The same with VT_I4 values.
HRESULT IntsToVariant(const LONG* values, int count, VARIANT* out);
HRESULT Vec3ToVariant(const CVec3& p, VARIANT* out);

}  // namespace vrmlgeo
