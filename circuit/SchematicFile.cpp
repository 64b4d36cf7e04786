// The schematic file's line-by-line parse and the replacement of its ids by references.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "circuit/ScanPattern.h"
#include "circuit/SchematicHost.h"
#include "platform/win/Numbers.h"

using namespace std::string_view_literals;

namespace {

using Pieces = std::vector<std::u16string>;
using Views = std::vector<std::u16string_view>;

// The length is compared first, so memcmp never reads past the end of a line shorter than the key.
bool StartsWith(std::u16string_view text, std::u16string_view key) {
    return text.size() >= key.size() && std::memcmp(text.data(), key.data(), key.size() * sizeof(char16_t)) == 0;
}

// "true" or "false" exactly.
bool ReadTruth(std::u16string_view word, bool& bValue) {
    if (word == u"true") {
        bValue = true;
        return true;
    }
    if (word == u"false") {
        bValue = false;
        return true;
    }
    return false;
}

// An offset at or past the end gives an empty view, where substr alone would throw for one past
// the end. Callers can therefore skip fixed-length prefixes without checking the line's length.
std::u16string_view Rest(std::u16string_view text, std::size_t nFrom) {
    return nFrom < text.size() ? text.substr(nFrom) : std::u16string_view();
}

char16_t FirstUnit(std::u16string_view text) { return text.empty() ? u'\0' : text[0]; }

// Ids of a number list appended to vecIds: the key and the opening bracket dropped, the closing
// bracket dropped, pieces read with "%d" into a running value that each piece appends.
void AppendNumberList(std::u16string_view line, std::size_t nKeyLength, std::vector<std::int32_t>& vecIds) {
    std::u16string_view text = Rest(line, nKeyLength + 1);
    // The last character goes whatever it is, so the line has to end with its closing bracket.
    if (!text.empty()) text.remove_suffix(1);
    vecIds.reserve(vecIds.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), u',')) + 1);
    // Declared outside the loop because ScanInt leaves it alone on failure: "(3,,7)" appends 3, 3,
    // 7, and "()" appends a single 0. Each piece thus yields exactly one id, and the positions in
    // the list hold.
    std::int32_t nValue = 0;
    std::size_t nStart = 0;
    for (;;) {
        std::size_t nPos = text.find(u',', nStart);
        std::u16string_view piece =
            text.substr(nStart, nPos == std::u16string_view::npos ? std::u16string_view::npos : nPos - nStart);
        ScanInt(piece, nValue);
        vecIds.push_back(nValue);
        if (nPos == std::u16string_view::npos) break;
        nStart = nPos + 1;
    }
}

// Bracketed groups: the texts between matching brackets, scanned from the first character. False
// when a group opens inside another or a bracket closes with none open; a group still open at the
// end is dropped.
bool ReadBracketGroups(std::u16string_view text, char16_t chOpen, char16_t chClose, Views& vecGroups) {
    // The groups are views into text, so they are valid only as long as the caller's line is.
    // Characters outside the brackets are skipped: "(1_a,true),(2_b,false),true" gives "1_a,true"
    // and "2_b,false".
    vecGroups.clear();
    int nOpened = 0, nClosed = 0;
    std::size_t nGroupStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t ch = text[i];
        if (ch == chOpen) {
            // The two counts are equal exactly when no group is open, so a difference here means
            // nesting.
            if (nOpened != nClosed) return false;
            nGroupStart = i + 1;
            ++nOpened;
        } else if (ch == chClose) {
            ++nClosed;
            if (nClosed != nOpened) return false;
            vecGroups.push_back(text.substr(nGroupStart, i - nGroupStart));
        }
    }
    return true;
}

std::vector<std::int32_t> ReadIntegers(std::u16string_view text, char16_t chSeparator) {
    // The buffer is kept between calls to save allocations. The numbers are copied into a vector
    // of their own, so the result does not refer to it.
    thread_local Views vecPieces;
    SplitByChar(text, chSeparator, vecPieces);
    std::vector<std::int32_t> vecValues;
    vecValues.reserve(vecPieces.size());
    for (std::u16string_view piece : vecPieces) vecValues.push_back(AtoI(piece));
    return vecValues;
}

