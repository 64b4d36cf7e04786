/*
 * Builds and edits a VRML scene through the engine's COM interfaces: it makes nodes from PROTOs,
 * names them, hangs them in site nodes and puts sites in the root collection. SetEngine has to run
 * first, since it fetches the root collection and PROTO table that the other methods read; until
 * then they return empty or failing results. A new object passes through FindProto,
 * CreateInstance, NameNode and AttachToSite, which records the relation on both sides: in the
 * site's child list and in the child's own link field. The name counter is shared by all nodes
 * made here and only moves on between SetEngine calls.
 */
#include "scene/SceneManage.h"

#include "platform/win/Numbers.h"
#include "scene/VrmlFieldHelper.h"

namespace {

// Matches strPart anywhere in the type name. A false return has two meanings that *phr tells
// apart: a failed code means the name could not be read, a succeeded one that the node has another
// type.
bool HasType(IVrmlNode* pNode, std::u16string_view strPart, HRESULT* phr) {
    ComBstr bstrType;
    *phr = pNode->GetTypeName(bstrType.GetAddress());
    return SUCCEEDED(*phr) && bstrType.Str().find(strPart) != std::u16string::npos;
}

// The field through which a child names its site: "_object_site_", or "_parent_site_" for a
// child that is itself a site.
ComPtr<IVrmlField> SiteLinkField(IVrmlNode* pChild) {
    // The order matters for nodes that have both fields: "_object_site_" wins, and "_parent_site_"
    // is the fallback.
    if (ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pChild, MODEL_FIELD_SITE)) return pField;
    return g_FieldHelper.GetField(pChild, SITE_FIELD_PARENT);
}

bool CollectionHolds(IVrmlNodeCollection* pCollection, const std::u16string& strName) {
    if (!pCollection) return false;
    ComVariant varName(strName);
    ComPtr<IVrmlNode> pFound;
    // Success alone is not taken as a hit; the collection must also have handed back a node.
    return SUCCEEDED(pCollection->Item(varName, pFound.ReleaseAndGetAddressOf())) && pFound;
}

}  // namespace

CSceneManage::CSceneManage() {
    pCreateCallback.Attach(new CCreateVrmlFromUrl());
    // Missing components leave their pointers empty: loading and export then fail quietly.
    CoCreateInstance(CLSID_ModelCipher, nullptr, CLSCTX_ALL, IModelCipher::iid, pCipher.ReleaseAndGetVoidAddressOf());
    CoCreateInstance(CLSID_SceneWriter, nullptr, CLSCTX_INPROC_SERVER, ISceneWriter::iid,
                     pWriter.ReleaseAndGetVoidAddressOf());
}

CSceneManage::~CSceneManage() {
    pCreateCallback.Reset();
    pWriter.Reset();
    pCipher.Reset();
    // The table and the root collection came from the engine, so they are released before the
    // manager's hold on the engine.
    pProtoTable.Reset();
    pRootNodes.Reset();
    pEngine.Reset();
}

void CSceneManage::SetEngine(IVrmlEngine* pNewEngine) {
    pEngine = pNewEngine;
    if (!pEngine) return;
    pRootNodes.Reset();
    pEngine->GetRootNodes(pRootNodes.ReleaseAndGetAddressOf());
    pProtoTable.Reset();
    pEngine->GetProtoTable(pProtoTable.ReleaseAndGetAddressOf());
    // Numbering starts from the nodes already named: with 5 of them, the first generated name
    // tried is "Node6".
    nNodeCounter = GetNamedNodeCount();
}

int CSceneManage::GetNamedNodeCount() {
    if (!pEngine) return 0;
    ComPtr<IVrmlNodeCollection> pNamed;
    if (FAILED(pEngine->GetNamedNodes(pNamed.ReleaseAndGetAddressOf())) || !pNamed) return 0;
    LONG nCount = 0;
    // Every failure counts as 0, which NextNodeName treats as "no starting number yet".
    if (FAILED(pNamed->Count(&nCount)) || nCount < 0) return 0;
    return nCount;
}

// Looks among the named nodes first, then in the root collection. Without an engine no name is
// taken, so the loop in NextNodeName ends at once.
bool CSceneManage::IsNameTaken(const std::u16string& strName) {
    if (!pEngine) return false;
    ComPtr<IVrmlNodeCollection> pNamed;
    if (SUCCEEDED(pEngine->GetNamedNodes(pNamed.ReleaseAndGetAddressOf())) && CollectionHolds(pNamed, strName))
        return true;
    return CollectionHolds(pRootNodes, strName);
}

