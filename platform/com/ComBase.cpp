// GUID text, COM identity and the module's object and lock counters.
#include "platform/com/ComBase.h"

#include <atomic>

namespace {
// Objects may be created and destroyed on several threads, so both counters are atomic and no
// update is lost. The object count moves through CountObject, the lock count through
// ComLockModule.
std::atomic<LONG> g_nLiveObjects{0};
std::atomic<LONG> g_nLocks{0};
}  // namespace

std::string GuidToString(const GUID& g) {
    static const char szHex[] = "0123456789ABCDEF";
    std::uint8_t b[16];
    // Shifting takes the high byte first whatever the machine's byte order: 0x11DD74D3 gives 11,
    // DD, 74, D3.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(g.Data1 >> (24 - 8 * i));
    b[4] = static_cast<std::uint8_t>(g.Data2 >> 8);
    b[5] = static_cast<std::uint8_t>(g.Data2);
    b[6] = static_cast<std::uint8_t>(g.Data3 >> 8);
    b[7] = static_cast<std::uint8_t>(g.Data3);
    for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];

    std::string str;
    str.reserve(38);
    str += '{';
    for (int i = 0; i < 16; ++i) {
        // A dash goes in before bytes 4, 6, 8 and 10, which gives digit groups of 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) str += '-';
        str += szHex[b[i] >> 4];
        str += szHex[b[i] & 0xF];
    }
    str += '}';
    return str;
}

std::u16string GuidToU16String(const GUID& g) {
    std::string s = GuidToString(g);
    return std::u16string(s.begin(), s.end());
}

bool GuidFromString(const std::string& text, GUID& out) {
    GUID g;
    // Parsing goes into a local, so out keeps its old value when the text is malformed.
    if (!wbcom_detail::ParseGuid(text.data(), text.size(), g)) return false;
    out = g;
    return true;
}

bool GuidFromString(const std::u16string& text, GUID& out) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0x7F) return false;  // a GUID is ASCII only
        narrow += static_cast<char>(c);
    }
    return GuidFromString(narrow, out);
}

bool IsSameObject(IUnknown* a, IUnknown* b) {
    // Two null pointers count as the same object; a null and a non-null one do not.
    if (!a || !b) return a == b;
    IUnknown* pA = nullptr;
    IUnknown* pB = nullptr;
    bool bSame = false;
    if (SUCCEEDED(a->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&pA))) &&
        SUCCEEDED(b->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&pB))))
        bSame = pA == pB;
    // If the first query fails the second is not made and pB stays null, hence the separate
    // checks.
    if (pA) pA->Release();
    if (pB) pB->Release();
    return bSame;
}

LONG ComLiveObjectCount() { return g_nLiveObjects.load(); }
LONG ComLockCount() { return g_nLocks.load(); }

void ComLockModule(bool lock) {
    if (lock) {
        ++g_nLocks;
        return;
    }
    // An unbalanced unlock must not drive the count below zero.
    LONG n = g_nLocks.load();
    // A failed exchange reloads n, so the test against zero is repeated on the fresh value.
    while (n > 0 && !g_nLocks.compare_exchange_weak(n, n - 1)) {
    }
}

namespace wbcom_detail {
void CountObject(int delta) { g_nLiveObjects += delta; }
}  // namespace wbcom_detail
