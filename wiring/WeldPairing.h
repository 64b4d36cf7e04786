// The made connections of the trainee's work: chains from one weld point on a terminal (a named
// weld point, named after the terminal: element, "_", pin) along wires to another named weld
// point, possibly through plain solder points (unnamed weld points) in between. A wire end
// belongs to a weld point when it lies in the weld box around it, which only the back face
// reaches. Only wires count; cables and their cores play no part.
//
// Choices of this pairing:
// - A pair of named weld points is found from the one earlier in the weld list, so each pair is
//   found once per chain that joins them; parallel chains give one pair each.
// - A wire end belongs to the first weld point from the one after the start of the walk that
//   holds it, named or not; when none there holds it, to the first plain solder point before
//   it that does. So chains follow solder points wherever they stand in the list, and every
//   pairing that needs no earlier solder point stays as it was.
// - A walk enters a solder point once, so loops of solder points end.
// - A weld name without "_" names the element by its whole text, pin 0.
#pragma once

#include <cstddef>
#include <list>
#include <string_view>
#include <vector>

#include "assembly/AssembleObj.h"
#include "circuit/ConnectPoint.h"
#include "circuit/SchematicRecords.h"
#include "platform/com/Com.h"
#include "wiring/WiringRecords.h"

// The control's weld box: widths in x and y, and the highest height a wire end may have (the
// single-precision -0.080000184, so only the back level lies within).
constexpr CPoint3 WELD_BOX_DEFAULT{0.2f, 0.2f, -0.080000184f};

// Two named weld points joined by wires; the indexes are carried, not relied on.
struct CWeldPinPair {
    ComBstr bstrName1;
    int nIndex1 = -1;
    ComBstr bstrName2;
    int nIndex2 = -1;
};

// Whether P lies in the box S around W: within half the widths in x and y (halves stored as
// floats), and at or below S.z. W.z plays no part.
bool IsPointInWeldBox(const CPoint3& p3Point, const CPoint3& p3Weld, const CPoint3& p3Box);
// A weld point with a non-empty name sits on a terminal.
bool IsWeldNamed(const CWeldPoint& weld);
// Position of the first element named exactly so, or -1; null entries are skipped.
int FindElementIndex(const std::vector<CElectricElement*>& vecSavedElements, std::u16string_view strEleName);

// The weld point that the wire end reaches in a walk from weld point nStart (see the choices
// above), or welds.size() when none holds it.
std::size_t FindWeldAtWireEnd(const std::vector<CWeldPoint>& vecWelds, const CPoint3& p3Box, const CPoint3& p3End,
                              std::size_t nStart);
// Appends every pair found from weld point nStart: nothing unless it is named.
void TraceWiresFromWeld(const std::list<CLineData>& listWires, const std::vector<CWeldPoint>& vecWelds,
                        const CPoint3& p3Box, std::size_t nStart, std::vector<CWeldPinPair>& vecPairs);

// The pin of a weld name: the text before the first "_" is the element (looked up in the
// list), the decimal number after it the pin (0 when no digits follow).
CConnectPoint PinFromWeldName(std::u16string_view strName, const std::vector<CElectricElement*>& vecSavedElements);
CConnectPair ConnectionFromPinPair(const CWeldPinPair& pair, const std::vector<CElectricElement*>& vecSavedElements);

// Rebuilds the pairs and the made connections from every named weld point in list order. With
// no weld points or no wires nothing happens and the lists keep what they held: false.
bool CollectWeldConnections(const std::vector<CWeldPoint>& vecWelds, const std::list<CLineData>& listWires,
                            const CPoint3& p3Box, const std::vector<CElectricElement*>& vecSavedElements,
                            std::vector<CWeldPinPair>& vecWeldPinPairs, std::vector<CConnectPair>& vecUserConnections);
