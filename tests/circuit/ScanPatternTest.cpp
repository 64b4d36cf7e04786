/*
 * Checks what ScanPattern stores and returns when it reads UTF-16 text by a scanf-like pattern
 * with %d, %s and bracket sets. The targets are passed as pointers in pattern order, and the
 * result counts the ones filled; -1 means the text ran out before the first was filled, 0 that
 * something did not match by then. Targets past the stopping point keep their old values, so the
 * tests preset them. Some checks rely on what an earlier call in the same test left behind, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "circuit/ScanPattern.h"

TEST(ScanPattern, IntegersAsTheRuntimeReadsThem) {
    struct Case {
        std::u16string input;
        std::u16string format;
        int nResult;
        std::int32_t nValue;  // 77 when left unchanged
    };
    // Numbers out of range stop at the 32-bit limits: 99999999999 gives 2147483647. A lone sign
    // gives 0, not -1, because there was text to read but no digit in it.
    const Case cases[] = {
        {u"This : 12", u"This : %d", 1, 12},
        {u"This :   -3x", u"This : %d", 1, -3},
        {u"This :12", u"This : %d", 1, 12},      // a blank in the pattern matches none too
        {u"This : ", u"This : %d", -1, 77},      // the text ends before the number
        {u"This : x", u"This : %d", 0, 77},
        {u"This : +", u"This : %d", 0, 77},
        {u"This : +8", u"This : %d", 1, 8},
        {u"This - 1", u"This : %d", 0, 77},      // a literal that does not match
        {u"This : 99999999999", u"This : %d", 1, 2147483647},
        {u"This : -99999999999", u"This : %d", 1, -2147483647 - 1},
        {u"", u"%d", -1, 77},
        {u"  \t", u"%d", -1, 77},
    };
    for (const auto& c : cases) {
        std::int32_t n = 77;
        EXPECT_EQ(ScanPattern(c.input, c.format, {&n}), c.nResult) << ::testing::PrintToString(c.input);
        EXPECT_EQ(n, c.nValue) << ::testing::PrintToString(c.input);
    }
}

TEST(ScanPattern, PartialMatchesLeaveTheRestUnchanged) {
    std::int32_t a = 7, b = 8, c = 9;
    EXPECT_EQ(ScanPattern(u"Signal:1,2,3", u"Signal:%d,%d,%d", {&a, &b, &c}), 3);
    EXPECT_EQ(a, 1); EXPECT_EQ(b, 2); EXPECT_EQ(c, 3);
    a = 7, b = 8, c = 9;
    // The blank after 1 meets the literal comma, which skips no blanks, so only a is filled.
    EXPECT_EQ(ScanPattern(u"Signal:1 ,2,3", u"Signal:%d,%d,%d", {&a, &b, &c}), 1);
    EXPECT_EQ(a, 1); EXPECT_EQ(b, 8); EXPECT_EQ(c, 9);
    EXPECT_EQ(ScanPattern(u"Signal:4,x", u"Signal:%d,%d,%d", {&a, &b, &c}), 1);
    EXPECT_EQ(a, 4); EXPECT_EQ(b, 8);
    // The text ends early here too, yet the result is 1: -1 is kept for an end before the first
    // number.
    EXPECT_EQ(ScanPattern(u"Signal:4,", u"Signal:%d,%d,%d", {&a, &b, &c}), 1);
    EXPECT_EQ(ScanPattern(u"Signal:", u"Signal:%d,%d,%d", {&a, &b, &c}), -1);

    std::int32_t first = 0, second = 0;
    EXPECT_EQ(ScanPattern(u"1-2", u"%d-%d", {&first, &second}), 2);
    EXPECT_EQ(first, 1); EXPECT_EQ(second, 2);
    // The first %d takes -3, the literal takes one minus, and -4 is left for the second.
    EXPECT_EQ(ScanPattern(u"-3--4", u"%d-%d", {&first, &second}), 2);
    EXPECT_EQ(first, -3); EXPECT_EQ(second, -4);
    EXPECT_EQ(ScanPattern(u" 5 - 6", u"%d-%d", {&first, &second}), 1);  // no blank before '-'
    EXPECT_EQ(first, 5); EXPECT_EQ(second, -4);
}

TEST(ScanPattern, WordsHaveNoLengthLimit) {
    std::u16string word = u"old";
    // %s skips the blanks before the word and ends at the next one; the rest of the text is not
    // looked at.
    EXPECT_EQ(ScanPattern(u"EleName :   R12 rest", u"EleName : %s", {&word}), 1);
    EXPECT_EQ(word, u"R12");
    EXPECT_EQ(ScanPattern(u"EleName : ", u"EleName : %s", {&word}), -1);
    EXPECT_EQ(word, u"R12");
    std::u16string longWord(5000, u'电');
    EXPECT_EQ(ScanPattern(u"TTBoxPart:" + longWord, u"TTBoxPart:%s", {&word}), 1);
    EXPECT_EQ(word, longWord);

    std::int32_t n = 0;
    word.clear();
    EXPECT_EQ(ScanPattern(u"3_Cx y", u"%d_%s", {&n, &word}), 2);
    EXPECT_EQ(n, 3); EXPECT_EQ(word, u"Cx");
    word = u"keep";
    EXPECT_EQ(ScanPattern(u"3_", u"%d_%s", {&n, &word}), 1);
    EXPECT_EQ(word, u"keep");
    EXPECT_EQ(ScanPattern(u"3 _C", u"%d_%s", {&n, &word}), 1);
}

TEST(ScanPattern, BracketSetsReadUpToTheStopCharacter) {
    std::u16string w[5];
    const std::u16string format = u"PropertyArray : (%[^,],%[^,],%[^,],%[^,],%[^)])";
    EXPECT_EQ(ScanPattern(u"PropertyArray : (true,false,true,false,true)", format, {&w[0], &w[1], &w[2], &w[3], &w[4]}), 5);
    EXPECT_EQ(w[0], u"true"); EXPECT_EQ(w[1], u"false"); EXPECT_EQ(w[4], u"true");

    // The last word may hold commas, the others a closing bracket; blanks are kept.
    for (auto& s : w) s.clear();
    // A set skips no leading blanks, unlike %d and %s. The fifth word runs to the end of the text,
    // and the absent bracket costs nothing because all five words are stored by then.
    EXPECT_EQ(ScanPattern(u"PropertyArray : ( true,a)b,c,d,e,f", format, {&w[0], &w[1], &w[2], &w[3], &w[4]}), 5);
    EXPECT_EQ(w[0], u" true"); EXPECT_EQ(w[1], u"a)b"); EXPECT_EQ(w[4], u"e,f");

    // An empty word stops the match there.
    for (auto& s : w) s = u"x";
    EXPECT_EQ(ScanPattern(u"PropertyArray : (true,,true,true,true)", format, {&w[0], &w[1], &w[2], &w[3], &w[4]}), 1);
    EXPECT_EQ(w[0], u"true"); EXPECT_EQ(w[1], u"x");
    EXPECT_EQ(ScanPattern(u"PropertyArray : (", format, {&w[0], &w[1], &w[2], &w[3], &w[4]}), -1);

    std::u16string set = u"-";
    EXPECT_EQ(ScanPattern(u"abcab-x", u"%[abc]", {&set}), 1);
    EXPECT_EQ(set, u"abcab");
}
