// The pass through the board at the last fixed corner, following the cursor on the other face,
// undoing the last point, and deleting a wire or a whole cable.
#include <algorithm>
#include <climits>
#include <cmath>

#include "wiring/ConnectionManage.h"

namespace {

// Equals WIRE_LEVEL_FRONT less kPassDepth, so a front corner at 0.12000047 clears it and a back
// corner near -0.1 does not.
constexpr double kFrontThreshold = 0.10000047;  // a corner above it passes from the front
constexpr double kPassNear = static_cast<double>(0.03f);
constexpr double kPassFar = static_cast<double>(0.05f);
constexpr double kPassDepth = 0.02;
constexpr double kStubLength = static_cast<double>(0.04f);

bool Contains(std::u16string_view strText, std::u16string_view strMark) {
    return strText.find(strMark) != std::u16string_view::npos;
}

float Offset(float fFrom, double dDirection, double dDistance) {
    return static_cast<float>(fFrom + dDistance * dDirection);
}

}  // namespace

// Replaces the moving end of the track with five points that lead from the last fixed corner p to
// the other face. Afterwards c is third from the end, d second and e last, the layout
// OnMouseMoveThroughBoard relies on when it moves the stub and the end.
void CConnectionManage::RouteThroughBoard() {
    if (!pCurNode || !pCurLine || !bCornerMode) return;
    if (nLineState != LINESTATE_DRAW_LINE && nLineState != LINESTATE_DRAW_CORE) return;
    std::vector<CPoint3>& vecTrack = pCurLine->vecTrackPos;
    if (vecTrack.size() < 2) return;
    // Copied, not referenced, because the pop_back and the insert below change the vector.
    const CPoint3 p = vecTrack[vecTrack.size() - 2];
    vecTrack.pop_back();

    CPoint3 a = p, b = p, c = p, d = p, e = p;
    // The direction is that of the segment leading to p and is used only when more than two points
    // remain. Otherwise, or when q and p share x and y, the five points keep p's x and y.
    if (vecTrack.size() > 2) {
        const CPoint3& q = vecTrack[vecTrack.size() - 2];
        const double dx = static_cast<double>(p[0]) - q[0], dy = static_cast<double>(p[1]) - q[1];
        const double dLength = std::sqrt(dx * dx + dy * dy);
        if (dLength > 0) {
            const double ux = dx / dLength, uy = dy / dLength;
            a[0] = d[0] = Offset(p[0], ux, kPassNear);
            a[1] = d[1] = Offset(p[1], uy, kPassNear);
            b[0] = c[0] = Offset(p[0], ux, kPassFar);
            b[1] = c[1] = Offset(p[1], uy, kPassFar);
        }
    }
    const bool bFromFront = p[2] > kFrontThreshold;
    const float fNearSide = static_cast<float>(bFromFront ? static_cast<double>(WIRE_LEVEL_FRONT) - kPassDepth
                                                          : static_cast<double>(WIRE_LEVEL_BACK) + kPassDepth);
    const float fFarSide = static_cast<float>(bFromFront ? static_cast<double>(WIRE_LEVEL_BACK) + kPassDepth
                                                         : static_cast<double>(WIRE_LEVEL_FRONT) - kPassDepth);
    const float fOtherLevel = bFromFront ? WIRE_LEVEL_BACK : WIRE_LEVEL_FRONT;
    // From q (0, 0) and p (1, 0, 0.12) the points are about a (1.03, 0, 0.10), b (1.05, 0, 0), c
    // (1.05, 0, -0.08), d (1.03, 0, -0.10) and e (1, 0, -0.10). The heights of a, b and c must
    // stay off both board levels, since UndoLastPoint recognises a pass by them.
    a[2] = fNearSide;
    b[2] = 0;
    c[2] = fFarSide;
    d[2] = e[2] = fOtherLevel;
    vecTrack.insert(vecTrack.end(), {a, b, c, d, e});
}

