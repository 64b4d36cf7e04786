// Nets over the schematic's lines, the required connections they give, and the marking walk.
#include <deque>

#include "circuit/SchematicHost.h"
#include "control/HostMessages.h"

int CNetNode::FindFreeEdge() const {
    for (std::size_t n = 0; n < vecEdges.size(); ++n)
        if (!vecEdges[n].bUsed && vecEdges[n].pNode && !vecEdges[n].pNode->bVisited) return static_cast<int>(n);
    return -1;
}

void CSchematicHost::BuildNetGraph(std::vector<CNetNode*>& vecNodes) {
    vecNodes.clear();
    vecNodes.reserve(vecLines.size());
    for (CElectricLine* pLine : vecLines) {
        CNetNode* pNode = NewNetNode();
        pNode->pLine = pLine;
        pLine->pNetNode = pNode;
        vecNodes.push_back(pNode);
    }
    for (CElectricLine* pLine : vecLines) {
        CNetNode* pNode = pLine->pNetNode;
        for (CTouchPoint* pPoint : pLine->PointArray) {
            if (!pPoint) continue;
            CElectricLine* pTarget = nullptr;
            if (pPoint->PConnectLine == pLine)
                pTarget = pPoint->ConnectedLine();
            else
                pTarget = pPoint->PConnectLine;
            if (pTarget && pTarget->pNetNode) pNode->vecEdges.push_back(CNetEdge{pTarget->pNetNode, false});
        }
    }
}

bool CSchematicHost::BuildSchematicConnections(const std::vector<CNetNode*>& vecNodes,
                                               std::vector<CConnectPair>& vecConnections) {
    (void)vecNodes;  // the walk starts from the pins; the nodes are reached through the lines
    vecConnections.clear();

    std::vector<CNetNode*> vecStarts;
    vecStarts.reserve(vecConnectPoints.size());
    for (const CConnectPoint& pt : vecConnectPoints) {
        if (pt.nEleIndex < 0 || static_cast<std::size_t>(pt.nEleIndex) >= vecElements.size()) continue;
        CElectricElement* pElement = vecElements[pt.nEleIndex];
        if (pt.nPinNo < 1 || static_cast<std::size_t>(pt.nPinNo) > pElement->TPointArrayRelate.size()) continue;
        CTouchPoint* pPoint = pElement->TPointArrayRelate[pt.nPinNo - 1];
        if (!pPoint || !pPoint->PConnectLine || !pPoint->PConnectLine->pNetNode) continue;
        vecStarts.push_back(pPoint->PConnectLine->pNetNode);
    }

    // The pin reference on a line, as its position in vecConnectPoints; -1 for none.
    auto PinOfLine = [&](const CElectricLine* pLine) -> std::int32_t {
        std::int32_t nIndex = pLine->nConnectPointIndex;
        return nIndex >= 0 && static_cast<std::size_t>(nIndex) < vecConnectPoints.size() ? nIndex : -1;
    };

    // Every net is walked before any connection is made, so that a schematic that requires too
    // many is refused before they take up memory. vecNetPins holds the nets' pins one net after
    // the other; vecNetEnds where each net ends.
    std::vector<std::int32_t> vecNetPins;
    std::vector<std::size_t> vecNetEnds;
    std::uint64_t nRequired = 0;
    std::deque<CNetNode*> queue;
    for (CNetNode* pStart : vecStarts) {
        if (pStart->bVisited) continue;
        const std::size_t nNetStart = vecNetPins.size();
        if (std::int32_t nPin = PinOfLine(pStart->pLine); nPin >= 0) vecNetPins.push_back(nPin);
        pStart->bVisited = true;
        queue.push_back(pStart);
        while (!queue.empty()) {
            CNetNode* pFront = queue.front();
            // Edges before the one found are used or lead to visited nodes, and stay so: each
            // search may go on from the last position instead of the first.
            for (std::size_t e = 0; e < pFront->vecEdges.size(); ++e) {
                CNetEdge& edge = pFront->vecEdges[e];
                if (edge.bUsed || !edge.pNode || edge.pNode->bVisited) continue;
                edge.bUsed = true;
                edge.pNode->bVisited = true;
                queue.push_back(edge.pNode);
                if (std::int32_t nPin = PinOfLine(edge.pNode->pLine); nPin >= 0) vecNetPins.push_back(nPin);
            }
            queue.pop_front();
        }
        const std::uint64_t n = vecNetPins.size() - nNetStart;
        if (n < 2) {
            vecNetPins.resize(nNetStart);  // a net of one pin requires nothing
            continue;
        }
        nRequired += n * (n - 1) / 2;
        if (nRequired > nConnectionLimit) return false;
        vecNetEnds.push_back(vecNetPins.size());
    }

    vecConnections.reserve(static_cast<std::size_t>(nRequired));
    std::size_t nNetStart = 0;
    for (std::size_t nNetEnd : vecNetEnds) {
        for (std::size_t i = nNetStart; i + 1 < nNetEnd; ++i)
            for (std::size_t j = i + 1; j < nNetEnd; ++j)
                vecConnections.emplace_back(vecConnectPoints[vecNetPins[i]], vecConnectPoints[vecNetPins[j]]);
        SendSetFault(hHostWnd, SCHEMATIC_SETFAULT_TEXT);
        nNetStart = nNetEnd;
    }
    return true;
}

void CSchematicHost::MarkConnectedLines(CElectricLine* pLine) {
    // Depth first, neighbours in their order, as nested calls would go; pending lines wait on a
    // stack of our own so that a long chain of lines cannot exhaust the call stack.
    std::vector<CElectricLine*> vecPending{pLine};
    std::vector<CElectricLine*> vecNeighbours;
    while (!vecPending.empty()) {
        CElectricLine* pCurrent = vecPending.back();
        vecPending.pop_back();
        if (!pCurrent || pCurrent->bVisited) continue;
        vecNeighbours.clear();
        for (CTouchPoint* pPoint : pCurrent->PointArray) {
            if (!pPoint) continue;
            if (pPoint->PConnectLine && pPoint->PConnectLine != pCurrent)
                vecNeighbours.push_back(pPoint->PConnectLine);
            else if (CElectricLine* pObject = pPoint->ConnectedLine())
                vecNeighbours.push_back(pObject);
        }
        pCurrent->bVisited = true;
        vecPending.insert(vecPending.end(), vecNeighbours.rbegin(), vecNeighbours.rend());
    }
}
