/*
 * Holds the registry scripts as constant tables and finds one by its resource id.
 */
#include "resources/RegistryScripts.h"

namespace {

#define WB_CLASS_KEY u"CLSID\\{51161891-989D-4D53-A87C-2698E6B58B61}"

// The shared CLSID parent is NoRemove because deleting a key takes everything below it, which
// would include other classes' entries.
constexpr CRegistryScriptKey kControlKeys[] = {
    {u"CLSID", ERegKeyRule::NoRemove},
    {WB_CLASS_KEY, ERegKeyRule::ForceRemove, u"WirebayMain Class"},
    {WB_CLASS_KEY u"\\Programmable", ERegKeyRule::ForceRemove},
    {WB_CLASS_KEY u"\\InprocServer32", ERegKeyRule::Plain, u"%MODULE%", u"ThreadingModel", u"Apartment"},
    {WB_CLASS_KEY u"\\Control", ERegKeyRule::ForceRemove},
    {WB_CLASS_KEY u"\\ToolboxBitmap32", ERegKeyRule::ForceRemove, u"%MODULE%, 107"},
    {WB_CLASS_KEY u"\\MiscStatus", ERegKeyRule::Plain, u"0"},
    {WB_CLASS_KEY u"\\MiscStatus\\1", ERegKeyRule::Plain, u"%OLEMISC%"},
    {WB_CLASS_KEY u"\\TypeLib", ERegKeyRule::Plain, u"{50A7B750-5721-41EA-BB33-E738BCC3367B}"},
    {WB_CLASS_KEY u"\\Version", ERegKeyRule::Plain, u"1.0"},
};

#undef WB_CLASS_KEY

// The first script has no keys, so its begin() equals its end() and a loop over it does nothing,
// yet the lookup still returns it rather than null.
constexpr CRegistryScript kScripts[] = {
    {IDR_CIRCUITBAY, nullptr, 0},
    {IDR_WIREBAYMAIN, kControlKeys, static_cast<int>(sizeof(kControlKeys) / sizeof(kControlKeys[0]))},
};

}  // namespace

const CRegistryScript* FindRegistryScript(int nId) {
    for (const CRegistryScript& script : kScripts)
        if (script.nId == nId) return &script;
    return nullptr;
}
