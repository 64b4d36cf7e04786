// The in-process engine's node model: what the parser builds, the COM objects hand out and the
// geometry, picking and viewer code walks.
//
// - A node (CVrmlNode) is one COM object (IVrmlNode) with a stable identity for its whole life.
//   Its type (CVrmlNodeType) lists its fields in order; a PROTO instance's type is the PROTO's
//   interface. Each field (CVrmlField) is itself the COM object handed out for it (IVrmlField
//   and its typed interface), so the same field always answers with the same object; it is
//   made when first asked for (one never asked for reads as its declared default).
// - Field values (CVrmlValue) are a tagged variant over the VRML97 field types. SFNode and MFNode
//   values hold counted references to nodes. The node graph may hold cycles (an SFNode field
//   such as "_object_site_" points back to an ancestor), so every walk must guard against
//   revisiting a node on its own path.
// - A PROTO instance keeps its instanced body (ProtoBody()); the first body node stands for the
//   instance in the scene graph (ProtoRoot()), the others (Scripts, inner helper instances) are
//   not rendered. Interface fields are linked to the body's fields by IS: a write to an
//   interface field reaches the bound inner fields, and events out of inner fields reach the
//   interface's eventOuts.
// - Events: a write from outside (COM, test hooks, CVrmlWorld::SendEvent) starts one event
//   cascade. Within a cascade each field takes at most one event, so route loops end. When the
//   outermost cascade (or a change of the root collection) is over, the world calls its
//   post-event listeners; that is where world-space outputs such as TransformSensor's
//   translation_changed are brought up to date (they may send events themselves; the listeners
//   are then called again, a bounded number of times).
// Everything runs on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

class CVrmlNode;
class CVrmlField;
struct CVrmlNodeBlock;
class CVrmlWorld;
struct CVrmlProtoDecl;

using VrmlVec2 = std::array<float, 2>;
using VrmlVec3 = std::array<float, 3>;      // also SFColor
using VrmlRotation = std::array<float, 4>;  // axis x, y, z, angle in radians

enum VrmlFieldKind : int {
    VRML_KIND_FIELD = 0,
    VRML_KIND_EXPOSEDFIELD = 1,
    VRML_KIND_EVENTIN = 2,
    VRML_KIND_EVENTOUT = 3,
};

struct CVrmlImage {
    LONG nWidth = 0;
    LONG nHeight = 0;
    LONG nComponents = 0;
    std::vector<LONG> vecPixels;  // nWidth * nHeight values, one per pixel, components packed
    bool operator==(const CVrmlImage&) const = default;
};

// A field value: the VRML type (VRML_TYPE_*) and the data. SFBool is kept as the int that was
// set (any non-zero value is true); SFColor and SFVec3f share VrmlVec3, MFColor and MFVec3f
// share std::vector<VrmlVec3>.
class CVrmlValue {
public:
    using NodeRef = ComPtr<CVrmlNode>;
    using Data =
        std::variant<std::monostate, LONG, float, double, std::u16string, VrmlVec2, VrmlVec3, VrmlRotation, CVrmlImage,
                     NodeRef, std::vector<float>, std::vector<LONG>, std::vector<double>, std::vector<std::u16string>,
                     std::vector<VrmlVec2>, std::vector<VrmlVec3>, std::vector<VrmlRotation>, std::vector<NodeRef>>;

    CVrmlValue() = default;
    // The VRML97 default of the type: FALSE, 0, "", (0 0 0), (0 0 1 0), NULL, empty lists.
    static CVrmlValue Default(LONG nType);

    LONG Type() const { return m_nType; }
    bool IsMulti() const { return IsMultiValuedType(m_nType); }

    // Readers; a reader of the wrong type gives an empty value (false, 0, empty list).
    bool GetBool() const { return GetInt() != 0; }
    LONG GetInt() const;  // SFBool (as set) and SFInt32
    float GetFloat() const;
    double GetTime() const;
    const std::u16string& GetString() const;
    const VrmlVec2& GetVec2() const;
    const VrmlVec3& GetVec3() const;  // SFVec3f and SFColor
    const VrmlRotation& GetRotation() const;
    const CVrmlImage& GetImage() const;
    CVrmlNode* GetNode() const;  // SFNode; null for NULL
    const std::vector<float>& GetFloats() const;
    const std::vector<LONG>& GetInts() const;
    const std::vector<double>& GetTimes() const;
    const std::vector<std::u16string>& GetStrings() const;
    const std::vector<VrmlVec2>& GetVec2s() const;
    const std::vector<VrmlVec3>& GetVec3s() const;  // MFVec3f and MFColor
    const std::vector<VrmlRotation>& GetRotations() const;
    const std::vector<NodeRef>& GetNodes() const;  // MFNode

