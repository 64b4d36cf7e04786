/*
 * Does the numeric work for picking and bounding shapes. A camera turns a pixel into a ray, an
 * inverse matrix carries the ray into a shape's local space, and a ray test returns the parameter
 * t of the nearest hit beyond GEO_EPSILON with its normal. Face sets, elevation grids and
 * extrusions are first turned into triangle meshes, which share one triangle test. Box, sphere,
 * cylinder and cone are centred on the origin, the last two along y, so placing them is left to
 * the matrices. Nothing is kept between calls, and a miss, a singular matrix or a point behind the
 * camera gives an empty optional.
 */
#include "platform/vrml/Geometry.h"

#include <algorithm>
#include <limits>
#include <numbers>

namespace vrmlgeo {

namespace {

// Below this a length, coefficient or direction component counts as zero and is not divided by.
constexpr double kTiny = 1e-12;

// The tolerance is absolute and per component, so it does not grow with the size of the model.
bool NearlyEqual(const CVec3& a, const CVec3& b) {
    CVec3 d = a - b;
    return std::abs(d.x) <= 1e-9 && std::abs(d.y) <= 1e-9 && std::abs(d.z) <= 1e-9;
}

// The nearest hit so far and its normal.
struct CBest {
    // Empty until the first accepted hit; vecNormal means something only once this is set.
    std::optional<double> t;
    CVec3 vecNormal;

