/*
 * Checks the connections a user wired against the pin groups a schematic requires, and reports
 * wrong pairs, unsuitable wires and missing connections as text. Because some pins of an element
 * are interchangeable, Validate first has Classify decide which schematic pin each wired pin
 * stands for, and WriteReport then words everything in those terms. That decision is kept in the
 * elements themselves (nAssignedPin, nAssignedFrom, nOrientation), so the steps share it and must
 * run in this order. Separately, BuildWiredCircuit turns wiring groups into touch points, lines
 * and element copies, which the caller owns until ReleaseWiredCircuit.
 */
#include "circuit/WiringValidator.h"

#include <cstddef>
#include <initializer_list>
#include <new>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "circuit/ConnectionGrouping.h"

namespace {

// Patterns of the reports. FormatText fills the placeholders strictly in the order they stand and
// takes the kind from the argument, not from the letter, so a changed pattern must keep their
// number and order.
const char16_t* const VALIDATE_NO_CONNECTION = u"没有任何连接存在。";

const char16_t* const VALIDATE_NO_WRONG = u"无接线错误，所有接线均配对原理图上的连接。";
const char16_t* const VALIDATE_WRONG_HEAD = u"存在%d个接线错误，这些错误连线均无法在原理图上找到相应的连接。";
const char16_t* const VALIDATE_WRONG_NOTE = u"(注意：错误连接在预览效果时将视为非连接状态)";
const char16_t* const VALIDATE_LIST_FOLLOWS = u"详细清单如下：";
// Each end reads name--wired pin<schematic pin it stands for>.
const char16_t* const VALIDATE_WRONG_LINE = u"错误%d：连接点%s--%d<%d>到连接点%s--%d<%d>";

const char16_t* const VALIDATE_NO_MATERIAL = u"线的材料选择上无错误。";
const char16_t* const VALIDATE_NO_MATERIAL_NOTE = u"(注意：故障的线以及连到故障元件的线在预览效果时都将视为非连接状态)";
const char16_t* const VALIDATE_MATERIAL_HEAD =
    u"存在%d个用线错误。(注意：用线错误的线和故障的线以及连到故障元件的线在预览效果时都将视为非连接状态)。";
const char16_t* const VALIDATE_MATERIAL_BOTH =
    u"接线点<%s_%d>要求接ID为<%d>的线，而接线点<%s_%d>要求接ID为<%d>的线，此两点不可能连接正常！";
const char16_t* const VALIDATE_MATERIAL_ONE = u"接线点<%s_%d>要求接ID为<%d>的线，却接上ID为<%d>的线！";

const char16_t* const VALIDATE_NO_MISSING = u"无连接丢失，原理图中的所有连接要求均符合。";
const char16_t* const VALIDATE_MISSING_HEAD = u"存在%d个接线丢失，这些丢失的连接必须接上才能完全符合原理图的接线要求。";
const char16_t* const VALIDATE_MISSING_NOTE =
    u"(注意：要保证连接不丢失，必须将分散后的几个组连接起来，方法是每个分散后的组中都取一个连接点出来让它们直接或者间接"
    u"连起来。）";
// Takes the group's number counted from 1, its members, and how many connections it lacks.
const char16_t* const VALIDATE_MISSING_GROUP = u"原理图的连接组%d{%s}丢失%d个连接：";

const char16_t* const CRLF = u"\r\n";

// One argument of FormatText: a number for %d or a text for %s.
struct CTextArg {
    // Selects which of the two values counts. strValue is only a view: the text must live until
    // FormatText returns, which temporaries in the argument list do.
    bool bText;
    long long nValue;
    std::u16string_view strValue;
    CTextArg(long long v) : bText(false), nValue(v) {}
    CTextArg(int v) : bText(false), nValue(v) {}
    // Needed beside the two signed constructors: a std::size_t would convert equally well to
    // either of them, and the call would be ambiguous.
    CTextArg(std::size_t v) : bText(false), nValue(static_cast<long long>(v)) {}
    CTextArg(const std::u16string& s) : bText(true), nValue(0), strValue(s) {}
    CTextArg(const char16_t* s) : bText(true), nValue(0), strValue(s) {}
};

// Digits come out last first, so they are collected in buf and appended backwards: -120 gives '0',
// '2', '1', then the sign, then "120". The do loop runs at least once, so that 0 prints as "0".
void AppendInt(std::u16string& out, long long v) {
    char buf[24];
    int n = 0;
    // Negated as an unsigned number, because the smallest long long has no positive counterpart
    // and negating it directly would overflow.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) out.push_back(u'-');
    while (n > 0) out.push_back(static_cast<char16_t>(buf[--n]));
}

// printf-like filling of the report patterns: %d and %s, taken in order.
std::u16string FormatText(std::u16string_view pattern, std::initializer_list<CTextArg> args) {
    std::u16string out;
    out.reserve(pattern.size() + 16);
    auto it = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char16_t ch = pattern[i];
        // "%s--%d" with {"K1", 3} gives "K1--3". A placeholder with no argument left is dropped,
        // and any other % is copied as it stands. Inserted text is not scanned again, so a % in an
        // element name does no harm.
        if (ch == u'%' && i + 1 < pattern.size() && (pattern[i + 1] == u'd' || pattern[i + 1] == u's')) {
            if (it != args.end()) {
                if (it->bText)
                    out.append(it->strValue);
                else
                    AppendInt(out, it->nValue);
                ++it;
            }
            ++i;
            continue;
        }
        out.push_back(ch);
    }
    return out;
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity. It
// allocates nothing for the elements, which matters as Validate calls it after running out of
// memory.
template <class T>
void Release(std::vector<T>& vec) {
    std::vector<T>().swap(vec);
}

// Element index in the upper 32 bits, pin number in the lower: element 2, pin 5 gives
// 0x0000000200000005. The casts through uint32_t keep a negative pin number from spreading its
// sign into the index half.
std::uint64_t PinKey(std::int32_t nEleIndex, std::int32_t nPinNo) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(nEleIndex)) << 32) |
           static_cast<std::uint32_t>(nPinNo);
}

