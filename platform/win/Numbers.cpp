#include "platform/win/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

// Everything here is hand-made or std::to_chars / std::from_chars, which never look at the
// process locale: the decimal point is '.' whatever the user's settings.

namespace {

constexpr int MAX_PRECISION = 400;
constexpr long long EXPONENT_CAP = 1LL << 40;

std::u16string Widen(const char* first, const char* last) { return std::u16string(first, last); }

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

int ClampPrecision(int precision) {
    if (precision < 0) return 6;  // as printf takes a negative precision: not given
    return precision > MAX_PRECISION ? MAX_PRECISION : precision;
}

std::u16string FormatFloat(double v, std::chars_format fmt, int precision) {
    if (std::isnan(v)) return std::signbit(v) ? u"-nan" : u"nan";
    if (std::isinf(v)) return v < 0 ? u"-inf" : u"inf";
    std::string buf(static_cast<std::size_t>(MAX_PRECISION) + 400, '\0');
    auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, ClampPrecision(precision));
    if (ec != std::errc()) return u"";
    return Widen(buf.data(), p);
}

bool MatchNoCase(std::u16string_view s, std::size_t at, const char* word) {
    for (std::size_t k = 0; word[k]; ++k) {
        if (at + k >= s.size()) return false;
        char16_t c = s[at + k];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(word[k])) return false;
    }
    return true;
}

// For a number that from_chars found out of range: whether it is too large (else too small).
bool IsHuge(std::string_view num, bool hex) {
    std::size_t e = num.find_first_of(hex ? "pP" : "eE");
    std::string_view mantissa = num.substr(0, e);
    long long expo = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = num.substr(e + 1);
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), expo);
        // Capped far beyond any double, so that adding the magnitude cannot overflow.
        if (ec == std::errc::result_out_of_range || expo > EXPONENT_CAP || expo < -EXPONENT_CAP)
            expo = digits[0] == '-' ? -EXPONENT_CAP : EXPONENT_CAP;
    }
    // Magnitude of the mantissa in digits: positive for digits before the point, negative for
    // zeros after it.
    std::size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    long long magnitude = 0;
    std::size_t firstNonZero = whole.find_first_not_of('0');
    if (firstNonZero != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - firstNonZero);
    } else {
        std::size_t k = frac.find_first_not_of('0');
        magnitude = k == std::string_view::npos ? -EXPONENT_CAP : -static_cast<long long>(k);
    }
    if (hex) magnitude *= 4;  // hex digits against a binary exponent
    return magnitude + expo > 0;
}

// Leading white space and one sign, as strtod and wcstol skip them; the index after them.
std::size_t SkipSpaceAndSign(std::u16string_view s, bool* negative) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    *negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        *negative = s[i] == u'-';
        ++i;
    }
    return i;
}

