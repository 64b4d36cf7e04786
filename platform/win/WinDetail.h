// Internals shared by the files of platform/win.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/Window.h"

namespace wbwin_detail {
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Each byte that is not part of a valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);
void AppendUtf8(std::string_view bytes, std::u16string& out);   // the same, appended to out
void AppendAscii(std::string_view bytes, std::u16string& out);  // bytes below 0x80, appended
// A destroyed window takes its timers with it.
void KillWindowTimers(HWND hwnd);
}  // namespace wbwin_detail
