/*
 * Prepares a VRML scene for drawing wires and puts routing back to idle. Init supplies what the
 * rest needs: it stores the engine, registers the three line prototypes, adds the helper plane in
 * mode 25 and fills vecTrunking, whose emptiness decides bWiringAllowed. The trunking search walks
 * from the root nodes down through their children fields and tests names on the way. EndRouting
 * clears the routing state kept in the object, so that no pointer to a line outlives the list that
 * holds it.
 */
#include "wiring/ConnectionManage.h"

#include "platform/win/UserInterface.h"
#include "scene/VrmlFieldHelper.h"

const std::array<std::u16string, 2> g_strOpenTrunkingTip = {u"请打开线槽（快捷键X）！",
                                                            u"Please Open The Trunking(hot key 'X')"};

namespace {

constexpr int kModeOperateWired = 25;  // the start-up mode that gets the helper plane

// One body under the three prototype names: an extrusion whose spine and scale follow the
// instance's "spine" and "scale", of cross-section radius 0.1.
std::u16string LineProtoText(const std::u16string& strName) {
    // A ROUTE carries only events, and the values an instance starts with send none. So the script
    // reads them from the Adapter node in initialize and sends them on to the Extrusion, which
    // would otherwise keep the zero-length spine given here. The cross-section goes round in steps
    // of 22.5 degrees and ends where it began, which closes the outline. For example, .0707107
    // squared and doubled gives 0.01, the square of the radius 0.1.
    return u"PROTO " + strName +
           u" [\n"
           u"  exposedField SFColor col 0.5 0.5 0.5\n"
           u"  exposedField MFNode childrenNode []\n"
           u"  eventIn MFVec3f set_spine\n"
           u"  eventIn MFVec2f set_scale\n"
           u"  exposedField MFVec2f scale [1 1, 1 1]\n"
           u"  exposedField MFVec3f spine [0 0 0, 0 0 0]\n"
           u"] {\n"
           u"  PROTO Adapter [\n"
           u"    exposedField MFVec2f scale []\n"
           u"    exposedField MFVec3f spine []\n"
           u"  ] { }\n"
           u"  Group {\n"
           u"    children [\n"
           u"      DEF adt Adapter { scale IS scale spine IS spine }\n"
           u"      Shape {\n"
           u"        geometry DEF ext Extrusion {\n"
           u"          crossSection [ .1 0, .092388 -.0382683, .0707107 -.0707107, .0382683 -.092388, 0 -.1,\n"
           u"                         -.0382683 -.092388, -.0707107 -.0707107, -.092388 -.0382683, -.1 0,\n"
           u"                         -.092388 .0382683, -.0707107 .0707107, -.0382683 .092388, 0 .1,\n"
           u"                         .0382683 .092388, .0707107 .0707107, .092388 .0382683, .1 0 ]\n"
           u"          creaseAngle 0.7\n"
           u"          set_scale IS set_scale\n"
           u"          set_spine IS set_spine\n"
           u"          scale [ 0.01 0.01, 0.01 0.01 ]\n"
           u"          spine [ 0 0 0, 0 0 0 ]\n"
           u"        }\n"
           u"        appearance Appearance { material Material { diffuseColor IS col } }\n"
           u"      }\n"
           u"      Group { children IS childrenNode }\n"
           u"    ]\n"
           u"  }\n"
           u"  ROUTE adt.scale TO ext.set_scale\n"
           u"  ROUTE adt.spine TO ext.set_spine\n"
           u"  DEF sc Script {\n"
           u"    field SFNode node USE adt\n"
           u"    eventOut MFVec2f scale\n"
           u"    eventOut MFVec3f spine\n"
           u"    url \"javascript:\n"
           u"      function initialize() {\n"
           u"        for (i = 0; i < node.scale.length; i++) scale[i] = node.scale[i];\n"
           u"        for (i = 0; i < node.spine.length; i++) spine[i] = node.spine[i];\n"
           u"      }\"\n"
           u"  }\n"
           u"  ROUTE sc.scale TO ext.set_scale\n"
           u"  ROUTE sc.spine TO ext.set_spine\n"
           u"}\n";
}

// The cross-section is a single edge 8 units long and the spine runs from y 2 down to y -5, so the
// extrusion is a flat sheet of 8 by 7 without thickness.
constexpr const char16_t* kHelperPlaneText =
    u"DEF Plane Shape {\n"
    u"  appearance Appearance { material Material { transparency 0.9 } }\n"
    u"  geometry Extrusion { crossSection [ -4 0, 4 0 ] scale [ 1 1 ] spine [ 0 2 0, 0 -5 0 ] }\n"
    u"}\n";

// Declares one prototype and fetches it from the table.
HRESULT RegisterLineProto(IVrmlEngine* pEngine, const std::u16string& strName, ComPtr<IVrmlProto>* ppProto) {
    // The declaration has to be parsed before the table can hold the name, so the lookup comes
    // second.
    HRESULT hr = pEngine->CreateProtoFromString(ComBstr(LineProtoText(strName)));
    if (FAILED(hr)) return hr;
    ComPtr<IVrmlProtoTable> pTable;
    if (FAILED(hr = pEngine->GetProtoTable(pTable.ReleaseAndGetAddressOf()))) return hr;
    // Success with a null table becomes E_FAIL, so the caller does not take it for a found
    // prototype.
    if (!pTable) return E_FAIL;
    return pTable->Find(ComVariant(strName), ppProto->ReleaseAndGetAddressOf());
}

}  // namespace

CConnectionManage::CConnectionManage() = default;

CConnectionManage::~CConnectionManage() = default;

