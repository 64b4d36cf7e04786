#include "circuit/SchematicHost.h"

#include <new>

#include "circuit/ConnectionGrouping.h"
#include "control/HostMessages.h"
#include "platform/win/Text.h"
#include "platform/win/UserInterface.h"

const char16_t* const SCHEMATIC_MSG_DAMAGED =
    u"电路图文件可能遭到破坏，此电路图将无法使用，请重新从自绘电路那保存一次。";
const char16_t* const SCHEMATIC_CAPTION_DAMAGED = u"电路图读取错误";
const char16_t* const SCHEMATIC_SETFAULT_TEXT = u"SetFaul";

CSchematicHost::CSchematicHost() = default;
CSchematicHost::~CSchematicHost() = default;

CTouchPoint* CSchematicHost::NewTouchPoint() { return &m_dqOwnedTouchPoints.emplace_back(); }

CElectricLine* CSchematicHost::NewLine() { return &m_dqOwnedLines.emplace_back(); }

CElectricElement* CSchematicHost::NewElement() { return &m_dqOwnedElements.emplace_back(); }

CNetNode* CSchematicHost::NewNetNode() { return &m_dqOwnedNetNodes.emplace_back(); }

void CSchematicHost::EmptyLoadedLists() {
    vecFileLines.clear();
    vecTouchPoints.clear();
    vecLines.clear();
    vecElements.clear();
    vecAbstracts.clear();
    vecSpecialElements.clear();
    vecPropertyElements.clear();
    vecConnectPoints.clear();
    vecSchematicConnections.clear();
    vecSchematicGroups.clear();
    vecSavedTouchPoints.clear();
    vecSavedLines.clear();
    vecSavedElements.clear();
}

void CSchematicHost::GroupConnections(const std::vector<CConnectPair>& vecConnections,
                                      std::vector<ConnectGroup>& vecGroups, bool bSchematic) {
    ::GroupConnections(vecElements, vecConnections, vecGroups, bSchematic);
}

namespace {

void ShowDamagedBox(HWND hHostWnd) {
    // Reached also when memory ran out: a box that cannot be shown then is not shown.
    try {
        MessageBox(hHostWnd, SCHEMATIC_MSG_DAMAGED, Caption(SCHEMATIC_CAPTION_DAMAGED), MB_OK);
    } catch (const std::bad_alloc&) {
    }
}

template <class T>
void Release(std::vector<T>& vec) {
    std::vector<T>().swap(vec);
}

}  // namespace

void CSchematicHost::LoadSchematic() {
    // Whatever this load ends in, nothing of an earlier load may stay beside it.
    EmptyLoadedLists();

    bool bDamaged = false;
    try {
        // The host hears of the file; its answer and any name it writes back change nothing.
        std::u16string strRequested = strFileName;
        SendRequestFile(hHostWnd, strRequested);

        std::u16string strPath = BstrToU16(bstrCurPath) + strFileName;
        std::optional<std::vector<std::u16string>> lines = ReadTextLines(strPath, TextEncoding::Ansi);
        if (!lines) return;
        vecFileLines = std::move(*lines);

        if (!ParseSchematic()) {
            ShowDamagedBox(hHostWnd);
            return;
        }
        bDamaged = !DeriveFromRecords();
    } catch (const std::bad_alloc&) {
        // Out of memory anywhere on the way: taken as a damaged file, not as the end of the process.
        bDamaged = true;
    }
    if (bDamaged) {
        DropDerivedLists();
        ShowDamagedBox(hHostWnd);
    }
}

void CSchematicHost::DropDerivedLists() {
    Release(vecConnectPoints);
    Release(vecSchematicConnections);
    Release(vecSchematicGroups);
    Release(vecPropertyElements);
    Release(vecSavedTouchPoints);
    Release(vecSavedLines);
    Release(vecSavedElements);
    for (CElectricElement* pElement : vecElements)
        for (CElementPin& pin : pElement->vecPins) {
            pin.nSchematicGroup = -1;
            Release(pin.vecEquiv2D);
            Release(pin.vecEquiv3DFirst);
            Release(pin.vecEquiv3DSecond);
        }
}

