// Test hooks of the in-process engine (not part of the engine's interfaces).
#pragma once

#include <string>

#include "platform/vrml/VrmlInterfaces.h"

// The clock that GetTime reads.
void VrmlTestSetTime(IVrmlEngine* engine, double seconds);

// Counters: SetRedraw calls and the last state given (1 before any call), Redraw and Commit calls.
LONG VrmlTestSetRedrawCount(IVrmlEngine* engine);
LONG VrmlTestRedrawState(IVrmlEngine* engine);
LONG VrmlTestRedrawCount(IVrmlEngine* engine);
LONG VrmlTestCommitCount(IVrmlEngine* engine);

// Makes a call of the engine or of one of its objects fail: `method` is "Interface::Method"
// ("IVrmlEngine::CreateVrmlFromUrl", "IVrmlNodeArray::Item", "IVrmlNodeCollection::Add",
// "IVrmlField::Advise", "IVrmlSFVec3f::Set", ...) or a bare method name, which matches it on
// every interface. The first nSkip calls go through, then the next nCount calls (-1: every call
// until cleared) return hr and do nothing.
void VrmlTestFailCall(IVrmlEngine* engine, const std::u16string& method, HRESULT hr, int nCount = -1, int nSkip = 0);
void VrmlTestClearFailures(IVrmlEngine* engine);

// Sends an event out of a node's field (an eventOut, or an exposedField by its name or
// X_changed) with the value (VARIANT as IVrmlSingleValue::SetValue takes it; for MF fields an
// array of the elements), as if the node itself had sent it: routes, IS links and advice
// all see it. hitPoint (3 floats, may be null) makes it a pointing event whose SFVec3f values
// answer IVrmlPickInfo with that point. Writing an eventIn this way delivers it to the node.
HRESULT VrmlTestFireEvent(IVrmlNode* node, const std::u16string& field, const VARIANT& value,
                          const float* hitPoint = nullptr);

// PlaneSensor and TouchSensor, driven as a pointing device would (geometry code: world points).
HRESULT VrmlTestDragPlaneSensor(IVrmlEngine* engine, IVrmlNode* sensor, const float worldFrom[3],
                                const float worldTo[3]);
// The same in the sensor's own coordinates (points on its z = 0 plane), without the spatial part.
HRESULT VrmlTestDragPlaneSensorLocal(IVrmlNode* sensor, const float localFrom[3], const float localTo[3]);
HRESULT VrmlTestTouch(IVrmlNode* sensor, const float localHit[3], const float localNormal[3],
                      const float* worldHit = nullptr);

// The viewport Pick works in, and the pixel at which a world point is seen (false when it is
// behind the eye or there is no spatial part).
void VrmlTestSetViewport(IVrmlEngine* engine, LONG width, LONG height);
bool VrmlTestProjectPoint(IVrmlEngine* engine, const float world[3], LONG* x, LONG* y);

// Replaces the scene by the text's nodes (root nodes in order, their DEF names named, their
// PROTOs added to the table), as a world loaded into the engine at start-up.
HRESULT VrmlTestLoadScene(IVrmlEngine* engine, const std::string& utf8Text);

// Why the engine's latest parse refused its text ("line N: why", as the debug output says it);
// empty after a parse that succeeded.
std::string VrmlTestLastParseError(IVrmlEngine* engine);
