/*
 * Loads server modules with the dynamic loader and reaches their objects through the exported
 * functions. CreateInstance asks GetClassObject for a factory, which looks up the module's path in
 * the registry store, loads it through LoadModule and calls its export. The host owns the loaded
 * modules in one list, and a module is detached and unloaded when its entry is destroyed. Modules
 * with live objects are kept mapped, since those objects run on the module's code.
 */
#include "server/ServerHost.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/win/Files.h"
#include "platform/win/Settings.h"

namespace {

std::string AbsolutePath(const std::string& strPath) {
    std::error_code ec;
    // Different spellings of one path should compare equal in LoadModule. If the path cannot be
    // resolved, it is used as given.
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(strPath, ec), ec);
    return ec ? strPath : path.string();
}

template <class Fn>
bool FindExport(void* hModule, const char* pszName, Fn& pfn, std::string& strError) {
    pfn = reinterpret_cast<Fn>(dlsym(hModule, pszName));
    if (!pfn) strError = std::string("the module does not export ") + pszName;
    return pfn != nullptr;
}

std::u16string InprocServerKey(const char16_t* pszRoot, REFCLSID clsid) {
    return std::u16string(pszRoot) + u"\\CLSID\\" + GuidToU16String(clsid) + u"\\InprocServer32";
}

}  // namespace

CServerModule::~CServerModule() {
    // The detach call runs code inside the module, so it has to come before dlclose. It is made
    // only for a module whose attach succeeded.
    if (m_bAttached && m_pfnMain) m_pfnMain(m_hModule, DLL_PROCESS_DETACH, nullptr);
    if (m_hModule) dlclose(m_hModule);
}

CServerHost::~CServerHost() {
    // Abandon clears the handle and the attached flag, so the destructors that follow neither
    // detach nor unload what is left.
    FreeUnusedModules();
    // What is left still has live objects: it stays mapped for them.
    for (auto& pModule : m_vecModules) pModule->Abandon();
}

CServerModule* CServerHost::LoadModule(const std::string& strPath) {
    m_strLastError.clear();
    std::string strAbsolute = AbsolutePath(strPath);
    // The returned pointer is borrowed. It survives growth of the list, because the entries are
    // held by unique_ptr, but not the module's removal by FreeUnusedModules.
    for (auto& pModule : m_vecModules)
        if (pModule->m_strPath == strAbsolute) return pModule.get();

    std::unique_ptr<CServerModule> pModule(new CServerModule);
    pModule->m_strPath = strAbsolute;
    // RTLD_NOW resolves the module's symbols at once, so a missing one fails here and not in a
    // later call. RTLD_LOCAL keeps the export names, which are the same in each server module, out
    // of the lookup for others.
    pModule->m_hModule = dlopen(strAbsolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pModule->m_hModule) {
        const char* pszError = dlerror();
        m_strLastError = pszError ? pszError : "the module does not load";
        return nullptr;
    }
    void* h = pModule->m_hModule;
    // From here on, an early return destroys pModule, which closes the handle without a detach.
    if (!FindExport(h, "DllMain", pModule->m_pfnMain, m_strLastError) ||
        !FindExport(h, "DllCanUnloadNow", pModule->m_pfnCanUnloadNow, m_strLastError) ||
        !FindExport(h, "DllGetClassObject", pModule->m_pfnGetClassObject, m_strLastError) ||
        !FindExport(h, "DllRegisterServer", pModule->m_pfnRegisterServer, m_strLastError) ||
        !FindExport(h, "DllUnregisterServer", pModule->m_pfnUnregisterServer, m_strLastError) ||
        !FindExport(h, "DllInstall", pModule->m_pfnInstall, m_strLastError))
        return nullptr;
    if (!pModule->m_pfnMain(h, DLL_PROCESS_ATTACH, nullptr)) {
        m_strLastError = "the module's initialisation failed";
        return nullptr;
    }
    pModule->m_bAttached = true;
    m_vecModules.push_back(std::move(pModule));
    return m_vecModules.back().get();
}

std::optional<std::string> CServerHost::RegisteredModule(REFCLSID clsid) {
    std::optional<std::string> strStore = GetSetting("WIREBAY_REGISTRY");
    if (!strStore) return std::nullopt;
    CRegistryStore store(*strStore);
    for (const char16_t* pszRoot : {CLASSES_ROOT_USER, CLASSES_ROOT_MACHINE}) {
        auto value = store.GetValue(InprocServerKey(pszRoot, clsid), u"");
        // A value that is not a string, or is empty, counts as not registered, and the search goes
        // on to the next root.
        const std::u16string* pPath = value ? std::get_if<std::u16string>(&*value) : nullptr;
        if (pPath && !pPath->empty()) return PathToUtf8(*pPath);
    }
    return std::nullopt;
}

HRESULT CServerHost::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    std::optional<std::string> strModule = RegisteredModule(clsid);
    if (!strModule) return REGDB_E_CLASSNOTREG;
    CServerModule* pModule = LoadModule(*strModule);
    if (!pModule) return CO_E_DLLNOTFOUND;
    return pModule->GetClassObject(clsid, riid, ppv);
}

HRESULT CServerHost::CreateInstance(REFCLSID clsid, IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> pFactory;
    HRESULT hr = GetClassObject(clsid, IClassFactory::iid, pFactory.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

int CServerHost::FreeUnusedModules() {
    int nFreed = 0;
    for (auto it = m_vecModules.begin(); it != m_vecModules.end();) {
        // S_FALSE is a success code too, so the answer has to be compared with S_OK and not tested
        // with FAILED.
        if ((*it)->CanUnloadNow() != S_OK) {
            ++it;
            continue;
        }
        it = m_vecModules.erase(it);  // its destructor detaches and unloads
        ++nFreed;
    }
    return nFreed;
}
