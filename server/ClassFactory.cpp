/*
 * Creates objects through the supplied function and keeps the out pointer null whenever creation
 * fails, even if that function left something in it.
 */
#include "server/ClassFactory.h"

HRESULT CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (!m_pfnCreate) return E_UNEXPECTED;
    HRESULT hr = m_pfnCreate(pUnkOuter, riid, ppvObject);
    if (FAILED(hr)) *ppvObject = nullptr;
    return hr;
}

HRESULT CClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        Module().Lock();
    else
        Module().Unlock();
    return S_OK;
}
