/*
 * Finds the shapes a ray meets in the scene graph and turns the nearest hit into pick results or
 * sensor events. A depth-first walk builds the matrices from the root down, tracks the path and
 * the nearest sensors, and hands nodes to callbacks; picking, dragging and TransformSensor updates
 * differ mainly in the callbacks they set. A ray cast also keeps a cache of boxes and geometry for
 * that one call, to leave out subtrees the ray misses. Between calls the picker remembers the last
 * pick point and the nodes of the last ray pick, each read by its own getter.
 */
#include "platform/vrml/Picking.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "platform/vrml/GeometryVariants.h"
#include "platform/vrml/VrmlInternal.h"
#include "platform/win/UserInterface.h"

using namespace vrmlgeo;

namespace {

// Nesting a walk follows at most (node statements nest no deeper when parsed).
constexpr size_t kMaxWalkDepth = VRML_MAX_DEPTH * 2;

// A static list, because NodesOf returns a reference that must outlive the call when the field is
// absent.
const std::vector<ComPtr<CVrmlNode>>& NoNodes() {
    static const std::vector<ComPtr<CVrmlNode>> none;
    return none;
}

// Typed field readers with the VRML97 default when the node has no such field (or it has
// another type).
CVec3 Vec3Of(const CVrmlNode& n, std::u16string_view name, CVec3 def) {
    const CVrmlValue* v = n.FieldValue(name);
    if (!v || v->Type() != VRML_TYPE_SFVEC3F) return def;
    const VrmlVec3& a = v->GetVec3();
    return {a[0], a[1], a[2]};
}
CRotation RotationOf(const CVrmlNode& n, std::u16string_view name) {
    const CVrmlValue* v = n.FieldValue(name);
    if (!v || v->Type() != VRML_TYPE_SFROTATION) return {};
    const VrmlRotation& r = v->GetRotation();
    return {{r[0], r[1], r[2]}, r[3]};
}
double FloatOf(const CVrmlNode& n, std::u16string_view name, double def) {
    const CVrmlValue* v = n.FieldValue(name);
    return v && v->Type() == VRML_TYPE_SFFLOAT ? v->GetFloat() : def;
}
bool BoolOf(const CVrmlNode& n, std::u16string_view name, bool def) {
    const CVrmlValue* v = n.FieldValue(name);
    return v && v->Type() == VRML_TYPE_SFBOOL ? v->GetBool() : def;
}
LONG IntOf(const CVrmlNode& n, std::u16string_view name, LONG def) {
    const CVrmlValue* v = n.FieldValue(name);
    return v && v->Type() == VRML_TYPE_SFINT32 ? v->GetInt() : def;
}
CVrmlNode* NodeOf(const CVrmlNode& n, std::u16string_view name) {
    const CVrmlValue* v = n.FieldValue(name);
    return v && v->Type() == VRML_TYPE_SFNODE ? v->GetNode() : nullptr;
}
const std::vector<ComPtr<CVrmlNode>>& NodesOf(const CVrmlNode& n, std::u16string_view name) {
    const CVrmlValue* v = n.FieldValue(name);
    return v && v->Type() == VRML_TYPE_MFNODE ? v->GetNodes() : NoNodes();
}

// The node that stands for n in the scene graph: n itself, or the first body node of an
// instance (of an instance ...).
CVrmlNode* Resolve(CVrmlNode* n) {
    // The bound ends a chain of instances that leads back to itself; what is still an instance
    // afterwards counts as no node.
    for (int i = 0; n && n->IsProtoInstance() && i < VRML_MAX_DEPTH; ++i) n = n->ProtoRoot();
    return n && n->IsProtoInstance() ? nullptr : n;
}

bool Is(const CVrmlNode& n, EVrmlRole eRole) { return n.Type().eRole == eRole; }
bool IsGeometry(const CVrmlNode& n) {
    switch (n.Type().eRole) {
        case EVrmlRole::Box:
        case EVrmlRole::Sphere:
        case EVrmlRole::Cylinder:
        case EVrmlRole::Cone:
        case EVrmlRole::FaceSet:
        case EVrmlRole::ElevationGrid:
        case EVrmlRole::Extrusion:
            return true;
        default:
            return false;
    }
}

CMatrix4 TransformOf(const CVrmlNode& n) {
    return TransformMatrix(Vec3Of(n, u"translation", {}), RotationOf(n, u"rotation"), Vec3Of(n, u"scale", {1, 1, 1}),
                           RotationOf(n, u"scaleOrientation"), Vec3Of(n, u"center", {}));
}

// The children a grouping node shows: all of a group's, the chosen one of a Switch, the first
// level of an LOD; nothing for other nodes.
std::span<const ComPtr<CVrmlNode>> ShownChildren(const CVrmlNode& n) {
    // The spans returned here point into the node's own lists and hold no references, so they are
    // good only while those lists stay unchanged.
    if (Is(n, EVrmlRole::Transform) || Is(n, EVrmlRole::Group)) return NodesOf(n, u"children");
    if (Is(n, EVrmlRole::Switch)) {
        const auto& choice = NodesOf(n, u"choice");
        // With no field the choice is -1, which shows nothing. An index past the end shows nothing
        // either: with three choices, 2 shows the last one and 3 none.
        LONG which = IntOf(n, u"whichChoice", -1);
        if (which >= 0 && static_cast<size_t>(which) < choice.size()) return {choice.data() + which, 1};
        return {};
    }
    if (Is(n, EVrmlRole::Lod)) {
        const auto& level = NodesOf(n, u"level");
        return level.empty() ? std::span<const ComPtr<CVrmlNode>>() : std::span(level.data(), 1);
    }
    if (Is(n, EVrmlRole::Inline)) return n.InlineChildren();
    return {};
}

// ---------------------------------------------------------------------------------------------
// Shape geometry

struct CBoxShape {
    CVec3 vecSize;
};
struct CSphereShape {
    double fRadius;
};
struct CCylinderShape {
    double fRadius, fHeight;
    bool bBottom, bSide, bTop;
};
struct CConeShape {
    double fBottomRadius, fHeight;
    bool bSide, bBottom;
};
using CGeometry = std::variant<std::monostate, CBoxShape, CSphereShape, CCylinderShape, CConeShape, CMesh>;

std::vector<CVec3> Vec3sOf(const CVrmlNode& n, std::u16string_view name) {
    std::vector<CVec3> out;
    const CVrmlValue* v = n.FieldValue(name);
    if (!v || v->Type() != VRML_TYPE_MFVEC3F) return out;
    for (const auto& p : v->GetVec3s()) out.push_back({p[0], p[1], p[2]});
    return out;
}

CGeometry GeometryOf(CVrmlNode* pGeometry) {
    CVrmlNode* g = Resolve(pGeometry);
    // An empty result (monostate) stands for no geometry: no ray meets it and its box is empty.
    if (!g) return {};
    const CVrmlNode& n = *g;
    if (Is(n, EVrmlRole::Box)) return CBoxShape{Vec3Of(n, u"size", {2, 2, 2})};
    if (Is(n, EVrmlRole::Sphere)) return CSphereShape{FloatOf(n, u"radius", 1)};
    if (Is(n, EVrmlRole::Cylinder))
        return CCylinderShape{FloatOf(n, u"radius", 1), FloatOf(n, u"height", 2), BoolOf(n, u"bottom", true),
                              BoolOf(n, u"side", true), BoolOf(n, u"top", true)};
    if (Is(n, EVrmlRole::Cone))
        return CConeShape{FloatOf(n, u"bottomRadius", 1), FloatOf(n, u"height", 2), BoolOf(n, u"side", true),
                          BoolOf(n, u"bottom", true)};
    if (Is(n, EVrmlRole::FaceSet)) {
        CVrmlNode* coord = Resolve(NodeOf(n, u"coord"));
        // The points live in a node of their own, which may itself be an instance; without it
        // there is no surface.
        if (!coord) return {};
        const CVrmlValue* index = n.FieldValue(u"coordIndex");
        std::vector<int> vecIndex;
        if (index && index->Type() == VRML_TYPE_MFINT32)
            vecIndex.assign(index->GetInts().begin(), index->GetInts().end());
        return BuildFaceSetMesh(Vec3sOf(*coord, u"point"), vecIndex);
    }
    if (Is(n, EVrmlRole::ElevationGrid)) {
        const CVrmlValue* height = n.FieldValue(u"height");
        std::vector<double> vecHeights;
        if (height && height->Type() == VRML_TYPE_MFFLOAT)
            vecHeights.assign(height->GetFloats().begin(), height->GetFloats().end());
        return BuildElevationGridMesh(IntOf(n, u"xDimension", 0), IntOf(n, u"zDimension", 0),
                                      FloatOf(n, u"xSpacing", 1), FloatOf(n, u"zSpacing", 1), vecHeights);
    }
    if (Is(n, EVrmlRole::Extrusion)) {
        CExtrusion ex;
        // Each field that is present replaces the default of CExtrusion, even when its list is
        // empty. The clear matters: the default cross-section already holds five points, and the
        // new ones would otherwise be added after them.
        if (const CVrmlValue* v = n.FieldValue(u"crossSection"); v && v->Type() == VRML_TYPE_MFVEC2F) {
            ex.vecCrossSection.clear();
            for (const auto& p : v->GetVec2s()) ex.vecCrossSection.push_back({p[0], p[1]});
        }
        if (const CVrmlValue* v = n.FieldValue(u"spine"); v && v->Type() == VRML_TYPE_MFVEC3F)
            ex.vecSpine = Vec3sOf(n, u"spine");
        if (const CVrmlValue* v = n.FieldValue(u"scale"); v && v->Type() == VRML_TYPE_MFVEC2F) {
            ex.vecScale.clear();
            for (const auto& p : v->GetVec2s()) ex.vecScale.push_back({p[0], p[1]});
        }
        if (const CVrmlValue* v = n.FieldValue(u"orientation"); v && v->Type() == VRML_TYPE_MFROTATION) {
            ex.vecOrientation.clear();
            for (const auto& r : v->GetRotations()) ex.vecOrientation.push_back({{r[0], r[1], r[2]}, r[3]});
        }
        ex.bBeginCap = BoolOf(n, u"beginCap", true);
        ex.bEndCap = BoolOf(n, u"endCap", true);
        return BuildExtrusionMesh(ex);
    }
    return {};
}

std::optional<double> IntersectGeometry(const CGeometry& geo, const CRay& ray, CVec3* pNormal) {
    struct {
        const CRay& ray;
        CVec3* pNormal;
        std::optional<double> operator()(std::monostate) const { return std::nullopt; }
        std::optional<double> operator()(const CBoxShape& s) const { return IntersectBox(ray, s.vecSize, pNormal); }
        std::optional<double> operator()(const CSphereShape& s) const {
            return IntersectSphere(ray, s.fRadius, pNormal);
        }
        std::optional<double> operator()(const CCylinderShape& s) const {
            return IntersectCylinder(ray, s.fRadius, s.fHeight, s.bBottom, s.bSide, s.bTop, pNormal);
        }
        std::optional<double> operator()(const CConeShape& s) const {
            return IntersectCone(ray, s.fBottomRadius, s.fHeight, s.bSide, s.bBottom, pNormal);
        }
        std::optional<double> operator()(const CMesh& m) const { return IntersectMesh(ray, m, pNormal); }
    } visitor{ray, pNormal};
    return std::visit(visitor, geo);
}

CBox GeometryBounds(const CGeometry& geo) {
    struct {
        CBox operator()(std::monostate) const { return {}; }
        CBox operator()(const CBoxShape& s) const { return BoxBounds(s.vecSize); }
        CBox operator()(const CSphereShape& s) const { return SphereBounds(s.fRadius); }
        CBox operator()(const CCylinderShape& s) const { return CylinderBounds(s.fRadius, s.fHeight); }
        CBox operator()(const CConeShape& s) const { return ConeBounds(s.fBottomRadius, s.fHeight); }
        CBox operator()(const CMesh& m) const { return MeshBounds(m); }
    } visitor;
    return std::visit(visitor, geo);
}

// A normal taken through m: with the transpose of m's inverse.
CVec3 TransformNormal(const CMatrix4& inverse, const CVec3& n) {
    // Takes the inverse of the matrix the normal goes through, and reads it by columns, which is
    // the transpose. Under a scale of 2 along x the inverse holds 0.5 there, so a normal along (1,
    // 1, 0) becomes (0.5, 1, 0), about (0.447, 0.894, 0) at unit length. Mapping it as a direction
    // would give (2, 1, 0), which is not perpendicular to the stretched surface.
    CVec3 r;
    for (int i = 0; i < 3; ++i) r[i] = inverse.m[0][i] * n.x + inverse.m[1][i] * n.y + inverse.m[2][i] * n.z;
    return Normalize(r);
}

bool IsPointingSensor(const CVrmlNode& n) {
    // A disabled sensor does not count, so a group with no other sensor leaves those of the groups
    // above it in effect.
    return (Is(n, EVrmlRole::TouchSensor) || Is(n, EVrmlRole::PlaneSensor)) && BoolOf(n, u"enabled", true);
}

// ---------------------------------------------------------------------------------------------
// The scene walk

struct CSensorFrame {
    // The enabled sensors among the children of one grouping node. They are held by reference
    // count, so a hit that copies the frame keeps them alive after the walk.
    std::vector<ComPtr<CVrmlNode>> vecSensors;
    CMatrix4 mat;
};

// Walks the shown part of the scene depth first. Set the callbacks before Run and use a new object
// for each walk: the nodes seen, the interface sets and bStop carry over, so a second Run with
// bOncePerNode would skip what the first one visited.
class CSceneWalk {
public:
    // A shape in the coordinate system mat; listed: the path to it; sensors: the lowest frame
    // with pointing-device sensors (null when none).
    std::function<void(CVrmlNode& shape, const CMatrix4& mat, const std::vector<CVrmlNode*>& listed,
                       const CSensorFrame* sensors)>
        fnShape;
    // A child of a grouping node (resolved), in the coordinate system of that node's children.
    std::function<void(CVrmlNode& child, const CMatrix4& mat)> fnChild;
    // Before a node (no instance) is entered, with the system its content is in: false skips it.
    std::function<bool(CVrmlNode& node, const CMatrix4& inner)> fnEnter;
    // Each node once, at its first place: for what does not depend on the path to it.
    bool bOncePerNode = false;
    // The walk enters no further node after this, but the siblings already being reported still
    // reach fnChild, so callbacks must cope with calls after setting it.
    bool bStop = false;  // set by a callback: the walk ends

