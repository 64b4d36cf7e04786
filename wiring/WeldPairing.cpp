/*
 * Works out which element pins are joined, from the weld points and the wires drawn between them.
 * CollectWeldConnections starts a walk from each named weld point; the walk follows wires whose
 * ends lie in a weld's box, passes through unnamed points and ends a branch at the next named one.
 * The names of each pair are then split into element and pin number and looked up among the saved
 * elements. Weld points are known by their index, so vecWelds must not change during a walk.
 */
#include "wiring/WeldPairing.h"

#include "platform/win/Numbers.h"

namespace {

CPoint3 WeldPosition(const CWeldPoint& weld) { return {weld.fX, weld.fY, weld.fZ}; }

bool WeldHolds(const CWeldPoint& weld, const CPoint3& p3Box, const CPoint3& p3Point) {
    return IsPointInWeldBox(p3Point, WeldPosition(weld), p3Box);
}

// The end of the wire to search from a weld point: its last point when its first lies in the
// weld's box, else its first when its last does; null when neither does.
const CPoint3* FarEndFrom(const CLineData& wire, const CWeldPoint& weld, const CPoint3& p3Box) {
    // The returned pointer refers into the wire's own track. The first point is tested first, so
    // when both ends lie in this box the last point is returned.
    if (wire.vecTrackPos.empty()) return nullptr;
    if (WeldHolds(weld, p3Box, wire.vecTrackPos.front())) return &wire.vecTrackPos.back();
    if (WeldHolds(weld, p3Box, wire.vecTrackPos.back())) return &wire.vecTrackPos.front();
    return nullptr;
}

}  // namespace

bool IsPointInWeldBox(const CPoint3& p3Point, const CPoint3& p3Weld, const CPoint3& p3Box) {
    // The box's x and y are full widths centred on the weld, edges included, but its z is an
    // absolute upper limit: the weld's own height plays no part. With a weld at x 1 and a width of
    // 0.5, x from 0.75 to 1.25 is inside.
    const float fHalfX = p3Box[0] * 0.5f;
    const float fHalfY = p3Box[1] * 0.5f;
    const float fLowX = p3Weld[0] - fHalfX;
    const float fHighX = p3Weld[0] + fHalfX;
    const float fLowY = p3Weld[1] - fHalfY;
    const float fHighY = p3Weld[1] + fHalfY;
    return fLowX <= p3Point[0] && p3Point[0] <= fHighX && fLowY <= p3Point[1] && p3Point[1] <= fHighY &&
           p3Point[2] <= p3Box[2];
}

bool IsWeldNamed(const CWeldPoint& weld) { return weld.bstrName.Length() != 0; }

int FindElementIndex(const std::vector<CElectricElement*>& vecSavedElements, std::u16string_view strEleName) {
    // Null entries are skipped, and with duplicate names the lowest index wins.
    for (std::size_t i = 0; i < vecSavedElements.size(); ++i)
        if (vecSavedElements[i] && vecSavedElements[i]->EleName == strEleName) return static_cast<int>(i);
    return -1;
}

std::size_t FindWeldAtWireEnd(const std::vector<CWeldPoint>& vecWelds, const CPoint3& p3Box, const CPoint3& p3End,
                              std::size_t nStart) {
    // Later points are tried first, named or not, and nStart itself is never returned. A result of
    // vecWelds.size() means that none was found.
    for (std::size_t k = nStart + 1; k < vecWelds.size(); ++k)
        if (WeldHolds(vecWelds[k], p3Box, p3End)) return k;
    // Earlier named weld points find this pair from their own side.
    for (std::size_t k = 0; k < nStart && k < vecWelds.size(); ++k)
        if (!IsWeldNamed(vecWelds[k]) && WeldHolds(vecWelds[k], p3Box, p3End)) return k;
    return vecWelds.size();
}

