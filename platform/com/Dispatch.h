// Automation: IDispatch with DISPPARAMS, a minimal ITypeInfo, IServiceProvider.
#pragma once

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    SCODE scode;
};

struct ITypeInfo : IUnknown {
    static constexpr IID iid = MakeGuid("00020401-0000-0000-C000-000000000046");
    using Base = IUnknown;
    // The GUID of the described interface or class.
    virtual HRESULT GetGuid(GUID* pguid) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    // Name of a member; DISP_E_MEMBERNOTFOUND / TYPE_E_ELEMENTNOTFOUND when unknown.
    virtual HRESULT GetName(MEMBERID memid, BSTR* pbstrName) = 0;
};

struct IDispatch : IUnknown {
    static constexpr IID iid = MakeGuid("00020400-0000-0000-C000-000000000046");
    using Base = IUnknown;
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

struct IServiceProvider : IUnknown {
    static constexpr IID iid = MakeGuid("6D5140C1-7436-11CE-8034-00AA006009FA");
    using Base = IUnknown;
    virtual HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;
};

// Calls a member by id with arguments given in natural order (first argument first).
HRESULT DispInvoke(IDispatch* disp, DISPID id, WORD flags, const VARIANT* args, UINT count, VARIANT* result);
// Looks a member up by name.
HRESULT DispGetId(IDispatch* disp, const std::u16string& name, DISPID* id);
