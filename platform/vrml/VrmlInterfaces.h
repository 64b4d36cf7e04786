// The interfaces of the outside VRML97 engine, as the control uses them. Each is listed in
// vtable order after the members of its base.
//
// Conventions of this engine:
// - Points, directions and colours travel as VARIANTs of type VT_ARRAY|VT_VARIANT over a
//   one-dimensional SAFEARRAY (lower bound 0) of VT_R4 VARIANTs; rotations as four (axis x, y, z,
//   angle in radians); 2D vectors as two. Arrays given to the engine may also hold VT_R4
//   elements directly, or be held by reference.
// - An SFNode value read through IVrmlSingleValue::GetValue is VT_UNKNOWN (empty: VT_EMPTY).
// - Field types (IVrmlField::GetType): single-valued types are 201 to 211, multi-valued ones are
//   above 215 (VRML_TYPE_* below).
// - GetBounds gives, as six floats, the centre (x, y, z) and the size (x, y, z) of the box around
//   the node's content in the node's own coordinate system: the node's own translation,
//   rotation and scale are not applied, those of its children are. A node with no geometry gives
//   a box of size 0 at the origin.
// - Collections: IVrmlNodeCollection::Item counts from 1 (VT_I4) or takes a DEF name (VT_BSTR);
//   IVrmlNodeArray::Item and the MF interfaces count from 0. A position given as VT_ERROR with
//   code 0 appends, with code 1 inserts at the front.
#pragma once

#include "platform/com/Com.h"

struct IVrmlNode;
struct IVrmlNodeArray;
struct IVrmlNodeCollection;
struct IVrmlFieldCollection;
struct IVrmlField;
struct IVrmlProto;
struct IVrmlProtoTable;
struct IVrmlViewpoint;
struct IVrmlPickInfo;
struct ICreateVrmlFromUrlCallback;
struct IVRMLEventCallback;

constexpr HRESULT VRML_E_NOHIT = MakeHr(0x80041006u);  // a ray pick that hits nothing

enum VrmlFieldType : LONG {
    VRML_TYPE_SFBOOL = 201,
    VRML_TYPE_SFCOLOR = 202,
    VRML_TYPE_SFFLOAT = 203,
    VRML_TYPE_SFIMAGE = 204,
    VRML_TYPE_SFINT32 = 205,
    VRML_TYPE_SFNODE = 206,
    VRML_TYPE_SFROTATION = 207,
    VRML_TYPE_SFSTRING = 208,
    VRML_TYPE_SFTIME = 209,
    VRML_TYPE_SFVEC2F = 210,
    VRML_TYPE_SFVEC3F = 211,
    VRML_TYPE_MFCOLOR = 216,
    VRML_TYPE_MFFLOAT = 217,
    VRML_TYPE_MFINT32 = 218,
    VRML_TYPE_MFNODE = 219,
    VRML_TYPE_MFROTATION = 220,
    VRML_TYPE_MFSTRING = 221,
    VRML_TYPE_MFTIME = 222,
    VRML_TYPE_MFVEC2F = 223,
    VRML_TYPE_MFVEC3F = 224,
};
constexpr bool IsMultiValuedType(LONG type) { return type > 215; }

// ---------------------------------------------------------------------------------------------
// Nodes and collections

struct IVrmlNode : IUnknown {
    static constexpr IID iid = MakeGuid("B1F89673-26FE-45C7-A27B-BB2BD5D2743C");
    using Base = IUnknown;
    virtual HRESULT GetName(BSTR* name) = 0;      // DEF name; empty when it has none
    virtual HRESULT SetName(BSTR name) = 0;       // renames (known to GetNamedNodes after RegisterNode)
    virtual HRESULT GetTypeName(BSTR* type) = 0;  // node type, or the PROTO's name for an instance
    virtual HRESULT GetFields(IVrmlFieldCollection** fields) = 0;
    virtual HRESULT GetBounds(VARIANT_BOOL flag, VARIANT* bounds6) = 0;
};

struct IVrmlNodeArray : IUnknown {
    static constexpr IID iid = MakeGuid("BA29F241-56D3-49BF-B051-B96EA7038E18");
    using Base = IUnknown;
    virtual HRESULT Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, IVrmlNode** node) = 0;  // from 0
};

