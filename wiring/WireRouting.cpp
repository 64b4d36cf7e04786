// Drawing with the mouse: the pick under the cursor, the moving end, corners, the finishing
// click, cores drawn out of a cable end, and selecting a line.
#include <climits>
#include <cmath>

#include "platform/win/Numbers.h"
#include "scene/VrmlFieldHelper.h"
#include "wiring/ConnectionManage.h"

namespace {

constexpr double kSplitDistance = static_cast<double>(0.03f);
constexpr double kSameVertical = 0.005;
constexpr double kSnapSquared = 0.01;  // within 0.1 of a terminal in x and y
// The height difference between the last fixed point and the picked point must lie strictly
// between these two for OnMouseMove to add a point: 0.8 does, 0.5 and 1.5 do not.
constexpr float kTallAbove = 0.5f;
constexpr float kTallBelow = 1.5f;

bool Contains(std::u16string_view strText, std::u16string_view strMark) {
    return strText.find(strMark) != std::u16string_view::npos;
}

// The search starts over after each removal, so a mark that forms when its surroundings close up
// goes too. strMark must not be empty, or the loop would never end.
std::u16string WithoutAll(std::u16string strText, std::u16string_view strMark) {
    for (size_t nAt; (nAt = strText.find(strMark)) != std::u16string::npos;) strText.erase(nAt, strMark.size());
    return strText;
}

// A typed field of a hit: S_FALSE when the hit has no field of that name, a failure when the
// field is of another type or the hit's fields cannot be had.
template <class T>
HRESULT HitField(IVrmlNode* pHit, const char16_t* pszName, ComPtr<T>& pOut) {
    pOut.Reset();
    ComPtr<IVrmlFieldCollection> pFields;
    HRESULT hr = pHit->GetFields(pFields.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!pFields) return E_FAIL;
    ComPtr<IVrmlField> pField;
    if (FAILED(pFields->Item(ComVariant(pszName), pField.ReleaseAndGetAddressOf())) || !pField) return S_FALSE;
    return pField.As(&pOut);
}

HRESULT ReadTranslation(IVrmlSFVec3f* pTranslation, CPoint3& p3Out) {
    HRESULT hr = pTranslation->GetX(&p3Out[0]);
    if (SUCCEEDED(hr)) hr = pTranslation->GetY(&p3Out[1]);
    if (SUCCEEDED(hr)) hr = pTranslation->GetZ(&p3Out[2]);
    return hr;
}

}  // namespace

// A height of exactly 0 goes to the back level.
float LevelBySign(float fZ) { return fZ > 0 ? WIRE_LEVEL_FRONT : WIRE_LEVEL_BACK; }

bool IsBoardLevel(float fZ) {
    return std::fabs(static_cast<double>(fZ) - WIRE_LEVEL_FRONT) <= WIRE_LEVEL_TOLERANCE ||
           std::fabs(static_cast<double>(fZ) - WIRE_LEVEL_BACK) <= WIRE_LEVEL_TOLERANCE;
}