    void Run(const std::vector<ComPtr<CVrmlNode>>& roots) {
        for (const auto& r : roots)
            if (!bStop) Visit(r.Get(), CMatrix4{});
    }

private:
    const std::unordered_set<CVrmlNode*>& InterfaceNodes(CVrmlNode* instance) {
        // Worked out once per instance and kept for the whole walk, so the fields of an instance
        // must not change while it runs. Only the nodes directly in its fields are in the set;
        // their descendants are reached through them, with the list of bodies already shortened.
        auto it = m_mapInterface.find(instance);
        if (it != m_mapInterface.end()) return it->second;
        std::unordered_set<CVrmlNode*>& set = m_mapInterface[instance];
        for (size_t i = 0; i < instance->FieldCount(); ++i) {
            const CVrmlValue& v = instance->ValueAt(i);
            if (v.Type() == VRML_TYPE_SFNODE && v.GetNode()) set.insert(v.GetNode());
            if (v.Type() == VRML_TYPE_MFNODE)
                for (const auto& c : v.GetNodes()) set.insert(c.Get());
        }
        return set;
    }

    void Visit(CVrmlNode* node, const CMatrix4& mat) {
        if (!node || bStop || m_vecPath.size() >= kMaxWalkDepth) return;
        if (std::find(m_vecPath.begin(), m_vecPath.end(), node) != m_vecPath.end()) return;  // a cycle
        // Comes after the cycle test and before the callbacks, so a node shared by several parents
        // is entered along the first path only.
        if (bOncePerNode && !m_setSeen.insert(node).second) return;
        const bool bTransform = !node->IsProtoInstance() && Is(*node, EVrmlRole::Transform);
        const CMatrix4 inner = bTransform ? mat * TransformOf(*node) : mat;
        // Asked before any of the walk's state changes, so a refused node leaves nothing to undo.
        // Instances are not asked about; the body node they lead to is.
        if (fnEnter && !node->IsProtoInstance() && !fnEnter(*node, inner)) return;

        // A node handed into an instance through its interface lives outside that body.
        std::vector<CVrmlNode*> savedBodies;
        // The search goes from the outermost body inwards. With the walk in bodies A and then B, a
        // node handed to A lies outside both, so both are set aside and the node is listed. One
        // handed only to B still lies inside A: B alone is set aside and the node stays unlisted.
        // The bodies set aside are put back after the node's subtree.
        for (size_t j = 0; j < m_vecBodies.size(); ++j)
            if (InterfaceNodes(m_vecBodies[j]).count(node)) {
                savedBodies.assign(m_vecBodies.begin() + static_cast<long>(j), m_vecBodies.end());
                m_vecBodies.resize(j);
                break;
            }
        const size_t nKept = m_vecBodies.size();
        // Hit lists name no node from inside an instance's body; the instance stands for them. It
        // is listed itself, because its own body is added only further down.
        const bool bListed = m_vecBodies.empty();
        if (bListed) m_vecListed.push_back(node);
        m_vecPath.push_back(node);

        if (node->IsProtoInstance()) {
            // Added after the instance has been listed, so that only what lies below it counts as
            // its body. An instance adds no transform: its body node gets the same matrix.
            m_vecBodies.push_back(node);
            Visit(node->ProtoRoot(), mat);
        } else if (Is(*node, EVrmlRole::Shape)) {
            // The frame passed here points into m_vecFrames and is good only during the callback;
            // whoever needs it later must copy it.
            if (fnShape) fnShape(*node, mat, m_vecListed, TopSensors());
        } else {
            VisitChildren(ShownChildren(*node), inner);
        }

        m_vecPath.pop_back();
        if (bListed) m_vecListed.pop_back();
        // Undoes the steps in reverse. nKept is the length after any shortening, so this drops the
        // instance added above before the bodies set aside return in their old order.
        m_vecBodies.resize(nKept);
        m_vecBodies.insert(m_vecBodies.end(), savedBodies.begin(), savedBodies.end());
    }

