// The records of a schematic as the drawing tool saves it: touch points, lines, elements with their
// pins, sub-pins, animations and conditions, the Abstract entries, and the net graph over lines.
// References between records are plain pointers; null is an empty reference and is skipped by
// every step that follows references. The control's lists own the touch points, lines and
// elements (see CSchematicHost).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "circuit/ConnectPoint.h"
#include "platform/com/ComBase.h"

class CElectricLine;
class CElectricElement;
class CNetNode;

// What a touch point may connect to: a line or an element. NConnectObjectType tells which.
class CSchematicObject {
protected:
    CSchematicObject() = default;
    ~CSchematicObject() = default;
};

constexpr std::int32_t CONNECT_OBJECT_LINE = 1;
constexpr std::int32_t CONNECT_OBJECT_ELEMENT = 2;

class CTouchPoint {
public:
    CElectricLine* PConnectLine = nullptr;       // the line the point lies on
    CSchematicObject* PConnectObject = nullptr;  // a CElectricLine (type 1) or CElectricElement (type 2)
    std::int32_t NConnectObjectType = 0;
    float fX = 0.0f, fY = 0.0f, fZ = 0.0f, fW = 1.0f;  // kept, never read

    // Ids as the file writes them, replaced by references once the whole file is read.
    std::int32_t nConnectLineId = 0;
    std::int32_t nConnectObjectId = 0;

    // PConnectObject as a line when the type says it is one, else null.
    CElectricLine* ConnectedLine() const;
    // PConnectObject as an element when the type says it is one, else null.
    CElectricElement* ConnectedElement() const;
};

class CElectricLine : public CSchematicObject {
public:
    bool bVisited = false;                 // marking walk
    std::vector<CTouchPoint*> PointArray;  // in file order
    CNetNode* pNetNode = nullptr;          // node in the net graph, once built
    std::int32_t nLinkValue = 0;
    std::int32_t nConnectPointIndex = -1;  // vecConnectPoints entry of the pin on this line; -1: none

    std::vector<std::int32_t> vecPointIds;  // PointArray as ids, until resolved
};

// ---------------------------------------------------------------------------------------------
// Nested in an element.

class CConditionItem {
public:
    std::int32_t nNo = 0;
    char16_t chCode = 0;  // first unit of the word after the number
    bool bReserved = false;
};

class CConditionGroup {
public:
    std::vector<CConditionItem> vecItems;
    bool bValue = true;
};

class CSubPin {
public:
    std::int32_t nNo = 0;
    std::u16string strName;
    char16_t chCode1 = u'P';
    char16_t chCode2 = u'_';
    std::int32_t nValue1 = 0;
    std::int32_t nValue2 = 0;
    std::vector<CConditionGroup> vecConditions;  // never filled by the reader
    bool bFlag = true;
};

class CElementAnimation {
public:
    std::int32_t nIndex = 0;
    std::u16string strAnimName;
    ComPtr<IUnknown> pAnimNode;  // engine node; nothing sets it
    std::vector<CConditionGroup> vecConditions;
    bool bCondition = true;
    bool bFlag = false;
    bool bHasText = false;
    std::u16string strText;
};

// A pin as a pin line of the file gives it.
class CElementPinBase {
public:
    std::int32_t nPinNo = 0;  // as written; pins are addressed by position, not by this
    bool bFlagA = true;
    bool bFlagB = true;
    std::u16string strText1 = u"=";
    std::u16string strText2 = u"=";
    std::u16string strText3 = u"=";
    std::u16string strText4 = u"=";
    std::int32_t nValueA = 0;
    std::u16string strText5;
    std::u16string strText6;
    bool bHasSubPins = false;
    std::vector<CSubPin> vecSubPins;
    std::u16string strText7;
    bool bValueB = false;
    std::int32_t nValueB = 0;
    std::int32_t nNeedLineId = 0;  // wire id a wire to this pin must have; 0: none required
    bool bHasTexts = false;
    std::vector<std::u16string> vecTexts;
    std::int32_t nLinkValue = 0;
};

// A pin as held in an element's vecPins, with the equivalences and the fields of the check.
// The equivalence lists hold pin numbers as the file gives them: one may address no pin.
class CElementPin : public CElementPinBase {
public:
    bool bFirstOfPair = true;
    std::vector<std::int32_t> vecEquiv2D;
    std::vector<std::int32_t> vecEquiv3DFirst;
    std::vector<std::int32_t> vecEquiv3DSecond;
    std::int32_t nAssignedPin = 0;
    std::int32_t nAssignedFrom = 0;
    bool bCheckFlag = true;
    std::int32_t nSchematicGroup = -1;
    std::int32_t nWiringGroup = -1;
};

// The element as the file gives it.
class CElectricElementBase {
public:
    std::u16string EleName;
    std::u16string EleTypeName;
    std::array<bool, 5> PropertyArray{};
    bool bAbstractRef = false;
    std::vector<std::vector<std::int32_t>> Equivalent2D;
    std::vector<std::vector<std::vector<std::int32_t>>> Equivalent3D;  // groups of pairs [first, second]
    std::vector<CConditionGroup> Condition;
    bool bConditionTail = true;
    std::vector<CElementAnimation> vecAnimations;
    std::vector<CElementPin> vecPins;
    std::vector<CTouchPoint*> TPointArrayRelate;  // per pin position; null: no touch point
    std::vector<std::vector<std::int32_t>> TTBoxPart;
    std::u16string PLCFileName;
    bool BSpecial = false;
    bool bColAndRow = false;
    std::vector<std::vector<std::int32_t>> EquipRelation;
    std::int32_t nCol = 0;
    std::int32_t nRow = 0;

    std::vector<std::int32_t> vecTPointIds;  // TPointArrayRelate as ids, until resolved
};

class CElectricElement : public CElectricElementBase, public CSchematicObject {
public:
    bool bReserved = true;
    std::int32_t nOrientation = 0;  // 0 undecided, 1 as in the schematic, 2 reversed
};

class CAbstractEntry {
public:
    std::u16string strName;  // always empty
    std::int32_t nSignal = -1;
    bool bReserved = false;
    std::u16string strSignal;
    CElectricElement* pElement = nullptr;
    bool bSignal = false;
};

inline CElectricLine* CTouchPoint::ConnectedLine() const {
    return NConnectObjectType == CONNECT_OBJECT_LINE ? static_cast<CElectricLine*>(PConnectObject) : nullptr;
}
inline CElectricElement* CTouchPoint::ConnectedElement() const {
    return NConnectObjectType == CONNECT_OBJECT_ELEMENT ? static_cast<CElectricElement*>(PConnectObject) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The net graph: one node per line, directed edges to the lines it meets.

class CNetEdge {
public:
    CNetNode* pNode = nullptr;
    bool bUsed = false;
};

class CNetNode {
public:
    CElectricLine* pLine = nullptr;
    bool bVisited = false;
    std::vector<CNetEdge> vecEdges;

    // First edge not used whose target is not visited, or -1.
    int FindFreeEdge() const;
};