    // Makers.
    static CVrmlValue Bool(bool b) { return Make(VRML_TYPE_SFBOOL, LONG(b ? 1 : 0)); }
    static CVrmlValue Int(LONG n) { return Make(VRML_TYPE_SFINT32, n); }
    static CVrmlValue Float(float f) { return Make(VRML_TYPE_SFFLOAT, f); }
    static CVrmlValue Time(double d) { return Make(VRML_TYPE_SFTIME, d); }
    static CVrmlValue String(std::u16string s) { return Make(VRML_TYPE_SFSTRING, std::move(s)); }
    static CVrmlValue Vec2(const VrmlVec2& v) { return Make(VRML_TYPE_SFVEC2F, v); }
    static CVrmlValue Vec3(const VrmlVec3& v) { return Make(VRML_TYPE_SFVEC3F, v); }
    static CVrmlValue Color(const VrmlVec3& v) { return Make(VRML_TYPE_SFCOLOR, v); }
    static CVrmlValue Rotation(const VrmlRotation& r) { return Make(VRML_TYPE_SFROTATION, r); }
    static CVrmlValue Node(CVrmlNode* p) { return Make(VRML_TYPE_SFNODE, NodeRef(p)); }
    static CVrmlValue Nodes(std::vector<NodeRef> v) { return Make(VRML_TYPE_MFNODE, std::move(v)); }
    template <class T>
    static CVrmlValue Make(LONG nType, T&& data) {
        CVrmlValue v;
        v.m_nType = nType;
        v.m_data = std::forward<T>(data);
        return v;
    }

    Data& MutableData() { return m_data; }
    const Data& GetData() const { return m_data; }
    // Same type and same data; nodes compare by identity.
    bool operator==(const CVrmlValue& o) const;

private:
    LONG m_nType = 0;
    Data m_data;
};

// What a node is good for in the scene graph, as VRML97 sorts the standard types: the node
// fields of the standard types take only nodes of their class (a Material is no child of a
// Group). A type may be of several classes (MovieTexture); a PROTO's type is that of the first
// node of its body, and an instance with no body goes anywhere.
enum VrmlNodeClass : unsigned {
    VRML_CLASS_CHILD = 1u << 0,
    VRML_CLASS_GEOMETRY = 1u << 1,
    VRML_CLASS_APPEARANCE = 1u << 2,
    VRML_CLASS_MATERIAL = 1u << 3,
    VRML_CLASS_TEXTURE = 1u << 4,
    VRML_CLASS_TEXTURE_TRANSFORM = 1u << 5,
    VRML_CLASS_COORDINATE = 1u << 6,
    VRML_CLASS_COLOR = 1u << 7,
    VRML_CLASS_NORMAL = 1u << 8,
    VRML_CLASS_TEXTURE_COORDINATE = 1u << 9,
    VRML_CLASS_FONT_STYLE = 1u << 10,
    VRML_CLASS_SOUND_SOURCE = 1u << 11,
    VRML_CLASS_ANY = ~0u,
};

// A field as a node type declares it.
struct CVrmlFieldDecl {
    std::u16string strName;
    LONG nType = 0;
    VrmlFieldKind nKind = VRML_KIND_FIELD;
    CVrmlValue valDefault;
    unsigned nAccepts = VRML_CLASS_ANY;  // node fields: the classes of the nodes it takes
};

// What the walks, the geometry and the parser make of a standard type (Other for the rest and
// for PROTO types). Group stands for the plain groups: Group, Anchor, Billboard, Collision.
enum class EVrmlRole : unsigned char {
    Other,
    Group,
    Transform,
    Switch,
    Lod,
    Inline,
    Shape,
    Box,
    Sphere,
    Cylinder,
    Cone,
    FaceSet,
    ElevationGrid,
    Extrusion,
    TouchSensor,
    PlaneSensor,
    TransformSensor,
};

