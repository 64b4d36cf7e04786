// Nodes, their field objects (one COM class per field type) and the field collection.
#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/vrml/VrmlInternal.h"

// A node, the pointers to its fields and its field objects share one allocation: making and
// freeing a scene costs one allocation per node. The memory goes when the last of them goes (a
// field handed out may outlive its node).
struct CVrmlNodeBlock {
    // Create sets this to 1 for the node and FieldAt adds one per field put in a slot. Fields with
    // allocations of their own are not counted here; they free themselves.
    std::uint32_t nLive = 0;                     // the node and the field objects not yet gone
    // Only grows: the slot of a field that is gone is not handed out again.
    std::uint32_t nSlotsUsed = 0;                // of the field slots after the pointers
    // Stays the type the node was created with, even after AddScriptField has given the node an
    // extended copy, because the fields in slots point into it without owning it.
    std::shared_ptr<const CVrmlNodeType> pType;  // the fields' declarations, for as long as they live
};

namespace {

using CFieldBlock = CVrmlNodeBlock;
// A multiple of 16, so the node that starts right behind the header is 16-byte aligned. If the
// header outgrows it, the assertion below stops the build.
constexpr size_t kBlockHeader = 32;  // keeps what follows aligned
static_assert(sizeof(CFieldBlock) <= kBlockHeader);

// Gives up one count of the block. The header sits at the very start of the allocation, so freeing
// its address frees the node, the pointers and the slots with it. The header's destructor must run
// first, as it drops the reference to the type.
void ReleaseBlock(CFieldBlock* pBlock) {
    if (--pBlock->nLive > 0) return;
    pBlock->~CFieldBlock();
    ::operator delete(pBlock);
}

// What every field object does: IVrmlField, advice, writes through the world, and the pick
// point that an event value of a pointing event carries.
template <class Itf>
class CFieldBase : public ComObject<Itf, IVrmlPickInfo>, public CVrmlField {
public:
    CFieldBase(std::shared_ptr<const CVrmlFieldDecl> pDecl, CVrmlNode* pOwner, int nIndex)
        : CVrmlField(std::move(pDecl), pOwner, nIndex) {}

    // Adds no reference; a caller that hands the pointer out has to call AddRef itself.
    IVrmlField* Com() override { return static_cast<Itf*>(this); }
    void SetBlock(CFieldBlock* pBlock) { m_pBlock = pBlock; }  // counted in by the node
    // The last Release: the object goes, and its memory with the last field of its block.
    static void operator delete(CFieldBase* p, std::destroying_delete_t) {
        // Both pointers are fetched before the destructor runs: m_pBlock is a member that ends
        // with the object, and the cast needs the object's dynamic type.
        CFieldBlock* pBlock = p->m_pBlock;
        // Gives the address of the complete object, which is what operator new returned; the
        // CFieldBase pointer need not be the same address.
        void* pMemory = dynamic_cast<void*>(p);
        p->~CFieldBase();
        if (pBlock)
            ReleaseBlock(pBlock);
        else
            ::operator delete(pMemory);
    }
    // Turns an event value into one that answers IVrmlPickInfo; NewField calls it when it was
    // given a hit point.
    void SetHit(const VrmlVec3& hit) {
        m_bHasHit = true;
        m_hit = hit;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The class implements IVrmlPickInfo for all fields, so the base class would grant it. It
        // is refused here unless a hit point was set, which lets a callback tell a pointing event
        // from others by asking for the interface.
        if (riid == IVrmlPickInfo::iid && !m_bHasHit) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject<Itf, IVrmlPickInfo>::QueryInterface(riid, ppv);
    }

    // IVrmlField
    HRESULT GetType(LONG* type) override {
        // The injected result comes before the argument checks, so it is returned even for a null
        // pointer. A field without a world skips the check.
        VRML_CHECK_FAIL(World(), "IVrmlField", "GetType");
        if (!type) return E_POINTER;
        *type = Type();
        return S_OK;
    }
    // A callback is listed at most once per field, compared by pointer. Advising it with user data
    // 1 and then with 2 leaves one entry carrying 2, and the world is not told again.
    HRESULT Advise(IVRMLEventCallback* callback, VARIANT userData) override {
        VRML_CHECK_FAIL(World(), "IVrmlField", "Advise");
        if (!callback) return E_POINTER;
        auto& vecAdvice = Links().vecAdvice;
        for (auto& a : vecAdvice) {
            if (a.pCallback.Get() == callback) {
                a.varUserData = userData;
                return S_OK;
            }
        }
        vecAdvice.push_back({ComPtr<IVRMLEventCallback>(callback), ComVariant(userData)});
        if (m_pOwner) {
            // Makes ClearForShutdown look at the node's other fields too, not just those of node
            // type. Without it the callback reference on, say, an SFFloat field would survive the
            // clearing.
            m_pOwner->bLinked = true;
            if (auto w = m_pOwner->World()) w->NoteAdvice(*m_pOwner);
        }
        return S_OK;
    }
    HRESULT Unadvise(IVRMLEventCallback* callback) override {
        VRML_CHECK_FAIL(World(), "IVrmlField", "Unadvise");
        // Reads m_pLinks directly rather than through Links(), so a field that was never advised
        // simply answers E_FAIL.
        if (!m_pLinks) return E_FAIL;
        auto& vecAdvice = m_pLinks->vecAdvice;
        auto it = std::find_if(vecAdvice.begin(), vecAdvice.end(),
                               [&](const CAdvice& a) { return a.pCallback.Get() == callback; });
        if (it == vecAdvice.end()) return E_FAIL;
        CAdvice gone = std::move(*it);  // released after the list no longer names it
        vecAdvice.erase(it);
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        VRML_CHECK_FAIL(World(), "IVrmlField", "GetName");
        if (!name) return E_POINTER;
        *name = SysAllocStringLen(Name().data(), static_cast<UINT>(Name().size()));
        return S_OK;
    }

