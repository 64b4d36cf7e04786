// The VRML97 parser: text (plain or gzip) to nodes, PROTO and EXTERNPROTO declarations and
// ROUTEs, with the files that Inline and EXTERNPROTO urls name.
//
// Reading is lenient where the common browsers are: an unknown field or node type is read over
// (balanced) and a node of the wrong class in a node field is dropped, each with a warning on
// the debug output; what no browser could read refuses the whole text, with the line of the
// offending token.
#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/vrml/VrmlInternal.h"
#include "platform/win/Files.h"
#include "platform/win/UserInterface.h"

namespace {

constexpr int kMaxWarnings = 100;  // per load; the rest are counted in one line

// Error comes from a string literal that reaches the end of the text without a closing quote; the
// other kinds map to single characters, words, closed strings or the end of the text.
enum class ETok { End, Word, String, LBrace, RBrace, LBracket, RBracket, Error };

// The token owns no characters: text is a view into the lexer's text, so that text must outlive
// each token kept. For a string, nStart is at the opening quote and nEnd is past the closing one,
// while text lies between them with its backslashes still in place. End and Error tokens leave
// text empty.
struct CToken {
    ETok nKind = ETok::End;
    std::string_view text;  // the word, or the raw string between its quotes
    size_t nStart = 0;
    size_t nEnd = 0;
    size_t nLine = 1;  // where the token starts
};

// Characters by class, one lookup each: space (commas count as space) and the ends of a word.
enum : unsigned char { CC_SPACE = 1, CC_WORD_END = 2 };
// Bytes from 0x80 up get class 0, so UTF-8 sequences stay inside words. Braces, brackets, the
// quote and '#' end a word without being space, so "Box{" splits into the word "Box" and a brace
// with no blank needed between them.
constexpr std::array<unsigned char, 256> MakeCharClasses() {
    std::array<unsigned char, 256> a{};
    for (int c = 0; c <= 0x20; ++c) a[static_cast<size_t>(c)] = CC_SPACE | CC_WORD_END;
    a[','] = CC_SPACE | CC_WORD_END;
    for (char c : std::string_view("{}[]\"#")) a[static_cast<unsigned char>(c)] = CC_WORD_END;
    return a;
}
constexpr std::array<unsigned char, 256> kCharClasses = MakeCharClasses();

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Names as the rest of the engine sees them (bytes that are no UTF-8 become U+FFFD), so that
// a name written back out finds the same thing.
std::string Norm(std::string_view id) { return IsAscii(id) ? std::string(id) : U16ToUtf8(Utf8ToU16(id)); }

// The common case of exporters' numbers ("%f": at most 15 digits, no exponent) at the start of
// p, exactly as the general path reads them: the digits and the power of ten are exact doubles,
// so their quotient is the correctly rounded value. The characters it takes; 0 for another form.
size_t ScanShortDecimal(const char* p, size_t n, double& d) {
    // The largest index used is 15, because nFraction cannot exceed nDigits and more than 15
    // digits are refused before the division. Integers of 15 digits lie below 2^53, so m converts
    // to double without loss.
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    // For "-12.50" the loops give m = 1250, nDigits = 4 and nFraction = 2; 1250 / 100 is 12.5, the
    // sign makes it -12.5, and 6 characters are reported.
    const bool bNeg = n > 0 && p[0] == '-';
    if (n > 0 && (p[0] == '-' || p[0] == '+')) ++i;
    std::uint64_t m = 0;
    int nDigits = 0, nFraction = 0;
    for (; i < n && static_cast<unsigned>(p[i] - '0') < 10; ++i, ++nDigits)
        m = m * 10 + static_cast<unsigned>(p[i] - '0');
    if (i < n && p[i] == '.')
        for (++i; i < n && static_cast<unsigned>(p[i] - '0') < 10; ++i, ++nDigits, ++nFraction)
            m = m * 10 + static_cast<unsigned>(p[i] - '0');
    // A sign or a dot alone has no digits and is refused. In a longer run of digits m may have
    // wrapped, which is defined for an unsigned type and has no effect, since the digit count
    // rejects the run here before d is written.
    if (nDigits == 0 || nDigits > 15) return 0;
    d = static_cast<double>(m) / kPow10[nFraction];
    if (bNeg) d = -d;
    // What follows the number is not examined: "1.5e3" gives 3 here. Callers must check that the
    // word ends at the returned length before they trust d.
    return i;
}

// Tokens are made on demand with at most two held ahead. m_nPos stands behind the last token made,
// the held ones included, so the raw scanning methods may read from m_nPos just when m_nHave is 0.
// Each way of taking a token also fills m_last, from which error lines and source ranges are read.
class CLexer {
public:
    explicit CLexer(std::string_view text) : m_text(text) {}

    // The reference is to a slot that later calls overwrite. Read what is needed from it before
    // taking the token, or copy it.
    const CToken& Peek() {
        if (m_nHave == 0) m_ahead[m_nHave++] = Lex();
        return m_ahead[0];
    }
    // The token after the next one.
    const CToken& PeekSecond() {
        // Slot 0 must be filled first, since a token lexed now would otherwise be the next one and
        // not the one after it.
        Peek();
        if (m_nHave == 1) m_ahead[m_nHave++] = Lex();
        return m_ahead[1];
    }
    // Hands out held tokens before lexing new ones. The result refers to m_last, which the next
    // taken token replaces, so callers that go on reading keep a copy.
    const CToken& Next() {
        if (m_nHave == 0) {
            m_last = Lex();
            return m_last;
        }
        m_last = m_ahead[0];
        if (--m_nHave) m_ahead[0] = m_ahead[1];
        return m_last;
    }
    bool PeekWord(std::string_view w) {
        const CToken& t = Peek();
        return t.nKind == ETok::Word && t.text == w;
    }
    bool HasPeeked() const { return m_nHave > 0; }
    const CToken& Last() const { return m_last; }  // the token taken last

    // The fast lane of long number lists, without building tokens. SkipSpace passes space and
    // comments and gives the character the next token starts with (-1 at the end); TakeWord
    // takes the next token when it is a word.
    int SkipSpace() {
        if (m_nHave) {
            // With a token held, m_nPos is already past it, so the answer must come from the
            // token. End has no character at its start offset, hence the -1 instead of a lookup
            // that would run past the text.
            switch (m_ahead[0].nKind) {
                case ETok::End:
                    return -1;
                case ETok::RBracket:
                    return ']';
                default:
                    return static_cast<unsigned char>(m_text[m_ahead[0].nStart]);
            }
        }
        return SkipRaw();
    }
    bool TakeWord(std::string_view& w) {
        // A held token has to be taken through Next(), because the raw scan below would begin
        // behind it and lose it.
        if (m_nHave) {
            if (m_ahead[0].nKind != ETok::Word) return false;
            w = Next().text;
            return true;
        }
        const int c = SkipRaw();
        // After SkipRaw the character is neither space nor '#', so a word end here is a brace, a
        // bracket or a quote. False leaves that character in place, with just the space before it
        // passed, and the general path can still lex it.
        if (c < 0 || (kCharClasses[static_cast<unsigned char>(c)] & CC_WORD_END)) return false;
        const char* p = m_text.data();
        size_t j = m_nPos + 1;
        while (j < m_text.size() && !(kCharClasses[static_cast<unsigned char>(p[j])] & CC_WORD_END)) ++j;
        // m_last is kept up to date here too, so that Last() and the line in an error message stay
        // right although no token was built by Lex().
        m_last.nKind = ETok::Word;
        m_last.text = w = m_text.substr(m_nPos, j - m_nPos);
        m_last.nStart = m_nPos;
        m_last.nEnd = m_nPos = j;
        m_last.nLine = m_nLine;
        return true;
    }

    // The commonest numbers straight from the text, converted while read: a decimal of at most
    // 15 digits and no exponent (as "%f" writes them), or an integer of at most 9 digits. False,
    // taking nothing, for anything else (the general path reads it then).
    bool TakeShortDecimal(double& d) {
        // A held token means the text at m_nPos is the one after it, so the fast path steps aside
        // and the general path takes the held token.
        if (m_nHave || SkipRaw() < 0) return false;
        // The scan runs on the rest of the text, not on a word, so TakeNumberWord decides whether
        // the number stops at a word end. For "1.5e3" the scan covers "1.5", the next character is
        // 'e', and nothing is taken. d may already have been written then, so it counts only when
        // the result is true.
        const size_t n = ScanShortDecimal(m_text.data() + m_nPos, m_text.size() - m_nPos, d);
        return n > 0 && TakeNumberWord(m_nPos + n);
    }
    bool TakeShortInt(LONG& n) {
        if (m_nHave) return false;
        const int c = SkipRaw();
        if (c < 0) return false;
        const char* p = m_text.data();
        size_t i = m_nPos;
        const bool bNeg = p[i] == '-';
        if (p[i] == '-' || p[i] == '+') ++i;
        LONG v = 0;
        int nDigits = 0;
        // Nine digits give at most 999999999, below 2147483647, so v cannot overflow a LONG. For
        // "0x1F" the loop stops after the 0, the 'x' is no word end, and the word is left for
        // WordToInt, which knows hexadecimal.
        for (; i < m_text.size() && static_cast<unsigned>(p[i] - '0') < 10 && nDigits < 9; ++i, ++nDigits)
            v = v * 10 + (p[i] - '0');
        if (nDigits == 0 || !TakeNumberWord(i)) return false;  // a tenth digit is no word end
        n = bNeg ? -v : v;
        return true;
    }

private:
    // Takes the word from the position to nEnd when it ends there.
    bool TakeNumberWord(size_t nEnd) {
        // The end of the text ends a word as well as a delimiter does. m_nPos moves only after
        // this test, which is what lets the callers promise that a refusal takes nothing.
        if (nEnd < m_text.size() && !(kCharClasses[static_cast<unsigned char>(m_text[nEnd])] & CC_WORD_END))
            return false;
        m_last.nKind = ETok::Word;
        m_last.text = m_text.substr(m_nPos, nEnd - m_nPos);
        m_last.nStart = m_nPos;
        m_last.nEnd = m_nPos = nEnd;
        m_last.nLine = m_nLine;
        return true;
    }