// A node type: a standard node, a Script (each Script has its own field list) or a PROTO's
// interface. Immutable once built.
struct CVrmlNodeType {
    std::u16string strName;
    std::vector<CVrmlFieldDecl> vecFields;
    bool bScript = false;
    EVrmlRole eRole = EVrmlRole::Other;
    unsigned nClasses = VRML_CLASS_ANY;      // VrmlNodeClass bits
    const CVrmlProtoDecl* pProto = nullptr;  // the PROTO whose interface this is (it owns the type)

    int FindField(std::u16string_view name) const;  // exact name; -1 when none
    int FindField(std::string_view utf8) const;     // the same for a UTF-8 name
};

// The standard VRML97 node types and TransformSensor; null for an unknown name.
std::shared_ptr<const CVrmlNodeType> VrmlStandardNodeType(std::u16string_view name);
std::shared_ptr<const CVrmlNodeType> VrmlStandardNodeType(std::string_view utf8);
const std::vector<std::shared_ptr<const CVrmlNodeType>>& VrmlStandardNodeTypes();

// ---------------------------------------------------------------------------------------------

// A weak reference to a field of a node: empty once the node is gone.
struct CVrmlFieldRef {
    std::shared_ptr<CVrmlNode*> pNode;  // the node's weak token
    int nField = -1;
    CVrmlField* Get() const;
    CVrmlNode* GetNode() const { return pNode ? *pNode : nullptr; }
};

// A field of a node. The field is itself the COM object the engine hands out for it (Com()).
class CVrmlField {
public:
    virtual IVrmlField* Com() = 0;  // no new reference

    const std::u16string& Name() const { return m_pDecl->strName; }
    LONG Type() const { return m_pDecl->nType; }
    VrmlFieldKind Kind() const { return m_pDecl->nKind; }
    const CVrmlFieldDecl& Decl() const { return *m_pDecl; }
    const CVrmlValue& Value() const { return m_value; }
    CVrmlNode* Owner() const { return m_pOwner; }  // null for a detached event value
    int Index() const { return m_nIndex; }         // position in its node's field list

    // Internal state of the event machinery.
    struct CAdvice {
        ComPtr<IVRMLEventCallback> pCallback;
        ComVariant varUserData;
    };
    struct CIsLink {
        CVrmlFieldRef target;
        bool bInit = false;    // the target takes this field's value when it is assigned
        bool bEvents = false;  // events reach the target
    };
    // IS links and advice; most fields never have any, so they are made on first use.
    struct CLinks {
        std::vector<CIsLink> vecIsDown;      // interface field to the inner fields bound to it
        std::vector<CVrmlFieldRef> vecIsUp;  // inner field to the interface fields it reports to
        std::vector<CAdvice> vecAdvice;
    };
    CVrmlValue& MutableValue() { return m_value; }
    std::vector<CVrmlFieldRef> vecRoutes;  // ROUTEs out of this field
    CLinks& Links() {
        if (!m_pLinks) m_pLinks = std::make_unique<CLinks>();
        return *m_pLinks;
    }
    const std::vector<CIsLink>& IsDown() const { return m_pLinks ? m_pLinks->vecIsDown : Empty<CIsLink>(); }
    const std::vector<CVrmlFieldRef>& IsUp() const { return m_pLinks ? m_pLinks->vecIsUp : Empty<CVrmlFieldRef>(); }
    const std::vector<CAdvice>& Advice() const { return m_pLinks ? m_pLinks->vecAdvice : Empty<CAdvice>(); }
    std::unique_ptr<CLinks> TakeLinks() { return std::move(m_pLinks); }
    std::uint64_t nLastCascade = 0;
    void DetachOwner() { m_pOwner = nullptr; }

protected:
    template <class T>
    static const std::vector<T>& Empty() {
        static const std::vector<T> kNone;
        return kNone;
    }

    CVrmlField(std::shared_ptr<const CVrmlFieldDecl> pDecl, CVrmlNode* pOwner, int nIndex)
        : m_pDeclHold(std::move(pDecl)),
          m_pDecl(m_pDeclHold.get()),
          m_pOwner(pOwner),
          m_nIndex(nIndex),
          m_value(m_pDecl->valDefault) {}
    virtual ~CVrmlField() = default;

    std::shared_ptr<const CVrmlFieldDecl> m_pDeclHold;  // holds nothing for a field of a node's block
    const CVrmlFieldDecl* m_pDecl;
    CVrmlNode* m_pOwner;
    int m_nIndex;
    CVrmlValue m_value;
    std::unique_ptr<CLinks> m_pLinks;
};

