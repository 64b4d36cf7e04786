// Settings come from environment variables, each with a default; an empty variable is not set.
//   WIREBAY_CODEPAGE     the ANSI code page (936)
//   WIREBAY_MODEL_KEY    the model key: 128 hex digits (64 bytes), or the path of a file holding them
//   WIREBAY_SCENE_EXPORT the scene-export path of key B
//   WIREBAY_REGISTRY     the registry file of the server's registration
#pragma once

#include <optional>
#include <string>

std::optional<std::string> GetSetting(const char* name);
std::string GetSettingOr(const char* name, const std::string& fallback);
