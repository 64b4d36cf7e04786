// The cable library the host passes in, row by row, and the choice of the wire to draw.
#include <iterator>

#include "platform/win/Numbers.h"
#include "wiring/ConnectionManage.h"

namespace {

// Element i of a row as a text; an element that is not a text counts as missing.
bool ReadTextItem(VARIANT* pRow, int nIndex, std::u16string& strOut) {
    ComVariant varItem;
    if (GetScriptArrayItem(pRow, nIndex, &varItem) != 0 || varItem.vt != VT_BSTR) return false;
    strOut = BstrToU16(varItem.bstrVal);
    return true;
}

// Reads elements 0 to n - 1 in order; false at the first one that cannot be read.
template <size_t N>
bool ReadTextRow(VARIANT* pRow, std::u16string (&astrItems)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (!ReadTextItem(pRow, static_cast<int>(i), astrItems[i])) return false;
    return true;
}

int DecimalOf(const std::u16string& strText) { return WcsToL(strText, nullptr, 10); }

}  // namespace

void CConnectionManage::PutCableLib(VARIANT varRow) {
    std::u16string astrItems[10];
    if (!ReadTextRow(&varRow, astrItems)) return;
    CCableLibItem item;
    item.nId = DecimalOf(astrItems[0]);
    item.strName = astrItems[1];
    item.strColor = astrItems[2];
    ColorFromName(item.strColor, item.p3Color);
    item.strItem3 = astrItems[3];
    item.strSize = astrItems[4];
    item.strItem5 = astrItems[5];
    item.strItem6 = astrItems[6];
    item.strItem7 = astrItems[7];
    item.strItem8 = astrItems[8];
    item.nItem9 = DecimalOf(astrItems[9]);
    mapCableLib.emplace(item.nId, std::move(item));
}

void CConnectionManage::PutCableSubLib(VARIANT varRow) {
    std::u16string astrItems[5];
    if (!ReadTextRow(&varRow, astrItems)) return;
    CCableCoreItem core;
    core.nId = DecimalOf(astrItems[0]);
    core.strName = astrItems[1];
    core.strColor = astrItems[2];
    ColorFromName(core.strColor, core.p3Color);
    core.nCableId = DecimalOf(astrItems[3]);
    core.nSide = DecimalOf(astrItems[4]);
    mmapCableCores.emplace(core.nCableId, core);
    mapCoreCable.emplace(core.nId, core.nCableId);
    mapCoreItems.emplace(core.nId, core);
}

void CConnectionManage::SelectLine(int nId) {
    auto itCable = mapCableLib.find(nId);
    if (itCable == mapCableLib.end()) return;
    auto [itFirst, itEnd] = mmapCableCores.equal_range(nId);
    if (itFirst == itEnd) return;
    const CCableLibItem& cable = itCable->second;
    float fRadius = 0;
    RadiusFromSpec(cable.strSize, fRadius);

    if (std::next(itFirst) == itEnd) {
        const CCableCoreItem& core = itFirst->second;
        lineTemplate.fRadius = fRadius;
        lineTemplate.p3Color = cable.p3Color;
        lineTemplate.strLineName = FormatInt(core.nId);
        lineTemplate.nId = core.nId;
        return;
    }

    // A cable of several cores: prepared, and drawn by nothing (cables come from saved files).
    CCableData prepared;
    prepared.lineMain.fRadius = static_cast<float>(fRadius * 1.5);
    prepared.lineMain.p3Color = cable.p3Color;
    prepared.lineMain.strLineName = FormatInt(cable.nId);
    prepared.lineMain.nId = cable.nId;
    const bool bBothEnds = itFirst->second.nSide == 0;
    for (auto it = itFirst; it != itEnd; ++it) {
        const CCableCoreItem& core = it->second;
        CLineData line;
        line.fRadius = fRadius;
        line.p3Color = core.p3Color;
        line.strLineName = FormatInt(core.nId);
        line.nId = core.nId;
        if (bBothEnds || core.nSide == 1) prepared.vecSub1.push_back(line);
        if (bBothEnds || core.nSide != 1) prepared.vecSub2.push_back(line);
    }
    prepared.nNumCountB = static_cast<int>(prepared.vecSub1.size());
    prepared.nNumCountE = static_cast<int>(prepared.vecSub2.size());
    cableTemplate = std::move(prepared);
}
