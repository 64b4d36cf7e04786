// The engine object and its collections: root nodes, named nodes, the PROTO table.
#include "platform/vrml/VrmlEngine.h"

#include <algorithm>

#include "platform/vrml/VrmlInternal.h"
#include "platform/win/Files.h"
#include "platform/win/UserInterface.h"

namespace {

// The nodes that an IUnknown stands for: one node, or every node of an array.
HRESULT NodesOf(IUnknown* p, std::vector<ComPtr<CVrmlNode>>& out) {
    if (!p) return E_POINTER;
    if (CVrmlNode* pNode = VrmlNodeOf(p)) {
        out.emplace_back(pNode);
        return S_OK;
    }
    ComPtr<IVrmlNodeArray> pArray;
    if (FAILED(p->QueryInterface(IVrmlNodeArray::iid, pArray.ReleaseAndGetVoidAddressOf())) || !pArray)
        return E_INVALIDARG;
    // The engine's own array hands over its list in one copy; another implementation of the
    // interface is read item by item below.
    if (auto* pOurs = dynamic_cast<CVrmlNodeArray*>(pArray.Get())) {
        out = pOurs->Nodes();
        return S_OK;
    }
    LONG n = 0;
    HRESULT hr = pArray->Count(&n);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IVrmlNode> pItem;
        hr = pArray->Item(i, pItem.ReleaseAndGetAddressOf());
        // An error halfway leaves the earlier nodes in out. Add gathers into a local list and
        // returns on failure, so one bad item means that none are added.
        if (FAILED(hr)) return hr;
        CVrmlNode* pNode = VrmlNodeOf(pItem.Get());
        if (!pNode) return E_INVALIDARG;
        out.emplace_back(pNode);
    }
    return S_OK;
}

// Takes a name out of a VARIANT, following a by-reference one into a copy. Only a VT_BSTR counts
// and nothing is converted to text, which is how Item tells a name from an index.
bool NameOf(const VARIANT& in, std::u16string& name) {
    ComVariant v;
    if (FAILED(VariantCopyInd(&v, &in)) || v.vt != VT_BSTR) return false;
    name = BstrToU16(v.bstrVal);
    return true;
}

// One class serves both collections: m_bRoot chooses between the scene's root list and the named
// nodes. It keeps no list of its own, so a call sees the world as it is at that moment, and its
// shared pointer keeps the world object alive after the engine has gone.
class CNodeCollection : public ComObject<IVrmlNodeCollection> {
public:
    CNodeCollection(std::shared_ptr<CVrmlWorld> pWorld, bool bRoot) : m_pWorld(std::move(pWorld)), m_bRoot(bRoot) {}

