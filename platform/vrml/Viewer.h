// The engine's viewer: one eye position and orientation that the bound viewpoint and the camera
// service share, the perspective view through a viewport of pixels, and the objects that the
// engine hands out for it (IVrmlViewpoint, ICameraService).
//
// The viewpoint that IVrmlEngine::GetViewpoint names is the viewer itself: the VARIANT is
// VT_UNKNOWN holding the engine's one IVrmlViewpoint object. GetViewpointObject and Attach take
// that VARIANT (also by reference) and refuse anything else with E_INVALIDARG; GetBindValue
// gives the same VT_UNKNOWN, which BindViewpoint takes. IVrmlViewpoint::SetPosition and
// SetOrientation move the viewer at once; binding keeps the viewer where they put it. Viewpoint
// nodes of the scene are kept as nodes and do not move the viewer.
//
// ICameraService::MoveTo moves the viewer at once (no animation; each call's duration is
// recorded for tests) and keeps it facing the board plane z = 0 from the side it stands on: its
// orientation stays when it already looks towards that plane, else it becomes the front view
// (looking along -z, for z >= 0) or the back view (looking along +z, for z < 0).
#pragma once

#include <memory>
#include <vector>

#include "platform/vrml/Geometry.h"
#include "platform/vrml/VrmlInterfaces.h"

struct CViewerMove {
    vrmlgeo::CVec3 vecTarget;
    LONG nMilliseconds = 0;
};

class CViewer : public std::enable_shared_from_this<CViewer> {
public:
    static std::shared_ptr<CViewer> Create();

    // The eye; the VRML97 default viewpoint until something moves it.
    const vrmlgeo::CCamera& Camera() const { return m_camera; }
    void SetPosition(const vrmlgeo::CVec3& p) { m_camera.vecPosition = p; }
    void SetOrientation(const vrmlgeo::CRotation& r) { m_camera.orientation = r; }
    void SetFieldOfView(double f) { m_camera.fFieldOfView = f; }
    void SetViewport(int nWidth, int nHeight);
    void MoveTo(const vrmlgeo::CVec3& p, LONG nMilliseconds);
    const std::vector<CViewerMove>& Moves() const { return m_vecMoves; }
    void ClearMoves() { m_vecMoves.clear(); }

    // What IVrmlEngine's viewpoint members do.
    HRESULT GetViewpoint(VARIANT* viewpoint);
    HRESULT GetViewpointObject(VARIANT viewpoint, IVrmlViewpoint** object);
    HRESULT BindViewpoint(VARIANT bind);
    LONG BindCount() const { return m_nBindCount; }

private:
    CViewer() = default;
    bool IsOurViewpoint(const VARIANT& v) const;

    vrmlgeo::CCamera m_camera;
    std::vector<CViewerMove> m_vecMoves;
    ComPtr<IVrmlViewpoint> m_pViewpoint;
    LONG m_nBindCount = 0;
};

// The camera service on a viewer (the engine answers it from IServiceProvider::QueryService).
ComPtr<ICameraService> CreateCameraService(std::shared_ptr<CViewer> pViewer);

// A pixel that a world point is seen at, rounded to the nearest whole pixel; false when the point
// lies behind the eye.
bool ProjectToPixel(const CViewer& viewer, const vrmlgeo::CVec3& p, LONG* x, LONG* y);
