/*
 * Turns a line's track of points into the rounded tube of a scene node, and builds whole line
 * nodes with their sleeves and end spheres. UpdateLineShape compares the track with one cache
 * shared by all lines, has ComputeFillet make the arcs that are no longer valid, writes the spine
 * entries that differ, and then matches the count of scale entries to the spine. A line is first
 * made by CreateLineInstance and then shaped by MoveLastPoint, because shaping needs the node's
 * spine and scale fields. A sleeve is itself a small line that takes the same two steps, so it
 * also takes over the cache.
 */
#include "wiring/WireGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/win/Numbers.h"
#include "scene/VrmlFieldHelper.h"

namespace {

// The constants of the arc, as the figures were made: single-precision values where the
// comparisons and steps use them, the quarter turn slightly short as a double.
constexpr double kQuarterTurn = 1.5707499980926514;
constexpr float kArcStep = 0.314f;  // 0.3140000104904175 at double width
// With the cross-section radius of 0.1, a tube radius of 0.02 gives a scale entry of 0.2.
constexpr double kScaleFactor = 10.0;
constexpr double kSleeveLength = static_cast<double>(0.08f);

CPoint3 Sub(const CPoint3& a, const CPoint3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
CPoint3 Add(const CPoint3& a, const CPoint3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
CPoint3 Scale(const CPoint3& a, float f) { return {a[0] * f, a[1] * f, a[2] * f}; }
float Dot(const CPoint3& a, const CPoint3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const CPoint3& a) { return std::sqrt(Dot(a, a)); }
CPoint3 Cross(const CPoint3& a, const CPoint3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
CPoint3 Divide(const CPoint3& a, float f) { return {a[0] / f, a[1] / f, a[2] / f}; }

// For the line shaped last: the arc points of every corner but the last, the track points they
// were made from (up to the point before the moving end), and the spine as it was written.
struct CArcCache {
    IVrmlNode* pNode = nullptr;  // compared only, never called
    std::vector<int> vecCounts;  // arc points of corners 1, 2, ...
    std::vector<CPoint3> vecPrefix;
    std::vector<CPoint3> vecSpine;

    void Reset() {
        pNode = nullptr;
        vecCounts.clear();
        vecPrefix.clear();
        vecSpine.clear();
    }
    // Whether the cache describes this node's spine of this count.
    bool Knows(IVrmlNode* pFor, LONG nCount) const {
        // The count must match as well: WriteSpineTail indexes the remembered spine with positions
        // below the node's own count.
        return pFor == pNode && vecSpine.size() == static_cast<size_t>(nCount);
    }
    // How many leading corners of the track still have their spine points in place.
    size_t ValidCorners(const std::vector<CPoint3>& vecTrack) const {
        // Corners 1 to k need points 0 to k + 1 unchanged, hence the 2 taken off. Example: in a
        // track of 5 points whose end moved, the 4 remembered points match, so corners 1 and 2 are
        // valid; corner 3 touches the moving end and is left out by the limit of 5 - 3 = 2.
        size_t nSame = 0;
        const size_t nLimit = std::min(vecTrack.size(), vecPrefix.size());
        while (nSame < nLimit && vecTrack[nSame] == vecPrefix[nSame]) ++nSame;
        // Corner i uses points i - 1 to i + 1.
        size_t nValid = nSame >= 2 ? nSame - 2 : 0;
        nValid = std::min(nValid, vecCounts.size());
        return std::min(nValid, vecTrack.size() >= 3 ? vecTrack.size() - 3 : 0);
    }
};

// There is one cache for every line, without a lock. Shaping another line replaces its content, so
// switching between lines costs a full rebuild each time.
CArcCache g_ArcCache;

HRESULT PointVariant(const CPoint3& p, ComVariant& varPoint) {
    return FloatArrayToVariant(&varPoint, p.data(), 3) == 0 ? S_OK : E_FAIL;
}

// Entries nFrom on of the spine become the points: entries that are there are overwritten when
// they differ from what was written before (pOld, may be null), the rest appended, and what
// lies beyond removed from the end. Each engine call is an event, so unchanged entries are left.
HRESULT WriteSpineTail(IVrmlMFVec3f* pSpine, LONG nCount, LONG nFrom, const std::vector<CPoint3>& vecPoints,
                       const std::vector<CPoint3>* pOld) {
    HRESULT hr = S_OK;
    for (size_t j = 0; j < vecPoints.size(); ++j) {
        const LONG nIndex = nFrom + static_cast<LONG>(j);
        // Comparing with the remembered points instead of reading the node saves an engine call
        // per entry. Without a remembered spine every entry from nFrom on is written.
        if (nIndex < nCount && pOld && (*pOld)[static_cast<size_t>(nIndex)] == vecPoints[j]) continue;
        ComVariant varPoint;
        if (FAILED(hr = PointVariant(vecPoints[j], varPoint))) return hr;
        hr = nIndex < nCount ? pSpine->Set1Value(nIndex, varPoint) : pSpine->Add(varPoint, VrmlPosition(0));
        if (FAILED(hr)) return hr;
    }
    // Removal runs from the highest index down, so the indexes still to be removed do not shift.
    // After an append the loop has nothing to do.
    for (LONG nIndex = nCount - 1; nIndex >= nFrom + static_cast<LONG>(vecPoints.size()); --nIndex)
        if (FAILED(hr = pSpine->RemoveAt(nIndex))) return hr;
    return S_OK;
}

void AppendCorner(const std::vector<CPoint3>& vecTrack, size_t i, float fRadius, std::vector<CPoint3>& vecOut,
                  std::vector<CPoint3>& vecArc) {
    ComputeFillet(vecTrack[i - 1], vecTrack[i], vecTrack[i + 1], fRadius, vecArc);
    vecOut.insert(vecOut.end(), vecArc.begin(), vecArc.end());
}

template <class T>
HRESULT TypedField(IVrmlNode* pNode, std::u16string_view strName, ComPtr<T>& pOut) {
    ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, strName);
    if (!pField) return E_FAIL;
    return pField.As(&pOut);
}

// The sleeve's inner end: 0.08 along the line from its end, or the middle of a short line.
CPoint3 SleeveEnd(const CPoint3& from, const CPoint3& towards) {
    double d[3], dLength = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = static_cast<double>(towards[i]) - from[i];
        dLength += d[i] * d[i];
    }
    dLength = std::sqrt(dLength);
    CPoint3 p;
    for (int i = 0; i < 3; ++i) {
        p[i] = dLength > kSleeveLength ? static_cast<float>(from[i] + kSleeveLength * d[i] / dLength)
                                       : static_cast<float>((static_cast<double>(from[i]) + towards[i]) / 2);
    }
    return p;
}

void CreateSleeve(IVrmlEngine* pEngine, IVrmlProto* pProto, IVrmlNode* pParent, const char16_t* pszName,
                  const CPoint3& from, const CPoint3& to, float fRadius) {
    // The sleeve is a white two-point line under the line's node. MoveLastPoint gives its end the
    // height of its start, so a sleeve is drawn level even if the two points differ in height. If
    // no node was made, the shaping ends without effect.
    ComPtr<IVrmlNode> pSleeve;
    CreateLineInstance(pEngine, pProto, pszName, 1, 1, 1, &pSleeve, pParent);
    std::vector<CPoint3> vecTrack{from, to};
    MoveLastPoint(to, pEngine, pSleeve, vecTrack, fRadius);
}

}  // namespace

// The axis must have length 1. For the axis (0, 0, 1) and a quarter turn, (0, -1, 0) becomes (-1,
// 0, 0); ComputeFillet relies on this direction to turn from the first leg towards the second.
CPoint3 RotateAboutAxis(const CPoint3& a, const CPoint3& v, float fAngle) {
    const float c = std::cos(fAngle), s = std::sin(fAngle), t = 1 - c;
    const float ax = a[0], ay = a[1], az = a[2];
    return {(c + t * ax * ax) * v[0] + (t * ax * ay + s * az) * v[1] + (t * ax * az - s * ay) * v[2],
            (t * ax * ay - s * az) * v[0] + (c + t * ay * ay) * v[1] + (t * ay * az + s * ax) * v[2],
            (t * ax * az + s * ay) * v[0] + (t * ay * az - s * ax) * v[1] + (c + t * az * az) * v[2]};
}

int ComputeFillet(const CPoint3& p0, const CPoint3& p1, const CPoint3& p2, float fRadius, std::vector<CPoint3>& out) {
    const CPoint3 d1 = Sub(p0, p1), d2 = Sub(p2, p1);
    const float fL1 = Length(d1), fL2 = Length(d2);
    const CPoint3 u1 = Divide(d1, fL1), u2 = Divide(d2, fL2);
    const float fTheta = std::acos(Dot(u1, u2));
    const float h = fTheta / 2;
    // The points at distance fC along both legs have their midpoint m on the bisector, at fRadius
    // / sin(h) from the corner. That is the centre of the circle touching both legs. For a right
    // angle fC is twice the radius.
    const float fC = fRadius / std::sin(h) / std::cos(h);
    const CPoint3 t1 = Add(p1, Scale(u1, fC)), t2 = Add(p1, Scale(u2, fC));
    const CPoint3 m = Scale(Add(t1, t2), 0.5f);
    CPoint3 n = Cross(u1, u2);
    n = Divide(n, Length(n));

    out.clear();
    // The circle touches each leg at distance fW from the corner, so v is the radius vector from
    // the centre to the touching point on the first leg.
    const float fW = fRadius / std::tan(h);
    const CPoint3 q = Add(p1, Scale(u1, fW));
    const CPoint3 v = Sub(q, m);
    // This is half the turn of the arc. On a straight run h is about 1.570796, slightly more than
    // kQuarterTurn, so the sweep is negative and the corner stays a single point.
    const float fSweep = static_cast<float>(kQuarterTurn - h);
    // Every comparison with a NaN fails, so degenerate corners fall through to the corner alone.
    if (fSweep >= 0 && fW < fL1 && fW < fL2 && fC < fL1 && fC < fL2) {
        // The arc is stepped in two halves, the second starting exactly at its middle. For a right
        // angle the sweep is about 0.785: the first half gives 0.314 and 0.628, the second 0.785,
        // 1.099 and 1.413, so 5 points. The touching points at angle 0 and at twice the sweep are
        // not put out.
        if (fSweep > kArcStep)
            for (float a = kArcStep; a < fSweep; a += kArcStep) out.push_back(RotateAboutAxis(n, v, a));
        if (2 * fSweep > fSweep)
            for (float a = fSweep; a < 2 * fSweep; a += kArcStep) out.push_back(RotateAboutAxis(n, v, a));
    }
    if (out.empty()) {
        out.push_back(p1);
        return 0;
    }
    for (CPoint3& p : out) p = Add(p, m);
    return 0;
}

// Works without the engine. It must use the same doubled radius as UpdateLineShape, or the two
// would disagree about the spine.
std::vector<CPoint3> BuildFullSpine(const std::vector<CPoint3>& vecTrack, float fRadius) {
    std::vector<CPoint3> vecSpine, vecArc;
    const size_t n = vecTrack.size();
    if (n < 2) return vecSpine;
    vecSpine.push_back(vecTrack[0]);
    for (size_t i = 1; i + 1 < n; ++i) {
        ComputeFillet(vecTrack[i - 1], vecTrack[i], vecTrack[i + 1], 2 * fRadius, vecArc);
        vecSpine.insert(vecSpine.end(), vecArc.begin(), vecArc.end());
    }
    vecSpine.push_back(vecTrack[n - 1]);
    return vecSpine;
}

void ResetLineShapeCache() { g_ArcCache.Reset(); }

int UpdateLineShape(IVrmlEngine* pEngine, IVrmlNode* pNode, const std::vector<CPoint3>& vecTrack, float fRadius) {
    const size_t n = vecTrack.size();
    if (!pEngine || !pNode || n < 2 || fRadius < 0) return 1;
    ComPtr<IVrmlMFVec3f> pSpine;
    ComPtr<IVrmlMFVec2f> pScale;
    HRESULT hr = TypedField(pNode, u"spine", pSpine);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = TypedField(pNode, u"scale", pScale))) return hr;
    const float fScale = static_cast<float>(kScaleFactor * fRadius);
    const float afScale[2] = {fScale, fScale};
    ComVariant varScale;
    if (FloatArrayToVariant(&varScale, afScale, 2) != 0) return E_FAIL;
    LONG nSpine = 0, nScale = 0;
    if (FAILED(hr = pSpine->Count(&nSpine))) return hr;
    if (FAILED(hr = pScale->Count(&nScale))) return hr;

    if (nScale == 2) {
        // A fresh instance or a two-point line: the spine starts at the track's first point.
        g_ArcCache.Reset();
        if (FAILED(hr = pScale->Set1Value(0, varScale))) return hr;
        if (FAILED(hr = pScale->Set1Value(1, varScale))) return hr;
        ComVariant varFirst;
        if (FAILED(hr = PointVariant(vecTrack[0], varFirst))) return hr;
        // Entry 0 is written only here; WriteSpineTail starts at nKeep, which is at least 1. Later
        // shapes therefore count on the first track point staying where it is.
        if (FAILED(hr = pSpine->Set1Value(0, varFirst))) return hr;
    }

    // The corners whose arcs are in place stay; the rest of the spine is made anew.
    CArcCache old = std::move(g_ArcCache);
    // The cache stays empty until the spine has been written, so a failure on the way makes the
    // next call rewrite the spine instead of trusting a half-written one.
    g_ArcCache.Reset();
    const bool bKnown = old.Knows(pNode, nSpine);
    size_t nValid = bKnown && n >= 3 ? old.ValidCorners(vecTrack) : 0;
    LONG nKeep = 1 + std::accumulate(old.vecCounts.begin(), old.vecCounts.begin() + nValid, 0);
    // Beyond the kept part there must be at least one point of the last corner and the end point;
    // otherwise all corners are made anew. With two kept right-angle corners nKeep is 1 + 5 + 5 =
    // 11.
    if (nValid > 0 && nSpine - nKeep < 2) {
        nValid = 0;
        nKeep = 1;
    }
    std::vector<int> vecCounts(old.vecCounts.begin(), old.vecCounts.begin() + nValid);
    std::vector<CPoint3> vecTail, vecArc;
    const float fFillet = 2 * fRadius;
    // Only corners up to n - 3 get a stored count. The last corner, n - 2, depends on the moving
    // end and is made again at every call.
    for (size_t i = nValid + 1; i + 2 < n; ++i) {
        AppendCorner(vecTrack, i, fFillet, vecTail, vecArc);
        vecCounts.push_back(static_cast<int>(vecArc.size()));
    }
    if (n >= 3) AppendCorner(vecTrack, n - 2, fFillet, vecTail, vecArc);
    vecTail.push_back(vecTrack[n - 1]);

    if (FAILED(hr = WriteSpineTail(pSpine, nSpine, nKeep, vecTail, bKnown ? &old.vecSpine : nullptr))) return hr;
    const LONG nNewSpine = nKeep + static_cast<LONG>(vecTail.size());

    g_ArcCache.pNode = pNode;
    g_ArcCache.vecCounts = std::move(vecCounts);
    g_ArcCache.vecPrefix.assign(vecTrack.begin(), vecTrack.end() - 1);
    // The remembered spine is cut to the kept entries and the new tail joined on, so its size
    // equals the node's count, as Knows expects next time.
    g_ArcCache.vecSpine = bKnown ? std::move(old.vecSpine) : std::vector<CPoint3>(1, vecTrack[0]);
    g_ArcCache.vecSpine.resize(static_cast<size_t>(nKeep));
    g_ArcCache.vecSpine.insert(g_ArcCache.vecSpine.end(), vecTail.begin(), vecTail.end());

    // All scale entries of a line are the same pair, so it does not matter which end they are
    // removed from. The count is read afresh at each call, so the next call makes up for a failure
    // here.
    for (LONG i = nScale; i < nNewSpine; ++i)
        if (FAILED(hr = pScale->Add(varScale, VrmlPosition(0)))) return hr;
    for (LONG i = nNewSpine; i < nScale; ++i)
        if (FAILED(hr = pScale->RemoveAt(0))) return hr;
    return 0;
}