    // IVrmlPickInfo (answered only by the value of a pointing event)
    HRESULT GetHitPoint(VARIANT* xyz) override {
        // Needs no test of m_bHasHit, since QueryInterface does not give this interface out
        // without a hit point.
        if (!xyz) return E_POINTER;
        return VrmlValueToVariant(CVrmlValue::Vec3(m_hit), xyz);
    }

protected:
    // Null for a field without an owner, such as an event value. Calls on such a field skip
    // failure injection, and writes go straight into the value.
    std::shared_ptr<CVrmlWorld> World() const { return m_pOwner ? m_pOwner->World() : nullptr; }

    // A write from outside. eventOuts are the engine's to send.
    HRESULT Write(CVrmlValue v) {
        // The refusal applies to fields in a node. A detached copy of an eventOut has no owner and
        // may be changed by whoever holds it.
        if (m_pOwner && Kind() == VRML_KIND_EVENTOUT) return E_FAIL;
        auto w = World();
        // With no running world there is nothing to route through, so the value is just stored.
        // Otherwise the world gets the field and the new value, and m_value is not touched here.
        if (!w || w->IsShutdown()) {
            m_value = std::move(v);
            return S_OK;
        }
        return w->SendEvent(*this, std::move(v));
    }

    bool m_bHasHit = false;
    VrmlVec3 m_hit{};
    // Null when the object has an allocation of its own; operator delete chooses by it how the
    // memory goes.
    CFieldBlock* m_pBlock = nullptr;
};

// VARIANT access for single-valued fields, converting by the declared type. The typed classes
// below add their own Get and Set on the same m_value and the same Write. Types without a class of
// their own use this template as it is.
template <class Itf>
class CSingleField : public CFieldBase<Itf> {
public:
    using CFieldBase<Itf>::CFieldBase;
    HRESULT GetValue(VARIANT* value) override {
        VRML_CHECK_FAIL(this->World(), "IVrmlSingleValue", "GetValue");
        return VrmlValueToVariant(this->m_value, value);
    }
    HRESULT SetValue(VARIANT value) override {
        VRML_CHECK_FAIL(this->World(), "IVrmlSingleValue", "SetValue");
        CVrmlValue v;
        // Conversion comes first, so a VARIANT that does not fit leaves the field as it was and
        // sends nothing.
        HRESULT hr = VrmlVariantToValue(value, this->Type(), v);
        if (FAILED(hr)) return hr;
        return this->Write(std::move(v));
    }
};

// Reading and editing of lists. An edit is made on a copy and the whole new list goes through
// Write, so one call is one event carrying the complete value, and a failed edit leaves the field
// unchanged.
template <class Itf>
class CMultiField : public CFieldBase<Itf> {
public:
    using CFieldBase<Itf>::CFieldBase;
    using Itf::Item;
    HRESULT Count(LONG* count) override {
        VRML_CHECK_FAIL(this->World(), "IVrmlMultiValue", "Count");
        if (!count) return E_POINTER;
        *count = VrmlValueCount(this->m_value);
        return S_OK;
    }
    HRESULT Item(LONG index, VARIANT* value) override {
        VRML_CHECK_FAIL(this->World(), "IVrmlMultiValue", "Item");
        return VrmlElementToVariant(this->m_value, index, value);
    }

protected:
    HRESULT RemoveAtImpl(LONG index) {
        CVrmlValue v = this->m_value;
        HRESULT hr = VrmlRemoveElement(v, index);
        return FAILED(hr) ? hr : this->Write(std::move(v));
    }
    HRESULT AddImpl(const VARIANT& element, const VARIANT& position) {
        bool bFront;
        // Checked before the list is copied; a position that is neither append nor prepend changes
        // nothing.
        if (!VrmlPositionIsFront(position, &bFront)) return E_INVALIDARG;
        CVrmlValue v = this->m_value;
        // With three elements in the list, prepending inserts at index 0 and appending at index 3.
        HRESULT hr = VrmlInsertElement(v, bFront ? 0 : VrmlValueCount(v), element);
        return FAILED(hr) ? hr : this->Write(std::move(v));
    }
    HRESULT Set1ValueImpl(LONG index, const VARIANT& element) {
        CVrmlValue v = this->m_value;
        HRESULT hr = VrmlSetElement(v, index, element);
        return FAILED(hr) ? hr : this->Write(std::move(v));
    }
};

class CSFBool : public CSingleField<IVrmlSFBool> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(BOOL* value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFBool", "Get");
        if (!value) return E_POINTER;
        *value = m_value.GetInt();
        return S_OK;
    }
    HRESULT Set(BOOL value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFBool", "Set");
        // Booleans travel as a LONG under their own type tag, which is why Get reads them with
        // GetInt.
        return Write(CVrmlValue::Make(VRML_TYPE_SFBOOL, LONG(value)));
    }
};

