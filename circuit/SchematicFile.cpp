// The schematic file's line-by-line parse and the replacement of its ids by references.
#include <string_view>
#include <unordered_map>

#include "circuit/ScanPattern.h"
#include "circuit/SchematicHost.h"
#include "platform/win/Numbers.h"

using namespace std::string_view_literals;

namespace {

using Pieces = std::vector<std::u16string>;

bool StartsWith(std::u16string_view text, std::u16string_view key) { return text.substr(0, key.size()) == key; }

// "true" or "false" exactly.
bool ReadTruth(const std::u16string& word, bool& bValue) {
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

std::u16string Rest(const std::u16string& text, std::size_t nFrom) {
    return nFrom < text.size() ? text.substr(nFrom) : std::u16string();
}

char16_t FirstUnit(const std::u16string& text) { return text.empty() ? u'\0' : text[0]; }

// Ids of a number list: the key and the opening bracket dropped, the closing bracket dropped,
// pieces read with "%d" into a running value that each piece appends.
std::vector<std::int32_t> ReadNumberList(const std::u16string& line, std::size_t nKeyLength) {
    std::u16string text = Rest(line, nKeyLength + 1);
    if (!text.empty()) text.pop_back();
    std::vector<std::int32_t> vecIds;
    std::int32_t nValue = 0;
    std::size_t nStart = 0;
    for (;;) {
        std::size_t nPos = text.find(u',', nStart);
        std::u16string_view piece = std::u16string_view(text).substr(
            nStart, nPos == std::u16string::npos ? std::u16string::npos : nPos - nStart);
        ScanPattern(piece, u"%d", {&nValue});
        vecIds.push_back(nValue);
        if (nPos == std::u16string::npos) break;
        nStart = nPos + 1;
    }
    return vecIds;
}

// Bracketed groups: the texts between matching brackets, scanned from the first character. False
// when a group opens inside another or a bracket closes with none open; a group still open at the
// end is dropped.
bool ReadBracketGroups(const std::u16string& text, char16_t chOpen, char16_t chClose, Pieces& vecGroups) {
    vecGroups.clear();
    int nOpened = 0, nClosed = 0;
    std::u16string strGroup;
    for (char16_t ch : text) {
        if (ch == chOpen) {
            if (nOpened != nClosed) return false;
            strGroup.clear();
            ++nOpened;
        } else if (ch == chClose) {
            ++nClosed;
            if (nClosed != nOpened) return false;
            vecGroups.push_back(strGroup);
        } else if (nOpened > 0) {
            strGroup += ch;
        }
    }
    return true;
}

std::vector<std::int32_t> ReadIntegers(const std::u16string& text, char16_t chSeparator) {
    Pieces vecPieces;
    SplitByChar(text, chSeparator, vecPieces);
    std::vector<std::int32_t> vecValues;
    vecValues.reserve(vecPieces.size());
    for (const std::u16string& piece : vecPieces) vecValues.push_back(AtoI(piece));
    return vecValues;
}

// Condition groups of a Condition or animation line: items "%d_%s", the last piece the truth.
bool ReadConditionGroups(const std::u16string& text, std::vector<CConditionGroup>& vecConditions) {
    vecConditions.clear();
    Pieces vecGroups;
    if (!ReadBracketGroups(text, u'(', u')', vecGroups)) return false;
    for (const std::u16string& strGroup : vecGroups) {
        Pieces vecPieces;
        if (!SplitByChar(strGroup, u',', vecPieces)) return false;
        CConditionGroup group;
        if (!ReadTruth(vecPieces.back(), group.bValue)) return false;
        for (std::size_t n = 0; n + 1 < vecPieces.size(); ++n) {
            CConditionItem item;
            std::u16string strWord;
            ScanPattern(vecPieces[n], u"%d_%s", {&item.nNo, &strWord});
            item.chCode = FirstUnit(strWord);
            group.vecItems.push_back(item);
        }
        vecConditions.push_back(std::move(group));
    }
    return true;
}

// The last five characters: ",true" gives 1, "false" 0.
bool ReadConditionTail(const std::u16string& text, bool& bValue) {
    if (text.size() < 5) return false;
    std::u16string_view tail = std::u16string_view(text).substr(text.size() - 5);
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

bool ReadPinLine(const std::u16string& line, CElectricElement& element) {
    CElementPin pin;
    std::u16string text = Rest(line, 1);
    std::size_t nHeadEnd = text.find(u"),true");
    if (nHeadEnd == std::u16string::npos) nHeadEnd = text.find(u"),false");
    if (nHeadEnd == std::u16string::npos) return false;
    std::u16string strHead = text.substr(0, nHeadEnd);
    std::u16string strRest = Rest(text, nHeadEnd + 2);

    std::u16string strMiddle = strRest;
    std::u16string strTexts;
    std::size_t nTexts = strRest.find(u",(true");
    if (nTexts != std::u16string::npos) {
        strMiddle = strRest.substr(0, nTexts);
        strTexts = Rest(strRest, nTexts + 7);
    }

    Pieces vecHead;
    SplitByChar(strHead, u',', vecHead);
    if (vecHead.size() < 7) return false;
    pin.nPinNo = AtoI(vecHead[0]);
    pin.strText1 = vecHead[1];
    pin.strText2 = vecHead[2];
    pin.strText3 = vecHead[3];
    pin.nValueA = AtoI(vecHead[4]);
    pin.strText5 = vecHead[5];
    pin.strText6 = vecHead[6];
    if (vecHead.size() >= 8) pin.nNeedLineId = AtoI(vecHead[7]);

    Pieces vecMiddle;
    SplitByChar(strMiddle, u',', vecMiddle);
    if (vecMiddle.size() < 4) return false;
    pin.nValueB = AtoI(vecMiddle[3]);
    if (!ReadTruth(vecMiddle[0], pin.bFlagA) || !ReadTruth(vecMiddle[1], pin.bFlagB)) return false;

    const std::u16string& strSubPins = vecMiddle[2];
    if (strSubPins.empty()) {
        pin.bHasSubPins = false;
        pin.bValueB = pin.nValueB > 0;
    } else {
        pin.bHasSubPins = true;
        pin.bValueB = pin.nValueB != 0;
        Pieces vecItems;
        SplitByChar(strSubPins, u'@', vecItems);
        for (const std::u16string& strItem : vecItems) {
            Pieces vecParts;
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
    }

    if (!strTexts.empty()) {
        strTexts.pop_back();
        SplitByChar(strTexts, u',', pin.vecTexts);
        pin.bHasTexts = true;
    }
    element.vecPins.push_back(std::move(pin));
    return true;
}

bool ReadAnimationLine(const std::u16string& line, CElectricElement& element) {
    CElementAnimation anim;
    std::size_t nBrace = line.find(u'}');
    if (nBrace == std::u16string::npos) return false;
    std::u16string strCondition = line.substr(0, nBrace + 1);
    std::u16string strTail = Rest(line, nBrace + 2);

    Pieces vecTail;
    SplitByChar(strTail, u',', vecTail);
    if (vecTail.size() < 4) return false;
    anim.nIndex = AtoI(vecTail[0]);
    anim.strAnimName = vecTail[1];
    if (!ReadTruth(vecTail[2], anim.bFlag)) return false;
    anim.strText = vecTail[3];
    anim.bHasText = !anim.strText.empty();

    // Without its braces.
    strCondition = strCondition.size() >= 2 ? strCondition.substr(1, strCondition.size() - 2) : std::u16string();
    if (!ReadConditionTail(strCondition, anim.bCondition)) return false;
    if (!ReadConditionGroups(strCondition, anim.vecConditions)) return false;
    element.vecAnimations.push_back(std::move(anim));
    return true;
}

}  // namespace

bool CSchematicHost::ParseSchematic() {
    if (vecFileLines.empty()) return false;
    vecTouchPoints.clear();
    vecLines.clear();
    vecElements.clear();

    enum {
        SECTION_NONE,
        SECTION_TOUCHPOINTS,
        SECTION_LINES,
        SECTION_ELEMENTS,
        SECTION_ABSTRACT
    } nSection = SECTION_NONE;
    CTouchPoint* pTouchPoint = nullptr;
    CElectricLine* pLine = nullptr;
    CElectricElement* pElement = nullptr;
    std::vector<std::int32_t> vecTouchPointIds, vecLineIds, vecElementIds;

    for (const std::u16string& line : vecFileLines) {
        if (StartsWith(line, u"////"sv)) continue;
        if (StartsWith(line, u"<TouchPointArray_Begin>"sv)) {
            nSection = SECTION_TOUCHPOINTS;
        } else if (StartsWith(line, u"<ElectricLineArray_Begin>"sv)) {
            nSection = SECTION_LINES;
        } else if (StartsWith(line, u"<ElectricElementArray_Begin>"sv)) {
            nSection = SECTION_ELEMENTS;
        } else if (StartsWith(line, u"<Abstract_Begin>"sv)) {
            nSection = SECTION_ABSTRACT;
        } else if (StartsWith(line, u"<TouchPointArray_End>"sv) || StartsWith(line, u"<ElectricLineArray_End>"sv) ||
                   StartsWith(line, u"<ElectricElementArray_End>"sv) || StartsWith(line, u"<Abstract_End>"sv)) {
            nSection = SECTION_NONE;
        } else if (StartsWith(line, u"This : "sv)) {
            std::int32_t nId = 0;
            ScanPattern(line, u"This : %d", {&nId});
            if (nSection == SECTION_TOUCHPOINTS) {
                pTouchPoint = NewTouchPoint();
                vecTouchPoints.push_back(pTouchPoint);
                vecTouchPointIds.push_back(nId);
            } else if (nSection == SECTION_LINES) {
                pLine = NewLine();
                vecLines.push_back(pLine);
                vecLineIds.push_back(nId);
            } else if (nSection == SECTION_ELEMENTS) {
                pElement = NewElement();
                vecElements.push_back(pElement);
                vecElementIds.push_back(nId);
            }
        } else if (StartsWith(line, u"PConnectLine : "sv)) {
            if (pTouchPoint) {
                pTouchPoint->nConnectLineId = 0;
                ScanPattern(line, u"PConnectLine : %d", {&pTouchPoint->nConnectLineId});
            }
        } else if (StartsWith(line, u"PConnectObject : "sv)) {
            if (pTouchPoint) {
                pTouchPoint->nConnectObjectId = 0;
                ScanPattern(line, u"PConnectObject : %d", {&pTouchPoint->nConnectObjectId});
            }
        } else if (StartsWith(line, u"NConnectObjectType : "sv)) {
            if (pTouchPoint) {
                pTouchPoint->NConnectObjectType = 0;
                ScanPattern(line, u"NConnectObjectType : %d", {&pTouchPoint->NConnectObjectType});
            }
        } else if (StartsWith(line, u"PointArray : "sv)) {
            if (pLine) {
                std::vector<std::int32_t> vecIds = ReadNumberList(line, 13);
                pLine->vecPointIds.insert(pLine->vecPointIds.end(), vecIds.begin(), vecIds.end());
                pLine->PointArray.resize(pLine->vecPointIds.size(), nullptr);
            }
        } else if (StartsWith(line, u"BSpecial"sv)) {
            if (pElement) {
                pElement->BSpecial = true;
                vecSpecialElements.push_back(pElement);
            }
        } else if (StartsWith(line, u"EleName : "sv)) {
            if (pElement) {
                pElement->EleName.clear();
                ScanPattern(line, u"EleName : %s", {&pElement->EleName});
            }
        } else if (StartsWith(line, u"EleTypeName : "sv)) {
            if (pElement) pElement->EleTypeName = Rest(line, 14);
        } else if (StartsWith(line, u"PLCFileName : "sv)) {
            if (pElement) pElement->PLCFileName = Rest(line, 14);
        } else if (StartsWith(line, u"TPointArrayRelate : "sv)) {
            if (pElement) {
                std::vector<std::int32_t> vecIds = ReadNumberList(line, 20);
                pElement->vecTPointIds.insert(pElement->vecTPointIds.end(), vecIds.begin(), vecIds.end());
                pElement->TPointArrayRelate.resize(pElement->vecTPointIds.size(), nullptr);
            }
        } else if (StartsWith(line, u"PropertyArray : ("sv)) {
            if (pElement) {
                std::u16string strWords[5];
                ScanPattern(line, u"PropertyArray : (%[^,],%[^,],%[^,],%[^,],%[^)])",
                            {&strWords[0], &strWords[1], &strWords[2], &strWords[3], &strWords[4]});
                for (int n = 0; n < 5; ++n)
                    if (!ReadTruth(strWords[n], pElement->PropertyArray[n])) return false;
            }
        } else if (StartsWith(line, u"Equivalent2D : ("sv)) {
            if (pElement) {
                Pieces vecGroups;
                if (!ReadBracketGroups(line, u'(', u')', vecGroups)) return false;
                for (const std::u16string& strGroup : vecGroups) {
                    if (strGroup.empty()) return false;
                    pElement->Equivalent2D.push_back(ReadIntegers(strGroup, u','));
                }
            }
        } else if (StartsWith(line, u"Equivalent3D : {"sv)) {
            if (pElement) {
                Pieces vecGroups;
                if (!ReadBracketGroups(line, u'{', u'}', vecGroups)) return false;
                for (const std::u16string& strGroup : vecGroups) {
                    if (strGroup.empty()) return false;
                    Pieces vecPieces;
                    SplitByChar(strGroup, u',', vecPieces);
                    std::vector<std::vector<std::int32_t>> vecPairs;
                    for (const std::u16string& piece : vecPieces) {
                        std::int32_t nFirst = 0, nSecond = 0;
                        ScanPattern(piece, u"%d-%d", {&nFirst, &nSecond});
                        vecPairs.push_back({nFirst, nSecond});
                    }
                    pElement->Equivalent3D.push_back(std::move(vecPairs));
                }
            }
        } else if (StartsWith(line, u"Condition : "sv)) {
            if (pElement) {
                if (!ReadConditionTail(line, pElement->bConditionTail)) return false;
                std::vector<CConditionGroup> vecGroups;
                if (!ReadConditionGroups(line, vecGroups)) return false;
                for (CConditionGroup& group : vecGroups) pElement->Condition.push_back(std::move(group));
            }
        } else if (StartsWith(line, u"{"sv)) {
            if (pElement && !ReadAnimationLine(line, *pElement)) return false;
        } else if (StartsWith(line, u"("sv)) {
            if (pElement && !ReadPinLine(line, *pElement)) return false;
        } else if (StartsWith(line, u"EquipRelation  : "sv)) {
            if (pElement) {
                Pieces vecParts;
                SplitByText(Rest(line, 17), u"),", vecParts);
                for (std::u16string& strPart : vecParts) {
                    if (!strPart.empty() && strPart.front() == u'(') strPart.erase(0, 1);
                    if (!strPart.empty() && strPart.back() == u')') strPart.pop_back();
                    pElement->EquipRelation.push_back(ReadIntegers(strPart, u','));
                }
            }
        } else if (StartsWith(line, u"ColAndRow : "sv)) {
            if (pElement) {
                ScanPattern(line, u"ColAndRow : %d,%d", {&pElement->nCol, &pElement->nRow});
                pElement->bColAndRow = true;
            }
        } else if (StartsWith(line, u"Abstract_Size : "sv)) {
            // nothing to keep
        } else if (StartsWith(line, u"EleName:"sv)) {
            CAbstractEntry entry;
            std::u16string strWord;
            ScanPattern(line, u"EleName:%s", {&strWord});
            for (CElectricElement* pCandidate : vecElements)
                if (pCandidate->EleName == strWord) {
                    pCandidate->bAbstractRef = true;
                    entry.pElement = pCandidate;
                }
            vecAbstracts.push_back(std::move(entry));
        } else if (StartsWith(line, u"TTBoxPart:"sv)) {
            if (pElement) {
                std::u16string strWord;
                ScanPattern(line, u"TTBoxPart:%s", {&strWord});
                Pieces vecParts;
                SplitByChar(strWord, u'|', vecParts);
                for (const std::u16string& strPart : vecParts) {
                    std::vector<std::int32_t> vecValues = ReadIntegers(strPart, u',');
                    if (!vecValues.empty()) pElement->TTBoxPart.push_back(std::move(vecValues));
                }
            }
        } else if (StartsWith(line, u"Signal:"sv)) {
            if (!vecAbstracts.empty()) {
                CAbstractEntry& entry = vecAbstracts.back();
                std::int32_t nValues[3] = {0, 0, 0};
                int nRead = ScanPattern(line, u"Signal:%d,%d,%d", {&nValues[0], &nValues[1], &nValues[2]});
                if (nRead >= 1) entry.nSignal = nValues[0];
                if (nRead >= 2) entry.strSignal = FormatInt(nValues[1]);
                if (nRead >= 3 && (nValues[2] == 0 || nValues[2] == 1)) entry.bSignal = nValues[2] == 1;
            }
        }
        // Any other line, the drawing tool's error and description blocks included, is not ours.
    }
    return ResolveSchematicIds(vecTouchPointIds, vecLineIds, vecElementIds);
}

bool CSchematicHost::ResolveSchematicIds(const std::vector<std::int32_t>& vecTouchPointIds,
                                         const std::vector<std::int32_t>& vecLineIds,
                                         const std::vector<std::int32_t>& vecElementIds) {
    // The first record of an id wins.
    std::unordered_map<std::int32_t, CTouchPoint*> mapTouchPoints;
    std::unordered_map<std::int32_t, CElectricLine*> mapLines;
    std::unordered_map<std::int32_t, CElectricElement*> mapElements;
    for (std::size_t n = 0; n < vecTouchPoints.size() && n < vecTouchPointIds.size(); ++n)
        mapTouchPoints.try_emplace(vecTouchPointIds[n], vecTouchPoints[n]);
    for (std::size_t n = 0; n < vecLines.size() && n < vecLineIds.size(); ++n)
        mapLines.try_emplace(vecLineIds[n], vecLines[n]);
    for (std::size_t n = 0; n < vecElements.size() && n < vecElementIds.size(); ++n)
        mapElements.try_emplace(vecElementIds[n], vecElements[n]);

    auto Lookup = [](const auto& map, std::int32_t nId) -> decltype(map.begin()->second) {
        auto it = map.find(nId);
        return it == map.end() ? nullptr : it->second;
    };

    for (CTouchPoint* pPoint : vecTouchPoints) {
        pPoint->PConnectLine = Lookup(mapLines, pPoint->nConnectLineId);
        if (pPoint->NConnectObjectType == CONNECT_OBJECT_LINE)
            pPoint->PConnectObject = Lookup(mapLines, pPoint->nConnectObjectId);
        else if (pPoint->NConnectObjectType == CONNECT_OBJECT_ELEMENT)
            pPoint->PConnectObject = Lookup(mapElements, pPoint->nConnectObjectId);
        else
            pPoint->PConnectObject = nullptr;
    }
    for (CElectricLine* pLine : vecLines) {
        pLine->PointArray.assign(pLine->vecPointIds.size(), nullptr);
        for (std::size_t n = 0; n < pLine->vecPointIds.size(); ++n)
            pLine->PointArray[n] = Lookup(mapTouchPoints, pLine->vecPointIds[n]);
    }
    for (CElectricElement* pElement : vecElements) {
        pElement->TPointArrayRelate.assign(pElement->vecTPointIds.size(), nullptr);
        for (std::size_t n = 0; n < pElement->vecTPointIds.size(); ++n)
            if (pElement->vecTPointIds[n] != 0)
                pElement->TPointArrayRelate[n] = Lookup(mapTouchPoints, pElement->vecTPointIds[n]);
    }
    return true;
}
