// Field values to and from VARIANTs, and the editing of multi-valued values.
#include <algorithm>

#include "platform/vrml/GeometryVariants.h"
#include "platform/vrml/VrmlInternal.h"

using vrmlgeo::FloatsToVariant;
using vrmlgeo::IntsToVariant;
using vrmlgeo::VariantArrayBounds;
using vrmlgeo::VariantArrayElement;
using vrmlgeo::VariantArrayOf;
using vrmlgeo::VariantToNumbers;

namespace {

// Converts field values to and from Automation VARIANTs and edits the lists of multi-valued (MF)
// fields. Single values go through VrmlValueToVariant and VrmlVariantToValue; lists go out one
// element at a time through VrmlElementToVariant, but may come in as a whole array. The insert and
// set functions first convert the element to the list's single type, then change the list through
// WithList, which hands a generic lambda the concrete vector. Failures are reported as HRESULTs,
// and a failed conversion leaves the target value as it was.
HRESULT NodeToVariant(CVrmlNode* p, VARIANT* out) {
    if (!p) return S_OK;  // VT_EMPTY
    out->vt = VT_UNKNOWN;
    out->punkVal = static_cast<IVrmlNode*>(p);
    p->AddRef();
    return S_OK;
}

HRESULT ToNumber(const VARIANT& v, VARTYPE vt, VARIANT& out) {
    // VariantChangeType clears its destination first, so the destination must be a valid empty
    // VARIANT and not stack garbage. The callers ask for VT_I4, VT_R4 or VT_R8, which own no
    // memory, so the result needs no clearing.
    VariantInit(&out);
    return VariantChangeType(&out, &v, 0, vt);
}

// Maps a list's element type to the reader of the matching single value, so that the generic
// lambdas below can write ElementOf<T>(one). The general template has no body: a new element type
// needs its own specialization, or the build fails.
template <class T>
T ElementOf(const CVrmlValue& v);
template <>
float ElementOf<float>(const CVrmlValue& v) {
    return v.GetFloat();
}
template <>
LONG ElementOf<LONG>(const CVrmlValue& v) {
    return v.GetInt();
}
template <>
double ElementOf<double>(const CVrmlValue& v) {
    return v.GetTime();
}
template <>
std::u16string ElementOf<std::u16string>(const CVrmlValue& v) {
    return v.GetString();
}
template <>
VrmlVec2 ElementOf<VrmlVec2>(const CVrmlValue& v) {
    return v.GetVec2();
}
template <>
VrmlVec3 ElementOf<VrmlVec3>(const CVrmlValue& v) {
    return v.GetVec3();
}
template <>
VrmlRotation ElementOf<VrmlRotation>(const CVrmlValue& v) {
    return v.GetRotation();
}
template <>
CVrmlValue::NodeRef ElementOf<CVrmlValue::NodeRef>(const CVrmlValue& v) {
    return CVrmlValue::NodeRef(v.GetNode());
}

// Tells WithList at compile time which alternatives of the variant are lists. An SFImage has a
// pixel vector inside but is not itself a vector, so it does not count as one.
template <class T>
struct CIsVector : std::false_type {};
template <class T>
struct CIsVector<std::vector<T>> : std::true_type {};

// Calls f(std::vector<T>&) with the list of an MF value.
template <class F>
HRESULT WithList(CVrmlValue& value, F f) {
    return std::visit(
        [&](auto& data) -> HRESULT {
            using D = std::decay_t<decltype(data)>;
            // The choice must be made with if constexpr: f uses size(), insert() and the like,
            // which would not compile for a float or a node reference. A single value ends in
            // E_INVALIDARG without f being called.
            if constexpr (CIsVector<D>::value)
                return f(data);
            else
                return E_INVALIDARG;
        },
        value.MutableData());
}

// How many floats make up one element, for the types that may arrive as a flat list of numbers; 0
// says that the type has no such form.
size_t ComponentsOf(LONG nSingle) {
    switch (nSingle) {
        case VRML_TYPE_SFVEC2F:
            return 2;
        case VRML_TYPE_SFVEC3F:
        case VRML_TYPE_SFCOLOR:
            return 3;
        case VRML_TYPE_SFROTATION:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// Gives 0 for a type that is not an MF type. VrmlVariantToValue relies on this to refuse a type it
// cannot treat as a list.
LONG VrmlSingleType(LONG nMulti) {
    switch (nMulti) {
        case VRML_TYPE_MFCOLOR:
            return VRML_TYPE_SFCOLOR;
        case VRML_TYPE_MFFLOAT:
            return VRML_TYPE_SFFLOAT;
        case VRML_TYPE_MFINT32:
            return VRML_TYPE_SFINT32;
        case VRML_TYPE_MFNODE:
            return VRML_TYPE_SFNODE;
        case VRML_TYPE_MFROTATION:
            return VRML_TYPE_SFROTATION;
        case VRML_TYPE_MFSTRING:
            return VRML_TYPE_SFSTRING;
        case VRML_TYPE_MFTIME:
            return VRML_TYPE_SFTIME;
        case VRML_TYPE_MFVEC2F:
            return VRML_TYPE_SFVEC2F;
        case VRML_TYPE_MFVEC3F:
            return VRML_TYPE_SFVEC3F;
        default:
            return 0;
    }
}

HRESULT VrmlValueToVariant(const CVrmlValue& value, VARIANT* out) {
    if (!out) return E_POINTER;
    // VariantInit does not free what was there, so the caller must clear a used VARIANT before
    // passing it in.
    VariantInit(out);
    switch (value.Type()) {
        case VRML_TYPE_SFBOOL:
            out->vt = VT_BOOL;
            out->boolVal = value.GetBool() ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case VRML_TYPE_SFINT32:
            out->vt = VT_I4;
            out->lVal = value.GetInt();
            return S_OK;
        case VRML_TYPE_SFFLOAT:
            out->vt = VT_R4;
            out->fltVal = value.GetFloat();
            return S_OK;
        case VRML_TYPE_SFTIME:
            out->vt = VT_R8;
            out->dblVal = value.GetTime();
            return S_OK;
        case VRML_TYPE_SFSTRING: {
            const auto& s = value.GetString();
            out->vt = VT_BSTR;
            // The length is passed along so that characters after an embedded null survive. An
            // empty string still gives a non-null BSTR, so null here means that memory ran out.
            out->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
            return out->bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        case VRML_TYPE_SFVEC2F:
            return FloatsToVariant(value.GetVec2().data(), 2, out);
        case VRML_TYPE_SFVEC3F:
        case VRML_TYPE_SFCOLOR:
            return FloatsToVariant(value.GetVec3().data(), 3, out);
        case VRML_TYPE_SFROTATION:
            return FloatsToVariant(value.GetRotation().data(), 4, out);
        case VRML_TYPE_SFIMAGE: {
            const CVrmlImage& img = value.GetImage();
            // Width, height and component count lead, then one number per pixel: a 2 x 1 image
            // with 3 components becomes {2, 1, 3, p0, p1}. VrmlVariantToValue reads the same
            // layout back.
            std::vector<LONG> v{img.nWidth, img.nHeight, img.nComponents};
            v.insert(v.end(), img.vecPixels.begin(), img.vecPixels.end());
            return IntsToVariant(v.data(), static_cast<int>(v.size()), out);
        }
        case VRML_TYPE_SFNODE:
            // A null node leaves the VARIANT empty and still succeeds. Otherwise the VARIANT
            // carries its own reference, which the caller releases by clearing it.
            return NodeToVariant(value.GetNode(), out);
        default:
            return E_INVALIDARG;
    }
}

LONG VrmlValueCount(const CVrmlValue& value) {
    // WithList takes a mutable value, hence the cast; the lambda does no more than read the size.
    // For a single value the lambda does not run and the count stays 0.
    CVrmlValue& v = const_cast<CVrmlValue&>(value);
    LONG n = 0;
    WithList(v, [&](auto& list) {
        n = static_cast<LONG>(list.size());
        return S_OK;
    });
    return n;
}

HRESULT VrmlElementToVariant(const CVrmlValue& value, LONG index, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    // This also turns away single values, since their count is 0, and it guards the unchecked [i]
    // in the cases below.
    if (index < 0 || index >= VrmlValueCount(value)) return E_INVALIDARG;
    size_t i = static_cast<size_t>(index);
    switch (value.Type()) {
        case VRML_TYPE_MFFLOAT:
            return VrmlValueToVariant(CVrmlValue::Float(value.GetFloats()[i]), out);
        case VRML_TYPE_MFINT32:
            return VrmlValueToVariant(CVrmlValue::Int(value.GetInts()[i]), out);
        case VRML_TYPE_MFTIME:
            return VrmlValueToVariant(CVrmlValue::Time(value.GetTimes()[i]), out);
        case VRML_TYPE_MFSTRING:
            return VrmlValueToVariant(CVrmlValue::String(value.GetStrings()[i]), out);
        case VRML_TYPE_MFVEC2F:
            // Vector elements are written straight from the list's storage, with no CVrmlValue
            // made in between as for the scalar types above.
            return FloatsToVariant(value.GetVec2s()[i].data(), 2, out);
        case VRML_TYPE_MFVEC3F:
        case VRML_TYPE_MFCOLOR:
            return FloatsToVariant(value.GetVec3s()[i].data(), 3, out);
        case VRML_TYPE_MFROTATION:
            return FloatsToVariant(value.GetRotations()[i].data(), 4, out);
        case VRML_TYPE_MFNODE:
            return NodeToVariant(value.GetNodes()[i].Get(), out);
        default:
            return E_INVALIDARG;
    }
}

HRESULT VrmlVariantToFloats(const VARIANT& in, size_t n, float* out) {
    std::vector<double> v;
    HRESULT hr = VariantToNumbers(in, v);
    if (FAILED(hr)) return hr;
    // Too few numbers fail, surplus ones are ignored: with n = 3, {1, 2} is refused and {1, 2, 3,
    // 4} gives 1 2 3. The output is not touched until this check has passed.
    if (v.size() < n) return E_INVALIDARG;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(v[i]);
    return S_OK;
}

// Assigns to out as the last step of a successful path, so callers may pass a value that is in
// use. List types call this function again for their elements, with the single type.
HRESULT VrmlVariantToValue(const VARIANT& inRef, LONG nType, CVrmlValue& out) {
    ComVariant in;
    // Works on a copy with VT_BYREF resolved, so the tests of in.vt below see the real type even
    // when a script passed a variable by reference.
    HRESULT hr = VariantCopyInd(&in, &inRef);
    if (FAILED(hr)) return hr;
    VARIANT tmp;
    switch (nType) {
        case VRML_TYPE_SFBOOL:
            // VARIANT_TRUE is -1 and would come out of a conversion to VT_I4 as -1, so a real
            // boolean is handled before the numeric route.
            if (in.vt == VT_BOOL) {
                out = CVrmlValue::Bool(in.boolVal != 0);
                return S_OK;
            }
            if (FAILED(hr = ToNumber(in, VT_I4, tmp))) return hr;
            out = CVrmlValue::Make(VRML_TYPE_SFBOOL, tmp.lVal);
            return S_OK;
        case VRML_TYPE_SFINT32:
            if (FAILED(hr = ToNumber(in, VT_I4, tmp))) return hr;
            out = CVrmlValue::Int(tmp.lVal);
            return S_OK;
        case VRML_TYPE_SFFLOAT:
            if (FAILED(hr = ToNumber(in, VT_R4, tmp))) return hr;
            out = CVrmlValue::Float(tmp.fltVal);
            return S_OK;
        case VRML_TYPE_SFTIME:
            if (FAILED(hr = ToNumber(in, VT_R8, tmp))) return hr;
            out = CVrmlValue::Time(tmp.dblVal);
            return S_OK;
        case VRML_TYPE_SFSTRING: {
            // Unlike the numeric results in tmp, a converted string owns a BSTR, so it is held in
            // a ComVariant.
            ComVariant s;
            if (FAILED(hr = VariantChangeType(&s, &in, 0, VT_BSTR))) return hr;
            out = CVrmlValue::String(BstrToU16(s.bstrVal));
            return S_OK;
        }
        case VRML_TYPE_SFVEC2F: {
            VrmlVec2 v;
            if (FAILED(hr = VrmlVariantToFloats(in, 2, v.data()))) return hr;
            out = CVrmlValue::Vec2(v);
            return S_OK;
        }
        case VRML_TYPE_SFVEC3F:
        case VRML_TYPE_SFCOLOR: {
            VrmlVec3 v;
            if (FAILED(hr = VrmlVariantToFloats(in, 3, v.data()))) return hr;
            // Make with nType keeps a colour a colour, although both types are stored as VrmlVec3.
            out = CVrmlValue::Make(nType, v);
            return S_OK;
        }
        case VRML_TYPE_SFROTATION: {
            VrmlRotation r;
            if (FAILED(hr = VrmlVariantToFloats(in, 4, r.data()))) return hr;
            out = CVrmlValue::Rotation(r);
            return S_OK;
        }
        case VRML_TYPE_SFIMAGE: {
            std::vector<double> v;
            if (FAILED(hr = VariantToNumbers(in, v))) return hr;
            if (v.size() < 3) return E_INVALIDARG;
            CVrmlImage img;
            img.nWidth = static_cast<LONG>(v[0]);
            img.nHeight = static_cast<LONG>(v[1]);
            img.nComponents = static_cast<LONG>(v[2]);
            // The pixel count must match the size exactly; {2, 1, 3, p0, p1} passes because 2 * 1
            // = 5 - 3. The product is taken in 64 bits since 65536 * 65536 would wrap to 0 in 32.
            if (img.nWidth < 0 || img.nHeight < 0 || img.nComponents < 0 || img.nComponents > 4 ||
                std::uint64_t(img.nWidth) * std::uint64_t(img.nHeight) != v.size() - 3)
                return E_INVALIDARG;
            for (size_t i = 3; i < v.size(); ++i)
                img.vecPixels.push_back(static_cast<LONG>(static_cast<std::int64_t>(v[i])));
            out = CVrmlValue::Make(VRML_TYPE_SFIMAGE, std::move(img));
            return S_OK;
        }
        case VRML_TYPE_SFNODE: {
            // Empty, null and a null interface pointer each mean "no node", which is a valid
            // SFNode value.
            if (in.vt == VT_EMPTY || in.vt == VT_NULL) {
                out = CVrmlValue::Node(nullptr);
                return S_OK;
            }
            if (in.vt != VT_UNKNOWN && in.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
            if (!in.punkVal) {
                out = CVrmlValue::Node(nullptr);
                return S_OK;
            }
            CVrmlNode* p = VrmlNodeOf(in.punkVal);
            if (!p) return E_INVALIDARG;
            out = CVrmlValue::Node(p);
            return S_OK;
        }
        default:
            break;
    }
    // Multi-valued: an array of elements; vector types may also come as a flat list of numbers.
    LONG nSingle = VrmlSingleType(nType);
    if (nSingle == 0) return E_INVALIDARG;
    VARTYPE vtElem = 0;
    SAFEARRAY* psa = VariantArrayOf(in, &vtElem);
    if (!psa) return E_INVALIDARG;
    // A SAFEARRAY need not start at 0, so elements are addressed as lo + i.
    LONG lo, n;
    if (FAILED(VariantArrayBounds(psa, &lo, &n))) return E_INVALIDARG;
    CVrmlValue list = CVrmlValue::Default(nType);
    size_t nComp = ComponentsOf(nSingle);
    std::vector<double> vecFlat;
    for (LONG i = 0; i < n; ++i) {
        ComVariant e;
        if (FAILED(hr = VariantArrayElement(psa, vtElem, lo + i, e))) return hr;
        // A plain number where a vector is expected belongs to a flat list and is collected for
        // regrouping after the loop. An element that is itself an array takes the recursive route
        // below.
        if (nComp && !(e.vt & VT_ARRAY)) {
            VARIANT d;
            if (FAILED(hr = ToNumber(e, VT_R8, d))) return hr;
            vecFlat.push_back(d.dblVal);
            continue;
        }
        CVrmlValue one;
        if (FAILED(hr = VrmlVariantToValue(e, nSingle, one))) return hr;
        // A null is valid for a single SFNode but not as an element of an array given for an
        // MFNode.
        if (nSingle == VRML_TYPE_SFNODE && !one.GetNode()) return E_INVALIDARG;
        WithList(list, [&](auto& vec) {
            using T = typename std::decay_t<decltype(vec)>::value_type;
            vec.push_back(ElementOf<T>(one));
            return S_OK;
        });
    }
    if (!vecFlat.empty()) {
        // The two forms cannot be mixed, and a flat list must divide evenly: six numbers give two
        // SFVec3f, seven are refused. nComp cannot be 0 here, because vecFlat is filled for vector
        // types alone.
        if (VrmlValueCount(list) != 0 || vecFlat.size() % nComp != 0) return E_INVALIDARG;
        for (size_t i = 0; i < vecFlat.size(); i += nComp) {
            float f[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < nComp; ++k) f[k] = static_cast<float>(vecFlat[i + k]);
            if (nComp == 2) std::get<std::vector<VrmlVec2>>(list.MutableData()).push_back({f[0], f[1]});
            if (nComp == 3) std::get<std::vector<VrmlVec3>>(list.MutableData()).push_back({f[0], f[1], f[2]});
            if (nComp == 4) std::get<std::vector<VrmlRotation>>(list.MutableData()).push_back({f[0], f[1], f[2], f[3]});
        }
    }
    out = std::move(list);
    return S_OK;
}

HRESULT VrmlInsertElement(CVrmlValue& value, LONG index, const VARIANT& element) {
    CVrmlValue one;
    // The element is converted before the list is touched, so a bad element leaves the list
    // unchanged. If value is not a list, its single type is 0 and the conversion already fails.
    HRESULT hr = VrmlVariantToValue(element, VrmlSingleType(value.Type()), one);
    if (FAILED(hr)) return hr;
    return WithList(value, [&](auto& vec) -> HRESULT {
        using T = typename std::decay_t<decltype(vec)>::value_type;
        // An index equal to the size is allowed and appends.
        if (index < 0 || static_cast<size_t>(index) > vec.size()) return E_INVALIDARG;
        vec.insert(vec.begin() + index, ElementOf<T>(one));
        return S_OK;
    });
}

HRESULT VrmlSetElement(CVrmlValue& value, LONG index, const VARIANT& element) {
    CVrmlValue one;
    HRESULT hr = VrmlVariantToValue(element, VrmlSingleType(value.Type()), one);
    if (FAILED(hr)) return hr;
    return WithList(value, [&](auto& vec) -> HRESULT {
        using T = typename std::decay_t<decltype(vec)>::value_type;
        // Bounded so that a wild index cannot claim all memory.
        if (index < 0 || static_cast<size_t>(index) > vec.size() + 1000000) return E_INVALIDARG;
        // Writing past the end grows the list: index 5 in a list of 3 makes it 6 long, with slots
        // 3 and 4 holding T{}.
        if (static_cast<size_t>(index) >= vec.size()) vec.resize(static_cast<size_t>(index) + 1, T{});
        vec[static_cast<size_t>(index)] = ElementOf<T>(one);
        return S_OK;
    });
}

HRESULT VrmlRemoveElement(CVrmlValue& value, LONG index) {
    return WithList(value, [&](auto& vec) -> HRESULT {
        // Stricter than insertion: the index must name an existing element. Later elements move
        // down by one.
        if (index < 0 || static_cast<size_t>(index) >= vec.size()) return E_INVALIDARG;
        vec.erase(vec.begin() + index);
        return S_OK;
    });
}

// The return value says whether the position was understood, *pFront whether it means the front.
// An empty VARIANT and 0 are understood as "not the front", 1 as the front, and other numbers or
// types are refused.
bool VrmlPositionIsFront(const VARIANT& position, bool* pFront) {
    *pFront = false;
    switch (position.vt) {
        case VT_EMPTY:
            return true;
        case VT_ERROR:
            *pFront = position.scode == 1;
            // DISP_E_PARAMNOTFOUND under VT_ERROR is how Automation passes an omitted optional
            // argument, so leaving the position out counts as "not the front".
            return position.scode == 0 || position.scode == 1 || position.scode == DISP_E_PARAMNOTFOUND;
        case VT_I4:
        case VT_INT:
            *pFront = position.lVal == 1;
            return position.lVal == 0 || position.lVal == 1;
        default:
            return false;
    }
}