struct IVrmlNodeCollection : IUnknown {
    static constexpr IID iid = MakeGuid("94F8A784-0B41-41ED-8236-C77E88865168");
    using Base = IUnknown;
    virtual HRESULT Count(LONG* count) = 0;
    // A node (IVrmlNode) or every node of an array (IVrmlNodeArray); position VT_ERROR 0 appends.
    virtual HRESULT Add(IUnknown* nodeOrArray, VARIANT position) = 0;
    virtual HRESULT Item(VARIANT index, IVrmlNode** node) = 0;  // VT_I4 from 1, or VT_BSTR DEF name
    virtual HRESULT Remove(VARIANT name) = 0;                   // VT_BSTR DEF name; fails when no node has it
    virtual HRESULT RemoveAll() = 0;
};

// ---------------------------------------------------------------------------------------------
// Fields and values

struct IVrmlFieldCollection : IUnknown {
    static constexpr IID iid = MakeGuid("F268EE23-6FF8-4D7E-BA73-D61BB0105EDB");
    using Base = IUnknown;
    // VT_BSTR: the field of that name (eventIn names with or without "set_", eventOut names with
    // or without "_changed" for exposed fields); VT_I4: the field at that index, from 0.
    virtual HRESULT Item(VARIANT nameOrIndex, IVrmlField** field) = 0;
    virtual HRESULT Count(LONG* count) = 0;
};

struct IVrmlField : IUnknown {
    static constexpr IID iid = MakeGuid("B52C0BC1-903C-11D2-BA48-00A0C94C695A");
    using Base = IUnknown;
    virtual HRESULT GetType(LONG* type) = 0;  // VRML_TYPE_*
    // OnEventOut is called with userData (a VT_I4 id) each time the field sends an event.
    virtual HRESULT Advise(IVRMLEventCallback* callback, VARIANT userData) = 0;
    virtual HRESULT Unadvise(IVRMLEventCallback* callback) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
};

struct IVrmlSingleValue : IVrmlField {
    static constexpr IID iid = MakeGuid("6A553CB1-9BF4-4C72-9C5C-29AF1EECC41F");
    using Base = IVrmlField;
    virtual HRESULT GetValue(VARIANT* value) = 0;
    virtual HRESULT SetValue(VARIANT value) = 0;
};

struct IVrmlMultiValue : IVrmlField {
    static constexpr IID iid = MakeGuid("F6F00386-F6FC-4C52-83B8-1B87A9277707");
    using Base = IVrmlField;
    virtual HRESULT Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, VARIANT* value) = 0;  // from 0; a node as VT_UNKNOWN
};

struct IVrmlSFBool : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E4744-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(BOOL* value) = 0;  // the int as it was set: any non-zero value is true
    virtual HRESULT Set(BOOL value) = 0;
};

struct IVrmlSFColor : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E4746-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(VARIANT* rgb) = 0;
    virtual HRESULT Set(VARIANT rgb) = 0;
    virtual HRESULT GetRed(FLOAT* v) = 0;
    virtual HRESULT SetRed(FLOAT v) = 0;
    virtual HRESULT GetGreen(FLOAT* v) = 0;
    virtual HRESULT SetGreen(FLOAT v) = 0;
    virtual HRESULT GetBlue(FLOAT* v) = 0;
    virtual HRESULT SetBlue(FLOAT v) = 0;
    // 0x00RRGGBB, each byte scaled to 0..1.
    virtual HRESULT SetInt(LONG rgb) = 0;
};

struct IVrmlSFFloat : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E4748-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(FLOAT* value) = 0;
    virtual HRESULT Set(FLOAT value) = 0;
};

struct IVrmlSFInt32 : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E474C-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(LONG* value) = 0;
    virtual HRESULT Set(LONG value) = 0;
};

struct IVrmlSFNode : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E474E-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(IVrmlNode** node) = 0;  // S_OK with null for an empty value
    virtual HRESULT Set(IVrmlNode* node) = 0;
};

struct IVrmlSFRotation : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E4750-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(VARIANT* rotation4) = 0;
    virtual HRESULT Set(VARIANT rotation4) = 0;
};

struct IVrmlSFString : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E4752-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(BSTR* value) = 0;
    virtual HRESULT Set(BSTR value) = 0;  // copies
};

struct IVrmlSFVec3f : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E4756-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(VARIANT* xyz) = 0;
    virtual HRESULT Set(VARIANT xyz) = 0;
    virtual HRESULT GetX(FLOAT* v) = 0;
    virtual HRESULT GetY(FLOAT* v) = 0;
    virtual HRESULT GetZ(FLOAT* v) = 0;
};

