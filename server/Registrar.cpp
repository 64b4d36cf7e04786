/*
 * Turns registry scripts and type library descriptions into one common list of expanded keys, then
 * applies that list to a store. Registering walks the list forwards through WriteKeys, and
 * unregistering walks the same list backwards through DeleteKeys. The order of the list therefore
 * matters: a parent has to stand before its children. The rule on each key decides whether it is
 * cleared before writing and whether it survives unregistering.
 */
#include "server/Registrar.h"

#include <algorithm>
#include <optional>

#include "platform/win/Numbers.h"

namespace {

struct CExpandedKey {
    std::u16string strPath;
    ERegKeyRule eRule = ERegKeyRule::Plain;
    // No value means that the default value is not written; an empty string is written as an empty
    // value. strValue follows the same rule.
    std::optional<std::u16string> strDefault;
    std::u16string strValueName;
    std::optional<std::u16string> strValue;
};
using ExpandedKeys = std::vector<CExpandedKey>;

// "%NAME%" becomes the replacement's value; false for an unknown name or a lone '%'.
bool Expand(std::u16string_view text, const RegistryReplacements& replacements, std::u16string& out) {
    out.clear();
    // With NAME standing for X, "a%NAME%b" finds its marks at 1 and 6, takes the four characters
    // between them and goes on at 7, giving "aXb". The replacement's own text is not scanned
    // again, so a '%' in a module path does no harm.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != u'%') {
            out += text[i++];
            continue;
        }
        std::size_t j = text.find(u'%', i + 1);
        if (j == std::u16string_view::npos) return false;
        std::u16string_view name = text.substr(i + 1, j - i - 1);
        auto it = std::find_if(replacements.begin(), replacements.end(),
                               [&](const CRegistryReplacement& r) { return r.strName == name; });
        if (it == replacements.end()) return false;
        out += it->strValue;
        i = j + 1;
    }
    return true;
}

bool ExpandOptional(const char16_t* psz, const RegistryReplacements& replacements, std::optional<std::u16string>& out) {
    out.reset();
    if (!psz) return true;
    std::u16string text;
    if (!Expand(psz, replacements, text)) return false;
    out = std::move(text);
    return true;
}

HRESULT ExpandScript(const CRegistryScript& script, const RegistryReplacements& replacements, ExpandedKeys& keys) {
    keys.clear();
    for (const CRegistryScriptKey& key : script) {
        CExpandedKey expanded;
        expanded.eRule = key.eRule;
        // An empty path is refused because the full path would then be the classes root with a
        // trailing backslash, naming no key beneath it.
        if (!Expand(key.pszPath ? key.pszPath : u"", replacements, expanded.strPath) || expanded.strPath.empty())
            return E_FAIL;
        if (!ExpandOptional(key.pszDefault, replacements, expanded.strDefault)) return E_FAIL;
        // The value's name is taken literally; only its data is expanded. A named value without
        // data is written as an empty string.
        if (key.pszValueName) {
            expanded.strValueName = key.pszValueName;
            if (!ExpandOptional(key.pszValue ? key.pszValue : u"", replacements, expanded.strValue)) return E_FAIL;
        }
        keys.push_back(std::move(expanded));
    }
    return S_OK;
}

std::u16string FullPath(const std::u16string& strRoot, const std::u16string& strPath) {
    return strRoot + u"\\" + strPath;
}

void WriteKeys(CRegistryStore& store, const std::u16string& strRoot, const ExpandedKeys& keys) {
    for (const CExpandedKey& key : keys) {
        std::u16string strFull = FullPath(strRoot, key.strPath);
        // The old key has to go before it is created again, so that values from an earlier
        // registration do not linger. A ForceRemove key listed after its own children would put
        // them at risk.
        if (key.eRule == ERegKeyRule::ForceRemove) store.DeleteKey(strFull);
        store.CreateKey(strFull);
        if (key.strDefault) store.SetValue(strFull, u"", *key.strDefault);
        if (key.strValue) store.SetValue(strFull, key.strValueName, *key.strValue);
    }
}