    void VisitChildren(std::span<const ComPtr<CVrmlNode>> children, const CMatrix4& mat) {
        CSensorFrame frame;
        frame.mat = mat;
        // A first pass over all the children, before any is entered: a sensor acts on all its
        // siblings, including the shapes that come before it in the list.
        for (const auto& c : children) {
            CVrmlNode* r = Resolve(c.Get());
            if (!r) continue;
            if (IsPointingSensor(*r)) frame.vecSensors.push_back(ComPtr<CVrmlNode>(r));
            if (fnChild) fnChild(*r, mat);
        }
        const bool bFrame = !frame.vecSensors.empty();
        // Pushed only when there are sensors, so the top frame is the nearest one that has some. A
        // group without sensors passes on the frame from above, and one with sensors hides it.
        if (bFrame) m_vecFrames.push_back(std::move(frame));
        // The children go in unresolved, unlike in the pass above, because Visit must see the
        // instances to list them and to track their bodies.
        for (const auto& c : children) Visit(c.Get(), mat);
        if (bFrame) m_vecFrames.pop_back();
    }

    const CSensorFrame* TopSensors() const { return m_vecFrames.empty() ? nullptr : &m_vecFrames.back(); }

    std::vector<CVrmlNode*> m_vecPath;    // every node from the root, against cycles
    std::vector<CVrmlNode*> m_vecListed;  // the nodes a hit list names
    std::vector<CVrmlNode*> m_vecBodies;  // the instances whose bodies the walk is in, outermost first
    std::vector<CSensorFrame> m_vecFrames;
    std::unordered_map<CVrmlNode*, std::unordered_set<CVrmlNode*>> m_mapInterface;
    std::unordered_set<CVrmlNode*> m_setSeen;
};

// Content boxes and shape geometry of one call, each worked out once however many paths lead
// to the node (a subtree's box in its own system does not depend on the path).
class CBoundsCache {
public:
    // The box of a node's content in its own system. bExact is false when a cycle or the depth
    // bound cut the content short (the box may then miss some of it).
    CBox Content(const CVrmlNode* n, bool* pExact = nullptr) {
        bool bExact = true;
        CBox box = ContentOf(n, bExact);
        if (pExact) *pExact = bExact;
        return box;
    }
    const CGeometry& Geometry(CVrmlNode* pGeometry) {
        // Filed under the node as given, before it is resolved; null is a valid key and gives
        // empty geometry. The reference stays good as long as the cache does, since an
        // unordered_map does not move its elements when it grows.
        auto it = m_mapGeometry.find(pGeometry);
        if (it == m_mapGeometry.end()) it = m_mapGeometry.emplace(pGeometry, GeometryOf(pGeometry)).first;
        return it->second;
    }

private:
    struct CEntry {
        CBox box;
        bool bExact;
    };
    // The box leaves out the node's own transform: a Transform moved by 5 along x around a box of
    // size 2 gives -1 to 1 here, and its parent makes 4 to 6 of it. bExact is only ever lowered,
    // never set back to true, so one flag can gather the results of several children.
    CBox ContentOf(const CVrmlNode* n, bool& bExact) {
        n = Resolve(const_cast<CVrmlNode*>(n));
        if (!n) return {};
        if (auto it = m_mapContent.find(n); it != m_mapContent.end()) {
            bExact = bExact && it->second.bExact;
            return it->second.box;
        }
        // The empty box returned here is not cached: it depends on the path taken, and the same
        // node may well be complete when reached another way.
        if (m_vecPath.size() >= kMaxWalkDepth || std::find(m_vecPath.begin(), m_vecPath.end(), n) != m_vecPath.end()) {
            bExact = false;
            return {};
        }
        m_vecPath.push_back(n);
        // This node's own flag, kept apart from the caller's, which an earlier sibling may already
        // have lowered. Otherwise that sibling's cut would be cached as this node's.
        bool bMine = true;
        CBox box;
        if (Is(*n, EVrmlRole::Shape)) {
            box = GeometryBounds(Geometry(NodeOf(*n, u"geometry")));
        } else {
            // Reached when the caller asks about a geometry node itself and not the Shape around
            // it.
            if (IsGeometry(*n)) box = GeometryBounds(Geometry(const_cast<CVrmlNode*>(n)));
            for (const auto& c : ShownChildren(*n)) {
                CVrmlNode* r = Resolve(c.Get());
                if (!r) continue;
                CBox child = ContentOf(r, bMine);
                box.Add(Is(*r, EVrmlRole::Transform) ? child.Transformed(TransformOf(*r)) : child);
            }
        }
        m_vecPath.pop_back();
        m_mapContent[n] = {box, bMine};
        bExact = bExact && bMine;
        return box;
    }