void TraceWiresFromWeld(const std::list<CLineData>& listWires, const std::vector<CWeldPoint>& vecWelds,
                        const CPoint3& p3Box, std::size_t nStart, std::vector<CWeldPinPair>& vecPairs) {
    if (nStart >= vecWelds.size() || !IsWeldNamed(vecWelds[nStart])) return;
    // A walk by hand rather than by recursion: a long chain of solder points must not exhaust
    // the stack. The pairs come out in the order a depth-first walk finds them.
    struct CStep {
        std::size_t nWeld;
        std::list<CLineData>::const_iterator itWire;
    };
    // Marks the unnamed points already walked through; without it a ring of solder points would
    // keep the walk going for ever.
    std::vector<bool> vecEntered(vecWelds.size(), false);
    std::vector<CStep> vecSteps{{nStart, listWires.begin()}};
    while (!vecSteps.empty()) {
        CStep& step = vecSteps.back();
        if (step.itWire == listWires.end()) {
            vecSteps.pop_back();
            continue;
        }
        // The iterator moves on before the wire is followed, so this step resumes at the next wire
        // once a deeper step ends. The reference step must not be used after the push_back below,
        // which may move the elements.
        const CLineData& wire = *step.itWire++;
        const CPoint3* pEnd = FarEndFrom(wire, vecWelds[step.nWeld], p3Box);
        if (!pEnd) continue;
        // Take named A at 0, an unnamed point at 1 and named B at 2, with wires 0-1 and 1-2. The
        // walk from A enters 1 and pairs A with B. The walk from B enters 1 too, but passes over A
        // as an earlier named point, so the pair comes out once.
        const std::size_t k = FindWeldAtWireEnd(vecWelds, p3Box, *pEnd, nStart);
        if (k >= vecWelds.size()) continue;
        if (IsWeldNamed(vecWelds[k])) {
            vecPairs.push_back(CWeldPinPair{vecWelds[nStart].bstrName, -1, vecWelds[k].bstrName, -1});
            continue;
        }
        if (vecEntered[k]) continue;
        vecEntered[k] = true;
        vecSteps.push_back(CStep{k, listWires.begin()});
    }
}

CConnectPoint PinFromWeldName(std::u16string_view strName, const std::vector<CElectricElement*>& vecSavedElements) {
    CConnectPoint pt;
    // K1_13 gives element K1 and pin 13. Without an underscore the whole name is the element and
    // the pin is 0; with several, the first one cuts.
    const std::size_t nCut = strName.find(u'_');
    pt.strEleName = std::u16string(strName.substr(0, nCut));
    pt.nPinNo = nCut == std::u16string_view::npos ? 0 : WcsToL(strName.substr(nCut + 1), nullptr, 10);
    pt.nEleIndex = FindElementIndex(vecSavedElements, pt.strEleName);
    return pt;
}

CConnectPair ConnectionFromPinPair(const CWeldPinPair& pair, const std::vector<CElectricElement*>& vecSavedElements) {
    return CConnectPair(PinFromWeldName(BstrToU16(pair.bstrName1), vecSavedElements),
                        PinFromWeldName(BstrToU16(pair.bstrName2), vecSavedElements));
}

bool CollectWeldConnections(const std::vector<CWeldPoint>& vecWelds, const std::list<CLineData>& listWires,
                            const CPoint3& p3Box, const std::vector<CElectricElement*>& vecSavedElements,
                            std::vector<CWeldPinPair>& vecWeldPinPairs, std::vector<CConnectPair>& vecUserConnections) {
    // Returning before the clears leaves the results of an earlier call in place. True says only
    // that the walks ran, even if they found no pair.
    if (vecWelds.empty() || listWires.empty()) return false;
    vecUserConnections.clear();
    vecWeldPinPairs.clear();
    for (std::size_t i = 0; i < vecWelds.size(); ++i)
        TraceWiresFromWeld(listWires, vecWelds, p3Box, i, vecWeldPinPairs);
    // Connection i is made from pair i, so the two vectors stay parallel; an element that is not
    // found has index -1 and its connection is kept.
    for (const CWeldPinPair& pair : vecWeldPinPairs)
        vecUserConnections.push_back(ConnectionFromPinPair(pair, vecSavedElements));
    return true;
}
