// The host's side of in-process servers: loading a server module as a loader would, calling
// its exports, and creating an object of a registered class by its class identifier through the
// class factory of the module registered for it, as component creation does for a real host.
//
//     CServerHost host;
//     CServerModule* pModule = host.LoadModule(strModulePath);   // null: host.LastError() says why
//     pModule->RegisterServer();
//     ComPtr<IDispatch> pControl;
//     host.CreateInstance(CLSID_WirebayMain, &pControl);
//
// The program that hosts a module must export the whole platform layer, which the module binds
// to when it is loaded (wb_server_host in server/CMakeLists.txt does that); otherwise the module
// does not load and LastError names the first missing symbol.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "server/ServerExports.h"

// One loaded module and its exports.
class CServerModule {
public:
    ~CServerModule();
    CServerModule(const CServerModule&) = delete;
    CServerModule& operator=(const CServerModule&) = delete;

    const std::string& Path() const { return m_strPath; }  // absolute

    HRESULT RegisterServer() const { return m_pfnRegisterServer(); }
    HRESULT UnregisterServer() const { return m_pfnUnregisterServer(); }
    HRESULT Install(bool bInstall, const char16_t* pszCmdLine) const {
        return m_pfnInstall(bInstall ? TRUE : FALSE, pszCmdLine);
    }
    HRESULT CanUnloadNow() const { return m_pfnCanUnloadNow(); }
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
        return m_pfnGetClassObject(rclsid, riid, ppv);
    }

private:
    friend class CServerHost;
    CServerModule() = default;
    // Forgets the module without unloading it, for objects that still live on its code.
    void Abandon() {
        m_hModule = nullptr;
        m_bAttached = false;
    }

    std::string m_strPath;
    void* m_hModule = nullptr;
    bool m_bAttached = false;
    PFN_DllMain m_pfnMain = nullptr;
    PFN_DllCanUnloadNow m_pfnCanUnloadNow = nullptr;
    PFN_DllGetClassObject m_pfnGetClassObject = nullptr;
    PFN_DllRegisterServer m_pfnRegisterServer = nullptr;
    PFN_DllUnregisterServer m_pfnUnregisterServer = nullptr;
    PFN_DllInstall m_pfnInstall = nullptr;
};

class CServerHost {
public:
    CServerHost() = default;
    // Unloads every module that can be unloaded; one that still has live objects stays loaded
    // (its code must outlive them).
    ~CServerHost();
    CServerHost(const CServerHost&) = delete;
    CServerHost& operator=(const CServerHost&) = delete;

    // Loads the module once per file, finds its exports and runs its attach. Null when the
    // file does not load, lacks an export or its attach fails; LastError says which.
    CServerModule* LoadModule(const std::string& strPath);
    const std::string& LastError() const { return m_strLastError; }

    // The module registered for a class in the registry store: the current user's classes
    // first, then the machine's. Empty when the class is not registered or there is no store.
    static std::optional<std::string> RegisteredModule(REFCLSID clsid);

    // Creates an object of a registered class: loads the registered module (once), asks it for
    // the class factory and creates through it. REGDB_E_CLASSNOTREG for a class that is not
    // registered, CO_E_DLLNOTFOUND when its module does not load; otherwise the module's and
    // the factory's answers.
    HRESULT CreateInstance(REFCLSID clsid, IUnknown* pUnkOuter, REFIID riid, void** ppv);
    template <class T>
    HRESULT CreateInstance(REFCLSID clsid, ComPtr<T>* pOut) {
        return CreateInstance(clsid, nullptr, T::iid, pOut->ReleaseAndGetVoidAddressOf());
    }
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

    // Runs each module's detach and unloads it when it answers DllCanUnloadNow with S_OK;
    // returns how many went.
    int FreeUnusedModules();

private:
    std::vector<std::unique_ptr<CServerModule>> m_vecModules;
    std::string m_strLastError;
};

constexpr HRESULT CO_E_DLLNOTFOUND = MakeHr(0x800401F8u);
