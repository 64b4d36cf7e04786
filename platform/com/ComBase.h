// Basic COM types for the in-process component model: result codes, GUIDs, IUnknown, ComPtr
// and a reference-counting base for our own objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = int;
using BOOL = int;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using BYTE = std::uint8_t;
using CHAR = char;
using FLOAT = float;
using DOUBLE = double;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// True is -1, all sixteen bits set, so a VARIANT_BOOL compared with TRUE (1) does not match.
// Compare with VARIANT_FALSE or VARIANT_TRUE instead.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Codes from 0x80000000 up become negative in the signed HRESULT, and that sign is what SUCCEEDED
// and FAILED test.
constexpr HRESULT MakeHr(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_ABORT = MakeHr(0x80004004u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHr(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154u);
// This value and the next are used again by CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT.
// Which meaning applies depends on the interface that answered, and one switch cannot hold both
// names of a pair.
constexpr HRESULT SELFREG_E_TYPELIB = MakeHr(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = MakeHr(0x80040201u);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHr(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHr(0x80040201u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHr(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHr(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHr(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHr(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHr(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHr(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHr(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHr(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHr(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = MakeHr(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHr(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHr(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHr(0x8002000Fu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHr(0x8002802Bu);
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHr(0x80030001u);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHr(0x80030070u);

// S_FALSE is 1 and so counts as success; compare with S_OK where the difference matters.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// ---------------------------------------------------------------------------------------------
// GUID

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    // A strict ordering, field by field and then byte by byte, so that a GUID can be the key of a
    // std::map. It must cover the same fields as operator==, or distinct ids would fall together
    // in the map.
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

namespace wbcom_detail {
// Gives -1 for a character that is not a hex digit, which ParseGuid uses to detect misplaced
// dashes and stray characters.
constexpr int HexDigit(char c) {
    return (c >= '0' && c <= '9')   ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
}
// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces; false on any fault.
constexpr bool ParseGuid(const char* s, std::size_t n, GUID& g) {
    // With the braces checked and stepped over, the 38-character form is read by the same offsets
    // as the bare 36-character one.
    if (n == 38) {
        if (s[0] != '{' || s[37] != '}') return false;
        ++s;
        n = 36;
    }
    if (n != 36) return false;
    std::uint8_t b[16] = {};
    int k = 0;
    for (std::size_t i = 0; i < 36;) {
        // The dashes sit at fixed offsets. The groups between them have even lengths, so reading
        // digits in pairs cannot straddle a dash, and i + 1 stays within the 36 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
            ++i;
            continue;
        }
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        b[k++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    // The first three fields are assembled high byte first, the reverse of GuidToString. Since g
    // is written after the whole text has passed, a failed parse leaves it alone.
    g.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return true;
}
}  // namespace wbcom_detail

// A GUID from its registry text, at compile time: MakeGuid("11DD74D3-9025-11D2-BA48-00A0C94C695A").
template <std::size_t N>
consteval GUID MakeGuid(const char (&text)[N]) {
    GUID g{};
    // N counts the literal's closing zero, hence N - 1. Reaching a throw during compile-time
    // evaluation is an error, so a mistyped literal stops the build instead of yielding a wrong
    // id.
    if (!wbcom_detail::ParseGuid(text, N - 1, g)) throw "malformed GUID literal";
    return g;
}

constexpr GUID GUID_NULL{};

// Text forms: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& g);
std::u16string GuidToU16String(const GUID& g);
bool GuidFromString(const std::string& text, GUID& out);     // braces optional
bool GuidFromString(const std::u16string& text, GUID& out);  // braces optional

struct GuidHash {
    // Reads the same fields as operator==, so equal GUIDs hash alike. The multiplication makes the
    // order of the Data4 bytes count.
    std::size_t operator()(const GUID& g) const noexcept {
        std::size_t h = g.Data1 ^ (std::size_t(g.Data2) << 16) ^ g.Data3;
        for (auto b : g.Data4) h = h * 131 + b;
        return h;
    }
};

// ---------------------------------------------------------------------------------------------
// IUnknown
//
// Every interface declares `static constexpr IID iid` and `using Base = <its base interface>`,
// so that ComPtr and ComObject can find its identifier and its ancestry.

struct IUnknown {
    static constexpr IID iid = MakeGuid("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so that code holding an interface pointer cannot delete the object and has to
    // call Release.
    virtual ~IUnknown() = default;
};

// Names the identifier by type, for templates that have T but no object to ask.
template <class T>
constexpr const IID& IidOf() {
    return T::iid;
}

// ---------------------------------------------------------------------------------------------
// ComPtr: a reference-counted interface pointer.

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // The conversion is implicit and adds a reference. A pointer that already carries one for the
    // caller, such as the result of new on a ComObject, belongs in Attach; passed here it would
    // end with a count of 2 and one owner.
    ComPtr(T* p) noexcept : m_p(p) {  // takes a new reference
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.m_p) {}
    // The reference changes hands without touching the count; o is left null, so its destructor
    // releases nothing.
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    // Takes part in overload resolution just where U* converts to T*, for example from a derived
    // interface to its base.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& o) noexcept {
        if (this != &o) {
            // The new pointer is referenced and stored before the old one is released. Release may
            // run a destructor that reaches this ComPtr again, and it then finds a valid value.
            T* old = m_p;
            m_p = o.m_p;
            if (m_p) m_p->AddRef();
            if (old) old->Release();
        }
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            // Drops the reference held so far, then takes over that of o without an AddRef.
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        // AddRef comes first so that assigning the pointer already held is harmless: a count of 1
        // goes to 2 and back to 1. In the other order it would reach 0 and destroy the object.
        if (p) p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old) old->Release();
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // Lets a ComPtr be passed where a plain pointer is expected. The pointer is borrowed: no
    // reference is added, so it must not be released or kept beyond the life of the holder.
    operator T*() const noexcept { return m_p; }

    // Releases what is held and gives the slot for an out parameter.
    T** ReleaseAndGetAddressOf() noexcept {
        // A callee overwrites an out slot without looking at it, so a reference still held there
        // would leak.
        Reset();
        return &m_p;
    }
    // Leaves the held reference in place, for code that reads or updates the slot. To receive a
    // new pointer use ReleaseAndGetAddressOf.
    T** GetAddressOf() noexcept { return &m_p; }
    void** ReleaseAndGetVoidAddressOf() noexcept { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

    void Reset() noexcept {
        if (m_p) {
            // The member is cleared before Release, because the object's destructor may come back
            // to this ComPtr. It then finds null and cannot release the same reference twice.
            T* old = m_p;
            m_p = nullptr;
            old->Release();
        }
    }
    // The count is left as it is, which suits a new ComObject, whose count starts at 1 for its
    // creator.
    void Attach(T* p) noexcept {  // takes over an existing reference
        Reset();
        m_p = p;
    }
    // The reference goes to the caller, who must release it or attach it elsewhere.
    T* Detach() noexcept {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    // Copies the pointer out with a new reference.
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = m_p;
        // Holding null is not an error here: out receives null and the result is S_OK.
        if (m_p) m_p->AddRef();
        return S_OK;
    }
    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!out) return E_POINTER;
        if (!m_p) {
            // The target is emptied on this path too, so the caller cannot go on with the pointer
            // it held before.
            out->Reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(U::iid, out->ReleaseAndGetVoidAddressOf());
    }
    template <class U>
    ComPtr<U> As() const noexcept {
        ComPtr<U> r;
        // The result code is dropped. A ComObject nulls the slot for an interface it lacks, so the
        // caller sees that as an empty ComPtr.
        if (m_p) m_p->QueryInterface(U::iid, r.ReleaseAndGetVoidAddressOf());
        return r;
    }

private:
    T* m_p = nullptr;
};

// Compares addresses alone. Two interfaces of one object can have different addresses;
// IsSameObject answers whether the object is the same.
template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
    return a.Get() == b.Get();
}

// QueryInterface through an interface pointer of any kind: QueryInterfaceAs<IVrmlNode>(p, &out).
template <class T>
HRESULT QueryInterfaceAs(IUnknown* p, T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!p) return E_POINTER;
    return p->QueryInterface(T::iid, reinterpret_cast<void**>(out));
}

// Same COM identity: compares the IUnknown each answers.
bool IsSameObject(IUnknown* a, IUnknown* b);

// ---------------------------------------------------------------------------------------------
// Live-object count: every ComObject adds itself; DllCanUnloadNow and leak tests read it.

LONG ComLiveObjectCount();
LONG ComLockCount();
void ComLockModule(bool lock);

namespace wbcom_detail {
// Adds delta to the live-object count; ComObject passes 1 on construction and -1 on destruction.
void CountObject(int delta);

template <class Itf>
bool FindInterface(Itf* self, REFIID riid, void** ppv) {
    // Climbs from Itf through its Base types until an identifier matches. Assigning self, typed as
    // the matched interface, stores the address of that very subobject, which is what the caller
    // will cast the void pointer back to.
    if (riid == Itf::iid) {
        *ppv = self;
        return true;
    }
    // IUnknown declares no Base, so the recursion has to end there at compile time.
    if constexpr (!std::is_same_v<Itf, IUnknown>) {
        return FindInterface<typename Itf::Base>(self, riid, ppv);
    } else {
        return false;
    }
}
}  // namespace wbcom_detail

// A heap object implementing the listed interfaces, created with one reference held by the
// creator: `auto* p = new CMyThing(...)` and hand it to a ComPtr with Attach, or use MakeCom.
// QueryInterface answers each listed interface and every ancestor named through `Base`; the
// first listed interface answers IUnknown. A derived class may override QueryInterface to add
// more answers and call ComObject::QueryInterface for the rest.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() { wbcom_detail::CountObject(1); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // The out pointer is nulled before the search, so a failed query leaves no stale value behind.
    // The reference is added once an answer is found, and the caller owns it.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // An object with several interfaces holds one IUnknown in each, at different addresses.
        // Going through First picks the same one on every query, and IsSameObject relies on that;
        // a direct cast from this would be ambiguous with two or more interfaces.
        if (riid == IUnknown::iid) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!Find<First, Rest...>(riid, ppv)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override {
        // The new count is copied out because m_cRef no longer exists once the object has deleted
        // itself.
        ULONG n = --m_cRef;
        if (n == 0) delete this;
        return n;
    }
    ULONG RefCount() const { return m_cRef; }

protected:
    // Virtual, so that the delete in Release reaches the derived destructor. Protected, so that
    // outside code cannot delete the object or put a plain ComObject on the stack.
    virtual ~ComObject() { wbcom_detail::CountObject(-1); }

private:
    template <class I, class... More>
    bool Find(REFIID riid, void** ppv) {
        // Interfaces are tried in the order listed, so an ancestor shared by two of them is
        // answered through the earlier one.
        if (wbcom_detail::FindInterface<I>(static_cast<I*>(this), riid, ppv)) return true;
        if constexpr (sizeof...(More) > 0) return Find<More...>(riid, ppv);
        return false;
    }
    // Starts at 1, the creator's own reference; an extra AddRef after new would keep the object
    // alive for good.
    ULONG m_cRef = 1;
};

// Creates a ComObject-derived class and holds its first reference.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
    ComPtr<T> p;
    // Attach takes over the count of 1 from construction; assigning the raw pointer would raise it
    // to 2.
    p.Attach(new T(std::forward<Args>(args)...));
    return p;
}