// Condition groups of a Condition or animation line: items "%d_%s", the last piece the truth.
bool ReadConditionGroups(std::u16string_view text, std::vector<CConditionGroup>& vecConditions) {
    vecConditions.clear();
    Views vecGroups;
    if (!ReadBracketGroups(text, u'(', u')', vecGroups)) return false;
    Views vecPieces;
    for (std::u16string_view strGroup : vecGroups) {
        if (!SplitByChar(strGroup, u',', vecPieces)) return false;
        CConditionGroup group;
        if (!ReadTruth(vecPieces.back(), group.bValue)) return false;
        // Written as n + 1 < size so that the last piece, the truth word already read, is left
        // out; a group "(true)" has no items.
        for (std::size_t n = 0; n + 1 < vecPieces.size(); ++n) {
            CConditionItem item;
            std::u16string strWord;
            // "12_A" gives nNo 12 and chCode 'A'. With no word after the number strWord stays
            // empty and chCode becomes the null character.
            ScanPattern(vecPieces[n], u"%d_%s", {&item.nNo, &strWord});
            item.chCode = FirstUnit(strWord);
            group.vecItems.push_back(item);
        }
        vecConditions.push_back(std::move(group));
    }
    return true;
}

// The last five characters: ",true" gives 1, "false" 0.
bool ReadConditionTail(std::u16string_view text, bool& bValue) {
    // Guards the subtraction below from wrapping around. As five characters are compared, a bare
    // "true" is refused for want of its comma, while a bare "false" is accepted.
    if (text.size() < 5) return false;
    std::u16string_view tail = text.substr(text.size() - 5);
    if (tail == u",true") {
        bValue = true;
        return true;
    }
    if (tail == u"false") {
        bValue = false;
        return true;
    }
    return false;
}

// Sub-pins are separated by '@' and their fields by '#', as in "1#A#x#y#5#6@2#B#x#y#7#8". Fields
// after the sixth are ignored. On failure the sub-pins already added go away with the caller's
// local pin.
bool ReadSubPins(std::u16string_view strSubPins, CElementPin& pin) {
    Views vecItems, vecParts;
    SplitByChar(strSubPins, u'@', vecItems);
    for (std::u16string_view strItem : vecItems) {
        SplitByChar(strItem, u'#', vecParts);
        if (vecParts.size() < 6) return false;
        CSubPin sub;
        sub.nNo = AtoI(vecParts[0]);
        sub.strName = vecParts[1];
        sub.chCode1 = FirstUnit(vecParts[2]);
        sub.chCode2 = FirstUnit(vecParts[3]);
        sub.nValue1 = AtoI(vecParts[4]);
        sub.nValue2 = AtoI(vecParts[5]);
        pin.vecSubPins.push_back(std::move(sub));
    }
    return true;
}

// Cuts a pin line into head, middle and optional texts. "(1,a,b,c,4,d,e),true,false,,3,(true,x,y)"
// gives the head "1,a,b,c,4,d,e", the middle "true,false,,3" and the texts "x,y". The pin is built
// locally and joins the element only when all parts have read, so a failing line adds no pin.
bool ReadPinLine(std::u16string_view line, CElectricElement& element) {
    CElementPin pin;
    std::u16string_view text = Rest(line, 1);
    std::size_t nHeadEnd = text.find(u"),true");
    if (nHeadEnd == std::u16string_view::npos) nHeadEnd = text.find(u"),false");
    if (nHeadEnd == std::u16string_view::npos) return false;
    std::u16string_view strHead = text.substr(0, nHeadEnd);
    // Skips only the bracket and the comma, since the truth word found with them is the first
    // piece of the middle.
    std::u16string_view strRest = Rest(text, nHeadEnd + 2);

    std::u16string_view strMiddle = strRest;
    std::u16string_view strTexts;
    std::size_t nTexts = strRest.find(u",(true");
    if (nTexts != std::u16string_view::npos) {
        strMiddle = strRest.substr(0, nTexts);
        // Seven characters are the six of ",(true" and the comma after them. For ",(true)" nothing
        // remains, and the pin gets no texts.
        strTexts = Rest(strRest, nTexts + 7);
    }

    // Kept from call to call: a schematic has thousands of pin lines.
    thread_local Views vecHead, vecMiddle;
    SplitByChar(strHead, u',', vecHead);
    if (vecHead.size() < 7) return false;
    pin.nPinNo = AtoI(vecHead[0]);
    pin.strText1 = vecHead[1];
    pin.strText2 = vecHead[2];
    pin.strText3 = vecHead[3];
    pin.nValueA = AtoI(vecHead[4]);
    pin.strText5 = vecHead[5];
    pin.strText6 = vecHead[6];
    // The eighth piece is optional; without it nNeedLineId keeps its initial value.
    if (vecHead.size() >= 8) pin.nNeedLineId = AtoI(vecHead[7]);

    SplitByChar(strMiddle, u',', vecMiddle);
    if (vecMiddle.size() < 4) return false;
    pin.nValueB = AtoI(vecMiddle[3]);
    if (!ReadTruth(vecMiddle[0], pin.bFlagA) || !ReadTruth(vecMiddle[1], pin.bFlagB)) return false;

    std::u16string_view strSubPins = vecMiddle[2];
    if (strSubPins.empty()) {
        pin.bHasSubPins = false;
        // The test depends on the sub-pins: a value of -1 gives false here, but true in the branch
        // with sub-pins, where only 0 is false.
        pin.bValueB = pin.nValueB > 0;
    } else {
        pin.bHasSubPins = true;
        pin.bValueB = pin.nValueB != 0;
        if (!ReadSubPins(strSubPins, pin)) return false;
    }

    if (!strTexts.empty()) {
        // The closing bracket; the view is known not to be empty at this point.
        strTexts.remove_suffix(1);
        SplitByChar(strTexts, u',', pin.vecTexts);
        pin.bHasTexts = true;
    }
    element.vecPins.push_back(std::move(pin));
    return true;
}