// Walks the hits in the engine's order and lets the marks in their names decide. A failed Pick
// leaves all outputs as they were; after a successful one pNode is set only for a core (mark *),
// and p3Point keeps its old value if the pick point cannot be read.
int PickLineTarget(IVrmlEngine* pEngine, int x, int y, CPoint3& p3Point, std::u16string& strName,
                   ComPtr<IVrmlNode>& pNode, ComPtr<IVrmlNodeArray>& pHits) {
    if (!pEngine) return 1;
    ComPtr<IVrmlNodeArray> pNewHits;
    HRESULT hr = pEngine->Pick(x, y, pNewHits.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    pHits = pNewHits;
    pNode.Reset();
    strName.clear();
    ComVariant varPoint;
    if (SUCCEEDED(pEngine->GetPickPoint(&varPoint))) VariantArrayToFloats(&varPoint, p3Point.data(), 3);
    if (!pHits) return 0;

    std::u16string strGroup, strFallback;
    LONG nCount = 0;
    if (FAILED(hr = pHits->Count(&nCount))) return hr;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pHit;
        if (FAILED(hr = pHits->Item(i, pHit.ReleaseAndGetAddressOf()))) return hr;
        if (!pHit) continue;
        ComBstr bstrDef;
        if (FAILED(hr = pHit->GetName(bstrDef.GetAddress()))) return hr;
        const std::u16string strDef = bstrDef.Str();
        // This test must come first: StartCore puts the cable's name in front of a core's name, so
        // the cable's own marks appear there too.
        if (Contains(strDef, u"*")) {
            strName = strDef;
            pNode = pHit;
            break;
        }
        // End spheres carry their line's name plus ^0 or ^1, so names with ^ are passed over here
        // and handled below, where the point snaps to the sphere's centre.
        if (Contains(strDef, u"%") && !Contains(strDef, u"^")) {
            strName = strDef;
            break;
        }
        if (Contains(strDef, u"&") && !Contains(strDef, u"^")) {
            strName = strDef;  // a later hit may still replace it
            continue;
        }
        ComPtr<IVrmlSFVec3f> pTranslation;
        if ((hr = HitField(pHit, u"translation", pTranslation)) != S_OK) {
            if (FAILED(hr)) return hr;
            continue;
        }
        CPoint3 p3Translation{};
        if (FAILED(hr = ReadTranslation(pTranslation, p3Translation))) return hr;
        if (Contains(strDef, u"^")) {
            strName = strDef;
            p3Point = p3Translation;
            break;
        }
        ComPtr<IVrmlSFString> pObjectName;
        if ((hr = HitField(pHit, u"_object_name_", pObjectName)) != S_OK) {
            if (FAILED(hr)) return hr;
            continue;
        }
        ComBstr bstrObject;
        if (FAILED(hr = pObjectName->Get(bstrObject.GetAddress()))) return hr;
        const std::u16string t = bstrObject.Str();
        const bool bOperable = Contains(t, u"@oprate");
        if (bOperable && Contains(t, u"_group")) {
            // The group supplies the name, K1@oprate from K1@oprate_group, but a later hit with a
            // translation and an object name must supply the position. Without such a hit the
            // group's name is not used.
            strGroup = WithoutAll(t, u"_group");
            continue;
        }
        if (bOperable || !strGroup.empty()) {
            strName = strGroup.empty() ? t : strGroup;
            const float dx = p3Point[0] - p3Translation[0], dy = p3Point[1] - p3Translation[1];
            // Offsets of 0.06 in x and y give 0.0072 and snap; 0.08 and 0.08 give 0.0128 and do
            // not. Snapping takes over the height as well.
            if (dx * dx + dy * dy < kSnapSquared) p3Point = p3Translation;
            break;
        }
        // The last such name wins, and it counts only if nothing else gave a name.
        if (Contains(t, u"@")) strFallback = t;
    }
    if (strName.empty()) strName = strFallback;
    return 0;
}

// Splits a slanting last segment into a level and an upright run. From (0, 0, 1) to (2, 0, 0) the
// point (2, 0, 1) goes in between; from (0, 0, 0) to (2, 0, 1) it is (0, 0, 1). A segment that
// changes only in height, or only sideways, stays.
void OrthogonalizeLastSegment(std::vector<CPoint3>& vecTrack) {
    const size_t n = vecTrack.size();
    if (n < 2) return;
    // Both are copies, because the entries they come from may be removed below.
    const CPoint3 a = vecTrack[n - 2], b = vecTrack[n - 1];
    auto Apart = [](float f1, float f2) { return std::fabs(static_cast<double>(f1) - f2) > kSplitDistance; };
    if (!(Apart(a[2], b[2]) && (Apart(a[0], b[0]) || Apart(a[1], b[1])))) return;
    // The horizontal run stays at the higher height, the vertical run is at the lower point.
    const CPoint3 m = b[2] < a[2] ? CPoint3{b[0], b[1], a[2]} : CPoint3{a[0], a[1], b[2]};
    vecTrack.pop_back();
    if (n >= 3) {
        const CPoint3& c = vecTrack[n - 3];
        auto Near = [&m](const CPoint3& p) {
            return std::fabs(static_cast<double>(p[0]) - m[0]) < kSameVertical &&
                   std::fabs(static_cast<double>(p[1]) - m[1]) < kSameVertical;
        };
        // When the point before, a and the new point stand on one vertical, a is only a stop on
        // the way and is dropped.
        if (Near(a) && Near(c)) vecTrack.pop_back();
    }
    vecTrack.push_back(m);
    vecTrack.push_back(b);
}

// A selected line also has its node in pCurNode, but the state is idle then, so mouse moves do not
// drag it.
bool CConnectionManage::IsDrawing() const { return nLineState != LINESTATE_IDLE && pCurNode && pCurLine; }