    std::unordered_map<const CVrmlNode*, CEntry> m_mapContent;
    std::unordered_map<const CVrmlNode*, CGeometry> m_mapGeometry;
    std::vector<const CVrmlNode*> m_vecPath;
};

// Whether the ray can meet anything inside the box (a little larger, against rounding).
bool RayMeetsBox(const CRay& ray, const CBox& box) {
    // Narrows the range of t in which the ray lies between both planes of each axis; an empty
    // range is a miss. From (0, 0, 5) along (0, 0, -1), a box from -1 to 1 gives t from 4 to 6 in
    // z, while x and y only need the origin to lie between their planes.
    if (box.bEmpty) return false;
    // Starting at 0 leaves out boxes wholly behind the origin.
    double tNear = 0, tFar = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        // Grows with the coordinates, as rounding does, and gives flat boxes, such as that of a
        // face set in one plane, some thickness.
        const double fSlack = 1e-9 * (1 + std::abs(box.vecMin[i]) + std::abs(box.vecMax[i]));
        const double lo = box.vecMin[i] - fSlack, hi = box.vecMax[i] + fSlack;
        const double o = ray.vecOrigin[i], d = ray.vecDirection[i];
        // A ray parallel to this pair of planes meets neither, and dividing by 0 could give NaN;
        // only the origin's place decides.
        if (std::abs(d) < 1e-300) {
            if (o < lo || o > hi) return false;
            continue;
        }
        double t0 = (lo - o) / d, t1 = (hi - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        tNear = std::max(tNear, t0);
        tFar = std::min(tFar, t1);
        if (tNear > tFar) return false;
    }
    return true;
}

// A pick may enter this many nodes (along every path) and list this many hits: a scene that
// shares a subtree along many paths (each level using the one below twice) would otherwise
// take minutes and memory without end.
constexpr size_t kMaxPickHits = 4096;
// If each level uses the one below twice, 22 levels already make 2^22 - 1 = 4194303 visits, which
// is over the bound.
constexpr size_t kMaxPickVisits = 4000000;

// Flattens the paths into one list, in the order of the hits, naming each node once at its first
// place: the paths G, A and G, B give G, A, B.
ComPtr<IVrmlNodeArray> HitArray(const std::vector<CPickHit>& hits) {
    std::vector<ComPtr<CVrmlNode>> nodes;
    std::unordered_set<CVrmlNode*> seen;
    for (const auto& h : hits)
        for (const auto& n : h.vecPath)
            if (seen.insert(n.Get()).second) nodes.push_back(n);
    return VrmlMakeNodeArray(std::move(nodes));
}

VrmlVec3 ToFloats(const CVec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
CVec3 FromFloats(const VrmlVec3& v) { return {v[0], v[1], v[2]}; }

}  // namespace

// ---------------------------------------------------------------------------------------------

std::unique_ptr<CVrmlSpatial> CreateVrmlSpatial(CVrmlWorld& world) { return std::make_unique<CScenePicker>(world); }

// The camera service is built from the viewer, so m_pViewer must be declared before m_pCamera in
// the class. The listener captures this, which is why the destructor has to remove it.
CScenePicker::CScenePicker(CVrmlWorld& world)
    : m_world(world), m_pViewer(CViewer::Create()), m_pCamera(CreateCameraService(m_pViewer)) {
    m_nListener = m_world.AddPostEventListener([this] { UpdateTransformSensors(); });
}

CScenePicker::~CScenePicker() {
    if (m_nListener >= 0) m_world.RemovePostEventListener(m_nListener);
}

CScenePicker* VrmlScenePickerOf(IUnknown* pEngine) {
    CVrmlWorld* world = VrmlWorldOf(pEngine);
    return world ? dynamic_cast<CScenePicker*>(world->Spatial()) : nullptr;
}

HRESULT CScenePicker::CastRay(const CRay& ray, std::vector<CPickHit>& hits) {
    hits.clear();
    CBoundsCache cache;
    size_t nVisits = 0;
    bool bOverBudget = false;
    CSceneWalk walk;
    // Called for shapes as well as groups, so a shape the ray passes by costs a box test and no
    // surface test.
    walk.fnEnter = [&](CVrmlNode& node, const CMatrix4& inner) {
        if (++nVisits > kMaxPickVisits) {
            bOverBudget = walk.bStop = true;
            return false;
        }
        // Subtrees the ray passes by are left out; only a box known to hold all of one can tell.
        bool bExact = false;
        CBox box = cache.Content(&node, &bExact);
        return !bExact || RayMeetsBox(ray, box.Transformed(inner));
    };
    walk.fnShape = [&](CVrmlNode& shape, const CMatrix4& mat, const std::vector<CVrmlNode*>& listed,
                       const CSensorFrame* sensors) {
        // A shape flattened by a zero scale has no inverse and cannot be hit.
        auto inverse = mat.Inverse();
        if (!inverse) return;
        CVec3 normal;
        // The ray goes into the shape's system with its direction unscaled, so t compares directly
        // between shapes. A unit sphere scaled by 2, seen from z = 10 along -z, becomes a ray from
        // z = 5 with direction -0.5; it meets z = 1 at t = 8, and in the world that is z = 2.
        auto t = IntersectGeometry(cache.Geometry(NodeOf(shape, u"geometry")), TransformRay(*inverse, ray), &normal);
        if (!t) return;
        if (hits.size() >= kMaxPickHits) {
            bOverBudget = walk.bStop = true;
            return;
        }
        CPickHit hit;
        hit.fDistance = *t;
        hit.vecPoint = ray.At(*t);
        hit.vecNormal = TransformNormal(*inverse, normal);
        for (CVrmlNode* n : listed) hit.vecPath.push_back(ComPtr<CVrmlNode>(n));
        if (sensors) {
            hit.vecSensors = sensors->vecSensors;
            hit.matSensors = sensors->mat;
        }
        hits.push_back(std::move(hit));
    };
    walk.Run(m_world.RootNodes());
    if (bOverBudget) {
        // A cut walk may not have reached the nearest shape yet, so no partial list is given.
        hits.clear();
        OutputDebugString(u"VRML: the pick meets more than " + Utf8ToU16(std::to_string(kMaxPickHits)) +
                          u" shapes or paths; refused\n");
        return E_FAIL;
    }
    // Stable, so that hits at equal distance keep the order of the walk and the front one is
    // always the same for the same scene.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const CPickHit& a, const CPickHit& b) { return a.fDistance < b.fDistance; });
    return S_OK;
}

CBox CScenePicker::ContentBounds(const CVrmlNode& start) { return CBoundsCache().Content(&start); }

// Gives the centre, then the size, in the node's own system without its own transform. Empty
// content gives six zeros.
HRESULT CScenePicker::GetBounds(CVrmlNode& node, VARIANT_BOOL, VARIANT* bounds6) {
    if (!bounds6) return E_POINTER;
    CBox box = ContentBounds(node);
    CVec3 c = box.Centre(), s = box.Size();
    const float f[6] = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z),
                        static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.z)};
    return FloatsToVariant(f, 6, bounds6);
}

