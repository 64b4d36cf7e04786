// The in-process component registry that stands in for CoCreateInstance: a class id maps to a
// class factory. A class that is not registered cannot be created.
#pragma once

#include <functional>

#include "platform/com/ComBase.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;

struct IClassFactory : IUnknown {
    static constexpr IID iid = MakeGuid("00000001-0000-0000-C000-000000000046");
    using Base = IUnknown;
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};

// Creates a new object and answers riid from it (the creator's reference is dropped).
using ComCreateFunction = std::function<HRESULT(REFIID riid, void** ppv)>;

// Registers a factory under a class id (replacing one that is there).
void CoRegisterClass(REFCLSID clsid, ComPtr<IClassFactory> factory);
// Registers a creation function, wrapped in a plain class factory.
void CoRegisterClass(REFCLSID clsid, ComCreateFunction create);
void CoRevokeClass(REFCLSID clsid);
bool CoIsClassRegistered(REFCLSID clsid);

// REGDB_E_CLASSNOTREG for an unknown class, CLASS_E_NOAGGREGATION when an outer object is
// given, E_POINTER for a null out pointer; otherwise the factory's answer.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* pUnkOuter, DWORD clsContext, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, REFIID riid, void** ppv);

template <class T>
HRESULT CoCreateInstanceAs(REFCLSID clsid, ComPtr<T>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, T::iid, out->ReleaseAndGetVoidAddressOf());
}

// Keeps the registry's contents for the life of a test: what is registered or revoked inside
// the scope is put back as it was afterwards.
class ComRegistryScope {
public:
    ComRegistryScope();
    ~ComRegistryScope();
    ComRegistryScope(const ComRegistryScope&) = delete;
    ComRegistryScope& operator=(const ComRegistryScope&) = delete;

private:
    struct Saved;
    Saved* m_saved;
};
