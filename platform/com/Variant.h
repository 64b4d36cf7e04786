// VARIANT with the value types the system exchanges with the engine and the host.
#pragma once

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"

struct IDispatch;
struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        INT* pintVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        LONGLONG llVal;
    };
};
using VARIANTARG = VARIANT;

constexpr unsigned short VARIANT_NOVALUEPROP = 0x1;
constexpr unsigned short VARIANT_ALPHABOOL = 0x2;

void VariantInit(VARIANT* v);
// Frees what the VARIANT owns (BSTR, interface reference, array) and leaves it VT_EMPTY.
// A by-reference VARIANT owns nothing.
HRESULT VariantClear(VARIANT* v);
// Deep copy: BSTRs and arrays are duplicated, interfaces get a new reference. Clears dest first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a by-reference source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts between VT_EMPTY, the numeric types, VT_BOOL and VT_BSTR. Numbers in text use '.'
// whatever the process locale; text that is not a number fails with DISP_E_TYPEMISMATCH, a
// number out of range with DISP_E_OVERFLOW. Booleans become -1/0 and "True"/"False"
// (with VARIANT_ALPHABOOL) or "-1"/"0". dest may be src. On failure dest is left as it was.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, unsigned short flags, VARTYPE vt);

// Owns one VARIANT.
class ComVariant : public VARIANT {
public:
    ComVariant() { VariantInit(this); }
    ComVariant(const VARIANT& v) {
        VariantInit(this);
        VariantCopy(this, &v);
    }
    ComVariant(const ComVariant& v) : ComVariant(static_cast<const VARIANT&>(v)) {}
    ComVariant(ComVariant&& v) noexcept;
    explicit ComVariant(int v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    explicit ComVariant(float v) {
        VariantInit(this);
        vt = VT_R4;
        fltVal = v;
    }
    explicit ComVariant(double v) {
        VariantInit(this);
        vt = VT_R8;
        dblVal = v;
    }
    explicit ComVariant(bool v) {
        VariantInit(this);
        vt = VT_BOOL;
        boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    }
    explicit ComVariant(const OLECHAR* s) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocString(s ? s : u"");
    }
    explicit ComVariant(const std::u16string& s);
    explicit ComVariant(IUnknown* p);  // VT_UNKNOWN with a new reference
    ~ComVariant() { VariantClear(this); }
    ComVariant& operator=(const VARIANT& v);
    ComVariant& operator=(const ComVariant& v) { return *this = static_cast<const VARIANT&>(v); }
    ComVariant& operator=(ComVariant&& v) noexcept;

    static ComVariant Error(SCODE code);  // VT_ERROR, the "missing argument" form with DISP_E_PARAMNOTFOUND

    HRESULT Clear() { return VariantClear(this); }
    HRESULT ChangeType(VARTYPE to, const VARIANT* src = nullptr) {
        return VariantChangeType(this, src ? src : this, 0, to);
    }
    HRESULT CopyTo(VARIANT* dest) const { return VariantCopy(dest, this); }
    void Attach(VARIANT* src);   // takes src's value over, src becomes VT_EMPTY
    void Detach(VARIANT* dest);  // gives the value to dest (cleared first), this becomes VT_EMPTY
    VARIANT* Ptr() { return this; }
};
