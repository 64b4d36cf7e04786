// The spatial half of the engine: the scene walked in world coordinates for picking, bounds,
// pointing-device sensors and TransformSensor outputs, over the shared viewer.
//
// Hit lists: the ray meets every Shape of the scene (below the root nodes, through Transform,
// Group, Anchor, Billboard (not turned towards the viewer), Collision, the chosen child of a
// Switch, the first level of an LOD, the nodes an Inline loaded, and the first body node of each
// PROTO instance). The shapes are ordered nearest hit first; for each, the nodes on the path from the
// root to it are listed, ancestors first, leaving out the nodes of PROTO bodies (the instance
// stands for them; nodes handed into an instance through its interface, such as a site's
// children, are listed again) and any node listed before.
//
// A subtree shared along many paths is met once per path; past 4096 hits (or 4000000 nodes
// entered) the pick fails. Subtrees whose box the ray passes by are not entered.
//
// Bounds: a node's content in its own coordinate system; for a PROTO instance that is the
// content of its first body node, whose own transform is the instance's. Each subtree's box is
// worked out once per call, however many paths lead to it.
//
// Pointing-device sensors: the enabled TouchSensors and PlaneSensors that are children of the
// lowest grouping node above the nearest shape hit that has any. TransformSensor: after every
// event cascade its translation_changed becomes the world position of the grouping node that
// holds it (its first place in the scene), sent as an event when it changed; the walk meets
// each node once, and there is none while no TransformSensor exists.
#pragma once

#include <memory>
#include <vector>

#include "platform/vrml/Geometry.h"
#include "platform/vrml/Viewer.h"
#include "platform/vrml/VrmlNodeModel.h"

// One shape met by a ray.
struct CPickHit {
    double fDistance = 0;                    // along the ray, in units of its direction
    vrmlgeo::CVec3 vecPoint;                 // world coordinates
    vrmlgeo::CVec3 vecNormal;                // world coordinates, unit length
    std::vector<ComPtr<CVrmlNode>> vecPath;  // the listed nodes from the root to the shape
    // The pointing-device sensors that the shape activates, and the coordinate system they
    // live in (that of their grouping node's children).
    std::vector<ComPtr<CVrmlNode>> vecSensors;
    vrmlgeo::CMatrix4 matSensors;
};

class CScenePicker : public CVrmlSpatial {
public:
    explicit CScenePicker(CVrmlWorld& world);
    ~CScenePicker() override;

    HRESULT GetBounds(CVrmlNode& node, VARIANT_BOOL flag, VARIANT* bounds6) override;
    HRESULT Pick(LONG x, LONG y, IVrmlNodeArray** hits) override;
    HRESULT GetPickPoint(VARIANT* xyz) override;
    HRESULT RayPick(VARIANT from, VARIANT direction, VARIANT* hitPoint) override;
    HRESULT GetRayPickNodes(IVrmlNodeArray** hits) override;
    HRESULT BindViewpoint(VARIANT bind) override;
    HRESULT GetViewpoint(VARIANT* viewpoint) override;
    HRESULT GetViewpointObject(VARIANT viewpoint, IVrmlViewpoint** object) override;
    HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;
    void SetViewport(LONG nWidth, LONG nHeight) override;
    bool ProjectPoint(const VrmlVec3& world, LONG* x, LONG* y) override;
    HRESULT DragPlaneSensor(CVrmlNode& sensor, const VrmlVec3& worldFrom, const VrmlVec3& worldTo) override;

    CViewer& Viewer() { return *m_pViewer; }
    // Every shape the world ray meets, nearest first, one hit per path to it; E_FAIL (and no
    // hits) past the budget of paths and hits.
    HRESULT CastRay(const vrmlgeo::CRay& ray, std::vector<CPickHit>& hits);
    // The content box of a node in its own coordinate system.
    vrmlgeo::CBox ContentBounds(const CVrmlNode& node);
    // A press and release at a pixel: the TouchSensors of the nearest shape hit fire. S_FALSE
    // when there is none.
    HRESULT ClickAt(LONG x, LONG y);
    // Press at one pixel, move to another, release: the PlaneSensors of the nearest shape hit at
    // the first pixel follow the pointer over their plane. S_FALSE when there is none.
    HRESULT DragAt(LONG x0, LONG y0, LONG x1, LONG y1);
    // Brings every TransformSensor's translation_changed up to date.
    void UpdateTransformSensors();

private:
    CVrmlWorld& m_world;
    std::shared_ptr<CViewer> m_pViewer;
    ComPtr<ICameraService> m_pCamera;
    int m_nListener = -1;
    bool m_bHasPickPoint = false;
    vrmlgeo::CVec3 m_vecPickPoint;
    ComPtr<IVrmlNodeArray> m_pRayHits;
};

// The picker of an engine of ours; null for anything else.
CScenePicker* VrmlScenePickerOf(IUnknown* pEngine);
