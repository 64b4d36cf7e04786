// The real board and its dashed copy, and the switch between them (key U). Each board model
// carries an SFInt32 "visbility" (spelled so by the models): 1 shows it, 0 hides it.
#pragma once

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

inline constexpr const char16_t* BOARD_FIELD_VISIBILITY = u"visbility";

class CBoardSwitch {
public:
    ComPtr<IVrmlNode> pBoard;         // the real board, empty until it is loaded
    ComPtr<IVrmlNode> pVirtualBoard;  // the dashed board
    bool bVirtual = false;            // true while the dashed board is the one shown

    // Flips bVirtual and writes the new visibility into each board that is there. True when
    // both boards are there and both writes succeeded.
    bool Toggle();

    // Reads the field, then writes the value; false on any failure or for an empty node.
    static bool SetVisibility(IVrmlNode* pNode, LONG nValue);
};
