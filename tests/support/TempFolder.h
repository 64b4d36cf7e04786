// A fresh folder under the system temp folder for one test, removed with everything in it, and
// the raw file readers and writers the tests set up and check files with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"

class CTempFolder {
public:
    CTempFolder() {
        std::string strPattern = (std::filesystem::temp_directory_path() / "wbtest-XXXXXX").string();
        if (mkdtemp(strPattern.data())) m_strPath = strPattern;
    }
    ~CTempFolder() {
        std::error_code ec;
        if (!m_strPath.empty()) std::filesystem::remove_all(m_strPath, ec);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    bool Ok() const { return !m_strPath.empty(); }
    const std::string& Dir() const { return m_strPath; }
    // The folder with its trailing separator, as the host passes the working folder.
    std::u16string Folder() const { return Utf8ToU16(m_strPath) + u"/"; }
    // A name in the folder, in the encoding of the name.
    std::string Path(const std::string& strName) const { return m_strPath + "/" + strName; }
    std::u16string Path(const std::u16string& strName) const { return Folder() + strName; }
    // A UTF-8 name in the folder as a UTF-16 path.
    std::u16string U16(const std::string& strName) const { return Utf8ToU16(Path(strName)); }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> vecNames;
        for (const auto& entry : std::filesystem::directory_iterator(m_strPath))
            vecNames.push_back(entry.path().filename());
        std::sort(vecNames.begin(), vecNames.end());
        return vecNames;
    }
    // Every file below the folder, as paths relative to it, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> vecNames;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_strPath))
            if (entry.is_regular_file()) vecNames.push_back(std::filesystem::relative(entry.path(), m_strPath));
        std::sort(vecNames.begin(), vecNames.end());
        return vecNames;
    }

private:
    std::string m_strPath;
};

inline std::vector<std::uint8_t> TextBytes(const std::string& strText) { return {strText.begin(), strText.end()}; }

inline std::string ReadRaw(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteRaw(const std::string& strPath, const std::string& strBytes) {
    std::ofstream out(strPath, std::ios::binary);
    out << strBytes;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes, making the folders on the way.
inline void WriteBytes(const std::string& strPath, const std::vector<std::uint8_t>& vecBytes) {
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(vecBytes.data()), static_cast<std::streamsize>(vecBytes.size()));
}