// What nodes cleared for shutdown let go of, released in one go once all of them are cleared.
struct CVrmlNodeRemains {
    std::vector<CVrmlValue> vecValues;
    std::vector<std::unique_ptr<CVrmlField::CLinks>> vecLinks;
};

// A node. Create nodes through CVrmlWorld (CreateStandardNode, CreateProtoInstance) or the
// parser.
class CVrmlNode : public ComObject<IVrmlNode> {
public:
    const std::u16string& TypeName() const { return m_pType->strName; }
    const CVrmlNodeType& Type() const { return *m_pType; }
    const std::shared_ptr<const CVrmlNodeType>& TypePtr() const { return m_pType; }
    const std::u16string& Name() const { return m_strName; }  // DEF name; empty when none
    void SetNodeName(std::u16string name);                    // the world's named table follows

    // Field objects are made when first asked for: most fields of a scene keep their default
    // and never need one. ValueAt and DeclAt read without making one.
    size_t FieldCount() const { return m_nTypeFields + m_vecScriptFields.size(); }
    CVrmlField* FieldAt(size_t i) const;      // null past the last field
    CVrmlField* MadeFieldAt(size_t i) const;  // null when not made (or past the last)
    const CVrmlValue& ValueAt(size_t i) const;
    const CVrmlFieldDecl& DeclAt(size_t i) const { return m_pType->vecFields[i]; }
    // By name as IVrmlFieldCollection::Item resolves it: the exact name first, then "set_X" and
    // "X_changed" for an exposedField X.
    CVrmlField* FindField(std::u16string_view name) const;
    // The receiving and the sending side of a name, as ROUTEs resolve them.
    CVrmlField* FindEventIn(std::u16string_view name) const;
    CVrmlField* FindEventOut(std::u16string_view name) const;
    // Shortcut: the value of a field by exact name, null when the node has no such field.
    const CVrmlValue* FieldValue(std::u16string_view name) const;

    bool IsProtoInstance() const { return m_pProto != nullptr; }
    const std::shared_ptr<CVrmlProtoDecl>& Proto() const { return m_pProto; }
    const std::vector<ComPtr<CVrmlNode>>& ProtoBody() const { return m_vecBody; }
    // The body node that stands for an instance in the scene graph (null for an empty body or
    // for a node that is no instance).
    CVrmlNode* ProtoRoot() const { return IsProtoInstance() && !m_vecBody.empty() ? m_vecBody.front().Get() : nullptr; }
    // The nodes an Inline's url gave, its children in the scene graph (empty for other nodes).
    const std::vector<ComPtr<CVrmlNode>>& InlineChildren() const { return IsProtoInstance() ? NoNodes() : m_vecBody; }
    void SetInlineChildren(std::vector<ComPtr<CVrmlNode>> vecNodes) { m_vecBody = std::move(vecNodes); }

    // The world the node was made in; null once that world is gone.
    std::shared_ptr<CVrmlWorld> World() const { return m_pWorld.lock(); }

    // IVrmlNode
    HRESULT GetName(BSTR* name) override;
    HRESULT SetName(BSTR name) override;
    HRESULT GetTypeName(BSTR* type) override;
    HRESULT GetFields(IVrmlFieldCollection** fields) override;
    HRESULT GetBounds(VARIANT_BOOL flag, VARIANT* bounds6) override;

    // Internal: used by the world, the parser and the PROTO instancing.
    static ComPtr<CVrmlNode> Create(const std::shared_ptr<CVrmlWorld>& pWorld,
                                    std::shared_ptr<const CVrmlNodeType> pType,
                                    std::shared_ptr<CVrmlProtoDecl> pProto = nullptr);
    // The node's memory is shared with its field objects: the last of them to go frees it.
    static void operator delete(CVrmlNode* p, std::destroying_delete_t);
    void AddScriptField(const CVrmlFieldDecl& decl);  // Scripts only, while parsing
    std::vector<ComPtr<CVrmlNode>>& MutableBody() { return m_vecBody; }
    // Drops every node value, link, advice and body node (breaks cycles); other values stay.
    // With pRemains, what it drops is moved there, to be released together later.
    void ClearForShutdown(CVrmlNodeRemains* pRemains = nullptr);
    const std::shared_ptr<CVrmlNode*>& WeakToken() const;  // made on first use

