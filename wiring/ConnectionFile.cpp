// The connection file: one line per wire, then one block per cable, in the ANSI code page with
// CR LF line ends and numbers in the classic locale ("%f", atoi, atof), so a file reads back
// the same under any process locale.
//
// Choices of the reader:
// - A line with fewer than six field pairs (the assembly file's own lines, an empty line, a
//   damaged record) is skipped, and so is a record with an empty name and no track, which
//   older readers made of such lines and wrote back on every save.
// - A cable block is taken only whole: one that the end of the file cuts short, or whose main
//   record is damaged, is dropped. A block marker where a core record should stand shows a
//   damaged block: it is dropped and reading goes on at that marker, so a following block or
//   wire survives. Damaged core records are skipped, and the core counts are clamped to the
//   core lists.
// - A colour or track point that lacks its commas reads 0 for the missing numbers.
#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_set>

#include "platform/win/Numbers.h"
#include "platform/win/Text.h"
#include "platform/win/UserInterface.h"
#include "wiring/ConnectionManage.h"

namespace {

constexpr std::u16string_view CABLE_BEGIN = u"CableBegin:";
constexpr std::u16string_view CABLE_SUB1_END = u"CableSub1End";
constexpr std::u16string_view CABLE_COUNT_B = u"nNumCountB:";
constexpr std::u16string_view CABLE_COUNT_E = u"nNumCountE:";
constexpr std::u16string_view CABLE_END = u"CableEnd";
constexpr std::size_t FIELD_PAIRS_MIN = 6;

const char16_t* const LOAD_DONE_TEXT = u"加载成功！";
const char16_t* const LOAD_FAILED_TEXT = u"加载失败！";

bool IsBlockMarker(std::u16string_view strLine) {
    return strLine == CABLE_BEGIN || strLine == CABLE_SUB1_END || strLine == CABLE_COUNT_B ||
           strLine == CABLE_COUNT_E || strLine == CABLE_END;
}

void AppendVec3(std::u16string& strOut, const CPoint3& p3) {
    strOut += FormatFixed(p3[0]);
    strOut += u',';
    strOut += FormatFixed(p3[1]);
    strOut += u',';
    strOut += FormatFixed(p3[2]);
}

std::u16string_view FieldText(std::u16string_view strText, std::size_t nColon, std::size_t nSemicolon) {
    if (nSemicolon <= nColon) return {};
    return strText.substr(nColon + 1, nSemicolon - nColon - 1);
}

// The core records up to the line strEnd. False when the lines end first or another marker
// stands in their place; nPos is then left on that line (or at the end).
bool ParseCoreRecords(const std::vector<std::u16string>& vecLines, std::size_t& nPos, std::u16string_view strEnd,
                      std::vector<CLineData>& vecCores) {
    for (; nPos < vecLines.size(); ++nPos) {
        const std::u16string& strLine = vecLines[nPos];
        if (strLine == strEnd) {
            ++nPos;
            return true;
        }
        if (IsBlockMarker(strLine)) return false;
        CLineData core;
        if (ParseLineRecord(strLine, core)) vecCores.push_back(std::move(core));
    }
    return false;
}

std::int32_t ClampCount(std::int32_t nCount, std::size_t nCores) {
    if (nCount < 0) return 0;
    return static_cast<std::size_t>(nCount) > nCores ? static_cast<std::int32_t>(nCores) : nCount;
}

// A record older readers made of a line they could not parse.
bool IsLeftoverRecord(const CLineData& line) { return line.strLineName.empty() && line.vecTrackPos.empty(); }

// Removes the named node from the root. A name that is no longer in the scene counts as
// removed; false only when a node of that name stays.
bool RemoveRootNode(IVrmlNodeCollection* pRoot, const std::u16string& strName) {
    ComVariant varName(strName);
    if (SUCCEEDED(pRoot->Remove(varName))) return true;
    ComPtr<IVrmlNode> pLeft;
    return FAILED(pRoot->Item(varName, pLeft.ReleaseAndGetAddressOf())) || !pLeft;
}

}  // namespace