void CConnectionManage::OnMouseMoveThroughBoard(int x, int y) {
    if (!(x == 0 && y == 0)) PickLineTarget(pEngine, x, y, p3PickPos, strPickName, pPickNode, pPickHits);
    if (!IsDrawing() || pCurLine->vecTrackPos.size() < 3) {
        OnMouseMove(x, y);
        return;
    }
    std::vector<CPoint3>& vecTrack = pCurLine->vecTrackPos;
    const size_t n = vecTrack.size();
    const CPoint3 h = vecTrack[n - 3];
    const double dx = static_cast<double>(p3PickPos[0]) - h[0], dy = static_cast<double>(p3PickPos[1]) - h[1];
    const double dLength = std::sqrt(dx * dx + dy * dy);
    // A cursor exactly on the hole gives no direction, so the stub stays where it was. With the
    // hole at (1, 1) and the cursor at (4, 5) the length is 5 and the stub ends at (1.024, 1.032).
    if (dLength != 0) {
        // A stub from the hole towards the cursor.
        vecTrack[n - 2][0] = Offset(h[0], dx / dLength, kStubLength);
        vecTrack[n - 2][1] = Offset(h[1], dy / dLength, kStubLength);
    }
    // Only x and y are set here; the height is left alone, which keeps the end on the face it came
    // out on.
    vecTrack[n - 1][0] = p3PickPos[0];
    vecTrack[n - 1][1] = p3PickPos[1];
    OnMouseMove(x, y);
}

void CConnectionManage::UndoLastPoint() {
    for (;;) {
        if (nUndoCount < INT_MAX) ++nUndoCount;
        if (!IsDrawing()) return;
        std::vector<CPoint3>& vecTrack = pCurLine->vecTrackPos;
        // With two points left there is no corner to take back, so the whole line goes.
        if (vecTrack.size() <= 2) {
            DeleteLine(u"");
            return;
        }
        vecTrack.pop_back();
        // After a pass the track ends q, p, a, b, c, d, e. Removing e, d and c in turn leaves c, b
        // and a second from the end, all off level, so the loop goes on. Removing b leaves q, p, a
        // and stops, with a as the moving end.
        const size_t n = vecTrack.size();
        // Off-level points are a pass through the board: undo it down to the last fixed corner.
        if (n >= 3 && (!IsBoardLevel(vecTrack[n - 2][2]) || !IsBoardLevel(vecTrack[n - 3][2]))) continue;
        break;
    }
    OnMouseMove(0, 0);
}

void CConnectionManage::DeleteLine(const std::u16string& strName) {
    if (!pCurNode && strName.empty()) return;
    bCornerMode = false;
    // A copy, so the name stays valid even if the caller passes the record's own string and the
    // record is erased below.
    std::u16string strTarget = strName;
    if (strTarget.empty()) {
        ComBstr bstrName;
        if (FAILED(pCurNode->GetName(bstrName.GetAddress()))) return;
        strTarget = bstrName.Str();
    }
    ComPtr<IVrmlNodeCollection> pRoot;
    if (!pEngine || FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return;

    if (Contains(strTarget, u"%")) {
        // The scene goes first: when the node cannot be removed, the record stays as well and the
        // two still agree.
        if (FAILED(pRoot->Remove(ComVariant(strTarget)))) return;
        pCurNode.Reset();
        // Routing lets go of the line before its record goes.
        if (nLineState != LINESTATE_IDLE) {
            nLineState = LINESTATE_IDLE;
            pCurLine = nullptr;
        }
        auto it = std::find_if(listLine.begin(), listLine.end(),
                               [&](const CLineData& line) { return line.strLineName == strTarget; });
        if (it != listLine.end()) {
            if (pCurLine == &*it) pCurLine = nullptr;
            listLine.erase(it);
        }
        return;
    }
    if (Contains(strTarget, u"&") && !Contains(strTarget, u"*")) {
        if (FAILED(pRoot->Remove(ComVariant(strTarget)))) return;
        pCurNode.Reset();
        // pCurLine may point into a core of this cable, so it is cleared before the erase frees
        // the cores along with the cable.
        if (nLineState != LINESTATE_IDLE) {
            nLineState = LINESTATE_IDLE;
            pCurLine = nullptr;
        }
        auto it = std::find_if(listCable.begin(), listCable.end(),
                               [&](const CCableData& cable) { return cable.lineMain.strLineName == strTarget; });
        if (it != listCable.end()) listCable.erase(it);
        pRoot->Remove(ComVariant(strTarget + u"^0"));
        pRoot->Remove(ComVariant(strTarget + u"^1"));
    }
}
