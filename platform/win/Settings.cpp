#include "platform/win/Settings.h"

#include <cstdlib>

// An empty variable counts as not set, so that `WIREBAY_X= cmd` falls back to the default.
std::optional<std::string> GetSetting(const char* name) {
    if (!name) return std::nullopt;
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string GetSettingOr(const char* name, const std::string& fallback) {
    auto value = GetSetting(name);
    return value ? *value : fallback;
}