std::u16string FormatLineRecord(const CLineData& line) {
    std::u16string strOut;
    strOut.reserve(96 + line.strLineName.size() + line.strObject1.size() + line.strObject2.size() +
                   40 * line.vecTrackPos.size());
    strOut += u"strLineName:";
    strOut += line.strLineName;
    strOut += u";strObject1:";
    strOut += line.strObject1;
    strOut += u";strObject2:";
    strOut += line.strObject2;
    strOut += u";nId:";
    strOut += FormatInt(line.nId);
    strOut += u";fRadius:";
    strOut += FormatFixed(line.fRadius);
    strOut += u";p3Color:";
    AppendVec3(strOut, line.p3Color);
    strOut += u";vecTrackPos";
    for (const CPoint3& p3 : line.vecTrackPos) {
        strOut += u':';
        AppendVec3(strOut, p3);
        strOut += u';';
    }
    return strOut;
}

std::u16string FormatCableBlock(const CCableData& cable) {
    std::u16string strOut(CABLE_BEGIN);
    strOut += u'\n';
    strOut += FormatLineRecord(cable.lineMain);
    strOut += u'\n';
    for (const CLineData& core : cable.vecSub1) {
        strOut += FormatLineRecord(core);
        strOut += u'\n';
    }
    strOut += CABLE_SUB1_END;
    strOut += u'\n';
    for (const CLineData& core : cable.vecSub2) {
        strOut += FormatLineRecord(core);
        strOut += u'\n';
    }
    strOut += CABLE_COUNT_B;
    strOut += u'\n';
    strOut += FormatInt(cable.nNumCountB);
    strOut += u'\n';
    strOut += CABLE_COUNT_E;
    strOut += u'\n';
    strOut += FormatInt(cable.nNumCountE);
    strOut += u'\n';
    strOut += CABLE_END;
    return strOut;
}

bool WriteConnectionFile(const std::list<CLineData>& listWires, const std::list<CCableData>& listCables,
                         const std::u16string& strPath, bool bAppend) {
    std::vector<std::u16string> vecTexts;
    vecTexts.reserve(listWires.size() + listCables.size());
    for (const CLineData& wire : listWires) vecTexts.push_back(FormatLineRecord(wire));
    for (const CCableData& cable : listCables) vecTexts.push_back(FormatCableBlock(cable));
    CTextFileWriter writer(strPath, TextEncoding::Ansi, bAppend);
    if (!writer.IsOpen()) return false;
    for (const std::u16string& strText : vecTexts) writer.WriteLine(strText);
    return writer.Close();
}

void ListFieldDelimiters(std::u16string_view strText, std::vector<std::size_t>& vecColons,
                         std::vector<std::size_t>& vecSemicolons) {
    vecColons.clear();
    vecSemicolons.clear();
    // One pass for both: the k-th colon pairs with the k-th semicolon, wherever each stands.
    for (std::size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] == u':') {
            vecColons.push_back(i);
        } else if (strText[i] == u';') {
            vecSemicolons.push_back(i);
        }
    }
    const std::size_t nPairs = std::min(vecColons.size(), vecSemicolons.size());
    vecColons.resize(nPairs);
    vecSemicolons.resize(nPairs);
}

CPoint3 ParseVec3(std::u16string_view strText) {
    CPoint3 p3{0, 0, 0};
    std::size_t nFrom = 0;
    for (int i = 0; i < 3 && nFrom <= strText.size(); ++i) {
        const std::size_t nComma = i < 2 ? strText.find(u',', nFrom) : std::u16string_view::npos;
        const std::size_t nTo = nComma == std::u16string_view::npos ? strText.size() : nComma;
        p3[i] = static_cast<float>(AtoF(strText.substr(nFrom, nTo - nFrom)));
        if (nComma == std::u16string_view::npos) break;
        nFrom = nComma + 1;
    }
    return p3;
}