class CSFColor : public CSingleField<IVrmlSFColor> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(VARIANT* rgb) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFColor", "Get");
        return VrmlValueToVariant(m_value, rgb);
    }
    HRESULT Set(VARIANT rgb) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFColor", "Set");
        VrmlVec3 c;
        // Takes exactly three numbers; with fewer or more the call fails before anything is
        // written.
        HRESULT hr = VrmlVariantToFloats(rgb, 3, c.data());
        return FAILED(hr) ? hr : Write(CVrmlValue::Color(c));
    }
    HRESULT GetRed(FLOAT* v) override { return GetPart(0, v, u"GetRed"); }
    HRESULT SetRed(FLOAT v) override { return SetPart(0, v, u"SetRed"); }
    HRESULT GetGreen(FLOAT* v) override { return GetPart(1, v, u"GetGreen"); }
    HRESULT SetGreen(FLOAT v) override { return SetPart(1, v, u"SetGreen"); }
    HRESULT GetBlue(FLOAT* v) override { return GetPart(2, v, u"GetBlue"); }
    HRESULT SetBlue(FLOAT v) override { return SetPart(2, v, u"SetBlue"); }
    HRESULT SetInt(LONG rgb) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFColor", "SetInt");
        // The layout is 0xRRGGBB. For 0xFF8000 red is 255/255 = 1.0, green is 128/255, about
        // 0.502, and blue is 0. Masking after the shift discards the top byte, and with it the
        // sign bits of a negative LONG.
        VrmlVec3 c{((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f};
        return Write(CVrmlValue::Color(c));
    }

private:
    // Calls CheckFailure itself because VRML_CHECK_FAIL pastes a u prefix onto literals, and here
    // the method name arrives as a pointer. The index i is 0, 1 or 2 for red, green and blue.
    HRESULT GetPart(int i, FLOAT* v, const char16_t* szMethod) {
        if (auto w = World()) {
            HRESULT hr = w->CheckFailure(u"IVrmlSFColor", szMethod);
            if (hr != S_OK) return hr;
        }
        if (!v) return E_POINTER;
        *v = m_value.GetVec3()[static_cast<size_t>(i)];
        return S_OK;
    }
    // Replaces one component of the current colour and writes the whole colour: (0.2, 0.4, 0.6)
    // with SetGreen(1) becomes (0.2, 1, 0.6). Setting all three parts this way makes three writes,
    // the first two with a mixed colour; Set does it in one.
    HRESULT SetPart(int i, FLOAT v, const char16_t* szMethod) {
        if (auto w = World()) {
            HRESULT hr = w->CheckFailure(u"IVrmlSFColor", szMethod);
            if (hr != S_OK) return hr;
        }
        VrmlVec3 c = m_value.GetVec3();
        c[static_cast<size_t>(i)] = v;
        return Write(CVrmlValue::Color(c));
    }
};

class CSFFloat : public CSingleField<IVrmlSFFloat> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(FLOAT* value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFFloat", "Get");
        if (!value) return E_POINTER;
        *value = m_value.GetFloat();
        return S_OK;
    }
    HRESULT Set(FLOAT value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFFloat", "Set");
        return Write(CVrmlValue::Float(value));
    }
};

class CSFInt32 : public CSingleField<IVrmlSFInt32> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(LONG* value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFInt32", "Get");
        if (!value) return E_POINTER;
        *value = m_value.GetInt();
        return S_OK;
    }
    HRESULT Set(LONG value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFInt32", "Set");
        return Write(CVrmlValue::Int(value));
    }
};

class CSFNode : public CSingleField<IVrmlSFNode> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(IVrmlNode** node) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFNode", "Get");
        if (!node) return E_POINTER;
        *node = m_value.GetNode();
        // An empty SFNode field is a success with a null node. Otherwise the caller receives a
        // reference of its own to release.
        if (*node) (*node)->AddRef();
        return S_OK;
    }
    HRESULT Set(IVrmlNode* node) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFNode", "Set");
        CVrmlNode* p = node ? VrmlNodeOf(node) : nullptr;
        // Null is a valid argument that empties the field. A non-null object that is not one of
        // this engine's nodes also yields a null p, so the two cases have to be told apart here.
        if (node && !p) return E_INVALIDARG;
        return Write(CVrmlValue::Node(p));
    }
};

class CSFRotation : public CSingleField<IVrmlSFRotation> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(VARIANT* r) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFRotation", "Get");
        return VrmlValueToVariant(m_value, r);
    }
    HRESULT Set(VARIANT r) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFRotation", "Set");
        VrmlRotation v;
        // Four numbers, in VRML97 order: the rotation axis and then the angle in radians.
        HRESULT hr = VrmlVariantToFloats(r, 4, v.data());
        return FAILED(hr) ? hr : Write(CVrmlValue::Rotation(v));
    }
};

class CSFString : public CSingleField<IVrmlSFString> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(BSTR* value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFString", "Get");
        if (!value) return E_POINTER;
        const auto& s = m_value.GetString();
        *value = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
        // An empty string still gives a BSTR of length 0, so null here means that the allocation
        // failed.
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Set(BSTR value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFString", "Set");
        return Write(CVrmlValue::String(BstrToU16(value)));
    }
};

class CSFVec3f : public CSingleField<IVrmlSFVec3f> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(VARIANT* xyz) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFVec3f", "Get");
        return VrmlValueToVariant(m_value, xyz);
    }
    HRESULT Set(VARIANT xyz) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFVec3f", "Set");
        VrmlVec3 v;
        HRESULT hr = VrmlVariantToFloats(xyz, 3, v.data());
        return FAILED(hr) ? hr : Write(CVrmlValue::Vec3(v));
    }
    HRESULT GetX(FLOAT* v) override { return GetPart(0, v, u"GetX"); }
    HRESULT GetY(FLOAT* v) override { return GetPart(1, v, u"GetY"); }
    HRESULT GetZ(FLOAT* v) override { return GetPart(2, v, u"GetZ"); }

private:
    // The same scheme as in CSFColor, with i as 0, 1 or 2 for x, y and z. This interface has no
    // setters for single parts; a change goes through Set with all three.
    HRESULT GetPart(int i, FLOAT* v, const char16_t* szMethod) {
        if (auto w = World()) {
            HRESULT hr = w->CheckFailure(u"IVrmlSFVec3f", szMethod);
            if (hr != S_OK) return hr;
        }
        if (!v) return E_POINTER;
        *v = m_value.GetVec3()[static_cast<size_t>(i)];
        return S_OK;
    }
};

