// The module's registry scripts as data: 101 for the module, an empty block under the classes
// root, and 108 for the control class. Each script is a list of keys below the classes root,
// parents before children. A value text may hold replacements, a name between two '%':
// %MODULE% (the module's path), %OLEMISC% (REGISTRY_OLEMISC in decimal) and %APPID% (the
// application identifier).
//
// Registering a script writes its keys in order; a ForceRemove key is first deleted with
// everything below it. Unregistering deletes, last key first, every key that is not NoRemove,
// with everything below it.
#pragma once

#include "platform/com/Com.h"

constexpr int IDR_CIRCUITBAY = 101;
constexpr int IDR_WIREBAYMAIN = 108;

// The control's miscellaneous status bits.
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
constexpr DWORD REGISTRY_OLEMISC = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                   OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
static_assert(REGISTRY_OLEMISC == 131473);

enum class ERegKeyRule {
    Plain,        // written, and deleted at unregistration
    NoRemove,     // written, never deleted
    ForceRemove,  // deleted with its subkeys before it is written, and at unregistration
};

struct CRegistryScriptKey {
    const char16_t* pszPath = nullptr;  // below the classes root, parts separated by '\'
    ERegKeyRule eRule = ERegKeyRule::Plain;
    const char16_t* pszDefault = nullptr;    // the default value; null: none
    const char16_t* pszValueName = nullptr;  // one named value; null: none
    const char16_t* pszValue = nullptr;
};

struct CRegistryScript {
    int nId = 0;
    const CRegistryScriptKey* pKeys = nullptr;
    int nKeys = 0;

    const CRegistryScriptKey* begin() const { return pKeys; }
    const CRegistryScriptKey* end() const { return pKeys + nKeys; }
};

// The script of that resource id; null for any other id.
const CRegistryScript* FindRegistryScript(int nId);
