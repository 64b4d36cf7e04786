// BSTR allocation and lengths, comparison, and the UTF-8 conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Bstr.h"

namespace {

// Null stands for an empty string in the length, conversion and compare calls, and freeing it does
// nothing. An allocated empty string has a pointer of its own but compares equal to null in both
// orders.
TEST(BstrTest, NullReadsAsEmpty) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(BstrToU16(nullptr), u"");
    SysFreeString(nullptr);

    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], u'\0');
    EXPECT_EQ(VarBstrCmp(nullptr, empty, 0, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(empty, nullptr, 0, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(nullptr, nullptr, 0, 0), VARCMP_EQ);
    SysFreeString(empty);
}

TEST(BstrTest, LengthPrefixAndTerminator) {
    BSTR b = SysAllocString(u"Wire");
    ASSERT_NE(b, nullptr);
    std::uint32_t nPrefix;
    // The length sits in the four bytes before the first character. For "Wire" it holds 4 * 2 = 8,
    // without the terminator.
    std::memcpy(&nPrefix, reinterpret_cast<const char*>(b) - 4, 4);
    EXPECT_EQ(nPrefix, 8u);  // bytes, not characters
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(SysStringByteLen(b), 8u);
    EXPECT_EQ(b[4], u'\0');
    SysFreeString(b);

    // Embedded zeros count; a null source gives zeroed characters.
    const char16_t text[] = {u'a', u'\0', u'b'};
    // The array has no terminator, so the count must be passed. The conversion back has to go by
    // the stored length, because stopping at the first zero would give only "a".
    b = SysAllocStringLen(text, 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(BstrToU16(b), std::u16string(text, 3));
    EXPECT_EQ(b[3], u'\0');
    SysFreeString(b);
    b = SysAllocStringLen(nullptr, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 2u);
    EXPECT_EQ(b[0], u'\0');
    EXPECT_EQ(b[1], u'\0');
    SysFreeString(b);
}

// The byte count is kept as given, and the character count is half of it, rounded down: 7 bytes
// report 3 characters.
TEST(BstrTest, ByteLengthKeepsAnOddCount) {
    struct {
        UINT nBytes;
        UINT nChars;
    } cases[] = {{0, 0}, {1, 0}, {3, 1}, {4, 2}, {7, 3}};
    const char bytes[] = "abcdefg";
    for (auto c : cases) {
        BSTR b = SysAllocStringByteLen(bytes, c.nBytes);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringByteLen(b), c.nBytes);
        EXPECT_EQ(SysStringLen(b), c.nChars);
        EXPECT_EQ(std::memcmp(b, bytes, c.nBytes), 0);
        // The terminator follows the last byte directly, even when an odd count puts it in the
        // middle of a character.
        EXPECT_EQ(reinterpret_cast<const char*>(b)[c.nBytes], '\0');
        SysFreeString(b);
    }
}

// The source may lie inside the string being replaced: b + 6 skips "first " and points at "value".
// The new string must therefore be copied before the old one is freed.
TEST(BstrTest, ReAllocReplacesEvenFromItsOwnText) {
    BSTR b = SysAllocString(u"first value");
    ASSERT_TRUE(SysReAllocString(&b, b + 6));  // from inside the old string
    EXPECT_EQ(BstrToU16(b), u"value");
    ASSERT_TRUE(SysReAllocString(&b, u"x"));
    EXPECT_EQ(BstrToU16(b), u"x");
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    SysFreeString(b);
}

// Counted as the tests count live objects, so that a leak shows without the sanitizer too.
TEST(BstrTest, ReAllocFreesTheOldString) {
    // Counts are compared with this starting value, so strings that are alive for other reasons do
    // not disturb the test.
    const LONG nStart = BstrLiveCount();
    BSTR b = SysAllocString(u"first value");
    EXPECT_EQ(BstrLiveCount(), nStart + 1);
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_EQ(BstrLiveCount(), nStart + 1);
    // A null source still allocates, so the count does not drop here.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));  // an empty string, still a string
    EXPECT_EQ(BstrLiveCount(), nStart + 1);
    BSTR none = nullptr;
    ASSERT_TRUE(SysReAllocString(&none, u"new"));  // nothing to free
    EXPECT_EQ(BstrLiveCount(), nStart + 2);
    SysFreeString(b);
    SysFreeString(none);
    SysFreeString(nullptr);
    EXPECT_EQ(BstrLiveCount(), nStart);
}

// Characters compare by code value, so "ABC" comes before "abc" unless case is ignored, and a
// string that is the beginning of another comes first. Null orders like an empty string.
TEST(BstrTest, CompareIsOrdinalWithOptionalAsciiFolding) {
    struct {
        const char16_t* a;
        const char16_t* b;
        ULONG flags;
        HRESULT expected;
    } cases[] = {
        {u"abc", u"abc", 0, VARCMP_EQ},
        {u"abc", u"abd", 0, VARCMP_LT},
        {u"abd", u"abc", 0, VARCMP_GT},
        {u"ab", u"abc", 0, VARCMP_LT},
        {u"abc", u"ab", 0, VARCMP_GT},
        {u"ABC", u"abc", 0, VARCMP_LT},
        {u"ABC", u"abc", NORM_IGNORECASE, VARCMP_EQ},
        {u"", u"a", 0, VARCMP_LT},
        {nullptr, u"a", 0, VARCMP_LT},
        {u"a", nullptr, 0, VARCMP_GT},
    };
    for (const auto& c : cases) {
        // SysAllocString gives null for null, so the rows with nullptr reach the comparison as
        // null strings.
        BSTR a = SysAllocString(c.a), b = SysAllocString(c.b);
        EXPECT_EQ(VarBstrCmp(a, b, 0, c.flags), c.expected)
            << (c.a ? U16ToUtf8(c.a) : "null") << " / " << (c.b ? U16ToUtf8(c.b) : "null");
        SysFreeString(a);
        SysFreeString(b);
    }
}

// Bytes that could begin a valid character but break off share one U+FFFD, as with E4 B8. Where
// the second byte can never follow the first, each byte gets its own: ED A0 80 gives three.
TEST(BstrTest, Utf8Conversions) {
    struct {
        std::string utf8;
        std::u16string u16;
    } cases[] = {
        {"plain", u"plain"},
        {"\xC3\xA4\xE4\xB8\xAD", u"\u00E4\u4E2D"},
        {"\xF0\x9F\x94\x8C", u"\U0001F50C"},  // a surrogate pair
        {"a\xFF"
         "b",
         u"a\uFFFD"
         "b"},                                              // a byte that never starts anything
        {"\xE4\xB8", u"\uFFFD"},                            // cut short at the end
        {"\xE4\xB8x", u"\uFFFDx"},                          // cut short before ASCII
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToU16(c.utf8), c.u16) << c.utf8;
    // Only the first three rows are valid UTF-8. The others have lost their bytes to U+FFFD and
    // cannot be turned back.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(U16ToUtf8(cases[i].u16), cases[i].utf8);
    // The literal is split because b is a hex digit and would otherwise become part of the escape.
    EXPECT_EQ(U16ToUtf8(u"a\xD800"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");  // a lone surrogate
    EXPECT_EQ(U16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

// Each side of every change of length: one to two bytes, two to three, three to four.
TEST(BstrTest, Utf8LengthsChangeAtTheirBoundaries) {
    const struct {
        std::u16string u16;
        std::string utf8;
    } cases[] = {
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U00010000", "\xF0\x90\x80\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(U16ToUtf8(c.u16), c.utf8);
        EXPECT_EQ(Utf8ToU16(c.utf8), c.u16);
    }
}

TEST(BstrTest, ComBstrOwnsItsString) {
    ComBstr a(u"text");
    ComBstr b = a;
    // A copy has a buffer of its own, so destroying one object cannot free the other's text.
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_TRUE(a == b);
    ComBstr c = std::move(b);
    // A move hands over the string and leaves the source null, so it is freed only once.
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(c.Str(), u"text");
    c = a;
    c = std::u16string_view(u"\u00E4");
    EXPECT_EQ(c.Utf8(), "\xC3\xA4");
    EXPECT_EQ(ComBstr::FromUtf8("ok").Str(), u"ok");
    *c.GetAddress() = SysAllocString(u"out");
    EXPECT_EQ(c.Length(), 3u);
    // Detach gives up ownership. The raw string would leak if Attach did not take it back below.
    BSTR d = c.Detach();
    EXPECT_TRUE(c.IsNull());
    c.Attach(d);
    EXPECT_EQ(c.Str(), u"out");
    // An empty string is not null.
    ComBstr e(std::u16string_view(u""));
    EXPECT_FALSE(e.IsNull());
    EXPECT_EQ(e.Length(), 0u);
}

}  // namespace
