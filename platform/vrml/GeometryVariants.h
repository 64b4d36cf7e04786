// Points, directions and rotations as the engine's VARIANTs: a one-dimensional array of VT_R4
// VARIANTs. Readers also take arrays of VT_R4 (or other numbers) directly, arrays held by
// reference, and any lower bound.
#pragma once

#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/Geometry.h"

namespace vrmlgeo {

// The numbers of an array VARIANT; false when it is no array or an element is no number.
bool VariantToDoubles(const VARIANT& v, std::vector<double>* out);
// The first three numbers; false when there are fewer.
bool VariantToVec3(const VARIANT& v, CVec3* out);
// The first four numbers as axis x, y, z and angle; false when there are fewer.
bool VariantToRotation(const VARIANT& v, CRotation* out);
// A new VT_ARRAY|VT_VARIANT of VT_R4 values; out is overwritten, not cleared.
HRESULT FloatsToVariant(const float* values, int count, VARIANT* out);
HRESULT Vec3ToVariant(const CVec3& p, VARIANT* out);

}  // namespace vrmlgeo
