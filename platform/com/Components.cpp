// The in-process class registry that component creation goes through.
#include "platform/com/Components.h"

#include <map>
#include <mutex>

namespace {

using FactoryMap = std::map<CLSID, ComPtr<IClassFactory>>;

// Guards the map behind Classes(); every use of the map below takes this lock first. It is not
// recursive, so nothing that may call back into the registry should run while it is held.
std::mutex g_mtxClasses;
FactoryMap& Classes() {
    // Built on first use, so static initializers in other source files may register classes
    // whatever order they run in.
    static FactoryMap mapClasses;
    return mapClasses;
}

// Looks a factory up and holds a reference, so that it is not called under the lock.
ComPtr<IClassFactory> FindFactory(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(g_mtxClasses);
    auto it = Classes().find(clsid);
    // The copy adds its reference while the lock is held, so a revocation on another thread cannot
    // destroy the factory before the caller uses it.
    return it == Classes().end() ? ComPtr<IClassFactory>() : it->second;
}

// Wraps a creation function as a class factory, so that the map needs to hold just one kind of
// entry.
class CPlainFactory : public ComObject<IClassFactory> {
public:
    explicit CPlainFactory(ComCreateFunction create) : m_create(std::move(create)) {}

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        if (!m_create) return E_UNEXPECTED;
        HRESULT hr = m_create(riid, ppvObject);
        // Clears whatever a failing function left behind, so the caller is not handed a pointer it
        // must not use.
        if (FAILED(hr)) *ppvObject = nullptr;
        return hr;
    }
    HRESULT LockServer(BOOL fLock) override {
        ComLockModule(fLock != FALSE);
        return S_OK;
    }

private:
    ComCreateFunction m_create;
};

// One of the two bits is enough: CLSCTX_ALL (0x17) passes, while CLSCTX_LOCAL_SERVER (0x4) alone
// does not and ends in REGDB_E_CLASSNOTREG.
bool InProcess(DWORD clsContext) { return (clsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) != 0; }

}  // namespace

void CoRegisterClass(REFCLSID clsid, ComPtr<IClassFactory> factory) {
    // Declared before the lock and therefore destroyed after it. Releasing the last reference runs
    // the factory's destructor, which would deadlock if it called the registry under the lock.
    ComPtr<IClassFactory> pOld;  // released outside the lock
    std::lock_guard<std::mutex> lock(g_mtxClasses);
    if (!factory) {
        auto it = Classes().find(clsid);
        if (it != Classes().end()) {
            pOld = std::move(it->second);
            Classes().erase(it);
        }
        return;
    }
    // For a new id this creates an empty slot, and pOld then receives null.
    ComPtr<IClassFactory>& slot = Classes()[clsid];
    pOld = std::move(slot);
    slot = std::move(factory);
}

void CoRegisterClass(REFCLSID clsid, ComCreateFunction create) {
    // An empty function revokes the class, as a null factory does in the other overload.
    if (!create) {
        CoRevokeClass(clsid);
        return;
    }
    ComPtr<IClassFactory> pFactory;
    pFactory.Attach(new CPlainFactory(std::move(create)));
    CoRegisterClass(clsid, std::move(pFactory));
}

void CoRevokeClass(REFCLSID clsid) {
    // Stands before the lock so that the factory is released after unlocking, as in
    // CoRegisterClass.
    ComPtr<IClassFactory> pOld;
    std::lock_guard<std::mutex> lock(g_mtxClasses);
    auto it = Classes().find(clsid);
    if (it == Classes().end()) return;
    pOld = std::move(it->second);
    Classes().erase(it);
}

bool CoIsClassRegistered(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(g_mtxClasses);
    return Classes().count(clsid) != 0;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* pUnkOuter, DWORD clsContext, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> pFactory = InProcess(clsContext) ? FindFactory(clsid) : nullptr;
    // Tested before aggregation, so an unregistered class reports REGDB_E_CLASSNOTREG even when an
    // outer object is given.
    if (!pFactory) return REGDB_E_CLASSNOTREG;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    HRESULT hr = pFactory->CreateInstance(nullptr, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> pFactory = InProcess(clsContext) ? FindFactory(clsid) : nullptr;
    if (!pFactory) return REGDB_E_CLASSNOTREG;
    // Hands out the registered factory itself, not a new object, so callers asking for one class
    // share it.
    return pFactory->QueryInterface(riid, ppv);
}

struct ComRegistryScope::Saved {
    FactoryMap mapClasses;
};

ComRegistryScope::ComRegistryScope() : m_saved(new Saved) {
    std::lock_guard<std::mutex> lock(g_mtxClasses);
    // Copying the map adds a reference to each factory, which keeps them alive if they are revoked
    // inside the scope.
    m_saved->mapClasses = Classes();
}

ComRegistryScope::~ComRegistryScope() {
    FactoryMap mapDropped;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(g_mtxClasses);
        // The current entries move to mapDropped, which outlives the inner block, and the saved
        // ones take their place. Nested scopes must end in reverse order, or an older state would
        // be overwritten by a newer one.
        mapDropped.swap(Classes());
        Classes() = std::move(m_saved->mapClasses);
    }
    delete m_saved;
}