// Takes out one occurrence and leaves later equal numbers in place. It must return right after
// erase, which invalidates the iterator.
void RemoveFirst(std::vector<std::int32_t>& vec, std::int32_t v) {
    for (auto it = vec.begin(); it != vec.end(); ++it) {
        if (*it == v) {
            vec.erase(it);
            return;
        }
    }
}

void AppendAll(std::vector<std::int32_t>& out, const std::vector<std::int32_t>& in) {
    out.insert(out.end(), in.begin(), in.end());
}

// A pin number followed by the pin's interchangeable pins: vecEquiv2D, then the pair lists.
std::vector<std::int32_t> EquivalentList(std::int32_t nFirst, const CElementPin& pin) {
    std::vector<std::int32_t> vec;
    vec.reserve(1 + pin.vecEquiv2D.size() + pin.vecEquiv3DFirst.size() + pin.vecEquiv3DSecond.size());
    // The pin itself comes first, so candidates and pairs built from the list try it before its
    // equivalents. Duplicates are not removed.
    vec.push_back(nFirst);
    AppendAll(vec, pin.vecEquiv2D);
    AppendAll(vec, pin.vecEquiv3DFirst);
    AppendAll(vec, pin.vecEquiv3DSecond);
    return vec;
}

}  // namespace

// Keeps the pointers and copies nothing, so the four vectors must outlive their use here.
// Validation writes its assignment into the records behind elements. Each pointer may be null: the
// methods then work as if that list had nothing to offer.
void CWiringValidator::SetInputs(std::vector<CElectricElement*>* savedElements,
                                 std::vector<ConnectGroup>* schematicGroups, std::vector<CElectricElement*>* elements,
                                 std::vector<CCableLibItem>* wireMaterials) {
    pSavedElements = savedElements;
    pSchematicGroups = schematicGroups;
    pElements = elements;
    pWireMaterials = wireMaterials;
}

// Null for a missing list or an index outside it; an entry of the list may be null as well, so
// callers test the result in every case.
CElectricElement* CWiringValidator::ElementAt(std::int32_t nEleIndex) const {
    if (pElements == nullptr || nEleIndex < 0 || static_cast<std::size_t>(nEleIndex) >= pElements->size())
        return nullptr;
    return (*pElements)[static_cast<std::size_t>(nEleIndex)];
}

// Pin numbers count from 1 and address by position: pin 1 is vecPins[0]. Number 0 therefore never
// addresses a pin, which lets nAssignedPin use 0 for "not assigned". The pointer leads into the
// element's own vector, so callers change the pin through it although the method is const.
CElementPin* CWiringValidator::PinAt(std::int32_t nEleIndex, std::int32_t nPinNo) const {
    CElectricElement* pElement = ElementAt(nEleIndex);
    if (pElement == nullptr || nPinNo < 1 || static_cast<std::size_t>(nPinNo) > pElement->vecPins.size())
        return nullptr;
    return &pElement->vecPins[static_cast<std::size_t>(nPinNo - 1)];
}

// The index and number are taken unchecked; a point whose element does not exist merely gets no
// name from here.
CConnectPoint CWiringValidator::MakePoint(std::int32_t nEleIndex, std::int32_t nPinNo) const {
    CConnectPoint pt;
    if (CElectricElement* pElement = ElementAt(nEleIndex)) pt.strEleName = pElement->EleName;
    pt.nEleIndex = nEleIndex;
    pt.nPinNo = nPinNo;
    return pt;
}

// Lists the schematic pins a wired pin may still stand for, given the assignments made so far. If
// pins 1 and 2 are interchangeable and pin 2 already stands for 1, asking for pin 1 finds the list
// {1, 2}, the taken numbers {1}, and returns {2}. An address without a pin gives an empty list.
std::vector<CConnectPoint> CWiringValidator::GetCandidatePins(const CConnectPoint& pt) const {
    std::vector<CConnectPoint> vecCandidates;
    const CElementPin* pPin = PinAt(pt.nEleIndex, pt.nPinNo);
    if (pPin == nullptr) return vecCandidates;
    // A decision once made binds every later connection at the same pin, so there is just one
    // candidate.
    if (pPin->nAssignedPin != 0) {
        vecCandidates.push_back(MakePoint(pt.nEleIndex, pPin->nAssignedPin));
        return vecCandidates;
    }
    if (pPin->vecEquiv2D.empty()) {
        vecCandidates.push_back(MakePoint(pt.nEleIndex, pPin->nPinNo));
        return vecCandidates;
    }
    std::vector<std::int32_t> vecList = EquivalentList(pPin->nPinNo, *pPin);
    // What counts as taken is the number a pin stands for, not the number of the pin that has been
    // assigned.
    std::vector<std::int32_t> vecTaken;
    for (std::int32_t n : vecList) {
        const CElementPin* pOther = PinAt(pt.nEleIndex, n);
        if (pOther != nullptr && pOther->nAssignedPin != 0) vecTaken.push_back(pOther->nAssignedPin);
    }
    for (std::int32_t n : vecList) {
        bool bTaken = false;
        for (std::int32_t t : vecTaken) bTaken = bTaken || t == n;
        if (!bTaken) vecCandidates.push_back(MakePoint(pt.nEleIndex, n));
    }
    return vecCandidates;
}

