// Fuzz target of VariantChangeType from strings: the input's bytes as text (number-like most of
// the time) changed to the real and integer types. A real is what strtod or strtof reads from
// the whole text, too large overflowing and too small reading as 0; an integer the real rounded
// half to even, out of range overflowing; text that is no number a type mismatch. Nothing
// crashes, and a failure leaves the target empty.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/Com.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

constexpr char kAlphabet[] = "0123456789012345678901234567890123456789+-.eE  \tx,";

// Whether the whole text is a number of the form "[sign] digits [. digits] [e [sign] digits]"
// between blanks: the form the conversion takes.
bool IsPlainNumber(const std::string& text) {
    std::size_t i = 0, n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < n && blank(text[i])) ++i;
    while (n > i && blank(text[n - 1])) --n;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t nDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++nDigits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++nDigits;
    }
    if (nDigits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t nExp = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++nExp;
        if (nExp == 0) return false;
    }
    return i == n;
}

double RoundHalfEven(double x) {
    double r = std::floor(x);
    double d = x - r;
    if (d > 0.5) return r + 1;
    if (d < 0.5) return r;
    return std::fmod(r, 2.0) == 0 ? r : r + 1;
}

void Check(const std::string& text, VARTYPE vt) {
    ComVariant src(std::u16string(text.begin(), text.end()));
    ComVariant dest;
    HRESULT hr = VariantChangeType(&dest, &src, 0, vt);
    if (FAILED(hr) && dest.vt != VT_EMPTY) Finding("a failure left a value", text);
    if (!IsPlainNumber(text)) {
        if (hr != DISP_E_TYPEMISMATCH) Finding("text that is no number was not a type mismatch", text);
        return;
    }
    errno = 0;
    if (vt == VT_R4) {
        float f = std::strtof(text.c_str(), nullptr);
        bool bOverflow = std::isinf(f);
        if (bOverflow != (hr == DISP_E_OVERFLOW)) Finding("R4 overflow decided otherwise than strtof", text);
        if (hr == S_OK && dest.fltVal != f) Finding("R4 reads another value than strtof", text);
        return;
    }
    double d = std::strtod(text.c_str(), nullptr);
    if (vt == VT_R8) {
        if (std::isinf(d) != (hr == DISP_E_OVERFLOW)) Finding("R8 overflow decided otherwise than strtod", text);
        if (hr == S_OK && dest.dblVal != d) Finding("R8 reads another value than strtod", text);
        return;
    }
    const double lo = vt == VT_I4 ? -2147483648.0 : vt == VT_I2 ? -32768.0 : 0.0;
    const double hi = vt == VT_I4 ? 2147483647.0 : vt == VT_I2 ? 32767.0 : 255.0;
    const double r = RoundHalfEven(d);
    const bool bInRange = std::isfinite(d) && r >= lo && r <= hi;
    if (bInRange != (hr == S_OK)) Finding("integer range decided otherwise", text);
    if (hr == S_OK) {
        double got = vt == VT_I4 ? dest.lVal : vt == VT_I2 ? dest.iVal : dest.bVal;
        if (got != r) Finding("integer reads another value", text);
    }
}

}  // namespace

extern "C" const char* const* WbFuzzTokens() {
    static const char* const s_tokens[] = {"e",
                                           "e-",
                                           "e+",
                                           ".",
                                           "-",
                                           "1e308",
                                           "1e-324",
                                           "3.4028235e38",
                                           "1e-46",
                                           "2147483647.5",
                                           "-2147483648.5",
                                           "255.5",
                                           "32767.5",
                                           "0.5",
                                           "1.5",
                                           "00000000000000000000",
                                           "99999999999999999999",
                                           " ",
                                           nullptr};
    return s_tokens;
}

extern "C" int WbFuzzPackSome() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    std::string text;
    for (std::size_t i = 1; i < size; ++i) {
        unsigned char c = data[i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : kAlphabet[c % (sizeof kAlphabet - 1)];
    }
    static const VARTYPE kTypes[] = {VT_R8, VT_R4, VT_I4, VT_I2, VT_UI1};
    Check(text, kTypes[data[0] % 5]);
    Check(text, VT_R8);
    return 0;
}