// The position (0, 0) means no new pick: the line moves to the last picked point, which is how
// FinishLine uses it. Picking goes on while idle, because OnMouseDown gets no coordinates and
// works from the stored name and point.
void CConnectionManage::OnMouseMove(int x, int y) {
    const bool bPick = !(x == 0 && y == 0);
    if (bPick) PickLineTarget(pEngine, x, y, p3PickPos, strPickName, pPickNode, pPickHits);
    if (!IsDrawing()) return;
    if (bSnapZ) p3PickPos[2] = LevelBySign(p3PickPos[2]);
    std::vector<CPoint3>& vecTrack = pCurLine->vecTrackPos;
    const size_t n = vecTrack.size();
    if (bPick && n >= 2) {
        // Over a tall part: one fixed point under the moving end, but never a copy of the last one.
        const CPoint3 q = vecTrack[n - 2], l = vecTrack[n - 1];
        const float fRise = std::fabs(q[2] - p3PickPos[2]);
        const CPoint3 under{q[0], q[1], l[2]};
        // The new point differs from q only while the moving end has another height than q, as it
        // can right after AddCorner. MoveLastPoint then makes the two heights equal, so further
        // moves add nothing.
        if (fRise > kTallAbove && fRise < kTallBelow && under != q) {
            vecTrack.back() = under;
            vecTrack.push_back(l);
        }
    }
    MoveLastPoint(p3PickPos, pEngine, pCurNode, vecTrack, pCurLine->fRadius);
}