HRESULT CScenePicker::Pick(LONG x, LONG y, IVrmlNodeArray** hits) {
    if (!hits) return E_POINTER;
    *hits = nullptr;
    std::vector<CPickHit> found;
    // Cleared before the cast, so that a failed or empty pick does not leave the point of an
    // earlier one readable.
    m_bHasPickPoint = false;
    HRESULT hr = CastRay(m_pViewer->Camera().RayThroughPixel(x, y), found);
    if (FAILED(hr)) return hr;
    // Hitting nothing is no error here: the caller gets S_OK with an empty array, where RayPick
    // gives VRML_E_NOHIT.
    m_bHasPickPoint = !found.empty();
    if (m_bHasPickPoint) m_vecPickPoint = found.front().vecPoint;
    return HitArray(found).CopyTo(hits);
}

HRESULT CScenePicker::GetPickPoint(VARIANT* xyz) {
    if (!xyz) return E_POINTER;
    VariantInit(xyz);
    if (!m_bHasPickPoint) return E_FAIL;
    return Vec3ToVariant(m_vecPickPoint, xyz);
}

HRESULT CScenePicker::RayPick(VARIANT from, VARIANT direction, VARIANT* hitPoint) {
    if (hitPoint) VariantInit(hitPoint);
    CVec3 origin, dir;
    if (!VariantToVec3(from, &origin) || !VariantToVec3(direction, &dir)) return E_INVALIDARG;
    // Written as a negation so that NaN is refused along with a zero direction. Lengths that
    // overflow to infinity are refused too.
    if (!(Length(dir) > 0) || !std::isfinite(Length(dir)) || !std::isfinite(Length(origin))) return E_INVALIDARG;
    std::vector<CPickHit> found;
    HRESULT hr = CastRay({origin, dir}, found);
    // Stored before the result is checked: a failed cast or a miss replaces the earlier nodes with
    // an empty array. Refused arguments return above and leave the earlier nodes in place.
    m_pRayHits = HitArray(found);
    if (FAILED(hr)) return hr;
    if (found.empty()) return VRML_E_NOHIT;
    if (hitPoint) return Vec3ToVariant(found.front().vecPoint, hitPoint);
    return S_OK;
}