int MoveLastPoint(const CPoint3& p3Point, IVrmlEngine* pEngine, IVrmlNode* pNode, std::vector<CPoint3>& vecTrack,
                  float fRadius) {
    if (!pEngine) return 0;
    pEngine->SetRedraw(0);
    const size_t n = vecTrack.size();
    if (n >= 2) {
        // The height in p3Point is ignored. The new value is complete before it is assigned, so
        // p3Point may refer to this very entry, as it does in the call from CreateLineNode.
        vecTrack[n - 1] = {p3Point[0], p3Point[1], vecTrack[n - 2][2]};
        UpdateLineShape(pEngine, pNode, vecTrack, fRadius);
    }
    pEngine->SetRedraw(1);
    return 0;
}

int CreateLineInstance(IVrmlEngine* pEngine, IVrmlProto* pProto, const std::u16string& strName, float fRed,
                       float fGreen, float fBlue, ComPtr<IVrmlNode>* ppNode, IVrmlNode* pParent) {
    // A set *ppNode is refused because ReleaseAndGetAddressOf would drop the node it holds.
    if (!pEngine || !pProto || !ppNode || *ppNode) return 1;
    HRESULT hr = pProto->CreateInstance(ppNode->ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    IVrmlNode* pNode = ppNode->Get();
    if (!pNode) return E_FAIL;
    if (FAILED(hr = pNode->SetName(ComBstr(strName)))) return hr;

    ComPtr<IVrmlSFColor> pColor;
    if (FAILED(hr = TypedField(pNode, u"col", pColor))) return hr;
    if (FAILED(hr = pColor->SetRed(fRed))) return hr;
    if (FAILED(hr = pColor->SetGreen(fGreen))) return hr;
    if (FAILED(hr = pColor->SetBlue(fBlue))) return hr;

    if (pParent) {
        ComPtr<IVrmlMFNode> pChildren;
        if (FAILED(hr = g_FieldHelper.GetMFNode(u"childrenNode", pParent, pChildren.ReleaseAndGetAddressOf())))
            return hr;
        return pChildren->Add(pNode, VrmlPosition(0));
    }
    ComPtr<IVrmlNodeCollection> pRoot;
    if (FAILED(hr = pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf()))) return hr;
    if (!pRoot) return E_FAIL;
    return pRoot->Add(pNode, VrmlPosition(0));
}