void DeleteKeys(CRegistryStore& store, const std::u16string& strRoot, const ExpandedKeys& keys) {
    // Going backwards reaches children before their parents. NoRemove protects keys that are
    // shared with other components.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        if (it->eRule != ERegKeyRule::NoRemove) store.DeleteKey(FullPath(strRoot, it->strPath));
}

// Major 1 and minor 0 give "1.0", which serves both as a key name and as the interface's Version
// value.
std::u16string Version(const CTypeLibrary& library) {
    return FormatInt(library.wMajor) + u"." + FormatInt(library.wMinor);
}

std::u16string FolderOf(const std::u16string& strPath) {
    // "/opt/a/b.so" gives "/opt/a"; a bare file name gives an empty string.
    std::size_t slash = strPath.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : strPath.substr(0, slash);
}

void AddInterfaceKeys(const CTypeLibrary& library, const CTypeLibInterface* pInterface, ExpandedKeys& keys) {
    if (!pInterface) return;
    std::u16string strKey = u"Interface\\" + GuidToU16String(pInterface->iid);
    keys.push_back({strKey, ERegKeyRule::ForceRemove, std::u16string(pInterface->pszName), {}, {}});
    keys.push_back(
        {strKey + u"\\TypeLib", ERegKeyRule::Plain, GuidToU16String(library.libid), u"Version", Version(library)});
}

// Both registering and unregistering build their list here, so what is removed matches what was
// written. The module path affects only values, so deletion finds the same keys even if the module
// has moved. Only the version key is cleared on registering; the library key above it is plain,
// which leaves other versions of the library in place.
ExpandedKeys TypeLibraryKeys(const CTypeLibrary& library, const std::u16string& strModulePath) {
    std::u16string strLib = u"TypeLib\\" + GuidToU16String(library.libid);
    std::u16string strVersion = strLib + u"\\" + Version(library);
    ExpandedKeys keys = {
        {u"TypeLib", ERegKeyRule::NoRemove, {}, {}, {}},
        {strLib, ERegKeyRule::Plain, {}, {}, {}},
        {strVersion, ERegKeyRule::ForceRemove, std::u16string(library.pszName), {}, {}},
        {strVersion + u"\\FLAGS", ERegKeyRule::Plain, std::u16string(u"0"), {}, {}},
        {strVersion + u"\\0", ERegKeyRule::Plain, {}, {}, {}},
        {strVersion + u"\\0\\win32", ERegKeyRule::Plain, strModulePath, {}, {}},
        {strVersion + u"\\HELPDIR", ERegKeyRule::Plain, FolderOf(strModulePath), {}, {}},
        {u"Interface", ERegKeyRule::NoRemove, {}, {}, {}},
    };
    // A library may lack either interface; a null one adds no keys.
    AddInterfaceKeys(library, library.pInterface, keys);
    AddInterfaceKeys(library, library.pEvents, keys);
    return keys;
}

}  // namespace

HRESULT RegisterScript(CRegistryStore& store, const std::u16string& strRoot, const CRegistryScript& script,
                       const RegistryReplacements& replacements) {
    ExpandedKeys keys;
    HRESULT hr = ExpandScript(script, replacements, keys);
    if (FAILED(hr)) return hr;
    WriteKeys(store, strRoot, keys);
    return S_OK;
}

HRESULT UnregisterScript(CRegistryStore& store, const std::u16string& strRoot, const CRegistryScript& script,
                         const RegistryReplacements& replacements) {
    ExpandedKeys keys;
    HRESULT hr = ExpandScript(script, replacements, keys);
    if (FAILED(hr)) return hr;
    DeleteKeys(store, strRoot, keys);
    return S_OK;
}

HRESULT RegisterTypeLibrary(CRegistryStore& store, const std::u16string& strRoot, const CTypeLibrary& library,
                            const std::u16string& strModulePath) {
    WriteKeys(store, strRoot, TypeLibraryKeys(library, strModulePath));
    return S_OK;
}

HRESULT UnregisterTypeLibrary(CRegistryStore& store, const std::u16string& strRoot, const CTypeLibrary& library,
                              const std::u16string& strModulePath) {
    DeleteKeys(store, strRoot, TypeLibraryKeys(library, strModulePath));
    return S_OK;
}