    HRESULT Count(LONG* count) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlNodeCollection", "Count");
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_bRoot ? m_pWorld->RootNodes().size() : m_pWorld->NamedNodes().size());
        return S_OK;
    }
    HRESULT Add(IUnknown* nodeOrArray, VARIANT position) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlNodeCollection", "Add");
        bool bFront;
        // A bad position is refused for the named nodes too, although it has no further effect
        // there.
        if (!VrmlPositionIsFront(position, &bFront)) return E_INVALIDARG;
        std::vector<ComPtr<CVrmlNode>> vecNew;
        HRESULT hr = NodesOf(nodeOrArray, vecNew);
        if (FAILED(hr)) return hr;
        // True once the engine has been destroyed while a client still holds this collection;
        // nodes can no longer be added then.
        if (m_pWorld->IsShutdown()) return E_FAIL;
        if (!m_bRoot) {
            for (auto& p : vecNew) m_pWorld->RegisterNamed(p.Get());
            return S_OK;
        }
        auto& list = m_pWorld->MutableRootNodes();
        // The nodes go in as one block in their own order: with roots A, B and new nodes C, D, the
        // front gives C, D, A, B and the end gives A, B, C, D. A node that is already a root is
        // inserted again.
        list.insert(bFront ? list.begin() : list.end(), vecNew.begin(), vecNew.end());
        m_pWorld->NotifyChanged();
        return S_OK;
    }
    HRESULT Item(VARIANT index, IVrmlNode** node) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlNodeCollection", "Item");
        if (!node) return E_POINTER;
        *node = nullptr;
        CVrmlNode* p = nullptr;
        std::u16string name;
        // A string is taken as a name even when it is all digits: "2" looks for a node called 2,
        // not for the second node.
        if (NameOf(index, name)) {
            p = Find(name);
            if (!p) return E_FAIL;
        } else {
            ComVariant n;
            if (FAILED(VariantChangeType(&n, &index, 0, VT_I4))) return E_INVALIDARG;
            const auto& list = m_bRoot ? m_pWorld->RootNodes() : m_pWorld->NamedNodes();
            // Indexes count from 1: with three nodes, 1 to 3 are valid and 3 reads list[2]. Zero
            // has to be refused before the subtraction, which would otherwise give -1 and a huge
            // size_t.
            if (n.lVal < 1 || static_cast<size_t>(n.lVal) > list.size()) return E_INVALIDARG;
            p = list[static_cast<size_t>(n.lVal - 1)].Get();
        }
        *node = p;
        // p is borrowed from the world; the caller gets a reference of its own to release.
        p->AddRef();
        return S_OK;
    }
    HRESULT Remove(VARIANT name) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlNodeCollection", "Remove");
        std::u16string strName;
        if (!NameOf(name, strName)) return E_INVALIDARG;
        if (!m_bRoot) return m_pWorld->RemoveNamed(strName) ? S_OK : E_FAIL;  // the latest of the name
        auto& list = m_pWorld->MutableRootNodes();
        // Compares current names and takes the first match in list order; later roots of the same
        // name stay.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p->Name() == strName; });
        if (it == list.end()) return E_FAIL;
        // Keeps the node alive past the erase and the notification, so that dropping what may be
        // its last reference happens when the list is consistent again.
        ComPtr<CVrmlNode> gone = *it;
        list.erase(it);
        m_pWorld->NotifyChanged();
        return S_OK;
    }
    HRESULT RemoveAll() override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlNodeCollection", "RemoveAll");
        if (!m_bRoot) {
            m_pWorld->ClearNamed();
            return S_OK;
        }
        // The old roots live in this local until the return, so they are released only after the
        // list is empty and the change has been reported. The clear that follows makes the
        // moved-from vector certain to be empty.
        auto gone = std::move(m_pWorld->MutableRootNodes());
        m_pWorld->MutableRootNodes().clear();
        m_pWorld->NotifyChanged();
        return S_OK;
    }

private:
    // Gives a borrowed pointer, to which Item adds the reference. Among roots the first match in
    // list order wins, whereas the named nodes give the latest registered one.
    CVrmlNode* Find(const std::u16string& name) {
        if (!m_bRoot) return m_pWorld->FindNamed(name);
        for (const auto& p : m_pWorld->RootNodes())
            if (p->Name() == name) return p.Get();
        return nullptr;
    }

    std::shared_ptr<CVrmlWorld> m_pWorld;
    bool m_bRoot;
};

// A handle on one PROTO. It holds the declaration itself rather than its name, so CreateInstance
// needs no lookup in the table.
class CProto : public ComObject<IVrmlProto> {
public:
    CProto(std::shared_ptr<CVrmlWorld> pWorld, std::shared_ptr<CVrmlProtoDecl> pDecl)
        : m_pWorld(std::move(pWorld)), m_pDecl(std::move(pDecl)) {}
    HRESULT CreateInstance(IVrmlNode** instance) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlProto", "CreateInstance");
        if (!instance) return E_POINTER;
        *instance = nullptr;
        ComPtr<CVrmlNode> p = m_pWorld->CreateProtoInstance(m_pDecl);
        if (!p) return E_FAIL;
        *instance = p.Detach();
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlProto", "GetName");
        if (!name) return E_POINTER;
        *name = SysAllocStringLen(m_pDecl->strName.data(), static_cast<UINT>(m_pDecl->strName.size()));
        return S_OK;
    }

private:
    std::shared_ptr<CVrmlWorld> m_pWorld;
    std::shared_ptr<CVrmlProtoDecl> m_pDecl;
};

// A view of the world's PROTO table without entries of its own, so objects from separate
// GetProtoTable calls show the same declarations.
class CProtoTable : public ComObject<IVrmlProtoTable> {
public:
    explicit CProtoTable(std::shared_ptr<CVrmlWorld> pWorld) : m_pWorld(std::move(pWorld)) {}
    HRESULT Find(VARIANT name, IVrmlProto** proto) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlProtoTable", "Find");
        if (!proto) return E_POINTER;
        *proto = nullptr;
        std::u16string strName;
        if (!NameOf(name, strName)) return E_INVALIDARG;
        auto pDecl = m_pWorld->FindProto(strName);
        // Each successful call makes a new CProto, so two finds of one name give different objects
        // over a shared declaration.
        if (!pDecl) return E_FAIL;
        *proto = new CProto(m_pWorld, pDecl);
        return S_OK;
    }
    HRESULT Add(IVrmlNodeArray* nodes) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlProtoTable", "Add");
        // The declarations travel in the engine's own array class and IVrmlNodeArray has no member
        // for them, hence the cast. A null pointer or a foreign array ends in the same E_FAIL as
        // an array without PROTOs.
        auto* p = dynamic_cast<CVrmlNodeArray*>(nodes);
        if (!p || p->Protos().empty()) return E_FAIL;
        for (const auto& d : p->Protos()) m_pWorld->AddProto(d);
        return S_OK;
    }

