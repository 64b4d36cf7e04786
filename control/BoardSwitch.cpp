#include "control/BoardSwitch.h"

#include "scene/VrmlFieldHelper.h"

bool CBoardSwitch::SetVisibility(IVrmlNode* pNode, LONG nValue) {
    if (!pNode) return false;
    int nOld = 0;
    if (FAILED(g_FieldHelper.AccessSFInt32(BOARD_FIELD_VISIBILITY, pNode, &nOld, 1))) return false;
    int nNew = nValue;
    return SUCCEEDED(g_FieldHelper.AccessSFInt32(BOARD_FIELD_VISIBILITY, pNode, &nNew, 0));
}

bool CBoardSwitch::Toggle() {
    bVirtual = !bVirtual;
    LONG nReal = bVirtual ? 0 : 1;
    LONG nDashed = bVirtual ? 1 : 0;
    // Each board that is there gets its value, even when the other one is missing.
    bool bRealDone = SetVisibility(pBoard, nReal);
    bool bDashedDone = SetVisibility(pVirtualBoard, nDashed);
    return bRealDone && bDashedDone;
}
