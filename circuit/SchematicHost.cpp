#include "circuit/SchematicHost.h"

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

CTouchPoint* CSchematicHost::NewTouchPoint() {
    m_vecOwnedTouchPoints.push_back(std::make_unique<CTouchPoint>());
    return m_vecOwnedTouchPoints.back().get();
}

CElectricLine* CSchematicHost::NewLine() {
    m_vecOwnedLines.push_back(std::make_unique<CElectricLine>());
    return m_vecOwnedLines.back().get();
}

CElectricElement* CSchematicHost::NewElement() {
    m_vecOwnedElements.push_back(std::make_unique<CElectricElement>());
    return m_vecOwnedElements.back().get();
}

CNetNode* CSchematicHost::NewNetNode() {
    m_vecOwnedNetNodes.push_back(std::make_unique<CNetNode>());
    return m_vecOwnedNetNodes.back().get();
}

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

void CSchematicHost::GroupConnections(std::vector<CConnectPair> vecConnections, std::vector<ConnectGroup>& vecGroups,
                                      bool bSchematic) {
    ::GroupConnections(vecElements, std::move(vecConnections), vecGroups, bSchematic);
}

void CSchematicHost::LoadSchematic() {
    // Whatever this load ends in, nothing of an earlier load may stay beside it.
    EmptyLoadedLists();

    // The host hears of the file; its answer and any name it writes back change nothing.
    std::u16string strRequested = strFileName;
    SendRequestFile(hHostWnd, strRequested);

    std::u16string strPath = BstrToU16(bstrCurPath) + strFileName;
    std::optional<std::vector<std::u16string>> lines = ReadTextLines(strPath, TextEncoding::Ansi);
    if (!lines) return;
    vecFileLines = std::move(*lines);

    if (!ParseSchematic()) {
        MessageBox(hHostWnd, SCHEMATIC_MSG_DAMAGED, Caption(SCHEMATIC_CAPTION_DAMAGED), MB_OK);
        return;
    }

    // Lines reachable from the touch point of every pin whose first flag is false.
    for (CElectricElement* pElement : vecElements)
        for (std::size_t j = 0; j < pElement->TPointArrayRelate.size(); ++j) {
            CTouchPoint* pPoint = pElement->TPointArrayRelate[j];
            if (pPoint && j < pElement->vecPins.size() && !pElement->vecPins[j].bFlagA)
                MarkConnectedLines(pPoint->PConnectLine);
        }

    // A pin reference for every position with a touch point; the last pin on a line names it.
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
    BuildSchematicConnections(vecNodes, vecSchematicConnections);
    GroupConnections(vecSchematicConnections, vecSchematicGroups, true);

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

    vecPropertyElements.clear();
    for (CElectricElement* pElement : vecElements)
        if (pElement->PropertyArray[2]) vecPropertyElements.push_back(pElement);

    vecSavedTouchPoints = vecTouchPoints;
    vecSavedLines = vecLines;
    vecSavedElements = vecElements;
}
