// Test hooks of the engine's viewer and pointing device (not part of the engine's interfaces).
// The viewport and the projection of a world point are in VrmlTestHooks.h.
#pragma once

#include <vector>

#include "platform/vrml/VrmlInterfaces.h"

// A press and release of the pointer at a pixel: the TouchSensors of the nearest shape under it
// fire as CVrmlWorld::DriveTouchSensor makes them, their SFVec3f values answering IVrmlPickInfo
// with the world hit point. S_FALSE when no TouchSensor is there; E_INVALIDARG for an engine
// that is not ours.
HRESULT VrmlTestClickAt(IVrmlEngine* engine, LONG x, LONG y);

// Press at (x0, y0), move to (x1, y1), release: the PlaneSensors of the nearest shape under the
// press follow the pointer over their plane. S_FALSE when no PlaneSensor is there.
HRESULT VrmlTestDragAt(IVrmlEngine* engine, LONG x0, LONG y0, LONG x1, LONG y1);

// The durations given to ICameraService::MoveTo, in call order, and the viewer's eye.
std::vector<LONG> VrmlTestMoveDurations(IVrmlEngine* engine);
bool VrmlTestViewerPosition(IVrmlEngine* engine, float position[3]);
// The viewer's orientation as axis x, y, z and angle.
bool VrmlTestViewerOrientation(IVrmlEngine* engine, float rotation[4]);