HRESULT CScenePicker::GetRayPickNodes(IVrmlNodeArray** hits) {
    if (!hits) return E_POINTER;
    *hits = nullptr;
    // Before the first ray pick the caller gets an empty array, not null.
    if (!m_pRayHits) m_pRayHits = VrmlMakeNodeArray({});
    return m_pRayHits.CopyTo(hits);
}

HRESULT CScenePicker::BindViewpoint(VARIANT bind) { return m_pViewer->BindViewpoint(bind); }
HRESULT CScenePicker::GetViewpoint(VARIANT* viewpoint) { return m_pViewer->GetViewpoint(viewpoint); }
HRESULT CScenePicker::GetViewpointObject(VARIANT viewpoint, IVrmlViewpoint** object) {
    return m_pViewer->GetViewpointObject(viewpoint, object);
}

HRESULT CScenePicker::QueryService(REFGUID service, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(service == SID_CameraService)) return E_NOINTERFACE;
    return m_pCamera->QueryInterface(riid, ppv);
}

void CScenePicker::SetViewport(LONG nWidth, LONG nHeight) { m_pViewer->SetViewport(nWidth, nHeight); }

bool CScenePicker::ProjectPoint(const VrmlVec3& world, LONG* x, LONG* y) {
    return ProjectToPixel(*m_pViewer, FromFloats(world), x, y);
}

