// BSTR allocation: a 4-byte byte length, the characters, then a zero character.
#include "platform/com/Bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
constexpr std::size_t BSTR_PREFIX = sizeof(std::uint32_t);
// An even limit, so half of it is the largest character count and doubling an accepted count
// cannot overflow a UINT.
constexpr UINT BSTR_MAXBYTES = 0x7FFFFFF0u;

// Raised in AllocBytes and lowered in SysFreeString, so a string made or freed by other means
// would upset the count.
std::atomic<LONG> g_nLiveStrings{0};

// Returns a pointer to the characters, not to the block: the length sits in the 4 bytes before it,
// and SysFreeString steps back over them. Null when the size is over the limit or memory runs out.
BSTR AllocBytes(const void* pData, UINT cb) {
    if (cb > BSTR_MAXBYTES) return nullptr;
    // Room for an odd byte, then a whole zero character.
    std::size_t cbAlloc = BSTR_PREFIX + (std::size_t(cb) + 1) / 2 * 2 + sizeof(OLECHAR);
    // With cb = 3 the block is 4 + 4 + 2 = 10 bytes, and the last memset clears the 3 after the
    // data; with cb = 4 it is also 10, and 2 are cleared.
    auto* pBase = static_cast<unsigned char*>(std::malloc(cbAlloc));
    if (!pBase) return nullptr;
    ++g_nLiveStrings;
    std::uint32_t nLen = cb;
    std::memcpy(pBase, &nLen, BSTR_PREFIX);
    if (pData && cb) {
        std::memcpy(pBase + BSTR_PREFIX, pData, cb);
    } else if (cb) {
        std::memset(pBase + BSTR_PREFIX, 0, cb);
    }
    std::memset(pBase + BSTR_PREFIX + cb, 0, cbAlloc - BSTR_PREFIX - cb);
    return reinterpret_cast<BSTR>(pBase + BSTR_PREFIX);
}

// The string must not be null; the callers test that first. The length is copied out byte by byte,
// which asks nothing of the pointer's alignment.
std::uint32_t ByteLen(BSTR b) {
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<const unsigned char*>(b) - BSTR_PREFIX, BSTR_PREFIX);
    return n;
}

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }
}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    std::size_t n = std::char_traits<char16_t>::length(psz);
    if (n > BSTR_MAXBYTES / 2) return nullptr;
    return AllocBytes(psz, static_cast<UINT>(n * 2));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    if (cch > BSTR_MAXBYTES / 2) return nullptr;
    return AllocBytes(pch, cch * 2);
}

// The length may be odd here: 3 bytes give a SysStringByteLen of 3 but a SysStringLen of 1.
BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

void SysFreeString(BSTR bstr) {
    if (!bstr) return;
    --g_nLiveStrings;
    std::free(reinterpret_cast<unsigned char*>(bstr) - BSTR_PREFIX);
}

LONG BstrLiveCount() { return g_nLiveStrings.load(); }

UINT SysStringLen(BSTR bstr) { return bstr ? ByteLen(bstr) / 2 : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? ByteLen(bstr) : 0; }

BOOL SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    // The new string first: psz may point into the old one.
    BSTR bNew = psz ? SysAllocString(psz) : SysAllocStringLen(nullptr, 0);
    // When the allocation fails the old string stays in place and valid. A null psz gives an empty
    // string, not a null one.
    if (!bNew) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = bNew;
    return TRUE;
}

// Compares UTF-16 units, with embedded zeros taking part; the locale is ignored. All three results
// are success codes, so SUCCEEDED does not tell equal from different: test against VARCMP_EQ.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
    UINT nLeft = SysStringLen(left), nRight = SysStringLen(right);
    UINT n = nLeft < nRight ? nLeft : nRight;
    bool bFold = (flags & NORM_IGNORECASE) != 0;
    for (UINT i = 0; i < n; ++i) {
        char16_t a = bFold ? FoldAscii(left[i]) : left[i];
        char16_t b = bFold ? FoldAscii(right[i]) : right[i];
        if (a != b) return a < b ? VARCMP_LT : VARCMP_GT;
    }
    // The common part is equal, so the shorter string sorts first: "ab" against "abc" gives
    // VARCMP_LT.
    if (nLeft == nRight) return VARCMP_EQ;
    return nLeft < nRight ? VARCMP_LT : VARCMP_GT;
}

std::u16string Utf8ToU16(std::string_view s) {
    std::u16string out;
    // Enough for the whole result: no input byte yields more than one UTF-16 unit.
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += char16_t(c);
            ++i;
            continue;
        }
        int nTrail;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first trail byte
        if (c >= 0xC2 && c <= 0xDF) {
            nTrail = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nTrail = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            nTrail = 3;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            // Stray trail bytes, 0xC0, 0xC1 and anything above 0xF4 cannot start a sequence; each
            // costs one byte and yields one U+FFFD.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // A broken sequence yields one U+FFFD for the bytes that were valid so far.
        std::size_t j = i + 1;
        bool bOk = true;
        for (int k = 0; k < nTrail; ++k, ++j) {
            // The 0 only avoids a read past the end; the test on j below rejects a sequence that
            // is cut off.
            unsigned char t = j < n ? p[j] : 0;
            unsigned char tLo = k == 0 ? lo : 0x80, tHi = k == 0 ? hi : 0xBF;
            if (j >= n || t < tLo || t > tHi) {
                bOk = false;
                break;
            }
            // Each trail byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (t & 0x3F);
        }
        if (!bOk) {
            out += u'\uFFFD';
            // Resumes at the byte that did not fit, since it may start a character: E2 82 41 gives
            // U+FFFD, then "A".
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and so into D83D DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i = j;
    }
    return out;
}

std::string U16ToUtf8(std::u16string_view s) {
    std::string out;
    // A lower bound only: one unit can take up to three bytes, and the string then grows.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i keeps the
            // low half from being read again as a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

ComBstr& ComBstr::operator=(const ComBstr& o) {
    if (this != std::addressof(o)) {
        // Copied by length, so embedded zeros survive, and a null source makes this one null.
        BSTR b = o.Copy();
        SysFreeString(m_str);
        m_str = b;
    }
    return *this;
}

ComBstr& ComBstr::operator=(ComBstr&& o) noexcept {
    // Without this test a self-move would free the string and then lose it.
    if (this != std::addressof(o)) {
        SysFreeString(m_str);
        m_str = o.m_str;
        o.m_str = nullptr;
    }
    return *this;
}

ComBstr& ComBstr::operator=(std::u16string_view s) {
    // Allocated before the old string is freed, because s may view that very string.
    BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    SysFreeString(m_str);
    m_str = b;
    return *this;
}