bool ParseLineRecord(std::u16string_view strText, CLineData& line) {
    line = CLineData();
    // Reused between calls: a file holds many records and this is the reader's inner loop.
    thread_local std::vector<std::size_t> vecColons;
    thread_local std::vector<std::size_t> vecSemicolons;
    ListFieldDelimiters(strText, vecColons, vecSemicolons);
    const std::size_t nPairs = vecColons.size();
    if (nPairs < FIELD_PAIRS_MIN) return false;
    auto field = [&](std::size_t k) { return FieldText(strText, vecColons[k], vecSemicolons[k]); };
    line.strLineName = field(0);
    line.strObject1 = field(1);
    line.strObject2 = field(2);
    line.nId = AtoI(field(3));
    line.fRadius = static_cast<float>(AtoF(field(4)));
    line.p3Color = ParseVec3(field(5));
    line.vecTrackPos.reserve(nPairs - FIELD_PAIRS_MIN);
    for (std::size_t k = FIELD_PAIRS_MIN; k < nPairs; ++k) line.vecTrackPos.push_back(ParseVec3(field(k)));
    return true;
}

bool ParseCableBlock(const std::vector<std::u16string>& vecLines, std::size_t& nPos, CCableData& cable) {
    cable = CCableData();
    ++nPos;  // the "CableBegin:" line
    if (nPos >= vecLines.size()) return false;
    if (IsBlockMarker(vecLines[nPos])) return false;
    const bool bMainRead = ParseLineRecord(vecLines[nPos], cable.lineMain);
    ++nPos;
    if (!ParseCoreRecords(vecLines, nPos, CABLE_SUB1_END, cable.vecSub1)) return false;
    if (!ParseCoreRecords(vecLines, nPos, CABLE_COUNT_B, cable.vecSub2)) return false;
    // The count, the "nNumCountE:" line (not compared) and the other count; a block that
    // begins in their place ends this one.
    for (std::size_t i = 0; i < 3; ++i) {
        if (nPos + i >= vecLines.size() || vecLines[nPos + i] == CABLE_BEGIN) {
            nPos += i;
            return false;
        }
    }
    cable.nNumCountB = ClampCount(AtoI(vecLines[nPos]), cable.vecSub1.size());
    cable.nNumCountE = ClampCount(AtoI(vecLines[nPos + 2]), cable.vecSub2.size());
    nPos += 3;
    return bMainRead;
}

bool IsLineNameUsed(const std::list<CLineData>& listWires, const std::list<CCableData>& listCables,
                    const std::u16string& strName) {
    for (const CLineData& wire : listWires)
        if (wire.strLineName == strName) return true;
    for (const CCableData& cable : listCables)
        if (cable.lineMain.strLineName == strName) return true;
    return false;
}

bool ParseConnectionFile(std::list<CLineData>& listWires, std::list<CCableData>& listCables,
                         const std::u16string& strPath) {
    std::optional<std::vector<std::u16string>> lines = ReadTextLines(strPath, TextEncoding::Ansi);
    if (!lines) return false;
    // The names IsLineNameUsed would find, kept in a set so that a large file does not take
    // quadratic time. The views point into the list nodes, which stay put.
    std::unordered_set<std::u16string_view> setUsed;
    setUsed.reserve(listWires.size() + listCables.size() + lines->size());
    for (const CLineData& wire : listWires) setUsed.insert(wire.strLineName);
    for (const CCableData& cable : listCables) setUsed.insert(cable.lineMain.strLineName);
    const std::vector<std::u16string>& vecLines = *lines;
    std::size_t nPos = 0;
    while (nPos < vecLines.size()) {
        if (vecLines[nPos] == CABLE_BEGIN) {
            CCableData cable;
            if (!ParseCableBlock(vecLines, nPos, cable)) continue;
            if (nPos < vecLines.size() && vecLines[nPos] == CABLE_END) ++nPos;
            if (IsLeftoverRecord(cable.lineMain) || setUsed.count(cable.lineMain.strLineName)) continue;
            listCables.push_back(std::move(cable));
            setUsed.insert(listCables.back().lineMain.strLineName);
            continue;
        }
        CLineData wire;
        if (ParseLineRecord(vecLines[nPos], wire) && !IsLeftoverRecord(wire) && !setUsed.count(wire.strLineName)) {
            listWires.push_back(std::move(wire));
            setUsed.insert(listWires.back().strLineName);
        }
        ++nPos;
    }
    return true;
}

