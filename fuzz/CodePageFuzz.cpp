// Fuzz target of the code pages: any bytes decoded in several code pages must give what
// decoding the whole text through iconv byte by byte gives (undecodable bytes U+FFFD, decoding
// going on), whatever shortcuts the decoder takes; encoding that text and decoding it again gives
// it back, each character the code page lacks as '?'; and the line reader reads every line of a
// file as that line's bytes decode.
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

[[noreturn]] void Finding(const char* what, UINT nCodePage, const std::string& bytes) {
    std::fprintf(stderr, "%s (code page %u)\n", what, nCodePage);
    for (unsigned char c : bytes) std::fprintf(stderr, "%02X ", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

struct CCodePage {
    UINT nCodePage;
    const char* szIconv;
};
const CCodePage kCodePages[] = {{936, "CP936"},   {54936, "GB18030"}, {950, "CP950"},   {932, "CP932"},
                                {1252, "CP1252"}, {500, "CP500"},     {20936, "GB2312"}};

// The reference: one iconv over the whole text; at an undecodable byte U+FFFD, the byte skipped.
std::u16string Reference(const std::string& bytes, const char* szFrom) {
    iconv_t cd = iconv_open("UTF-16LE", szFrom);
    std::u16string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char buf[4096];
        char* outPtr = buf;
        std::size_t outLeft = sizeof buf;
        std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        for (char* p = buf; p + 1 < outPtr; p += 2)
            out += static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
        if (r != static_cast<std::size_t>(-1)) break;
        if (err == E2BIG) continue;
        out += u'\xFFFD';
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// The text with each character the code page cannot write as '?' (a surrogate pair is one
// character); what a character does is asked once.
std::u16string Encodable(const std::u16string& text, UINT nCodePage) {
    static std::map<std::pair<UINT, std::u16string>, bool> s_mapLacks;
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
        std::u16string ch = text.substr(i, n);
        auto key = std::make_pair(nCodePage, ch);
        auto it = s_mapLacks.find(key);
        if (it == s_mapLacks.end())
            it = s_mapLacks.emplace(key, ch != u"?" && U16ToCodePage(ch, nCodePage) == "?").first;
        out += it->second ? u"?" : ch;
        i += n - 1;
    }
    return out;
}

// One file for the whole run, removed at exit.
struct CTempFile {
    std::string strPath;
    CTempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wb-codepage-fuzz-XXXXXX").string();
        int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            strPath = pattern;
        }
    }
    ~CTempFile() {
        if (!strPath.empty()) ::unlink(strPath.c_str());
    }
};

const std::string& TempFile() {
    static CTempFile s_file;
    return s_file.strPath;
}

}  // namespace

extern "C" const char* const* WbFuzzTokens() {
    static const char* const s_tokens[] = {
        "\r\n",     "\n",   "\r",   "a",      "\xC4\xE3", "\x81\x40",     "\x81\x30\x81\x30",
        "\xA4\x40", "\xFF", "\x80", "\x1B$B", "~{",       "\xE4\xBD\xA0", "\xF0\x9F\x98\x80",
        nullptr};
    return s_tokens;
}

extern "C" int WbFuzzPackSome() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > (16u << 10)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const CCodePage& cp : kCodePages) {
        const std::u16string text = CodePageToU16(bytes, cp.nCodePage);
        if (text != Reference(bytes, cp.szIconv)) Finding("decoding differs from iconv's", cp.nCodePage, bytes);
        if (CodePageToU16(U16ToCodePage(text, cp.nCodePage), cp.nCodePage) != Encodable(text, cp.nCodePage))
            Finding("encoding and decoding again changed the text", cp.nCodePage, bytes);
    }
    // UTF-8 decodes byte by byte too, and encodes back to what it read where it read it.
    const std::u16string utf8 = CodePageToU16(bytes, 65001);
    if (CodePageToU16(U16ToCodePage(utf8, 65001), 65001) != utf8) Finding("UTF-8 round trip", 65001, bytes);

    // The line reader, in the code page of the input's first byte.
    const CCodePage& cp = kCodePages[size ? data[0] % std::size(kCodePages) : 0];
    if (!WriteFileBytes(Utf8ToU16(TempFile()), std::vector<std::uint8_t>(data, data + size))) return 0;
    const UINT nBefore = GetACP();
    SetAnsiCodePage(cp.nCodePage);
    auto lines = ReadTextLines(Utf8ToU16(TempFile()), TextEncoding::Ansi);
    SetAnsiCodePage(nBefore);
    if (!lines) Finding("the line reader could not read the file", cp.nCodePage, bytes);
    std::size_t nStart = 0, nLine = 0;
    while (nStart < bytes.size()) {
        std::size_t nl = bytes.find('\n', nStart);
        std::size_t nEnd = nl == std::string::npos ? bytes.size() : nl;
        std::size_t nStop = nEnd;
        if (nl != std::string::npos && nStop > nStart && bytes[nStop - 1] == '\r') --nStop;
        if (nLine >= lines->size() || (*lines)[nLine] != Reference(bytes.substr(nStart, nStop - nStart), cp.szIconv))
            Finding("a line reads otherwise than its bytes decode", cp.nCodePage, bytes);
        ++nLine;
        if (nl == std::string::npos) break;
        nStart = nl + 1;
    }
    if (nLine != lines->size()) Finding("the line reader found another number of lines", cp.nCodePage, bytes);
    return 0;
}