void CSceneManage::NextNodeName(BSTR* pbstrName) {
    if (nNodeCounter != 0) {
        ++nNodeCounter;
    } else {
        // The counter is 0 when no engine was set or the scene had no named nodes, so it is
        // counted again. If 3 nodes have been named since, "Node3" is tried first; if still none,
        // "Node1".
        nNodeCounter = GetNamedNodeCount();
        if (nNodeCounter == 0) nNodeCounter = 1;
    }
    std::u16string strName = u"Node" + FormatInt(nNodeCounter);
    // The other manager on this engine counts on its own: its names are passed over.
    while (IsNameTaken(strName)) strName = u"Node" + FormatInt(++nNodeCounter);
    // The number is used up even if the caller wants no string. Otherwise *pbstrName must be null
    // or a valid BSTR, because it is freed next.
    if (!pbstrName) return;
    SysFreeString(*pbstrName);
    *pbstrName = SysAllocStringLen(strName.data(), static_cast<UINT>(strName.size()));
}

bool CSceneManage::NameNode(IVrmlNode* pNode) {
    if (!pNode) return false;
    ComBstr bstrName;
    NextNodeName(bstrName.GetAddress());
    return SUCCEEDED(pNode->SetName(bstrName));
}

ComPtr<IVrmlProto> CSceneManage::FindProto(std::u16string_view strName) {
    if (!pProtoTable) return nullptr;
    ComVariant varName{std::u16string(strName)};
    ComPtr<IVrmlProto> pProto;
    if (FAILED(pProtoTable->Find(varName, pProto.ReleaseAndGetAddressOf()))) return nullptr;
    return pProto;
}

// Gives a named site that is not yet in the scene: the caller adds it to the root. A parent is
// only written into the new site's "_parent_site_"; the parent's "children" list is not changed
// here.
ComPtr<IVrmlNode> CSceneManage::CreateSite(IVrmlNode* pParentSite, const OLECHAR* pszObjectName) {
    ComPtr<IVrmlProto> pProto = FindProto(SITE_PROTO_NAME);
    if (!pProto) return nullptr;
    ComPtr<IVrmlNode> pSite;
    if (FAILED(pProto->CreateInstance(pSite.ReleaseAndGetAddressOf())) || !pSite) return nullptr;
    NameNode(pSite);
    if (pszObjectName) {
        if (auto pName = g_FieldHelper.GetField(pSite, SITE_FIELD_OBJECT_NAME).As<IVrmlSFString>())
            pName->Set(ComBstr(pszObjectName));
    }
    if (pParentSite) {
        if (auto pParent = g_FieldHelper.GetField(pSite, SITE_FIELD_PARENT).As<IVrmlSFNode>())
            pParent->Set(pParentSite);
    }
    return pSite;
}

HRESULT CSceneManage::AttachToSite(IVrmlNode* pSite, IVrmlNode* pChild, int bAppend) {
    if (!pSite || !pChild) return E_FAIL;
    HRESULT hr = S_OK;
    // For a node of another type this returns GetTypeName's own result, and neither the list nor
    // the link is touched.
    if (!HasType(pSite, SITE_PROTO_NAME, &hr)) return hr;
    if (ComPtr<IVrmlField> pChildren = g_FieldHelper.GetField(pSite, SITE_FIELD_CHILDREN)) {
        ComPtr<IVrmlMFNode> pList;
        hr = pChildren.As(&pList);
        // The flag and the position code run opposite ways: non-zero bAppend gives code 0
        // (append), zero gives code 1 (front).
        if (SUCCEEDED(hr) && pList) hr = pList->Add(pChild, VrmlPosition(bAppend ? 0 : 1));
    }
    SetSiteLink(pSite, pChild);
    return hr;
}

HRESULT CSceneManage::SetSiteLink(IVrmlNode* pSite, IVrmlNode* pChild) {
    ComPtr<IVrmlField> pField = SiteLinkField(pChild);
    if (!pField) return E_FAIL;
    ComPtr<IVrmlSFNode> pLink;
    HRESULT hr = pField.As(&pLink);
    if (FAILED(hr)) return hr;
    if (!pLink) return E_FAIL;
    return pLink->Set(pSite);
}