CPoint3 SetLineColor(IVrmlNode* pNode, float fRed, float fGreen, float fBlue) {
    // The old colour is read before the new one is set, so that a caller can put it back later, as
    // the selection of a line does.
    CPoint3 p3Old{};
    ComPtr<IVrmlSFColor> pColor;
    if (FAILED(TypedField(pNode, u"col", pColor))) return p3Old;
    if (FAILED(pColor->GetRed(&p3Old[0]))) p3Old[0] = 0;
    if (FAILED(pColor->GetGreen(&p3Old[1]))) p3Old[1] = 0;
    if (FAILED(pColor->GetBlue(&p3Old[2]))) p3Old[2] = 0;
    pColor->SetRed(fRed);
    pColor->SetGreen(fGreen);
    pColor->SetBlue(fBlue);
    return p3Old;
}

void CreateWraps(const CPoint3& a, const CPoint3& b, const CPoint3& c, const CPoint3& d, IVrmlEngine* pEngine,
                 IVrmlProto* pProto, IVrmlNode* pParent, float fRadius, bool bFirst) {
    if (!pEngine || !pProto || !pParent || fRadius < 0) return;
    if (bFirst) CreateSleeve(pEngine, pProto, pParent, u"Wrap1", a, SleeveEnd(a, b), fRadius);
    CreateSleeve(pEngine, pProto, pParent, u"Wrap2", SleeveEnd(d, c), d, fRadius);
}