// Splits at the first '}': "{(1_a,true),true},3,walk,false,text" gives the condition
// "(1_a,true),true" and the tail "3,walk,false,text". The element gets the animation only after
// both halves have read.
bool ReadAnimationLine(std::u16string_view line, CElectricElement& element) {
    CElementAnimation anim;
    std::size_t nBrace = line.find(u'}');
    if (nBrace == std::u16string_view::npos) return false;
    std::u16string_view strCondition = line.substr(0, nBrace + 1);
    // Two characters are skipped, the brace and the comma after it.
    std::u16string_view strTail = Rest(line, nBrace + 2);

    Views vecTail;
    SplitByChar(strTail, u',', vecTail);
    // The fourth piece must be there but may be empty, which leaves bHasText false. Pieces after
    // it are ignored, so a comma inside the text ends it.
    if (vecTail.size() < 4) return false;
    anim.nIndex = AtoI(vecTail[0]);
    anim.strAnimName = vecTail[1];
    if (!ReadTruth(vecTail[2], anim.bFlag)) return false;
    anim.strText = vecTail[3];
    anim.bHasText = !anim.strText.empty();

    // Without its braces.
    strCondition = strCondition.size() >= 2 ? strCondition.substr(1, strCondition.size() - 2) : std::u16string_view();
    // The truth after the last group belongs to the whole condition. It stands outside the
    // brackets, so ReadConditionGroups below passes over it.
    if (!ReadConditionTail(strCondition, anim.bCondition)) return false;
    if (!ReadConditionGroups(strCondition, anim.vecConditions)) return false;
    element.vecAnimations.push_back(std::move(anim));
    return true;
}

// "PropertyArray : (" is gone from strRest.
bool ReadPropertyArray(std::u16string_view strRest, CElectricElement& element) {
    // Words the scan does not reach stay empty, and ReadTruth refuses an empty word, so fewer than
    // five words reject the file without a look at the scan's count. DeriveFromRecords later picks
    // the property elements by entry 2.
    std::u16string strWords[5];
    ScanPattern(strRest, u"%[^,],%[^,],%[^,],%[^,],%[^)])",
                {&strWords[0], &strWords[1], &strWords[2], &strWords[3], &strWords[4]});
    for (int n = 0; n < 5; ++n)
        if (!ReadTruth(strWords[n], element.PropertyArray[n])) return false;
    return true;
}

// Takes the whole line, because the bracket that opens the first group is the last character of
// the key. "(1,2),(3,4)" gives the groups 1,2 and 3,4; PinEquivalences reads the numbers as pin
// numbers counted from 1.
bool ReadEquivalent2D(std::u16string_view line, CElectricElement& element) {
    Views vecGroups;
    if (!ReadBracketGroups(line, u'(', u')', vecGroups)) return false;
    for (std::u16string_view strGroup : vecGroups) {
        if (strGroup.empty()) return false;
        element.Equivalent2D.push_back(ReadIntegers(strGroup, u','));
    }
    return true;
}