// Lists the pairs of equivalent pins that the schematic joins, without regard to what is already
// assigned; Classify intersects this with the candidates. If end A may be pin 1 (group 0) or 2
// (group 3) and end B is pin 4 (group 3), the result is the single pair 2 and 4.
std::vector<CConnectPair> CWiringValidator::GetAlternativePairs(const CConnectPair& conn) const {
    std::vector<CConnectPair> vecPairs;
    const CElementPin* pPinA = PinAt(conn.ptA.nEleIndex, conn.ptA.nPinNo);
    const CElementPin* pPinB = PinAt(conn.ptB.nEleIndex, conn.ptB.nPinNo);
    if (pPinA == nullptr || pPinB == nullptr) return vecPairs;
    std::vector<std::int32_t> vecA = EquivalentList(pPinA->nPinNo, *pPinA);
    std::vector<std::int32_t> vecB = EquivalentList(pPinB->nPinNo, *pPinB);
    for (std::int32_t a : vecA) {
        const CElementPin* pA = PinAt(conn.ptA.nEleIndex, a);
        // Without the test for -1, two pins that belong to no schematic group would compare equal
        // and count as joined.
        if (pA == nullptr || pA->nSchematicGroup == -1) continue;
        for (std::int32_t b : vecB) {
            const CElementPin* pB = PinAt(conn.ptB.nEleIndex, b);
            if (pB != nullptr && pB->nSchematicGroup == pA->nSchematicGroup)
                vecPairs.emplace_back(MakePoint(conn.ptA.nEleIndex, a), MakePoint(conn.ptB.nEleIndex, b));
        }
    }
    return vecPairs;
}

// Lets both ends of a made connection stand for the pins of the given schematic pair, and returns
// true when either end contradicts an earlier decision. The pair's ends must be in the same order
// as those of the connection.
bool CWiringValidator::MatchPair(const CConnectPair& made, const CConnectPair& schematicPair) {
    auto matchEnd = [this](const CConnectPoint& ptMade, const CConnectPoint& ptSchematic) {
        CElectricElement* pElement = ElementAt(ptMade.nEleIndex);
        CElementPin* pPin = PinAt(ptMade.nEleIndex, ptMade.nPinNo);
        if (pPin == nullptr) return true;  // an end that addresses no pin cannot be placed
        const std::int32_t s = ptSchematic.nPinNo;
        // An assigned pin is never reassigned here: asking for the same number again is fine,
        // another one is a conflict.
        if (pPin->nAssignedPin != 0) return pPin->nAssignedPin != s;
        pPin->nAssignedPin = s;
        CElementPin* pTarget = PinAt(ptMade.nEleIndex, s);
        if (pTarget != nullptr) pTarget->nAssignedFrom = ptMade.nPinNo;
        // Orientation concerns only elements with pair equivalences. pElement needs no test of its
        // own, because PinAt has just found a pin in it.
        if (pElement->Equivalent3D.empty() || pTarget == nullptr) return false;
        const bool bSame = pPin->bFirstOfPair == pTarget->bFirstOfPair;
        // The first pin placed on such an element fixes how its pairs lie: a first pin standing
        // for a first pin gives 1, standing for a second pin gives 2. Later pins must agree, so
        // with orientation 1 a first pin placed on a second pin is a conflict.
        if (pElement->nOrientation == 0) {
            pElement->nOrientation = bSame ? 1 : 2;
            return false;
        }
        return (pElement->nOrientation == 1 && !bSame) || (pElement->nOrientation == 2 && bSame);
    };
    // Both ends are evaluated before the results are combined; calling them inside the || would
    // leave end B unassigned whenever end A conflicts.
    const bool bConflictA = matchEnd(made.ptA, schematicPair.ptA);
    const bool bConflictB = matchEnd(made.ptB, schematicPair.ptB);
    return bConflictA || bConflictB;
}

// Draws the conclusions that follow from the assignment of one pin, so that connections that were
// ambiguous may become clear in a later look. It must run after the pin's own number and the
// element's orientation are written, and does nothing for a pin without interchangeable pins.
void CWiringValidator::PropagateAssignment(const CConnectPoint& pt) {
    CElectricElement* pElement = ElementAt(pt.nEleIndex);
    CElementPin* pPin = PinAt(pt.nEleIndex, pt.nPinNo);
    if (pPin == nullptr || pPin->vecEquiv2D.empty()) return;
    const std::int32_t e = pt.nEleIndex;

    // Keeps both directions in step: nTaking stands for nTaken, and nTaken remembers which pin
    // stands for it.
    auto assign = [this, e](std::int32_t nTaking, std::int32_t nTaken) {
        if (CElementPin* p = PinAt(e, nTaking)) p->nAssignedPin = nTaken;
        if (CElementPin* p = PinAt(e, nTaken)) p->nAssignedFrom = nTaking;
    };
    // Numbers of S still unassigned, and the numbers of S that no pin of S stands for yet.
    auto split = [this, e](const std::vector<std::int32_t>& vecSet, std::vector<std::int32_t>& vecUnassigned,
                           std::vector<std::int32_t>& vecFree) {
        vecUnassigned = vecSet;
        vecFree = vecSet;
        for (std::int32_t x : vecSet) {
            const CElementPin* p = PinAt(e, x);
            if (p == nullptr || p->nAssignedPin == 0) continue;
            RemoveFirst(vecUnassigned, x);
            RemoveFirst(vecFree, p->nAssignedPin);
        }
    };

    std::vector<std::int32_t> vecUnassigned, vecFree;
    // Without pair equivalences the pins form one plain set, and the last unassigned pin must take
    // the last free number. In {2, 3, 1}, with 1 standing for 2 and 2 for 3, pin 3 is unassigned
    // and 1 is free, so 3 stands for 1.
    if (pPin->vecEquiv3DFirst.empty()) {
        std::vector<std::int32_t> vecSet = pPin->vecEquiv2D;
        vecSet.push_back(pPin->nPinNo);
        split(vecSet, vecUnassigned, vecFree);
        if (vecUnassigned.size() == 1 && !vecFree.empty()) assign(vecUnassigned[0], vecFree[0]);
        return;
    }

    // The partner of a pin follows it: it stands for the partner of the pin this one stands for.
    const std::int32_t nPartner = pPin->vecEquiv2D.front();
    // If pin 1 has partner 2, pin 3 has partner 4, and pin 1 stands for 3, then pin 2 is made to
    // stand for 4. The first entry of vecEquiv2D is taken as the partner.
    const CElementPin* pStandsFor = pPin->nAssignedPin != 0 ? PinAt(e, pPin->nAssignedPin) : nullptr;
    if (pStandsFor != nullptr && !pStandsFor->vecEquiv2D.empty()) assign(nPartner, pStandsFor->vecEquiv2D.front());

    // Counted only after the partner has been placed, so that the pair just settled is no longer
    // among the unassigned.
    split(EquivalentList(pt.nPinNo, *pPin), vecUnassigned, vecFree);
    const std::int32_t nOrientation = pElement->nOrientation;
    // The rest is settled only when exactly two pins are left and the orientation is known;
    // otherwise several placements remain open and the pins wait for more connections.
    if (vecUnassigned.size() != 2 || (nOrientation != 1 && nOrientation != 2) || vecFree.size() < 2) return;
    const std::int32_t f[2] = {vecFree[0], vecFree[1]};
    const CElementPin* pF0 = PinAt(e, f[0]);
    // nFirstKind is the position in f of the free number that is the first of its pair, nOwnKind
    // the position of the one of the same kind as the first unassigned pin. Orientation 1 takes
    // the same kind, orientation 2 the other. With pairs (1, 2) and (3, 4), orientation 2, and 1
    // and 2 standing for 4 and 3, f is {1, 2}: pin 3 takes 2 and pin 4 takes 1.
    const int nFirstKind = (pF0 != nullptr && pF0->bFirstOfPair) ? 0 : 1;
    const CElementPin* pU0 = PinAt(e, vecUnassigned[0]);
    const int nOwnKind = (pU0 != nullptr && pU0->bFirstOfPair) ? nFirstKind : 1 - nFirstKind;
    const int nTake = nOrientation == 1 ? nOwnKind : 1 - nOwnKind;
    const std::int32_t u0 = vecUnassigned[0], u1 = vecUnassigned[1];
    assign(u0, f[nTake]);
    assign(u1, f[1 - nTake]);
}

