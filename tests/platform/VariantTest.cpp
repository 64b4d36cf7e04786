// VARIANT conversion and copy rules.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "platform/com/ComBase.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace {

// Adds no methods to IUnknown. It gives the copy tests a COM object whose reference count they can
// watch.
struct IVariantTestThing : IUnknown {
    static constexpr IID iid = MakeGuid("6A0F7C10-2222-4E2B-9C01-0000000000B1");
    using Base = IUnknown;
};
class CVariantTestThing : public ComObject<IVariantTestThing> {};

// A source value: vt with a number or a text.
struct Source {
    // Decides which of the next two members is read: text for VT_BSTR, num for the numeric and
    // boolean types, and neither for VT_EMPTY and VT_NULL.
    VARTYPE vt;
    double num;
    const char16_t* text;
};

// Builds the VARIANT that a table row describes. Where no constructor is used, the tag and its
// member are set by hand so that the type is exactly the one the row names: ComVariant(7), for
// instance, gives VT_I4 and could not stand for VT_INT.
ComVariant MakeSource(const Source& s) {
    ComVariant v;
    switch (s.vt) {
        case VT_EMPTY:
            break;
        case VT_NULL:
            v.vt = VT_NULL;
            break;
        case VT_BSTR:
            v = ComVariant(s.text);
            break;
        case VT_R4:
            // The table keeps numbers as double, so 0.1 is narrowed to float here. That is why the
            // row from VT_R4 0.1 to VT_R8 expects double(0.1f) and not 0.1.
            v = ComVariant(float(s.num));
            break;
        case VT_R8:
            v = ComVariant(s.num);
            break;
        case VT_BOOL:
            // Rows write true as 1, but the VARIANT stores VARIANT_TRUE, which is -1. The rows
            // that turn booleans into numbers expect that -1.
            v = ComVariant(s.num != 0);
            break;
        case VT_I2:
            v.vt = VT_I2;
            v.iVal = SHORT(s.num);
            break;
        case VT_I4:
            v.vt = VT_I4;
            v.lVal = LONG(s.num);
            break;
        case VT_UI1:
            v.vt = VT_UI1;
            v.bVal = BYTE(s.num);
            break;
        case VT_INT:
            v.vt = VT_INT;
            v.intVal = INT(s.num);
            break;
        default:
            // ADD_FAILURE marks the test as failed without leaving the function, so an empty value
            // is still returned.
            ADD_FAILURE() << "no such source type in the table";
    }
    return v;
}

// Widens the active member to double, which holds every value of these types exactly, so the tests
// can compare with plain equality. A boolean comes back as its stored -1 or 0.
double NumberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I2:
            return v.iVal;
        case VT_I4:
            return v.lVal;
        case VT_R4:
            return v.fltVal;
        case VT_R8:
            return v.dblVal;
        case VT_BOOL:
            return v.boolVal;
        case VT_UI1:
            return v.bVal;
        case VT_INT:
            return v.intVal;
        default:
            // NaN equals nothing, not even itself, so an unexpected type cannot pass an EXPECT_EQ
            // by chance.
            return NAN;
    }
}

// One conversion: the source, the target type, the flags for VariantChangeType and the expected
// outcome. In a row that expects a failure, num and text are just fillers, because ExpectChange
// returns before it reads them.
struct ChangeCase {
    Source src;
    VARTYPE to;
    unsigned short flags;
    HRESULT hr;
    double num;            // expected number (numeric and boolean targets)
    const char16_t* text;  // expected text (VT_BSTR target)
};