    void Take(double tHit, const CVec3& n) {
        // Drops hits behind or almost at the ray's origin. Written as a negated comparison so that
        // a NaN is refused too.
        if (!(tHit > GEO_EPSILON) || !std::isfinite(tHit)) return;
        // Strictly less, so of two equal hits the one offered first keeps its normal, as on the
        // rim where a cylinder's side meets its cap.
        if (!t || tHit < *t) {
            t = tHit;
            vecNormal = n;
        }
    }
    std::optional<double> Give(CVec3* pNormal) const {
        // Normals may come in at any length, since they are scaled only here. Without a hit the
        // caller's normal is left untouched.
        if (t && pNormal) *pNormal = Normalize(vecNormal);
        return t;
    }
};

// Roots of a t^2 + b t + c = 0 (a linear equation when a is 0); false without real roots.
bool SolveQuadratic(double a, double b, double c, double& t0, double& t1) {
    if (std::abs(a) < kTiny) {
        if (std::abs(b) < kTiny) return false;
        t0 = t1 = -c / b;
        return true;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    double s = std::sqrt(disc);
    // The numerically stable form of the two roots.
    double q = b < 0 ? -0.5 * (b - s) : -0.5 * (b + s);
    t0 = q / a;
    // q is near zero only when b and s both are, which makes both roots about zero; c / q would
    // then be meaningless.
    t1 = std::abs(q) < kTiny ? t0 : c / q;
    if (t0 > t1) std::swap(t0, t1);
    return true;
}

// A point of the plane y = fPlaneY inside the disc of radius fRadius around the y axis.
void DiscHit(const CRay& ray, double fPlaneY, double fRadius, const CVec3& normal, CBest& best) {
    // A ray parallel to the plane counts as a miss, even when it lies in the plane.
    if (std::abs(ray.vecDirection.y) < kTiny) return;
    double t = (fPlaneY - ray.vecOrigin.y) / ray.vecDirection.y;
    CVec3 p = ray.At(t);
    // The slight slack keeps a ray aimed at the rim from being lost to rounding.
    if (p.x * p.x + p.z * p.z <= fRadius * fRadius * (1 + 1e-12)) best.Take(t, normal);
}

}  // namespace

// A vector too short to have a direction becomes exactly zero. Callers compare with CVec3{} to
// detect that, so this must not return a tiny or NaN vector.
CVec3 Normalize(const CVec3& a) {
    double len = Length(a);
    return len > kTiny ? a / len : CVec3{};
}

// ---------------------------------------------------------------------------------------------
// Matrices

CMatrix4 CMatrix4::Translation(const CVec3& t) {
    // Relies on a new matrix being the identity, as Scale and Rotation do. The offset sits in the
    // last column because points are multiplied as columns on the right.
    CMatrix4 r;
    r.m[0][3] = t.x;
    r.m[1][3] = t.y;
    r.m[2][3] = t.z;
    return r;
}

CMatrix4 CMatrix4::Scale(const CVec3& s) {
    CMatrix4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}

// The axis-angle formula; the axis may have any length, and a zero axis means no rotation. A
// quarter turn about +z has c = 0, s = 1, so m[0][1] = -1 and m[1][0] = 1, which takes +x to +y.
CMatrix4 CMatrix4::Rotation(const CRotation& rot) {
    CMatrix4 r;
    CVec3 a = Normalize(rot.vecAxis);
    if (a == CVec3{}) return r;
    double c = std::cos(rot.fAngle), s = std::sin(rot.fAngle), t = 1 - c;
    r.m[0][0] = t * a.x * a.x + c;
    r.m[0][1] = t * a.x * a.y - s * a.z;
    r.m[0][2] = t * a.x * a.z + s * a.y;
    r.m[1][0] = t * a.x * a.y + s * a.z;
    r.m[1][1] = t * a.y * a.y + c;
    r.m[1][2] = t * a.y * a.z - s * a.x;
    r.m[2][0] = t * a.x * a.z - s * a.y;
    r.m[2][1] = t * a.y * a.z + s * a.x;
    r.m[2][2] = t * a.z * a.z + c;
    return r;
}

// In a product the right-hand matrix acts on a point first: (A * B) applied to p is A applied to B
// applied to p.
CMatrix4 CMatrix4::operator*(const CMatrix4& o) const {
    CMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += m[i][k] * o.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

CVec3 CMatrix4::TransformPoint(const CVec3& p) const {
    CVec3 r{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    double w = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
    // For translations, rotations, scales and their products w is 1 and the division is skipped. A
    // w near zero leaves the point undivided.
    if (w != 1 && std::abs(w) > kTiny) r = r / w;
    return r;
}

// Leaves out the translation column and does not rescale the result, so a scaled space changes the
// direction's length.
CVec3 CMatrix4::TransformDirection(const CVec3& d) const {
    return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
            m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
}

// Gauss-Jordan elimination on the matrix with the identity beside it: the row steps that turn the
// left half into the identity turn the right half into the inverse.
std::optional<CMatrix4> CMatrix4::Inverse() const {
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    for (int col = 0; col < 4; ++col) {
        // The largest entry left in the column becomes the pivot, which avoids dividing by zero
        // where another row would do and limits rounding errors.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        // No usable pivot means a singular matrix, such as one with a scale of 0 on an axis.
        if (std::abs(a[pivot][col]) < 1e-300) return std::nullopt;
        if (pivot != col)
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[col][j]);
        double inv = 1 / a[col][col];
        for (int j = 0; j < 8; ++j) a[col][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0) continue;
            // Saved before the row changes, because the inner loop overwrites a[r][col] itself.
            double f = a[r][col];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
        }
    }
    CMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a[i][j + 4];
    return r;
}

CVec3 Rotate(const CRotation& r, const CVec3& v) { return CMatrix4::Rotation(r).TransformDirection(v); }

// The axis is at right angles to both directions and the angle comes from their dot product. From
// +y to +x the axis is -z and the angle acos(0), a quarter turn.
CRotation RotationBetween(const CVec3& from, const CVec3& to) {
    CVec3 f = Normalize(from), t = Normalize(to);
    CVec3 axis = Cross(f, t);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    double c = std::clamp(Dot(f, t), -1.0, 1.0);
    if (Length(axis) < 1e-12) {
        if (c > 0) return CRotation{};
        // Opposite: a half turn about any axis at right angles to from.
        CVec3 other = std::abs(f.x) < 0.9 ? CVec3{1, 0, 0} : CVec3{0, 0, 1};
        return CRotation{Normalize(Cross(f, other)), std::numbers::pi};
    }
    return CRotation{Normalize(axis), std::acos(c)};
}

CMatrix4 TransformMatrix(const CVec3& vecTranslation, const CRotation& rotation, const CVec3& vecScale,
                         const CRotation& scaleOrientation, const CVec3& vecCenter) {
    CRotation inverseSr{scaleOrientation.vecAxis, -scaleOrientation.fAngle};
    // Read from right to left: move the centre to the origin, turn into the scale's axes, scale,
    // turn back, rotate, restore the centre, translate. With centre (1,0,0), scale 2 on each axis
    // and nothing else, the point (3,0,0) goes to 2, then 4, then 5 on x.
    return CMatrix4::Translation(vecTranslation) * CMatrix4::Translation(vecCenter) * CMatrix4::Rotation(rotation) *
           CMatrix4::Rotation(scaleOrientation) * CMatrix4::Scale(vecScale) * CMatrix4::Rotation(inverseSr) *
           CMatrix4::Translation(-vecCenter);
}

// The direction is deliberately not normalised: with an inverse built from translations, rotations
// and scales, a hit then has the same t in both spaces, so hits on differently scaled shapes
// compare directly.
CRay TransformRay(const CMatrix4& inverse, const CRay& ray) {
    return {inverse.TransformPoint(ray.vecOrigin), inverse.TransformDirection(ray.vecDirection)};
}

// ---------------------------------------------------------------------------------------------
// Ray tests

std::optional<double> IntersectBox(const CRay& ray, const CVec3& vecSize, CVec3* pNormal) {
    // Each axis limits the ray to the stretch between two parallel faces, and the box is hit where
    // all three stretches overlap. For size 2 and a ray from (0,0,5) along -z, the z faces give 6
    // and 4, swapped to tNear = 4 and tFar = 6.
    double tNear = -std::numeric_limits<double>::infinity();
    double tFar = std::numeric_limits<double>::infinity();
    int axisNear = 0, axisFar = 0;
    for (int i = 0; i < 3; ++i) {
        double half = std::abs(vecSize[i]) / 2;
        double o = ray.vecOrigin[i], d = ray.vecDirection[i];
        // Parallel to this pair of faces: the ray either misses the box altogether or is not
        // limited by this axis.
        if (std::abs(d) < kTiny) {
            if (o < -half || o > half) return std::nullopt;
            continue;
        }
        double t0 = (-half - o) / d, t1 = (half - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > tNear) {
            tNear = t0;
            axisNear = i;
        }
        if (t1 < tFar) {
            tFar = t1;
            axisFar = i;
        }
        if (tNear > tFar) return std::nullopt;
    }
    auto faceNormal = [&](double t, int axis) {
        CVec3 n;
        // The side is read from the hit point's sign, so the normal points outward even when the
        // ray starts inside.
        n[axis] = ray.At(t)[axis] >= 0 ? 1 : -1;
        return n;
    };
    CBest best;
    if (std::isfinite(tNear)) best.Take(tNear, faceNormal(tNear, axisNear));
    // When the near hit was refused because the ray starts inside or past the box, the far one is
    // tried. A ray past the box has both behind it and gets no hit.
    if (!best.t && std::isfinite(tFar)) best.Take(tFar, faceNormal(tFar, axisFar));
    return best.Give(pNormal);
}

std::optional<double> IntersectSphere(const CRay& ray, double fRadius, CVec3* pNormal) {
    const CVec3& o = ray.vecOrigin;
    const CVec3& d = ray.vecDirection;
    double t0, t1;
    // Puts the ray into x^2 + y^2 + z^2 = r^2. For radius 1, from (0,0,5) along -z, this gives a =
    // 1, b = -10, c = 24 and the roots 4 and 6.
    if (!SolveQuadratic(Dot(d, d), 2 * Dot(o, d), Dot(o, o) - fRadius * fRadius, t0, t1)) return std::nullopt;
    CBest best;
    // With the centre at the origin the hit point itself serves as the normal. Both roots are
    // offered, so a ray from inside gets the second.
    best.Take(t0, ray.At(t0));
    best.Take(t1, ray.At(t1));
    return best.Give(pNormal);
}

std::optional<double> IntersectCylinder(const CRay& ray, double fRadius, double fHeight, bool bBottom, bool bSide,
                                        bool bTop, CVec3* pNormal) {
    const CVec3& o = ray.vecOrigin;
    const CVec3& d = ray.vecDirection;
    double half = fHeight / 2;
    CBest best;
    // Only x and z count for the side, so this is zero for a ray along the axis; such a ray can
    // hit just the caps.
    const double a = d.x * d.x + d.z * d.z;
    double t0, t1;
    if (bSide && a > kTiny &&
        SolveQuadratic(a, 2 * (o.x * d.x + o.z * d.z), o.x * o.x + o.z * o.z - fRadius * fRadius, t0, t1)) {
        for (double t : {t0, t1}) {
            CVec3 p = ray.At(t);
            // The formula describes an endless tube, so hits above or below the cylinder are
            // dropped. Both roots are checked, since a ray may enter through a missing cap and
            // meet the side from within.
            if (p.y >= -half && p.y <= half) best.Take(t, {p.x, 0, p.z});
        }
    }
    if (bTop) DiscHit(ray, half, fRadius, {0, 1, 0}, best);
    if (bBottom) DiscHit(ray, -half, fRadius, {0, -1, 0}, best);
    return best.Give(pNormal);
}

std::optional<double> IntersectCone(const CRay& ray, double fBottomRadius, double fHeight, bool bSide, bool bBottom,
                                    CVec3* pNormal) {
    const CVec3& o = ray.vecOrigin;
    const CVec3& d = ray.vecDirection;
    double half = fHeight / 2;
    CBest best;
    // The height is a divisor below, so a flat cone has no side and can be hit only on its bottom.
    if (bSide && fHeight > 0) {
        // x^2 + z^2 = (k (h/2 - y))^2, the apex at y = h/2.
        double k = fBottomRadius / fHeight, k2 = k * k;
        double c0 = half - o.y;
        // Zero for a ray parallel to the slope, which SolveQuadratic treats as linear, and
        // negative for a steeper one, where its final swap still orders the roots.
        double a = d.x * d.x + d.z * d.z - k2 * d.y * d.y;
        double b = 2 * (o.x * d.x + o.z * d.z) + 2 * k2 * c0 * d.y;
        double c = o.x * o.x + o.z * o.z - k2 * c0 * c0;
        double t0, t1;
        if (SolveQuadratic(a, b, c, t0, t1)) {
            for (double t : {t0, t1}) {
                CVec3 p = ray.At(t);
                // The height test also removes the mirrored cone that the squared equation
                // describes above the apex. The normal is half the gradient of that equation,
                // hence the factor k2 on y.
                if (p.y >= -half && p.y <= half) best.Take(t, {p.x, k2 * (half - p.y), p.z});
            }
        }
    }
    if (bBottom) DiscHit(ray, -half, fBottomRadius, {0, -1, 0}, best);
    return best.Give(pNormal);
}

std::optional<double> IntersectTriangle(const CRay& ray, const CVec3& a, const CVec3& b, const CVec3& c,
                                        CVec3* pNormal) {
    // Solves for the hit as a + u * e1 + v * e2 together with t. The hit lies in the triangle when
    // u and v are not negative and u + v is at most 1. The sign of det is not tested, so both
    // faces can be hit.
    CVec3 e1 = b - a, e2 = c - a;
    CVec3 p = Cross(ray.vecDirection, e2);
    double det = Dot(e1, p);
    double scale = Length(e1) * Length(e2) * Length(ray.vecDirection);
    // Comparing with the product of the lengths makes the parallel test independent of the model's
    // size. A triangle with a zero-length edge at a, or a zero direction, stops at scale == 0.
    if (scale == 0 || std::abs(det) <= 1e-14 * scale) return std::nullopt;
    double inv = 1 / det;
    CVec3 s = ray.vecOrigin - a;
    double u = Dot(s, p) * inv;
    // A small overlap at the edges, so that a ray aimed at the seam of two triangles does not slip
    // between them.
    constexpr double kEdge = 1e-12;
    if (u < -kEdge || u > 1 + kEdge) return std::nullopt;
    CVec3 q = Cross(s, e1);
    double v = Dot(ray.vecDirection, q) * inv;
    if (v < -kEdge || u + v > 1 + kEdge) return std::nullopt;
    double t = Dot(e2, q) * inv;
    if (!(t > GEO_EPSILON)) return std::nullopt;
    if (pNormal) {
        // The normal is turned to face the ray's origin, so it does not depend on the winding of
        // the triangle.
        CVec3 n = Normalize(Cross(e1, e2));
        *pNormal = Dot(n, ray.vecDirection) > 0 ? -n : n;
    }
    return t;
}

std::optional<double> IntersectMesh(const CRay& ray, const CMesh& mesh, CVec3* pNormal) {
    CBest best;
    const int n = static_cast<int>(mesh.vecPoints.size());
    for (const auto& tri : mesh.vecTriangles) {
        // A triangle with an index outside the point list is skipped, and the rest of the mesh is
        // still tested.
        if (tri[0] < 0 || tri[1] < 0 || tri[2] < 0 || tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
        CVec3 normal;
        if (auto t =
                IntersectTriangle(ray, mesh.vecPoints[tri[0]], mesh.vecPoints[tri[1]], mesh.vecPoints[tri[2]], &normal))
            best.Take(*t, normal);
    }
    return best.Give(pNormal);
}

// ---------------------------------------------------------------------------------------------
// Meshes

std::vector<std::array<int, 3>> TriangulatePolygon(const std::vector<CVec3>& vecPoints,
                                                   const std::vector<int>& vecPolygon) {
    // The indices must be valid for vecPoints, as they are used unchecked. A polygon that keeps k
    // points after repeats are dropped gives k - 2 triangles in its own winding, or none when k is
    // below 3.
    std::vector<std::array<int, 3>> out;
    std::vector<int> poly;
    for (int idx : vecPolygon) {
        // Repeated neighbours are dropped because an edge of zero length makes corners that can
        // never be clipped. The loop after this one does the same for a closing point equal to the
        // first.
        if (!poly.empty() && NearlyEqual(vecPoints[poly.back()], vecPoints[idx])) continue;
        poly.push_back(idx);
    }
    while (poly.size() > 1 && NearlyEqual(vecPoints[poly.front()], vecPoints[poly.back()])) poly.pop_back();
    if (poly.size() < 3) return out;
    if (poly.size() == 3) {
        out.push_back({poly[0], poly[1], poly[2]});
        return out;
    }

    // Newell's normal picks the plane to clip the ears in.
    CVec3 normal;
    // Summing over all edges works for concave and slightly bent polygons, where a single corner
    // could mislead. A unit square going anticlockwise in the xy plane gives (0,0,2), twice its
    // area along z.
    for (size_t i = 0; i < poly.size(); ++i) {
        const CVec3& a = vecPoints[poly[i]];
        const CVec3& b = vecPoints[poly[(i + 1) % poly.size()]];
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    int ax = 0;
    if (std::abs(normal.y) > std::abs(normal[ax])) ax = 1;
    if (std::abs(normal.z) > std::abs(normal[ax])) ax = 2;
    // Leaving out the axis with the largest normal component keeps the flattened polygon from
    // collapsing to a line. Taking the other two in cyclic order keeps the turning direction tied
    // to the sign of that component.
    int u = (ax + 1) % 3, v = (ax + 2) % 3;
    auto P = [&](int k) { return CVec2{vecPoints[k][u], vecPoints[k][v]}; };
    // Makes a convex corner positive in the tests below for either winding.
    double sign = normal[ax] >= 0 ? 1 : -1;
    auto cross2 = [](CVec2 a, CVec2 b, CVec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
    auto inside = [&](CVec2 p, CVec2 a, CVec2 b, CVec2 c) {
        // Points on an edge count as inside, so an ear that touches another corner is not cut.
        return sign * cross2(a, b, p) >= 0 && sign * cross2(b, c, p) >= 0 && sign * cross2(c, a, p) >= 0;
    };

    std::vector<int> rest = poly;
    int guard = 0;
    while (rest.size() > 3 && guard < 10000) {
        ++guard;
        bool clipped = false;
        const size_t m = rest.size();
        for (size_t i = 0; i < m; ++i) {
            int ia = rest[(i + m - 1) % m], ib = rest[i], ic = rest[(i + 1) % m];
            CVec2 a = P(ia), b = P(ib), c = P(ic);
            if (sign * cross2(a, b, c) <= 0) continue;  // a reflex or flat corner
            bool empty = true;
            for (int k : rest) {
                if (k == ia || k == ib || k == ic) continue;
                CVec2 p = P(k);
                // A polygon may pass through the same place twice; such a point touches the ear
                // only at a corner and does not block it.
                if ((p == a) || (p == b) || (p == c)) continue;
                if (inside(p, a, b, c)) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            out.push_back({ia, ib, ic});
            // Removes the ear's tip. The scan then starts afresh, since both neighbours now have
            // different corners.
            rest.erase(rest.begin() + static_cast<long>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;
    }
    // What the ears could not take (a degenerate or self-crossing remainder) goes as a fan.
    for (size_t i = 1; i + 1 < rest.size(); ++i) out.push_back({rest[0], rest[i], rest[i + 1]});
    return out;
}

// Splits the index list into faces at each -1 and triangulates them one by one. All coordinates
// are copied, so triangle indices are the same as in the source list.
CMesh BuildFaceSetMesh(const std::vector<CVec3>& vecCoords, const std::vector<int>& vecCoordIndex) {
    CMesh mesh;
    mesh.vecPoints = vecCoords;
    const int n = static_cast<int>(vecCoords.size());
    std::vector<int> face;
    bool bad = false;
    auto flush = [&] {
        if (!bad && face.size() >= 3) {
            auto tris = TriangulatePolygon(mesh.vecPoints, face);
            mesh.vecTriangles.insert(mesh.vecTriangles.end(), tris.begin(), tris.end());
        }
        face.clear();
        bad = false;
    };
    for (int idx : vecCoordIndex) {
        if (idx == -1) {
            flush();
            continue;
        }
        // One bad index, such as -2 or n, drops its whole face, since leaving out just that corner
        // would change the shape.
        if (idx < 0 || idx >= n)
            bad = true;
        else
            face.push_back(idx);
    }
    // The last face may lack its closing -1: 0 1 2 -1 0 2 3 gives two triangles. After a final -1
    // this call finds an empty face and adds nothing.
    flush();
    return mesh;
}

CMesh BuildElevationGridMesh(int nXDimension, int nZDimension, double fXSpacing, double fZSpacing,
                             const std::vector<double>& vecHeights) {
    CMesh mesh;
    if (nXDimension < 2 || nZDimension < 2) return mesh;
    // Widened before multiplying, so that large dimensions do not overflow int. Too few heights
    // give an empty mesh; surplus ones are ignored.
    if (static_cast<size_t>(nXDimension) * static_cast<size_t>(nZDimension) > vecHeights.size()) return mesh;
    for (int j = 0; j < nZDimension; ++j)
        for (int i = 0; i < nXDimension; ++i)
            mesh.vecPoints.push_back(
                {i * fXSpacing, vecHeights[static_cast<size_t>(j * nXDimension + i)], j * fZSpacing});
    for (int j = 0; j + 1 < nZDimension; ++j)
        for (int i = 0; i + 1 < nXDimension; ++i) {
            // Corners of one cell, with c and d in the next row. For nXDimension = 3, j = 0, i = 1
            // they are 1, 2, 4, 5, giving (1,4,2) and (2,4,5), which face +y when both spacings
            // are positive.
            int a = j * nXDimension + i, b = a + 1, c = a + nXDimension, d = c + 1;
            mesh.vecTriangles.push_back({a, c, b});
            mesh.vecTriangles.push_back({b, c, d});
        }
    return mesh;
}

// Gives one local frame per spine point: y along the spine, z across the bend, x at right angles
// to both. Fewer than two points define no direction, so the frames stay at their defaults.
std::vector<CScpFrame> ComputeSpineFrames(const std::vector<CVec3>& vecSpine) {
    const size_t n = vecSpine.size();
    std::vector<CScpFrame> frames(n);
    if (n < 2) return frames;
    const auto& s = vecSpine;
    // Needs more than two points, or two coincident ones would pass for a loop.
    const bool closed = n > 2 && NearlyEqual(s[0], s[n - 1]);

    // Y axes: along the spine.
    std::vector<CVec3> ys(n);
    // In a loop the last point repeats the first, so the neighbour before s[0] is s[n - 2].
    ys[0] = closed ? s[1] - s[n - 2] : s[1] - s[0];
    for (size_t i = 1; i + 1 < n; ++i) ys[i] = s[i + 1] - s[i - 1];
    ys[n - 1] = closed ? ys[0] : s[n - 1] - s[n - 2];
    for (auto& y : ys) y = Normalize(y);
    // Coincident points take the axis of the next point that has one, else of the previous.
    for (size_t i = n; i-- > 0;)
        if (ys[i] == CVec3{} && i + 1 < n) ys[i] = ys[i + 1];
    for (size_t i = 1; i < n; ++i)
        if (ys[i] == CVec3{}) ys[i] = ys[i - 1];

    // Z axes: normal to the plane of the two segments at each point.
    std::vector<CVec3> zs(n);
    // Zero where the spine runs straight. For (0,0,0), (1,0,0), (1,1,0) the middle point crosses
    // (0,1,0) with (-1,0,0) and gets +z.
    for (size_t i = 1; i + 1 < n; ++i) zs[i] = Normalize(Cross(s[i + 1] - s[i], s[i - 1] - s[i]));
    if (closed) {
        zs[0] = Normalize(Cross(s[1] - s[0], s[n - 2] - s[0]));
        zs[n - 1] = zs[0];
    } else if (n > 2) {
        // The end points of an open spine have only one segment and so no plane; they borrow their
        // neighbour's.
        zs[0] = zs[1];
        zs[n - 1] = zs[n - 2];
    }
    bool anyZ = std::any_of(zs.begin(), zs.end(), [](const CVec3& z) { return !(z == CVec3{}); });

    if (!anyZ) {
        // A straight spine: the standard axes turned from +y onto the spine's direction.
        for (size_t i = 0; i < n; ++i) {
            // When all spine points coincide there is no direction at all, and +y leaves the
            // standard axes unturned.
            CRotation r = RotationBetween({0, 1, 0}, ys[i] == CVec3{} ? CVec3{0, 1, 0} : ys[i]);
            frames[i].vecX = Rotate(r, {1, 0, 0});
            frames[i].vecY = Rotate(r, {0, 1, 0});
            frames[i].vecZ = Rotate(r, {0, 0, 1});
        }
        return frames;
    }

    // Points on a straight stretch keep the z axis of the point before them (the first defined
    // one for a leading stretch); consecutive z axes never turn by more than a right angle.
    size_t firstZ = 0;
    while (zs[firstZ] == CVec3{}) ++firstZ;
    // The search above cannot run past the end, because anyZ has shown that a nonzero axis exists.
    for (size_t i = 0; i < firstZ; ++i) zs[i] = zs[firstZ];
    for (size_t i = 1; i < n; ++i) {
        if (zs[i] == CVec3{}) zs[i] = zs[i - 1];
        // On an S-shaped spine the cross product changes sign where the bend reverses; without the
        // flip the cross-section would turn over there.
        if (Dot(zs[i], zs[i - 1]) < 0) zs[i] = -zs[i];
    }
    for (size_t i = 0; i < n; ++i) {
        CVec3 y = ys[i];
        // Takes out the part of z along y, since an axis borrowed from another point need not be
        // at right angles to this one's y.
        CVec3 z = Normalize(zs[i] - y * Dot(zs[i], y));
        if (z == CVec3{}) z = zs[i];
        frames[i].vecY = y;
        frames[i].vecZ = z;
        frames[i].vecX = Normalize(Cross(y, z));
    }
    return frames;
}

// Places one copy of the cross-section at each spine point, joins neighbouring copies with
// triangles and closes the ends on request. Point j of copy i has the index i * m + j, which the
// sides and caps below rely on.
CMesh BuildExtrusionMesh(const CExtrusion& ex) {
    CMesh mesh;
    const size_t n = ex.vecSpine.size();
    const size_t m = ex.vecCrossSection.size();
    if (n < 2 || m < 2) return mesh;
    auto frames = ComputeSpineFrames(ex.vecSpine);
    for (size_t i = 0; i < n; ++i) {
        // A list shorter than the spine goes on with its last value: with three points and two
        // scales, the third point uses the second scale. An empty list means no scaling.
        CVec2 sc = ex.vecScale.empty() ? CVec2{1, 1} : ex.vecScale[std::min(i, ex.vecScale.size() - 1)];
        CRotation orient =
            ex.vecOrientation.empty() ? CRotation{} : ex.vecOrientation[std::min(i, ex.vecOrientation.size() - 1)];
        CMatrix4 rot = CMatrix4::Rotation(orient);
        const CScpFrame& f = frames[i];
        for (const CVec2& c : ex.vecCrossSection) {
            // The order is scale, then orientation, then the spine frame. The 2D outline lies in
            // the local xz plane, so its second coordinate becomes z.
            CVec3 local = rot.TransformDirection({c.x * sc.x, 0, c.y * sc.y});
            mesh.vecPoints.push_back(ex.vecSpine[i] + f.vecX * local.x + f.vecY * local.y + f.vecZ * local.z);
        }
    }
    const int mi = static_cast<int>(m);
    for (int i = 0; i + 1 < static_cast<int>(n); ++i)
        for (int j = 0; j + 1 < mi; ++j) {
            // For m = 4, i = 1, j = 2 the corners are 6, 7, 10, 11, giving (6,7,11) and (6,11,10).
            // The outline is not closed automatically: a tube needs its last point equal to its
            // first.
            int a = i * mi + j, b = a + 1, c = a + mi, d = c + 1;
            mesh.vecTriangles.push_back({a, b, d});
            mesh.vecTriangles.push_back({a, d, c});
        }
    // A cap reuses the points of its ring, and the triangulation drops the repeated closing point
    // of a closed outline.
    auto cap = [&](int ring) {
        std::vector<int> poly;
        for (int j = 0; j < mi; ++j) poly.push_back(ring * mi + j);
        auto tris = TriangulatePolygon(mesh.vecPoints, poly);
        mesh.vecTriangles.insert(mesh.vecTriangles.end(), tris.begin(), tris.end());
    };
    if (ex.bBeginCap) cap(0);
    if (ex.bEndCap) cap(static_cast<int>(n) - 1);
    return mesh;
}

// ---------------------------------------------------------------------------------------------
// Bounding boxes

void CBox::Add(const CVec3& p) {
    // The first point sets both corners, so whatever they held before never enters the bounds.
    if (bEmpty) {
        vecMin = vecMax = p;
        bEmpty = false;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        vecMin[i] = std::min(vecMin[i], p[i]);
        vecMax[i] = std::max(vecMax[i], p[i]);
    }
}

void CBox::Add(const CBox& b) {
    // The corners of an empty box stand for no points and would stretch this one if added.
    if (b.bEmpty) return;
    Add(b.vecMin);
    Add(b.vecMax);
}

CBox CBox::Transformed(const CMatrix4& mat) const {
    CBox r;
    if (bEmpty) return r;
    // Each bit of k picks the low or high side of one axis: k = 5 is max x, min y, max z. All
    // eight corners are needed because a rotation can make any of them extreme; a square of side 2
    // turned by 45 degrees about z becomes about 2.83 wide.
    for (int k = 0; k < 8; ++k)
        r.Add(mat.TransformPoint(
            {k & 1 ? vecMax.x : vecMin.x, k & 2 ? vecMax.y : vecMin.y, k & 4 ? vecMax.z : vecMin.z}));
    return r;
}

CBox BoxBounds(const CVec3& vecSize) {
    CBox b;
    // Absolute values keep the low corner below the high one for a negative size, as in
    // IntersectBox.
    CVec3 h{std::abs(vecSize.x) / 2, std::abs(vecSize.y) / 2, std::abs(vecSize.z) / 2};
    b.Add(-h);
    b.Add(h);
    return b;
}

CBox SphereBounds(double fRadius) { return BoxBounds({2 * fRadius, 2 * fRadius, 2 * fRadius}); }
CBox CylinderBounds(double fRadius, double fHeight) { return BoxBounds({2 * fRadius, fHeight, 2 * fRadius}); }
CBox ConeBounds(double fBottomRadius, double fHeight) {
    // The base reaches the full width and the apex the full height, so this box fits tightly
    // despite the taper.
    return BoxBounds({2 * fBottomRadius, fHeight, 2 * fBottomRadius});
}

CBox MeshBounds(const CMesh& mesh) {
    CBox b;
    // Only points that a face uses: a coordinate list may hold points of no face.
    std::vector<bool> used(mesh.vecPoints.size(), false);
    for (const auto& tri : mesh.vecTriangles)
        for (int k : tri)
            if (k >= 0 && static_cast<size_t>(k) < used.size()) used[static_cast<size_t>(k)] = true;
    for (size_t i = 0; i < used.size(); ++i)
        if (used[i]) b.Add(mesh.vecPoints[i]);
    return b;
}

// ---------------------------------------------------------------------------------------------
// Camera

namespace {
// Half the extent of the image plane at distance 1 per pixel of the viewport.
double PixelScale(const CCamera& cam) {
    // The field of view spans the shorter side, and at least 1 pixel is assumed so that an empty
    // viewport does not divide by zero.
    int side = std::max(1, std::min(cam.nWidth, cam.nHeight));
    double fov =
        cam.fFieldOfView > 0 && cam.fFieldOfView < std::numbers::pi ? cam.fFieldOfView : GEO_DEFAULT_FIELD_OF_VIEW;
    // For 800 by 600 and a field of view of pi / 2 this is 1 / 300, up to rounding.
    return std::tan(fov / 2) / (side / 2.0);
}
}  // namespace

CRay CCamera::RayThroughPixel(double x, double y) const {
    double k = PixelScale(*this);
    // Pixel y grows downward and camera y upward, hence the swapped difference; the camera looks
    // along -z. With 800 by 600 and pi / 2, pixel (700, 300) gives (1, 0, -1) before rotation and
    // scaling to length 1.
    CVec3 local{(x - nWidth / 2.0) * k, (nHeight / 2.0 - y) * k, -1};
    return {vecPosition, Normalize(Rotate(orientation, local))};
}

std::optional<CVec2> CCamera::Project(const CVec3& p) const {
    // Undoes the camera's placement in reverse order: first the position is taken off, then the
    // opposite rotation applied.
    CVec3 local = Rotate(CRotation{orientation.vecAxis, -orientation.fAngle}, p - vecPosition);
    // A point level with or behind the camera has no image, and dividing by its depth would fail
    // or mirror it.
    if (local.z > -1e-12) return std::nullopt;
    double k = PixelScale(*this);
    double depth = -local.z;
    // The inverse of RayThroughPixel: in the same 800 by 600 view, local (2, 0, -2) gives 400 + 2
    // / 2 * 300 = 700. The result is not clipped and may lie outside the viewport.
    return CVec2{nWidth / 2.0 + local.x / depth / k, nHeight / 2.0 - local.y / depth / k};
}

}  // namespace vrmlgeo
