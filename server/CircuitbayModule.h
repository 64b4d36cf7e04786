// The module object of the in-process server: the type library and application identifiers,
// the object map with its one entry (the control class), the module's lock count and its
// registration. There is one, made when the module is loaded; its construction runs the class
// initialisation of each entry and finds the module's own path, and a failure of either makes
// the module's attach fail.
//
// Lock count: every object the module hands out (factories, controls, type information,
// enumerators) holds one lock while it lives, and so does each LockServer(TRUE).
//
// Registration goes into the registry store named by the WIREBAY_REGISTRY setting, under the
// machine's classes or, per user, under the current user's; each step is saved before the next.
// Steps: registry script 101 with %APPID%, then each class's script with %MODULE% and
// %OLEMISC%, then the type library. The first failure ends it and is returned: E_FAIL without
// the setting or for a script that does not expand, E_ACCESSDENIED when the store cannot be
// written. Unregistration runs the steps in reverse. The caller's locale is not touched: the
// process locale is never changed on this platform, so there is nothing to switch.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/Com.h"
#include "resources/TypeLibrary.h"
#include "server/Registrar.h"

class CCircuitbayModule {
public:
    CCircuitbayModule();
    ~CCircuitbayModule();
    CCircuitbayModule(const CCircuitbayModule&) = delete;
    CCircuitbayModule& operator=(const CCircuitbayModule&) = delete;

    bool IsInitialised() const { return m_bInitialised; }
    const GUID& LibId() const { return LIBID_CircuitbayLib; }
    const GUID& AppId() const { return APPID_Circuitbay; }
    // The module's file, as an absolute path.
    const std::u16string& ModulePath() const { return m_strModulePath; }

    void Lock() { ++m_nLocks; }
    void Unlock();  // never below 0
    LONG LockCount() const { return m_nLocks.load(); }

    HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    HRESULT RegisterServer(bool bPerUser);
    HRESULT UnregisterServer(bool bPerUser);

private:
    RegistryReplacements ModuleReplacements() const;  // for script 101
    RegistryReplacements ClassReplacements() const;   // for the classes' scripts

    bool m_bInitialised = false;
    std::u16string m_strModulePath;
    std::atomic<LONG> m_nLocks{0};
};

// The module's one module object.
CCircuitbayModule& Module();

// A module object answering the listed interfaces that holds a module lock while it lives.
template <class First, class... Rest>
class CModuleObject : public ComObject<First, Rest...> {
public:
    CModuleObject() { Module().Lock(); }

protected:
    ~CModuleObject() override { Module().Unlock(); }
};
