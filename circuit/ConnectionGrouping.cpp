#include "circuit/ConnectionGrouping.h"

namespace {

std::int32_t& StampOf(CElementPin& pin, bool bSchematic) { return bSchematic ? pin.nSchematicGroup : pin.nWiringGroup; }

}  // namespace

void GroupConnections(const std::vector<CElectricElement*>& vecElements,
                      const std::vector<CConnectPair>& vecConnections, std::vector<ConnectGroup>& vecGroups,
                      bool bSchematic) {
    vecGroups.clear();
    for (CElectricElement* pElement : vecElements)
        if (pElement)
            for (CElementPin& pin : pElement->vecPins) StampOf(pin, bSchematic) = -1;

    // A merge appends the higher group to the lower one and retires the higher one. Members are
    // chained through vecNext so that a merge links two chains instead of copying, and stamps hold
    // the group a pin first joined; vecParent leads from a retired group to the group that took
    // it over, so a pin's current group is found without restamping every member on every merge.
    std::vector<CConnectPoint> vecPoints;  // every member, in the order it joined
    std::vector<std::int32_t> vecNext;     // the next member of the same group; -1 at the end
    struct CChain {
        std::int32_t nHead, nTail;
        std::size_t nSize;
    };
    std::vector<CChain> vecChains;
    std::vector<std::int32_t> vecParent;
    auto Find = [&](std::int32_t n) {
        std::int32_t nRoot = n;
        while (vecParent[nRoot] != nRoot) nRoot = vecParent[nRoot];
        while (vecParent[n] != nRoot) {
            std::int32_t nUp = vecParent[n];
            vecParent[n] = nRoot;
            n = nUp;
        }
        return nRoot;
    };
    auto Append = [&](std::int32_t nGroup, const CConnectPoint& pt) {
        std::int32_t nMember = static_cast<std::int32_t>(vecPoints.size());
        vecPoints.push_back(pt);
        vecNext.push_back(-1);
        CChain& chain = vecChains[nGroup];
        if (chain.nTail >= 0) vecNext[chain.nTail] = nMember;
        if (chain.nHead < 0) chain.nHead = nMember;
        chain.nTail = nMember;
        ++chain.nSize;
    };

    for (const CConnectPair& pair : vecConnections) {
        CElementPin* pA = FindPin(vecElements, pair.ptA);
        CElementPin* pB = FindPin(vecElements, pair.ptB);
        if (!pA || !pB) continue;
        std::int32_t a = StampOf(*pA, bSchematic) < 0 ? -1 : Find(StampOf(*pA, bSchematic));
        std::int32_t b = StampOf(*pB, bSchematic) < 0 ? -1 : Find(StampOf(*pB, bSchematic));
        if (a < 0 && b < 0) {
            std::int32_t nNew = static_cast<std::int32_t>(vecChains.size());
            vecChains.push_back({-1, -1, 0});
            vecParent.push_back(nNew);
            StampOf(*pA, bSchematic) = nNew;
            StampOf(*pB, bSchematic) = nNew;
            Append(nNew, pair.ptA);
            Append(nNew, pair.ptB);
        } else if (a < 0) {
            StampOf(*pA, bSchematic) = b;
            Append(b, pair.ptA);
        } else if (b < 0) {
            StampOf(*pB, bSchematic) = a;
            Append(a, pair.ptB);
        } else if (a != b) {
            std::int32_t nLo = a < b ? a : b;
            std::int32_t nHi = a < b ? b : a;
            CChain& lo = vecChains[nLo];
            CChain& hi = vecChains[nHi];
            vecNext[lo.nTail] = hi.nHead;
            lo.nTail = hi.nTail;
            lo.nSize += hi.nSize;
            vecParent[nHi] = nLo;
        }
    }

    // Retired groups drop out; every member takes the new position of its group.
    for (std::size_t n = 0; n < vecChains.size(); ++n) {
        if (vecParent[n] != static_cast<std::int32_t>(n)) continue;
        std::int32_t nPos = static_cast<std::int32_t>(vecGroups.size());
        ConnectGroup& group = vecGroups.emplace_back();
        group.reserve(vecChains[n].nSize);
        for (std::int32_t m = vecChains[n].nHead; m >= 0; m = vecNext[m]) {
            if (CElementPin* pPin = FindPin(vecElements, vecPoints[m])) StampOf(*pPin, bSchematic) = nPos;
            group.push_back(std::move(vecPoints[m]));
        }
    }
}