void UpdateLineCounter(const std::u16string& strName, int& nCounter) {
    constexpr std::size_t NUMBER_AT = 4;  // after "Line"
    const std::size_t nDollar = strName.find(u'$');
    int n = 0;
    if (nDollar != std::u16string::npos && nDollar > NUMBER_AT)
        n = AtoI(std::u16string_view(strName).substr(NUMBER_AT, nDollar - NUMBER_AT));
    if (n >= nCounter) nCounter = n == INT_MAX ? INT_MAX : n + 1;
}

bool CConnectionManage::SaveConnectionFile(const std::u16string& strPath, bool bAppend) {
    return WriteConnectionFile(listLine, listCable, strPath, bAppend);
}

void CConnectionManage::ReadConnectionFile(const std::u16string& strPath) {
    // pCurLine points into the lists about to be emptied.
    EndRouting();
    while (!listLine.empty()) {
        const std::u16string strName = listLine.back().strLineName;
        listLine.pop_back();
        ComPtr<IVrmlNodeCollection> pRoot;
        if (!pEngine || FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return;
        if (!RemoveRootNode(pRoot.Get(), strName)) return;
    }
    while (!listCable.empty()) {
        const CCableData cable = std::move(listCable.back());
        listCable.pop_back();
        ComPtr<IVrmlNodeCollection> pRoot;
        if (!pEngine || FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return;
        const std::u16string& strMain = cable.lineMain.strLineName;
        if (!RemoveRootNode(pRoot.Get(), strMain)) return;
        if (cable.nNumCountB > 0 && !RemoveRootNode(pRoot.Get(), strMain + u"^0")) return;
        if (cable.nNumCountE > 0 && !RemoveRootNode(pRoot.Get(), strMain + u"^1")) return;
    }

    const bool bRead = ParseConnectionFile(listLine, listCable, strPath);
    for (CLineData& wire : listLine) {
        ComPtr<IVrmlNode> pNode;
        CreateLineNode(&wire, pEngine.Get(), pWireLineProto.Get(), &pNode, nullptr, LINEKIND_WIRE, 0, 0);
        UpdateLineCounter(wire.strLineName, nLineCount);
    }
    for (CCableData& cable : listCable) {
        ComPtr<IVrmlNode> pMain;
        CreateLineNode(&cable.lineMain, pEngine.Get(), pWireLineProto.Get(), &pMain, nullptr, LINEKIND_CABLE,
                       cable.nNumCountB, cable.nNumCountE);
        UpdateLineCounter(cable.lineMain.strLineName, nLineCount);
        // Cores are children of their sheath; without one they would be strays in the root.
        if (!pMain) continue;
        for (std::vector<CLineData>* pCores : {&cable.vecSub1, &cable.vecSub2}) {
            for (CLineData& core : *pCores) {
                ComPtr<IVrmlNode> pCore;
                CreateLineNode(&core, pEngine.Get(), pWireLineProto.Get(), &pCore, pMain.Get(), LINEKIND_CORE, 0, 0);
            }
        }
    }
    MessageBox(hHostWnd, bRead ? LOAD_DONE_TEXT : LOAD_FAILED_TEXT, Caption(u""), MB_OK);
}