private:
    std::shared_ptr<CVrmlWorld> m_pWorld;
};

// A thin front over CVrmlWorld. Nodes, routes, PROTOs and the clock are the world's own; picking,
// viewpoints and services go to its spatial part, and the members that need it test for it first.
// Without one they answer E_NOTIMPL, except QueryService (E_NOINTERFACE) and GetPickPoint
// (E_FAIL).
class CVrmlEngine : public ComObject<IVrmlEngine, IServiceProvider> {
public:
    // The spatial part is built on a reference to the world, so the world must exist first.
    CVrmlEngine() : m_pWorld(CVrmlWorld::Create()) { m_pWorld->SetSpatial(CreateVrmlSpatial(*m_pWorld)); }

    CVrmlWorld& World() { return *m_pWorld; }

    // IDispatch: the engine is used through its vtable only.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        // GetTypeInfoCount reports 0, so no index can be valid.
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // IServiceProvider
    HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppv) override {
        VRML_CHECK_FAIL(m_pWorld, "IServiceProvider", "QueryService");
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!m_pWorld->Spatial()) return E_NOINTERFACE;
        return m_pWorld->Spatial()->QueryService(guidService, riid, ppv);
    }

    // IVrmlEngine
    HRESULT GetNamedNodes(IVrmlNodeCollection** nodes) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetNamedNodes");
        if (!nodes) return E_POINTER;
        *nodes = new CNodeCollection(m_pWorld, false);
        return S_OK;
    }
    HRESULT GetRootNodes(IVrmlNodeCollection** nodes) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetRootNodes");
        if (!nodes) return E_POINTER;
        *nodes = new CNodeCollection(m_pWorld, true);
        return S_OK;
    }
    HRESULT CreateNode(BSTR type, BSTR name, IVrmlNode** node) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "CreateNode");
        if (!node) return E_POINTER;
        *node = nullptr;
        ComPtr<CVrmlNode> p = m_pWorld->CreateStandardNode(BstrToU16(type));
        if (!p) return E_FAIL;
        p->SetNodeName(BstrToU16(name));
        *node = p.Detach();
        return S_OK;
    }
    HRESULT CreateVrmlFromString(BSTR text, IVrmlNodeArray** nodes) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "CreateVrmlFromString");
        if (!nodes) return E_POINTER;
        *nodes = nullptr;
        // The parser reads UTF-8 bytes, so strings are converted to share ParseToArray with files
        // and streams. The converted text is a local because ParseToArray takes only a view of it.
        std::string utf8 = U16ToUtf8(BstrToU16(text));
        return ParseToArray(utf8, nodes);
    }
    HRESULT AddRoute(IVrmlNode* from, BSTR eventOut, IVrmlNode* to, BSTR eventIn) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "AddRoute");
        CVrmlNode* pFrom = VrmlNodeOf(from);
        CVrmlNode* pTo = VrmlNodeOf(to);
        if (!pFrom || !pTo) return E_INVALIDARG;
        CVrmlField* pOut = pFrom->FindEventOut(BstrToU16(eventOut));
        CVrmlField* pIn = pTo->FindEventIn(BstrToU16(eventIn));
        // An end that cannot be found is an error here, while a ROUTE statement inside a text is
        // merely dropped.
        if (!pOut || !pIn) return E_INVALIDARG;
        return m_pWorld->AddRoute(*pOut, *pIn);
    }
    HRESULT Pick(LONG x, LONG y, IVrmlNodeArray** hits) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "Pick");
        if (!hits) return E_POINTER;
        *hits = nullptr;
        return m_pWorld->Spatial() ? m_pWorld->Spatial()->Pick(x, y, hits) : E_NOTIMPL;
    }
    HRESULT GetPickPoint(VARIANT* xyz) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetPickPoint");
        if (!xyz) return E_POINTER;
        return m_pWorld->Spatial() ? m_pWorld->Spatial()->GetPickPoint(xyz) : E_FAIL;
    }
    HRESULT SetRedraw(LONG on) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "SetRedraw");
        m_pWorld->SetRedrawState(on);
        return S_OK;
    }
    HRESULT CreateVrmlFromUrl(BSTR url, ICreateVrmlFromUrlCallback* callback) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "CreateVrmlFromUrl");
        // The callback is the only way the nodes get out, so without one the file is not even
        // read.
        if (!callback) return E_POINTER;
        std::u16string path = BstrToU16(url);
        if (path.starts_with(u"file://")) path.erase(0, 7);
        auto bytes = ReadFileBytes(path, VRML_MAX_TEXT);  // read whole and closed again before parsing
        if (!bytes) {
            // The shift turns bytes into MiB: a limit of 1 GiB is shown as 1024.
            const std::string strWhy =
                "the file cannot be read (or is larger than " + std::to_string(VRML_MAX_TEXT >> 20) + " MiB)";
            // The parser is never reached on this path, so the reason is recorded here, in the
            // place where parse failures leave theirs.
            m_pWorld->SetLastParseError(strWhy);
            OutputDebugString(u"VRML: " + path + u": " + Utf8ToU16(strWhy) + u"\n");
            return E_FAIL;
        }
        ComPtr<IVrmlNodeArray> pArray;
        // The path goes along so that relative urls inside the text can be resolved against this
        // file; strings and streams pass none.
        HRESULT hr = ParseToArray(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                  pArray.ReleaseAndGetAddressOf(), path);
        if (FAILED(hr)) return hr;
        // Runs before this method returns and passes the url as the caller gave it, not the
        // stripped path. pArray drops its reference afterwards, so a callback that wants to keep
        // the array must add its own. The callback's result is not looked at: S_OK means that the
        // file was loaded.
        callback->OnCreate(url, static_cast<IVrmlEngine*>(this), pArray.Get(), 0);
        return S_OK;
    }
    HRESULT RegisterNode(IVrmlNode* node) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "RegisterNode");
        CVrmlNode* p = VrmlNodeOf(node);
        if (!p) return E_INVALIDARG;
        m_pWorld->RegisterNamed(p);
        return S_OK;
    }
    HRESULT Commit() override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "Commit");
        m_pWorld->CountCommit();
        return S_OK;
    }
    HRESULT BindViewpoint(VARIANT bind) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "BindViewpoint");
        return m_pWorld->Spatial() ? m_pWorld->Spatial()->BindViewpoint(bind) : E_NOTIMPL;
    }
    HRESULT GetViewpoint(VARIANT* viewpoint) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetViewpoint");
        if (!viewpoint) return E_POINTER;
        return m_pWorld->Spatial() ? m_pWorld->Spatial()->GetViewpoint(viewpoint) : E_NOTIMPL;
    }
    HRESULT Redraw() override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "Redraw");
        m_pWorld->CountRedraw();
        return S_OK;
    }
    HRESULT RayPick(VARIANT from, VARIANT direction, VARIANT* hitPoint) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "RayPick");
        return m_pWorld->Spatial() ? m_pWorld->Spatial()->RayPick(from, direction, hitPoint) : E_NOTIMPL;
    }
    HRESULT CreateVrmlFromStream(IStream* stream, IVrmlNodeArray** nodes) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "CreateVrmlFromStream");
        if (!stream || !nodes) return E_POINTER;
        *nodes = nullptr;
        // Reads from the beginning wherever the caller left the stream. The result is ignored, so
        // a stream that cannot seek is read from where it stands.
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        std::string bytes;
        char buf[65536];
        for (;;) {
            ULONG nRead = 0;
            HRESULT hr = stream->Read(buf, sizeof(buf), &nRead);
            if (FAILED(hr)) return hr;
            bytes.append(buf, nRead);
            // Testing after each block bounds the memory: at most one block of 64 KiB is gathered
            // beyond the limit.
            if (bytes.size() > VRML_MAX_TEXT) return ParseToArray(bytes, nodes);  // refused with its reason
            // A short block ends the text: 70000 bytes come as 65536 and then 4464. A text of
            // exactly 65536 bytes can take one more Read, which brings nothing and ends the loop.
            if (hr == S_FALSE || nRead < sizeof(buf)) break;
        }
        return ParseToArray(bytes, nodes);
    }
    HRESULT GetProtoTable(IVrmlProtoTable** table) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetProtoTable");
        if (!table) return E_POINTER;
        *table = new CProtoTable(m_pWorld);
        return S_OK;
    }
    HRESULT CreateProtoFromString(BSTR text) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "CreateProtoFromString");
        CVrmlParseResult result;
        HRESULT hr = VrmlParseText(*m_pWorld, U16ToUtf8(BstrToU16(text)), result);
        if (FAILED(hr)) return hr;
        // Only the PROTOs are used. Nodes in the text are dropped with the result, and their DEF
        // names are not registered.
        if (result.vecProtos.empty()) return E_FAIL;
        for (const auto& d : result.vecProtos) m_pWorld->AddProto(d);
        return S_OK;
    }
    HRESULT GetRayPickNodes(IVrmlNodeArray** hits) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetRayPickNodes");
        if (!hits) return E_POINTER;
        *hits = nullptr;
        return m_pWorld->Spatial() ? m_pWorld->Spatial()->GetRayPickNodes(hits) : E_NOTIMPL;
    }
    HRESULT GetTime(DOUBLE* seconds) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetTime");
        if (!seconds) return E_POINTER;
        *seconds = m_pWorld->Time();
        return S_OK;
    }
    HRESULT GetViewpointObject(VARIANT viewpoint, IVrmlViewpoint** object) override {
        VRML_CHECK_FAIL(m_pWorld, "IVrmlEngine", "GetViewpointObject");
        if (!object) return E_POINTER;
        *object = nullptr;
        return m_pWorld->Spatial() ? m_pWorld->Spatial()->GetViewpointObject(viewpoint, object) : E_NOTIMPL;
    }

    // Parses a text into a new node array; its DEF names become named nodes.
    HRESULT ParseToArray(std::string_view bytes, IVrmlNodeArray** nodes, const std::u16string& strPath = {}) {
        CVrmlParseResult result;
        // On failure nodes is not written, so callers that pass on their own out parameter set it
        // to null first. They also make sure that it is not a null pointer.
        HRESULT hr = VrmlParseText(*m_pWorld, bytes, result, strPath);
        if (FAILED(hr)) return hr;
        // Done only after the whole text has parsed, so a failed text leaves the named nodes
        // unchanged.
        for (const auto& p : result.vecNamed) m_pWorld->RegisterNamed(p.Get());
        // An empty text has neither nodes nor PROTOs and gets no placeholder.
        if (result.vecNodes.empty() && !result.vecProtos.empty()) {
            // A file of PROTOs only: one placeholder that lists them.
            ComPtr<CVrmlNode> pInfo = m_pWorld->CreateStandardNode(u"WorldInfo");
            std::vector<std::u16string> vecNames;
            for (const auto& d : result.vecProtos) vecNames.push_back(d->strName);
            // For PROTOs A and B the value becomes the strings "A" and "B". This relies on field 0
            // of WorldInfo being its info list, and the names must be gathered before vecProtos is
            // moved into the array below.
            pInfo->FieldAt(0)->MutableValue() = CVrmlValue::Make(VRML_TYPE_MFSTRING, std::move(vecNames));
            result.vecNodes.push_back(pInfo);
        }
        *nodes = new CVrmlNodeArray(std::move(result.vecNodes), std::move(result.vecProtos), m_pWorld);
        return S_OK;
    }

