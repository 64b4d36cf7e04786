// VARIANT life cycle and type conversion. Numbers are read and written with '.' whatever the
// process locale, so nothing here calls the C library's locale-aware conversions.
#include "platform/com/Variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

namespace {

// Lists the base codes that may appear under the VT_ARRAY and VT_BYREF flags. VT_VARIANT passes
// here because arrays and references of it are legal; IsValidType refuses it as a plain value.
bool IsValidBaseType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_VARIANT:
        case VT_UNKNOWN:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// A type a VARIANT may carry: plain, array of, or reference to.
bool IsValidType(VARTYPE vt) {
    // Bits outside the two flags and the type mask make the whole code invalid: VT_I4 with 0x8000
    // set is refused here, before the mask could hide the extra bit and let it pass as VT_I4.
    if (vt & ~(VT_ARRAY | VT_BYREF | VT_TYPEMASK)) return false;
    VARTYPE base = vt & VT_TYPEMASK;
    if (!IsValidBaseType(base)) return false;
    // The array test comes first, so a reference to an array is judged here too. VT_ARRAY |
    // VT_VARIANT is accepted, while an array of VT_EMPTY or VT_NULL has no element to hold and is
    // refused.
    if (vt & VT_ARRAY) return base != VT_EMPTY && base != VT_NULL;
    if (vt & VT_BYREF) return base != VT_EMPTY && base != VT_NULL;
    return base != VT_VARIANT;  // a VARIANT holds another VARIANT only by reference
}

// Copies by byte length, so embedded null characters and an odd trailing byte survive. A null
// source gives null as well, so callers tell an allocation failure apart by checking whether the
// source was non-null.
BSTR CopyBstr(BSTR b) {
    return b ? SysAllocStringByteLen(reinterpret_cast<const char*>(b), SysStringByteLen(b)) : nullptr;
}

// Copies the value a by-reference VARIANT points at into dest (which is VT_EMPTY).
HRESULT CopyReferenced(VARIANT* dest, const VARIANT* src, int depth) {
    // dest->vt is set only once a value has been stored completely. After a failure dest is
    // therefore still VT_EMPTY, and the caller's VariantClear on it frees nothing.
    if (!src->byref) return E_INVALIDARG;
    VARTYPE base = src->vt & ~VT_BYREF;
    if (base & VT_ARRAY) {
        SAFEARRAY* psa = nullptr;
        HRESULT hr = SafeArrayCopy(*src->pparray, &psa);
        if (FAILED(hr)) return hr;
        dest->vt = base;
        dest->parray = psa;
        return S_OK;
    }
    switch (base) {
        case VT_I1:
            dest->cVal = *static_cast<CHAR*>(src->byref);
            break;
        case VT_UI1:
            dest->bVal = *src->pbVal;
            break;
        case VT_I2:
            dest->iVal = *src->piVal;
            break;
        case VT_UI2:
            dest->uiVal = *static_cast<USHORT*>(src->byref);
            break;
        case VT_I4:
            dest->lVal = *src->plVal;
            break;
        case VT_UI4:
            dest->ulVal = *static_cast<ULONG*>(src->byref);
            break;
        case VT_INT:
            dest->intVal = *src->pintVal;
            break;
        case VT_UINT:
            dest->uintVal = *static_cast<UINT*>(src->byref);
            break;
        case VT_R4:
            dest->fltVal = *src->pfltVal;
            break;
        case VT_R8:
            dest->dblVal = *src->pdblVal;
            break;
        case VT_DATE:
            dest->date = *static_cast<DATE*>(src->byref);
            break;
        case VT_CY:
            dest->llVal = *static_cast<LONGLONG*>(src->byref);
            break;
        case VT_BOOL:
            dest->boolVal = *src->pboolVal;
            break;
        case VT_ERROR:
            dest->scode = *src->pscode;
            break;
        case VT_BSTR:
            dest->bstrVal = CopyBstr(*src->pbstrVal);
            if (*src->pbstrVal && !dest->bstrVal) return E_OUTOFMEMORY;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // The pointer now has two holders, so dest takes its own reference, which VariantClear
            // gives back later.
            dest->punkVal = *src->ppunkVal;
            if (dest->punkVal) dest->punkVal->AddRef();
            break;
        case VT_VARIANT: {
            // One more level is followed; a reference to a reference to a VARIANT is refused.
            const VARIANT* inner = src->pvarVal;
            if (inner->vt & VT_BYREF) {
                // depth bounds the recursion. A VARIANT reference to a VT_BYREF | VT_I4 is
                // followed to the LONG and gives VT_I4, but an inner VT_BYREF | VT_VARIANT is
                // refused, so a chain of references that loops back on itself cannot run forever.
                if (depth > 0 || (inner->vt & ~VT_BYREF) == VT_VARIANT) return E_INVALIDARG;
                return CopyReferenced(dest, inner, depth + 1);
            }
            // VariantCopy checks the inner type and sets dest->vt to it. Returning here matters:
            // falling through to the assignment below would label the value VT_VARIANT.
            return VariantCopy(dest, inner);
        }
        default:
            return DISP_E_BADVARTYPE;
    }
    dest->vt = base;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Numbers

enum class NumKind { Int, Real4, Real8 };
// A number on its way between two VARIANT types. kind tells which of i, f and d is meaningful; the
// other two stay 0. Floats keep a field of their own so that a VT_R4 result does not have to pass
// through double.
struct Number {
    NumKind kind = NumKind::Int;
    LONGLONG i = 0;
    float f = 0;
    double d = 0;
    double AsDouble() const { return kind == NumKind::Int ? double(i) : kind == NumKind::Real4 ? double(f) : d; }
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Checks "[sign] digits [. digits] [e [sign] digits]" between optional spaces and gives the
// number's text in ASCII without a leading '+'.
bool NumberText(BSTR b, std::string& text, bool& bNegative) {
    // A null BSTR has length 0, so it ends up with no digits and fails like text that holds
    // nothing but spaces.
    UINT n = SysStringLen(b);
    UINT i = 0, end = n;
    while (i < end && IsSpace(b[i])) ++i;
    while (end > i && IsSpace(b[end - 1])) --end;
    bNegative = false;
    if (i < end && (b[i] == u'+' || b[i] == u'-')) {
        bNegative = b[i] == u'-';
        ++i;
    }
    text.clear();
    int nDigits = 0;
    while (i < end && b[i] >= u'0' && b[i] <= u'9') text += char(b[i++]), ++nDigits;
    if (i < end && b[i] == u'.') {
        text += '.';
        ++i;
        while (i < end && b[i] >= u'0' && b[i] <= u'9') text += char(b[i++]), ++nDigits;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "e5" fail.
    if (nDigits == 0) return false;
    if (i < end && (b[i] == u'e' || b[i] == u'E')) {
        text += 'e';
        ++i;
        if (i < end && (b[i] == u'+' || b[i] == u'-')) text += char(b[i++]);
        int nExp = 0;
        while (i < end && b[i] >= u'0' && b[i] <= u'9') text += char(b[i++]), ++nExp;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are not numbers.
        if (nExp == 0) return false;
    }
    // Anything left over, such as the "x" in "12x" or a space inside the number, makes the text
    // invalid.
    return i == end;
}

// Whether a number of NumberText's form that is out of range is too large (else too small): the
// position of its first significant digit plus its exponent, as a power of ten. Exponents too
// long to read are capped far beyond any type's range.
bool IsAboveOne(const std::string& text) {
    constexpr long long EXPONENT_CAP = 1LL << 40;
    std::size_t nExp = text.find('e');
    long long nExponent = 0;
    if (nExp != std::string::npos) {
        std::size_t i = nExp + 1;
        bool bNegative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // Stopping at the cap keeps the arithmetic inside long long: the last step starts below
        // 2^40 and adds one digit, which gives at most about 1.1e13.
        for (; i < text.size() && nExponent < EXPONENT_CAP; ++i) nExponent = nExponent * 10 + (text[i] - '0');
        if (bNegative) nExponent = -nExponent;
    }
    std::string_view mantissa = std::string_view(text).substr(0, nExp);
    std::size_t nPoint = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, nPoint);
    std::size_t nFirst = whole.find_first_not_of('0');
    long long nMagnitude = 0;  // digits before the point, or minus the zeros after it
    if (nFirst != std::string_view::npos) {
        nMagnitude = static_cast<long long>(whole.size() - nFirst);
    } else if (nPoint != std::string_view::npos) {
        std::size_t nZeros = mantissa.substr(nPoint + 1).find_first_not_of('0');
        if (nZeros == std::string_view::npos) return false;  // zero, which is never out of range
        nMagnitude = -static_cast<long long>(nZeros);
    }
    return nMagnitude + nExponent > 0;
}

template <class T>
HRESULT ParseReal(BSTR b, T& out) {
    std::string text;
    bool bNegative;
    if (!NumberText(b, text, bNegative)) return DISP_E_TYPEMISMATCH;
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small to represent reads as zero; too large overflows.
        if (IsAboveOne(text)) return DISP_E_OVERFLOW;
        value = 0;
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    out = bNegative ? -value : value;
    return S_OK;
}

// word must be in lower case, since only the BSTR's letters are folded. The folding covers A to Z
// alone and so does not depend on the locale; spaces around the text are ignored as in NumberText.
bool EqualsNoCase(BSTR b, const char* word) {
    UINT n = SysStringLen(b), i = 0, end = n;
    while (i < end && IsSpace(b[i])) ++i;
    while (end > i && IsSpace(b[end - 1])) --end;
    std::size_t len = std::strlen(word);
    if (end - i != len) return false;
    for (std::size_t k = 0; k < len; ++k) {
        char16_t c = b[i + k];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != char16_t(word[k])) return false;
    }
    return true;
}

// The value of a plain numeric, boolean or empty VARIANT.
bool ReadNumber(const VARIANT& v, Number& n) {
    switch (v.vt) {
        case VT_EMPTY:
            n.i = 0;
            return true;
        case VT_I1:
            n.i = v.cVal;
            return true;
        case VT_UI1:
            n.i = v.bVal;
            return true;
        case VT_I2:
            n.i = v.iVal;
            return true;
        case VT_UI2:
            n.i = v.uiVal;
            return true;
        case VT_I4:
            n.i = v.lVal;
            return true;
        case VT_UI4:
            n.i = v.ulVal;
            return true;
        case VT_INT:
            n.i = v.intVal;
            return true;
        case VT_UINT:
            n.i = v.uintVal;
            return true;
        case VT_BOOL:
            // Any non-zero boolVal counts as true and is normalized to -1, whatever bits it holds.
            n.i = v.boolVal ? -1 : 0;
            return true;
        case VT_R4:
            n.kind = NumKind::Real4;
            n.f = v.fltVal;
            return true;
        case VT_R8:
            n.kind = NumKind::Real8;
            n.d = v.dblVal;
            return true;
        default:
            return false;
    }
}

// Rounds half to even, as the integer conversions do.
double RoundHalfEven(double x) {
    double r = std::floor(x);
    double diff = x - r;
    if (diff > 0.5) return r + 1;
    if (diff < 0.5) return r;
    return std::fmod(r, 2.0) == 0 ? r : r + 1;
}

HRESULT ToInteger(const Number& n, LONGLONG lo, LONGLONG hi, LONGLONG& out) {
    if (n.kind == NumKind::Int) {
        if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
        out = n.i;
        return S_OK;
    }
    double x = n.AsDouble();
    // NaN would pass both comparisons below, because each is false for it, and then reach a cast
    // with no defined result.
    if (!std::isfinite(x)) return DISP_E_OVERFLOW;
    double r = RoundHalfEven(x);
    if (r < double(lo) || r > double(hi)) return DISP_E_OVERFLOW;
    out = static_cast<LONGLONG>(r);
    return S_OK;
}

// Shortest digits that read back, laid out as the platform's general format does: plain
// notation for moderate exponents, otherwise "d.dddE+XX".
template <class T>
std::string FormatReal(T value, int nPrecision) {
    // Negative zero compares equal to 0 too, so it prints without a sign.
    if (value == 0) return "0";
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool bNegative = sci[0] == '-';
    if (bNegative) sci.erase(0, 1);
    std::size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    int nExp = 0;
    const char* pExp = sci.data() + e + 1;
    // std::from_chars for integers accepts '-' but not '+', so the plus that to_chars writes has
    // to be skipped.
    if (*pExp == '+') ++pExp;
    std::from_chars(pExp, sci.data() + sci.size(), nExp);
    // From here digits is a bare digit string and nExp places the point after its first digit:
    // 123.45 arrives as "1.2345e+02" and becomes "12345" with nExp 2.
    if (digits.size() > 1) digits.erase(1, 1);  // drop the point
    std::string out = bNegative ? "-" : "";
    if (nExp < -4 || nExp >= nPrecision) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += nExp < 0 ? "E-" : "E+";
        int a = nExp < 0 ? -nExp : nExp;
        if (a < 10) out += '0';
        out += std::to_string(a);
    } else if (nExp < 0) {
        // For 0.00012 digits is "12" and nExp is -4, so three zeros follow the point.
        out += "0." + std::string(std::size_t(-nExp - 1), '0') + digits;
    } else if (std::size_t(nExp) + 1 >= digits.size()) {
        // The digits end at or before the units place, so zeros fill the gap: 1200 has digits "12"
        // and nExp 3, which needs two zeros and no point.
        out += digits + std::string(std::size_t(nExp) + 1 - digits.size(), '0');
    } else {
        out += digits.substr(0, std::size_t(nExp) + 1) + "." + digits.substr(std::size_t(nExp) + 1);
    }
    return out;
}

// Widens char by char, which is correct only for ASCII input; the text built in Convert is ASCII.
// Returns null when the allocation fails, and the caller owns the result.
BSTR AsciiBstr(const std::string& s) {
    std::u16string u(s.begin(), s.end());
    return SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
}

// The casts do not check anything: v must already lie within IntegerRange for vt. out.vt is set
// last, so an unsupported vt leaves out untouched.
HRESULT StoreInteger(LONGLONG v, VARTYPE vt, VARIANT& out) {
    switch (vt) {
        case VT_I1:
            out.cVal = static_cast<CHAR>(v);
            break;
        case VT_UI1:
            out.bVal = static_cast<BYTE>(v);
            break;
        case VT_I2:
            out.iVal = static_cast<SHORT>(v);
            break;
        case VT_UI2:
            out.uiVal = static_cast<USHORT>(v);
            break;
        case VT_I4:
            out.lVal = static_cast<LONG>(v);
            break;
        case VT_UI4:
            out.ulVal = static_cast<ULONG>(v);
            break;
        case VT_INT:
            out.intVal = static_cast<INT>(v);
            break;
        case VT_UINT:
            out.uintVal = static_cast<UINT>(v);
            break;
        default:
            return DISP_E_TYPEMISMATCH;
    }
    out.vt = vt;
    return S_OK;
}

// Returning false also serves as the test that vt is not an integer type; Convert relies on that
// to refuse such targets.
bool IntegerRange(VARTYPE vt, LONGLONG& lo, LONGLONG& hi) {
    switch (vt) {
        case VT_I1:
            lo = -128;
            hi = 127;
            return true;
        case VT_UI1:
            lo = 0;
            hi = 255;
            return true;
        case VT_I2:
            lo = -32768;
            hi = 32767;
            return true;
        case VT_UI2:
            lo = 0;
            hi = 65535;
            return true;
        case VT_I4:
        case VT_INT:
            lo = std::numeric_limits<LONG>::min();
            hi = std::numeric_limits<LONG>::max();
            return true;
        case VT_UI4:
        case VT_UINT:
            lo = 0;
            hi = std::numeric_limits<ULONG>::max();
            return true;
        default:
            return false;
    }
}

// Converts a plain (not by-reference, not array) value into out, which is VT_EMPTY.
HRESULT Convert(const VARIANT& src, VARTYPE vt, unsigned short flags, VARIANT& out, int depth) {
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        out.vt = VT_NULL;
        return S_OK;
    }
    // VariantChangeType has already handled equal types, so this serves the recursive call, where
    // an object's value property may already have the wanted type.
    if (src.vt == vt) return VariantCopy(&out, &src);

