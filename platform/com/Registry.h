// A registry of keys with named string and number values, as the server's registration writes
// it: in memory for tests, or kept in a file (the setting WIREBAY_REGISTRY names it).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/ComBase.h"

using HKEY = struct HKEY_opaque*;
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002u));

class CRegistryStore {
public:
    using Value = std::variant<std::u16string, DWORD>;

    // Empty and in memory.
    CRegistryStore() = default;
    // Loads the file when it exists; Save writes it back.
    explicit CRegistryStore(std::string path);

    // Key paths look like u"HKCR\\CLSID\\{...}\\InprocServer32"; matching ignores ASCII case.
    // An empty value name is the key's default value.
    void CreateKey(const std::u16string& key);
    bool KeyExists(const std::u16string& key) const;
    void SetValue(const std::u16string& key, const std::u16string& name, Value value);  // creates the key
    std::optional<Value> GetValue(const std::u16string& key, const std::u16string& name) const;
    bool DeleteValue(const std::u16string& key, const std::u16string& name);
    bool DeleteKey(const std::u16string& key);  // with all its subkeys; false when absent
    std::vector<std::u16string> SubKeys(const std::u16string& key) const;

    bool Save() const;  // false when there is no file or it cannot be written
    const std::string& Path() const { return m_path; }

private:
    struct Key {
        std::u16string name;                     // as first written
        std::map<std::u16string, Value> values;  // by lower-cased name
    };
    std::map<std::u16string, Key> m_keys;  // by lower-cased full path
    std::string m_path;
};