// Picks one match for a connection that stayed ambiguous, so that Classify can go on. vecMatches
// must not be empty, since its first entry is the fallback.
void CWiringValidator::ResolveByForce(const CConnectPair& conn, const std::vector<CConnectPair>& vecMatches) {
    for (const CConnectPair& match : vecMatches) MatchPair(conn, match);
    const CConnectPair* pChosen = nullptr;
    for (const CConnectPair& match : vecMatches) {
        // Prefers a match that leaves at least one end at its own number. For wired pins 1 and 5
        // with matches (2, 6) and (1, 6), the second is chosen because pin 1 stays pin 1.
        if (match.ptA.nPinNo == conn.ptA.nPinNo || match.ptB.nPinNo == conn.ptB.nPinNo) {
            pChosen = &match;
            break;
        }
    }
    if (pChosen == nullptr) pChosen = &vecMatches.front();

    // Unlike MatchPair, this overwrites a number the pin already has and reports no conflict; only
    // an orientation already decided is left as it is.
    auto force = [this](const CConnectPoint& ptEnd, std::int32_t s) {
        CElectricElement* pElement = ElementAt(ptEnd.nEleIndex);
        CElementPin* pPin = PinAt(ptEnd.nEleIndex, ptEnd.nPinNo);
        if (pPin == nullptr) return;
        pPin->nAssignedPin = s;
        CElementPin* pTarget = PinAt(ptEnd.nEleIndex, s);
        if (pTarget != nullptr) pTarget->nAssignedFrom = ptEnd.nPinNo;
        if (pTarget != nullptr && !pElement->Equivalent3D.empty() && pElement->nOrientation == 0)
            pElement->nOrientation = pPin->bFirstOfPair == pTarget->bFirstOfPair ? 1 : 2;
    };
    force(conn.ptA, pChosen->ptA.nPinNo);
    force(conn.ptB, pChosen->ptB.nPinNo);
    // Both ends are placed before either is propagated: they may lie on the same element, and the
    // elimination must then know both numbers.
    PropagateAssignment(conn.ptA);
    PropagateAssignment(conn.ptB);
}

// Gives each grouped pin that is still unassigned its own number, then renews nAssignedFrom for
// all grouped pins. It has to wait until classification is over, because an assignment made
// earlier would cut the pin's candidates down to itself. Pins outside every schematic group may
// keep 0.
void CWiringValidator::CompleteAssignment() {
    if (pSchematicGroups == nullptr) return;
    for (const ConnectGroup& group : *pSchematicGroups) {
        for (const CConnectPoint& pt : group) {
            CElementPin* pPin = PinAt(pt.nEleIndex, pt.nPinNo);
            if (pPin != nullptr && pPin->nAssignedPin == 0) pPin->nAssignedPin = pt.nPinNo;
        }
    }
    for (const ConnectGroup& group : *pSchematicGroups) {
        for (const CConnectPoint& pt : group) {
            const CElementPin* pPin = PinAt(pt.nEleIndex, pt.nPinNo);
            if (pPin == nullptr) continue;
            if (CElementPin* pTarget = PinAt(pt.nEleIndex, pPin->nAssignedPin)) pTarget->nAssignedFrom = pt.nPinNo;
        }
    }
}

// Empties the four outputs, then fills them. False means that memory ran out and all four are
// empty again; wiring errors are findings in the reports and still return true.
bool CWiringValidator::Validate(const std::vector<CConnectPair>& vecMade, std::vector<std::u16string>& vecErrorInfo,
                                std::vector<std::u16string>& vecMaterialInfo,
                                std::vector<std::u16string>& vecMissingInfo,
                                std::vector<ConnectGroup>& vecWiringGroups) {
    vecErrorInfo.clear();
    vecMaterialInfo.clear();
    vecMissingInfo.clear();
    vecWiringGroups.clear();
    try {
        // Step 1: nothing wired.
        if (vecMade.empty()) {
            // Only this report gets a text: the other two and the groups stay empty, and the pins
            // keep any earlier assignment because Classify does not run.
            vecErrorInfo.push_back(VALIDATE_NO_CONNECTION);
            return true;
        }
        // Both lists hold positions in vecMade, not copies of the connections.
        std::vector<std::size_t> vecWrong, vecCorrect;
        Classify(vecMade, vecWrong, vecCorrect);
        WriteReport(vecMade, vecWrong, vecCorrect, vecErrorInfo, vecMaterialInfo, vecMissingInfo, vecWiringGroups);
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory: no half report, and not the end of the process.
        Release(vecErrorInfo);
        Release(vecMaterialInfo);
        Release(vecMissingInfo);
        Release(vecWiringGroups);
        return false;
    }
}

