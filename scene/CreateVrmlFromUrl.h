// The callback through which the engine hands over the nodes it made from a file
// (IVrmlEngine::CreateVrmlFromUrl). A scene manager owns one and reads it after each call.
#pragma once

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

class CCreateVrmlFromUrl : public ICreateVrmlFromUrlCallback {
public:
    CCreateVrmlFromUrl();
    CCreateVrmlFromUrl(const CCreateVrmlFromUrl&) = delete;
    CCreateVrmlFromUrl& operator=(const CCreateVrmlFromUrl&) = delete;

    // Answers ICreateVrmlFromUrlCallback and IUnknown only.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;  // destroys the object at 0

    // Nothing is dispatched by name.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // Keeps arg and nodes, replacing what an earlier call left.
    HRESULT OnCreate(BSTR url, IUnknown* arg, IVrmlNodeArray* nodes, LONG status) override;
    HRESULT QueryValue(INT* value, LONG which) override;  // writes 1
    HRESULT OnNotify(LONG code) override;

    // The nodes of the last OnCreate, with a new reference (may be empty).
    ComPtr<IVrmlNodeArray> GetNodes() const { return pNodes; }
    // Forgets what the last OnCreate left, so that a call that reports nothing yields nothing.
    void Clear();

    int nRef;
    ComPtr<IUnknown> pArg;
    ComPtr<IVrmlNodeArray> pNodes;

protected:
    ~CCreateVrmlFromUrl() override;
};