    // Objects answer through their value property unless the caller forbids it.
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) {
        if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            if (!src.punkVal) {
                out.vt = vt;
                out.punkVal = nullptr;
                return S_OK;
            }
            void* pv = nullptr;
            HRESULT hr = src.punkVal->QueryInterface(vt == VT_UNKNOWN ? IUnknown::iid : IDispatch::iid, &pv);
            if (FAILED(hr)) return hr;
            out.vt = vt;
            // QueryInterface returned the pointer with a reference already added, and that
            // reference passes to out. Another AddRef here would leak the object.
            out.byref = pv;
            return S_OK;
        }
        // depth lets one value property be read: an object whose value is yet another object is
        // refused, so objects that name each other cannot recurse without end.
        if ((flags & VARIANT_NOVALUEPROP) || !src.punkVal || depth > 0) return DISP_E_TYPEMISMATCH;
        ComPtr<IDispatch> pDisp;
        if (FAILED(src.punkVal->QueryInterface(IDispatch::iid, pDisp.ReleaseAndGetVoidAddressOf())))
            return DISP_E_TYPEMISMATCH;
        ComVariant value;
        HRESULT hr = DispInvoke(pDisp.Get(), DISPID_VALUE, DISPATCH_PROPERTYGET, nullptr, 0, &value);
        if (FAILED(hr)) return hr;
        // value frees itself on return, so whatever Convert stores in out has to be a copy or hold
        // its own reference.
        return Convert(value, vt, flags, out, depth + 1);
    }
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;

    if (vt == VT_BSTR) {
        std::string text;
        switch (src.vt) {
            case VT_EMPTY:
                break;
            case VT_BOOL:
                if (flags & VARIANT_ALPHABOOL)
                    text = src.boolVal ? "True" : "False";
                else
                    text = src.boolVal ? "-1" : "0";
                break;
            case VT_R4:
                text = FormatReal(src.fltVal, 7);
                break;
            case VT_R8:
                text = FormatReal(src.dblVal, 15);
                break;
            default: {
                Number n;
                if (!ReadNumber(src, n)) return DISP_E_TYPEMISMATCH;
                text = std::to_string(n.i);
            }
        }
        // An empty source leaves text empty, which still yields an allocated BSTR of length 0, so
        // null here means out of memory.
        BSTR b = AsciiBstr(text);
        if (!b) return E_OUTOFMEMORY;
        out.vt = VT_BSTR;
        out.bstrVal = b;
        return S_OK;
    }

    Number n;
    if (src.vt == VT_BSTR) {
        // Only the two words are special. Other text is parsed as a number and compared with 0, so
        // "0.5" becomes true and "yes" fails with DISP_E_TYPEMISMATCH.
        if (vt == VT_BOOL) {
            if (EqualsNoCase(src.bstrVal, "true")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_TRUE;
                return S_OK;
            }
            if (EqualsNoCase(src.bstrVal, "false")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_FALSE;
                return S_OK;
            }
        }
        HRESULT hr;
        if (vt == VT_R4) {
            n.kind = NumKind::Real4;
            hr = ParseReal(src.bstrVal, n.f);
        } else {
            // Text bound for an integer type is read as a double too and rounded by ToInteger, so
            // "2.5" becomes 2 and "1e3" becomes 1000.
            n.kind = NumKind::Real8;
            hr = ParseReal(src.bstrVal, n.d);
        }
        if (FAILED(hr)) return hr;
    } else if (!ReadNumber(src, n)) {
        return DISP_E_TYPEMISMATCH;
    }

    switch (vt) {
        case VT_BOOL:
            out.vt = VT_BOOL;
            out.boolVal = n.AsDouble() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case VT_R4: {
            float f;
            if (n.kind == NumKind::Real4) {
                f = n.f;
            } else {
                double d = n.AsDouble();
                // The check precedes the cast because converting a finite double beyond float's
                // range is undefined. Infinities and NaN skip it and carry over as they are.
                if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                    return DISP_E_OVERFLOW;
                f = static_cast<float>(d);
            }
            out.vt = VT_R4;
            out.fltVal = f;
            return S_OK;
        }
        case VT_R8:
            out.vt = VT_R8;
            out.dblVal = n.AsDouble();
            return S_OK;
        default: {
            LONGLONG lo, hi, v;
            if (!IntegerRange(vt, lo, hi)) return DISP_E_TYPEMISMATCH;  // VT_CY, VT_DATE, VT_ERROR
            // True is all bits set, so it reads as the largest value of an unsigned type.
            if (src.vt == VT_BOOL && lo == 0) return StoreInteger(src.boolVal ? hi : 0, vt, out);
            HRESULT hr = ToInteger(n, lo, hi, v);
            if (FAILED(hr)) return hr;
            return StoreInteger(v, vt, out);
        }
    }
}

}  // namespace