bool CConnectionManage::Init(IVrmlEngine* pNewEngine, HWND hWnd, bool bChinese, int nNewMode) {
    if (!pNewEngine) return false;
    if (pEngine.Get() != pNewEngine) pEngine = pNewEngine;
    nMode = nNewMode;
    if (!bChinese) nLanguage = 1;
    if (nMode == kModeOperateWired) CreateHelperPlane(pEngine);
    // The result is not checked, so Init goes on to the trunking search even when a prototype
    // could not be registered.
    CreateLineProtos(pEngine, &pWireLineProto, &pAirLineProto, &pLiquidLineProto);
    hHostWnd = hWnd;
    bool bFound = FindNodesByNameFragment(pEngine, vecTrunking, TRUNKING_MARK);
    // Taken from the list and not from bFound: a search that could not run adds nothing to
    // vecTrunking, so an empty list still allows wiring while Init returns false.
    bWiringAllowed = vecTrunking.empty();
    return bFound;
}

void CConnectionManage::EndRouting() {
    // While idle, pCurNode is the selected line and p3SavedColor its old colour. While drawing,
    // pCurNode is the new line and the saved colour does not belong to it. The test therefore has
    // to come before the state and the node are reset.
    if (nLineState == LINESTATE_IDLE && pCurNode) SetLineColor(pCurNode, p3SavedColor);
    nLineState = LINESTATE_IDLE;
    pCurNode.Reset();
    pCurLine = nullptr;
    bCornerMode = false;
    bSnapZ = false;
}

void CConnectionManage::ShowTrunkingTip() { ShowTableMessage(hHostWnd, g_strOpenTrunkingTip, nLanguage); }

int CreateLineProtos(IVrmlEngine* pEngine, ComPtr<IVrmlProto>* ppWire, ComPtr<IVrmlProto>* ppAir,
                     ComPtr<IVrmlProto>* ppLiquid) {
    // Each output must be empty on entry, so a prototype already held is not overwritten. A
    // failure part way returns at once and leaves the outputs filled before it as they are.
    if (!pEngine || !ppWire || !ppAir || !ppLiquid || *ppWire || *ppAir || *ppLiquid) return 1;
    HRESULT hr = RegisterLineProto(pEngine, u"WireLine", ppWire);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = RegisterLineProto(pEngine, u"AirLine", ppAir))) return hr;
    if (FAILED(hr = RegisterLineProto(pEngine, u"LiquidLine", ppLiquid))) return hr;
    return 0;
}

int CreateHelperPlane(IVrmlEngine* pEngine) {
    if (!pEngine) return 1;
    ComPtr<IVrmlNodeArray> pNodes;
    if (FAILED(pEngine->CreateVrmlFromString(ComBstr(kHelperPlaneText), pNodes.ReleaseAndGetAddressOf())) || !pNodes)
        return 1;
    ComPtr<IVrmlNodeCollection> pRoot;
    if (FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return 1;
    return SUCCEEDED(pRoot->Add(pNodes, VrmlPosition(0))) ? 0 : 1;
}

bool FindNodesByNameFragment(IVrmlEngine* pEngine, std::vector<ComPtr<IVrmlNode>>& vecNodes,
                             std::u16string_view strText) {
    if (!pEngine) return false;
    ComPtr<IVrmlNodeCollection> pRoot;
    if (FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return false;
    LONG nCount = 0;
    // A single root node is also the last one, which is not searched, so the result is false. With
    // three root nodes the loop visits positions 1 and 2.
    if (FAILED(pRoot->Count(&nCount)) || nCount == 1) return false;
    // The root node at position count is not searched.
    for (LONG i = 1; i <= nCount - 1; ++i) {
        ComPtr<IVrmlNode> pNode;
        if (SUCCEEDED(pRoot->Item(ComVariant(static_cast<int>(i)), pNode.ReleaseAndGetAddressOf())) && pNode)
            FindNodesInChildren(pNode, vecNodes, strText);
    }
    return true;
}

// Depth-first: the node is tested before its children, so a parent stands before its descendants
// in vecNodes. A node without a readable children field ends its branch, and an unreadable child
// ends the list it stands in. A node reached by two paths is added twice, since nothing checks for
// duplicates.
void FindNodesInChildren(IVrmlNode* pNode, std::vector<ComPtr<IVrmlNode>>& vecNodes, std::u16string_view strText) {
    MatchNodeName(pNode, vecNodes, strText);
    ComPtr<IVrmlMFNode> pChildren;
    if (FAILED(g_FieldHelper.GetMFNode(u"children", pNode, pChildren.ReleaseAndGetAddressOf())) || !pChildren) return;
    LONG nCount = 0;
    if (FAILED(pChildren->Count(&nCount))) return;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pChild;
        if (FAILED(pChildren->Item(i, pChild.ReleaseAndGetAddressOf())) || !pChild) return;
        FindNodesInChildren(pChild, vecNodes, strText);
    }
}

void MatchNodeName(IVrmlNode* pNode, std::vector<ComPtr<IVrmlNode>>& vecNodes, std::u16string_view strText) {
    ComBstr bstrName;
    if (FAILED(g_FieldHelper.AccessSFString(u"_object_name_", pNode, bstrName.GetAddress(), 1))) return;
    // The fragment may stand anywhere in the name, and case counts. An empty fragment would match
    // each node whose name can be read.
    if (bstrName.Str().find(strText) != std::u16string::npos) vecNodes.emplace_back(pNode);
}

void ShowTableMessage(HWND hWnd, const std::array<std::u16string, 2>& table, int nIndex) {
    // The sign is tested before the cast, because -1 would turn into a huge unsigned index. An
    // index outside the table shows no box.
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= table.size()) return;
    MessageBox(hWnd, table[static_cast<size_t>(nIndex)], std::nullopt, MB_OK);
}
