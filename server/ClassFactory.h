// The class factory of a creatable class: CreateInstance makes a new object through the class's
// creation function (which decides about aggregation); LockServer keeps the module loaded.
#pragma once

#include "server/CircuitbayModule.h"

class CClassFactory : public CModuleObject<IClassFactory> {
public:
    using Creator = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppv);
    explicit CClassFactory(Creator pfnCreate) : m_pfnCreate(pfnCreate) {}

    // E_POINTER for a null ppv; otherwise the creation function's answer.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;

private:
    Creator m_pfnCreate;
};
