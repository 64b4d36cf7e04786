// Weld points: set at a point or at the last pick, snapped to a board face, and removed.
#include <algorithm>

#include "assembly/AssembleNodes.h"
#include "assembly/AssembleObj.h"
#include "scene/VrmlFieldHelper.h"

using namespace assemble_nodes;

namespace {

// The comparison is strict, so a height equal to the threshold counts as the back face.
bool IsFrontFace(float fZ) { return static_cast<double>(fZ) > WELD_FRONT_THRESHOLD; }

}  // namespace

// Succeeds only with both nodes in hand: the instance, which carries whichChoice, and its site,
// which carries the translation.
bool CAssembleObj::CreateWeldModel(ComPtr<IVrmlNode>& pInstance, ComPtr<IVrmlNode>& pSite) {
    ComBstr bstrSiteName;
    sceneManage.CreateStockProto(STOCKPROTO_WELDPOINT, &pInstance, bstrSiteName.GetAddress(), nullptr, 0);
    if (!pInstance) return false;
    sceneManage.GetSiteLink(pInstance, &pSite);
    return static_cast<bool>(pSite);
}

void CAssembleObj::AddWeldPoint(const std::u16string& strTerminalName, const std::array<float, 3>& p3Point) {
    ComPtr<IVrmlNode> pInstance, pSite;
    if (!CreateWeldModel(pInstance, pSite)) return;
    const bool bFront = IsFrontFace(p3Point[2]);
    CWeldPoint weld;
    weld.fX = p3Point[0];
    weld.fY = p3Point[1];
    // The given height only selects the face; the weld point itself sits at one of two fixed
    // heights, so x and y are kept but z is replaced.
    weld.fZ = bFront ? WELD_Z_FRONT : WELD_Z_BACK;
    weld.bstrName = ComBstr(strTerminalName);
    // The record holds the site, not the instance, because EraseWeldPoint finds a weld point by
    // comparing this pointer.
    weld.pNode = pSite;
    vecWeldPoints.push_back(weld);
    WriteVec3(pSite, u"translation", {weld.fX, weld.fY, weld.fZ});
    // Choice 0 is the front form of the weld model and 1 the back form.
    int nForm = bFront ? 0 : 1;
    g_FieldHelper.AccessSFInt32(u"whichChoice", pInstance, &nForm, 0);
}

void CAssembleObj::AddWeldPointAtPick(const std::u16string& strTerminalName) {
    if (!pEngine) return;
    ComVariant varPoint;
    // A click on nothing gives no weld point.
    if (pEngine->GetPickPoint(&varPoint) != S_OK) return;
    std::array<float, 3> p3{};
    g_FieldHelper.VariantToFloats(&varPoint, p3.data(), 3);
    AddWeldPoint(strTerminalName, p3);
}

void CAssembleObj::RemoveAllWeldPoints() {
    if (!pEngine) return;
    ComPtr<IVrmlNodeCollection> pRoot;
    LONG nCount = 0;
    if (FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot || FAILED(pRoot->Count(&nCount)))
        return;
    // The collection counts from 1. Going from the last item down keeps a removal from shifting
    // the items still to be visited.
    for (LONG i = nCount; i >= 1; --i) {
        ComPtr<IVrmlNode> pNode;
        if (FAILED(pRoot->Item(ComVariant(static_cast<int>(i)), pNode.ReleaseAndGetAddressOf())) || !pNode) continue;
        // Root nodes without a weld record, such as devices, fail the erase and stay in the scene.
        if (EraseWeldPoint(pNode)) RemoveFromRootByName(pNode);
    }
}

void CAssembleObj::RemoveWeldPointAt(LONG x, LONG y) {
    RememberMouse(x, y);
    ComPtr<IVrmlNodeArray> pHits;
    LONG nCount = 0;
    if (!PickAt(x, y, pHits, nCount)) return;
    // Hits count from 0. Sites that hold no weld point are passed over, and the first one that
    // does ends the search, so a click removes at most one.
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pHit;
        if (FAILED(pHits->Item(i, pHit.ReleaseAndGetAddressOf())) || !pHit) continue;
        if (TypeName(pHit) == SITE_PROTO_NAME && EraseWeldPoint(pHit)) {
            RemoveFromRootByName(pHit);
            return;
        }
    }
}

bool CAssembleObj::EraseWeldPoint(IVrmlNode* pNode) {
    if (!pNode) return false;
    auto it = std::find_if(vecWeldPoints.begin(), vecWeldPoints.end(),
                           [pNode](const CWeldPoint& w) { return w.pNode.Get() == pNode; });
    if (it == vecWeldPoints.end()) return false;
    vecWeldPoints.erase(it);
    return true;
}