class CSFTime : public CSingleField<IVrmlSFTime> {
public:
    using CSingleField::CSingleField;
    HRESULT Get(DOUBLE* value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFTime", "Get");
        if (!value) return E_POINTER;
        *value = m_value.GetTime();
        return S_OK;
    }
    HRESULT Set(DOUBLE value) override {
        VRML_CHECK_FAIL(World(), "IVrmlSFTime", "Set");
        return Write(CVrmlValue::Time(value));
    }
};

// A list of nodes. Add, Item and Set1Value take and give node pointers, so they work on the node
// vector directly instead of going through the VARIANT helpers; RemoveAt shares the general path.
class CMFNode : public CMultiField<IVrmlMFNode> {
public:
    using CMultiField::CMultiField;
    using CMultiField::Item;
    HRESULT RemoveAt(LONG index) override {
        VRML_CHECK_FAIL(World(), "IVrmlMFNode", "RemoveAt");
        return RemoveAtImpl(index);
    }
    HRESULT Add(IVrmlNode* node, VARIANT position) override {
        VRML_CHECK_FAIL(World(), "IVrmlMFNode", "Add");
        CVrmlNode* p = VrmlNodeOf(node);
        // Refuses null as well as foreign objects, unlike CSFNode::Set. Item depends on this,
        // since it calls AddRef on an element without testing it.
        if (!p) return E_INVALIDARG;
        bool bFront;
        if (!VrmlPositionIsFront(position, &bFront)) return E_INVALIDARG;
        auto vec = m_value.GetNodes();
        vec.insert(bFront ? vec.begin() : vec.end(), ComPtr<CVrmlNode>(p));
        return Write(CVrmlValue::Nodes(std::move(vec)));
    }
    HRESULT Item(LONG index, IVrmlNode** node) override {
        VRML_CHECK_FAIL(World(), "IVrmlMFNode", "Item");
        if (!node) return E_POINTER;
        *node = nullptr;
        const auto& vec = m_value.GetNodes();
        if (index < 0 || static_cast<size_t>(index) >= vec.size()) return E_INVALIDARG;
        *node = vec[static_cast<size_t>(index)].Get();
        (*node)->AddRef();
        return S_OK;
    }
    HRESULT Set1Value(LONG index, IVrmlNode* node) override {
        VRML_CHECK_FAIL(World(), "IVrmlMFNode", "Set1Value");
        CVrmlNode* p = VrmlNodeOf(node);
        auto vec = m_value.GetNodes();
        // An index equal to the size appends. With three nodes, index 3 adds a fourth and index 4
        // is refused: there is no default node to fill a gap, whereas other lists grow with
        // default elements.
        if (!p || index < 0 || static_cast<size_t>(index) > vec.size()) return E_INVALIDARG;
        if (static_cast<size_t>(index) == vec.size())
            vec.emplace_back(p);
        else
            vec[static_cast<size_t>(index)] = p;
        return Write(CVrmlValue::Nodes(std::move(vec)));
    }
};

// One class for the two vector list types. They differ in the COM interface and in the interface
// name given to failure injection; the elements are converted by the shared helpers.
template <class Itf>
class CMFVec : public CMultiField<Itf> {
public:
    using CMultiField<Itf>::CMultiField;
    // Hides the field's own Name() within this class. GetName lives in CFieldBase and still finds
    // the inherited one, so it returns the field name and not this interface name.
    static constexpr const char16_t* Name() {
        return std::is_same_v<Itf, IVrmlMFVec2f> ? u"IVrmlMFVec2f" : u"IVrmlMFVec3f";
    }
    HRESULT RemoveAt(LONG index) override {
        if (HRESULT hr = Check(u"RemoveAt"); hr != S_OK) return hr;
        return this->RemoveAtImpl(index);
    }
    HRESULT Add(VARIANT v, VARIANT position) override {
        if (HRESULT hr = Check(u"Add"); hr != S_OK) return hr;
        return this->AddImpl(v, position);
    }
    HRESULT Set1Value(LONG index, VARIANT v) override {
        if (HRESULT hr = Check(u"Set1Value"); hr != S_OK) return hr;
        return this->Set1ValueImpl(index, v);
    }

private:
    // Stands in for VRML_CHECK_FAIL, which needs literals, while the interface name depends on Itf
    // here.
    HRESULT Check(const char16_t* szMethod) {
        auto w = this->World();
        return w ? w->CheckFailure(Name(), szMethod) : S_OK;
    }
};

using CPlainSingle = CSingleField<IVrmlSingleValue>;
using CPlainMulti = CMultiField<IVrmlMultiValue>;

// Rounds up to a multiple of 16: 40 becomes 48, while 48 and 0 stay as they are.
constexpr size_t RoundUp(size_t n) { return (n + 15) / 16 * 16; }
template <class... T>
constexpr size_t MaxSize() {
    return RoundUp(std::max({sizeof(T)...}));
}
// Every field class fits one slot of a block.
constexpr size_t kFieldSlot =
    MaxSize<CSFBool, CSFColor, CSFFloat, CSFInt32, CSFNode, CSFRotation, CSFString, CSFVec3f, CSFTime, CMFNode,
            CMFVec<IVrmlMFVec2f>, CMFVec<IVrmlMFVec3f>, CPlainSingle, CPlainMulti>();

// Where a new field object goes: its own allocation, or a slot of a node's block.
struct CFieldPlace {
    // Null means that the object gets an allocation of its own; pSlot is then not looked at.
    CFieldBlock* pBlock = nullptr;
    void* pSlot = nullptr;
};

// The layout of a node's block: the header, the node, the field pointers, the field slots.
constexpr size_t kNodeOffset = kBlockHeader;
// The node's size is rounded up so that the pointers, and the slots after them, stay on 16-byte
// boundaries.
constexpr size_t kPointersOffset = kNodeOffset + RoundUp(sizeof(CVrmlNode));
// With 8-byte pointers, three fields take 24 bytes, rounded to 32, so the slots begin 32 bytes
// after the pointers.
constexpr size_t SlotsOffset(size_t nFields) { return kPointersOffset + RoundUp(nFields * sizeof(CVrmlField*)); }
// Slots for the first fields made: a text sets a few fields of a node and leaves the rest at
// their defaults; further fields get allocations of their own.
constexpr size_t SlotCount(size_t nFields) { return std::min<size_t>(nFields, 4); }

