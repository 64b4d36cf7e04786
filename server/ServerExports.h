// The exports of the in-process server module, with C linkage, and the classes roots its
// registration writes under. A host loads the module, finds these by name and calls DllMain
// with DLL_PROCESS_ATTACH before anything else and with DLL_PROCESS_DETACH before it unloads
// the module, as a loader would.
//
// The module does not carry the platform layer: its calls into platform/ bind, when it is
// loaded, to the host's copy, so that the control and its host share one set of windows,
// timers, user interface and registered components. A host must therefore export the whole
// platform layer (see wb_server_host in server/CMakeLists.txt).
#pragma once

#include "platform/com/Com.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// Machine-wide classes and the current user's classes, as registry store paths.
inline constexpr const char16_t* CLASSES_ROOT_MACHINE = u"HKCR";
inline constexpr const char16_t* CLASSES_ROOT_USER = u"HKCU\\Software\\Classes";

extern "C" {
// Attach: FALSE when the module's initialisation failed; otherwise TRUE.
BOOL DllMain(void* hInstance, DWORD dwReason, void* pvReserved);
// S_OK when no object of the module is alive and no lock is held, else S_FALSE.
HRESULT DllCanUnloadNow();
// The class factory of the control class; CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
// Registration into the registry store named by the WIREBAY_REGISTRY setting: E_FAIL without
// that setting, E_ACCESSDENIED when the store cannot be written.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
// The command line "user" (any case, nothing after it) registers for the current user only.
HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine);
}

using PFN_DllMain = BOOL (*)(void*, DWORD, void*);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
using PFN_DllInstall = HRESULT (*)(BOOL, LPCWSTR);
