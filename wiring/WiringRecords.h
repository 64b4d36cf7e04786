// The records of the wiring: drawn wires, cables and their cores, and the rows of the cable
// library that the host passes in; with the three small readers of the library (one element of
// a script array, a colour name, a size text).
//
// Names the routing gives, recognised elsewhere by their marks: a wire "Line<n>$<template>%",
// a core drawn out of a cable "<cable><core>*0" (begin end) or "*1" (end end), a cable's sheath
// holds "&" and its end spheres are "<sheath>^0" and "<sheath>^1".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/CableLibItem.h"
#include "platform/com/Com.h"

// A point or a colour: x, y, z or red, green, blue.
using CPoint3 = std::array<float, 3>;

// One drawn wire, one cable core or the sheath of a cable: one WireLine instance in the scene.
struct CLineData {
    std::u16string strLineName;         // DEF name of the line's node
    float fRadius = 0.04f;              // tube radius
    CPoint3 p3Color{0.9f, 0.1f, 0.1f};  // red, green, blue
    std::u16string strObject1;          // picked object where the line starts
    std::u16string strObject2;          // picked object where it ends
    std::vector<CPoint3> vecTrackPos;   // start, corners, end, in drawing order
    std::int32_t nId = 0;               // core id (wire, core) or cable id (sheath); 0 unselected

    bool operator==(const CLineData&) const = default;
};

// One cable. The cores still inside the cable at an end are the entries below that end's
// count; drawing one takes the entry at count - 1, so the drawn cores are the tail of the list.
struct CCableData {
    CLineData lineMain;              // the sheath
    std::vector<CLineData> vecSub1;  // cores leaving at the begin end
    std::vector<CLineData> vecSub2;  // cores leaving at the end end
    std::int32_t nNumCountB = 0;     // cores still to draw at the begin end
    std::int32_t nNumCountE = 0;     // cores still to draw at the end end

    bool operator==(const CCableData&) const = default;
};

// One core row of the cable library.
struct CCableCoreItem {
    std::int32_t nCableId = 0;  // nId of the cable row it belongs to
    std::int32_t nSide = 0;     // 0 both ends, 1 the begin end, other values the end end
    std::int32_t nId = 0;       // the core's id
    std::u16string strName;
    std::u16string strColor;
    CPoint3 p3Color{};
};

// Element index of a script array (VT_DISPATCH) into *pOut: 0 on success; 1 for a null array
// or output, a negative index, a VARIANT that is not VT_DISPATCH or a null dispatch; else the
// failing GetIDsOfNames or Invoke result. *pOut is cleared first.
int GetScriptArrayItem(VARIANT* pArray, int nIndex, VARIANT* pOut);

// The colour of one of the eight names ("red" ... "orange", case-sensitive): 0. Any other name
// gets a random colour, each component a multiple of 0.001 in [0, 0.999]: 1.
int ColorFromName(std::u16string_view strName, CPoint3& p3Color);

// The tube radius of a size text: the number after its first "*", or the whole text. Above 1:
// 0.005 + b * 0.1 * 0.005; in (0, 1]: b * 0.005; result 0. Otherwise 0.005 and result 1.
int RadiusFromSpec(std::u16string_view strSize, float& fRadius);