// The mode is changed before the click is acted on. So a click with nShift 2 starts a wire, more
// of them add corners, and one with nShift 1 or 3 leaves corner mode and finishes the wire in the
// same click.
void CConnectionManage::OnMouseDown(short nButton, short nShift) {
    if (nButton == 1) {
        if (nLineState == LINESTATE_IDLE && nShift == 2) bCornerMode = true;
        if (nLineState == LINESTATE_DRAW_LINE && (nShift == 1 || nShift == 3)) bCornerMode = false;
    }
    if (nLineState == LINESTATE_IDLE) {
        ComPtr<IVrmlNodeCollection> pRoot;
        if (!pEngine || FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return;
        // While idle, a set pCurNode means a selected line, and this click only gives it back its
        // colour. Finished or failed drawing must therefore clear pCurNode.
        if (pCurNode) {
            SetLineColor(pCurNode, p3SavedColor);
            pCurNode.Reset();
            return;
        }
        if (bCornerMode && nShift == 2) {
            StartNewWire();
        } else if (Contains(strPickName, u"^")) {
            StartCore();
        } else if (Contains(strPickName, u"%")) {
            SelectPicked();
        } else if (!Contains(strPickName, u"*") && Contains(strPickName, u"&")) {
            SelectPicked();
        }
        return;
    }
    if (nShift == 0 || !pCurNode || !pCurLine) return;
    if (bCornerMode)
        AddCorner();
    else
        FinishLine();
}

// The moving end becomes a fixed corner and a new moving end is added at the picked point. The
// node itself is reshaped only at the next mouse move.
void CConnectionManage::AddCorner() {
    std::vector<CPoint3>& vecTrack = pCurLine->vecTrackPos;
    OrthogonalizeLastSegment(vecTrack);
    p3PickPos[2] = LevelBySign(p3PickPos[2]);
    vecTrack.push_back(p3PickPos);
}

void CConnectionManage::FinishLine() {
    bSnapZ = true;
    // This has to run before the state turns idle, because OnMouseMove does nothing to the line
    // once IsDrawing is false.
    OnMouseMove(0, 0);
    bSnapZ = false;
    pCurLine->strObject2 = strPickName;
    nLineState = LINESTATE_IDLE;
    pCurNode.Reset();
    if (pEngine) pEngine->Commit();
    pCurLine = nullptr;
}

void CConnectionManage::StartNewWire() {
    if (!bWiringAllowed) {
        ShowTrunkingTip();
        return;
    }
    const int nNumber = nLineCount;
    // At INT_MAX the number stays put instead of overflowing.
    if (nLineCount < INT_MAX) ++nLineCount;
    listLine.push_back(lineTemplate);
    CLineData& line = listLine.back();
    p3PickPos[2] = LevelBySign(p3PickPos[2]);
    // Number 3 and a template named W give Line3$W%; the % lets PickLineTarget know it as a line.
    line.strLineName = u"Line" + FormatInt(nNumber) + u"$" + lineTemplate.strLineName + u"%";
    // The point goes in twice: once as the fixed start, once as the end that follows the mouse.
    line.vecTrackPos.push_back(p3PickPos);
    line.vecTrackPos.push_back(p3PickPos);
    if (CreateLineInstance(pEngine, pWireLineProto, line.strLineName, line.p3Color[0], line.p3Color[1], line.p3Color[2],
                           &pCurNode, nullptr) != 0) {
        // No node, no wire: routing stays idle and the number is free again.
        pCurNode.Reset();
        listLine.pop_back();
        nLineCount = nNumber;
        return;
    }
    pCurLine = &line;
    nLineState = LINESTATE_DRAW_LINE;
    if (SUCCEEDED(pEngine->RegisterNode(pCurNode))) line.strObject1 = strPickName;
}

void CConnectionManage::StartCore() {
    if (!bWiringAllowed) {
        ShowTrunkingTip();
        return;
    }
    const bool bBegin = Contains(strPickName, u"^0");
    const std::u16string strCable = strPickName.substr(0, strPickName.find(u'^'));
    auto itCable = std::find_if(listCable.begin(), listCable.end(),
                                [&](const CCableData& cable) { return cable.lineMain.strLineName == strCable; });
    if (itCable == listCable.end()) return;
    int& nCount = bBegin ? itCable->nNumCountB : itCable->nNumCountE;
    std::vector<CLineData>& vecCores = bBegin ? itCable->vecSub1 : itCable->vecSub2;
    // The count is also the position of the next core: with 3 left, the core at index 2 is taken
    // and the count becomes 2. Cores are thus drawn from the end of the list.
    const int k = nCount;
    // A count from a file may not match its list.
    if (k <= 0 || static_cast<size_t>(k) > vecCores.size()) return;

    ComPtr<IVrmlNodeCollection> pRoot;
    if (FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return;
    const std::u16string strSphere = strPickName;
    // The sphere goes with the last core. It is removed before anything else changes, so a failure
    // here leaves the cable as it was.
    if (k == 1 && FAILED(pRoot->Remove(ComVariant(strSphere)))) return;
    nCount = k - 1;
    CLineData& core = vecCores[static_cast<size_t>(k - 1)];
    ComPtr<IVrmlNode> pCableNode;
    // If the cable's node is not found, the parent stays null and CreateLineInstance puts the core
    // in the root.
    pRoot->Item(ComVariant(strCable), pCableNode.ReleaseAndGetAddressOf());

    const std::u16string strOldName = core.strLineName;
    // Cable C1& and core red give C1&red*0 at the beginning and C1&red*1 at the other end.
    core.strLineName = strCable + strOldName + u"*" + (bBegin ? u"0" : u"1");
    core.vecTrackPos.push_back(p3PickPos);
    core.vecTrackPos.push_back(p3PickPos);
    if (CreateLineInstance(pEngine, pWireLineProto, core.strLineName, core.p3Color[0], core.p3Color[1], core.p3Color[2],
                           &pCurNode, pCableNode) != 0) {
        // The core stays in the cable, and the cable end looks as it did.
        pCurNode.Reset();
        core.strLineName = strOldName;
        core.vecTrackPos.resize(core.vecTrackPos.size() - 2);
        nCount = k;
        if (k == 1) {
            const CLineData& sheath = itCable->lineMain;
            const CPoint3 p3End = sheath.vecTrackPos.empty() ? p3PickPos
                                  : bBegin                   ? sheath.vecTrackPos.front()
                                                             : sheath.vecTrackPos.back();
            CreateEndSphere(pEngine, p3End[0], p3End[1], p3End[2], static_cast<float>(2.0 * sheath.fRadius), strSphere);
        }
        return;
    }
    // This points into the cable's vector of cores, which must not be resized until FinishLine
    // clears the pointer.
    pCurLine = &core;
    nLineState = LINESTATE_DRAW_CORE;
    pEngine->RegisterNode(pCurNode);
}

// The node is looked up by name because PickLineTarget returns none for lines and cables. The
// state stays idle, so the next click takes the selection back.
void CConnectionManage::SelectPicked() {
    ComPtr<IVrmlNodeCollection> pRoot;
    if (!pEngine || FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return;
    ComPtr<IVrmlNode> pFound;
    if (FAILED(pRoot->Item(ComVariant(strPickName), pFound.ReleaseAndGetAddressOf())) || !pFound) return;
    pCurNode = pFound;
    p3SavedColor = SetLineColor(pCurNode, 1, 0, 1);
}
