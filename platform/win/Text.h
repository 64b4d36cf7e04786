// Text files and code pages. The schematic and the connection file are in the user's ANSI code
// page (a setting, WIREBAY_CODEPAGE, default 936); the assembly file is one byte per character.
// The process locale is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComBase.h"
#include "platform/win/Files.h"

// The ANSI code page in force (the setting, read once; SetAnsiCodePage overrides it, and 0 goes
// back to the setting).
UINT GetACP();
void SetAnsiCodePage(UINT codePage);

// Bytes in a code page to UTF-16; undecodable bytes become U+FFFD and decoding goes on.
std::u16string CodePageToU16(std::string_view bytes, UINT codePage);
// UTF-16 to a code page; characters it lacks become '?'.
std::string U16ToCodePage(std::u16string_view text, UINT codePage);
inline std::u16string AnsiToU16(std::string_view bytes) { return CodePageToU16(bytes, GetACP()); }
inline std::string U16ToAnsi(std::u16string_view text) { return U16ToCodePage(text, GetACP()); }
// One byte per character (the classic locale): bytes 0-255 map to U+0000-U+00FF and back;
// characters above U+00FF become '?'.
std::u16string Latin1ToU16(std::string_view bytes);
std::string U16ToLatin1(std::u16string_view text);

enum class TextEncoding { Ansi, OneByte };

// Reads a whole text file as lines of any length: CR LF, LF or a lone final line without an
// end. Line ends are not kept. Nothing when the file cannot be opened, is no regular file (a
// FIFO is refused without blocking) or is larger than nMaxBytes.
std::optional<std::vector<std::u16string>> ReadTextLines(const std::u16string& path, TextEncoding enc,
                                                         std::uint64_t nMaxBytes = FILE_LIMIT_TEXT);

// Writes text line by line, each ending in CR LF.
class CTextFileWriter {
public:
    CTextFileWriter(const std::u16string& path, TextEncoding enc, bool append = false);
    ~CTextFileWriter();
    CTextFileWriter(const CTextFileWriter&) = delete;
    CTextFileWriter& operator=(const CTextFileWriter&) = delete;
    bool IsOpen() const;
    void WriteLine(std::u16string_view line);
    void Write(std::u16string_view text);  // no line end added; "\n" is written as CR LF
    bool Close();                          // false when something could not be written

private:
    struct Impl;
    Impl* m_impl;
};