bool CSchematicHost::DeriveFromRecords() {
    // Lines reachable from the touch point of every pin whose first flag is false.
    for (CElectricElement* pElement : vecElements)
        for (std::size_t j = 0; j < pElement->TPointArrayRelate.size(); ++j) {
            CTouchPoint* pPoint = pElement->TPointArrayRelate[j];
            if (pPoint && j < pElement->vecPins.size() && !pElement->vecPins[j].bFlagA)
                MarkConnectedLines(pPoint->PConnectLine);
        }

    // A pin reference for every position with a touch point; the last pin on a line names it.
    std::size_t nPoints = 0;
    for (const CElectricElement* pElement : vecElements) nPoints += pElement->TPointArrayRelate.size();
    vecConnectPoints.reserve(nPoints);
    for (std::size_t i = 0; i < vecElements.size(); ++i) {
        CElectricElement* pElement = vecElements[i];
        for (std::size_t j = 0; j < pElement->TPointArrayRelate.size(); ++j) {
            CTouchPoint* pPoint = pElement->TPointArrayRelate[j];
            if (!pPoint) continue;
            CConnectPoint pt;
            pt.strEleName = pElement->EleName;
            pt.nEleIndex = static_cast<std::int32_t>(i);
            pt.nPinNo = static_cast<std::int32_t>(j + 1);
            vecConnectPoints.push_back(std::move(pt));
            if (pPoint->PConnectLine)
                pPoint->PConnectLine->nConnectPointIndex = static_cast<std::int32_t>(vecConnectPoints.size() - 1);
        }
    }

    std::vector<CNetNode*> vecNodes;
    BuildNetGraph(vecNodes);
    if (!BuildSchematicConnections(vecNodes, vecSchematicConnections)) return false;
    GroupConnections(vecSchematicConnections, vecSchematicGroups, true);
    PinEquivalences();

    vecPropertyElements.clear();
    for (CElectricElement* pElement : vecElements)
        if (pElement->PropertyArray[2]) vecPropertyElements.push_back(pElement);

    vecSavedTouchPoints = vecTouchPoints;
    vecSavedLines = vecLines;
    vecSavedElements = vecElements;
    return true;
}

void CSchematicHost::PinEquivalences() {
    // Each pin of a two-dimensional group may stand for every other member.
    for (CElectricElement* pElement : vecElements)
        for (const std::vector<std::int32_t>& group : pElement->Equivalent2D)
            for (std::int32_t a : group) {
                if (a < 1 || static_cast<std::size_t>(a) > pElement->vecPins.size()) continue;
                CElementPin& pin = pElement->vecPins[a - 1];
                for (std::int32_t b : group)
                    if (b != a) pin.vecEquiv2D.push_back(b);
            }

    // Each pin of a pair stands with its partner for every other pair of the group.
    for (CElectricElement* pElement : vecElements)
        for (const std::vector<std::vector<std::int32_t>>& group : pElement->Equivalent3D)
            for (std::size_t p = 0; p < group.size(); ++p)
                for (std::size_t m = 0; m < group[p].size() && m < 2; ++m) {
                    std::int32_t c = group[p][m];
                    if (c < 1 || static_cast<std::size_t>(c) > pElement->vecPins.size()) continue;
                    CElementPin& pin = pElement->vecPins[c - 1];
                    pin.bFirstOfPair = m == 0;
                    for (std::size_t q = 0; q < group.size(); ++q) {
                        if (q == p || group[q].size() < 2) continue;
                        pin.vecEquiv3DFirst.push_back(group[q][0]);
                        pin.vecEquiv3DSecond.push_back(group[q][1]);
                    }
                }
}
