/*
 * Checks the number formatting and parsing helpers against tables of exact strings, values and end
 * positions. Each table is walked by a Check function that runs twice: in its own test, and again
 * in the last test after the process has switched to a locale with a decimal comma. The Check
 * functions therefore must not keep results between calls, and the last test has to restore the
 * locale it found.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "platform/win/Numbers.h"

namespace {

// strGot is already computed when the table is built; comparing comes later.
struct FormatCase {
    std::u16string strGot;
    std::u16string strExpected;
};

// A function and not a constant table, so that the formatters run anew under the locale in force.
// FormatFixed sends exact ties to the even digit: 2.5 gives 2 and 3.5 gives 4. FormatGeneral
// defaults to six significant digits, so 123456789 becomes 1.23457e+08, and it turns to an
// exponent at 1e6 and at 1e-5, but not at 0.0001.
std::vector<FormatCase> FormatCases() {
    return {
        {FormatInt(0), u"0"},
        {FormatInt(-42), u"-42"},
        {FormatInt(2147483647), u"2147483647"},
        {FormatInt(std::numeric_limits<long long>::min()), u"-9223372036854775808"},
        {FormatFixed(0.12000047f), u"0.120000"},
        {FormatFixed(1.5, 3), u"1.500"},
        {FormatFixed(-0.0005, 3), u"-0.001"},
        {FormatFixed(2.5, 0), u"2"},
        {FormatFixed(3.5, 0), u"4"},
        {FormatFixed(-1.57f * 3, 6), u"-4.710000"},
        {FormatFixed(1e20), u"100000000000000000000.000000"},
        {FormatFixed(-0.0), u"-0.000000"},
        {FormatGeneral(1e-5), u"1e-05"},
        {FormatGeneral(100000), u"100000"},
        {FormatGeneral(1e6), u"1e+06"},
        {FormatGeneral(0.0001), u"0.0001"},
        {FormatGeneral(123456789), u"1.23457e+08"},
        {FormatGeneral(4.2), u"4.2"},
        {FormatGeneral(-1.57), u"-1.57"},
        {FormatGeneral(0), u"0"},
        {FormatGeneral(1.0 / 3, 3), u"0.333"},
        {FormatGeneral(std::numeric_limits<double>::infinity()), u"inf"},
        {FormatGeneral(-std::numeric_limits<double>::infinity()), u"-inf"},
        {FormatGeneral(std::nan("")), u"nan"},
    };
}

void CheckFormatting() {
    auto cases = FormatCases();
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].strGot, cases[i].strExpected) << "case " << i;
}

// nEnd counts the characters used, leading blanks and sign included: "  -42z" ends at 5. Without a
// digit it is 0, even after blanks.
struct LongCase {
    std::u16string strText;
    int nBase;
    LONG nValue;
    std::size_t nEnd;
};

// Base 0 goes by the prefix: "0x1A" is hex 26, "017" octal 15, and "08" stops after the 0 because
// 8 is no octal digit. A bare "0x" likewise yields just its 0, ending at 1. Values out of range
// stop at the 32-bit limits, yet the end still moves past the remaining digits.
std::vector<LongCase> LongCases() {
    return {
        {u"42", 10, 42, 2},
        {u"  -42z", 10, -42, 5},
        {u"+7", 10, 7, 2},
        {u"zz", 10, 0, 0},
        {u"", 10, 0, 0},
        {u"  -", 10, 0, 0},
        {u"0x1A", 0, 26, 4},
        {u"0X1a;", 16, 26, 4},
        {u"ff", 16, 255, 2},
        {u"0x", 16, 0, 1},
        {u"0xg", 0, 0, 1},
        {u"017", 0, 15, 3},
        {u"08", 0, 0, 1},
        {u"017", 8, 15, 3},
        {u"2147483647", 10, 2147483647, 10},
        {u"2147483648", 10, std::numeric_limits<LONG>::max(), 10},
        {u"-2147483648", 10, std::numeric_limits<LONG>::min(), 11},
        {u"-2147483649", 10, std::numeric_limits<LONG>::min(), 11},
        {u"99999999999999999999999x", 10, std::numeric_limits<LONG>::max(), 23},
        {u"12", 1, 0, 0},  // no such base
    };
}

void CheckLongs() {
    for (const auto& c : LongCases()) {
        // No case ends at 99, so a call that leaves the end unset is caught.
        std::size_t end = 99;
        EXPECT_EQ(WcsToL(c.strText, &end, c.nBase), c.nValue) << std::string(c.strText.begin(), c.strText.end());
        EXPECT_EQ(end, c.nEnd) << std::string(c.strText.begin(), c.strText.end());
    }
}

struct IntCase {
    std::u16string strText;
    int nValue;
};

// AtoI reads decimal alone: "0x10" stops at the x and gives 0. The lowest int is written as a
// subtraction because the literal 2147483648 does not fit an int.
void CheckInts() {
    const IntCase cases[] = {
        {u" -12abc", -12},
        {u"99999999999", 2147483647},
        {u"-99999999999", -2147483647 - 1},
        {u"\t\n+5", 5},
        {u"abc", 0},
        {u"", 0},
        {u"1.9", 1},
        {u"0x10", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AtoI(c.strText), c.nValue) << std::string(c.strText.begin(), c.strText.end());
}

// Values are compared exactly, without a tolerance. Since -0.0 equals 0.0, the sign of a zero goes
// unchecked.
struct DoubleCase {
    std::u16string strText;
    double fValue;
    std::size_t nEnd;
};

// An exponent without digits is left unread: "1e+" gives 1 and ends at 1. A hex exponent is a
// power of two, so "0x1p4" is 1 * 16. Too large a number becomes infinity and too small a one 0,
// with the whole text consumed in both cases.
void CheckDoubles() {
    const double inf = std::numeric_limits<double>::infinity();
    const DoubleCase cases[] = {
        {u"1.5e3x", 1500.0, 5}, {u" .5", 0.5, 3},   {u"5.", 5.0, 2},      {u"-0.25", -0.25, 5},
        {u"1e", 1.0, 1},        {u"1e+", 1.0, 1},   {u"1,5", 1.0, 1},     {u"abc", 0.0, 0},
        {u".", 0.0, 0},         {u"-", 0.0, 0},     {u"+-1", 0.0, 0},     {u"-inf", -inf, 4},
        {u"Infinity!", inf, 8}, {u"1e999", inf, 5}, {u"-1e999", -inf, 6}, {u"1e-999", 0.0, 6},
        {u"0x1p4", 16.0, 5},    {u"0x", 0.0, 1},    {u"4.2", 4.2, 3},     {u"0.12000047", 0.12000047, 10},
    };
    // After "0x" only hex digits (or a point and one) make a number; otherwise the "0" does. And
    // exponents at the ends of a 64-bit integer.
    const DoubleCase edges[] = {
        {u"0xnan", 0.0, 1},
        {u"0xinf", 0.0, 1},
        {u"0xinfinity", 0.0, 1},
        {u"-0xinf", 0.0, 2},
        {u"0x.8", 0.5, 4},
        {u"0x.", 0.0, 1},
        {u"0x.p1", 0.0, 1},
        {u"0xg", 0.0, 1},
        {u"4e9223372036854775807", inf, 21},
        {u"0.01e-9223372036854775808", 0.0, 25},
        {u"4e-9223372036854775808", 0.0, 22},
        {u"0x1p9223372036854775807", inf, 23},
        {u"0x0.01p-9223372036854775808", 0.0, 27},
    };
    // The arrays differ in length and therefore in type; spans let one loop take both.
    for (const auto& table : {std::span<const DoubleCase>(cases), std::span<const DoubleCase>(edges)})
        for (const auto& c : table) {
            std::string name(c.strText.begin(), c.strText.end());
            std::size_t end = 99;
            EXPECT_EQ(WcsToD(c.strText, &end), c.fValue) << name;
            EXPECT_EQ(end, c.nEnd) << name;
            EXPECT_EQ(AtoF(c.strText), c.fValue) << name;
        }
    std::size_t end = 99;
    // Tested apart from the tables because NaN is unequal even to itself. The parenthesised part
    // counts as read, which leaves the x at 6.
    EXPECT_TRUE(std::isnan(WcsToD(u"nan(1)x", &end)));
    EXPECT_EQ(end, 6u);
}

TEST(Numbers, FormattingAsTheClassicLocale) { CheckFormatting(); }
TEST(Numbers, WcsToLAsTheRuntimeWithA32BitLong) { CheckLongs(); }
TEST(Numbers, AtoISaturates) { CheckInts(); }
TEST(Numbers, AtoFAndWcsToD) { CheckDoubles(); }

// The same results when the process runs under a locale whose decimal point is a comma.
TEST(Numbers, UnchangedUnderADecimalCommaLocale) {
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",       "fr_FR.UTF-8", "fr_FR.utf8",
                                "ru_RU.UTF-8", "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8"};
    // Copied at once, since a later setlocale call may overwrite the string it returned.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : candidates) {
        // Which locales are installed varies, and setlocale returns null for an absent one. The
        // decimal point is checked as well, because it is what the test depends on.
        if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            found = name;
            break;
        }
    }
    if (!found) {
        // A candidate may have been set and then rejected for its decimal point, so the locale is
        // restored here too.
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    CheckFormatting();
    CheckLongs();
    CheckInts();
    CheckDoubles();
    // The locale belongs to the whole process; left changed, it would reach the tests that run
    // afterwards.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