    // Passes space and comments from the position; the next character or -1.
    int SkipRaw() {
        // Because m_nPos is moved to the place reached, a later call does not count the same
        // newlines again. A line is counted at '\n', so "\r\n" counts once.
        const char* p = m_text.data();
        const size_t n = m_text.size();
        size_t i = m_nPos;
        for (;;) {
            while (i < n && (kCharClasses[static_cast<unsigned char>(p[i])] & CC_SPACE)) {
                if (p[i] == '\n') ++m_nLine;
                ++i;
            }
            // The comment stops before its line end, and the next round of the loop passes that as
            // space and counts it. A '#' inside a quoted string does not get here, since String()
            // reads up to the closing quote by itself.
            if (i < n && p[i] == '#') {
                while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
                continue;
            }
            break;
        }
        m_nPos = i;
        return i < n ? static_cast<unsigned char>(p[i]) : -1;
    }

    CToken Lex() {
        SkipRaw();
        const char* p = m_text.data();
        const size_t n = m_text.size();
        const size_t i = m_nPos;
        CToken t;
        t.nStart = i;
        t.nLine = m_nLine;
        // The position stays at the end, so asking again after End gives End again and loops that
        // wait for it cannot run past the text.
        if (i >= n) {
            t.nKind = ETok::End;
            t.nEnd = i;
            return t;
        }
        switch (p[i]) {
            case '{':
                return Single(t, ETok::LBrace);
            case '}':
                return Single(t, ETok::RBrace);
            case '[':
                return Single(t, ETok::LBracket);
            case ']':
                return Single(t, ETok::RBracket);
            case '"':
                return String(t);
            default:
                break;
        }
        // Space and '#' were passed by SkipRaw and the other word ends went to the switch, so the
        // first character belongs to the word. A word is thus never empty and each call moves
        // forward.
        size_t j = i;
        while (j < n && !(kCharClasses[static_cast<unsigned char>(p[j])] & CC_WORD_END)) ++j;
        t.nKind = ETok::Word;
        t.text = m_text.substr(i, j - i);
        t.nEnd = m_nPos = j;
        return t;
    }
    CToken Single(CToken& t, ETok nKind) {
        t.nKind = nKind;
        t.text = m_text.substr(t.nStart, 1);
        t.nEnd = m_nPos = t.nStart + 1;
        return t;
    }
    // The scan steps over a backslash together with the character after it, so \" does not close
    // the string. The token's nLine was set before the newlines inside the string are added, so it
    // names the line where the string opens.
    CToken String(CToken& t) {
        size_t i = t.nStart + 1;
        while (i < m_text.size() && m_text[i] != '"') i += m_text[i] == '\\' ? 2 : 1;
        // A backslash as the last character takes i one past the end of the text, so the range for
        // counting is clamped.
        const size_t nClose = std::min(i, m_text.size());
        m_nLine += static_cast<size_t>(
            std::count(m_text.begin() + static_cast<long>(t.nStart), m_text.begin() + static_cast<long>(nClose), '\n'));
        if (i >= m_text.size()) {
            t.nKind = ETok::Error;
            // Moving to the end of the text makes the token after an Error an End; nothing behind
            // the open quote is read as VRML.
            t.nEnd = m_nPos = m_text.size();
            return t;
        }
        t.nKind = ETok::String;
        t.text = m_text.substr(t.nStart + 1, i - t.nStart - 1);
        t.nEnd = m_nPos = i + 1;
        return t;
    }

    std::string_view m_text;
    size_t m_nPos = 0;
    size_t m_nLine = 1;
    CToken m_ahead[2];
    int m_nHave = 0;
    CToken m_last;
};

std::string Unescape(std::string_view raw) {
    std::string s;
    s.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        s += raw[i];
    }
    return s;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool IsDecimalNumber(std::string_view w) {
    size_t i = 0, n = w.size();
    if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
    size_t nDigits = 0;
    while (i < n && w[i] >= '0' && w[i] <= '9') ++i, ++nDigits;
    if (i < n && w[i] == '.') {
        ++i;
        while (i < n && w[i] >= '0' && w[i] <= '9') ++i, ++nDigits;
    }
    // Digits on either side of the dot are enough, so "5." and ".5" pass while "." and "+" do not.
    if (nDigits == 0) return false;
    if (i < n && (w[i] == 'e' || w[i] == 'E')) {
        ++i;
        if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
        size_t nExp = 0;
        while (i < n && w[i] >= '0' && w[i] <= '9') ++i, ++nExp;
        if (nExp == 0) return false;
    }
    return i == n;
}

bool ShortDecimalToDouble(std::string_view w, double& d) {
    return !w.empty() && ScanShortDecimal(w.data(), w.size(), d) == w.size();
}

// Tries the short form first and sends the rest, exponents and long digit runs, to
// std::from_chars. d is to be used only when the result is true.
bool WordToDouble(std::string_view w, double& d) {
    if (ShortDecimalToDouble(w, d)) return true;
    // The shape is checked beforehand because std::from_chars would also accept words such as
    // "inf" and "nan".
    if (!IsDecimalNumber(w)) return false;
    // std::from_chars takes a leading minus but no plus.
    if (w[0] == '+') w.remove_prefix(1);
    auto r = std::from_chars(w.data(), w.data() + w.size(), d, std::chars_format::general);
    if (r.ptr != w.data() + w.size()) return false;
    // Both directions report the same error code and leave d unset, so the exponent's sign tells
    // them apart: "1e-400" becomes 0, "-1e-400" becomes -0, and "1e400" is refused.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is refused.
        size_t e = w.find_first_of("eE");
        if (e == std::string_view::npos || e + 1 >= w.size() || w[e + 1] != '-') return false;
        d = w[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    return r.ec == std::errc();
}

bool WordToFloat(std::string_view w, float& f) {
    double d;
    if (!WordToDouble(w, d)) return false;
    // Converting a double beyond the float range is undefined in C++, so such values do not reach
    // the cast. They are parsed again as float, where rounding decides: "3.4028235e38" is above
    // FLT_MAX as a double but reads as FLT_MAX, and "1e39" is refused.
    if (d > FLT_MAX || d < -FLT_MAX) {
        // Just above FLT_MAX may still round to it.
        if (w[0] == '+') w.remove_prefix(1);
        auto r = std::from_chars(w.data(), w.data() + w.size(), f, std::chars_format::general);
        return r.ec == std::errc() && r.ptr == w.data() + w.size();
    }
    f = static_cast<float>(d);
    return true;
}

bool WordToInt(std::string_view w, LONG& n) {
    bool bNeg = false;
    if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
        bNeg = w[0] == '-';
        w.remove_prefix(1);
    }
    if (w.empty()) return false;
    std::uint64_t v = 0;
    // More than two characters are asked for, so "0x" alone goes the decimal way and fails there,
    // because the 'x' is left over.
    bool bHex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    if (bHex) w.remove_prefix(2);
    // v is unsigned, for which std::from_chars accepts no sign; a second sign, as in "--5", is
    // therefore refused. A value beyond 64 bits comes back as an error.
    auto r = std::from_chars(w.data(), w.data() + w.size(), v, bHex ? 16 : 10);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) return false;
    if (bHex) {
        // Hexadecimal is taken as a 32-bit pattern, so the full range up to 0xFFFFFFFF is allowed
        // and the upper half turns negative: 0xFF0000FF becomes -16776961. Negation is done on the
        // unsigned value, where it wraps as defined.
        if (v > 0xFFFFFFFFull) return false;
        std::uint32_t u = static_cast<std::uint32_t>(v);
        if (bNeg) u = 0u - u;
        n = static_cast<LONG>(u);
        return true;
    }
    // The negative side reaches one further: -2147483648 is read and 2147483648 is refused. The
    // negation goes through 64 bits because 2147483648 itself does not fit a 32-bit signed value.
    if (bNeg ? v > 2147483648ull : v > 2147483647ull) return false;
    n = bNeg ? static_cast<LONG>(-static_cast<std::int64_t>(v)) : static_cast<LONG>(v);
    return true;
}

bool IsNumberStart(std::string_view w) {
    return !w.empty() && ((w[0] >= '0' && w[0] <= '9') || w[0] == '+' || w[0] == '-' || w[0] == '.');
}