    // The world's bookkeeping: every live node, and the named table.
    size_t nWorldSlot = 0;          // place in the world's list of live nodes
    std::uint64_t nSerial = 0;      // order of making within the world, from 1; 0 once let go of
    std::uint64_t nNamedOrder = 0;  // when it was put in the world's named table; 0: not in it
    bool bLinked = false;           // a field of it has had routes, IS links or advice
    bool bAdvised = false;          // a field of it has had advice (the world keeps a list)

protected:
    ~CVrmlNode() override;

private:
    CVrmlNode(const std::shared_ptr<CVrmlWorld>& pWorld, std::shared_ptr<const CVrmlNodeType> pType,
              std::shared_ptr<CVrmlProtoDecl> pProto, CVrmlNodeBlock* pBlock);
    static const std::vector<ComPtr<CVrmlNode>>& NoNodes();

    std::weak_ptr<CVrmlWorld> m_pWorld;
    CVrmlWorld* m_pTrackedBy = nullptr;  // alive while nSerial is not 0 (Shutdown lets go first)
    std::shared_ptr<const CVrmlNodeType> m_pType;
    std::shared_ptr<CVrmlProtoDecl> m_pProto;
    std::u16string m_strName;
    CVrmlNodeBlock* m_pBlock;
    CVrmlField** m_ppFields = nullptr;  // the fields of its type, one reference each
    size_t m_nTypeFields = 0;
    std::vector<CVrmlField*> m_vecScriptFields;   // a Script's own declarations after them
    std::vector<ComPtr<CVrmlNode>> m_vecBody;     // an instance's body, or an Inline's children
    mutable std::shared_ptr<CVrmlNode*> m_pSelf;  // weak handle for links back to this node
};

// The node behind an IVrmlNode or IVrmlField of this engine; null for anything else.
CVrmlNode* VrmlNodeOf(IUnknown* p);
CVrmlField* VrmlFieldOf(IUnknown* p);

// A new IVrmlNodeArray over the nodes (Item counts from 0).
ComPtr<IVrmlNodeArray> VrmlMakeNodeArray(std::vector<ComPtr<CVrmlNode>> vecNodes);

// ---------------------------------------------------------------------------------------------

// The spatial half of the engine (geometry, picking, viewer), built by the geometry code:
// CreateVrmlSpatial is defined there. The engine forwards these calls unchanged.
class CVrmlSpatial {
public:
    virtual ~CVrmlSpatial() = default;
    virtual HRESULT GetBounds(CVrmlNode& node, VARIANT_BOOL flag, VARIANT* bounds6) = 0;
    virtual HRESULT Pick(LONG x, LONG y, IVrmlNodeArray** hits) = 0;
    virtual HRESULT GetPickPoint(VARIANT* xyz) = 0;
    virtual HRESULT RayPick(VARIANT from, VARIANT direction, VARIANT* hitPoint) = 0;
    virtual HRESULT GetRayPickNodes(IVrmlNodeArray** hits) = 0;
    virtual HRESULT BindViewpoint(VARIANT bind) = 0;
    virtual HRESULT GetViewpoint(VARIANT* viewpoint) = 0;
    virtual HRESULT GetViewpointObject(VARIANT viewpoint, IVrmlViewpoint** object) = 0;
    virtual HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) = 0;  // the camera service
    // Test hooks (VrmlTestHooks.h forwards to these).
    virtual void SetViewport(LONG nWidth, LONG nHeight) = 0;
    virtual bool ProjectPoint(const VrmlVec3& world, LONG* x, LONG* y) = 0;
    // Drags a PlaneSensor from one world point to another (press, move, release); the sensor's
    // own events are sent through CVrmlWorld::DrivePlaneSensor with the points in the sensor's
    // coordinates.
    virtual HRESULT DragPlaneSensor(CVrmlNode& sensor, const VrmlVec3& worldFrom, const VrmlVec3& worldTo) = 0;
};
// Made once per engine, after the world exists; it may add post-event listeners to the world.
std::unique_ptr<CVrmlSpatial> CreateVrmlSpatial(CVrmlWorld& world);

// ---------------------------------------------------------------------------------------------

// The engine's state: the scene (root nodes in order), named nodes, the PROTO table, the clock,
// counters, failure injection and the event machinery. One per engine object.
class CVrmlWorld : public std::enable_shared_from_this<CVrmlWorld> {
public:
    static std::shared_ptr<CVrmlWorld> Create();
    ~CVrmlWorld();
    CVrmlWorld(const CVrmlWorld&) = delete;
    CVrmlWorld& operator=(const CVrmlWorld&) = delete;