// One level deeper than ReadEquivalent2D: "{1-2,3-4}" is one group with the pairs 1,2 and 3,4.
// Here too the first brace is part of the key, so the whole line is needed.
bool ReadEquivalent3D(std::u16string_view line, CElectricElement& element) {
    Views vecGroups, vecPieces;
    if (!ReadBracketGroups(line, u'{', u'}', vecGroups)) return false;
    for (std::u16string_view strGroup : vecGroups) {
        if (strGroup.empty()) return false;
        SplitByChar(strGroup, u',', vecPieces);
        std::vector<std::vector<std::int32_t>> vecPairs;
        for (std::u16string_view piece : vecPieces) {
            // Reset for each piece, so a half that does not read is 0 and not the number of the
            // piece before; a pair has two entries in any case.
            std::int32_t nFirst = 0, nSecond = 0;
            ScanPattern(piece, u"%d-%d", {&nFirst, &nSecond});
            vecPairs.push_back({nFirst, nSecond});
        }
        element.Equivalent3D.push_back(std::move(vecPairs));
    }
    return true;
}

// Groups of several Condition lines add up in the element, while the tail's truth is that of the
// latest line.
bool ReadConditionLine(std::u16string_view line, CElectricElement& element) {
    if (!ReadConditionTail(line, element.bConditionTail)) return false;
    std::vector<CConditionGroup> vecGroups;
    if (!ReadConditionGroups(line, vecGroups)) return false;
    for (CConditionGroup& group : vecGroups) element.Condition.push_back(std::move(group));
    return true;
}

// "EquipRelation  : " is gone from strRest.
void ReadEquipRelation(std::u16string_view strRest, CElectricElement& element) {
    Pieces vecParts;
    // Splitting "(1,2),(3,4)" at "),"  leaves "(1,2" and "(3,4)", so the loop strips an opening
    // bracket from each part and a closing one only where it is still there.
    SplitByText(std::u16string(strRest), u"),", vecParts);
    for (std::u16string& strPart : vecParts) {
        if (!strPart.empty() && strPart.front() == u'(') strPart.erase(0, 1);
        if (!strPart.empty() && strPart.back() == u')') strPart.pop_back();
        element.EquipRelation.push_back(ReadIntegers(strPart, u','));
    }
}

// "TTBoxPart:" is gone from strRest.
void ReadTTBoxPart(std::u16string_view strRest, CElectricElement& element) {
    std::u16string strWord;
    // "%s" ends at the first blank, so only the first word of the line counts: "1,2|3,4" gives the
    // lists 1,2 and 3,4.
    ScanPattern(strRest, u"%s", {&strWord});
    Views vecParts;
    SplitByChar(strWord, u'|', vecParts);
    for (std::u16string_view strPart : vecParts) {
        std::vector<std::int32_t> vecValues = ReadIntegers(strPart, u',');
        if (!vecValues.empty()) element.TTBoxPart.push_back(std::move(vecValues));
    }
}

// ---------------------------------------------------------------------------------------------
// The keys of the file's lines. No key begins another, so a line has at most one, and the
// first character picks the few rows to compare.

enum class ESchematicKey {
    Comment,
    TouchPointsBegin,
    LinesBegin,
    ElementsBegin,
    AbstractBegin,
    // Shared by the four end lines, since leaving a section is the same for each of them.
    SectionEnd,
    This,
    ConnectLine,
    ConnectObject,
    ConnectObjectType,
    PointArray,
    Special,
    EleName,
    EleTypeName,
    PlcFileName,
    TPointArrayRelate,
    PropertyArray,
    Equivalent2D,
    Equivalent3D,
    Condition,
    Animation,
    Pin,
    EquipRelation,
    ColAndRow,
    AbstractSize,
    AbstractEleName,
    TTBoxPart,
    Signal,
};

struct CSchematicKeyRow {
    std::u16string_view strKey;
    ESchematicKey eKey;
};