// Gzip unpacked, a byte-order mark dropped, the header checked; false with the reason.
bool PrepareText(std::string_view& bytes, std::string& unpacked, std::string& strWhy) {
    // 1F 8B are the two bytes a gzip stream starts with. After unpacking, bytes is a view of the
    // caller's unpacked string, so that string has to live as long as anything parses the text.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B) {
        switch (VrmlGunzip(bytes, unpacked)) {
            case EVrmlGunzip::Ok:
                break;
            case EVrmlGunzip::TooLarge:
                strWhy = "the gzip text unpacks to more than " + std::to_string(VRML_MAX_TEXT >> 20) + " MiB";
                return false;
            case EVrmlGunzip::Damaged:
                strWhy = "damaged gzip data";
                return false;
        }
        bytes = unpacked;
    }
    // Tested after unpacking, so the same limit holds for plain and for compressed text.
    if (bytes.size() > VRML_MAX_TEXT) {
        strWhy = "the text is larger than " + std::to_string(VRML_MAX_TEXT >> 20) + " MiB";
        return false;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // A missing header is accepted; only one that names something other than V2.0 is refused, such
    // as "#VRML V1.0 ascii". The header needs no removing, since the lexer passes it as a comment.
    if (bytes.starts_with("#VRML") && !bytes.starts_with("#VRML V2.0")) {
        strWhy = "line 1: not VRML97 text";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loads: one text and the files its urls read

// A file that an Inline or EXTERNPROTO url read: its nodes and PROTOs, or why it gave none.
struct CLoadedFile {
    bool bOk = false;
    std::string strWhy;
    std::vector<ComPtr<CVrmlNode>> vecNodes;
    std::vector<std::shared_ptr<CVrmlProtoDecl>> vecProtos;
};

// What a text shares with the files it reads: each file is read once per load, and a file
// being read cannot be read again inside itself.
struct CLoad {
    CVrmlWorld* pWorld = nullptr;
    // The world's serial at the start of the load; nodes made since then are counted by the
    // distance to NextSerial(), and a failed load clears nodes from this serial on.
    std::uint64_t nFirstSerial = 0;
    // Bytes after unpacking, of the first text and of each file added while loading, so the node
    // budget grows with what is actually read.
    size_t nTextBytes = 0;
    std::vector<std::string> vecOpen;  // canonical paths being read, outermost first
    std::unordered_map<std::string, std::shared_ptr<CLoadedFile>> mapFiles;
    std::vector<std::string> vecFileOrder;  // mapFiles' keys in the order read
    int nWarnings = 0;

    size_t NodesMade() const { return pWorld ? static_cast<size_t>(pWorld->NextSerial() - nFirstSerial) : 0; }
    // A node written out takes several bytes, so text without PROTOs stays well below two nodes a
    // byte. Instances multiply instead: ten levels of PROTO, each holding ten instances of the one
    // before, would ask for 10^10 nodes from a short text.
    size_t NodeBudget() const { return std::max(VRML_MIN_NODE_BUDGET, 2 * nTextBytes); }
    void Warn(const std::string& strWhere, size_t nLine, const std::string& what) {
        // The count goes on past the limit, so FlushWarnings can tell the rest: 103 warnings print
        // 100 lines and then "3 more".
        if (++nWarnings > kMaxWarnings) return;
        std::string s =
            "VRML: " + strWhere + (strWhere.empty() ? "" : ": ") + "line " + std::to_string(nLine) + ": " + what + "\n";
        OutputDebugString(Utf8ToU16(s));
    }
    void FlushWarnings() {
        if (nWarnings > kMaxWarnings)
            OutputDebugString(
                Utf8ToU16("VRML: " + std::to_string(nWarnings - kMaxWarnings) + " more warnings not shown\n"));
        nWarnings = 0;
    }
};

// Different spellings of one file must give one key, or the once-per-load cache and the check for
// self-inclusion would miss it: "a/../b.wrl" and "b.wrl" come out the same when the folder a
// exists. On an error the path is used as given.
std::string CanonicalPath(const std::u16string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::path(PathToUtf8(path)), ec);
    return ec ? PathToUtf8(path) : p.string();
}

// The folder of a file path, with its separator; empty when the path has none.
std::u16string FolderOf(const std::u16string& path) {
    size_t n = path.find_last_of(u"/\\");
    return n == std::u16string::npos ? std::u16string() : path.substr(0, n + 1);
}

// Only names relative to the including file are read: no scheme, drive or root.
bool IsRelativeUrl(const std::u16string& url) {
    if (url.empty() || url[0] == u'/' || url[0] == u'\\') return false;
    size_t nColon = url.find(u':');
    return nColon == std::u16string::npos || nColon > url.find_first_of(u"/\\");
}

// What is known of a PROTO while its text is being read. It lives on ParseProto's stack and is
// reached through m_vecBuilders. Depths are relative to nBaseDepth, so they hold wherever an
// instance is placed later.
struct CProtoBuilder {
    std::shared_ptr<CVrmlProtoDecl> pDecl;
    int nBaseDepth = 0;
    int nMaxDepth = 1;
};

struct CScope {
    CScope* pParent = nullptr;        // PROTO names resolve outward
    CScope* pDefsParent = nullptr;    // DEF names too (a PROTO's field defaults see the text's)
    CProtoBuilder* pProto = nullptr;  // the PROTO whose body this scope is (IS allowed)
    bool bTop = false;
    bool bUsedOuterDefs = false;  // a USE found its name through pDefsParent
    // A later DEF of a name replaces the earlier one. A name is in this map or in setSkippedDefs,
    // not in both; ParseNode moves it from one to the other.
    std::unordered_map<std::string, ComPtr<CVrmlNode>> mapDefs;
    std::unordered_set<std::string> setSkippedDefs;  // names of nodes read over
    std::unordered_map<std::string, std::shared_ptr<CVrmlProtoDecl>> mapProtos;
};

// Where a node value goes: the classes its field takes, for the wrong-class warning.
struct CSlot {
    unsigned nAccepts = VRML_CLASS_ANY;
    std::string_view field;
};

// A recursive descent parser for one text. Each method returns false after recording an error, and
// callers pass that up at once; true with a null node means something was read over. Each included
// file gets its own CParser with its own lexer and scopes, while the CLoad is shared, so limits
// and the file cache span the whole load.
class CParser {
public:
    // pLoad null: values only, no nodes.
    CParser(CLoad* pLoad, std::string_view text, std::u16string strPath = std::u16string(), int nBaseDepth = 0)
        : m_pLoad(pLoad),
          m_pWorld(pLoad ? pLoad->pWorld : nullptr),
          m_lex(text),
          m_text(text),
          m_strPath(std::move(strPath)),
          m_strWhere(U16ToUtf8(m_strPath)),
          m_nDepth(nBaseDepth) {}

    bool ParseScene(CVrmlParseResult& out) {
        // Set before parsing because ParseNode, Declare and ParseStatements write to it when they
        // work in the top scope.
        m_pOut = &out;
        CScope top;
        top.bTop = true;
        return ParseStatements(top, nullptr);
    }

    // m_pOut stays null here: the scope is not the top one, and ParseNode refuses nodes when there
    // is no world. NULL and empty node lists can still be read.
    bool ParseSingleValue(LONG nType, CVrmlValue& out) {
        CScope scope;
        if (!ParseFieldValue(nType, scope, out, CSlot{})) return false;
        // A value must use up the text, so "1 2" is refused as an integer.
        return m_lex.Peek().nKind == ETok::End || Fail("text after the value");
    }

    const std::string& Error() const { return m_strError; }

private:
    // The line is that of the token looked at and not taken, else of the one taken last.
    bool Fail(const std::string& why) {
        return FailAt(m_lex.HasPeeked() ? m_lex.Peek().nLine : m_lex.Last().nLine, why);
    }
    bool FailAt(size_t nLine, const std::string& why) {
        // The first message wins. Callers often add their own Fail while an error unwinds, and the
        // innermost one is nearest to the cause.
        if (m_strError.empty()) m_strError = "line " + std::to_string(nLine) + ": " + why;
        return false;
    }
    void Warn(size_t nLine, const std::string& what) {
        if (m_pLoad) m_pLoad->Warn(m_strWhere, nLine, what);
    }

    // Counts a level for as long as the guard lives, so each early return gives it back. DepthOk()
    // is called after the guard is made and thus includes the new level.
    struct CDepthGuard {
        CParser& p;
        explicit CDepthGuard(CParser& parser) : p(parser) { ++p.m_nDepth; }
        ~CDepthGuard() { --p.m_nDepth; }
    };
    bool DepthOk() { return m_nDepth <= VRML_MAX_DEPTH || Fail("nesting too deep"); }

    bool ExpectWord(CToken& t, const char* what) {
        t = m_lex.Next();
        if (t.nKind != ETok::Word) return Fail(std::string("expected ") + what);
        return true;
    }
    bool Expect(ETok k, const char* what) {
        if (m_lex.Next().nKind != k) return Fail(std::string("expected ") + what);
        return true;
    }

    // Statements of the top scope (body == null) or of a PROTO body up to its '}'.
    bool ParseStatements(CScope& scope, std::vector<ComPtr<CVrmlNode>>* pBody, size_t* pEnd = nullptr) {
        for (;;) {
            // t refers to the lexer's slot, so its fields are read before Next(); nEnd in
            // particular is copied out before the brace is taken.
            const CToken& t = m_lex.Peek();
            if (t.nKind == ETok::End) {
                if (pBody) return Fail("unexpected end of text in a PROTO body");
                return true;
            }
            // A closing brace ends a PROTO body just here; in the top scope it opens nothing and
            // falls to the error below.
            if (t.nKind == ETok::RBrace && pBody) {
                if (pEnd) *pEnd = t.nEnd;
                m_lex.Next();
                return true;
            }
            if (t.nKind != ETok::Word) return Fail("expected a node, PROTO or ROUTE");
            if (t.text == "PROTO") {
                if (!ParseProto(scope)) return false;
            } else if (t.text == "EXTERNPROTO") {
                if (!ParseExternProto(scope)) return false;
            } else if (t.text == "ROUTE") {
                if (!ParseRoute(scope)) return false;
            } else {
                ComPtr<CVrmlNode> pNode;
                if (!ParseNodeStatement(scope, pNode)) return false;
                // A node that was read over leaves no entry, so neither the scene nor a PROTO body
                // holds null nodes.
                if (!pNode) continue;
                if (pBody)
                    pBody->push_back(pNode);
                else
                    m_pOut->vecNodes.push_back(pNode);
            }
        }
    }

    // A node, DEF or USE; out stays null for a node read over (an unknown type, or a USE of one).
    bool ParseNodeStatement(CScope& scope, ComPtr<CVrmlNode>& out) {
        out.Reset();
        if (m_lex.PeekWord("DEF")) {
            m_lex.Next();
            CToken name;
            if (!ExpectWord(name, "a DEF name")) return false;
            if (!VrmlIsIdentifier(name.text)) return Fail("bad DEF name");
            return ParseNode(scope, Norm(name.text), out);
        }
        if (m_lex.PeekWord("USE")) {
            m_lex.Next();
            CToken name;
            if (!ExpectWord(name, "a USE name")) return false;
            std::string strName = Norm(name.text);
            // The walk follows pDefsParent, which a PROTO body leaves null, so a body cannot USE
            // nodes from outside. Interface defaults do have it, and a hit in an outer scope is
            // noted on the starting scope for ParseInterface to see.
            for (CScope* s = &scope; s; s = s->pDefsParent) {
                auto it = s->mapDefs.find(strName);
                if (it != s->mapDefs.end()) {
                    out = it->second;
                    scope.bUsedOuterDefs = scope.bUsedOuterDefs || s != &scope;
                    return true;
                }
                // A skipped name ends the search in its own scope, so the USE does not pick up an
                // outer node that happens to have the same name. The result is true with no node,
                // as for an unknown type.
                if (s->setSkippedDefs.count(strName)) {
                    Warn(name.nLine, "USE " + strName + " names a node that was skipped");
                    return true;
                }
            }
            return Fail("USE of an unknown name");
        }
        return ParseNode(scope, std::string(), out);
    }

    // The innermost declaration wins, and the PROTOs registered with the world come last.
    std::shared_ptr<CVrmlProtoDecl> FindProto(CScope& scope, const std::string& name) {
        for (CScope* s = &scope; s; s = s->pParent) {
            auto it = s->mapProtos.find(name);
            if (it != s->mapProtos.end()) return it->second;
        }
        return m_pWorld ? m_pWorld->FindProto(Utf8ToU16(name)) : nullptr;
    }

    // Tells whether the declaration stands inside the text of the given open PROTO. One without an
    // entry, such as a PROTO of the world, counts as outside.
    bool DeclaredInside(const CVrmlProtoDecl* pDecl, const CProtoBuilder* pBuilder) {
        auto it = m_mapEnclosing.find(pDecl);
        if (it == m_mapEnclosing.end()) return false;
        return std::find(it->second.begin(), it->second.end(), pBuilder) != it->second.end();
    }

    // Each open PROTO gets the depth seen from its own start. For a PROTO at depth 1, a Group in
    // its body is at 2, the bracketed children list at 3 and a Shape in it at 4, so nMaxDepth
    // becomes 3. For an instance, nExtra adds the levels inside it.
    void NoteDepth(int nExtra) {
        for (CProtoBuilder* b : m_vecBuilders) b->nMaxDepth = std::max(b->nMaxDepth, m_nDepth - b->nBaseDepth + nExtra);
    }

    bool WithinBudget(size_t nMore, size_t nLine) {
        const size_t nBudget = m_pLoad->NodeBudget();
        if (m_pLoad->NodesMade() + nMore <= nBudget) return true;
        return FailAt(nLine, "too many nodes: PROTO instances would make more than " + std::to_string(nBudget));
    }

    // A node of the type named by the token: a standard node or a PROTO instance; null for a
    // type nobody declared.
    bool MakeNode(CScope& scope, const CToken& type, ComPtr<CVrmlNode>& pNode) {
        std::string strType = Norm(type.text);
        // No PROTO takes a standard name, so those need no search.
        if (auto pType = VrmlStandardNodeType(std::string_view(strType))) {
            // The budget is tested before the node is made, so the limit is not passed and then
            // noticed.
            if (!WithinBudget(1, type.nLine)) return false;
            NoteDepth(0);
            pNode = m_pWorld->CreateNode(std::move(pType));
            return true;
        }
        auto pDecl = FindProto(scope, strType);
        if (!pDecl) return true;
        // One short instance statement can stand for many nodes and levels. The totals stored with
        // the declaration let both limits be tested before anything is created.
        if (!WithinBudget(pDecl->nInstanceNodes, type.nLine)) return false;
        if (m_nDepth + pDecl->nDepth > VRML_MAX_DEPTH) return FailAt(type.nLine, "nesting too deep");
        // Each open PROTO depends on the declarations it uses from outside its own text, and they
        // are listed once each. A PROTO declared inside is already part of the source text kept
        // for it and needs no entry.
        for (CProtoBuilder* b : m_vecBuilders) {
            if (!DeclaredInside(pDecl.get(), b) &&
                std::find(b->pDecl->vecUses.begin(), b->pDecl->vecUses.end(), pDecl) == b->pDecl->vecUses.end())
                b->pDecl->vecUses.push_back(pDecl);
        }
        NoteDepth(pDecl->nDepth);
        pNode = m_pWorld->CreateProtoInstance(pDecl);
        return true;
    }

    bool ParseNode(CScope& scope, const std::string& strDef, ComPtr<CVrmlNode>& out) {
        CDepthGuard guard(*this);
        if (!DepthOk()) return false;
        CToken type;
        if (!ExpectWord(type, "a node type")) return false;
        if (!VrmlIsIdentifier(type.text)) return Fail("bad node type name");
        // The brace is required before a node is made, so a wrong statement fails without creating
        // anything.
        if (!Expect(ETok::LBrace, "'{'")) return false;
        if (!m_pWorld) return Fail("nodes are not allowed here");

        ComPtr<CVrmlNode> pNode;
        if (!MakeNode(scope, type, pNode)) return false;
        if (!pNode) {
            Warn(type.nLine, "unknown node type " + Norm(type.text) + ", skipped");
            if (!strDef.empty()) {
                // An earlier node of this name must go, or a later USE would silently get the old
                // node instead of the skipped one.
                scope.mapDefs.erase(strDef);
                scope.setSkippedDefs.insert(strDef);
            }
            // Expect() has just taken the opening brace, so the skip starts at depth 1 with that
            // brace as the last token.
            return SkipBalanced(ETok::LBrace, ETok::RBrace, true);
        }
        if (!strDef.empty()) {
            pNode->SetNodeName(Utf8ToU16(strDef));
            // Bound before the body, so that a field inside may point back at the node.
            scope.mapDefs[strDef] = pNode;
            scope.setSkippedDefs.erase(strDef);
            // Names inside PROTO bodies and interface defaults are local to them and are not
            // reported in the result.
            if (scope.bTop) m_pOut->vecNamed.push_back(pNode);
        }
        if (!ParseNodeBody(scope, *pNode)) return false;
        // Done after the body, because the url field has its value only then.
        if (pNode->Type().eRole == EVrmlRole::Inline) LoadInline(*pNode, type.nLine);
        out = pNode;
        return true;
    }

    bool ParseNodeBody(CScope& scope, CVrmlNode& node) {
        for (;;) {
            const CToken& t = m_lex.Peek();
            if (t.nKind == ETok::RBrace) {
                m_lex.Next();
                return true;
            }
            if (t.nKind != ETok::Word) return Fail("expected a field name or '}'");
            if (t.text == "PROTO") {
                if (!ParseProto(scope)) return false;
                continue;
            }
            if (t.text == "EXTERNPROTO") {
                if (!ParseExternProto(scope)) return false;
                continue;
            }
            if (t.text == "ROUTE") {
                if (!ParseRoute(scope)) return false;
                continue;
            }
            // Copied, since reading the value takes more tokens and overwrites the one Next()
            // refers to.
            const CToken name = m_lex.Next();
            if (!ParseFieldStatement(scope, node, name)) return false;
        }
    }

    // One "name value", "name IS interface" or Script declaration inside a node's braces.
    bool ParseFieldStatement(CScope& scope, CVrmlNode& node, const CToken& name) {
        // Checked before the field lookup: in a Script these four words open a declaration and are
        // not taken as field names.
        if (node.Type().bScript &&
            (name.text == "eventIn" || name.text == "eventOut" || name.text == "field" || name.text == "exposedField"))
            return ParseScriptDecl(scope, node, name.text);
        // IS is looked for before the name is resolved, because it may be an event name such as
        // "set_x", which BindIs resolves differently from a field that takes a value.
        if (m_lex.PeekWord("IS")) {
            m_lex.Next();
            CToken iface;
            if (!ExpectWord(iface, "an interface name")) return false;
            return BindIs(scope, node, Utf8ToU16(name.text), Utf8ToU16(iface.text));
        }
        int nIndex = node.Type().FindField(name.text);
        // An unknown name that is a proper identifier is just skipped with its value; anything
        // else cannot be a field name and refuses the text.
        if (nIndex < 0 && !VrmlIsIdentifier(name.text)) return FailAt(name.nLine, "expected a field name or '}'");
        if (nIndex < 0) {
            Warn(name.nLine, "unknown field " + Norm(name.text) + " in " + U16ToUtf8(node.TypeName()) + ", skipped");
            return SkipValue();
        }
        CVrmlField* pField = node.FieldAt(static_cast<size_t>(nIndex));
        if (pField->Kind() != VRML_KIND_FIELD && pField->Kind() != VRML_KIND_EXPOSEDFIELD)
            return FailAt(name.nLine, "an event takes no value: " + std::string(name.text));
        CVrmlValue value;
        // The value is read in full into a local first, so a bad value leaves the field as it was.
        if (!ParseFieldValue(pField->Type(), scope, value, CSlot{pField->Decl().nAccepts, name.text})) return false;
        m_pWorld->AssignValue(*pField, std::move(value));
        return true;
    }

    // Reads over a token run up to the close that matches its opening token (taken already,
    // or the next one).
    bool SkipBalanced(ETok nOpen, ETok nClose, bool bOpenTaken) {
        // Only the given pair is counted, and other brackets are passed over. Braces inside quoted
        // strings do not disturb the count because a string is one token. An end of text is
        // reported at the opening token's line, which is where the imbalance began.
        const CToken open = bOpenTaken ? m_lex.Last() : m_lex.Next();
        for (int nDepth = 1; nDepth > 0;) {
            CToken t = m_lex.Next();
            if (t.nKind == ETok::End || t.nKind == ETok::Error)
                return FailAt(open.nLine, "unexpected end of text in what was skipped");
            if (t.nKind == nOpen) ++nDepth;
            if (t.nKind == nClose) --nDepth;
        }
        return true;
    }

    // The value of an unknown field, whatever its type: a list, a string, a node (DEF, USE),
    // a keyword or a run of numbers.
    bool SkipValue() {
        const CToken& t = m_lex.Peek();
        if (t.nKind == ETok::LBracket) return SkipBalanced(ETok::LBracket, ETok::RBracket, false);
        if (t.nKind == ETok::String) {
            m_lex.Next();
            return true;
        }
        if (t.nKind != ETok::Word) return true;  // no value ('}' ends the node)
        // Takes the word USE and the name after it.
        if (t.text == "USE") {
            m_lex.Next();
            m_lex.Next();
            return true;
        }
        if (t.text == "NULL" || t.text == "TRUE" || t.text == "FALSE") {
            m_lex.Next();
            return true;
        }
        // The type is unknown, so the count of numbers is too; the run ends at the first word that
        // does not start like a number, which is then the next field's name.
        if (IsNumberStart(t.text)) {
            while (m_lex.Peek().nKind == ETok::Word && IsNumberStart(m_lex.Peek().text)) m_lex.Next();
            return true;
        }
        if (t.text == "DEF") {
            m_lex.Next();
            m_lex.Next();
        }
        // Two tokens are needed to decide. In "foo Box { }" the word before the brace is a node
        // type and the node is skipped; in "foo size 1 1 1" the unknown field had no value and
        // "size" must be left for the next round.
        if (m_lex.Peek().nKind == ETok::Word && m_lex.PeekSecond().nKind == ETok::LBrace) {
            m_lex.Next();
            return SkipBalanced(ETok::LBrace, ETok::RBrace, false);
        }
        return true;  // the next field's name
    }

    bool ParseScriptDecl(CScope& scope, CVrmlNode& node, std::string_view kindWord) {
        CToken type, name;
        if (!ExpectWord(type, "a field type") || !ExpectWord(name, "a field name")) return false;
        CVrmlFieldDecl decl;
        decl.nKind = kindWord == "eventIn"        ? VRML_KIND_EVENTIN
                     : kindWord == "eventOut"     ? VRML_KIND_EVENTOUT
                     : kindWord == "exposedField" ? VRML_KIND_EXPOSEDFIELD
                                                  : VRML_KIND_FIELD;
        decl.nType = VrmlTypeFromName(type.text);
        if (decl.nType == 0) return FailAt(type.nLine, "unknown field type " + std::string(type.text));
        if (!VrmlIsIdentifier(name.text)) return Fail("bad field name");
        decl.strName = Utf8ToU16(name.text);
        if (node.Type().FindField(decl.strName) >= 0) return Fail("field declared twice: " + std::string(name.text));
        decl.valDefault = CVrmlValue::Default(decl.nType);
        // The field is added before IS or a value is read, because BindIs finds it by name in the
        // node and the value needs a field to go to. It is the last one, hence the index
        // FieldCount() - 1.
        node.AddScriptField(decl);
        CVrmlField* pField = node.FieldAt(node.FieldCount() - 1);
        if (m_lex.PeekWord("IS")) {
            m_lex.Next();
            CToken iface;
            if (!ExpectWord(iface, "an interface name")) return false;
            return BindIs(scope, node, decl.strName, Utf8ToU16(iface.text));
        }
        // Events declare a name and a type and hold nothing, so no value is read for them.
        if (decl.nKind == VRML_KIND_FIELD || decl.nKind == VRML_KIND_EXPOSEDFIELD) {
            CVrmlValue value;
            if (!ParseFieldValue(decl.nType, scope, value, CSlot{})) return false;
            m_pWorld->AssignValue(*pField, std::move(value));
        }
        return true;
    }

    // The three abilities of a field kind; an exposedField has all of them, the others one each.
    // BindIs pairs them to see what an IS can carry.
    static bool CanHold(VrmlFieldKind k) { return k == VRML_KIND_FIELD || k == VRML_KIND_EXPOSEDFIELD; }
    static bool CanTake(VrmlFieldKind k) { return k == VRML_KIND_EVENTIN || k == VRML_KIND_EXPOSEDFIELD; }
    static bool CanSend(VrmlFieldKind k) { return k == VRML_KIND_EVENTOUT || k == VRML_KIND_EXPOSEDFIELD; }

    bool BindIs(CScope& scope, CVrmlNode& node, const std::u16string& strInner, const std::u16string& strIface) {
        // The interface was read in full before the body, so both its fields and their defaults
        // are ready when an IS refers to them.
        if (!scope.pProto) return Fail("IS outside a PROTO body");
        CVrmlProtoDecl& decl = *scope.pProto->pDecl;
        // The inner side: a field by its own name, or the eventIn/eventOut half of an exposedField.
        VrmlFieldKind nInnerKind;
        int nInner = node.Type().FindField(strInner);
        if (nInner >= 0) {
            nInnerKind = node.Type().vecFields[static_cast<size_t>(nInner)].nKind;
        } else {
            // The node also knows the event names of an exposedField, and p->Index() is then the
            // exposedField's own place. The prefix tells which half was meant: "set_" receives,
            // anything else sends.
            CVrmlField* p = node.FindField(strInner);
            if (!p) return Fail("unknown field in IS: " + U16ToUtf8(strInner));
            nInner = p->Index();
            nInnerKind = strInner.starts_with(u"set_") ? VRML_KIND_EVENTIN : VRML_KIND_EVENTOUT;
        }
        int nIface = decl.pType->FindField(strIface);
        if (nIface < 0) return Fail("IS names no interface field: " + U16ToUtf8(strIface));
        const CVrmlFieldDecl& iface = decl.pType->vecFields[static_cast<size_t>(nIface)];
        const CVrmlFieldDecl& inner = node.Type().vecFields[static_cast<size_t>(nInner)];
        if (iface.nType != inner.nType) return Fail("IS between fields of different types");
        CVrmlProtoDecl::CIsBinding b;
        b.pInner = &node;
        b.nInnerField = nInner;
        b.nInterfaceField = nIface;
        // Each direction needs both sides to support it. An interface eventIn on an inner
        // exposedField gives bDown alone; an interface field on the same one gives bInit alone; a
        // field on an eventOut gives nothing and is refused.
        b.bInit = CanHold(iface.nKind) && CanHold(nInnerKind);
        b.bDown = CanTake(iface.nKind) && CanTake(nInnerKind);
        b.bUp = CanSend(iface.nKind) && CanSend(nInnerKind);
        if (!b.bInit && !b.bDown && !b.bUp) return Fail("IS between incompatible kinds");
        // The body's own node takes the interface's default at once, so it holds the value an
        // instance has when none is given.
        if (b.bInit) m_pWorld->AssignValue(*node.FieldAt(static_cast<size_t>(nInner)), iface.valDefault);
        decl.vecIs.push_back(std::move(b));
        return true;
    }

    bool SplitRouteEnd(std::string& strNode, std::string& strField) {
        CToken t;
        if (!ExpectWord(t, "a ROUTE end")) return false;
        // A dot does not end a word for the lexer, so an end may arrive as one to three tokens:
        // "A.b", "A. b", "A .b" and "A . b" all come out as A and b.
        size_t nDot = t.text.find('.');
        if (nDot != std::string_view::npos) {
            strNode = std::string(t.text.substr(0, nDot));
            strField = std::string(t.text.substr(nDot + 1));
            if (strField.empty()) {
                if (!ExpectWord(t, "a field name")) return false;
                strField = std::string(t.text);
            }
        } else {
            strNode = std::string(t.text);
            if (!ExpectWord(t, "'.'")) return false;
            if (t.text.empty() || t.text[0] != '.') return Fail("expected '.' in ROUTE");
            strField = std::string(t.text.substr(1));
            if (strField.empty()) {
                if (!ExpectWord(t, "a field name")) return false;
                strField = std::string(t.text);
            }
        }
        // This also refuses an empty node name, which is what a leading dot as in ".b" leaves.
        if (!VrmlIsIdentifier(strNode) || !VrmlIsIdentifier(strField)) return Fail("bad name in ROUTE");
        return true;
    }

    bool ParseRoute(CScope& scope) {
        m_lex.Next();  // ROUTE
        std::string strFrom, strOut, strTo, strIn;
        if (!SplitRouteEnd(strFrom, strOut)) return false;
        if (!m_lex.PeekWord("TO")) return Fail("expected TO in ROUTE");
        m_lex.Next();
        if (!SplitRouteEnd(strTo, strIn)) return false;
        // Routes whose ends cannot be found are dropped, as browsers do; only the syntax is binding.
        auto itFrom = scope.mapDefs.find(Norm(strFrom)), itTo = scope.mapDefs.find(Norm(strTo));
        if (itFrom == scope.mapDefs.end() || itTo == scope.mapDefs.end() || !m_pWorld) return true;
        CVrmlField* pOut = itFrom->second->FindEventOut(Utf8ToU16(strOut));
        CVrmlField* pIn = itTo->second->FindEventIn(Utf8ToU16(strIn));
        if (!pOut || !pIn || pOut->Type() != pIn->Type()) return true;
        // A route in a body belongs to the declaration and is stored as nodes and field indices;
        // outside a PROTO it is made in the world right away.
        if (scope.pProto) {
            scope.pProto->pDecl->vecRoutes.push_back({itFrom->second, pOut->Index(), itTo->second, pIn->Index()});
        } else {
            m_pWorld->AddRoute(*pOut, *pIn);
        }
        return true;
    }

    // "PROTO" or "EXTERNPROTO", the name and the '[' of the interface.
    bool ParseDeclarationStart(CToken& kw, CToken& name, std::shared_ptr<CVrmlProtoDecl>& pDecl) {
        kw = m_lex.Next();
        if (!ExpectWord(name, "a PROTO name")) return false;
        if (!VrmlIsIdentifier(name.text)) return Fail("bad PROTO name");
        // MakeNode relies on this: it looks for a standard type first and does not search the
        // PROTOs for such a name.
        if (VrmlStandardNodeType(std::string_view(Norm(name.text))))
            return Fail("a PROTO may not take a standard node's name");
        if (!Expect(ETok::LBracket, "'['")) return false;
        pDecl = std::make_shared<CVrmlProtoDecl>();
        pDecl->strName = Utf8ToU16(name.text);
        pDecl->pType = std::make_shared<CVrmlNodeType>();
        pDecl->pType->strName = pDecl->strName;
        // The link back is a plain pointer because the declaration owns the type; two shared
        // pointers would keep each other alive.
        pDecl->pType->pProto = pDecl.get();
        return true;
    }

    // A stretch of the text to write differently.
    struct CCut {
        // Offsets count from the start of the whole text, not of the declaration; ParseProto
        // subtracts the keyword's start when it applies them.
        size_t nStart, nEnd;
        const char* szWith;
    };

    // The interface up to its ']'; bDefaults: fields and exposedFields carry a value. A default
    // that USEs a node of the text cannot be written back where the declaration goes: pCuts
    // gets it, to be written as the type's empty value (instances are written with their
    // values in full).
    bool ParseInterface(CScope& scope, CVrmlProtoDecl& decl, bool bDefaults, std::vector<CCut>* pCuts = nullptr) {
        for (;;) {
            CToken t = m_lex.Next();
            if (t.nKind == ETok::RBracket) return true;
            CVrmlFieldDecl field;
            if (t.text == "eventIn")
                field.nKind = VRML_KIND_EVENTIN;
            else if (t.text == "eventOut")
                field.nKind = VRML_KIND_EVENTOUT;
            else if (t.text == "field")
                field.nKind = VRML_KIND_FIELD;
            else if (t.text == "exposedField")
                field.nKind = VRML_KIND_EXPOSEDFIELD;
            else
                return Fail(t.nKind == ETok::Word ? "expected eventIn, eventOut, field or exposedField"
                                                  : "expected an interface declaration");
            CToken type, fname;
            if (!ExpectWord(type, "a field type") || !ExpectWord(fname, "a field name")) return false;
            field.nType = VrmlTypeFromName(type.text);
            if (field.nType == 0) return FailAt(type.nLine, "unknown field type " + std::string(type.text));
            if (!VrmlIsIdentifier(fname.text)) return Fail("bad field name");
            field.strName = Utf8ToU16(fname.text);
            if (decl.pType->FindField(field.strName) >= 0) return Fail("interface field declared twice");
            field.valDefault = CVrmlValue::Default(field.nType);
            if (bDefaults && CanHold(field.nKind)) {
                // Each default gets a scope of its own: names it DEFs stay inside it, PROTO and
                // USE names are found outward, and with no pProto an IS is refused there.
                CScope defaults;
                defaults.pParent = &scope;
                defaults.pDefsParent = &scope;
                // The peeked token is the value's first, and after parsing Last() is its final
                // one, so the two bound the value in the text without the space around it.
                const size_t nStart = m_lex.Peek().nStart;
                if (!ParseFieldValue(field.nType, defaults, field.valDefault, CSlot{})) return false;
                // For "field SFNODE n USE A", with A defined in the surrounding text, "USE A" is
                // cut and NULL is written in its place.
                if (defaults.bUsedOuterDefs && pCuts)
                    pCuts->push_back({nStart, m_lex.Last().nEnd, IsMultiValuedType(field.nType) ? "[]" : "NULL"});
            }
            decl.pType->vecFields.push_back(std::move(field));
        }
    }

    // Binds a finished declaration in its scope; it was declared inside the first nOpen PROTOs
    // being built (remembered for the writer's dependencies).
    void Declare(CScope& scope, const CToken& name, std::shared_ptr<CVrmlProtoDecl> pDecl, size_t nOpen) {
        // ParseProto passes one less than the stack holds, since its own builder is still on it;
        // ParseExternProto has none and passes the full count.
        std::vector<const CProtoBuilder*> vecOpen(m_vecBuilders.begin(),
                                                  m_vecBuilders.begin() + static_cast<long>(nOpen));
        m_mapEnclosing[pDecl.get()] = std::move(vecOpen);
        // Keeps the declaration alive as long as the parser, so the address used as a key in
        // m_mapEnclosing cannot be taken by another one even after a redeclaration replaces it in
        // the scope.
        m_vecDecls.push_back(pDecl);
        if (scope.bTop) m_pOut->vecProtos.push_back(pDecl);
        scope.mapProtos[Norm(name.text)] = std::move(pDecl);
    }

    bool ParseProto(CScope& scope) {
        CDepthGuard guard(*this);
        if (!DepthOk()) return false;
        CToken kw, name;
        std::shared_ptr<CVrmlProtoDecl> pDecl;
        if (!ParseDeclarationStart(kw, name, pDecl)) return false;
        // Relative to the PROTO keyword, like strSource itself; ResolveExternUrl uses it to
        // exchange the name.
        pDecl->nSourceNameEnd = name.nEnd - kw.nStart;

        CProtoBuilder builder;
        builder.pDecl = pDecl;
        builder.nBaseDepth = m_nDepth;
        // Taken before the interface, so that the nodes in field defaults count towards what an
        // instance may make.
        const std::uint64_t nSerialBefore = m_pWorld ? m_pWorld->NextSerial() : 0;
        m_vecBuilders.push_back(&builder);
        // The builder is a local, so its pointer has to leave the stack on each way out, the
        // failing ones included.
        struct CPop {
            std::vector<CProtoBuilder*>& v;
            ~CPop() { v.pop_back(); }
        } pop{m_vecBuilders};

        std::vector<CCut> vecCuts;
        if (!ParseInterface(scope, *pDecl, true, &vecCuts)) return false;
        if (!Expect(ETok::LBrace, "'{'")) return false;
        CScope body;
        // pDefsParent is left null on purpose of scope: a body sees outer PROTO names but no outer
        // DEF names.
        body.pParent = &scope;
        body.pProto = &builder;
        size_t nEnd = kw.nStart;
        if (!ParseStatements(body, &pDecl->vecBody, &nEnd)) return false;
        pDecl->strSource = std::string(m_text.substr(kw.nStart, nEnd - kw.nStart));
        // Applied from the last to the first, because a replacement changes the length behind it:
        // with cuts at 20 to 30 and 50 to 60, doing the later one first leaves the offsets of the
        // earlier one valid.
        for (auto it = vecCuts.rbegin(); it != vecCuts.rend(); ++it)
            pDecl->strSource.replace(it->nStart - kw.nStart, it->nEnd - it->nStart, it->szWith);
        const size_t nMade = m_pWorld ? static_cast<size_t>(m_pWorld->NextSerial() - nSerialBefore) : 0;
        pDecl->nInstanceNodes = std::max<size_t>(1, nMade);
        pDecl->nDepth = std::max(1, builder.nMaxDepth);
        // A PROTO may stand where its first body node may, so that node's classes become its own.
        // With no node in the body it is accepted in any node field.
        pDecl->pType->nClasses = pDecl->vecBody.empty() ? VRML_CLASS_ANY : pDecl->vecBody.front()->Type().nClasses;
        if (m_pLoad && pDecl->nInstanceNodes > m_pLoad->NodeBudget())
            return FailAt(kw.nLine, "too many nodes: an instance of " + Norm(name.text) + " would make " +
                                        std::to_string(pDecl->nInstanceNodes));
        // The name is bound after the body has been read, so inside the body it does not yet mean
        // this PROTO and a declaration cannot contain an instance of itself.
        Declare(scope, name, pDecl, m_vecBuilders.size() - 1);
        return true;
    }

    bool ParseExternProto(CScope& scope) {
        CToken kw, name;
        std::shared_ptr<CVrmlProtoDecl> pDecl;
        if (!ParseDeclarationStart(kw, name, pDecl)) return false;
        if (!ParseInterface(scope, *pDecl, false)) return false;
        CVrmlValue urls;
        if (!ParseFieldValue(VRML_TYPE_MFSTRING, scope, urls, CSlot{})) return false;
        pDecl->strSource = std::string(m_text.substr(kw.nStart, m_lex.Last().nEnd - kw.nStart));
        pDecl->nSourceNameEnd = name.nEnd - kw.nStart;
        std::vector<std::string> vecWhy;
        // The urls are tried in order and the first that yields a fitting PROTO wins; the reasons
        // of the others are gathered for a single warning in case none does.
        for (const auto& url : urls.GetStrings()) {
            std::string strWhy;
            if (auto pFound = ResolveExternUrl(scope, *pDecl, url, strWhy)) {
                Declare(scope, name, std::move(pFound), m_vecBuilders.size());
                return true;
            }
            vecWhy.push_back("\"" + U16ToUtf8(url) + "\": " + strWhy);
        }
        std::string strWhy;
        for (const auto& s : vecWhy) strWhy += (strWhy.empty() ? "" : "; ") + s;
        Warn(kw.nLine, "EXTERNPROTO " + Norm(name.text) + " not found" + (strWhy.empty() ? "" : " (" + strWhy + ")") +
                           ": its instances have its fields and no content");
        // The declaration is bound even when unresolved, so that its instances are still parsed
        // with known fields instead of being skipped as unknown types.
        Declare(scope, name, std::move(pDecl), m_vecBuilders.size());
        return true;
    }

    // The PROTO that one url of an EXTERNPROTO names ("file#Name", "file" for its first
    // PROTO, "#Name" for one of this text), under the EXTERNPROTO's name; null with the reason.
    std::shared_ptr<CVrmlProtoDecl> ResolveExternUrl(CScope& scope, const CVrmlProtoDecl& extern_,
                                                     const std::u16string& url, std::string& strWhy) {
        const size_t nHash = url.find(u'#');
        // Without a '#', nHash is npos and substr gives the whole url.
        const std::u16string strFile = url.substr(0, nHash);
        const std::string strName = nHash == std::u16string::npos ? std::string() : U16ToUtf8(url.substr(nHash + 1));
        std::shared_ptr<CVrmlProtoDecl> pFound;
        if (strFile.empty()) {
            if (!strName.empty()) pFound = FindProto(scope, strName);
        } else if (auto pFile = ReadUrl(strFile, strWhy)) {
            for (const auto& d : pFile->vecProtos)
                if (strName.empty() || U16ToUtf8(d->strName) == strName) {
                    pFound = d;
                    break;
                }
        } else {
            return nullptr;
        }
        if (!pFound) {
            strWhy = strName.empty() ? "no PROTO there" : "no PROTO " + strName + " there";
            return nullptr;
        }
        // Each field the EXTERNPROTO declares must exist in the PROTO found with the same type.
        // The PROTO may have further fields, and the kinds are not compared.
        for (const auto& f : extern_.pType->vecFields) {
            int n = pFound->pType->FindField(f.strName);
            if (n < 0 || pFound->pType->vecFields[static_cast<size_t>(n)].nType != f.nType) {
                strWhy = "its interface has no " + std::string(VrmlTypeName(f.nType)) + " " + U16ToUtf8(f.strName);
                return nullptr;
            }
        }
        if (pFound->strName == extern_.strName) return pFound;
        // The same PROTO under the name this text knows it by.
        auto pCopy = std::make_shared<CVrmlProtoDecl>(*pFound);
        pCopy->strName = extern_.strName;
        // The type is copied too, since it carries the name and the pointer back to its
        // declaration; changing the shared one would rename the original.
        pCopy->pType = std::make_shared<CVrmlNodeType>(*pFound->pType);
        pCopy->pType->strName = extern_.strName;
        pCopy->pType->pProto = pCopy.get();
        // The text behind the old name is kept: "PROTO Old [ ] { }" has nSourceNameEnd 9, and
        // renamed to New2 it becomes "PROTO New2 [ ] { }" with nSourceNameEnd 10. The 6 is the
        // length of "PROTO " with its space.
        pCopy->strSource = "PROTO " + U16ToUtf8(extern_.strName) + pFound->strSource.substr(pFound->nSourceNameEnd);
        pCopy->nSourceNameEnd = 6 + U16ToUtf8(extern_.strName).size();
        return pCopy;
    }

    // The nodes of an Inline's url become its children: the first url that reads.
    void LoadInline(CVrmlNode& node, size_t nLine) {
        const CVrmlValue* pUrls = node.FieldValue(u"url");
        if (!pUrls || pUrls->GetStrings().empty()) return;
        std::string strWhy;
        for (const auto& url : pUrls->GetStrings()) {
            std::string strOne;
            // A part after '#' is cut off, as it names no file. Inlines of one file are all given
            // the nodes from the same cached entry, not a fresh parse each.
            if (auto pFile = ReadUrl(url.substr(0, url.find(u'#')), strOne)) {
                node.SetInlineChildren(pFile->vecNodes);
                return;
            }
            strWhy += (strWhy.empty() ? "\"" : "; \"") + U16ToUtf8(url) + "\": " + strOne;
        }
        Warn(nLine, "Inline not loaded (" + strWhy + ")");
    }

    // A file a url names, read once per load; null with the reason.
    std::shared_ptr<CLoadedFile> ReadUrl(const std::u16string& url, std::string& strWhy) {
        if (!IsRelativeUrl(url)) {
            strWhy = "only files relative to the including file are read";
            return nullptr;
        }
        if (m_strPath.empty()) {
            strWhy = "the text comes from no file";
            return nullptr;
        }
        const std::u16string strPath = FolderOf(m_strPath) + url;
        if (!FileSize(strPath)) {
            strWhy = "no such file";
            return nullptr;
        }
        // The key is made after the file is known to exist, and both checks below compare keys,
        // not the spelling of the url.
        const std::string strKey = CanonicalPath(strPath);
        // A file enters mapFiles only when it is finished, so one still being read is found here:
        // if A reads B and B names A, this stops the recursion and B goes on without it.
        if (std::find(m_pLoad->vecOpen.begin(), m_pLoad->vecOpen.end(), strKey) != m_pLoad->vecOpen.end()) {
            strWhy = "the file includes itself";
            return nullptr;
        }
        auto it = m_pLoad->mapFiles.find(strKey);
        std::shared_ptr<CLoadedFile> pFile = it != m_pLoad->mapFiles.end() ? it->second : ParseFile(strPath, strKey);
        if (pFile->bOk) return pFile;
        strWhy = pFile->strWhy;
        return nullptr;
    }

    std::shared_ptr<CLoadedFile> ParseFile(const std::u16string& strPath, const std::string& strKey) {
        auto pFile = std::make_shared<CLoadedFile>();
        // Both marks are taken before reading, so a failure can undo exactly the nodes and cache
        // entries that came after them.
        const std::uint64_t nSerialBefore = m_pWorld->NextSerial();
        const size_t nFilesBefore = m_pLoad->vecFileOrder.size();
        auto bytes = ReadFileBytes(strPath, VRML_MAX_TEXT);
        std::string unpacked;
        std::string_view text =
            bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string_view();
        if (!bytes) {
            pFile->strWhy =
                "the file cannot be read (or is larger than " + std::to_string(VRML_MAX_TEXT >> 20) + " MiB)";
        } else if (PrepareText(text, unpacked, pFile->strWhy)) {
            m_pLoad->nTextBytes += text.size();
            // The path is on the stack just while the file is parsed, so two neighbouring Inlines
            // may name the same file.
            m_pLoad->vecOpen.push_back(strKey);
            // The inner parser starts at the current depth, so chains of files count against the
            // same nesting limit as nested nodes.
            CParser inner(m_pLoad, text, strPath, m_nDepth);
            CVrmlParseResult result;
            pFile->bOk = inner.ParseScene(result);
            m_pLoad->vecOpen.pop_back();
            if (pFile->bOk) {
                pFile->vecNodes = std::move(result.vecNodes);
                pFile->vecProtos = std::move(result.vecProtos);
            } else {
                pFile->strWhy = inner.Error();
            }
        }
        // A file read inside the failed one made nodes after nSerialBefore, and those are cleared
        // below. Its cache entry must go as well, or a later Inline would be handed the cleared
        // nodes.
        if (!pFile->bOk) {
            // Nothing of it stays, nor of the files only it read.
            for (size_t i = nFilesBefore; i < m_pLoad->vecFileOrder.size(); ++i)
                m_pLoad->mapFiles.erase(m_pLoad->vecFileOrder[i]);
            m_pLoad->vecFileOrder.resize(nFilesBefore);
            m_pWorld->ClearNodesFrom(nSerialBefore);
        }
        // Failures are stored too, after the clean-up so that this entry survives it. A second url
        // naming the file gets the same reason without reading it again.
        m_pLoad->mapFiles[strKey] = pFile;
        m_pLoad->vecFileOrder.push_back(strKey);
        return pFile;
    }

    bool NextWord(std::string_view& w, const char* what) {
        if (m_lex.TakeWord(w)) return true;
        // The offending token is taken so that Fail reports its line and not that of the token
        // before it.
        m_lex.Next();
        return Fail(std::string("expected ") + what);
    }
    bool ReadFloat(float& f) {
        double d;
        if (m_lex.TakeShortDecimal(d)) {
            // Fifteen digits without an exponent stay below 1e15, far inside the float range, so
            // this cast needs no range check.
            f = static_cast<float>(d);
            return true;
        }
        std::string_view w;
        if (!NextWord(w, "a number")) return false;
        return WordToFloat(w, f) || Fail("bad number " + std::string(w));
    }
    bool ReadInt(LONG& n) {
        if (m_lex.TakeShortInt(n)) return true;
        std::string_view w;
        if (!NextWord(w, "an integer")) return false;
        return WordToInt(w, n) || Fail("bad integer " + std::string(w));
    }
    bool ReadTime(double& d) {
        if (m_lex.TakeShortDecimal(d)) return true;
        std::string_view w;
        if (!NextWord(w, "a time")) return false;
        return WordToDouble(w, d) || Fail("bad time " + std::string(w));
    }
    template <size_t N>
    bool ReadFloats(std::array<float, N>& a) {
        for (auto& f : a)
            if (!ReadFloat(f)) return false;
        return true;
    }
    bool ReadString(std::u16string& s) {
        CToken t = m_lex.Next();
        if (t.nKind != ETok::String) return Fail("expected a quoted string");
        s = Utf8ToU16(Unescape(t.text));
        return true;
    }

    // A node for a node field: null for NULL, for a node read over and for one of the wrong class.
    bool ReadNode(CScope& scope, const CSlot& slot, ComPtr<CVrmlNode>& p) {
        // Noted before the node is read, so a warning names the line where the node starts and not
        // where it ends.
        const size_t nLine = m_lex.Peek().nLine;
        if (!ParseNodeStatement(scope, p)) return false;
        // Two class masks must share a bit. A dropped node keeps its DEF name, so a USE of it in a
        // fitting field still works.
        if (p && !(p->Type().nClasses & slot.nAccepts)) {
            Warn(nLine,
                 "a " + U16ToUtf8(p->TypeName()) + " node does not belong in " + std::string(slot.field) + ", dropped");
            p.Reset();
        }
        return true;
    }

    // One value of a single-valued type.
    bool ParseElement(LONG nType, CScope& scope, CVrmlValue& out, const CSlot& slot) {
        switch (nType) {
            case VRML_TYPE_SFBOOL: {
                std::string_view w;
                if (!NextWord(w, "TRUE or FALSE")) return false;
                if (w != "TRUE" && w != "FALSE") return Fail("expected TRUE or FALSE");
                out = CVrmlValue::Bool(w == "TRUE");
                return true;
            }
            case VRML_TYPE_SFINT32:
                return Read<LONG>(out, nType, [&](LONG& n) { return ReadInt(n); });
            case VRML_TYPE_SFFLOAT:
                return Read<float>(out, nType, [&](float& f) { return ReadFloat(f); });
            case VRML_TYPE_SFTIME:
                return Read<double>(out, nType, [&](double& d) { return ReadTime(d); });
            case VRML_TYPE_SFSTRING:
                return Read<std::u16string>(out, nType, [&](std::u16string& s) { return ReadString(s); });
            case VRML_TYPE_SFVEC2F:
                return Read<VrmlVec2>(out, nType, [&](VrmlVec2& v) { return ReadFloats(v); });
            case VRML_TYPE_SFVEC3F:
            case VRML_TYPE_SFCOLOR:
                return Read<VrmlVec3>(out, nType, [&](VrmlVec3& v) { return ReadFloats(v); });
            case VRML_TYPE_SFROTATION:
                return Read<VrmlRotation>(out, nType, [&](VrmlRotation& r) { return ReadFloats(r); });
            case VRML_TYPE_SFIMAGE:
                return ParseImage(out);
            case VRML_TYPE_SFNODE: {
                if (m_lex.PeekWord("NULL")) {
                    m_lex.Next();
                    out = CVrmlValue::Node(nullptr);
                    return true;
                }
                ComPtr<CVrmlNode> p;
                if (!ReadNode(scope, slot, p)) return false;
                out = CVrmlValue::Node(p.Get());
                return true;
            }
            default:
                return Fail("unknown field type");
        }
    }

    template <class T, class F>
    static bool Read(CVrmlValue& out, LONG nType, F read) {
        // Reading into a local keeps out unchanged when a value breaks off, for example after two
        // of three numbers.
        T v{};
        if (!read(v)) return false;
        out = CVrmlValue::Make(nType, std::move(v));
        return true;
    }

    bool ParseImage(CVrmlValue& out) {
        CVrmlImage img;
        if (!ReadInt(img.nWidth) || !ReadInt(img.nHeight) || !ReadInt(img.nComponents)) return false;
        if (img.nWidth < 0 || img.nHeight < 0 || img.nComponents < 0 || img.nComponents > 4)
            return Fail("bad image size");
        // Both factors are non-negative 31-bit values, so their product fits 64 bits. The list is
        // grown pixel by pixel and not reserved by this number, which the text merely claims.
        std::uint64_t nPixels = std::uint64_t(img.nWidth) * std::uint64_t(img.nHeight);
        // Every pixel needs its own word, so the text bounds what is read.
        for (std::uint64_t i = 0; i < nPixels; ++i) {
            LONG p;
            if (!ReadInt(p)) return false;
            img.vecPixels.push_back(p);
        }
        out = CVrmlValue::Make(VRML_TYPE_SFIMAGE, std::move(img));
        return true;
    }

    // The elements of a multi-valued field straight into its list: one element, or a
    // bracketed list of them.
    template <class T, class F>
    bool ParseList(CVrmlValue& out, bool bBracketed, F one) {
        // The list type must be the one out holds, or std::get throws; ParseFieldValue sets out to
        // the type's default just before.
        auto& vec = std::get<std::vector<T>>(out.MutableData());
        if (!bBracketed) return one(vec);
        for (;;) {
            const int c = m_lex.SkipSpace();
            if (c == ']') {
                m_lex.Next();
                return true;
            }
            // The token is peeked only at a quote, where an unterminated string would show.
            // Peeking at each element would fill the lookahead and shut number lists out of the
            // fast path.
            if (c < 0 || (c == '"' && m_lex.Peek().nKind == ETok::Error)) return Fail("unterminated list");
            if (!one(vec)) return false;
        }
    }
    template <class T, class F>
    bool ParseValues(CVrmlValue& out, bool bBracketed, F read) {
        return ParseList<T>(out, bBracketed, [&](std::vector<T>& vec) {
            // An element is added when it is complete. "[1 2 3]" as a list of pairs adds (1, 2),
            // then misses a number at the bracket and refuses the text.
            T v{};
            if (!read(v)) return false;
            vec.push_back(std::move(v));
            return true;
        });
    }

    bool ParseFieldValue(LONG nType, CScope& scope, CVrmlValue& out, const CSlot& slot) {
        if (!IsMultiValuedType(nType)) return ParseElement(nType, scope, out, slot);
        LONG nSingle = VrmlSingleType(nType);
        if (nSingle == 0) return Fail("unknown field type");
        out = CVrmlValue::Default(nType);
        // Peeking leaves a token held when there is no bracket, so a lone element starts on the
        // general path; within brackets the lookahead is empty and the fast path applies.
        const bool bBracketed = m_lex.Peek().nKind == ETok::LBracket;
        // Only a bracketed list is a nesting level of its own, and the optional keeps that level
        // until the method returns.
        std::optional<CDepthGuard> guard;
        if (bBracketed) {
            m_lex.Next();
            guard.emplace(*this);
            if (!DepthOk()) return false;
        }
        switch (nType) {
            case VRML_TYPE_MFFLOAT:
                return ParseValues<float>(out, bBracketed, [&](float& f) { return ReadFloat(f); });
            case VRML_TYPE_MFINT32:
                return ParseValues<LONG>(out, bBracketed, [&](LONG& n) { return ReadInt(n); });
            case VRML_TYPE_MFTIME:
                return ParseValues<double>(out, bBracketed, [&](double& d) { return ReadTime(d); });
            case VRML_TYPE_MFSTRING:
                return ParseValues<std::u16string>(out, bBracketed, [&](std::u16string& s) { return ReadString(s); });
            case VRML_TYPE_MFVEC2F:
                return ParseValues<VrmlVec2>(out, bBracketed, [&](VrmlVec2& v) { return ReadFloats(v); });
            case VRML_TYPE_MFCOLOR:
            case VRML_TYPE_MFVEC3F:
                return ParseValues<VrmlVec3>(out, bBracketed, [&](VrmlVec3& v) { return ReadFloats(v); });
            case VRML_TYPE_MFROTATION:
                return ParseValues<VrmlRotation>(out, bBracketed, [&](VrmlRotation& r) { return ReadFloats(r); });
            case VRML_TYPE_MFNODE:
                return ParseList<ComPtr<CVrmlNode>>(out, bBracketed, [&](std::vector<ComPtr<CVrmlNode>>& vec) {
                    if (m_lex.PeekWord("NULL")) return Fail("NULL in a node list");
                    ComPtr<CVrmlNode> p;
                    if (!ReadNode(scope, slot, p)) return false;
                    // Nodes that were skipped or dropped leave no gap, so the list may be shorter
                    // than the text suggests.
                    if (p) vec.push_back(std::move(p));
                    return true;
                });
            default:
                return Fail("unknown field type");
        }
    }

    CLoad* m_pLoad;
    CVrmlWorld* m_pWorld;
    CLexer m_lex;
    // The same text the lexer reads, kept to cut out the source of declarations by token offsets.
    std::string_view m_text;
    std::u16string m_strPath;  // the file the text is of; empty for none
    std::string m_strWhere;    // the same for messages
    std::string m_strError;
    int m_nDepth = 0;
    CVrmlParseResult* m_pOut = nullptr;
    // The PROTOs being read, outermost first; nodes and instances met now count for each of them.
    std::vector<CProtoBuilder*> m_vecBuilders;
    std::unordered_map<const CVrmlProtoDecl*, std::vector<const CProtoBuilder*>> m_mapEnclosing;
    std::vector<std::shared_ptr<CVrmlProtoDecl>> m_vecDecls;
};

}  // namespace