HRESULT CScenePicker::DragPlaneSensor(CVrmlNode& sensor, const VrmlVec3& worldFrom, const VrmlVec3& worldTo) {
    if (!Is(sensor, EVrmlRole::PlaneSensor)) return E_INVALIDARG;
    // The sensor's coordinate system: that of the children of its first grouping node.
    std::optional<CMatrix4> mat;
    CSceneWalk walk;
    walk.bOncePerNode = true;
    walk.fnChild = [&](CVrmlNode& child, const CMatrix4& m) {
        // A sensor used in several places can be reported again before the walk ends; the first
        // matrix is kept.
        if (!mat && &child == &sensor) mat = m;
        walk.bStop = mat.has_value();
    };
    walk.Run(m_world.RootNodes());
    if (!mat) return E_FAIL;
    auto inverse = mat->Inverse();
    if (!inverse) return E_FAIL;
    CVec3 from = inverse->TransformPoint(FromFloats(worldFrom));
    CVec3 to = inverse->TransformPoint(FromFloats(worldTo));
    to.z = from.z;  // the pointer moves over the sensor's plane
    // Mapped back from the flattened point, so that the world hit and the local one name the same
    // place.
    VrmlVec3 hit = ToFloats(mat->TransformPoint(to));
    return m_world.DrivePlaneSensor(sensor, ToFloats(from), ToFloats(to), &hit);
}

