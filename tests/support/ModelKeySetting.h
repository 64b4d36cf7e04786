// Sets the model key setting for a scope and puts back what was there.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/win/Settings.h"

class CModelKeySetting {
public:
    // pszValue null: the setting is unset.
    explicit CModelKeySetting(const char* pszValue) : m_old(GetSetting("WIREBAY_MODEL_KEY")) { Set(pszValue); }
    ~CModelKeySetting() { Set(m_old ? m_old->c_str() : nullptr); }
    CModelKeySetting(const CModelKeySetting&) = delete;
    CModelKeySetting& operator=(const CModelKeySetting&) = delete;
    static void Set(const char* pszValue) {
        if (pszValue)
            setenv("WIREBAY_MODEL_KEY", pszValue, 1);
        else
            unsetenv("WIREBAY_MODEL_KEY");
    }

private:
    std::optional<std::string> m_old;
};
