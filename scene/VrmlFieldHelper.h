// Typed access to a named field of an engine node, and the float arrays that carry points,
// directions, colours and rotations to and from the engine.
#pragma once

#include <string_view>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

// Stateless; use the single instance g_FieldHelper. Each operation takes the node and the field
// name and keeps neither. For the Access* operations bGet non-zero reads, zero writes.
class CVrmlFieldHelper {
public:
    // The node's field of that name; empty for an empty node, a node without fields or an
    // unknown name.
    ComPtr<IVrmlField> GetField(IVrmlNode* pNode, std::u16string_view strName) const;

    // The typed operations give E_FAIL when the node is empty or the field is missing or of
    // another type; otherwise the engine's own result of the get or set. A null value pointer
    // gives E_POINTER.
    HRESULT AccessSFVec3f(std::u16string_view strName, IVrmlNode* pNode, VARIANT* pValue, int bGet) const;
    HRESULT AccessSFRotation(std::u16string_view strName, IVrmlNode* pNode, VARIANT* pValue, int bGet) const;
    HRESULT AccessSFInt32(std::u16string_view strName, IVrmlNode* pNode, int* pValue, int bGet) const;
    // A read stores 1 for any non-zero value; a write passes the int as it is.
    HRESULT AccessSFBool(std::u16string_view strName, IVrmlNode* pNode, int* pValue, int bGet) const;
    // A read replaces the held BSTR (the old one is freed; a read the engine refuses leaves it
    // null); a write passes the held BSTR, which stays the caller's.
    HRESULT AccessSFString(std::u16string_view strName, IVrmlNode* pNode, BSTR* pValue, int bGet) const;
    // The field as a node list: E_FAIL for an empty node or a missing field, else the answer of
    // asking the field for IVrmlMFNode.
    HRESULT GetMFNode(std::u16string_view strName, IVrmlNode* pNode, IVrmlMFNode** ppList) const;

    // n floats out of a VARIANT array (by value or by reference) whose elements are VT_R4 or
    // VARIANTs convertible to VT_R4. E_POINTER without a VARIANT, E_INVALIDARG for a VARIANT
    // that is not such an array; the first element that cannot be read or converted ends the
    // copy with its error. n <= 0 copies nothing.
    HRESULT VariantToFloats(const VARIANT* pVar, float* pOut, int n) const;
    // A VT_ARRAY|VT_VARIANT of n VT_R4 VARIANTs (lower bound 0) into *pOut: 0 on success, -1
    // with *pOut left as it was on failure. Pass an empty VARIANT and clear it afterwards.
    HRESULT FloatsToVariant(VARIANT* pOut, const float* pIn, int n) const;
};

extern CVrmlFieldHelper g_FieldHelper;

// A VT_ERROR VARIANT with the given code: the engine's way to say "append" (0) or "insert at
// the front" (1) to its collections.
inline VARIANT VrmlPosition(SCODE code) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = code;
    return v;
}