protected:
    // Collections, PROTO handles and tables may still share the world, so it is told to shut down
    // rather than left to end with its last reference. CNodeCollection::Add tests for this state.
    ~CVrmlEngine() override { m_pWorld->Shutdown(); }

private:
    std::shared_ptr<CVrmlWorld> m_pWorld;
};

}  // namespace

ComPtr<IVrmlEngine> CreateVrmlEngine() {
    ComPtr<IVrmlEngine> p;
    // A new object already carries its first reference, as the out parameters above also rely on.
    // Attach takes that one over; an assignment would add a second that nobody releases.
    p.Attach(new CVrmlEngine());
    return p;
}

// Accepts any interface pointer of the engine object; an object of another class gives null. The
// world is borrowed: p lets go of its reference on return, so the caller must keep the engine
// alive while using it.
CVrmlWorld* VrmlWorldOf(IUnknown* pEngine) {
    if (!pEngine) return nullptr;
    ComPtr<IVrmlEngine> p;
    if (FAILED(pEngine->QueryInterface(IVrmlEngine::iid, p.ReleaseAndGetVoidAddressOf())) || !p) return nullptr;
    auto* pOurs = dynamic_cast<CVrmlEngine*>(p.Get());
    return pOurs ? &pOurs->World() : nullptr;
}