// strtod on the classic form: white space, sign, then decimal, hexadecimal ("0x"), "inf",
// "infinity" or "nan" ("nan(chars)"). *end is the index after the number, 0 when there is none.
double ParseDouble(std::u16string_view s, std::size_t* end) {
    bool negative = false;
    std::size_t i = SkipSpaceAndSign(s, &negative);
    auto finish = [&](double v, std::size_t stop) {
        *end = stop;
        return negative ? -v : v;
    };
    if (MatchNoCase(s, i, "inf")) {
        std::size_t stop = MatchNoCase(s, i, "infinity") ? i + 8 : i + 3;
        return finish(std::numeric_limits<double>::infinity(), stop);
    }
    if (MatchNoCase(s, i, "nan")) {
        std::size_t stop = i + 3;
        if (stop < s.size() && s[stop] == u'(') {
            std::size_t k = stop + 1;
            while (k < s.size() && (DigitValue(s[k]) < 36 || s[k] == u'_')) ++k;
            if (k < s.size() && s[k] == u')') stop = k + 1;
        }
        return finish(std::numeric_limits<double>::quiet_NaN(), stop);
    }
    // The ASCII run that can belong to a number, narrowed for from_chars. After "0x" come hex
    // digits (from_chars would also take "nan" and "inf" there); without one the "0" is the number.
    bool hex = i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X');
    std::size_t start = hex ? i + 2 : i;
    if (hex) {
        std::size_t firstDigit = start < s.size() && s[start] == u'.' ? start + 1 : start;
        if (firstDigit >= s.size() || DigitValue(s[firstDigit]) >= 16) return finish(0.0, i + 1);
    }
    std::size_t stop = start;
    for (; stop < s.size(); ++stop) {
        char16_t c = s[stop];
        if (c > 0x7F) break;
        if (!(DigitValue(c) < 36 || c == u'.' || c == u'+' || c == u'-')) break;
    }
    // Numbers in files are short: narrow them on the stack, only a long run on the heap.
    char acShort[64];
    std::string strLong;
    std::size_t nRun = stop - start;
    char* run = acShort;
    if (nRun > sizeof(acShort)) {
        strLong.resize(nRun);
        run = strLong.data();
    }
    for (std::size_t k = 0; k < nRun; ++k) run[k] = static_cast<char>(s[start + k]);
    if (nRun != 0 && (run[0] == '+' || run[0] == '-')) nRun = 0;  // a second sign is not a number
    double v = 0;
    auto [p, ec] = std::from_chars(run, run + nRun, v, hex ? std::chars_format::hex : std::chars_format::general);
    std::size_t used = static_cast<std::size_t>(p - run);
    if (used == 0) {
        if (hex) return finish(0.0, i + 1);  // "0x" without hex digits reads as the "0"
        *end = 0;
        return 0.0;
    }
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small zero, as strtod answers with ERANGE.
        v = IsHuge(std::string_view(run, used), hex) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return finish(v, start + used);
}

}  // namespace

std::u16string FormatInt(long long v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof(buf), v);
    return Widen(buf, p);
}

std::u16string FormatFixed(double v, int precision) { return FormatFloat(v, std::chars_format::fixed, precision); }

std::u16string FormatGeneral(double v, int precision) { return FormatFloat(v, std::chars_format::general, precision); }

int AtoI(std::u16string_view s) {
    std::size_t end = 0;
    return static_cast<int>(WcsToL(s, &end, 10));
}

double AtoF(std::u16string_view s) {
    std::size_t end = 0;
    return ParseDouble(s, &end);
}

LONG WcsToL(std::u16string_view s, std::size_t* endIndex, int base) {
    std::size_t dummy = 0;
    std::size_t& end = endIndex ? *endIndex : dummy;
    end = 0;
    if (base < 0 || base == 1 || base > 36) return 0;
    bool negative = false;
    std::size_t i = SkipSpaceAndSign(s, &negative);
    bool prefixed = i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X');
    if (base == 0) base = prefixed ? 16 : (i < s.size() && s[i] == u'0') ? 8 : 10;
    if (base == 16 && prefixed) {
        if (i + 2 < s.size() && DigitValue(s[i + 2]) < 16) {
            i += 2;
        } else {
            end = i + 1;  // "0x" with nothing after it reads as the "0"
            return 0;
        }
    }
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<LONG>::min()) : std::numeric_limits<LONG>::max();
    std::int64_t value = 0;
    bool overflow = false;
    std::size_t first = i;
    for (; i < s.size(); ++i) {
        int d = DigitValue(s[i]);
        if (d >= base) break;
        if (!overflow) {
            value = value * base + d;
            if (value > limit) overflow = true;
        }
    }
    if (i == first) return 0;
    end = i;
    if (overflow) return negative ? std::numeric_limits<LONG>::min() : std::numeric_limits<LONG>::max();
    return static_cast<LONG>(negative ? -value : value);
}

double WcsToD(std::u16string_view s, std::size_t* endIndex) {
    std::size_t dummy = 0;
    return ParseDouble(s, endIndex ? endIndex : &dummy);
}