    // The scene.
    const std::vector<ComPtr<CVrmlNode>>& RootNodes() const { return m_vecRoots; }
    std::vector<ComPtr<CVrmlNode>>& MutableRootNodes() { return m_vecRoots; }  // call NotifyChanged after
    // Named nodes, in the order registered. Registering and finding take constant time, however
    // many names earlier loads left.
    const std::vector<ComPtr<CVrmlNode>>& NamedNodes() const { return m_vecNamed; }
    void RegisterNamed(CVrmlNode* pNode);                  // once per node; lookup goes by its current name
    CVrmlNode* FindNamed(std::u16string_view name) const;  // the latest registered node of that name
    bool RemoveNamed(std::u16string_view name);            // that node; false when none has the name
    void ClearNamed();
    void NodeRenamed(CVrmlNode& node, const std::u16string& strOld);  // called by the node

    // Why the latest parse refused its text ("line N: why"); empty after a success.
    const std::string& LastParseError() const { return m_strLastParseError; }
    void SetLastParseError(std::string s) { m_strLastParseError = std::move(s); }

    // The PROTO table; a later declaration of a name replaces an earlier one.
    std::shared_ptr<CVrmlProtoDecl> FindProto(std::u16string_view name) const;
    void AddProto(std::shared_ptr<CVrmlProtoDecl> pDecl);
    const std::vector<std::shared_ptr<CVrmlProtoDecl>>& Protos() const { return m_vecProtos; }

    // Nodes: a standard node type with its defaults, or a PROTO instance with its body.
    ComPtr<CVrmlNode> CreateStandardNode(std::u16string_view typeName);
    ComPtr<CVrmlNode> CreateNode(std::shared_ptr<const CVrmlNodeType> pType);  // a standard type
    ComPtr<CVrmlNode> CreateProtoInstance(const std::shared_ptr<CVrmlProtoDecl>& pDecl);

    // Events. SendEvent starts a cascade at the field as a write from outside: an exposedField
    // or eventOut sends its value on, an eventIn keeps it and passes it to what it is bound to,
    // a plain field takes the value. pHit (world coordinates) makes the cascade a pointing
    // event: its SFVec3f event values then answer IVrmlPickInfo with that point.
    HRESULT SendEvent(CVrmlField& field, CVrmlValue value, const VrmlVec3* pHit = nullptr);
    // Initialisation without events: the field and the inner fields bound to it by IS take the
    // value (parsing, PROTO instancing).
    void AssignValue(CVrmlField& field, CVrmlValue value);
    // A route from an eventOut (or exposedField) to an eventIn (or exposedField) of equal type.
    HRESULT AddRoute(CVrmlField& from, CVrmlField& to);
    // After each outermost cascade and each change of the root collection.
    int AddPostEventListener(std::function<void()> fn);  // returns an id
    void RemovePostEventListener(int nId);
    void NotifyChanged();  // runs the listeners unless a cascade is still going on

    // Pointing-device sensors, in the sensor's own coordinates (the spatial code converts).
    // PlaneSensor: press at `from`, move to `to` (on the sensor's z = 0 plane), release.
    HRESULT DrivePlaneSensor(CVrmlNode& sensor, const VrmlVec3& localFrom, const VrmlVec3& localTo,
                             const VrmlVec3* pWorldHit);
    // TouchSensor: over, press, hit point and normal, release, touchTime.
    HRESULT DriveTouchSensor(CVrmlNode& sensor, const VrmlVec3& localHit, const VrmlVec3& localNormal,
                             const VrmlVec3* pWorldHit);

    // The clock and the counters the test hooks read.
    double Time() const { return m_dTime; }
    void SetTime(double d) { m_dTime = d; }
    LONG RedrawState() const { return m_nRedrawState; }
    void SetRedrawState(LONG n) {
        m_nRedrawState = n;
        ++m_nSetRedrawCount;
        if (n != 0 && m_bChanged) NotifyChanged();
    }
    LONG SetRedrawCount() const { return m_nSetRedrawCount; }
    void CountRedraw() { ++m_nRedrawCount; }
    LONG RedrawCount() const { return m_nRedrawCount; }
    void CountCommit() { ++m_nCommitCount; }
    LONG CommitCount() const { return m_nCommitCount; }

