// A small scanf over UTF-16 text for the schematic reader: "%d", "%s", "%[set]", "%[^set]",
// blanks and literal characters, matched as the C runtime matches them. Words have no length
// limit; numbers are decimal and saturate at the 32-bit limits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

using ScanTarget = std::variant<std::int32_t*, std::u16string*>;

// Returns the number of conversions assigned, or -1 when the text ended before the first
// conversion. A failed conversion leaves its target and all later ones unchanged.
int ScanPattern(std::u16string_view input, std::u16string_view format, std::initializer_list<ScanTarget> targets);

// ScanPattern(input, u"%d", {&nValue}) without the pattern: the form of the many number lines.
int ScanInt(std::u16string_view input, std::int32_t& nValue);

inline bool IsScanBlank(char16_t ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r'); }