HRESULT CScenePicker::ClickAt(LONG x, LONG y) {
    std::vector<CPickHit> hits;
    if (HRESULT hr = CastRay(m_pViewer->Camera().RayThroughPixel(x, y), hits); FAILED(hr)) return hr;
    // Only the nearest hit counts below: a shape without touch sensors in front hides those behind
    // it. S_FALSE tells that no touch sensor was driven.
    if (hits.empty()) return S_FALSE;
    const CPickHit& h = hits.front();
    auto inverse = h.matSensors.Inverse();
    // A hit without sensors has the identity here and an empty sensor list, so it falls through to
    // S_FALSE.
    if (!inverse) return S_FALSE;
    const CVec3 local = inverse->TransformPoint(h.vecPoint);
    // Normals go into the sensor's system with the transpose of the matrix itself.
    const CVec3 localNormal = TransformNormal(h.matSensors, h.vecNormal);
    const VrmlVec3 world = ToFloats(h.vecPoint);
    HRESULT hr = S_FALSE;
    for (const auto& s : h.vecSensors) {
        if (!Is(*s, EVrmlRole::TouchSensor)) continue;
        HRESULT one = m_world.DriveTouchSensor(*s, ToFloats(local), ToFloats(localNormal), &world);
        if (FAILED(one)) return one;
        hr = S_OK;
    }
    return hr;
}

HRESULT CScenePicker::DragAt(LONG x0, LONG y0, LONG x1, LONG y1) {
    std::vector<CPickHit> hits;
    if (HRESULT hr = CastRay(m_pViewer->Camera().RayThroughPixel(x0, y0), hits); FAILED(hr)) return hr;
    if (hits.empty()) return S_FALSE;
    const CPickHit& h = hits.front();
    auto inverse = h.matSensors.Inverse();
    if (!inverse) return S_FALSE;
    const CVec3 from = inverse->TransformPoint(h.vecPoint);
    // The tracking plane: parallel to the sensor's z = 0 plane, through the point pressed.
    CRay ray = TransformRay(*inverse, m_pViewer->Camera().RayThroughPixel(x1, y1));
    // A ray along the plane never crosses it, and one that nearly does would meet it absurdly far
    // away.
    if (std::abs(ray.vecDirection.z) < 1e-12) return S_FALSE;
    // Solves for the t at which z equals that of the pressed point: with the ray's origin at z =
    // 10, a direction of -0.5 in z and the press at z = 1, t is (1 - 10) / -0.5 = 18. A t of 0 or
    // less puts the plane behind the eye.
    double t = (from.z - ray.vecOrigin.z) / ray.vecDirection.z;
    if (!(t > 0)) return S_FALSE;
    CVec3 to = ray.At(t);
    // Removes the rounding left in z, so both points lie in exactly the same plane.
    to.z = from.z;
    const VrmlVec3 world = ToFloats(h.matSensors.TransformPoint(to));
    HRESULT hr = S_FALSE;
    for (const auto& s : h.vecSensors) {
        if (!Is(*s, EVrmlRole::PlaneSensor)) continue;
        HRESULT one = m_world.DrivePlaneSensor(*s, ToFloats(from), ToFloats(to), &world);
        if (FAILED(one)) return one;
        hr = S_OK;
    }
    return hr;
}

void CScenePicker::UpdateTransformSensors() {
    // Most scenes have none: no walk then, however large the scene.
    if (m_world.IsShutdown() || m_world.TransformSensorCount() == 0) return;
    std::vector<std::pair<ComPtr<CVrmlNode>, VrmlVec3>> found;
    std::unordered_set<CVrmlNode*> seen;
    CSceneWalk walk;
    walk.bOncePerNode = true;  // a sensor's first place is all that counts
    walk.fnChild = [&](CVrmlNode& child, const CMatrix4& m) {
        if (!Is(child, EVrmlRole::TransformSensor) || !BoolOf(child, u"enabled", true)) return;
        // Still needed with bOncePerNode: children are reported before that test, so a sensor
        // under two groups would turn up twice.
        if (!seen.insert(&child).second) return;
        found.emplace_back(ComPtr<CVrmlNode>(&child), ToFloats(m.TransformPoint({0, 0, 0})));
    };
    walk.Run(m_world.RootNodes());
    // Events go out only after the walk, so nothing they set off can change the scene under it.
    // The list holds references, which keep the sensors alive meanwhile.
    for (auto& [sensor, position] : found) {
        CVrmlField* field = sensor->FindField(u"translation_changed");
        if (!field || field->Type() != VRML_TYPE_SFVEC3F) continue;
        // Compared in single precision, as the field stores it. A sensor that has not moved sends
        // nothing, so an update without movement causes no further events.
        if (field->Value().GetVec3() == position) continue;
        m_world.SendEvent(*field, CVrmlValue::Vec3(position));
    }
}