// Steps 2 to 4.
void CWiringValidator::Classify(const std::vector<CConnectPair>& vecMade, std::vector<std::size_t>& vecWrong,
                                std::vector<std::size_t>& vecCorrect) {
    // Step 2: reset the assignment.
    if (pElements != nullptr) {
        // The assignment lives in the pins and survives a run, so without this reset the
        // candidates would still be bound by the previous wiring.
        for (CElectricElement* pElement : *pElements) {
            if (pElement == nullptr) continue;
            pElement->nOrientation = 0;
            for (CElementPin& pin : pElement->vecPins) {
                pin.nAssignedPin = 0;
                pin.nAssignedFrom = 0;
                pin.bCheckFlag = true;
            }
        }
    }

    // Step 3: classification passes, deferring ambiguous connections.
    std::vector<std::size_t> vecPending(vecMade.size());
    std::iota(vecPending.begin(), vecPending.end(), std::size_t{0});
    // Every pass gets shorter: connections are settled or dropped, and if all of them were
    // deferred one is forced. Deferred ones are looked at again because assignments made in
    // between may have reduced their matches to one.
    while (!vecPending.empty()) {
        std::vector<std::size_t> vecDeferred;
        bool bDeferred = false;
        std::vector<CConnectPair> vecSavedMatches;
        std::size_t nSavedPos = 0;
        for (std::size_t i = 0; i < vecPending.size(); ++i) {
            const CConnectPair& conn = vecMade[vecPending[i]];
            if (PinAt(conn.ptA.nEleIndex, conn.ptA.nPinNo) == nullptr ||
                PinAt(conn.ptB.nEleIndex, conn.ptB.nPinNo) == nullptr)
                continue;  // cannot be placed: in no list and no section
            const std::vector<CConnectPoint> vecCandA = GetCandidatePins(conn.ptA);
            const std::vector<CConnectPoint> vecCandB = GetCandidatePins(conn.ptB);
            const std::vector<CConnectPair> vecAlternatives = GetAlternativePairs(conn);
            std::vector<CConnectPair> vecMatches;
            // A match must satisfy both views: the candidates respect the assignments made so far,
            // the alternatives respect the schematic's groups. How many matches remain decides
            // between wrong, settled and deferred.
            for (const CConnectPoint& a : vecCandA) {
                for (const CConnectPoint& b : vecCandB) {
                    for (const CConnectPair& alt : vecAlternatives) {
                        if (IsSamePin(alt.ptA, a) && IsSamePin(alt.ptB, b)) vecMatches.emplace_back(a, b);
                    }
                }
            }
            if (vecMatches.empty()) {
                // No pin is assigned for a connection without a match, so its ends stay open for
                // other connections.
                vecWrong.push_back(vecPending[i]);
            } else if (vecMatches.size() == 1) {
                const bool bConflict = MatchPair(conn, vecMatches.front());
                (bConflict ? vecWrong : vecCorrect).push_back(vecPending[i]);
                // Done at once, so that connections further on in the same pass already see what
                // follows from this one.
                PropagateAssignment(conn.ptA);
                PropagateAssignment(conn.ptB);
            } else {
                // The first deferred connection keeps its matches in case it has to be forced.
                if (!bDeferred) {
                    bDeferred = true;
                    vecSavedMatches = std::move(vecMatches);
                    nSavedPos = i;
                }
                vecDeferred.push_back(vecPending[i]);
            }
        }
        if (bDeferred && vecDeferred.size() == vecPending.size()) {
            // Every pending connection was deferred (so the deferred list is the pending list):
            // settle the first one by force.
            const std::size_t nForced = vecDeferred[nSavedPos];
            // The saved matches still hold: in a pass where everything was deferred, no assignment
            // has changed. Repeating the pass would give the same result, so without this step the
            // loop would not end.
            ResolveByForce(vecMade[nForced], vecSavedMatches);
            vecCorrect.push_back(nForced);
            vecDeferred.erase(vecDeferred.begin() + static_cast<std::ptrdiff_t>(nSavedPos));
        }
        vecPending = std::move(vecDeferred);
    }

    // Step 4: pins nothing was wired to stand for themselves.
    CompleteAssignment();
}