int CreateEndSphere(IVrmlEngine* pEngine, float fX, float fY, float fZ, float fRadius, const std::u16string& strName) {
    if (!pEngine) return 1;
    // The name goes into VRML text: anything but an identifier could change what the text says.
    if (!IsVrmlIdentifier(strName)) return E_INVALIDARG;
    std::u16string strText = u"DEF " + strName + u" Transform { translation " + u" " + FormatFixed(fX) + u" " +
                             FormatFixed(fY) + u" " + FormatFixed(fZ) + u" " +
                             u"children [ Shape { geometry Sphere {radius " + FormatFixed(fRadius) +
                             u" } appearance Appearance {  material Material {} } } ] } ";
    ComPtr<IVrmlNodeArray> pNodes;
    HRESULT hr = pEngine->CreateVrmlFromString(ComBstr(strText), pNodes.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IVrmlNodeCollection> pRoot;
    if (FAILED(hr = pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf()))) return hr;
    if (!pRoot || !pNodes) return E_FAIL;
    return pRoot->Add(pNodes, VrmlPosition(0));
}

void CreateLineNode(CLineData* pLine, IVrmlEngine* pEngine, IVrmlProto* pProto, ComPtr<IVrmlNode>* ppNode,
                    IVrmlNode* pParent, int nKind, int nCountB, int nCountE) {
    if (!pLine || !pEngine || !pProto || !ppNode || *ppNode || pLine->vecTrackPos.empty()) return;
    ComPtr<IVrmlNodeCollection> pRoot;
    // A node already in the root under this name is handed back as it is, without shaping, sleeves
    // or spheres.
    if (SUCCEEDED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) && pRoot) {
        ComPtr<IVrmlNode> pFound;
        if (SUCCEEDED(pRoot->Item(ComVariant(pLine->strLineName), pFound.ReleaseAndGetAddressOf())) && pFound) {
            *ppNode = pFound;
            return;
        }
    }
    std::vector<CPoint3>& vecTrack = pLine->vecTrackPos;
    const CPoint3& p3Color = pLine->p3Color;
    CreateLineInstance(pEngine, pProto, pLine->strLineName, p3Color[0], p3Color[1], p3Color[2], ppNode, pParent);
    MoveLastPoint(vecTrack.back(), pEngine, *ppNode, vecTrack, pLine->fRadius);

    const size_t n = vecTrack.size();
    // Sleeves are half as thick again as the line, so they enclose it. A core gets only the one at
    // its far end.
    if ((nKind == LINEKIND_CORE || nKind == LINEKIND_WIRE) && n >= 2) {
        CreateWraps(vecTrack[0], vecTrack[1], vecTrack[n - 2], vecTrack[n - 1], pEngine, pProto, *ppNode,
                    static_cast<float>(1.5 * pLine->fRadius), nKind == LINEKIND_WIRE);
    }
    if (nKind == LINEKIND_CABLE) {
        const float fSphere = static_cast<float>(2.0 * pLine->fRadius);
        const CPoint3& p3First = vecTrack.front();
        const CPoint3& p3Last = vecTrack.back();
        // A sphere marks a cable end that still has cores to draw. The endings ^0 and ^1 are what
        // StartCore reads to tell the two ends apart.
        if (nCountB > 0)
            CreateEndSphere(pEngine, p3First[0], p3First[1], p3First[2], fSphere, pLine->strLineName + u"^0");
        if (nCountE > 0) CreateEndSphere(pEngine, p3Last[0], p3Last[1], p3Last[2], fSphere, pLine->strLineName + u"^1");
    }
}

