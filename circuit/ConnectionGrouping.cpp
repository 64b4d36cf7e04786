#include "circuit/ConnectionGrouping.h"

#include <list>

namespace {

std::int32_t& StampOf(CElementPin& pin, bool bSchematic) { return bSchematic ? pin.nSchematicGroup : pin.nWiringGroup; }

}  // namespace

void GroupConnections(const std::vector<CElectricElement*>& vecElements, std::vector<CConnectPair> vecConnections,
                      std::vector<ConnectGroup>& vecGroups, bool bSchematic) {
    vecGroups.clear();
    for (CElectricElement* pElement : vecElements)
        if (pElement)
            for (CElementPin& pin : pElement->vecPins) StampOf(pin, bSchematic) = -1;

    // A merge appends the higher group to the lower one and retires the higher one. Members are
    // kept in lists so that a merge splices instead of copying, and stamps hold the group a pin
    // first joined; vecParent leads from a retired group to the group that took it over, so a
    // pin's current group is found without restamping every member on every merge.
    std::vector<std::list<CConnectPoint>> vecMembers;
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

    for (const CConnectPair& pair : vecConnections) {
        CElementPin* pA = FindPin(vecElements, pair.ptA);
        CElementPin* pB = FindPin(vecElements, pair.ptB);
        if (!pA || !pB) continue;
        std::int32_t a = StampOf(*pA, bSchematic) < 0 ? -1 : Find(StampOf(*pA, bSchematic));
        std::int32_t b = StampOf(*pB, bSchematic) < 0 ? -1 : Find(StampOf(*pB, bSchematic));
        if (a < 0 && b < 0) {
            std::int32_t nNew = static_cast<std::int32_t>(vecMembers.size());
            vecMembers.emplace_back();
            vecParent.push_back(nNew);
            StampOf(*pA, bSchematic) = nNew;
            StampOf(*pB, bSchematic) = nNew;
            vecMembers[nNew].push_back(pair.ptA);
            vecMembers[nNew].push_back(pair.ptB);
        } else if (a < 0) {
            StampOf(*pA, bSchematic) = b;
            vecMembers[b].push_back(pair.ptA);
        } else if (b < 0) {
            StampOf(*pB, bSchematic) = a;
            vecMembers[a].push_back(pair.ptB);
        } else if (a != b) {
            std::int32_t nLo = a < b ? a : b;
            std::int32_t nHi = a < b ? b : a;
            vecMembers[nLo].splice(vecMembers[nLo].end(), vecMembers[nHi]);
            vecParent[nHi] = nLo;
        }
    }

    // Retired groups drop out; every member takes the new position of its group.
    for (std::size_t n = 0; n < vecMembers.size(); ++n) {
        if (vecParent[n] != static_cast<std::int32_t>(n)) continue;
        std::int32_t nPos = static_cast<std::int32_t>(vecGroups.size());
        ConnectGroup group(vecMembers[n].begin(), vecMembers[n].end());
        for (const CConnectPoint& pt : group)
            if (CElementPin* pPin = FindPin(vecElements, pt)) StampOf(*pPin, bSchematic) = nPos;
        vecGroups.push_back(std::move(group));
    }
}
