// Registry scripts applied to the registry store under one classes root (CLASSES_ROOT_MACHINE
// or CLASSES_ROOT_USER), and the type library's own registration.
//
// A script is expanded whole before anything is written: a replacement that is not given
// fails with E_FAIL and leaves the store as it was. Nothing here saves the store.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "resources/RegistryScripts.h"
#include "resources/TypeLibrary.h"

struct CRegistryReplacement {
    std::u16string strName;  // without the '%'
    std::u16string strValue;
};
using RegistryReplacements = std::vector<CRegistryReplacement>;

HRESULT RegisterScript(CRegistryStore& store, const std::u16string& strRoot, const CRegistryScript& script,
                       const RegistryReplacements& replacements);
HRESULT UnregisterScript(CRegistryStore& store, const std::u16string& strRoot, const CRegistryScript& script,
                         const RegistryReplacements& replacements);

// The type library under TypeLib\{libid}\<major>.<minor> (its name, FLAGS, HELPDIR and the
// module's path under 0\win32) and each of its interfaces under Interface\{iid} (its name and
// TypeLib with the library's id and version). Unregistering removes the library's key and the
// interfaces' keys; the TypeLib and Interface keys stay.
HRESULT RegisterTypeLibrary(CRegistryStore& store, const std::u16string& strRoot, const CTypeLibrary& library,
                            const std::u16string& strModulePath);
HRESULT UnregisterTypeLibrary(CRegistryStore& store, const std::u16string& strRoot, const CTypeLibrary& library,
                              const std::u16string& strModulePath);