// A new key must not begin another or be begun by one, because KeyOf takes the first match.
// "EleName : " and "EleName:" pass, as they differ at the eighth character. Keys must not be empty
// and must start with an ASCII character, which KeyOf uses as an index.
constexpr CSchematicKeyRow kSchematicKeys[] = {
    {u"////", ESchematicKey::Comment},
    {u"<TouchPointArray_Begin>", ESchematicKey::TouchPointsBegin},
    {u"<ElectricLineArray_Begin>", ESchematicKey::LinesBegin},
    {u"<ElectricElementArray_Begin>", ESchematicKey::ElementsBegin},
    {u"<Abstract_Begin>", ESchematicKey::AbstractBegin},
    {u"<TouchPointArray_End>", ESchematicKey::SectionEnd},
    {u"<ElectricLineArray_End>", ESchematicKey::SectionEnd},
    {u"<ElectricElementArray_End>", ESchematicKey::SectionEnd},
    {u"<Abstract_End>", ESchematicKey::SectionEnd},
    {u"This : ", ESchematicKey::This},
    {u"PConnectLine : ", ESchematicKey::ConnectLine},
    {u"PConnectObject : ", ESchematicKey::ConnectObject},
    {u"NConnectObjectType : ", ESchematicKey::ConnectObjectType},
    {u"PointArray : ", ESchematicKey::PointArray},
    {u"BSpecial", ESchematicKey::Special},
    {u"EleName : ", ESchematicKey::EleName},
    {u"EleTypeName : ", ESchematicKey::EleTypeName},
    {u"PLCFileName : ", ESchematicKey::PlcFileName},
    {u"TPointArrayRelate : ", ESchematicKey::TPointArrayRelate},
    {u"PropertyArray : (", ESchematicKey::PropertyArray},
    {u"Equivalent2D : (", ESchematicKey::Equivalent2D},
    {u"Equivalent3D : {", ESchematicKey::Equivalent3D},
    {u"Condition : ", ESchematicKey::Condition},
    {u"{", ESchematicKey::Animation},
    {u"(", ESchematicKey::Pin},
    {u"EquipRelation  : ", ESchematicKey::EquipRelation},
    {u"ColAndRow : ", ESchematicKey::ColAndRow},
    {u"Abstract_Size : ", ESchematicKey::AbstractSize},
    {u"EleName:", ESchematicKey::AbstractEleName},
    {u"TTBoxPart:", ESchematicKey::TTBoxPart},
    {u"Signal:", ESchematicKey::Signal},
};

// The row of the line's key; null for a line that is not ours (the drawing tool's error and
// description blocks, among others).
const CSchematicKeyRow* KeyOf(std::u16string_view line) {
    // The rows by the first character of their key (all keys begin with ASCII).
    static const std::array<std::vector<const CSchematicKeyRow*>, 128> s_byFirst = [] {
        // Built once, on the first call. The stored pointers stay valid because the key table
        // lives as long as the program.
        std::array<std::vector<const CSchematicKeyRow*>, 128> byFirst;
        for (const CSchematicKeyRow& row : kSchematicKeys) byFirst[row.strKey[0]].push_back(&row);
        return byFirst;
    }();
    // Must come before the lookup: an empty line has no first character, and one from 128 up, such
    // as a Chinese character, would index past the array.
    if (line.empty() || line[0] >= s_byFirst.size()) return nullptr;
    for (const CSchematicKeyRow* pRow : s_byFirst[line[0]])
        if (StartsWith(line, pRow->strKey)) return pRow;
    return nullptr;
}

// The touch-point keys: each scans one number into its field, which is 0 when none reads.
struct CTouchPointIntKey {
    ESchematicKey eKey;
    // A member pointer lets one loop in ParseLine serve all rows of the table.
    std::int32_t CTouchPoint::*pField;
};
constexpr CTouchPointIntKey kTouchPointIntKeys[] = {
    {ESchematicKey::ConnectLine, &CTouchPoint::nConnectLineId},
    {ESchematicKey::ConnectObject, &CTouchPoint::nConnectObjectId},
    {ESchematicKey::ConnectObjectType, &CTouchPoint::NConnectObjectType},
};

}  // namespace

// The state of one parse: the section, the latest record of each kind and the ids read.
class CSchematicFileParser {
public:
    // Keeps a reference only, so the host must outlive the parser.
    explicit CSchematicFileParser(CSchematicHost& host) : m_host(host) {}

    // False when the line makes the file rejected.
    bool ParseLine(const std::u16string& line);
    // To be called after the last line, since an id may name a record that comes later in the
    // file.
    bool Resolve() { return m_host.ResolveSchematicIds(m_vecTouchPointIds, m_vecLineIds, m_vecElementIds); }

private:
    // Decides which kind of record a "This : " line creates; other keys go by the latest record
    // and not by the section.
    enum { SECTION_NONE, SECTION_TOUCHPOINTS, SECTION_LINES, SECTION_ELEMENTS, SECTION_ABSTRACT };