// Does not free anything, so it is meant for fresh storage or for a VARIANT whose contents have
// just been handed on. Calling it on one that still owns a value leaks that value.
void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(static_cast<void*>(v), 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}

// v must have been initialized, because vt decides what gets freed. If the type is invalid or the
// array cannot be destroyed, v keeps its contents and the error is returned.
HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!IsValidType(v->vt)) return DISP_E_BADVARTYPE;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
    // Build the copy first: src may live inside what dest owns.
    VARIANT tmp;
    VariantInit(&tmp);
    // A shallow copy, complete for numbers. For a by-reference source it is the final result too:
    // the copy points at the same target. Owned values are replaced or given a reference below.
    tmp = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            tmp.parray = nullptr;
            HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
            if (FAILED(hr)) return hr;
        } else if (src->vt == VT_BSTR) {
            tmp.bstrVal = CopyBstr(src->bstrVal);
            if (src->bstrVal && !tmp.bstrVal) return E_OUTOFMEMORY;
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
            // tmp already holds the same pointer, so this reference belongs to tmp and later to
            // dest.
            src->punkVal->AddRef();
        }
    }
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // dest could not be cleared and keeps its value, so the finished copy has no owner and
        // must be released here.
        VariantClear(&tmp);
        return hr;
    }
    *dest = tmp;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    VARIANT tmp;
    VariantInit(&tmp);
    // The value is fetched into tmp before dest is cleared, so dest may be src itself or own the
    // storage the reference points into.
    HRESULT hr = CopyReferenced(&tmp, src, 0);
    if (FAILED(hr)) {
        VariantClear(&tmp);
        return hr;
    }
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&tmp);
        return hr;
    }
    *dest = tmp;
    return S_OK;
}