// Steps 5 to 7.
void CWiringValidator::WriteReport(const std::vector<CConnectPair>& vecMade, const std::vector<std::size_t>& vecWrong,
                                   const std::vector<std::size_t>& vecCorrect,
                                   std::vector<std::u16string>& vecErrorInfo,
                                   std::vector<std::u16string>& vecMaterialInfo,
                                   std::vector<std::u16string>& vecMissingInfo,
                                   std::vector<ConnectGroup>& vecWiringGroups) {
    // Gives 0 for an end that has no assignment or addresses no pin. The values are final here, as
    // Classify has finished.
    auto assignedPin = [this](const CConnectPoint& pt) {
        const CElementPin* pPin = PinAt(pt.nEleIndex, pt.nPinNo);
        return pPin != nullptr ? pPin->nAssignedPin : 0;
    };
    // The element's current name wins; the name carried by the point is used when the element does
    // not exist.
    auto nameOf = [this](const CConnectPoint& pt) -> const std::u16string& {
        const CElectricElement* pElement = ElementAt(pt.nEleIndex);
        return pElement != nullptr ? pElement->EleName : pt.strEleName;
    };

    // Step 5: wrong connections.
    if (vecWrong.empty()) {
        vecErrorInfo.push_back(VALIDATE_NO_WRONG);
    } else {
        vecErrorInfo.push_back(FormatText(VALIDATE_WRONG_HEAD, {vecWrong.size()}) + CRLF + VALIDATE_WRONG_NOTE + CRLF +
                               VALIDATE_LIST_FOLLOWS);
        int nLine = 1;
        for (std::size_t nIndex : vecWrong) {
            const CConnectPair& conn = vecMade[nIndex];
            // An end printed as K1--3<4> was wired to pin 3, which stands for schematic pin 4. The
            // nLine++ is reliable because a braced list is evaluated from left to right.
            vecErrorInfo.push_back(
                FormatText(VALIDATE_WRONG_LINE, {nLine++, conn.ptA.strEleName, conn.ptA.nPinNo, assignedPin(conn.ptA),
                                                 conn.ptB.strEleName, conn.ptB.nPinNo, assignedPin(conn.ptB)}));
        }
    }

    // Step 6: wire material of the correct connections; what passes is good.
    std::vector<std::size_t> vecGood;
    for (std::size_t nIndex : vecCorrect) {
        const CConnectPair& conn = vecMade[nIndex];
        // A faulty wire gets no material message, but it is not good either, so the link it should
        // make can turn up as missing in step 7. The same goes for a wire of the wrong material.
        if (conn.bFault) continue;
        std::u16string strText = CheckWireMaterial(conn);
        if (!strText.empty())
            vecMaterialInfo.push_back(std::move(strText));
        else
            vecGood.push_back(nIndex);
    }
    if (vecMaterialInfo.empty()) {
        vecMaterialInfo.push_back(std::u16string(VALIDATE_NO_MATERIAL) + CRLF + VALIDATE_NO_MATERIAL_NOTE);
    } else {
        // Counted before the heading is inserted, which would otherwise count as one of the
        // messages.
        const std::size_t nMessages = vecMaterialInfo.size();
        vecMaterialInfo.insert(vecMaterialInfo.begin(),
                               FormatText(VALIDATE_MATERIAL_HEAD, {nMessages}) + CRLF + VALIDATE_LIST_FOLLOWS);
    }

    // Step 7: missing connections, in schematic-pin terms.
    std::vector<CConnectPair> vecMapped;
    vecMapped.reserve(vecGood.size());
    for (std::size_t nIndex : vecGood) {
        const CConnectPair& conn = vecMade[nIndex];
        // Wired numbers are replaced by the numbers they stand for: a wire on pin 2 standing for
        // pin 1 enters as pin 1. From here on the wiring can be compared with the schematic's
        // groups directly.
        vecMapped.emplace_back(MakePoint(conn.ptA.nEleIndex, assignedPin(conn.ptA)),
                               MakePoint(conn.ptB.nEleIndex, assignedPin(conn.ptB)));
    }
    // Static, so that the reference below has an object to refer to when no schematic groups are
    // set.
    static const std::vector<ConnectGroup> vecNoGroups;
    const std::vector<ConnectGroup>& vecSchematic = pSchematicGroups != nullptr ? *pSchematicGroups : vecNoGroups;
    std::vector<std::vector<ConnectGroup>> vecComponents;
    const int nMissing = CountMissingConnections(vecMapped, vecSchematic, vecWiringGroups, vecComponents);
    if (nMissing == 0) {
        vecMissingInfo.push_back(VALIDATE_NO_MISSING);
        return;
    }
    vecMissingInfo.push_back(FormatText(VALIDATE_MISSING_HEAD, {nMissing}) + CRLF + VALIDATE_MISSING_NOTE + CRLF +
                             VALIDATE_LIST_FOLLOWS);
    for (std::size_t g = 0; g < vecSchematic.size() && g < vecComponents.size(); ++g) {
        const std::vector<ConnectGroup>& vecParts = vecComponents[g];
        // A single part means that the group is fully joined and has nothing to report.
        if (vecParts.size() == 1) continue;
        std::u16string strMembers;
        for (std::size_t i = 0; i < vecSchematic[g].size(); ++i) {
            const CConnectPoint& pt = vecSchematic[g][i];
            strMembers += FormatText(i == 0 ? u"%s--%d" : u",%s--%d", {nameOf(pt), pt.nPinNo});
        }
        // Joining n parts takes n - 1 connections, so a group that fell into three parts is
        // reported with 2 missing.
        std::u16string strLine =
            FormatText(VALIDATE_MISSING_GROUP, {g + 1, strMembers, static_cast<long long>(vecParts.size()) - 1});
        for (std::size_t c = 0; c < vecParts.size(); ++c) {
            strLine += c == 0 ? u"{" : u",{";
            for (std::size_t i = 0; i < vecParts[c].size(); ++i) {
                const CConnectPoint& pt = vecParts[c][i];
                const CElementPin* pPin = PinAt(pt.nEleIndex, pt.nPinNo);
                // These points carry schematic numbers, so the wired pin comes from nAssignedFrom.
                // The order is thus the same as in the wrong-connection lines: wired pin first,
                // schematic pin in the brackets.
                strLine += FormatText(i == 0 ? u"%s--%d<%d>" : u",%s--%d<%d>",
                                      {nameOf(pt), pPin != nullptr ? pPin->nAssignedFrom : 0, pt.nPinNo});
            }
            strLine += u"}";
        }
        vecMissingInfo.push_back(std::move(strLine));
    }
}