struct IVrmlSFTime : IVrmlSingleValue {
    static constexpr IID iid = MakeGuid("276E4758-3148-11D1-BAD8-444553540000");
    using Base = IVrmlSingleValue;
    virtual HRESULT Get(DOUBLE* seconds) = 0;
    virtual HRESULT Set(DOUBLE seconds) = 0;
};

struct IVrmlMFNode : IVrmlMultiValue {
    static constexpr IID iid = MakeGuid("276E4762-3148-11D1-BAD8-444553540000");
    using Base = IVrmlMultiValue;
    using IVrmlMultiValue::Item;
    virtual HRESULT RemoveAt(LONG index) = 0;
    virtual HRESULT Add(IVrmlNode* node, VARIANT position) = 0;  // VT_ERROR 0 appends, 1 prepends
    virtual HRESULT Item(LONG index, IVrmlNode** node) = 0;
    virtual HRESULT Set1Value(LONG index, IVrmlNode* node) = 0;  // index == Count appends
};

struct IVrmlMFVec2f : IVrmlMultiValue {
    static constexpr IID iid = MakeGuid("276E4768-3148-11D1-BAD8-444553540000");
    using Base = IVrmlMultiValue;
    virtual HRESULT RemoveAt(LONG index) = 0;
    virtual HRESULT Add(VARIANT xy, VARIANT position) = 0;
    virtual HRESULT Set1Value(LONG index, VARIANT xy) = 0;  // index >= Count grows the list
};

struct IVrmlMFVec3f : IVrmlMultiValue {
    static constexpr IID iid = MakeGuid("276E476A-3148-11D1-BAD8-444553540000");
    using Base = IVrmlMultiValue;
    virtual HRESULT RemoveAt(LONG index) = 0;
    virtual HRESULT Add(VARIANT xyz, VARIANT position) = 0;
    virtual HRESULT Set1Value(LONG index, VARIANT xyz) = 0;  // index >= Count grows the list
};

// ---------------------------------------------------------------------------------------------
// PROTOs

struct IVrmlProto : IUnknown {
    static constexpr IID iid = MakeGuid("7159A6E0-6096-43CA-87A3-F8D32AF01ECB");
    using Base = IUnknown;
    virtual HRESULT CreateInstance(IVrmlNode** instance) = 0;  // unnamed, not in the scene
    virtual HRESULT GetName(BSTR* name) = 0;
};

struct IVrmlProtoTable : IUnknown {
    static constexpr IID iid = MakeGuid("DFE78F2B-5152-453D-976F-ADFA38600DDF");
    using Base = IUnknown;
    virtual HRESULT Find(VARIANT name, IVrmlProto** proto) = 0;  // VT_BSTR; E_FAIL when not there
    // Takes over the PROTO declarations that came with the nodes of an array (from
    // CreateVrmlFromUrl, ...FromStream or ...FromString); a later declaration of a name replaces
    // an earlier one. E_FAIL when the array brought none.
    virtual HRESULT Add(IVrmlNodeArray* nodes) = 0;
};

// ---------------------------------------------------------------------------------------------
// Viewer

struct IVrmlViewpoint : IUnknown {
    static constexpr IID iid = MakeGuid("BE54004B-376A-4DEA-9F3A-86DA08A5CF37");
    using Base = IUnknown;
    virtual HRESULT GetPosition(VARIANT* xyz) = 0;
    virtual HRESULT SetPosition(VARIANT xyz) = 0;
    virtual HRESULT SetOrientation(VARIANT rotation4) = 0;
    virtual HRESULT GetBindValue(VARIANT* bind) = 0;  // what BindViewpoint takes
    virtual HRESULT Attach(VARIANT viewpoint) = 0;    // the VARIANT of IVrmlEngine::GetViewpoint
};

struct IVrmlPickInfo : IUnknown {
    static constexpr IID iid = MakeGuid("36A0325C-CA95-4BAF-A227-9ADED7BF58E2");
    using Base = IUnknown;
    virtual HRESULT GetHitPoint(VARIANT* xyz) = 0;
};

