/*
 * Checks conversion between UTF-16 and the bytes of a code page, named by number, taken from the
 * current ANSI setting, or one byte per character. Pairs that convert without loss run in both
 * directions from one table. Damaged bytes run from a second table in the decoding direction
 * alone, because a replacement character no longer tells which byte it stood for. The plain tests
 * cover text the code page cannot hold, long input and the ANSI code page, which is shared state
 * that a test must put back.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/win/Text.h"

namespace {

// One lossless pair. Text and bytes must be exact inverses, so a case that needs a replacement
// character does not belong here.
struct CodePageCase {
    UINT nCodePage;
    std::u16string strText;
    std::string strBytes;
};

// GoogleTest finds this through the parameter's namespace and prints the code page number instead
// of dumping the members.
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << "cp" << c.nCodePage; }

class TextCodePageRoundTrip : public testing::TestWithParam<CodePageCase> {};

TEST_P(TextCodePageRoundTrip, BytesAndTextMatchBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(U16ToCodePage(c.strText, c.nCodePage), c.strBytes);
    EXPECT_EQ(CodePageToU16(c.strBytes, c.nCodePage), c.strText);
}

// In 1252 the byte 0x80 is the euro sign, not U+0080, so a plain widening of bytes would fail.
// U+1F600 takes two UTF-16 units and four bytes in UTF-8 (65001).
INSTANTIATE_TEST_SUITE_P(Table, TextCodePageRoundTrip,
                         testing::Values(CodePageCase{936, u"你好", "\xC4\xE3\xBA\xC3"},
                                         CodePageCase{936, u"R1,<R_1> 元件", "R1,<R_1> \xD4\xAA\xBC\xFE"},
                                         CodePageCase{936, u"", ""}, CodePageCase{1252, u"café", "caf\xE9"},
                                         CodePageCase{1252, u"€", "\x80"},
                                         CodePageCase{65001, u"你好", "\xE4\xBD\xA0\xE5\xA5\xBD"},
                                         CodePageCase{65001, u"\U0001F600", "\xF0\x9F\x98\x80"}));

// szName becomes part of the test name, so it must be unique in the table and made of letters and
// digits.
struct DecodeCase {
    const char* szName;
    UINT nCodePage;
    std::string strBytes;
    std::u16string strExpected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.szName; }

class TextUndecodable : public testing::TestWithParam<DecodeCase> {};

TEST_P(TextUndecodable, BadBytesBecomeReplacementAndDecodingGoesOn) {
    const auto& c = GetParam();
    EXPECT_EQ(CodePageToU16(c.strBytes, c.nCodePage), c.strExpected);
}

// Some literals are split because a hex escape swallows any hex digits after it: "\xFFcd" would be
// one escape. A bad lead byte is replaced alone and the next byte is read afresh, so C4 20 gives
// U+FFFD and a space. In the cut four-byte character 81 30 31, 81 is replaced and the rest reads
// as "01".
INSTANTIATE_TEST_SUITE_P(Table, TextUndecodable,
                         testing::Values(DecodeCase{"UndefinedByte", 936,
                                                    "ab\xFF"
                                                    "cd",
                                                    u"ab\uFFFDcd"},
                                         DecodeCase{"LeadByteWithBadTrail", 936, "\xC4 x\xC4\xE3", u"\uFFFD x你"},
                                         DecodeCase{"CutAtTheEnd", 936, "\xC4\xE3\xBA", u"你\uFFFD"},
                                         DecodeCase{"SeveralInARow", 936,
                                                    "\xFF\xFF"
                                                    "a",
                                                    u"\uFFFD\uFFFDa"},
                                         DecodeCase{"Utf8Invalid", 65001, "a\xC3(b\xE4\xBD", u"a\uFFFD(b\uFFFD\uFFFD"},
                                         DecodeCase{"UnknownCodePageKeepsAscii", 12345, "ok\x80", u"ok\uFFFD"},
                                         // Trail bytes in the ASCII range belong to their character.
                                         DecodeCase{"TrailByteInTheAsciiRange", 936,
                                                    "a\x81\x40"
                                                    "A",
                                                    u"a\u4E02A"},
                                         DecodeCase{"BigFiveTrailByte", 950, "x\xA4\x40y", u"x\u4E00y"},
                                         DecodeCase{"FourByteCharacter", 54936, "x\x81\x30\x81\x30y", u"x\u0080y"},
                                         DecodeCase{"FourByteCharacterCut", 54936,
                                                    "\x81\x30"
                                                    "1",
                                                    u"\uFFFD01"},
                                         DecodeCase{"LeadByteBeforeDigits", 936,
                                                    "\xC4"
                                                    "12\xC4\xE3",
                                                    u"\uFFFD12你"},
                                         // Where ASCII bytes are other characters, none is copied as it is.
                                         DecodeCase{"Ebcdic", 500,
                                                    "\xC1"
                                                    "A",
                                                    u"A\u00A0"}),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.szName); });

TEST(TextCodePage, CharactersTheCodePageLacksBecomeQuestionMarks) {
    // U+0E01 is a Thai letter, which 936 has no code for.
    EXPECT_EQ(U16ToCodePage(u"a\u0E01b", 936), "a?b");
    EXPECT_EQ(U16ToCodePage(u"\U0001F600你", 936), "?\xC4\xE3");  // a surrogate pair is one character
    EXPECT_EQ(U16ToCodePage(u"x\xD800y", 936), "x?y");            // a lone surrogate
    // An unknown code page still passes ASCII through and turns the rest into question marks.
    EXPECT_EQ(U16ToCodePage(u"ok\u0100", 12345), "ok?");
    EXPECT_EQ(U16ToCodePage(u"x\U0001F600", 936), "x?");  // the pair is the very last character
    EXPECT_EQ(U16ToCodePage(u"\U0001F600", 936), "?");
    EXPECT_EQ(U16ToCodePage(u"A", 500), "\xC1");  // ASCII text is not copied where it is not ASCII
}

// 40000 characters in 80000 bytes. A converter that works in pieces must not split a two-byte
// character where two pieces meet.
TEST(TextCodePage, LongTextConvertsWhole) {
    std::u16string text;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        text += u"你好";
        bytes += "\xC4\xE3\xBA\xC3";
    }
    text += u"\uFFFD";
    // The damaged last byte forces replacement at the very end, and none of the text before it may
    // be lost.
    bytes += "\xFF";
    EXPECT_EQ(CodePageToU16(bytes, 936), text);
}

TEST(TextCodePage, AnsiFollowsTheCodePageInForce) {
    // The code page set here outlasts the test, so the old one is kept and put back at the end.
    // The checks between are EXPECTs, which do not return early and skip that.
    UINT before = GetACP();
    SetAnsiCodePage(1252);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(AnsiToU16("caf\xE9"), u"café");
    SetAnsiCodePage(936);
    EXPECT_EQ(AnsiToU16("\xC4\xE3\xBA\xC3"), u"你好");
    EXPECT_EQ(U16ToAnsi(u"你好"), "\xC4\xE3\xBA\xC3");
    SetAnsiCodePage(before);
}

// Latin-1 maps each byte to the character with the same number, so all 256 values survive the trip
// there and back, the zero byte included.
TEST(TextCodePage, OneBytePerCharacter) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::u16string text = Latin1ToU16(all);
    ASSERT_EQ(text.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(text[b], static_cast<char16_t>(b));
    EXPECT_EQ(U16ToLatin1(text), all);
    // U+0100 is the first character beyond one byte, so it and all after it become question marks.
    EXPECT_EQ(U16ToLatin1(u"a\u0100你"), "a??");
}

}  // namespace
