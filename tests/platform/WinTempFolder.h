// A fresh folder under the system temp folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/Text.h"

class CWinTempFolder {
public:
    CWinTempFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string. On failure m_path stays empty, which is what Ok reports and the destructor
        // tests.
        std::string pattern = (std::filesystem::temp_directory_path() / "wbwin-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~CWinTempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    CWinTempFolder(const CWinTempFolder&) = delete;
    CWinTempFolder& operator=(const CWinTempFolder&) = delete;

    bool Ok() const { return !m_path.empty(); }
    std::string Utf8(const std::string& name) const { return m_path + "/" + name; }
    // 65001 is the UTF-8 code page.
    std::u16string Path(const std::u16string& name) const { return CodePageToU16(m_path, 65001) + u"/" + name; }

private:
    std::string m_path;
};