void CSceneManage::GetSiteLink(IVrmlNode* pNode, ComPtr<IVrmlNode>* ppSite) {
    if (!ppSite) return;
    ComPtr<IVrmlField> pField = SiteLinkField(pNode);
    if (!pField) return;
    ComPtr<IVrmlSFNode> pLink = pField.As<IVrmlSFNode>();
    if (!pLink) return;
    // The caller's old node is let go only once the typed link field is in hand, so a node without
    // such a field leaves *ppSite as it was.
    ppSite->Reset();
    pLink->Get(ppSite->ReleaseAndGetAddressOf());
}

HRESULT CSceneManage::AddToRoot(IVrmlNode* pNode) {
    // As an HRESULT, -1 is negative, so FAILED() catches it like any other error.
    if (!pNode || !pRootNodes) return -1;
    return pRootNodes->Add(pNode, VrmlPosition(0));
}

void CSceneManage::RemoveFromRoot(VARIANT varName) {
    ComVariant varOwned;
    // Passing a VARIANT by value copies only the struct, so a string inside is still the caller's.
    // Attach takes it over and varOwned frees it on return; the caller must not clear its VARIANT
    // again.
    varOwned.Attach(&varName);
    RemoveFromRoot(varOwned);
}

void CSceneManage::RemoveFromRoot(const ComVariant& varName) {
    if (pRootNodes) pRootNodes->Remove(varName);
}

HRESULT CSceneManage::FindObjectNode(IVrmlNodeArray* pNodes, BSTR* pbstrObjectName, BSTR* pbstrDefName) {
    if (!pNodes) return E_FAIL;
    LONG nCount = 0;
    if (FAILED(pNodes->Count(&nCount))) return E_FAIL;
    ComBstr bstrScratch;
    // Reading the object name is also the test for a match, so it needs somewhere to go even when
    // the caller does not want it.
    BSTR* pbstrObject = pbstrObjectName ? pbstrObjectName : bstrScratch.GetAddress();
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pNode;
        if (FAILED(pNodes->Item(i, pNode.ReleaseAndGetAddressOf())) || !pNode) continue;
        // Nodes without a readable "_object_name_" are passed over; the first one that has it ends
        // the search.
        if (FAILED(g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, pbstrObject, 1))) continue;
        if (pbstrDefName) {
            ComBstr bstrDef;
            pNode->GetName(bstrDef.GetAddress());
            SysFreeString(*pbstrDefName);
            *pbstrDefName = bstrDef.Detach();
        }
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CSceneManage::CreateStockProto(int nStockProto, ComPtr<IVrmlNode>* ppNode, BSTR* pbstrSiteName,
                                       const OLECHAR* pszObjectName, int bInSite) {
    if (nStockProto < 0 || nStockProto >= STOCKPROTO_COUNT) return -1;
    ComPtr<IVrmlNode> pSite = CreateSite(nullptr, pszObjectName);
    if (!pSite) return E_FAIL;
    if (pbstrSiteName) {
        ComBstr bstrSite;
        pSite->GetName(bstrSite.GetAddress());
        SysFreeString(*pbstrSiteName);
        *pbstrSiteName = bstrSite.Detach();
    }
    ComPtr<IVrmlProto> pProto = FindProto(STOCKPROTO_NAMES[static_cast<std::size_t>(nStockProto)]);
    if (!pProto) return E_FAIL;
    ComPtr<IVrmlNode> pInstance;
    HRESULT hr = pProto->CreateInstance(pInstance.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!pInstance) return E_FAIL;
    // The site enters the root only after the instance exists, so a failed CreateInstance leaves
    // no empty site in the scene.
    if (!bInSite) AddToRoot(pSite);
    NameNode(pInstance);
    hr = AttachToSite(pSite, pInstance, 1);
    // With bInSite the caller gets the site, which is not in the root and is still to be placed;
    // without it, the instance, whose site is already in the root.
    if (ppNode) *ppNode = bInSite ? pSite : pInstance;
    return hr;
}

bool CSceneManage::ExportScene(const std::u16string& strPath) {
    if (!pWriter || !pEngine) return false;
    bool bWritten = false;
    if (SUCCEEDED(pWriter->Open(pEngine, ComBstr(strPath), 1)))
        bWritten = SUCCEEDED(pWriter->Write(pEngine, ComBstr(u"")));
    // Close runs whether or not Open or Write succeeded; the result is true only when both did.
    pWriter->Close();
    return bWritten;
}

ComPtr<IVrmlField> CSceneManage::GetField(IVrmlNode* pNode, std::u16string_view strName) {
    return g_FieldHelper.GetField(pNode, strName);
}