// Works in three steps: a dereferenced copy in value, the conversion into result, then the swap
// into dest. dest is not touched until the conversion has succeeded.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, unsigned short flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
    if (!IsValidType(vt) && vt != VT_EMPTY && vt != VT_NULL) return DISP_E_BADVARTYPE;

    // Follow a reference first; the copy keeps src intact when dest is src.
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopyInd(&value, src);
    if (FAILED(hr)) return hr;

    VARIANT result;
    VariantInit(&result);
    if (value.vt == vt) {
        result = value;
        // result took over the contents bit by bit, so value must forget them; otherwise the
        // VariantClear below would free what result now holds.
        VariantInit(&value);
    } else if ((vt & (VT_ARRAY | VT_BYREF)) || (value.vt & VT_ARRAY)) {
        hr = DISP_E_TYPEMISMATCH;
    } else if (value.vt == VT_NULL && vt != VT_EMPTY) {
        hr = DISP_E_TYPEMISMATCH;
    } else {
        hr = Convert(value, vt, flags, result, 0);
    }
    VariantClear(&value);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// ComVariant

ComVariant::ComVariant(ComVariant&& v) noexcept {
    VariantInit(this);
    static_cast<VARIANT&>(*this) = static_cast<VARIANT&>(v);
    VariantInit(&v);
}

