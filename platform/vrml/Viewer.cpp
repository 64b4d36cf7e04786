/*
 * Gives COM clients two ways into one shared camera: a viewpoint object that reads and sets its
 * pose, and a camera service that moves it and reports its position. The viewer owns the viewpoint
 * object, which refers back only weakly, while a camera service shares ownership and so keeps the
 * viewer alive. Setters convert the incoming VARIANT before touching the camera, so a malformed
 * argument leaves the pose as it was. Calls that take a viewpoint accept only the viewer's own
 * object.
 */
#include "platform/vrml/Viewer.h"

#include <cmath>
#include <numbers>

#include "platform/vrml/GeometryVariants.h"

using vrmlgeo::CRotation;
using vrmlgeo::CVec3;
using vrmlgeo::VariantToRotation;
using vrmlgeo::VariantToVec3;
using vrmlgeo::Vec3ToVariant;

namespace {

// The engine's viewpoint object: every call acts on the viewer it was made for.
class CViewpointObject : public ComObject<IVrmlViewpoint> {
public:
    explicit CViewpointObject(std::weak_ptr<CViewer> pViewer) : m_pViewer(std::move(pViewer)) {}

    HRESULT GetPosition(VARIANT* xyz) override {
        if (!xyz) return E_POINTER;
        auto viewer = m_pViewer.lock();
        if (!viewer) return E_UNEXPECTED;
        return Vec3ToVariant(viewer->Camera().vecPosition, xyz);
    }
    HRESULT SetPosition(VARIANT xyz) override {
        auto viewer = m_pViewer.lock();
        if (!viewer) return E_UNEXPECTED;
        CVec3 p;
        if (!VariantToVec3(xyz, &p)) return E_INVALIDARG;
        viewer->SetPosition(p);
        return S_OK;
    }
    HRESULT SetOrientation(VARIANT rotation4) override {
        auto viewer = m_pViewer.lock();
        if (!viewer) return E_UNEXPECTED;
        CRotation r;
        if (!VariantToRotation(rotation4, &r)) return E_INVALIDARG;
        viewer->SetOrientation(r);
        return S_OK;
    }
    HRESULT GetBindValue(VARIANT* bind) override {
        if (!bind) return E_POINTER;
        VariantInit(bind);
        // Tested after VariantInit, so a failing call still leaves the caller an empty VARIANT.
        if (m_pViewer.expired()) return E_UNEXPECTED;
        bind->vt = VT_UNKNOWN;
        bind->punkVal = static_cast<IVrmlViewpoint*>(this);
        // The VARIANT carries its own reference, which the caller's VariantClear releases.
        AddRef();
        return S_OK;
    }
    // Changes nothing: it succeeds only when the VARIANT holds this very object.
    HRESULT Attach(VARIANT viewpoint) override {
        auto viewer = m_pViewer.lock();
        if (!viewer) return E_UNEXPECTED;
        ComPtr<IVrmlViewpoint> other;
        if (FAILED(viewer->GetViewpointObject(viewpoint, other.ReleaseAndGetAddressOf()))) return E_INVALIDARG;
        return other.Get() == this ? S_OK : E_INVALIDARG;
    }

private:
    // A strong pointer here would form a cycle with the viewer's m_pViewpoint, and neither would
    // be freed.
    std::weak_ptr<CViewer> m_pViewer;
};

class CCameraService : public ComObject<ICameraService> {
public:
    explicit CCameraService(std::shared_ptr<CViewer> pViewer) : m_pViewer(std::move(pViewer)) {}

    HRESULT MoveTo(FLOAT x, FLOAT y, FLOAT z, LONG milliseconds) override {
        if (!m_pViewer) return E_UNEXPECTED;
        m_pViewer->MoveTo({x, y, z}, milliseconds);
        return S_OK;
    }
    HRESULT GetPosition(FLOAT* x, FLOAT* y, FLOAT* z) override {
        if (!x || !y || !z) return E_POINTER;
        if (!m_pViewer) return E_UNEXPECTED;
        const CVec3& p = m_pViewer->Camera().vecPosition;
        *x = static_cast<FLOAT>(p.x);
        *y = static_cast<FLOAT>(p.y);
        *z = static_cast<FLOAT>(p.z);
        return S_OK;
    }

private:
    std::shared_ptr<CViewer> m_pViewer;
};

}  // namespace