// The camera service: service id and interface id are the same.
struct ICameraService : IUnknown {
    static constexpr IID iid = MakeGuid("757B0F53-1359-462D-BD2E-47AE3618C22B");
    using Base = IUnknown;
    virtual HRESULT MoveTo(FLOAT x, FLOAT y, FLOAT z, LONG milliseconds) = 0;
    virtual HRESULT GetPosition(FLOAT* x, FLOAT* y, FLOAT* z) = 0;
};
constexpr GUID SID_CameraService = ICameraService::iid;

// ---------------------------------------------------------------------------------------------
// Callbacks the engine calls

struct ICreateVrmlFromUrlCallback : IDispatch {
    static constexpr IID iid = MakeGuid("089F83C1-2D28-11D2-A200-00A0C94C695A");
    using Base = IDispatch;
    // url: the file read; arg: the engine; nodes: the nodes created from the file; status: 0.
    virtual HRESULT OnCreate(BSTR url, IUnknown* arg, IVrmlNodeArray* nodes, LONG status) = 0;
    virtual HRESULT QueryValue(INT* value, LONG which) = 0;
    virtual HRESULT OnNotify(LONG code) = 0;
};

struct IVRMLEventCallback : IUnknown {
    static constexpr IID iid = MakeGuid("6BEF46D1-FD35-11D2-812F-00A0C94C695A");
    using Base = IUnknown;
    // value: the field holding the event's value (its typed interface answers QueryInterface);
    // userData: what Advise was given; time: the engine's time of the event.
    virtual HRESULT OnEventOut(IUnknown* value, VARIANT* userData, DOUBLE time) = 0;
};

// ---------------------------------------------------------------------------------------------
// The browser

struct IVrmlEngine : IDispatch {
    static constexpr IID iid = MakeGuid("11DD74D3-9025-11D2-BA48-00A0C94C695A");
    using Base = IDispatch;
    virtual HRESULT GetNamedNodes(IVrmlNodeCollection** nodes) = 0;
    virtual HRESULT GetRootNodes(IVrmlNodeCollection** nodes) = 0;
    virtual HRESULT CreateNode(BSTR type, BSTR name, IVrmlNode** node) = 0;  // a standard node type
    virtual HRESULT CreateVrmlFromString(BSTR text, IVrmlNodeArray** nodes) = 0;
    virtual HRESULT AddRoute(IVrmlNode* from, BSTR eventOut, IVrmlNode* to, BSTR eventIn) = 0;
    // Picks at a pixel of the viewport; hits: per shape hit, nearest first, the nodes on the path
    // from the root to it, ancestors first (PROTO instances as one node, no node twice). S_OK
    // with an empty array when nothing is hit.
    virtual HRESULT Pick(LONG x, LONG y, IVrmlNodeArray** hits) = 0;
    virtual HRESULT GetPickPoint(VARIANT* xyz) = 0;  // nearest hit of the last Pick; E_FAIL after a miss
    virtual HRESULT SetRedraw(LONG on) = 0;          // 0 off, 1 on
    // Reads the file synchronously, hands its nodes to callback->OnCreate once before returning,
    // and keeps nothing open. The nodes are not added to the scene.
    virtual HRESULT CreateVrmlFromUrl(BSTR url, ICreateVrmlFromUrlCallback* callback) = 0;
    virtual HRESULT RegisterNode(IVrmlNode* node) = 0;  // makes its DEF name known to GetNamedNodes
    virtual HRESULT Commit() = 0;
    virtual HRESULT BindViewpoint(VARIANT bind) = 0;
    virtual HRESULT GetViewpoint(VARIANT* viewpoint) = 0;
    virtual HRESULT Redraw() = 0;
    // From a point along a direction; VRML_E_NOHIT when nothing is hit. hitPoint (may be null)
    // receives the nearest hit point.
    virtual HRESULT RayPick(VARIANT from, VARIANT direction, VARIANT* hitPoint) = 0;
    virtual HRESULT CreateVrmlFromStream(IStream* stream, IVrmlNodeArray** nodes) = 0;
    virtual HRESULT GetProtoTable(IVrmlProtoTable** table) = 0;
    virtual HRESULT CreateProtoFromString(BSTR text) = 0;        // declares the text's PROTOs in the table
    virtual HRESULT GetRayPickNodes(IVrmlNodeArray** hits) = 0;  // of the last RayPick, as Pick's
    virtual HRESULT GetTime(DOUBLE* seconds) = 0;
    virtual HRESULT GetViewpointObject(VARIANT viewpoint, IVrmlViewpoint** object) = 0;
};