    void ParseThis(std::u16string_view strRest);
    bool ParseElementLine(ESchematicKey eKey, const std::u16string& line, std::u16string_view strRest);
    void ParseAbstractEleName(std::u16string_view strRest);
    void ParseSignal(std::u16string_view strRest);

    CSchematicHost& m_host;
    int m_nSection = SECTION_NONE;
    // The host owns the records. These stay null until the first record of their kind and are not
    // reset at a section's end.
    CTouchPoint* m_pTouchPoint = nullptr;
    CElectricLine* m_pLine = nullptr;
    CElectricElement* m_pElement = nullptr;
    // Parallel to the host's three record lists: entry i is the id of record i.
    // ResolveSchematicIds pairs them by position.
    std::vector<std::int32_t> m_vecTouchPointIds, m_vecLineIds, m_vecElementIds;
};

// Finds the line's key and hands the rest to its reader. Lines without a known key are accepted
// and skipped; only an element line that fails to read rejects the file.
bool CSchematicFileParser::ParseLine(const std::u16string& line) {
    const CSchematicKeyRow* pRow = KeyOf(line);
    if (!pRow) return true;
    // The text after the key; a scan pattern that repeats the key reads the same from here.
    std::u16string_view strRest = std::u16string_view(line).substr(pRow->strKey.size());
    switch (pRow->eKey) {
        case ESchematicKey::Comment:
        case ESchematicKey::AbstractSize:  // nothing to keep
            return true;
        case ESchematicKey::TouchPointsBegin:
            m_nSection = SECTION_TOUCHPOINTS;
            return true;
        case ESchematicKey::LinesBegin:
            m_nSection = SECTION_LINES;
            return true;
        case ESchematicKey::ElementsBegin:
            m_nSection = SECTION_ELEMENTS;
            return true;
        case ESchematicKey::AbstractBegin:
            m_nSection = SECTION_ABSTRACT;
            return true;
        case ESchematicKey::SectionEnd:
            m_nSection = SECTION_NONE;
            return true;
        case ESchematicKey::This:
            ParseThis(strRest);
            return true;
        case ESchematicKey::ConnectLine:
        case ESchematicKey::ConnectObject:
        case ESchematicKey::ConnectObjectType:
            if (m_pTouchPoint)
                for (const CTouchPointIntKey& key : kTouchPointIntKeys)
                    if (key.eKey == pRow->eKey) {
                        // ScanInt leaves its target alone on failure, so the field is cleared
                        // first; otherwise an unreadable repeat would keep the earlier number.
                        m_pTouchPoint->*key.pField = 0;
                        ScanInt(strRest, m_pTouchPoint->*key.pField);
                    }
            return true;
        case ESchematicKey::PointArray:
            if (m_pLine) {
                // Gets the whole line because AppendNumberList skips the key itself. A second line
                // of this kind appends to the ids of the first.
                AppendNumberList(line, pRow->strKey.size(), m_pLine->vecPointIds);
                // Null references keep the two lists the same length until ResolveSchematicIds
                // fills them in.
                m_pLine->PointArray.resize(m_pLine->vecPointIds.size(), nullptr);
            }
            return true;
        case ESchematicKey::AbstractEleName:
            ParseAbstractEleName(strRest);
            return true;
        case ESchematicKey::Signal:
            ParseSignal(strRest);
            return true;
        default:
            // Element keys that come before the first element are skipped without an error.
            return !m_pElement || ParseElementLine(pRow->eKey, line, strRest);
    }
}

void CSchematicFileParser::ParseThis(std::u16string_view strRest) {
    // Stays 0 when no number reads; the record is created all the same.
    std::int32_t nId = 0;
    ScanInt(strRest, nId);
    if (m_nSection == SECTION_TOUCHPOINTS) {
        m_pTouchPoint = m_host.NewTouchPoint();
        // Record and id are pushed together, in each branch, to keep their positions equal.
        m_host.vecTouchPoints.push_back(m_pTouchPoint);
        m_vecTouchPointIds.push_back(nId);
    } else if (m_nSection == SECTION_LINES) {
        m_pLine = m_host.NewLine();
        m_host.vecLines.push_back(m_pLine);
        m_vecLineIds.push_back(nId);
    } else if (m_nSection == SECTION_ELEMENTS) {
        m_pElement = m_host.NewElement();
        m_host.vecElements.push_back(m_pElement);
        m_vecElementIds.push_back(nId);
    }
}

