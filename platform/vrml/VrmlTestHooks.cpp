// Test hooks of the in-process engine.
#include "platform/vrml/VrmlTestHooks.h"

#include "platform/vrml/VrmlInternal.h"

// Lets test code drive and inspect a running engine from outside. The functions turn the interface
// pointer they are given into the world or node object behind it and forward the call there. Where
// that lookup yields nothing, counters and state queries answer 0, setters do nothing, and
// functions returning an HRESULT fail. Node-based hooks take no engine, since they reach the world
// through the node itself.
void VrmlTestSetTime(IVrmlEngine* engine, double seconds) {
    if (CVrmlWorld* w = VrmlWorldOf(engine)) w->SetTime(seconds);
}

LONG VrmlTestSetRedrawCount(IVrmlEngine* engine) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    return w ? w->SetRedrawCount() : 0;
}

LONG VrmlTestRedrawState(IVrmlEngine* engine) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    return w ? w->RedrawState() : 0;
}

LONG VrmlTestRedrawCount(IVrmlEngine* engine) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    return w ? w->RedrawCount() : 0;
}

LONG VrmlTestCommitCount(IVrmlEngine* engine) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    return w ? w->CommitCount() : 0;
}

void VrmlTestFailCall(IVrmlEngine* engine, const std::u16string& method, HRESULT hr, int nCount, int nSkip) {
    if (CVrmlWorld* w = VrmlWorldOf(engine)) w->FailCall(method, hr, nCount, nSkip);
}

void VrmlTestClearFailures(IVrmlEngine* engine) {
    if (CVrmlWorld* w = VrmlWorldOf(engine)) w->ClearFailures();
}

// An eventOut wins over a field of the same name, and the value must convert to the type of
// whichever was found before anything is sent. A null hitPoint is passed on as null, so "no point"
// stays distinct from a hit at 0,0,0.
HRESULT VrmlTestFireEvent(IVrmlNode* node, const std::u16string& field, const VARIANT& value, const float* hitPoint) {
    CVrmlNode* pNode = VrmlNodeOf(node);
    if (!pNode) return E_INVALIDARG;
    auto w = pNode->World();
    if (!w) return E_FAIL;
    CVrmlField* f = pNode->FindEventOut(field);
    if (!f) f = pNode->FindField(field);
    if (!f) return E_INVALIDARG;
    CVrmlValue v;
    HRESULT hr = VrmlVariantToValue(value, f->Type(), v);
    if (FAILED(hr)) return hr;
    VrmlVec3 hit{};
    if (hitPoint) hit = {hitPoint[0], hitPoint[1], hitPoint[2]};
    return w->SendEvent(*f, std::move(v), hitPoint ? &hit : nullptr);
}

HRESULT VrmlTestDragPlaneSensor(IVrmlEngine* engine, IVrmlNode* sensor, const float worldFrom[3],
                                const float worldTo[3]) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    CVrmlNode* pNode = VrmlNodeOf(sensor);
    if (!w || !pNode || !worldFrom || !worldTo) return E_INVALIDARG;
    // Unlike the local variant below, which calls the world directly, this path needs the world's
    // spatial part and reports E_NOTIMPL without one.
    if (!w->Spatial()) return E_NOTIMPL;
    return w->Spatial()->DragPlaneSensor(*pNode, {worldFrom[0], worldFrom[1], worldFrom[2]},
                                         {worldTo[0], worldTo[1], worldTo[2]});
}

HRESULT VrmlTestDragPlaneSensorLocal(IVrmlNode* sensor, const float localFrom[3], const float localTo[3]) {
    CVrmlNode* pNode = VrmlNodeOf(sensor);
    if (!pNode || !localFrom || !localTo) return E_INVALIDARG;
    auto w = pNode->World();
    if (!w) return E_FAIL;
    return w->DrivePlaneSensor(*pNode, {localFrom[0], localFrom[1], localFrom[2]}, {localTo[0], localTo[1], localTo[2]},
                               nullptr);
}

HRESULT VrmlTestTouch(IVrmlNode* sensor, const float localHit[3], const float localNormal[3], const float* worldHit) {
    CVrmlNode* pNode = VrmlNodeOf(sensor);
    if (!pNode || !localHit || !localNormal) return E_INVALIDARG;
    auto w = pNode->World();
    if (!w) return E_FAIL;
    VrmlVec3 hit{};
    if (worldHit) hit = {worldHit[0], worldHit[1], worldHit[2]};
    return w->DriveTouchSensor(*pNode, {localHit[0], localHit[1], localHit[2]},
                               {localNormal[0], localNormal[1], localNormal[2]}, worldHit ? &hit : nullptr);
}

void VrmlTestSetViewport(IVrmlEngine* engine, LONG width, LONG height) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    if (w && w->Spatial()) w->Spatial()->SetViewport(width, height);
}

bool VrmlTestProjectPoint(IVrmlEngine* engine, const float world[3], LONG* x, LONG* y) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    if (!w || !w->Spatial() || !world || !x || !y) return false;
    return w->Spatial()->ProjectPoint({world[0], world[1], world[2]}, x, y);
}

// Replaces the root nodes with those parsed from the text. Parsing fills a local result, so on
// failure this function returns before it touches the root list. Prototypes and names are added
// without clearing earlier ones here.
HRESULT VrmlTestLoadScene(IVrmlEngine* engine, const std::string& utf8Text) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    if (!w) return E_INVALIDARG;
    CVrmlParseResult result;
    HRESULT hr = VrmlParseText(*w, utf8Text, result);
    if (FAILED(hr)) return hr;
    for (const auto& d : result.vecProtos) w->AddProto(d);
    for (const auto& p : result.vecNamed) w->RegisterNamed(p.Get());
    // The old roots are moved aside and emptied only after the new ones are installed, so code
    // that runs during their release finds the new list. The change notice comes last, when the
    // swap is complete.
    auto vecOld = std::move(w->MutableRootNodes());
    w->MutableRootNodes() = std::move(result.vecNodes);
    vecOld.clear();
    w->NotifyChanged();
    return S_OK;
}

// An empty string also comes back when the engine has no world behind it.
std::string VrmlTestLastParseError(IVrmlEngine* engine) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    return w ? w->LastParseError() : std::string();
}
