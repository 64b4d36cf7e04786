#include "platform/win/Text.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/Bstr.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "platform/win/WinDetail.h"

namespace wbwin_detail {

// The component layer's encoder: the same rules, one copy.
std::string Utf16ToUtf8(std::u16string_view text) { return U16ToUtf8(text); }

// Widened in place: appending a range of chars would build a temporary string first.
void AppendAscii(std::string_view bytes, std::u16string& out) {
    std::size_t nAt = out.size();
    out.resize(nAt + bytes.size());
    for (char ch : bytes) out[nAt++] = static_cast<char16_t>(ch);
}

void AppendUtf8(std::string_view bytes, std::u16string& out) {
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            std::size_t j = i + 1;
            while (j < n && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
            AppendAscii(bytes.substr(i, j - i), out);
            i = j;
            continue;
        }
        char32_t c = 0;
        std::size_t len = 0;
        if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            c = ((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            c = ((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) len = 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = ((b & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) | ((bytes[i + 2] & 0x3F) << 6) |
                (bytes[i + 3] & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) len = 4;
        }
        if (len == 0) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    AppendUtf8(bytes, out);
    return out;
}

}  // namespace wbwin_detail

namespace {

constexpr UINT CP_DEFAULT = 936;
constexpr UINT CP_UTF8_ = 65001;

std::atomic<UINT> g_nCodePage{0};  // 0: not read yet

UINT CodePageFromSetting() {
    auto value = GetSetting("WIREBAY_CODEPAGE");
    if (!value) return CP_DEFAULT;
    unsigned n = 0;
    const char* first = value->data();
    const char* last = first + value->size();
    auto [p, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || p != last || n == 0 || n > 65535) return CP_DEFAULT;
    return n;
}

std::string IconvName(UINT codePage) {
    switch (codePage) {
        case CP_UTF8_:
            return "UTF-8";
        case 936:
            return "CP936";
        case 20936:
            return "GB2312";
        case 54936:
            return "GB18030";
        case 28591:
            return "ISO-8859-1";
        default:
            return "CP" + std::to_string(codePage);
    }
}

// One converter handle per use: iconv handles carry state and are not shared between threads.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CIconv() {
        if (Ok()) iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }
    void Reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

// iconv writes UTF-16 in the machine's own order straight into char16_t strings.
constexpr const char* UTF16_NATIVE = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool IsAscii(char ch) { return static_cast<unsigned char>(ch) < 0x80; }

// How many bytes at the start are ASCII, looked at eight at a time.
std::size_t AsciiPrefix(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t nWord;
        std::memcpy(&nWord, bytes.data() + i, sizeof nWord);
        if (nWord & 0x8080808080808080ull) break;
    }
    while (i < bytes.size() && IsAscii(bytes[i])) ++i;
    return i;
}

// Whether iconv reads every ASCII byte of the code page as that very character, so that ASCII
// runs may be copied across without it. Not so for EBCDIC, for 7-bit encodings that shift with
// escapes (ISO-2022, UTF-7), nor where a byte below 0x80 stands for another sign. Found once per
// code page.
bool IsAsciiTransparent(UINT codePage) {
    static std::mutex s_mtx;
    static std::map<UINT, bool> s_mapKnown;
    std::lock_guard<std::mutex> lock(s_mtx);
    auto it = s_mapKnown.find(codePage);
    if (it != s_mapKnown.end()) return it->second;
    bool bTransparent = false;
    CIconv cv(UTF16_NATIVE, IconvName(codePage).c_str());
    if (cv.Ok()) {
        char ascii[128];
        for (int i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
        char16_t units[256];
        char* in = ascii;
        std::size_t inLeft = sizeof ascii;
        char* out = reinterpret_cast<char*>(units);
        std::size_t outLeft = sizeof units;
        std::size_t r = iconv(cv.Get(), &in, &inLeft, &out, &outLeft);
        bTransparent = r != static_cast<std::size_t>(-1) && inLeft == 0 && outLeft == sizeof units - 256;
        for (int i = 0; bTransparent && i < 128; ++i) bTransparent = units[i] == static_cast<char16_t>(i);
    }
    s_mapKnown.emplace(codePage, bTransparent);
    return bTransparent;
}

}  // namespace

UINT GetACP() {
    UINT n = g_nCodePage.load();
    if (n == 0) {
        n = CodePageFromSetting();
        UINT expected = 0;
        if (!g_nCodePage.compare_exchange_strong(expected, n)) n = expected;
    }
    return n;
}

void SetAnsiCodePage(UINT codePage) { g_nCodePage.store(codePage); }  // 0: read the setting again

namespace {

// Decodes many pieces of one code page with one converter. Where the code page reads ASCII as
// ASCII, runs of ASCII bytes are copied across and only the rest goes through iconv.
class CDecoder {
public:
    explicit CDecoder(UINT codePage)
        : m_bUtf8(codePage == CP_UTF8_),
          m_cv(UTF16_NATIVE, m_bUtf8 ? "UTF-8" : IconvName(codePage).c_str()),
          m_bAsciiRuns(!m_bUtf8 && m_cv.Ok() && IsAsciiTransparent(codePage)) {}

    // Whether ASCII bytes read as themselves.
    bool AsciiAsItIs() const { return m_bAsciiRuns || m_bUtf8 || !m_cv.Ok(); }

    // Appends the text of the bytes to out.
    void Append(std::string_view bytes, std::u16string& out) {
        if (bytes.empty()) return;
        if (m_bUtf8) return wbwin_detail::AppendUtf8(bytes, out);
        if (!m_cv.Ok()) {
            // A code page this machine cannot convert: ASCII stays, everything else is unreadable.
            out.reserve(out.size() + bytes.size());
            for (char ch : bytes) out += IsAscii(ch) ? char16_t(ch) : u'\xFFFD';
            return;
        }
        if (!m_bAsciiRuns) return AppendConverted(bytes, out);
        out.reserve(out.size() + bytes.size());
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t j = i + AsciiPrefix(bytes.substr(i));
            wbwin_detail::AppendAscii(bytes.substr(i, j - i), out);
            if (j == bytes.size()) break;
            // The converted run goes on while a byte could still belong to a character begun
            // before it: trail bytes of double-byte code pages may lie in the ASCII range, but no
            // character holds two ASCII-range bytes in a row.
            std::size_t k = j + 1;
            while (k < bytes.size() && (!IsAscii(bytes[k]) || !IsAscii(bytes[k - 1]))) ++k;
            AppendConverted(bytes.substr(j, k - j), out);
            i = k;
        }
    }

private:
    // Through iconv, straight into out. An undecodable byte (or a sequence cut off by the end)
    // becomes U+FFFD and decoding goes on with the next byte.
    void AppendConverted(std::string_view bytes, std::u16string& out) {
        std::size_t nUsed = out.size();
        // A byte of these code pages gives at most one unit; the margin is for the rest.
        out.resize(nUsed + bytes.size() + 8);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        m_cv.Reset();
        while (inLeft > 0) {
            char* outStart = reinterpret_cast<char*>(out.data() + nUsed);
            char* outPtr = outStart;
            std::size_t outLeft = (out.size() - nUsed) * sizeof(char16_t);
            std::size_t r = iconv(m_cv.Get(), &in, &inLeft, &outPtr, &outLeft);
            int err = errno;
            nUsed += static_cast<std::size_t>(outPtr - outStart) / sizeof(char16_t);
            if (r != static_cast<std::size_t>(-1)) break;
            if (err == E2BIG || nUsed == out.size()) {
                out.resize(out.size() + inLeft + 8);
                if (err == E2BIG) continue;
            }
            // EILSEQ, or EINVAL for a sequence cut off by the end: that byte is lost, the rest goes on.
            out[nUsed++] = u'\xFFFD';
            ++in;
            --inLeft;
            m_cv.Reset();
        }
        out.resize(nUsed);
    }

    bool m_bUtf8;
    CIconv m_cv;
    bool m_bAsciiRuns;
};

}  // namespace

std::u16string CodePageToU16(std::string_view bytes, UINT codePage) {
    std::u16string out;
    if (!bytes.empty()) CDecoder(codePage).Append(bytes, out);
    return out;
}

std::string U16ToCodePage(std::u16string_view text, UINT codePage) {
    if (text.empty()) return {};
    if (codePage == CP_UTF8_) return wbwin_detail::Utf16ToUtf8(text);
    bool bAscii = true;
    for (char16_t ch : text) bAscii = bAscii && ch < 0x80;
    if (bAscii && IsAsciiTransparent(codePage)) return std::string(text.begin(), text.end());
    CIconv cv(IconvName(codePage).c_str(), "UTF-16LE");
    std::string out;
    if (!cv.Ok()) {
        for (char16_t ch : text) out += ch < 0x80 ? static_cast<char>(ch) : '?';
        return out;
    }
    std::string le;
    le.reserve(text.size() * 2);
    for (char16_t ch : text) {
        le += static_cast<char>(ch & 0xFF);
        le += static_cast<char>(ch >> 8);
    }
    out.reserve(text.size() * 2);
    char buf[4096];
    char* in = le.data();
    std::size_t inLeft = le.size();
    while (inLeft > 0) {
        char* outPtr = buf;
        std::size_t outLeft = sizeof(buf);
        std::size_t r = iconv(cv.Get(), &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        out.append(buf, sizeof(buf) - outLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (err == E2BIG) continue;
        // A character the code page lacks (a surrogate pair counts as one).
        out += '?';
        std::size_t skip = 2;
        if (inLeft >= 4) {
            char16_t c =
                static_cast<char16_t>(static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8));
            char16_t d =
                static_cast<char16_t>(static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8));
            if (c >= 0xD800 && c <= 0xDBFF && d >= 0xDC00 && d <= 0xDFFF) skip = 4;
        }
        if (skip > inLeft) skip = inLeft;
        in += skip;
        inLeft -= skip;
        cv.Reset();
    }
    // Conversions into stateful encodings end with a return to the initial state.
    char* outPtr = buf;
    std::size_t outLeft = sizeof(buf);
    iconv(cv.Get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, sizeof(buf) - outLeft);
    return out;
}

std::u16string Latin1ToU16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

std::string U16ToLatin1(std::u16string_view text) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    return out;
}