// Builds the field in a slot or on the heap. The new object comes with one reference that belongs
// to the caller: a node releases it in its destructor, and VrmlCreateEventValue attaches it to a
// smart pointer.
template <class T>
CVrmlField* NewField(std::shared_ptr<const CVrmlFieldDecl> pDecl, CVrmlNode* pOwner, int nIndex, const VrmlVec3* pHit,
                     const CFieldPlace& place) {
    // A field class added to CreateFieldObject but left out of the kFieldSlot list stops the build
    // here if it is too large for a slot.
    static_assert(sizeof(T) <= kFieldSlot && alignof(T) <= 16);
    T* p;
    if (place.pBlock) {
        p = new (place.pSlot) T(std::move(pDecl), pOwner, nIndex);
        // From here on the last Release gives up a count of the block instead of freeing the slot,
        // which is no allocation of its own.
        p->SetBlock(place.pBlock);
    } else {
        p = new T(std::move(pDecl), pOwner, nIndex);
    }
    if (pHit) p->SetHit(*pHit);
    return p;
}

// Picks the class by the declared type, so that QueryInterface on the field offers the matching
// typed interface. A type with an interface of its own needs a case here; without one it falls to
// the default.
CVrmlField* CreateFieldObject(std::shared_ptr<const CVrmlFieldDecl> pDecl, CVrmlNode* pOwner, int nIndex,
                              const VrmlVec3* pHit, const CFieldPlace& place = {}) {
    switch (pDecl->nType) {
        case VRML_TYPE_SFBOOL:
            return NewField<CSFBool>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFCOLOR:
            return NewField<CSFColor>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFFLOAT:
            return NewField<CSFFloat>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFINT32:
            return NewField<CSFInt32>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFNODE:
            return NewField<CSFNode>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFROTATION:
            return NewField<CSFRotation>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFSTRING:
            return NewField<CSFString>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFVEC3F:
            return NewField<CSFVec3f>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_SFTIME:
            return NewField<CSFTime>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_MFNODE:
            return NewField<CMFNode>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_MFVEC2F:
            return NewField<CMFVec<IVrmlMFVec2f>>(std::move(pDecl), pOwner, nIndex, pHit, place);
        case VRML_TYPE_MFVEC3F:
            return NewField<CMFVec<IVrmlMFVec3f>>(std::move(pDecl), pOwner, nIndex, pHit, place);
        default:
            // The remaining list types get Count and Item but no editing calls, and the remaining
            // single types get the VARIANT GetValue and SetValue.
            if (IsMultiValuedType(pDecl->nType))
                return NewField<CPlainMulti>(std::move(pDecl), pOwner, nIndex, pHit, place);
            return NewField<CPlainSingle>(std::move(pDecl), pOwner, nIndex, pHit, place);
    }
}

class CFieldCollection : public ComObject<IVrmlFieldCollection> {
public:
    // Holds a reference to the node, so the collection stays usable after the caller has released
    // the node.
    explicit CFieldCollection(CVrmlNode* pNode) : m_pNode(pNode) {}
    HRESULT Item(VARIANT nameOrIndex, IVrmlField** field) override {
        VRML_CHECK_FAIL(m_pNode->World(), "IVrmlFieldCollection", "Item");
        if (!field) return E_POINTER;
        *field = nullptr;
        ComVariant v;
        // Resolves a VARIANT passed by reference, so that the test for VT_BSTR below also sees a
        // string that came as VT_BYREF.
        HRESULT hr = VariantCopyInd(&v, &nameOrIndex);
        if (FAILED(hr)) return hr;
        CVrmlField* f = nullptr;
        if (v.vt == VT_BSTR) {
            // A string is always taken as a name, so "3" does not mean the fourth field. The set_
            // and _changed forms of an exposedField are found as well.
            f = m_pNode->FindField(BstrToU16(v.bstrVal));
        } else {
            ComVariant n;
            if (FAILED(VariantChangeType(&n, &v, 0, VT_I4))) return E_INVALIDARG;
            // A negative index leaves f null, and FieldAt returns null past the end; both end in
            // E_FAIL below. A valid index makes the field object if it does not exist yet.
            if (n.lVal >= 0) f = m_pNode->FieldAt(static_cast<size_t>(n.lVal));
        }
        if (!f) return E_FAIL;
        *field = f->Com();
        (*field)->AddRef();
        return S_OK;
    }
    HRESULT Count(LONG* count) override {
        VRML_CHECK_FAIL(m_pNode->World(), "IVrmlFieldCollection", "Count");
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_pNode->FieldCount());
        return S_OK;
    }

private:
    ComPtr<CVrmlNode> m_pNode;
};

}  // namespace

// Takes no place in a block, so a field made here has its own allocation.
CVrmlField* VrmlCreateField(std::shared_ptr<const CVrmlFieldDecl> pDecl, CVrmlNode* pOwner, int nIndex) {
    return CreateFieldObject(std::move(pDecl), pOwner, nIndex, nullptr);
}

ComPtr<IVrmlField> VrmlCreateEventValue(const CVrmlField& field, const CVrmlValue& value, const VrmlVec3* pHit) {
    // The copy of the declaration makes the event value independent of the node and its type; a
    // callback may keep it for as long as it likes.
    auto pDecl = std::make_shared<CVrmlFieldDecl>(field.Decl());
    // Drops the copied default, which could hold on to nodes or a long list that the event value
    // has no use for.
    pDecl->valDefault = CVrmlValue::Default(pDecl->nType);
    // No owner and index -1: the object belongs to no node, so its World() is null and a later
    // write to it changes this copy alone.
    CVrmlField* p = CreateFieldObject(std::move(pDecl), nullptr, -1, pHit);
    p->MutableValue() = value;
    ComPtr<IVrmlField> r;
    r.Attach(p->Com());
    return r;
}

