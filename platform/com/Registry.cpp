// The registry store. Its file is UTF-8 text, one key or value a line:
//   [HKCR\CLSID\{...}]          a key (its full path)
//   s<TAB>name<TAB>text          a string value of the key above
//   d<TAB>name<TAB>123           a number value of the key above
// '%' followed by two hex digits stands for a byte that cannot appear as itself (the control
// characters and '%'). Lines starting with ';' are comments. A line that does not read is
// skipped; everything that does read is kept.
#include "platform/com/Registry.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/RegularFile.h"

namespace {

// A registration holds a few dozen keys; a file much larger is not one.
constexpr std::uint64_t REGISTRY_FILE_LIMIT = 4u << 20;

// Folds ASCII letters and leaves others alone, so names differing in the case of an accented
// letter stay distinct. The length does not change, and SubKeys depends on that.
std::u16string Lower(const std::u16string& s) {
    std::u16string r = s;
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return r;
}

// Drops empty components: "A\\\\B\\" is "A\\B".
std::u16string NormalizeKey(const std::u16string& key) {
    std::u16string out;
    std::size_t i = 0;
    while (i < key.size()) {
        std::size_t j = key.find(u'\\', i);
        if (j == std::u16string::npos) j = key.size();
        if (j > i) {
            if (!out.empty()) out += u'\\';
            out.append(key, i, j - i);
        }
        // Steps past the separator. After the last component i is beyond the end, which stops the
        // loop.
        i = j + 1;
    }
    return out;
}

// A raw tab or line break would split a line of the file, and a bare '%' could be read back as an
// escape: "50%" is written as "50%25". Bytes from 0x80 up pass through as UTF-8.
std::string Escape(const std::u16string& s) {
    std::string utf8 = U16ToUtf8(s);
    std::string out;
    static const char szHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Unsigned, since with a signed char bytes from 0x80 up would be negative and pass for
        // control characters.
        auto c = static_cast<unsigned char>(utf8[i]);
        bool bEscape = c < 0x20 || c == 0x7F || c == '%';
        if (bEscape) {
            out += '%';
            out += szHex[c >> 4];
            out += szHex[c & 0xF];
        } else {
            out += char(c);
        }
    }
    return out;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' that is not followed by two hex digits stands for itself.
std::u16string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie within the text, so a '%' with fewer than two characters after it
        // is copied as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = Hex(s[i + 1]), lo = Hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // Decoding works on bytes, before the conversion to UTF-16, so a multi-byte
                // character written as several escapes is whole again by then.
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return Utf8ToU16(out);
}

}  // namespace

CRegistryStore::CRegistryStore(std::string path) : m_path(std::move(path)) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadRegularFile(m_path, REGISTRY_FILE_LIMIT);
    // Without file contents the store starts empty. The path is kept, so Save can still write
    // there.
    if (!bytes) return;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::u16string strKey;  // the key the values below belong to; empty before the first
    bool bFirst = true;
    while (!text.empty()) {
        std::size_t nEnd = text.find('\n');
        // With no newline left nEnd is npos and substr takes the rest, so a last line without a
        // line end is read too.
        std::string line(text.substr(0, nEnd));
        text.remove_prefix(nEnd == std::string_view::npos ? text.size() : nEnd + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (bFirst) {
            bFirst = false;
            // A UTF-8 byte order mark would hide the first character of the file, and a key on
            // that line would be skipped.
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        }
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Cleared before the header is checked, so values under an unreadable header are
            // skipped instead of landing in the previous key.
            strKey.clear();
            if (line.size() < 2 || line.back() != ']') continue;
            std::u16string key = NormalizeKey(Unescape(std::string_view(line).substr(1, line.size() - 2)));
            if (key.empty()) continue;
            CreateKey(key);
            strKey = key;
            continue;
        }
        // A value needs a key above it, a one-character type and a tab; its name then starts at
        // offset 2.
        if (strKey.empty() || line.size() < 2 || line[1] != '\t') continue;
        // Tabs inside a name are escaped, so the next one ends it. It may come at offset 2 itself,
        // which gives the empty name.
        std::size_t tab = line.find('\t', 2);
        if (tab == std::string::npos) continue;
        std::u16string name = Unescape(std::string_view(line).substr(2, tab - 2));
        std::string_view data = std::string_view(line).substr(tab + 1);
        if (line[0] == 's') {
            SetValue(strKey, name, Unescape(data));
        } else if (line[0] == 'd') {
            DWORD n = 0;
            auto [ptr, ec] = std::from_chars(data.data(), data.data() + data.size(), n);
            // The digits must fill the whole field: "12x", "-1" and numbers above 4294967295 are
            // skipped, not cut short or wrapped.
            if (ec == std::errc() && ptr == data.data() + data.size() && !data.empty()) SetValue(strKey, name, n);
        }
    }
}

void CRegistryStore::CreateKey(const std::u16string& key) {
    std::u16string strPath = NormalizeKey(key);
    if (strPath.empty()) return;
    // Every ancestor exists too, as the registry makes them.
    std::size_t pos = 0;
    // Each round takes a longer prefix: "HKCR\CLSID\X" creates "HKCR", then "HKCR\CLSID", then the
    // full path.
    while (true) {
        std::size_t j = strPath.find(u'\\', pos);
        std::u16string strPart = strPath.substr(0, j);
        auto it = m_keys.find(Lower(strPart));
        // Lookup goes by the lower-case path, while Key keeps the spelling first used. A key that
        // exists keeps its spelling and its values.
        if (it == m_keys.end()) m_keys.emplace(Lower(strPart), Key{strPart, {}});
        if (j == std::u16string::npos) break;
        pos = j + 1;
    }
}