// Returns the message for an unsuitable wire, or an empty text when it fits. A connection whose
// nWireIndex leads to no entry of the material list is not judged and also gives an empty text.
std::u16string CWiringValidator::CheckWireMaterial(const CConnectPair& conn) const {
    if (pWireMaterials == nullptr || conn.nWireIndex < 0 ||
        static_cast<std::size_t>(conn.nWireIndex) >= pWireMaterials->size())
        return {};
    const std::int32_t w = (*pWireMaterials)[static_cast<std::size_t>(conn.nWireIndex)].nId;

    // Required ids from the saved element records; a pin that is not there requires nothing.
    auto needId = [this](const CConnectPoint& pt) {
        // The requirement is looked up by the number that was wired, not by the one it stands for;
        // 0 means no requirement.
        if (pSavedElements == nullptr || pt.nEleIndex < 0 ||
            static_cast<std::size_t>(pt.nEleIndex) >= pSavedElements->size())
            return 0;
        const CElectricElement* pElement = (*pSavedElements)[static_cast<std::size_t>(pt.nEleIndex)];
        if (pElement == nullptr || pt.nPinNo < 1 || static_cast<std::size_t>(pt.nPinNo) > pElement->vecPins.size())
            return 0;
        return pElement->vecPins[static_cast<std::size_t>(pt.nPinNo - 1)].nNeedLineId;
    };
    auto nameOf = [this](const CConnectPoint& pt) -> const std::u16string& {
        const CElectricElement* pElement = ElementAt(pt.nEleIndex);
        return pElement != nullptr ? pElement->EleName : pt.strEleName;
    };
    const std::int32_t a = needId(conn.ptA);
    const std::int32_t b = needId(conn.ptB);
    // Tested first, since no wire can satisfy two different ids: needs of 3 and 5 give this
    // message whatever the wire is. With needs 3 and 0 and a wire of id 4, the next test names end
    // A; with 0 and 3, the last one names end B.
    if (a > 0 && b > 0 && b != a)
        return FormatText(VALIDATE_MATERIAL_BOTH,
                          {nameOf(conn.ptA), conn.ptA.nPinNo, a, nameOf(conn.ptB), conn.ptB.nPinNo, b});
    // Both ends asking for the same id: the wire must have it too.
    if (a > 0 && (b == 0 || b == a) && a != w)
        return FormatText(VALIDATE_MATERIAL_ONE, {nameOf(conn.ptA), conn.ptA.nPinNo, a, w});
    if (a == 0 && b > 0 && b != w) return FormatText(VALIDATE_MATERIAL_ONE, {nameOf(conn.ptB), conn.ptB.nPinNo, b, w});
    return {};
}

// The free function does the work. It is called with :: because this method's name hides it.
void CWiringValidator::GroupConnections(const std::vector<CConnectPair>& vecConnections,
                                        std::vector<ConnectGroup>& vecGroups) {
    static const std::vector<CElectricElement*> vecNoElements;
    ::GroupConnections(pElements != nullptr ? *pElements : vecNoElements, vecConnections, vecGroups, false);
}

// Counts how many connections are needed to join what the wiring left apart. If the schematic
// joins pins 1 to 4 and only 1 and 2 are wired, the parts are {1, 2}, {3} and {4}, so 2 are
// missing. vecMapped must already be in schematic numbers. The wiring groups handed back include
// the lone pins added here.
int CWiringValidator::CountMissingConnections(const std::vector<CConnectPair>& vecMapped,
                                              const std::vector<ConnectGroup>& vecSchematic,
                                              std::vector<ConnectGroup>& vecWiringGroups,
                                              std::vector<std::vector<ConnectGroup>>& vecComponents) {
    GroupConnections(vecMapped, vecWiringGroups);

    // Every schematic pin that no wired point reaches stands alone. (All of them: comparing only
    // the point counts would let a self-connection, which lists its pin twice, hide a missing one.)
    std::unordered_set<std::uint64_t> setWired;
    for (const ConnectGroup& group : vecWiringGroups)
        for (const CConnectPoint& pt : group) setWired.insert(PinKey(pt.nEleIndex, pt.nPinNo));
    for (const ConnectGroup& group : vecSchematic) {
        for (const CConnectPoint& pt : group) {
            // Added before the parts are distributed, so that an unwired pin counts as a part of
            // its group.
            if (setWired.count(PinKey(pt.nEleIndex, pt.nPinNo)) == 0) vecWiringGroups.push_back(ConnectGroup{pt});
        }
    }

    vecComponents.assign(vecSchematic.size(), {});
    for (const ConnectGroup& group : vecWiringGroups) {
        if (group.empty()) continue;
        // The first point decides for the whole group, which presumes that a wiring group does not
        // span two schematic groups.
        const CElementPin* pPin = PinAt(group.front().nEleIndex, group.front().nPinNo);
        if (pPin == nullptr || pPin->nSchematicGroup < 0 ||
            static_cast<std::size_t>(pPin->nSchematicGroup) >= vecComponents.size())
            continue;
        // Relies on nSchematicGroup being the position of the pin's group in vecSchematic.
        vecComponents[static_cast<std::size_t>(pPin->nSchematicGroup)].push_back(group);
    }
    int nMissing = 0;
    for (const std::vector<ConnectGroup>& vecParts : vecComponents) nMissing += static_cast<int>(vecParts.size()) - 1;
    return nMissing;
}

// Makes new records that belong to the caller, who hands them to ReleaseWiredCircuit when done.
// False means that memory ran out; everything made up to then has been freed and the lists are
// empty.
bool CWiringValidator::BuildWiredCircuit(const std::vector<ConnectGroup>& vecWiringGroups,
                                         std::vector<CTouchPoint*>& vecTouchPoints,
                                         std::vector<CElectricLine*>& vecLines,
                                         std::vector<CElectricElement*>& vecElements) {
    // This drops the pointers without deleting anything, so a circuit still held in these lists
    // has to be released beforehand.
    vecTouchPoints.clear();
    vecLines.clear();
    vecElements.clear();
    try {
        BuildWiredRecords(vecWiringGroups, vecTouchPoints, vecLines, vecElements);
        return true;
    } catch (const std::bad_alloc&) {
        // Every record made so far is in a list (a slot is taken before its record is made).
        ReleaseWiredCircuit(vecTouchPoints, vecLines, vecElements);
        return false;
    }
}