// ---------------------------------------------------------------------------------------------

ComPtr<CVrmlNode> CVrmlNode::Create(const std::shared_ptr<CVrmlWorld>& pWorld,
                                    std::shared_ptr<const CVrmlNodeType> pType,
                                    std::shared_ptr<CVrmlProtoDecl> pProto) {
    const size_t n = pType->vecFields.size();
    // The slot area is sized by the number of fields: a type with two fields gets two slots, one
    // with ten gets four. The pointer array has room for all of them.
    char* pMemory = static_cast<char*>(::operator new(SlotsOffset(n) + SlotCount(n) * kFieldSlot));
    auto* pBlock = new (pMemory) CVrmlNodeBlock();
    pBlock->nLive = 1;  // and one per field object made
    // Copied before the constructor call below moves pType away.
    pBlock->pType = pType;
    ComPtr<CVrmlNode> p;
    p.Attach(new (pMemory + kNodeOffset) CVrmlNode(pWorld, std::move(pType), std::move(pProto), pBlock));
    return p;
}

CVrmlNode::CVrmlNode(const std::shared_ptr<CVrmlWorld>& pWorld, std::shared_ptr<const CVrmlNodeType> pType,
                     std::shared_ptr<CVrmlProtoDecl> pProto, CVrmlNodeBlock* pBlock)
    : m_pWorld(pWorld), m_pType(std::move(pType)), m_pProto(std::move(pProto)), m_pBlock(pBlock) {
    // Fixed for the node's life. AddScriptField lengthens the type's field list but not this
    // number, which is what the pointer array and SlotsOffset were sized with.
    m_nTypeFields = m_pType->vecFields.size();
    m_ppFields = reinterpret_cast<CVrmlField**>(reinterpret_cast<char*>(pBlock) + kPointersOffset);
    // Null marks a field that has not been made yet; its value is the default in the type.
    std::fill_n(m_ppFields, m_nTypeFields, nullptr);
    if (pWorld) {
        // A plain pointer that the destructor follows only while nSerial is non-zero. Code that
        // ends the tracking earlier has to keep to that.
        m_pTrackedBy = pWorld.get();
        pWorld->TrackNode(this);
    }
}

// Looks a field up without making it. Indexes run through the type's fields first and then the
// script fields: with five type fields, index 6 is script field 1. Null means not made yet or out
// of range.
CVrmlField* CVrmlNode::MadeFieldAt(size_t i) const {
    if (i < m_nTypeFields) return m_ppFields[i];
    i -= m_nTypeFields;
    return i < m_vecScriptFields.size() ? m_vecScriptFields[i] : nullptr;
}

// Makes the field object on first use, so a node costs little until its fields are touched. To
// read a value alone, ValueAt avoids making one.
CVrmlField* CVrmlNode::FieldAt(size_t i) const {
    if (i >= m_nTypeFields || m_ppFields[i]) return MadeFieldAt(i);
    // Taken from the block's type and not from m_pType, which AddScriptField may replace; the
    // pointer must stay valid for as long as the field lives.
    const CVrmlFieldDecl* pDecl = &m_pBlock->pType->vecFields[i];
    // Making a field object does not change what the node's value reads as, so the method is const
    // and casts it away here.
    CVrmlNode* pThis = const_cast<CVrmlNode*>(this);
    if (m_pBlock->nSlotsUsed < SlotCount(m_nTypeFields)) {
        // In a slot of the block, which holds the declarations: the field's own pointer to its
        // declaration holds nothing.
        char* pSlot =
            reinterpret_cast<char*>(m_pBlock) + SlotsOffset(m_nTypeFields) + m_pBlock->nSlotsUsed++ * kFieldSlot;
        // Counts the new field in; ReleaseBlock takes it out again when the field object goes.
        ++m_pBlock->nLive;
        m_ppFields[i] = CreateFieldObject(std::shared_ptr<const CVrmlFieldDecl>(std::shared_ptr<const void>(), pDecl),
                                          pThis, static_cast<int>(i), nullptr, {m_pBlock, pSlot});
    } else {
        // This field may outlive the block, so its pointer shares ownership of the type that
        // contains the declaration.
        m_ppFields[i] = CreateFieldObject(std::shared_ptr<const CVrmlFieldDecl>(m_pBlock->pType, pDecl), pThis,
                                          static_cast<int>(i), nullptr);
    }
    return m_ppFields[i];
}

// The index must be below FieldCount(). Script fields are made as soon as they are added, so the
// fallback to the default concerns the type's own fields, which keep their indexes in an extended
// type.
const CVrmlValue& CVrmlNode::ValueAt(size_t i) const {
    const CVrmlField* f = MadeFieldAt(i);
    return f ? f->Value() : m_pType->vecFields[i].valDefault;
}

CVrmlNode::~CVrmlNode() {
    // Tells the holders of a weak token that the node is gone; they share the cell that is cleared
    // here.
    if (m_pSelf) *m_pSelf = nullptr;
    if (nSerial != 0 && m_pTrackedBy) m_pTrackedBy->UntrackNode(this);
    for (size_t i = 0; i < FieldCount(); ++i) {
        if (CVrmlField* f = MadeFieldAt(i)) {
            // Comes before the Release because a field that was handed out lives on and would
            // otherwise keep a pointer to a dead node.
            f->DetachOwner();
            f->Com()->Release();
        }
    }
}