bool CRegistryStore::KeyExists(const std::u16string& key) const {
    std::u16string strPath = NormalizeKey(key);
    return !strPath.empty() && m_keys.count(Lower(strPath)) != 0;
}

void CRegistryStore::SetValue(const std::u16string& key, const std::u16string& name, Value value) {
    std::u16string strPath = NormalizeKey(key);
    if (strPath.empty()) return;
    // Creates the key with its spelled name first; the operator[] below would otherwise add an
    // entry whose name is empty.
    CreateKey(strPath);
    // Value names are stored in lower case, so their original case is not kept. Setting a name
    // again replaces the old value, even one of the other type.
    m_keys[Lower(strPath)].values[Lower(name)] = std::move(value);
}

// Returns a copy, so later changes to the store do not affect it. A missing key and a missing
// value give the same empty result.
std::optional<CRegistryStore::Value> CRegistryStore::GetValue(const std::u16string& key,
                                                              const std::u16string& name) const {
    auto it = m_keys.find(Lower(NormalizeKey(key)));
    if (it == m_keys.end()) return std::nullopt;
    auto jt = it->second.values.find(Lower(name));
    if (jt == it->second.values.end()) return std::nullopt;
    return jt->second;
}

bool CRegistryStore::DeleteValue(const std::u16string& key, const std::u16string& name) {
    auto it = m_keys.find(Lower(NormalizeKey(key)));
    if (it == m_keys.end()) return false;
    return it->second.values.erase(Lower(name)) != 0;
}

bool CRegistryStore::DeleteKey(const std::u16string& key) {
    std::u16string strLower = Lower(NormalizeKey(key));
    // An empty path names no key, so it is refused.
    if (strLower.empty()) return false;
    auto it = m_keys.find(strLower);
    if (it == m_keys.end()) return false;
    std::u16string strPrefix = strLower + u'\\';
    it = m_keys.erase(it);
    while (it != m_keys.end() && it->first.compare(0, strPrefix.size(), strPrefix) == 0) it = m_keys.erase(it);
    return true;
}

std::vector<std::u16string> CRegistryStore::SubKeys(const std::u16string& key) const {
    std::vector<std::u16string> vecNames;
    std::u16string strLower = Lower(NormalizeKey(key));
    // An empty key gives an empty prefix and so lists the top-level keys. Otherwise the closing
    // backslash keeps "a\bc" from counting as a child of "a\b".
    std::u16string strPrefix = strLower.empty() ? std::u16string() : strLower + u'\\';
    // Paths with a common prefix lie together in the sorted map, so the walk starts at the first
    // and stops at the first that differs.
    for (auto it = m_keys.lower_bound(strPrefix); it != m_keys.end(); ++it) {
        if (it->first.compare(0, strPrefix.size(), strPrefix) != 0) break;
        if (it->first.size() == strPrefix.size()) continue;
        if (it->first.find(u'\\', strPrefix.size()) != std::u16string::npos) continue;  // deeper
        // The prefix length taken from the lower-case path also fits the spelled name, as Lower
        // keeps lengths: cutting 5 characters from "HKCR\CLSID" leaves "CLSID".
        vecNames.push_back(it->second.name.substr(strPrefix.size()));
    }
    return vecNames;
}

bool CRegistryStore::Save() const {
    // A store without a path lives in memory and cannot be saved.
    if (m_path.empty()) return false;
    std::ostringstream out;
    out << "; Wirebay registry\n";
    // A parent path sorts before its children, so on loading its own line sets its spelling before
    // a child could create it as an ancestor.
    for (const auto& [strLower, key] : m_keys) {
        out << '[' << Escape(key.name) << "]\n";
        for (const auto& [name, value] : key.values) {
            if (const auto* pText = std::get_if<std::u16string>(&value)) {
                out << "s\t" << Escape(name) << '\t' << Escape(*pText) << '\n';
            } else {
                char buf[16];
                // A DWORD has at most 10 digits, so the 16 characters suffice and the result needs
                // no error check.
                auto res = std::to_chars(buf, buf + sizeof(buf), std::get<DWORD>(value));
                out << "d\t" << Escape(name) << '\t' << std::string_view(buf, res.ptr) << '\n';
            }
        }
    }
    // Written beside the file and moved over it, so a failed write leaves the old one whole.
    std::string strTemp = m_path + ".tmp";
    {
        std::ofstream file(strTemp, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        std::string text = out.str();
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes buffered bytes out now, so that a write error such as a full disk shows in the
        // test below, before the old file is replaced.
        file.flush();
        if (!file) {
            // Closed before removal, since some platforms refuse to delete an open file.
            file.close();
            std::remove(strTemp.c_str());
            return false;
        }
    }
    // The block above has ended and closed the stream, so the file moved is complete. If the move
    // fails the temporary file is removed and the caller gets false.
    if (std::rename(strTemp.c_str(), m_path.c_str()) != 0) {
        std::remove(strTemp.c_str());
        return false;
    }
    return true;
}