    // Failure injection: `method` is "Interface::Method" (e.g. "IVrmlEngine::GetRootNodes",
    // "IVrmlNodeArray::Item") or a bare method name that matches it on every interface. After
    // nSkip successful calls the next nCount calls (-1: until cleared) answer hr.
    void FailCall(std::u16string method, HRESULT hr, int nCount, int nSkip);
    void ClearFailures();
    // Checked by every engine object at the start of a call; S_OK when it should go on.
    HRESULT CheckFailure(const char16_t* szInterface, const char16_t* szMethod);

    CVrmlSpatial* Spatial() const { return m_pSpatial.get(); }
    void SetSpatial(std::unique_ptr<CVrmlSpatial> p) { m_pSpatial = std::move(p); }

    // Drops the scene, tables, listeners and every node's values and links (cycles included).
    void Shutdown();

    // Internal.
    void TrackNode(CVrmlNode* p);
    void UntrackNode(CVrmlNode* p);
    // The serial the next node made will have; nodes made since a point are those of a higher
    // serial than NextSerial() - 1 was then.
    std::uint64_t NextSerial() const { return m_nLastSerial + 1; }
    // Cuts every link among the live nodes made from serial nFrom on (a refused text's).
    void ClearNodesFrom(std::uint64_t nFrom);
    LONG TransformSensorCount() const { return m_nTransformSensors; }
    void NoteAdvice(CVrmlNode& node);  // a field of the node took advice
    struct CCascade {
        std::uint64_t nId = 0;
        bool bHasHit = false;
        VrmlVec3 hit{};
    };
    // Runs fn inside a new cascade (nested cascades are bounded; past the bound events stop).
    bool EnterCascade(CCascade& c, const VrmlVec3* pHit);
    void LeaveCascade();
    int CascadeDepth() const { return m_nCascadeDepth; }
    bool IsShutdown() const { return m_bShutdown; }

private:
    CVrmlWorld() = default;

    // The registered nodes of one name, by registration order; a name usually names one node.
    struct CNameBucket {
        CVrmlNode* pFirst = nullptr;
        std::vector<CVrmlNode*> vecMore;  // after pFirst
        void Insert(CVrmlNode* pNode);
        void Remove(CVrmlNode* pNode);
        bool Empty() const { return !pFirst; }
        CVrmlNode* Latest() const { return vecMore.empty() ? pFirst : vecMore.back(); }
    };

    std::vector<ComPtr<CVrmlNode>> m_vecRoots;
    std::vector<ComPtr<CVrmlNode>> m_vecNamed;
    std::unordered_map<std::u16string, CNameBucket> m_mapByName;
    std::uint64_t m_nNextNamedOrder = 0;
    std::vector<std::shared_ptr<CVrmlProtoDecl>> m_vecProtos;
    std::unordered_map<std::u16string, std::shared_ptr<CVrmlProtoDecl>> m_mapProtos;
    std::vector<CVrmlNode*> m_vecAllNodes;  // every live node (and empty slots), for Shutdown
    size_t m_nEmptySlots = 0;
    std::uint64_t m_nLastSerial = 0;
    LONG m_nTransformSensors = 0;
    std::vector<std::shared_ptr<CVrmlNode*>> m_vecAdvised;  // nodes whose fields took advice
    size_t m_nAdvisedAfterPrune = 0;
    std::string m_strLastParseError;
    double m_dTime = 0.0;
    LONG m_nRedrawState = 1;
    LONG m_nSetRedrawCount = 0;
    LONG m_nRedrawCount = 0;
    LONG m_nCommitCount = 0;
    struct CFailure {
        std::u16string strMethod;
        HRESULT hr;
        int nCount;
        int nSkip;
    };
    std::vector<CFailure> m_vecFailures;
    std::uint64_t m_nNextCascade = 0;
    int m_nCascadeDepth = 0;
    bool m_bChanged = false;
    bool m_bInListeners = false;
    int m_nNextListener = 0;
    std::vector<std::pair<int, std::function<void()>>> m_vecListeners;
    std::unique_ptr<CVrmlSpatial> m_pSpatial;
    bool m_bShutdown = false;
};

// The world behind an engine object of ours; null for anything else.
CVrmlWorld* VrmlWorldOf(IUnknown* pEngine);
