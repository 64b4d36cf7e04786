// Dialog template 109: the control's own window, an empty child dialog of 186 x 95 dialog units
// whose window may hold child controls. Its size gives the control's extent at creation.
// Bitmap 107 is the toolbox bitmap that the class registration names ("%MODULE%, 107"); no
// toolbox reads it here, so the module carries no picture for it.
#pragma once

#include "platform/com/Com.h"

constexpr int IDD_WIREBAYMAIN = 109;
constexpr int IDB_WIREBAYMAIN = 107;

struct CControlDialogTemplate {
    int nId = 0;
    int cx = 0, cy = 0;  // dialog units
    bool bChild = false;
    bool bControlParent = false;  // child controls may live in it
};

const CControlDialogTemplate& ControlDialogTemplate();

struct SIZEL {
    LONG cx = 0;
    LONG cy = 0;
};

// The template's size in HIMETRIC units (hundredths of a millimetre): dialog units to pixels
// with the dialog font's base units, then 96 pixels to the inch, rounded to the nearest unit.
SIZEL ControlExtentHimetric();
