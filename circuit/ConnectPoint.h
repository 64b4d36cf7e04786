// Pin references, connections between two pins and groups of connected pins: the values that the
// schematic side and the wiring side exchange. Also the two text splitters the readers share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CElectricElement;
class CElementPin;

// One pin of one schematic element. Pin numbers count from 1.
class CConnectPoint {
public:
    std::u16string strEleName;    // EleName of the element, carried for texts only
    std::int32_t nEleIndex = -1;  // position in the control's vecElements; -1: names no element
    std::int32_t nPinNo = 0;      // from 1; 0 in an empty reference
    std::u16string strExtra;      // left empty by every builder

    CConnectPoint() = default;
    // The caller guarantees that nIndex is a valid position of vecElements.
    CConnectPoint(std::int32_t nIndex, std::int32_t nPin, const std::vector<CElectricElement*>& vecElements);

    // Element name, "_" and the pin number: R1_2.
    std::u16string ToText() const;
};

// Two references designate the same pin when element index and pin number agree; the name is not
// compared.
inline bool IsSamePin(const CConnectPoint& a, const CConnectPoint& b) {
    return a.nEleIndex == b.nEleIndex && a.nPinNo == b.nPinNo;
}
inline bool operator==(const CConnectPoint& a, const CConnectPoint& b) { return IsSamePin(a, b); }

// The pin record a reference designates (entry nPinNo - 1 of the element's vecPins), or null when
// the element index or the pin number addresses nothing.
CElementPin* FindPin(const std::vector<CElectricElement*>& vecElements, const CConnectPoint& pt);
CElementPin* FindPin(const std::vector<CElectricElement*>& vecElements, std::int32_t nEleIndex, std::int32_t nPinNo);

// A connection between two pins, ends in the order their builder found them.
class CConnectPair {
public:
    CConnectPoint ptA;
    CConnectPoint ptB;
    bool bFault = false;          // the material check skips a faulty connection
    std::int32_t nWireIndex = 0;  // index into vecWireMaterials

    CConnectPair() = default;
    CConnectPair(const CConnectPoint& a, const CConnectPoint& b) : ptA(a), ptB(b) {}
};

// Pins connected together, in the order in which they joined the group.
using ConnectGroup = std::vector<CConnectPoint>;

// Cuts text at every ch; empty pieces are kept. False (and out empty) for an empty text. The
// text may be one of out's own pieces.
bool SplitByChar(std::u16string_view text, char16_t ch, std::vector<std::u16string>& out);
// The same as views into the text, which must outlive them.
bool SplitByChar(std::u16string_view text, char16_t ch, std::vector<std::u16string_view>& out);
// As SplitByChar with a separator of one or more characters, searched from the left.
bool SplitByText(std::u16string text, const std::u16string& separator, std::vector<std::u16string>& out);