const ChangeCase kChangeCases[] = {
    // Text to numbers: '.' only, spaces around allowed.
    {{VT_BSTR, 0, u"1.5"}, VT_R4, 0, S_OK, 1.5, nullptr},
    {{VT_BSTR, 0, u"  2.25\t"}, VT_R8, 0, S_OK, 2.25, nullptr},
    {{VT_BSTR, 0, u"+.5"}, VT_R8, 0, S_OK, 0.5, nullptr},
    {{VT_BSTR, 0, u"-3."}, VT_R8, 0, S_OK, -3, nullptr},
    {{VT_BSTR, 0, u"1e3"}, VT_I4, 0, S_OK, 1000, nullptr},
    {{VT_BSTR, 0, u"-12"}, VT_I2, 0, S_OK, -12, nullptr},
    {{VT_BSTR, 0, u"255"}, VT_UI1, 0, S_OK, 255, nullptr},
    {{VT_BSTR, 0, u"7"}, VT_INT, 0, S_OK, 7, nullptr},
    {{VT_BSTR, 0, u"2.5"}, VT_I4, 0, S_OK, 2, nullptr},
    {{VT_BSTR, 0, u"3.5"}, VT_I4, 0, S_OK, 4, nullptr},
    {{VT_BSTR, 0, u"x"}, VT_R4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u""}, VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"   "}, VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"1,5"}, VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"1.5x"}, VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"1 5"}, VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"."}, VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"1e"}, VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"inf"}, VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"nan"}, VT_R4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"0x10"}, VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_BSTR, 0, u"40000"}, VT_I2, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_BSTR, 0, u"256"}, VT_UI1, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_BSTR, 0, u"-1"}, VT_UI1, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_BSTR, 0, u"1e39"}, VT_R4, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_BSTR, 0, u"1e309"}, VT_R8, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_BSTR, 0, u"1e-60"}, VT_R4, 0, S_OK, 0, nullptr},
    {{VT_BSTR, 0, u"0.0000000000000000000000000000000000000000000000000001"}, VT_R4, 0, S_OK, 0, nullptr},
    {{VT_BSTR, 0, u"100000000000000000000000000000000000000000"}, VT_R4, 0, DISP_E_OVERFLOW, 0, nullptr},
    // Text to booleans: the words in any case, or a number.
    {{VT_BSTR, 0, u"True"}, VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
    {{VT_BSTR, 0, u"fALSE"}, VT_BOOL, 0, S_OK, VARIANT_FALSE, nullptr},
    {{VT_BSTR, 0, u"0"}, VT_BOOL, 0, S_OK, VARIANT_FALSE, nullptr},
    {{VT_BSTR, 0, u"2.5"}, VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
    {{VT_BSTR, 0, u"yes"}, VT_BOOL, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    // Real to integer: half to even, range checked after rounding.
    {{VT_R8, 2.5, nullptr}, VT_I4, 0, S_OK, 2, nullptr},
    {{VT_R8, 1.5, nullptr}, VT_I4, 0, S_OK, 2, nullptr},
    {{VT_R8, 0.5, nullptr}, VT_I4, 0, S_OK, 0, nullptr},
    {{VT_R8, -2.5, nullptr}, VT_I2, 0, S_OK, -2, nullptr},
    {{VT_R8, 2.6, nullptr}, VT_I2, 0, S_OK, 3, nullptr},
    {{VT_R4, -1.5, nullptr}, VT_INT, 0, S_OK, -2, nullptr},
    {{VT_R8, 254.5, nullptr}, VT_UI1, 0, S_OK, 254, nullptr},
    {{VT_R8, 255.5, nullptr}, VT_UI1, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_R8, -0.5, nullptr}, VT_UI1, 0, S_OK, 0, nullptr},
    {{VT_R8, 2147483647.4, nullptr}, VT_I4, 0, S_OK, 2147483647, nullptr},
    {{VT_R8, 2147483647.5, nullptr}, VT_I4, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_R8, NAN, nullptr}, VT_I4, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_R8, 1e39, nullptr}, VT_R4, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_R8, 0.25, nullptr}, VT_R4, 0, S_OK, 0.25, nullptr},
    {{VT_R4, 0.1, nullptr}, VT_R8, 0, S_OK, double(0.1f), nullptr},
    // Integers between themselves.
    {{VT_I4, 70000, nullptr}, VT_I2, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_I4, -1, nullptr}, VT_UI1, 0, DISP_E_OVERFLOW, 0, nullptr},
    {{VT_I4, 255, nullptr}, VT_UI1, 0, S_OK, 255, nullptr},
    {{VT_UI1, 200, nullptr}, VT_I2, 0, S_OK, 200, nullptr},
    {{VT_I2, -5, nullptr}, VT_R4, 0, S_OK, -5, nullptr},
    {{VT_INT, 5, nullptr}, VT_R8, 0, S_OK, 5, nullptr},
    // Booleans and numbers: -1 and 0.
    {{VT_BOOL, 1, nullptr}, VT_I4, 0, S_OK, -1, nullptr},
    {{VT_BOOL, 1, nullptr}, VT_R4, 0, S_OK, -1, nullptr},
    {{VT_BOOL, 0, nullptr}, VT_I2, 0, S_OK, 0, nullptr},
    {{VT_BOOL, 1, nullptr}, VT_UI1, 0, S_OK, 255, nullptr},
    {{VT_BOOL, 0, nullptr}, VT_UI1, 0, S_OK, 0, nullptr},
    {{VT_I4, 0, nullptr}, VT_BOOL, 0, S_OK, VARIANT_FALSE, nullptr},
    {{VT_I4, 3, nullptr}, VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
    {{VT_R8, 0.25, nullptr}, VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
    // Numbers to text: the shortest text that reads back.
    {{VT_R4, 1.5, nullptr}, VT_BSTR, 0, S_OK, 0, u"1.5"},
    {{VT_R4, 0.1, nullptr}, VT_BSTR, 0, S_OK, 0, u"0.1"},
    {{VT_R4, -0.35, nullptr}, VT_BSTR, 0, S_OK, 0, u"-0.35"},
    {{VT_R4, 1234567, nullptr}, VT_BSTR, 0, S_OK, 0, u"1234567"},
    {{VT_R4, 1e7, nullptr}, VT_BSTR, 0, S_OK, 0, u"1E+07"},
    {{VT_R4, 0, nullptr}, VT_BSTR, 0, S_OK, 0, u"0"},
    {{VT_R8, 0.1, nullptr}, VT_BSTR, 0, S_OK, 0, u"0.1"},
    {{VT_R8, 100, nullptr}, VT_BSTR, 0, S_OK, 0, u"100"},
    {{VT_R8, -0.000125, nullptr}, VT_BSTR, 0, S_OK, 0, u"-0.000125"},
    {{VT_R8, 0.0001, nullptr}, VT_BSTR, 0, S_OK, 0, u"0.0001"},
    {{VT_R8, 0.00001, nullptr}, VT_BSTR, 0, S_OK, 0, u"1E-05"},
    {{VT_R8, 1e20, nullptr}, VT_BSTR, 0, S_OK, 0, u"1E+20"},
    {{VT_R8, 123456789012345, nullptr}, VT_BSTR, 0, S_OK, 0, u"123456789012345"},
    {{VT_I4, -7, nullptr}, VT_BSTR, 0, S_OK, 0, u"-7"},
    {{VT_UI1, 200, nullptr}, VT_BSTR, 0, S_OK, 0, u"200"},
    {{VT_BOOL, 1, nullptr}, VT_BSTR, 0, S_OK, 0, u"-1"},
    {{VT_BOOL, 0, nullptr}, VT_BSTR, 0, S_OK, 0, u"0"},
    {{VT_BOOL, 1, nullptr}, VT_BSTR, VARIANT_ALPHABOOL, S_OK, 0, u"True"},
    {{VT_BOOL, 0, nullptr}, VT_BSTR, VARIANT_ALPHABOOL, S_OK, 0, u"False"},
    // Empty and null.
    {{VT_EMPTY, 0, nullptr}, VT_I4, 0, S_OK, 0, nullptr},
    {{VT_EMPTY, 0, nullptr}, VT_BOOL, 0, S_OK, VARIANT_FALSE, nullptr},
    {{VT_EMPTY, 0, nullptr}, VT_BSTR, 0, S_OK, 0, u""},
    {{VT_NULL, 0, nullptr}, VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    {{VT_NULL, 0, nullptr}, VT_BSTR, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
    // Same type is a copy; a type that is no type is refused.
    {{VT_BSTR, 0, u"same"}, VT_BSTR, 0, S_OK, 0, u"same"},
    {{VT_I4, 3, nullptr}, VARTYPE(0x0FFF), 0, DISP_E_BADVARTYPE, 0, nullptr},
    {{VT_I4, 3, nullptr}, VARTYPE(VT_ARRAY | VT_I4), 0, DISP_E_TYPEMISMATCH, 0, nullptr},
};

// Names a row in failure messages by its numeric type tags. The source shows as quoted text if it
// has one, and as its number otherwise, so empty and null sources show as zero.
std::string Describe(const ChangeCase& c) {
    std::string s = "vt " + std::to_string(c.src.vt) + " ";
    s += c.src.text ? "\"" + U16ToUtf8(c.src.text) + "\"" : std::to_string(c.src.num);
    return s + " -> vt " + std::to_string(c.to);
}

// Runs one row. A failed ASSERT leaves only this function, so the loop in the Table test goes on
// with the next row.
void ExpectChange(const ChangeCase& c) {
    ComVariant src = MakeSource(c.src);
    // Starts empty, so that a failed conversion can be seen to have written nothing.
    ComVariant dest;
    HRESULT hr = VariantChangeType(&dest, &src, c.flags, c.to);
    ASSERT_EQ(hr, c.hr) << Describe(c);
    if (FAILED(hr)) {
        EXPECT_EQ(dest.vt, VT_EMPTY) << Describe(c);
        return;
    }
    ASSERT_EQ(dest.vt, c.to) << Describe(c);
    // The target type picks the expected member: text for VT_BSTR, num for everything else.
    if (c.to == VT_BSTR)
        EXPECT_EQ(BstrToU16(dest.bstrVal), c.text) << Describe(c);
    else
        EXPECT_EQ(NumberOf(dest), c.num) << Describe(c);
}

TEST(VariantChangeTypeTest, Table) {
    for (const auto& c : kChangeCases) ExpectChange(c);
}

TEST(VariantChangeTypeTest, TextReadsBackAsTheSameNumber) {
    // 3.4028235e38f is the largest float, so its text must read back without overflowing. 16777217
    // is 2^24 + 1, which a float cannot hold, so the value tested is really 16777216.
    const float floats[] = {0.1f, 1.0f / 3, 3.4028235e38f, 1e-7f, -2.5e-12f, 16777217.0f, 0.3f};
    for (float f : floats) {
        ComVariant v(f);
        // Both conversions work in place on v, so the second one has nothing but the text to
        // rebuild the number from.
        ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
        ASSERT_EQ(v.ChangeType(VT_R4), S_OK) << f;
        EXPECT_EQ(v.fltVal, f);
    }
    // These include the largest double and the smallest one above zero. 0.1 + 0.2 is not the
    // double nearest to 0.3, so its text needs 17 digits to read back as the same value.
    const double doubles[] = {0.1, 1.0 / 3, 1.7976931348623157e308, 5e-324, -123.456e-7, 0.1 + 0.2};
    for (double d : doubles) {
        ComVariant v(d);
        ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
        // Copied now because the next ChangeType replaces the string, and the failure messages
        // want to show it.
        std::string text = U16ToUtf8(BstrToU16(v.bstrVal));
        ASSERT_EQ(v.ChangeType(VT_R8), S_OK) << text;
        EXPECT_EQ(v.dblVal, d) << text;
    }
}

// Too large overflows and too small reads as 0, decided by where the number's first digit stands
// with its exponent, however the text writes it.
TEST(VariantChangeTypeTest, OutOfRangeTextsByTheirMagnitude) {
    const std::u16string zeros4933(4933, u'0'), zeros4940(4940, u'0');
    // The cases sit beyond even an 80-bit long double, whose largest value is about 1.19e4932, so
    // a wider type does not settle them. A 1 with 4940 zeros and e-1 is 1e4939: still too large
    // despite the negative exponent. A point, 4940 zeros and a 1 is 1e-4941, and with e+2 it is
    // 1e-4939: still 0. For VT_R4, 0.1e40 is 1e39, above the float limit of about 3.4e38, and
    // 10e-47 is 1e-46, too small for any float but 0.
    const struct {
        const char* szName;
        std::u16string text;
        VARTYPE vt;
        HRESULT hr;
    } cases[] = {
        {"1e4933 in digits", u"1" + zeros4933, VT_R8, DISP_E_OVERFLOW},
        {"1e4933 in digits, negative", u"-1" + zeros4933, VT_R8, DISP_E_OVERFLOW},
        {"huge with a negative exponent", u"1" + zeros4940 + u"e-1", VT_R8, DISP_E_OVERFLOW},
        {"tiny in digits", u"0." + zeros4940 + u"1", VT_R8, S_OK},
        {"tiny with a positive exponent", u"0." + zeros4940 + u"1e+2", VT_R8, S_OK},
        {"1e-4941", u"1e-4941", VT_R8, S_OK},
        {"1e-4941 as R4", u"1e-4941", VT_R4, S_OK},
        {"exponent beyond any integer", u"1e99999999999999999999999", VT_R8, DISP_E_OVERFLOW},
        {"negative exponent beyond any integer", u"1e-99999999999999999999999", VT_R8, S_OK},
        {"1e39 as R4", u"1e39", VT_R4, DISP_E_OVERFLOW},
        {"1e-46 as R4", u"1e-46", VT_R4, S_OK},
        {"0.1e40 as R4", u"0.1e40", VT_R4, DISP_E_OVERFLOW},
        {"10e-47 as R4", u"10e-47", VT_R4, S_OK},
    };
    for (const auto& c : cases) {
        // Names the case in any failure below. This matters because an ASSERT here ends the whole
        // test, not just the one case.
        SCOPED_TRACE(c.szName);
        ComVariant src(c.text);
        ComVariant dest;
        ASSERT_EQ(VariantChangeType(&dest, &src, 0, c.vt), c.hr);
        // An overflow leaves no number in dest to compare.
        if (c.hr != S_OK) continue;
        ASSERT_EQ(dest.vt, c.vt);
        EXPECT_EQ(c.vt == VT_R8 ? dest.dblVal : dest.fltVal, 0.0);
    }
}

TEST(VariantChangeTypeTest, FailureLeavesDestAsItWas) {
    ComVariant src(u"x");
    ComVariant dest(u"keep");
    // Kept to show that dest still holds the very same string afterwards, not an equal copy of it.
    BSTR bHeld = dest.bstrVal;
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_R4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, bHeld);

    // 1e10 is beyond the VT_I4 maximum of 2147483647, so this failure comes from the range check
    // and not from the text parser.
    ComVariant big(1e10);
    dest = ComVariant(7);
    EXPECT_EQ(VariantChangeType(&dest, &big, 0, VT_I4), DISP_E_OVERFLOW);
    EXPECT_EQ(dest.vt, VT_I4);
    EXPECT_EQ(dest.lVal, 7);

    // In place: a failure keeps the source too.
    ComVariant same(u"not a number");
    // Source and destination are the same variant here, so the old value may be released only once
    // the conversion has succeeded.
    EXPECT_EQ(same.ChangeType(VT_R8), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(BstrToU16(same.bstrVal), u"not a number");
}

TEST(VariantChangeTypeTest, InPlaceReplacesTheOldValue) {
    ComVariant v(u"1.5");
    ASSERT_EQ(v.ChangeType(VT_R4), S_OK);  // the BSTR is freed (the leak check sees it)
    EXPECT_EQ(v.vt, VT_R4);
    EXPECT_EQ(v.fltVal, 1.5f);
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(BstrToU16(v.bstrVal), u"1.5");
    // VT_EMPTY is accepted as a target and drops the string made just before.
    ASSERT_EQ(v.ChangeType(VT_EMPTY), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantChangeTypeTest, ByReferenceSourceIsFollowed) {
    double d = 2.5;
    // A plain VARIANT is enough for a reference: it holds the address of d, owns nothing and needs
    // no clearing. d has to outlive every use of it.
    VARIANT refR8;
    VariantInit(&refR8);
    refR8.vt = VT_BYREF | VT_R8;
    refR8.pdblVal = &d;
    ComVariant dest;
    // The result is an ordinary VT_BSTR that dest owns, without the VT_BYREF bit of the source.
    ASSERT_EQ(VariantChangeType(&dest, &refR8, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrToU16(dest.bstrVal), u"2.5");
    ASSERT_EQ(VariantChangeType(&dest, &refR8, 0, VT_R8), S_OK);  // same base type: the value
    EXPECT_EQ(dest.vt, VT_R8);
    EXPECT_EQ(dest.dblVal, 2.5);

    ComBstr text(u" 12 ");
    // A second copy of the pointer, needed because VT_BYREF holds the address of a BSTR variable.
    // The string itself still belongs to text, which frees it.
    BSTR bText = text.Get();
    VARIANT refBstr;
    VariantInit(&refBstr);
    refBstr.vt = VT_BYREF | VT_BSTR;
    refBstr.pbstrVal = &bText;
    ASSERT_EQ(VariantChangeType(&dest, &refBstr, 0, VT_I2), S_OK);
    EXPECT_EQ(dest.iVal, 12);
    EXPECT_EQ(text.Str(), u" 12 ");  // the referenced string is untouched

    ComVariant inner(u"3");
    VARIANT refVar;
    VariantInit(&refVar);
    refVar.vt = VT_BYREF | VT_VARIANT;
    refVar.pvarVal = &inner;
    // Two steps are needed: the reference leads to inner, and the text 3 in it is then parsed as a
    // number.
    ASSERT_EQ(VariantChangeType(&dest, &refVar, 0, VT_UI1), S_OK);
    EXPECT_EQ(dest.vt, VT_UI1);
    EXPECT_EQ(dest.bVal, 3);
}

TEST(VariantChangeTypeTest, DecimalCommaLocaleDoesNotMatter) {
    // A null name only asks for the current locale. The answer is copied because a later setlocale
    // may overwrite the returned buffer.
    std::string strOld = std::setlocale(LC_ALL, nullptr);
    // The same locale goes by different names on different systems. The loop stops at the first
    // one that is accepted.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"};
    const char* pSet = nullptr;
    for (const char* n : names)
        if ((pSet = std::setlocale(LC_ALL, n))) break;
    // A refused setlocale changes nothing, so there is no locale to put back on this way out.
    if (!pSet) GTEST_SKIP() << "no decimal-comma locale installed";
    ComVariant v(u"1.5");
    // Results are kept in variables and checked after the locale is restored. An ASSERT that
    // failed in between would leave the decimal comma set for the tests that follow.
    HRESULT hrRead = v.ChangeType(VT_R8);
    double dRead = v.dblVal;
    ComVariant comma(u"1,5");
    HRESULT hrComma = comma.ChangeType(VT_R8);
    ComVariant w(0.25f);
    HRESULT hrWrite = w.ChangeType(VT_BSTR);
    std::setlocale(LC_ALL, strOld.c_str());
    EXPECT_EQ(hrRead, S_OK);
    EXPECT_EQ(dRead, 1.5);
    EXPECT_EQ(hrComma, DISP_E_TYPEMISMATCH);
    ASSERT_EQ(hrWrite, S_OK);
    EXPECT_EQ(BstrToU16(w.bstrVal), u"0.25");
}

TEST(VariantCopyTest, OwnedValuesAreDuplicatedReferencesAreNot) {
    // A BSTR is duplicated, keeping an odd byte length.
    ComVariant text;
    text.vt = VT_BSTR;
    // Three bytes are one and a half UTF-16 units. A copy that counted in characters would lose
    // the last byte.
    text.bstrVal = SysAllocStringByteLen("abc", 3);
    ComVariant copy;
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    // The two variants need separate strings because each of them frees its own.
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);

    // An interface gets a new reference, and loses it when cleared.
    LONG nStart = ComLiveObjectCount();
    {
        auto pThing = MakeCom<CVariantTestThing>();
        ComVariant held(static_cast<IUnknown*>(pThing.Get()));
        // One reference is held by pThing and one by the variant.
        EXPECT_EQ(pThing->RefCount(), 2u);
        ComVariant other = held;
        // The copy shares the object and adds a reference, unlike a BSTR, whose contents are
        // duplicated.
        EXPECT_EQ(pThing->RefCount(), 3u);
        EXPECT_EQ(other.punkVal, held.punkVal);
        other.Clear();
        EXPECT_EQ(pThing->RefCount(), 2u);
    }
    // pThing, held and other have all gone out of scope, so a higher count here would mean that
    // one of them kept its reference.
    EXPECT_EQ(ComLiveObjectCount(), nStart);

    // A by-reference VARIANT is copied as the reference; clearing it leaves the target alone.
    LONG n = 41;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &n;
    VARIANT refCopy;
    VariantInit(&refCopy);
    ASSERT_EQ(VariantCopy(&refCopy, &ref), S_OK);
    EXPECT_EQ(refCopy.vt, VT_BYREF | VT_I4);
    EXPECT_EQ(refCopy.plVal, &n);
    // Clearing a reference resets the VARIANT and does not free or change what it points to.
    EXPECT_EQ(VariantClear(&refCopy), S_OK);
    EXPECT_EQ(refCopy.vt, VT_EMPTY);
    EXPECT_EQ(n, 41);

    // VariantCopyInd gives the value instead.
    ComVariant value;
    // Follows plVal and stores the 41 itself, so value no longer depends on n.
    ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 41);
    BSTR bRef = text.bstrVal;
    // ref is reused for a string. bRef borrows the pointer that text owns, and VariantCopyInd must
    // allocate a new string, again of three bytes, or text and value would both free the same one.
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &bRef;
    ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_NE(value.bstrVal, bRef);
    EXPECT_EQ(SysStringByteLen(value.bstrVal), 3u);
}

TEST(VariantCopyTest, CopyClearsDestFirstAndSurvivesSelfCopy) {
    ComVariant dest(u"old");
    ComVariant src(2.0);
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);  // the old BSTR is freed
    EXPECT_EQ(dest.vt, VT_R8);
    ComVariant self(u"self");
    // Clearing dest first would free the very string that is about to be copied, so copying a
    // variant onto itself has to be handled apart.
    EXPECT_EQ(VariantCopy(&self, &self), S_OK);
    EXPECT_EQ(BstrToU16(self.bstrVal), u"self");

    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x0FFF;
    // The source type is checked before dest is cleared, so dest keeps its VT_R8 value.
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.vt, VT_R8);
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(nullptr, &src), E_INVALIDARG);
}

TEST(VariantCopyTest, ComVariantMovesAndAttaches) {
    ComVariant a(u"moved");
    BSTR b = a.bstrVal;
    ComVariant c(std::move(a));
    // The move hands over the BSTR pointer and empties a, so the string has one owner and is freed
    // once.
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(c.bstrVal, b);
    VARIANT raw;
    VariantInit(&raw);
    // After Detach the string belongs to raw, a plain VARIANT with no destructor to free it.
    // Attach takes it back and empties raw, which leaves a single owner again.
    c.Detach(&raw);
    EXPECT_EQ(c.vt, VT_EMPTY);
    EXPECT_EQ(raw.bstrVal, b);
    c.Attach(&raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(c.bstrVal, b);
    // VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation calls mark an optional argument that
    // was left out.
    ComVariant e = ComVariant::Error(DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(e.vt, VT_ERROR);
    EXPECT_EQ(e.scode, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(ComVariant(std::u16string(u"s")).vt, VT_BSTR);
}

}  // namespace
