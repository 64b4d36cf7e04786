/*
 * Checks reading a text file into lines and writing lines back, against real files in a temporary
 * folder. Tests put raw bytes on disk, read them through ReadTextLines and compare decoded lines,
 * or write through CTextFileWriter and compare raw bytes. The fixture fixes the ANSI code page at
 * 936 for each test and restores it afterwards, since both directions depend on it. Size limits,
 * files that are not regular and failing writes are covered too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win/Text.h"
#include "tests/platform/FifoTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

class TextFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Ok());
        m_nCodePage = GetACP();
        // The expected texts assume 936, so the results must not depend on the setting the process
        // started with.
        SetAnsiCodePage(936);
    }
    void TearDown() override { SetAnsiCodePage(m_nCodePage); }
    CTempFolder m_dir;
    UINT m_nCodePage = 0;
};

struct LinesCase {
    const char* szName;
    std::string strBytes;
    std::vector<std::u16string> vecLines;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.szName; }

// Uses WithParamInterface because TextFile already derives from testing::Test, and TestWithParam
// would add a second copy of that base.
class TextFileLines : public TextFile, public testing::WithParamInterface<LinesCase> {};

TEST_P(TextFileLines, ReadsEveryLineWithoutItsEnd) {
    const auto& c = GetParam();
    // Bytes are written raw, so the line ends on disk are exactly those in the table.
    WriteRaw(m_dir.Path("in.txt"), c.strBytes);
    auto lines = ReadTextLines(m_dir.Path(u"in.txt"), TextEncoding::Ansi);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.vecLines);
}

// A line end closes a line and does not open another: "\r\n" is one empty line, and an empty file
// has none. A CR belongs to the line end only right before an LF. In "x\xC4\r\n" the lead byte
// must not take the CR as its second byte, or the line end would be damaged.
INSTANTIATE_TEST_SUITE_P(Table, TextFileLines,
                         testing::Values(LinesCase{"CrLf", "a\r\nb\r\n", {u"a", u"b"}},
                                         LinesCase{"LfOnly", "a\nb\n", {u"a", u"b"}},
                                         LinesCase{"MissingFinalLineEnd", "a\r\nb", {u"a", u"b"}},
                                         LinesCase{"EmptyLinesInside", "a\r\n\r\n\nb\n", {u"a", u"", u"", u"b"}},
                                         LinesCase{"OnlyALineEnd", "\r\n", {u""}}, LinesCase{"EmptyFile", "", {}},
                                         LinesCase{"LoneCrStays", "a\rb\n", {u"a\rb"}},
                                         LinesCase{"CodePage", "\xC4\xE3\xBA\xC3\r\nx\n", {u"你好", u"x"}},
                                         LinesCase{"UndecodableByteReadToTheEnd",
                                                   "ab\xFF"
                                                   "cd\r\nok\r\nend",
                                                   {u"ab\uFFFDcd", u"ok", u"end"}},
                                         LinesCase{"BadByteBeforeLineEnd", "x\xC4\r\ny\n", {u"x\uFFFD", u"y"}}),
                         [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.szName); });

// The second line is 60000 characters in 120000 bytes. A reader with a fixed line buffer would cut
// these lines or split a two-byte character at the buffer's edge.
TEST_F(TextFile, LinesLongerThanAHundredThousandCharactersReadWhole) {
    std::string first(150000, 'x');
    std::string second;
    for (int i = 0; i < 60000; ++i) second += "\xC4\xE3";
    WriteRaw(m_dir.Path("long.txt"), first + "\r\n" + second + "\r\nend");
    auto lines = ReadTextLines(m_dir.Path(u"long.txt"), TextEncoding::Ansi);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[0], std::u16string(150000, u'x'));
    EXPECT_EQ((*lines)[1], std::u16string(60000, u'你'));
    EXPECT_EQ((*lines)[2], u"end");
}

TEST_F(TextFile, LinesOfEveryKindDecodeAsTheirBytesDo) {
    // ASCII lines, lines with double-byte characters, damaged ones and trail bytes in the ASCII
    // range: each line as the code page decodes its bytes.
    const std::vector<std::string> vecLines = {"This : 12",
                                               "EleName : \xD4\xAA\xBC\xFE",
                                               "\xC4\xE3"
                                               "abc",
                                               "x\x81\x40"
                                               "40",
                                               "ab\xFF"
                                               "cd",
                                               "\xC4",
                                               std::string(5000, 'a') + "\xC4\xE3" + std::string(3, 'b')};
    std::string strBytes;
    for (const auto& line : vecLines) strBytes += line + "\r\n";
    WriteRaw(m_dir.Path("mixed.txt"), strBytes);
    auto lines = ReadTextLines(m_dir.Path(u"mixed.txt"), TextEncoding::Ansi);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), vecLines.size());
    // The expected text comes from decoding the line alone, so nothing may carry over from one
    // line to the next.
    for (std::size_t i = 0; i < vecLines.size(); ++i) EXPECT_EQ((*lines)[i], CodePageToU16(vecLines[i], 936)) << i;
    // Pinned literally as well: 81 40 is the one character U+4E02, and the "40" after it is plain
    // text.
    EXPECT_EQ((*lines)[3], u"x\u4E0240");
}

// The file still splits at the byte 0x0A, but "AB" must not be copied as it is, because in code
// page 500 those bytes mean other characters. TearDown puts the code page back.
TEST_F(TextFile, AsciiLinesAreDecodedWhereTheCodePageIsNotAscii) {
    SetAnsiCodePage(500);
    WriteRaw(m_dir.Path("ebcdic.txt"), "AB\n\xC1\n");
    auto lines = ReadTextLines(m_dir.Path(u"ebcdic.txt"), TextEncoding::Ansi);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0], CodePageToU16("AB", 500));
    EXPECT_NE((*lines)[0], u"AB");
    EXPECT_EQ((*lines)[1], u"A");
}

TEST_F(TextFile, AFileOverTheBoundOrNotRegularIsNotRead) {
    WriteRaw(m_dir.Path("small.txt"), "a\r\nbc");  // 5 bytes
    // The bound is inclusive: 5 bytes pass a limit of 5. With a limit of 4 the result is empty,
    // not a cut-off text.
    EXPECT_EQ(ReadTextLines(m_dir.Path(u"small.txt"), TextEncoding::Ansi, 5),
              (std::vector<std::u16string>{u"a", u"bc"}));
    EXPECT_FALSE(ReadTextLines(m_dir.Path(u"small.txt"), TextEncoding::Ansi, 4).has_value());

    WriteRaw(m_dir.Path("huge.txt"), "");
    // truncate extends the empty file to one byte over the default limit without the test having
    // to write that much data.
    ASSERT_EQ(::truncate(m_dir.Path("huge.txt").c_str(), static_cast<off_t>(FILE_LIMIT_TEXT + 1)), 0);
    EXPECT_FALSE(ReadTextLines(m_dir.Path(u"huge.txt"), TextEncoding::Ansi).has_value());
    EXPECT_FALSE(ReadTextLines(m_dir.Path(u"huge.txt"), TextEncoding::OneByte).has_value());

    // Opening a FIFO for reading can wait for a writer that never comes, so the reader must refuse
    // it and must not block.
    CFifo fifo(m_dir.Path("pipe.txt"));
    ASSERT_TRUE(fifo.Ok());
    EXPECT_FALSE(fifo.Call([&] { return ReadTextLines(m_dir.Path(u"pipe.txt"), TextEncoding::Ansi); }).has_value());
    EXPECT_FALSE(fifo.Blocked());
}

// In 936 the bytes C4 E3 would be one character and FF would be replaced. Here each stays a
// character of its own.
TEST_F(TextFile, OneByteFilesKeepEveryByte) {
    WriteRaw(m_dir.Path("one.txt"), "Device:\xC4\xE3\xFF\n");
    auto lines = ReadTextLines(m_dir.Path(u"one.txt"), TextEncoding::OneByte);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0], u"Device:\u00C4\u00E3\u00FF");
}

TEST_F(TextFile, MissingFileGivesNothing) {
    EXPECT_FALSE(ReadTextLines(m_dir.Path(u"absent.txt"), TextEncoding::Ansi).has_value());
    EXPECT_FALSE(ReadTextLines(m_dir.Path(u""), TextEncoding::Ansi).has_value());  // the folder itself
}

// Covers line ends, appending and closing by the destructor, comparing the bytes on disk.
TEST_F(TextFile, WriterEndsLinesWithCrLf) {
    {
        CTextFileWriter w(m_dir.Path(u"out.txt"), TextEncoding::Ansi);
        ASSERT_TRUE(w.IsOpen());
        w.WriteLine(u"你好");
        // The LF inside the text is written as CR LF too. The empty WriteLine after it just ends
        // the line begun here, giving "a\r\nb\r\n".
        w.Write(u"a\nb");
        w.WriteLine(u"");
        EXPECT_TRUE(w.Close());
    }
    EXPECT_EQ(ReadRaw(m_dir.Path("out.txt")), "\xC4\xE3\xBA\xC3\r\na\r\nb\r\n");
    {
        // The last argument makes the writer append, so the earlier content has to survive.
        CTextFileWriter w(m_dir.Path(u"out.txt"), TextEncoding::OneByte, true);
        // U+00E9 fits in one byte, while U+0100 does not and is written as a question mark.
        w.WriteLine(u"\u00E9\u0100");
    }  // closed by the destructor
    EXPECT_EQ(ReadRaw(m_dir.Path("out.txt")), "\xC4\xE3\xBA\xC3\r\na\r\nb\r\n\xE9?\r\n");
    auto lines = ReadTextLines(m_dir.Path(u"out.txt"), TextEncoding::Ansi);
    ASSERT_TRUE(lines.has_value());
    // The file now mixes two encodings, so just the number of lines is checked: three from the
    // first writer and one from the second.
    EXPECT_EQ(lines->size(), 4u);
}

TEST_F(TextFile, WriterThatCannotOpenReportsFailure) {
    CTextFileWriter w(m_dir.Path(u"no/such/folder/out.txt"), TextEncoding::Ansi);
    EXPECT_FALSE(w.IsOpen());
    // Writing to a writer that never opened must be harmless. The loss is reported by Close.
    w.WriteLine(u"lost");
    EXPECT_FALSE(w.Close());
}

TEST_F(TextFile, WriterReportsAFullDisk) {
    // On Linux /dev/full opens normally and fails writes as a full disk would. Where it does not
    // exist the test is skipped.
    CTextFileWriter w(u"/dev/full", TextEncoding::Ansi);
    if (!w.IsOpen()) GTEST_SKIP() << "no /dev/full here";
    w.WriteLine(std::u16string(100000, u'x'));
    // Output may be buffered, so a write error can surface as late as the final flush. Close has
    // to report it whenever it happened.
    EXPECT_FALSE(w.Close());
}

}  // namespace