std::shared_ptr<CViewer> CViewer::Create() {
    std::shared_ptr<CViewer> viewer(new CViewer());
    // Needs the finished shared_ptr to make the weak one, so this cannot move into the
    // constructor.
    viewer->m_pViewpoint.Attach(new CViewpointObject(viewer));
    return viewer;
}

void CViewer::SetViewport(int nWidth, int nHeight) {
    m_camera.nWidth = nWidth > 0 ? nWidth : 1;
    m_camera.nHeight = nHeight > 0 ? nHeight : 1;
}

// The camera jumps at once; the duration is only recorded in m_vecMoves.
void CViewer::MoveTo(const CVec3& p, LONG nMilliseconds) {
    m_vecMoves.push_back({p, nMilliseconds});
    m_camera.vecPosition = p;
    // Keep facing the board plane from the side the viewer now stands on.
    CVec3 look = vrmlgeo::Rotate(m_camera.orientation, {0, 0, -1});
    // z = 0 counts as the front. At z = -5, a look of (0, 0, -1) points away from the plane, so
    // the view becomes a half turn about y, looking along +z. A look already heading to the plane
    // keeps its tilt; otherwise the whole orientation is replaced, also when look.z is 0.
    const bool bFront = p.z >= 0;
    if (bFront ? look.z < 0 : look.z > 0) return;
    m_camera.orientation = bFront ? CRotation{} : CRotation{{0, 1, 0}, std::numbers::pi};
}

bool CViewer::IsOurViewpoint(const VARIANT& v) const {
    ComVariant value;
    // Follows VT_BYREF, so a VARIANT that refers to the viewpoint is accepted too.
    if (FAILED(VariantCopyInd(&value, &v))) return false;
    if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return false;
    return value.punkVal && IsSameObject(value.punkVal, m_pViewpoint.Get());
}

HRESULT CViewer::GetViewpoint(VARIANT* viewpoint) {
    if (!viewpoint) return E_POINTER;
    VariantInit(viewpoint);
    viewpoint->vt = VT_UNKNOWN;
    viewpoint->punkVal = m_pViewpoint.Get();
    viewpoint->punkVal->AddRef();
    return S_OK;
}

HRESULT CViewer::GetViewpointObject(VARIANT viewpoint, IVrmlViewpoint** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsOurViewpoint(viewpoint)) return E_INVALIDARG;
    return m_pViewpoint.CopyTo(object);
}

HRESULT CViewer::BindViewpoint(VARIANT bind) {
    if (!IsOurViewpoint(bind)) return E_INVALIDARG;
    // Binding only counts; the camera stays where it is.
    ++m_nBindCount;
    return S_OK;
}

ComPtr<ICameraService> CreateCameraService(std::shared_ptr<CViewer> pViewer) {
    ComPtr<ICameraService> p;
    p.Attach(new CCameraService(std::move(pViewer)));
    return p;
}

bool ProjectToPixel(const CViewer& viewer, const CVec3& p, LONG* x, LONG* y) {
    auto px = viewer.Camera().Project(p);
    if (!px || !std::isfinite(px->x) || !std::isfinite(px->y)) return false;
    // Keeps the rounded value within a 32-bit LONG. Pixels outside the viewport still succeed, and
    // x and y are written only on success; either may be null.
    if (std::abs(px->x) > 1e9 || std::abs(px->y) > 1e9) return false;
    if (x) *x = static_cast<LONG>(std::lround(px->x));
    if (y) *y = static_cast<LONG>(std::lround(px->y));
    return true;
}