ComVariant::ComVariant(const std::u16string& s) {
    VariantInit(this);
    vt = VT_BSTR;
    // The length is passed explicitly, so null characters inside s are kept.
    bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// A null p still gives VT_UNKNOWN, holding a null pointer, rather than VT_EMPTY.
ComVariant::ComVariant(IUnknown* p) {
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = p;
    if (p) p->AddRef();
}

// VariantCopy makes self-assignment harmless and builds the copy before clearing, so v may live
// inside an array this object owns. When the copy fails, the old value stays.
ComVariant& ComVariant::operator=(const VARIANT& v) {
    VariantCopy(this, &v);
    return *this;
}

ComVariant& ComVariant::operator=(ComVariant&& v) noexcept {
    // Without this test a self-move would free the value and then keep pointers to it.
    if (this != &v) {
        VariantClear(this);
        static_cast<VARIANT&>(*this) = static_cast<VARIANT&>(v);
        VariantInit(&v);
    }
    return *this;
}

ComVariant ComVariant::Error(SCODE code) {
    ComVariant v;
    v.vt = VT_ERROR;
    v.scode = code;
    return v;
}

// The value moves without a copy or an AddRef, so src's ownership becomes this object's. Attaching
// an object to itself returns early, since clearing first would destroy the value.
void ComVariant::Attach(VARIANT* src) {
    if (!src || src == this) return;
    VariantClear(this);
    static_cast<VARIANT&>(*this) = *src;
    VariantInit(src);
}

// dest must be an initialized VARIANT, because its old value is freed first. Afterwards the caller
// has to clear dest, and this object's destructor has nothing left to free.
void ComVariant::Detach(VARIANT* dest) {
    if (!dest || dest == this) return;
    VariantClear(dest);
    *dest = static_cast<VARIANT&>(*this);
    VariantInit(this);
}