int FloatArrayToVariant(VARIANT* pVar, const float* pf, int n) {
    if (!pVar || !pf || n <= 0) return 1;
    // The array is built aside and handed over only when complete. *pVar must be an initialised
    // VARIANT, since VariantClear acts on its type.
    ComVariant varArray;
    if (g_FieldHelper.FloatsToVariant(&varArray, pf, n) != 0) return 1;
    VariantClear(pVar);
    varArray.Detach(pVar);
    return 0;
}

int VariantArrayToFloats(const VARIANT* pVar, float* pf, int n) {
    // This tests for a shared bit, not for equality: VT_VARIANT is 12 and VT_R4 is 4, so arrays of
    // either pass, while an empty variant (0) is turned away.
    if (!pVar || !pf || n <= 0 || (pVar->vt & VT_VARIANT) == 0) return 1;
    return g_FieldHelper.VariantToFloats(pVar, pf, n) == S_OK ? 0 : 1;
}

bool IsVrmlIdentifier(std::u16string_view strName) {
    if (strName.empty()) return false;
    const char16_t c0 = strName[0];
    if ((c0 >= u'0' && c0 <= u'9') || c0 == u'+' || c0 == u'-') return false;
    for (char16_t c : strName) {
        if (c <= 0x20 || c == 0x7f) return false;
        // The marks used in line names, such as $, %, &, * and ^, are not in this set, so a name
        // like Line3$W%^0 passes.
        if (std::u16string_view(u"\"#',.[\\]{}").find(c) != std::u16string_view::npos) return false;
    }
    static const char16_t* const kKeywords[] = {u"DEF",     u"EXTERNPROTO", u"FALSE",        u"IS",   u"NULL",
                                                u"PROTO",   u"ROUTE",       u"TO",           u"TRUE", u"USE",
                                                u"eventIn", u"eventOut",    u"exposedField", u"field"};
    // Only a whole name equal to a keyword is refused, with case counting: TO fails, To and TO1
    // pass.
    for (const char16_t* pszKeyword : kKeywords)
        if (strName == pszKeyword) return false;
    return true;
}
