/*
 * Free functions that reach through an engine pointer to its CScenePicker, so that tests can click
 * and drag at pixels and read back the viewer's recorded moves and pose. When no picker comes
 * back, the answer is E_INVALIDARG, an empty list or false, according to the return type.
 */
#include "platform/vrml/Picking.h"
#include "platform/vrml/VrmlViewerHooks.h"

HRESULT VrmlTestClickAt(IVrmlEngine* engine, LONG x, LONG y) {
    CScenePicker* picker = VrmlScenePickerOf(engine);
    return picker ? picker->ClickAt(x, y) : E_INVALIDARG;
}

HRESULT VrmlTestDragAt(IVrmlEngine* engine, LONG x0, LONG y0, LONG x1, LONG y1) {
    CScenePicker* picker = VrmlScenePickerOf(engine);
    return picker ? picker->DragAt(x0, y0, x1, y1) : E_INVALIDARG;
}

std::vector<LONG> VrmlTestMoveDurations(IVrmlEngine* engine) {
    std::vector<LONG> out;
    if (CScenePicker* picker = VrmlScenePickerOf(engine))
        for (const auto& m : picker->Viewer().Moves()) out.push_back(m.nMilliseconds);
    return out;
}

bool VrmlTestViewerPosition(IVrmlEngine* engine, float position[3]) {
    CScenePicker* picker = VrmlScenePickerOf(engine);
    // On false the caller's array is left as it was.
    if (!picker || !position) return false;
    const auto& p = picker->Viewer().Camera().vecPosition;
    position[0] = static_cast<float>(p.x);
    position[1] = static_cast<float>(p.y);
    position[2] = static_cast<float>(p.z);
    return true;
}

bool VrmlTestViewerOrientation(IVrmlEngine* engine, float rotation[4]) {
    CScenePicker* picker = VrmlScenePickerOf(engine);
    if (!picker || !rotation) return false;
    const auto& r = picker->Viewer().Camera().orientation;
    // Same order as the rotation VARIANTs: the axis, then the angle.
    rotation[0] = static_cast<float>(r.vecAxis.x);
    rotation[1] = static_cast<float>(r.vecAxis.y);
    rotation[2] = static_cast<float>(r.vecAxis.z);
    rotation[3] = static_cast<float>(r.fAngle);
    return true;
}