// The node's own count keeps the block in place while the destructor releases the fields. With
// three fields in slots nLive is 4; the destructor brings it to 1 and ReleaseBlock to 0. If a
// client still holds one of them, 1 remains and the memory stays until that field goes.
void CVrmlNode::operator delete(CVrmlNode* p, std::destroying_delete_t) {
    CVrmlNodeBlock* pBlock = p->m_pBlock;
    p->~CVrmlNode();
    ReleaseBlock(pBlock);
}

// One shared empty list, for callers that must return a reference when there are no nodes.
const std::vector<ComPtr<CVrmlNode>>& CVrmlNode::NoNodes() {
    static const std::vector<ComPtr<CVrmlNode>> kNone;
    return kNone;
}

// The token is a shared cell holding the node's address, made on first request. It does not keep
// the node alive, so a holder must test the pointer in the cell before each use.
const std::shared_ptr<CVrmlNode*>& CVrmlNode::WeakToken() const {
    if (!m_pSelf) m_pSelf = std::make_shared<CVrmlNode*>(const_cast<CVrmlNode*>(this));
    return m_pSelf;
}

void CVrmlNode::SetNodeName(std::u16string name) {
    if (name == m_strName) return;
    // The world is told after the change and needs both names: the new one is already in the node,
    // the old one is passed along.
    std::u16string strOld = std::exchange(m_strName, std::move(name));
    if (nNamedOrder)
        if (auto w = m_pWorld.lock()) w->NodeRenamed(*this, strOld);
}

void CVrmlNode::AddScriptField(const CVrmlFieldDecl& decl) {
    // A type may be shared by many nodes, so the field is added to a private copy. Declarations
    // handed out earlier stay valid, since their owners still hold the older type.
    auto pType = std::make_shared<CVrmlNodeType>(*m_pType);
    pType->vecFields.push_back(decl);
    m_pType = pType;
    size_t i = pType->vecFields.size() - 1;
    // Points at the declaration but shares ownership of the whole type, so the field keeps the
    // copy it was declared in alive.
    std::shared_ptr<const CVrmlFieldDecl> pDecl(m_pType, &pType->vecFields[i]);
    // Script fields are made at once and stand after the type's own. With four type fields the
    // first one gets index 4, which MadeFieldAt maps to entry 0 of this list.
    m_vecScriptFields.push_back(VrmlCreateField(std::move(pDecl), this, static_cast<int>(i)));
}

// Cuts the node loose from other nodes, routes and callbacks, so that references running in
// circles cannot keep a scene alive. With pRemains the caller decides when the removed things are
// released; without it they go when this method returns.
void CVrmlNode::ClearForShutdown(CVrmlNodeRemains* pRemains) {
    // What goes is released once the node no longer names it: releasing may reach this node.
    CVrmlNodeRemains mine;
    CVrmlNodeRemains& gone = pRemains ? *pRemains : mine;
    // Only node fields hold nodes; the field list of the type is looked at, not every field.
    const auto& decls = m_pType->vecFields;
    for (size_t i = 0; i < FieldCount(); ++i) {
        const LONG nType = decls[i].nType;
        // Advice can sit on a field of any type, so once bLinked is set no field is skipped by its
        // type.
        if (nType != VRML_TYPE_SFNODE && nType != VRML_TYPE_MFNODE && !bLinked) continue;
        // A field that was never made holds no value or links of its own, so there is no need to
        // create it here.
        CVrmlField* f = MadeFieldAt(i);
        if (!f) continue;
        const CVrmlValue& v = f->Value();
        if ((v.Type() == VRML_TYPE_SFNODE && v.GetNode()) || (v.Type() == VRML_TYPE_MFNODE && !v.GetNodes().empty())) {
            // Moved out and then replaced by a proper default, as a moved-from value should not
            // stay in the field.
            gone.vecValues.push_back(std::move(f->MutableValue()));
            f->MutableValue() = CVrmlValue::Default(f->Type());
        }
        f->vecRoutes.clear();
        // Takes the advice list off the field, so the callbacks too are released later and not in
        // the middle of this loop.
        if (auto pLinks = f->TakeLinks()) gone.vecLinks.push_back(std::move(pLinks));
    }
    // Reset after the loop, which reads it for each field.
    bLinked = false;
    if (!m_vecBody.empty()) {
        gone.vecValues.push_back(CVrmlValue::Nodes(std::move(m_vecBody)));
        // A moved-from vector has no promised content; clearing it makes sure that the body is
        // empty.
        m_vecBody.clear();
    }
}

// The exact name wins, so a type that declares set_x itself gets that field. Otherwise set_x and
// x_changed stand for x, provided x is an exposedField. Null when nothing matches. The field
// object is made if need be.
CVrmlField* CVrmlNode::FindField(std::u16string_view name) const {
    int n = m_pType->FindField(name);
    if (n >= 0) return FieldAt(static_cast<size_t>(n));
    if (name.starts_with(u"set_")) {
        n = m_pType->FindField(name.substr(4));
        if (n >= 0 && FieldAt(static_cast<size_t>(n))->Kind() == VRML_KIND_EXPOSEDFIELD)
            return FieldAt(static_cast<size_t>(n));
    }
    if (name.ends_with(u"_changed")) {
        // The suffix has 8 characters: "rotation_changed" has 16, and the first 8 leave
        // "rotation".
        n = m_pType->FindField(name.substr(0, name.size() - 8));
        if (n >= 0 && FieldAt(static_cast<size_t>(n))->Kind() == VRML_KIND_EXPOSEDFIELD)
            return FieldAt(static_cast<size_t>(n));
    }
    return nullptr;
}