namespace {
std::string Encode(std::u16string_view text, TextEncoding enc) {
    return enc == TextEncoding::OneByte ? U16ToLatin1(text) : U16ToAnsi(text);
}
}  // namespace

std::optional<std::vector<std::u16string>> ReadTextLines(const std::u16string& path, TextEncoding enc,
                                                         std::uint64_t nMaxBytes) {
    auto bytes = ReadFileBytes(path, nMaxBytes);
    if (!bytes) return std::nullopt;
    std::string_view all(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::vector<std::u16string> lines;
    lines.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    CDecoder decoder(GetACP());
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t nl = all.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? all.size() : nl;
        std::size_t stop = end;
        if (nl != std::string_view::npos && stop > start && all[stop - 1] == '\r') --stop;
        // Each line is decoded on its own, so a damaged byte never swallows a line end; it is
        // decoded straight into the string the list keeps.
        std::string_view line = all.substr(start, stop - start);
        if (AsciiPrefix(line) == line.size() && (enc == TextEncoding::OneByte || decoder.AsciiAsItIs())) {
            lines.emplace_back(line.begin(), line.end());  // widened as it is made
        } else if (enc == TextEncoding::OneByte) {
            std::u16string& text = lines.emplace_back(line.size(), u'\0');  // each byte its own character
            for (std::size_t i = 0; i < line.size(); ++i) text[i] = static_cast<unsigned char>(line[i]);
        } else {
            decoder.Append(line, lines.emplace_back());
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

struct CTextFileWriter::Impl {
    std::FILE* pFile = nullptr;
    TextEncoding enc = TextEncoding::Ansi;
    bool bFailed = false;
    bool bClosed = false;
    bool bResult = false;
};

CTextFileWriter::CTextFileWriter(const std::u16string& path, TextEncoding enc, bool append) : m_impl(new Impl) {
    m_impl->enc = enc;
    m_impl->pFile = std::fopen(PathToUtf8(path).c_str(), append ? "ab" : "wb");
}

CTextFileWriter::~CTextFileWriter() {
    Close();
    delete m_impl;
}

bool CTextFileWriter::IsOpen() const { return m_impl->pFile != nullptr; }

void CTextFileWriter::Write(std::u16string_view text) {
    if (!m_impl->pFile) {
        m_impl->bFailed = true;
        return;
    }
    std::u16string withCr;
    withCr.reserve(text.size() + 8);
    for (char16_t ch : text) {
        if (ch == u'\n') withCr += u'\r';
        withCr += ch;
    }
    std::string bytes = Encode(withCr, m_impl->enc);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), m_impl->pFile) != bytes.size())
        m_impl->bFailed = true;
}

void CTextFileWriter::WriteLine(std::u16string_view line) {
    Write(line);
    Write(u"\n");
}

bool CTextFileWriter::Close() {
    if (!m_impl->pFile) return m_impl->bClosed && m_impl->bResult;  // never opened: nothing was written
    if (std::fflush(m_impl->pFile) != 0) m_impl->bFailed = true;
    if (std::fclose(m_impl->pFile) != 0) m_impl->bFailed = true;
    m_impl->pFile = nullptr;
    m_impl->bClosed = true;
    m_impl->bResult = !m_impl->bFailed;
    return m_impl->bResult;
}
