// Automation strings: length-prefixed, zero-terminated UTF-16 allocations. A null BSTR reads
// as the empty string everywhere.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/ComBase.h"

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* psz);                 // null in: null out
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);    // pch may be null: cch zeroed chars
BSTR SysAllocStringByteLen(const char* psz, UINT len);   // len bytes copied as they are
void SysFreeString(BSTR bstr);                           // null is fine
UINT SysStringLen(BSTR bstr);                            // characters; 0 for null
UINT SysStringByteLen(BSTR bstr);                        // bytes; 0 for null
BOOL SysReAllocString(BSTR* pbstr, const OLECHAR* psz);  // frees the old one
// Strings allocated and not yet freed, for tests that look for leaks.
LONG BstrLiveCount();

constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
constexpr ULONG NORM_IGNORECASE = 0x00000001;
// Ordinal comparison of two strings (null equals empty); NORM_IGNORECASE folds ASCII case.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);

// Conversions at the edges of the UTF-16 world. Invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToU16(std::string_view s);
std::string U16ToUtf8(std::u16string_view s);
inline std::u16string BstrToU16(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Owns one BSTR.
class ComBstr {
public:
    ComBstr() = default;
    ComBstr(const OLECHAR* psz) : m_str(SysAllocString(psz)) {}
    ComBstr(std::u16string_view s) : m_str(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    ComBstr(const std::u16string& s) : ComBstr(std::u16string_view(s)) {}
    ComBstr(const ComBstr& o) : m_str(o.Copy()) {}
    ComBstr(ComBstr&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
    ~ComBstr() { SysFreeString(m_str); }
    ComBstr& operator=(const ComBstr& o);
    ComBstr& operator=(ComBstr&& o) noexcept;
    ComBstr& operator=(std::u16string_view s);

    static ComBstr FromUtf8(std::string_view s) { return ComBstr(Utf8ToU16(s)); }

    operator BSTR() const { return m_str; }
    BSTR Get() const { return m_str; }
    BSTR* operator&() = delete;  // use GetAddress so that nothing leaks by accident
    BSTR* GetAddress() {         // frees the held string, for an out parameter
        Empty();
        return &m_str;
    }
    UINT Length() const { return SysStringLen(m_str); }
    bool IsNull() const { return m_str == nullptr; }
    void Empty() {
        SysFreeString(m_str);
        m_str = nullptr;
    }
    void Attach(BSTR b) {
        SysFreeString(m_str);
        m_str = b;
    }
    BSTR Detach() {
        BSTR b = m_str;
        m_str = nullptr;
        return b;
    }
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
    std::u16string Str() const { return BstrToU16(m_str); }
    std::string Utf8() const { return U16ToUtf8(Str()); }
    bool operator==(const ComBstr& o) const { return Str() == o.Str(); }

private:
    BSTR m_str = nullptr;
};
