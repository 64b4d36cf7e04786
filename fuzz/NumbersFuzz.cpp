// Fuzz target of the number readers and writers against the C runtime in the classic locale: the
// input's bytes pick characters that numbers are made of, and WcsToD, AtoF, WcsToL and AtoI must
// read what strtod, strtol and atoi read (atoi saturating at the 32-bit limits, a long of 32 bits),
// to the same last character; FormatGeneral and FormatFixed must write what "%.*g" and "%.*f" write.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/Numbers.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

constexpr char kAlphabet[] = "0123456789012345678901234567890123456789+-.eEpPxXaAbBcCdDfFiInNtTyY( )\t_,;\n";

// The C runtime with a 32-bit long: saturated as the workbench's target does.
long Clamp32(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<long>(v); }

void CheckDouble(const std::string& text) {
    const std::u16string u16(text.begin(), text.end());
    char* pEnd = nullptr;
    const double expected = std::strtod(text.c_str(), &pEnd);
    const std::size_t nExpectedEnd = static_cast<std::size_t>(pEnd - text.c_str());
    std::size_t nEnd = 99;
    const double got = WcsToD(u16, &nEnd);
    const bool bSame =
        (std::isnan(expected) && std::isnan(got)) || (expected == got && std::signbit(expected) == std::signbit(got));
    if (!bSame) Finding("WcsToD reads another value than strtod", text);
    if (nEnd != nExpectedEnd) Finding("WcsToD stops elsewhere than strtod", text);
    const double atof = AtoF(u16);
    if (!((std::isnan(expected) && std::isnan(atof)) || atof == expected)) Finding("AtoF reads another value", text);
}

void CheckLong(const std::string& text, int nBase) {
    const std::u16string u16(text.begin(), text.end());
    char* pEnd = nullptr;
    errno = 0;
    const long long expected = std::strtoll(text.c_str(), &pEnd, nBase);
    std::size_t nExpectedEnd = static_cast<std::size_t>(pEnd - text.c_str());
    std::size_t nEnd = 99;
    const LONG got = WcsToL(u16, &nEnd, nBase);
    if (got != Clamp32(expected)) Finding("WcsToL reads another value than strtol", text);
    if (nEnd != nExpectedEnd) Finding("WcsToL stops elsewhere than strtol", text);
    if (nBase == 10 && AtoI(u16) != Clamp32(expected)) Finding("AtoI reads another value than atoi", text);
}

void CheckFormat(double v, int nPrecision) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%.*g", nPrecision, v);
    if (FormatGeneral(v, nPrecision) != std::u16string(buf, buf + std::strlen(buf))) Finding("FormatGeneral", buf);
    if (std::fabs(v) < 1e30) {
        std::snprintf(buf, sizeof buf, "%.*f", nPrecision, v);
        if (FormatFixed(v, nPrecision) != std::u16string(buf, buf + std::strlen(buf))) Finding("FormatFixed", buf);
    }
}

}  // namespace

extern "C" const char* const* WbFuzzTokens() {
    static const char* const s_tokens[] = {"0x",
                                           "0X",
                                           "e",
                                           "E-",
                                           "p+",
                                           ".",
                                           "inf",
                                           "infinity",
                                           "nan",
                                           "nan(",
                                           "9223372036854775807",
                                           "-9223372036854775808",
                                           "4294967296",
                                           "2147483648",
                                           "1e308",
                                           "1e-324",
                                           "0x1p-1074",
                                           " ",
                                           "\t",
                                           nullptr};
    return s_tokens;
}

extern "C" int WbFuzzPackSome() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    // Printable inputs (seeds and words) are taken as they are; others pick from the alphabet.
    std::string text;
    for (std::size_t i = 1; i < size; ++i) {
        unsigned char c = data[i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : kAlphabet[c % (sizeof kAlphabet - 1)];
    }
    CheckDouble(text);
    static const int kBases[] = {0, 10, 16, 8, 2, 36};
    CheckLong(text, kBases[data[0] % 6]);
    CheckLong(text, 10);
    const double v = std::strtod(text.c_str(), nullptr);
    if (std::isfinite(v)) CheckFormat(v, data[0] % 20);
    return 0;
}
