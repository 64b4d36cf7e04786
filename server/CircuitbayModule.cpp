// The module object and the module's exports.
#include "server/CircuitbayModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <system_error>

#include "platform/win/Numbers.h"
#include "platform/win/Settings.h"
#include "resources/RegistryScripts.h"
#include "server/ClassFactory.h"
#include "server/Registrar.h"
#include "server/ServerExports.h"
#include "server/WirebayMainObject.h"

namespace {

// One row for each class the module can create: its identifier, its registry script, the function
// its factory creates objects with, and a hook called with true when the module object is built
// and false when it is destroyed.
struct CObjectEntry {
    const CLSID* pClsid;
    int nRegistryScript;
    CClassFactory::Creator pfnCreate;
    bool (*pfnObjectMain)(bool bStarting);
};

const CObjectEntry kObjectMap[] = {
    {&CLSID_WirebayMain, IDR_WIREBAYMAIN, &CWirebayMainObject::CreateInstance, &CWirebayMainObject::ObjectMain},
};

// The file this code was loaded from; empty when the loader cannot say.
std::u16string FindModulePath() {
    Dl_info info{};
    // Asking for the address of a function in this module makes the loader name the module's own
    // file, not the host program's.
    if (!dladdr(reinterpret_cast<void*>(&DllMain), &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code ec;
    // Makes the path absolute and resolves symbolic links; the error code overload reports a
    // failure without throwing.
    std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return {};
    return Utf8ToU16(path.string());
}

const std::u16string& ClassesRoot(bool bPerUser) {
    // Static, so the returned reference stays valid while the registration steps use it.
    static const std::u16string strMachine = CLASSES_ROOT_MACHINE;
    static const std::u16string strUser = CLASSES_ROOT_USER;
    return bPerUser ? strUser : strMachine;
}

// Each step is saved before the next runs, as the registry keeps what was written.
using RegistrationStep = std::function<HRESULT(CRegistryStore& store)>;

// Without the setting no step runs. If the second of three steps fails, the first is already
// saved, the second is not saved here and the third never runs; undoing the first is up to the
// caller.
HRESULT RunSteps(std::initializer_list<RegistrationStep> steps) {
    std::optional<std::string> strPath = GetSetting("WIREBAY_REGISTRY");
    if (!strPath) return E_FAIL;
    CRegistryStore store(*strPath);
    for (const RegistrationStep& step : steps) {
        HRESULT hr = step(store);
        if (FAILED(hr)) return hr;
        if (!store.Save()) return E_ACCESSDENIED;
    }
    return S_OK;
}

HRESULT ApplyScript(CRegistryStore& store, const std::u16string& strRoot, int nScript,
                    const RegistryReplacements& replacements, bool bRegister) {
    // Registering and unregistering look up the same script by number; an unknown number gives
    // E_FAIL.
    const CRegistryScript* pScript = FindRegistryScript(nScript);
    if (!pScript) return E_FAIL;
    return bRegister ? RegisterScript(store, strRoot, *pScript, replacements)
                     : UnregisterScript(store, strRoot, *pScript, replacements);
}

// "user", in any case and with nothing after it.
bool IsPerUserCommandLine(LPCWSTR pszCmdLine) {
    if (!pszCmdLine) return false;
    static constexpr char16_t szUser[] = u"user";
    // Five characters are compared, the fifth being the terminator: "USER" matches, "users" fails
    // at its fifth character, and "us" stops at its own terminator, so nothing past the end is
    // read.
    for (int i = 0; i < 5; ++i) {
        char16_t c = pszCmdLine[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != szUser[i]) return false;
    }
    return true;
}

CCircuitbayModule g_module;

}  // namespace

CCircuitbayModule& Module() { return g_module; }

CCircuitbayModule::CCircuitbayModule() {
    bool bOk = true;
    // A failing hook does not stop the loop, so every class has been started by the time the
    // destructor calls each hook with false.
    for (const CObjectEntry& entry : kObjectMap)
        if (!entry.pfnObjectMain(true)) bOk = false;
    m_strModulePath = FindModulePath();
    m_bInitialised = bOk && !m_strModulePath.empty();
}

CCircuitbayModule::~CCircuitbayModule() {
    for (const CObjectEntry& entry : kObjectMap) entry.pfnObjectMain(false);
}

void CCircuitbayModule::Unlock() {
    LONG n = m_nLocks.load();
    // A plain decrement could take the count below 0. A failed exchange reloads n: if two threads
    // release the last lock together, one stores 0 and the other then sees 0 and stops.
    while (n > 0 && !m_nLocks.compare_exchange_weak(n, n - 1)) {
    }
}

HRESULT CCircuitbayModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const CObjectEntry& entry : kObjectMap) {
        if (*entry.pClsid != rclsid) continue;
        ComPtr<CClassFactory> pFactory;
        // With nothrow, lack of memory becomes an error code, not an exception crossing the COM
        // boundary.
        pFactory.Attach(new (std::nothrow) CClassFactory(entry.pfnCreate));
        if (!pFactory) return E_OUTOFMEMORY;
        // The caller gets its own reference from QueryInterface; pFactory drops the local one on
        // return, whether or not riid was supported.
        return pFactory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CCircuitbayModule::RegisterServer(bool bPerUser) {
    const std::u16string& strRoot = ClassesRoot(bPerUser);
    // The steps capture locals by reference, which holds because RunSteps runs them all before it
    // returns.
    return RunSteps({
        [&](CRegistryStore& store) { return ApplyScript(store, strRoot, IDR_CIRCUITBAY, ModuleReplacements(), true); },
        [&](CRegistryStore& store) {
            for (const CObjectEntry& entry : kObjectMap) {
                HRESULT hr = ApplyScript(store, strRoot, entry.nRegistryScript, ClassReplacements(), true);
                // The first class that fails ends the step before its save, so no class script of
                // this run is stored by it.
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        },
        [&](CRegistryStore& store) {
            return RegisterTypeLibrary(store, strRoot, CircuitbayTypeLibrary(), m_strModulePath);
        },
    });
}

HRESULT CCircuitbayModule::UnregisterServer(bool bPerUser) {
    const std::u16string& strRoot = ClassesRoot(bPerUser);
    // Two steps, against three for registering: the class scripts and the type library share one
    // save, and the module's script goes last. If a class fails, the type library and the module's
    // script stay registered.
    return RunSteps({
        [&](CRegistryStore& store) {
            for (const CObjectEntry& entry : kObjectMap) {
                HRESULT hr = ApplyScript(store, strRoot, entry.nRegistryScript, ClassReplacements(), false);
                if (FAILED(hr)) return hr;
            }
            return UnregisterTypeLibrary(store, strRoot, CircuitbayTypeLibrary(), m_strModulePath);
        },
        [&](CRegistryStore& store) { return ApplyScript(store, strRoot, IDR_CIRCUITBAY, ModuleReplacements(), false); },
    });
}

RegistryReplacements CCircuitbayModule::ModuleReplacements() const { return {{u"APPID", GuidToU16String(AppId())}}; }

RegistryReplacements CCircuitbayModule::ClassReplacements() const {
    // The path found at load is what the class scripts register as the module's location, which is
    // why an empty path counts as a failed start.
    return {{u"MODULE", m_strModulePath}, {u"OLEMISC", FormatInt(REGISTRY_OLEMISC)}};
}

// ---------------------------------------------------------------------------------------------
// Exports

extern "C" {

BOOL DllMain(void*, DWORD dwReason, void*) {
    // The work was done when the module object was constructed; attach only reports how it went,
    // and other reasons always succeed.
    if (dwReason == DLL_PROCESS_ATTACH) return Module().IsInitialised() ? TRUE : FALSE;
    return TRUE;
}

HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return Module().GetClassObject(rclsid, riid, ppv);
}

// Registers for the whole machine; the per-user choice is open only to DllInstall.
HRESULT DllRegisterServer() { return Module().RegisterServer(false); }

HRESULT DllUnregisterServer() { return Module().UnregisterServer(false); }

HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
    bool bPerUser = IsPerUserCommandLine(pszCmdLine);
    if (!bInstall) return Module().UnregisterServer(bPerUser);
    HRESULT hr = Module().RegisterServer(bPerUser);
    // Steps saved before the failure would otherwise stay in the store, so they are taken out
    // again. The caller still gets the registration's error, not the result of this undo.
    if (FAILED(hr)) Module().UnregisterServer(bPerUser);
    return hr;
}

}  // extern "C"