// The keys of the latest element (there is one).
bool CSchematicFileParser::ParseElementLine(ESchematicKey eKey, const std::u16string& line,
                                            std::u16string_view strRest) {
    CElectricElement& element = *m_pElement;
    switch (eKey) {
        case ESchematicKey::Special:
            element.BSpecial = true;
            m_host.vecSpecialElements.push_back(&element);
            return true;
        case ESchematicKey::EleName:
            // A scan that finds no word leaves its target unchanged, so the old name has to go
            // first. The name ends at a blank, while the type and file names below take the rest
            // of the line, blanks included.
            element.EleName.clear();
            ScanPattern(strRest, u"%s", {&element.EleName});
            return true;
        case ESchematicKey::EleTypeName:
            element.EleTypeName = strRest;
            return true;
        case ESchematicKey::PlcFileName:
            element.PLCFileName = strRest;
            return true;
        case ESchematicKey::TPointArrayRelate:
            // 20 is the length of the key "TPointArrayRelate : ".
            AppendNumberList(line, 20, element.vecTPointIds);
            element.TPointArrayRelate.resize(element.vecTPointIds.size(), nullptr);
            return true;
        case ESchematicKey::PropertyArray:
            return ReadPropertyArray(strRest, element);
        case ESchematicKey::Equivalent2D:
            return ReadEquivalent2D(line, element);
        case ESchematicKey::Equivalent3D:
            return ReadEquivalent3D(line, element);
        case ESchematicKey::Condition:
            return ReadConditionLine(line, element);
        case ESchematicKey::Animation:
            return ReadAnimationLine(line, element);
        case ESchematicKey::Pin:
            return ReadPinLine(line, element);
        case ESchematicKey::EquipRelation:
            ReadEquipRelation(strRest, element);
            return true;
        case ESchematicKey::ColAndRow:
            // "3,4" gives column 3 and row 4. The flag is set even if fewer numbers read, and
            // those fields then keep their values.
            ScanPattern(strRest, u"%d,%d", {&element.nCol, &element.nRow});
            element.bColAndRow = true;
            return true;
        case ESchematicKey::TTBoxPart:
            ReadTTBoxPart(strRest, element);
            return true;
        default:
            return true;
    }
}

// Looks only among the elements read so far, so the element section has to come before this line
// for a name to be found.
void CSchematicFileParser::ParseAbstractEleName(std::u16string_view strRest) {
    CAbstractEntry entry;
    std::u16string strWord;
    ScanPattern(strRest, u"%s", {&strWord});
    for (CElectricElement* pCandidate : m_host.vecElements)
        if (pCandidate->EleName == strWord) {
            pCandidate->bAbstractRef = true;
            entry.pElement = pCandidate;
        }
    // Added even when no element matched, so that the Signal line that follows finds its own entry
    // and not the one before.
    m_host.vecAbstracts.push_back(std::move(entry));
}

void CSchematicFileParser::ParseSignal(std::u16string_view strRest) {
    if (m_host.vecAbstracts.empty()) return;
    CAbstractEntry& entry = m_host.vecAbstracts.back();
    std::int32_t nValues[3] = {0, 0, 0};
    // "5,12,1" sets all three fields. "5,12,7" sets the first two, since the third number counts
    // only as 0 or 1. When nothing reads, the result is below 1 and the entry stays as it was.
    int nRead = ScanPattern(strRest, u"%d,%d,%d", {&nValues[0], &nValues[1], &nValues[2]});
    if (nRead >= 1) entry.nSignal = nValues[0];
    if (nRead >= 2) entry.strSignal = FormatInt(nValues[1]);
    if (nRead >= 3 && (nValues[2] == 0 || nValues[2] == 1)) entry.bSignal = nValues[2] == 1;
}

// Turns vecFileLines into linked records. An empty file fails like a bad line, and LoadSchematic
// reports both as damaged. After a bad line the records read so far remain in the lists, with
// their ids not yet resolved.
bool CSchematicHost::ParseSchematic() {
    if (vecFileLines.empty()) return false;
    // The parser starts with empty id lists, so the record lists must start empty too, or ids and
    // records would no longer match by position.
    vecTouchPoints.clear();
    vecLines.clear();
    vecElements.clear();
    CSchematicFileParser parser(*this);
    for (const std::u16string& line : vecFileLines)
        if (!parser.ParseLine(line)) return false;
    return parser.Resolve();
}