HRESULT VrmlParseText(CVrmlWorld& world, std::string_view bytes, CVrmlParseResult& out, const std::u16string& strPath) {
    out = CVrmlParseResult();
    CLoad load;
    load.pWorld = &world;
    load.nFirstSerial = world.NextSerial();
    const std::string strWhere = U16ToUtf8(strPath);
    // Declared out here because bytes may become a view of it, and the parser reads from bytes
    // until the scene is done.
    std::string unpacked;
    bool bOk = PrepareText(bytes, unpacked, out.strError);
    if (bOk) {
        load.nTextBytes = bytes.size();
        // The first text's own path counts as open, so a file that includes itself is caught at
        // its first url.
        if (!strPath.empty()) load.vecOpen.push_back(CanonicalPath(strPath));
        CParser parser(&load, bytes, strPath);
        bOk = parser.ParseScene(out);
        if (!bOk) out.strError = parser.Error();
    }
    load.FlushWarnings();
    if (bOk) {
        world.SetLastParseError(std::string());
        return S_OK;
    }
    // Nothing of a failed text stays: cut every link among what it made, so cycles go too.
    out.vecNodes.clear();
    out.vecNamed.clear();
    out.vecProtos.clear();
    // The cached files hold nodes and PROTOs too, so they are let go together with the result's
    // before the world clears what was made.
    load.mapFiles.clear();
    world.ClearNodesFrom(load.nFirstSerial);
    world.SetLastParseError(out.strError);
    OutputDebugString(
        Utf8ToU16("VRML: " + strWhere + (strWhere.empty() ? "" : ": ") + out.strError + "; the text is refused\n"));
    return E_FAIL;
}

// Parses without a load or a world, so nodes are refused and no warnings are written. out changes
// only on success, and the reason for a failure is not passed on.
bool VrmlParseValueText(std::string_view text, LONG nType, CVrmlValue& out) {
    CParser parser(nullptr, text);
    CVrmlValue v;
    if (!parser.ParseSingleValue(nType, v)) return false;
    out = std::move(v);
    return true;
}
