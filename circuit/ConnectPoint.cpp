/*
 * Resolves pin references to pin records, gives them a text form and cuts texts into pieces.
 * Element indices count from 0 and pin numbers from 1; the index form of FindPin checks both, and
 * the CConnectPoint form forwards to it. The splitters empty out first and return false for an
 * empty text. The string form of SplitByChar cuts through the view form and then copies the
 * pieces.
 */
#include "circuit/ConnectPoint.h"

#include "circuit/SchematicRecords.h"
#include "platform/win/Numbers.h"

CConnectPoint::CConnectPoint(std::int32_t nIndex, std::int32_t nPin, const std::vector<CElectricElement*>& vecElements)
    : nEleIndex(nIndex), nPinNo(nPin) {
    // The caller promises a valid index; a bad one still must not read outside the list.
    if (nIndex >= 0 && static_cast<std::size_t>(nIndex) < vecElements.size() && vecElements[nIndex])
        strEleName = vecElements[nIndex]->EleName;
}

std::u16string CConnectPoint::ToText() const { return strEleName + u"_" + FormatInt(nPinNo); }

CElementPin* FindPin(const std::vector<CElectricElement*>& vecElements, std::int32_t nEleIndex, std::int32_t nPinNo) {
    if (nEleIndex < 0 || static_cast<std::size_t>(nEleIndex) >= vecElements.size()) return nullptr;
    CElectricElement* pElement = vecElements[nEleIndex];
    if (!pElement || nPinNo < 1 || static_cast<std::size_t>(nPinNo) > pElement->vecPins.size()) return nullptr;
    // Pin 1 is entry 0. The pointer leads into vecPins, so it must not be kept across a change
    // that moves its entries.
    return &pElement->vecPins[nPinNo - 1];
}

CElementPin* FindPin(const std::vector<CElectricElement*>& vecElements, const CConnectPoint& pt) {
    return FindPin(vecElements, pt.nEleIndex, pt.nPinNo);
}

bool SplitByChar(std::u16string_view text, char16_t ch, std::vector<std::u16string_view>& out) {
    out.clear();
    if (text.empty()) return false;
    std::size_t nStart = 0;
    for (;;) {
        std::size_t nPos = text.find(ch, nStart);
        if (nPos == std::u16string_view::npos) break;
        out.push_back(text.substr(nStart, nPos - nStart));
        nStart = nPos + 1;
    }
    // The rest after the last separator is a piece even when empty: "a,b," gives "a", "b" and "".
    out.push_back(text.substr(nStart));
    return true;
}

bool SplitByChar(std::u16string_view text, char16_t ch, std::vector<std::u16string>& out) {
    std::vector<std::u16string_view> vecViews;
    bool bResult = SplitByChar(text, ch, vecViews);
    // Built apart first: the text may be one of out's pieces.
    std::vector<std::u16string> vecPieces(vecViews.begin(), vecViews.end());
    out.swap(vecPieces);
    return bResult;
}

bool SplitByText(std::u16string text, const std::u16string& separator, std::vector<std::u16string>& out) {
    // text is a copy of its own, so clearing out cannot destroy it.
    out.clear();
    if (text.empty()) return false;
    // An empty separator would match at nStart again and again without advancing, so the whole
    // text becomes one piece.
    if (separator.empty()) {
        out.push_back(std::move(text));
        return true;
    }
    std::size_t nStart = 0;
    while (nStart < text.size()) {
        std::size_t nPos = text.find(separator, nStart);
        if (nPos == std::u16string::npos) break;
        out.push_back(text.substr(nStart, nPos - nStart));
        nStart = nPos + separator.size();
    }
    out.push_back(text.substr(nStart));
    return true;
}