namespace {

// Records by id, the first record of an id winning: an open-addressed table, since a schematic
// has tens of thousands of ids and a node per entry would cost more than the lookups.
template <class T>
class CIdTable {
public:
    CIdTable(const std::vector<T*>& vecRecords, const std::vector<std::int32_t>& vecIds) {
        const std::size_t n = std::min(vecRecords.size(), vecIds.size());
        // Sizes are powers of two, as the mask in SlotOf needs, and at least twice the number of
        // records: 10 records get 32 slots. The table is thus at most half full, and the probe in
        // SlotOf always meets a free slot.
        std::size_t nSlots = 16;
        while (nSlots < 2 * n) nSlots *= 2;
        m_vecSlots.assign(nSlots, CSlot{0, nullptr});
        for (std::size_t i = 0; i < n; ++i) {
            CSlot& slot = SlotOf(vecIds[i]);
            // A slot already taken is left alone, which is how the first record of a repeated id
            // wins.
            if (!slot.pRecord) slot = CSlot{vecIds[i], vecRecords[i]};
        }
    }
    // Null for an unknown id, as the search then ends on a free slot. The cast only lets it share
    // SlotOf with the constructor; nothing is written.
    T* Find(std::int32_t nId) const { return const_cast<CIdTable*>(this)->SlotOf(nId).pRecord; }

private:
    struct CSlot {
        std::int32_t nId;
        T* pRecord;  // null: free
    };
    // The slot that holds the id, or the free slot where it would go.
    CSlot& SlotOf(std::int32_t nId) {
        const std::size_t nMask = m_vecSlots.size() - 1;
        // The unsigned cast makes negative ids and the wrap of the product well defined. As the
        // multiplier is odd, ids that differ in the masked bits start at different slots. On a
        // collision the search goes to the next slot and wraps at the end.
        std::size_t i = (static_cast<std::uint32_t>(nId) * 0x9E3779B1u) & nMask;
        while (m_vecSlots[i].pRecord && m_vecSlots[i].nId != nId) i = (i + 1) & nMask;
        return m_vecSlots[i];
    }
    std::vector<CSlot> m_vecSlots;
};

}  // namespace

// Builds one table for each kind of record, then replaces the ids in touch points, lines and
// elements by pointers. An id that names no record gives null and is no error, so the result is
// always true.
bool CSchematicHost::ResolveSchematicIds(const std::vector<std::int32_t>& vecTouchPointIds,
                                         const std::vector<std::int32_t>& vecLineIds,
                                         const std::vector<std::int32_t>& vecElementIds) {
    const CIdTable<CTouchPoint> touchPoints(vecTouchPoints, vecTouchPointIds);
    const CIdTable<CElectricLine> lines(vecLines, vecLineIds);
    const CIdTable<CElectricElement> elements(vecElements, vecElementIds);

    for (CTouchPoint* pPoint : vecTouchPoints) {
        pPoint->PConnectLine = lines.Find(pPoint->nConnectLineId);
        // Line and element ids are separate number ranges, so the object type has to choose the
        // table before the id means anything.
        if (pPoint->NConnectObjectType == CONNECT_OBJECT_LINE)
            pPoint->PConnectObject = lines.Find(pPoint->nConnectObjectId);
        else if (pPoint->NConnectObjectType == CONNECT_OBJECT_ELEMENT)
            pPoint->PConnectObject = elements.Find(pPoint->nConnectObjectId);
        else
            pPoint->PConnectObject = nullptr;
    }
    for (CElectricLine* pLine : vecLines) {
        // Reset to nulls of the right length first, so each reference stands at the position of
        // its id.
        pLine->PointArray.assign(pLine->vecPointIds.size(), nullptr);
        for (std::size_t n = 0; n < pLine->vecPointIds.size(); ++n)
            pLine->PointArray[n] = touchPoints.Find(pLine->vecPointIds[n]);
    }
    for (CElectricElement* pElement : vecElements) {
        // Id 0 stays null without a lookup. The entry is kept because DeriveFromRecords takes
        // position j as pin j + 1; dropping empty places would shift the later pins.
        pElement->TPointArrayRelate.assign(pElement->vecTPointIds.size(), nullptr);
        for (std::size_t n = 0; n < pElement->vecTPointIds.size(); ++n)
            if (pElement->vecTPointIds[n] != 0)
                pElement->TPointArrayRelate[n] = touchPoints.Find(pElement->vecTPointIds[n]);
    }
    return true;
}