// For the receiving end of an event: a plain field or an eventOut does not qualify. An exact match
// of the wrong kind is not final; the set_ form is still tried.
CVrmlField* CVrmlNode::FindEventIn(std::u16string_view name) const {
    int n = m_pType->FindField(name);
    if (n >= 0) {
        CVrmlField* f = FieldAt(static_cast<size_t>(n));
        if (f->Kind() == VRML_KIND_EVENTIN || f->Kind() == VRML_KIND_EXPOSEDFIELD) return f;
    }
    if (name.starts_with(u"set_")) {
        n = m_pType->FindField(name.substr(4));
        if (n >= 0 && FieldAt(static_cast<size_t>(n))->Kind() == VRML_KIND_EXPOSEDFIELD)
            return FieldAt(static_cast<size_t>(n));
    }
    return nullptr;
}

// The counterpart for the sending end, accepting an eventOut or an exposedField, the latter also
// under its _changed name.
CVrmlField* CVrmlNode::FindEventOut(std::u16string_view name) const {
    int n = m_pType->FindField(name);
    if (n >= 0) {
        CVrmlField* f = FieldAt(static_cast<size_t>(n));
        if (f->Kind() == VRML_KIND_EVENTOUT || f->Kind() == VRML_KIND_EXPOSEDFIELD) return f;
    }
    if (name.ends_with(u"_changed")) {
        n = m_pType->FindField(name.substr(0, name.size() - 8));
        if (n >= 0 && FieldAt(static_cast<size_t>(n))->Kind() == VRML_KIND_EXPOSEDFIELD)
            return FieldAt(static_cast<size_t>(n));
    }
    return nullptr;
}

// Exact names only, and no field object is made. The pointer is meant for reading at once: for an
// unmade field it points at the type's default and will not follow a value set later.
const CVrmlValue* CVrmlNode::FieldValue(std::u16string_view name) const {
    int n = m_pType->FindField(name);
    return n >= 0 ? &ValueAt(static_cast<size_t>(n)) : nullptr;
}

HRESULT CVrmlNode::GetName(BSTR* name) {
    VRML_CHECK_FAIL(World(), "IVrmlNode", "GetName");
    if (!name) return E_POINTER;
    *name = SysAllocStringLen(m_strName.data(), static_cast<UINT>(m_strName.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVrmlNode::SetName(BSTR name) {
    VRML_CHECK_FAIL(World(), "IVrmlNode", "SetName");
    // Goes through SetNodeName, so the world hears of the new name for a node it keeps by name.
    SetNodeName(BstrToU16(name));
    return S_OK;
}

HRESULT CVrmlNode::GetTypeName(BSTR* type) {
    VRML_CHECK_FAIL(World(), "IVrmlNode", "GetTypeName");
    if (!type) return E_POINTER;
    *type = SysAllocStringLen(TypeName().data(), static_cast<UINT>(TypeName().size()));
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVrmlNode::GetFields(IVrmlFieldCollection** fields) {
    VRML_CHECK_FAIL(World(), "IVrmlNode", "GetFields");
    if (!fields) return E_POINTER;
    *fields = new CFieldCollection(this);
    return S_OK;
}

HRESULT CVrmlNode::GetBounds(VARIANT_BOOL flag, VARIANT* bounds6) {
    // Held in a local for the whole call, so that the world and its Spatial() object cannot go
    // away while the bounds are computed.
    auto w = World();
    VRML_CHECK_FAIL(w, "IVrmlNode", "GetBounds");
    if (!bounds6) return E_POINTER;
    if (!w || !w->Spatial()) return E_FAIL;
    return w->Spatial()->GetBounds(*this, flag, bounds6);
}

// Finds the engine's node behind a COM pointer; null for a null pointer, for an object without
// IVrmlNode and for another implementation of it. The reference taken here is dropped on return,
// so the result is good only while the caller holds the object.
CVrmlNode* VrmlNodeOf(IUnknown* p) {
    if (!p) return nullptr;
    ComPtr<IVrmlNode> pNode;
    if (FAILED(p->QueryInterface(IVrmlNode::iid, pNode.ReleaseAndGetVoidAddressOf())) || !pNode) return nullptr;
    return dynamic_cast<CVrmlNode*>(pNode.Get());
}

CVrmlField* VrmlFieldOf(IUnknown* p) {
    if (!p) return nullptr;
    ComPtr<IVrmlField> pField;
    if (FAILED(p->QueryInterface(IVrmlField::iid, pField.ReleaseAndGetVoidAddressOf())) || !pField) return nullptr;
    // CVrmlField is no COM interface but a base class beside it, so the cast goes across the
    // object and relies on its dynamic type.
    return dynamic_cast<CVrmlField*>(pField.Get());
}

// ---------------------------------------------------------------------------------------------

HRESULT CVrmlNodeArray::Count(LONG* count) {
    // The array holds its world weakly. Once the world is gone the check is skipped and the nodes
    // can still be read.
    VRML_CHECK_FAIL(m_pWorld.lock(), "IVrmlNodeArray", "Count");
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(m_vecNodes.size());
    return S_OK;
}

HRESULT CVrmlNodeArray::Item(LONG index, IVrmlNode** node) {
    VRML_CHECK_FAIL(m_pWorld.lock(), "IVrmlNodeArray", "Item");
    if (!node) return E_POINTER;
    *node = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_vecNodes.size()) return E_INVALIDARG;
    *node = m_vecNodes[static_cast<size_t>(index)].Get();
    (*node)->AddRef();
    return S_OK;
}

ComPtr<IVrmlNodeArray> VrmlMakeNodeArray(std::vector<ComPtr<CVrmlNode>> vecNodes) {
    std::weak_ptr<CVrmlWorld> pWorld;
    // The first node speaks for the whole array. An empty array, or one that starts with a null
    // node, has no world, and its calls then skip failure injection.
    if (!vecNodes.empty() && vecNodes.front()) pWorld = vecNodes.front()->World();
    ComPtr<IVrmlNodeArray> p;
    p.Attach(new CVrmlNodeArray(std::move(vecNodes), {}, pWorld));
    return p;
}