void CWiringValidator::BuildWiredRecords(const std::vector<ConnectGroup>& vecWiringGroups,
                                         std::vector<CTouchPoint*>& vecTouchPoints,
                                         std::vector<CElectricLine*>& vecLines,
                                         std::vector<CElectricElement*>& vecElements) {
    // Each record goes into a slot taken before it is made, so that nothing leaks when memory runs out.
    if (pSavedElements != nullptr) {
        vecElements.reserve(pSavedElements->size());
        for (const CElectricElement* pElement : *pSavedElements) {
            // A missing record still takes its place, so that element indexes stay valid.
            vecElements.push_back(nullptr);
            CElectricElement* pCopy = pElement != nullptr ? new CElectricElement(*pElement) : new CElectricElement();
            vecElements.back() = pCopy;
            // The copied element still refers to the touch points of the saved one. They are
            // replaced by nulls, and the last loop recognises by a null which pins have no line
            // yet.
            pCopy->TPointArrayRelate.assign(pCopy->vecPins.size(), nullptr);
        }
    }
    // pCopy needs no null test, since every slot of vecElements has been filled by now.
    auto copyAt = [&vecElements](const CConnectPoint& pt) -> CElectricElement* {
        if (pt.nEleIndex < 0 || static_cast<std::size_t>(pt.nEleIndex) >= vecElements.size()) return nullptr;
        CElectricElement* pCopy = vecElements[static_cast<std::size_t>(pt.nEleIndex)];
        if (pt.nPinNo < 1 || static_cast<std::size_t>(pt.nPinNo) > pCopy->vecPins.size()) return nullptr;
        return pCopy;
    };
    // A pin's own line: its touch point on the element copy and a free end.
    auto newPinLine = [&](CElectricElement* pCopy, std::size_t nPos) {
        vecTouchPoints.push_back(nullptr);
        CTouchPoint* pPinPoint = vecTouchPoints.back() = new CTouchPoint();
        vecTouchPoints.push_back(nullptr);
        CTouchPoint* pFreeEnd = vecTouchPoints.back() = new CTouchPoint();
        vecLines.push_back(nullptr);
        CElectricLine* pLine = vecLines.back() = new CElectricLine();
        pPinPoint->PConnectLine = pLine;
        pPinPoint->PConnectObject = pCopy;
        pPinPoint->NConnectObjectType = CONNECT_OBJECT_ELEMENT;
        pFreeEnd->PConnectLine = pLine;
        // The order is relied on below: the pin's touch point at 0, the free end at 1.
        pLine->PointArray = {pPinPoint, pFreeEnd};
        pCopy->TPointArrayRelate[nPos] = pPinPoint;
        return pLine;
    };

    for (const ConnectGroup& group : vecWiringGroups) {
        // A lone pin has nothing to be joined to; it gets its line from the last loop.
        if (group.size() < 2) continue;
        // Each group becomes a star: every pin gets its own line, and the free ends of all but the
        // first meet the first one's line. Three pins give three lines, and the centre then holds
        // four points, its own two and two free ends.
        CElectricLine* pCentre = nullptr;
        for (const CConnectPoint& pt : group) {
            CElectricElement* pCopy = copyAt(pt);
            if (pCopy == nullptr) continue;
            const std::size_t nPos = static_cast<std::size_t>(pt.nPinNo - 1);
            CElectricLine* pLine = newPinLine(pCopy, nPos);
            pLine->nLinkValue = pCopy->vecPins[nPos].nLinkValue;
            if (pCentre == nullptr) pCentre = pLine;
        }
        bool bFirst = true;
        for (const CConnectPoint& pt : group) {
            CElectricElement* pCopy = copyAt(pt);
            if (pCopy == nullptr) continue;
            // Skips the pin whose line is the centre. It is the same one as above because both
            // loops pass over invalid points by the same test.
            if (bFirst) {
                bFirst = false;
                continue;
            }
            CTouchPoint* pPinPoint = pCopy->TPointArrayRelate[static_cast<std::size_t>(pt.nPinNo - 1)];
            CTouchPoint* pFreeEnd = pPinPoint->PConnectLine->PointArray[1];
            // The free end refers to the centre and is also listed in the centre's PointArray.
            // Both are needed: a walk over lines such as MarkConnectedLines gets from the pin's
            // line to the centre by the first and back by the second.
            pFreeEnd->PConnectObject = pCentre;
            pFreeEnd->NConnectObjectType = CONNECT_OBJECT_LINE;
            pCentre->PointArray.push_back(pFreeEnd);
        }
    }

    // Pins that no group joined get a line with an unconnected free end, so every pin of every
    // copy has a touch point and a line.
    for (CElectricElement* pCopy : vecElements) {
        for (std::size_t nPos = 0; nPos < pCopy->TPointArrayRelate.size(); ++nPos) {
            if (pCopy->TPointArrayRelate[nPos] == nullptr) newPinLine(pCopy, nPos);
        }
    }
}

std::int32_t CWiringValidator::MissingGroupCount(const std::vector<std::u16string>& vecMissingInfo) {
    // The first entry is the heading or the all-present text and is not counted: a heading with
    // two group lines gives 2, the all-present text alone gives 0, an empty report -1.
    return static_cast<std::int32_t>(vecMissingInfo.size()) - 1;
}

// Joining n pins takes at least n - 1 connections, so groups of 4 and 2 pins give 3 + 1 = 4. This
// is fewer than BuildSchematicConnections lists, which pairs every pin with every other. Each
// group is taken to hold at least one pin.
std::int32_t CWiringValidator::RequiredConnectionCount(const std::vector<ConnectGroup>& vecSchematicGroups) {
    std::int32_t nCount = 0;
    for (const ConnectGroup& group : vecSchematicGroups) nCount += static_cast<std::int32_t>(group.size()) - 1;
    return nCount;
}

// For records made one by one with new, as BuildWiredCircuit does; the records of CSchematicHost
// live in its deques and must not be passed here. Null slots left by an interrupted build are
// harmless to delete. The lists end up empty, so a second call does nothing.
void ReleaseWiredCircuit(std::vector<CTouchPoint*>& vecTouchPoints, std::vector<CElectricLine*>& vecLines,
                         std::vector<CElectricElement*>& vecElements) {
    for (CTouchPoint* p : vecTouchPoints) delete p;
    for (CElectricLine* p : vecLines) delete p;
    for (CElectricElement* p : vecElements) delete p;
    vecTouchPoints.clear();
    vecLines.clear();
    vecElements.clear();
}
