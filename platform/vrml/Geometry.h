// Geometry of the in-process engine: vectors, matrices, the Transform composition, ray tests
// against the VRML97 shapes, shape meshes and bounding boxes, and the perspective camera.
// Everything is computed in double precision; the engine's fields are single precision.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace vrmlgeo {

struct CVec3 {
    double x = 0, y = 0, z = 0;

    constexpr CVec3() = default;
    constexpr CVec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

    constexpr CVec3 operator+(const CVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr CVec3 operator-(const CVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr CVec3 operator-() const { return {-x, -y, -z}; }
    constexpr CVec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr CVec3 operator/(double s) const { return {x / s, y / s, z / s}; }
    CVec3& operator+=(const CVec3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    CVec3& operator-=(const CVec3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr bool operator==(const CVec3& o) const = default;
    double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

inline constexpr double Dot(const CVec3& a, const CVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr CVec3 Cross(const CVec3& a, const CVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const CVec3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector along a; the zero vector stays zero.
CVec3 Normalize(const CVec3& a);

struct CVec2 {
    double x = 0, y = 0;
    constexpr bool operator==(const CVec2& o) const = default;
};

// An SFRotation: a rotation of fAngle radians about vecAxis (right-handed).
struct CRotation {
    CVec3 vecAxis{0, 0, 1};
    double fAngle = 0;
};

// Column-vector convention: a point p maps to M * p; m[row][col].
struct CMatrix4 {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static CMatrix4 Identity() { return {}; }
    static CMatrix4 Translation(const CVec3& t);
    static CMatrix4 Scale(const CVec3& s);
    static CMatrix4 Rotation(const CRotation& r);

    CMatrix4 operator*(const CMatrix4& o) const;
    CVec3 TransformPoint(const CVec3& p) const;
    CVec3 TransformDirection(const CVec3& d) const;  // no translation
    // The inverse; nullopt for a singular matrix (a zero scale).
    std::optional<CMatrix4> Inverse() const;
    CVec3 GetTranslation() const { return {m[0][3], m[1][3], m[2][3]}; }
};

// The rotation r applied to v (Rodrigues); an axis of length 0 leaves v as it is.
CVec3 Rotate(const CRotation& r, const CVec3& v);
// The shortest rotation taking the unit vector from onto the unit vector to.
CRotation RotationBetween(const CVec3& from, const CVec3& to);

// The VRML97 Transform: P' = T * C * R * SR * S * -SR * -C * P.
CMatrix4 TransformMatrix(const CVec3& vecTranslation, const CRotation& rotation, const CVec3& vecScale,
                         const CRotation& scaleOrientation, const CVec3& vecCenter);

// ---------------------------------------------------------------------------------------------
// Rays and hits

struct CRay {
    CVec3 vecOrigin;
    CVec3 vecDirection;  // need not be of unit length; hit distances are in its units
    CVec3 At(double t) const { return vecOrigin + vecDirection * t; }
};

// A ray in the coordinate system that m maps into the ray's system (the ray given through the
// inverse of m); the parameter t of a hit stays the same in both systems.
CRay TransformRay(const CMatrix4& inverse, const CRay& ray);

// Hits closer than this (in ray units) are taken as the ray's own origin and ignored.
constexpr double GEO_EPSILON = 1e-9;

// Each ray test gives the smallest t > GEO_EPSILON at which the ray meets the surface, or
// nullopt. Surfaces are two-sided: a ray starting inside a shape meets its far side. pNormal
// (may be null) receives the unit surface normal there: outward for the solids, towards the
// ray's origin for triangles and meshes.
std::optional<double> IntersectBox(const CRay& ray, const CVec3& vecSize, CVec3* pNormal = nullptr);
std::optional<double> IntersectSphere(const CRay& ray, double fRadius, CVec3* pNormal = nullptr);
std::optional<double> IntersectCylinder(const CRay& ray, double fRadius, double fHeight, bool bBottom, bool bSide,
                                        bool bTop, CVec3* pNormal = nullptr);
std::optional<double> IntersectCone(const CRay& ray, double fBottomRadius, double fHeight, bool bSide, bool bBottom,
                                    CVec3* pNormal = nullptr);
std::optional<double> IntersectTriangle(const CRay& ray, const CVec3& a, const CVec3& b, const CVec3& c,
                                        CVec3* pNormal = nullptr);

// ---------------------------------------------------------------------------------------------
// Meshes

struct CMesh {
    std::vector<CVec3> vecPoints;
    std::vector<std::array<int, 3>> vecTriangles;  // indices into vecPoints
};

std::optional<double> IntersectMesh(const CRay& ray, const CMesh& mesh, CVec3* pNormal = nullptr);

// Triangles of one polygon (indices into points, in polygon order); ear clipping in the plane
// of the polygon, so concave polygons are covered too. Degenerate polygons give what a fan gives.
std::vector<std::array<int, 3>> TriangulatePolygon(const std::vector<CVec3>& vecPoints,
                                                   const std::vector<int>& vecPolygon);

// IndexedFaceSet: faces of coordIndex separated by -1; an index outside the points drops its face.
CMesh BuildFaceSetMesh(const std::vector<CVec3>& vecCoords, const std::vector<int>& vecCoordIndex);

// ElevationGrid: heights row by row along x, rows along z.
CMesh BuildElevationGridMesh(int nXDimension, int nZDimension, double fXSpacing, double fZSpacing,
                             const std::vector<double>& vecHeights);

struct CExtrusion {
    std::vector<CVec2> vecCrossSection{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    std::vector<CVec3> vecSpine{{0, 0, 0}, {0, 1, 0}};
    std::vector<CVec2> vecScale{{1, 1}};
    std::vector<CRotation> vecOrientation{CRotation{}};
    bool bBeginCap = true;
    bool bEndCap = true;
};

// The spine-aligned cross-section plane at each spine point: its x, y and z axes.
struct CScpFrame {
    CVec3 vecX{1, 0, 0}, vecY{0, 1, 0}, vecZ{0, 0, 1};
};
std::vector<CScpFrame> ComputeSpineFrames(const std::vector<CVec3>& vecSpine);

// The extrusion's surface: point j of the cross-section at spine point i is vecPoints[i * n + j]
// (n the cross-section's length), then the caps.
CMesh BuildExtrusionMesh(const CExtrusion& extrusion);

// ---------------------------------------------------------------------------------------------
// Bounding boxes

struct CBox {
    CVec3 vecMin{0, 0, 0}, vecMax{0, 0, 0};
    bool bEmpty = true;

    void Add(const CVec3& p);
    void Add(const CBox& b);
    // The box around this box's eight corners mapped by m.
    CBox Transformed(const CMatrix4& m) const;
    CVec3 Centre() const { return bEmpty ? CVec3{} : (vecMin + vecMax) * 0.5; }
    CVec3 Size() const { return bEmpty ? CVec3{} : vecMax - vecMin; }
};

CBox BoxBounds(const CVec3& vecSize);
CBox SphereBounds(double fRadius);
CBox CylinderBounds(double fRadius, double fHeight);
CBox ConeBounds(double fBottomRadius, double fHeight);
CBox MeshBounds(const CMesh& mesh);

// ---------------------------------------------------------------------------------------------
// The perspective camera of the viewer

constexpr double GEO_DEFAULT_FIELD_OF_VIEW = 0.785398;
constexpr int GEO_DEFAULT_VIEWPORT_WIDTH = 800;
constexpr int GEO_DEFAULT_VIEWPORT_HEIGHT = 600;

// Looks along -z with +y up before its orientation is applied, as a VRML97 Viewpoint does. The
// field of view spans the smaller side of the viewport. Pixel coordinates run from (0, 0) at the
// top-left corner to (width, height) at the bottom-right; the view's axis passes through
// (width / 2, height / 2).
struct CCamera {
    CVec3 vecPosition{0, 0, 10};
    CRotation orientation;
    double fFieldOfView = GEO_DEFAULT_FIELD_OF_VIEW;
    int nWidth = GEO_DEFAULT_VIEWPORT_WIDTH;
    int nHeight = GEO_DEFAULT_VIEWPORT_HEIGHT;

    // From the eye through the pixel point (x, y); the direction has unit length.
    CRay RayThroughPixel(double x, double y) const;
    // The pixel point that a world point is seen at; nullopt when it lies behind the eye.
    std::optional<CVec2> Project(const CVec3& p) const;
};

}  // namespace vrmlgeo
