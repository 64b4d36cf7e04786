// Placing devices: dropping, the drag sensor, registration with its terminal sensors, the new
// names of operable parts, fixing, export and deletion.
#include <algorithm>

#include "assembly/AssembleNodes.h"
#include "assembly/AssembleObj.h"
#include "circuit/ConnectPoint.h"
#include "control/ControlModes.h"
#include "platform/win/Numbers.h"
#include "scene/VrmlFieldHelper.h"

using namespace assemble_nodes;

namespace {

constexpr std::u16string_view AUTOMATION_PREFIX = u"@Automation@";

bool Contains(const std::u16string& strText, std::u16string_view strPart) {
    return strText.find(strPart) != std::u16string::npos;
}

// The new name of an operable part in modes 12 and 25; empty when it keeps its name.
std::u16string OperableName(const std::u16string& strName, const std::u16string& strHead,
                            const std::u16string& strMid) {
    // With head "SB" and middle "M", "SB_3" becomes "M_3@oprate": the "_" must follow directly
    // after a head-long start, with one or two characters behind it, so "SB_123" keeps its name. A
    // name already holding "oprate" takes the first branch, which turns "M_3@oprate" into itself,
    // so a second walk with the same middle part does no harm.
    std::size_t nLast = strName.rfind(u'_');
    if (Contains(strName, u"oprate")) return strMid + (nLast == std::u16string::npos ? strName : strName.substr(nLast));
    if (strHead.empty() || !Contains(strName, strHead) || nLast == std::u16string::npos) return {};
    std::size_t nTail = strName.size() - nLast - 1;
    if (nTail < 1 || nTail > 2 || strName.size() != strHead.size() + 1 + nTail) return {};
    return strMid + strName.substr(nLast) + u"@oprate";
}

}  // namespace

// Picks, loads the model, places it, then registers it; a failed load leaves no record. The pick
// comes before the load, so the point is taken from the scene without the new model.
void CAssembleObj::DropDevice(const std::u16string& strModelFilePath, const std::u16string& strDeviceName, LONG x,
                              LONG y) {
    RememberMouse(x, y);
    if (!pEngine) return;
    // Only for the pick point that PlaceDevice reads.
    ComPtr<IVrmlNodeArray> pHits;
    pEngine->Pick(x, y, pHits.ReleaseAndGetAddressOf());

    ComBstr bstrSiteName, bstrObjectName;
    ComPtr<IVrmlNode> pSite, pModel;
    if (!sceneManage.LoadDeviceModel(strModelFilePath, bstrSiteName.GetAddress(), bstrObjectName.GetAddress(), &pSite,
                                     &pModel))
        return;

    CAssembleDevice device;
    device.strName = strDeviceName;
    device.pNode = pModel;
    device.pGroup = pSite;
    // The host joins folder and name with a backslash; a path of this platform may use '/'.
    std::size_t nSlash = strModelFilePath.find_last_of(u"\\/");
    // Only the part behind the last separator is kept, "a\b.wrl" giving "b.wrl", because
    // RebuildDevices skips names that hold a separator.
    if (nSlash != std::u16string::npos) device.strModelFile = strModelFilePath.substr(nSlash + 1);
    device.bDraggable = true;
    device.nRotation = 0;
    if (!PlaceDevice(pSite, pModel, device)) {
        // Without a point to put it at, the model would lie in the scene unrecorded.
        if (bstrSiteName.Length() == 0) sceneManage.NameNode(pSite);
        // RemoveFromRootByName does nothing for a node without a DEF name, hence the naming just
        // before.
        RemoveFromRootByName(pSite);
        return;
    }
    // Registration must come before the renaming. It writes the root name that SplitRootName
    // reads, and it builds the terminal names from part names that the renaming may change.
    RegisterDevice(pModel, bstrSiteName.Str(), strDeviceName, pSite);
    SplitRootName(pModel);
}

// Uses the point of the engine's latest pick, so the caller must pick first. Without a point it
// returns false before touching the model or the list; otherwise it fills the caller's record and
// appends a copy to vecDevices.
bool CAssembleObj::PlaceDevice(IVrmlNode* pSite, IVrmlNode* pModel, CAssembleDevice& device) {
    if (!pEngine) return false;
    ComVariant varPoint;
    if (pEngine->GetPickPoint(&varPoint) != S_OK) return false;
    std::array<float, 3> p3{};
    g_FieldHelper.VariantToFloats(&varPoint, p3.data(), 3);
    WriteVec3(pModel, u"translation", p3);
    AttachDragSensor(pSite, pModel, p3);
    device.fX = p3[0];
    device.fY = p3[1];
    device.fZ = p3[2];
    device.bDraggable = true;
    vecDevices.push_back(device);
    return true;
}

void CAssembleObj::AttachDragSensor(IVrmlNode* pSite, IVrmlNode* pModel, const std::array<float, 3>& p3) {
    if (!pEngine) return;
    ComPtr<IVrmlNode> pSensor;
    if (FAILED(pEngine->CreateNode(ComBstr(u"PlaneSensor"), ComBstr(u"ps"), pSensor.ReleaseAndGetAddressOf())) ||
        !pSensor)
        return;
    // A PlaneSensor adds its offset to the drag it reports. Starting it at the model's position
    // keeps the model from jumping towards the origin on the first drag.
    WriteVec3(pSensor, u"offset", p3);
    sceneManage.AttachToSite(pSite, pSensor, 0);
    // Dragging writes straight into the model's "translation" and not into the device record;
    // SaveAssemble reads the field back for that reason.
    pEngine->AddRoute(pSensor, ComBstr(u"translation_changed"), pModel, ComBstr(u"translation"));
}

void CAssembleObj::RegisterDevice(IVrmlNode* pModel, const std::u16string& strSiteName,
                                  const std::u16string& strDeviceName, IVrmlNode* pSite) {
    // For a device "KM1" the root is named "KM1@@0". ShowHoverInfo knows a device root by the "@0"
    // and takes the text before the first "@" as the device name, provided there is a second "@".
    WriteObjectName(pModel, strDeviceName + u"@@0");
    CElementEntry entry;
    entry.strName = strDeviceName;
    // DeleteSelectedElement finds the entry again by this DEF name.
    entry.strNodeName = strSiteName;
    entry.pNode = pModel;
    vecElementEntries.push_back(std::move(entry));
    AttachTerminalSensors(pModel, strDeviceName, pSite);
}

void CAssembleObj::AttachTerminalSensors(IVrmlNode* pNode, const std::u16string& strDeviceName, IVrmlNode* pSite) {
    AttachTerminalSensorsBelow(pNode, strDeviceName, pSite, 0);
}

// Tests the children of pNode but not pNode itself, depth first. Sensors are added to a child's
// own list, so the list being counted here does not change under the loop.
void CAssembleObj::AttachTerminalSensorsBelow(IVrmlNode* pNode, const std::u16string& strDeviceName, IVrmlNode* pSite,
                                              int nDepth) {
    if (nDepth >= WALK_DEPTH_LIMIT) return;
    ComPtr<IVrmlMFNode> pList = Children(pNode);
    LONG nCount = 0;
    if (!pList || FAILED(pList->Count(&nCount))) return;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pChild;
        if (FAILED(pList->Item(i, pChild.ReleaseAndGetAddressOf())) || !pChild) continue;
        // Nothing below a node that received a sensor is searched, so terminals do not nest.
        // False, whether for a name without "_" or for a failed step, sends the walk further down.
        if (!AttachTerminalSensor(pChild, strDeviceName, pSite))
            AttachTerminalSensorsBelow(pChild, strDeviceName, pSite, nDepth + 1);
    }
}

bool CAssembleObj::AttachTerminalSensor(IVrmlNode* pNode, const std::u16string& strDeviceName, IVrmlNode* pSite) {
    std::u16string strName;
    if (!ReadObjectName(pNode, strName)) return false;
    std::size_t nFirst = strName.find(u'_');
    if (nFirst == std::u16string::npos) return false;
    ComPtr<IVrmlMFNode> pList = Children(pNode);
    if (!pList || !pEngine) return false;
    ComPtr<IVrmlNode> pSensor;
    if (FAILED(pEngine->CreateNode(ComBstr(u"TransformSensor"), ComBstr(u"NodeTrans"),
                                   pSensor.ReleaseAndGetAddressOf())) ||
        !pSensor)
        return false;
    pList->Add(pSensor, VrmlPosition(0));
    int bEnabled = TRUE;
    g_FieldHelper.AccessSFBool(u"enabled", pSensor, &bEnabled, 0);

    CTerminalSensor sensor;
    // The name is cut at the first "_", so on device "KM1" a node "a_b_2" becomes terminal
    // "KM1_b_2".
    sensor.bstrName = ComBstr(strDeviceName + strName.substr(nFirst));
    sensor.pSensor = pSensor;
    // The site marks whose sensor this is; DeleteSelectedElement drops the sensors of a device by
    // it.
    sensor.pOwner = pSite;
    vecTerminalSensors.push_back(std::move(sensor));
    return true;
}

// Takes the naming parts from the model's root name and renames the tree with them. "A@B@1" sets
// head "A" and middle "B"; "B@1" sets only the middle, and the head stays as the previous call
// left it. Both are members because the walk below reads them at each node, so they must be set
// before it starts.
void CAssembleObj::SplitRootName(IVrmlNode* pModel) {
    std::u16string strName;
    if (!ReadObjectName(pModel, strName) || strName.empty()) return;
    std::vector<std::u16string> vecPieces;
    SplitByChar(strName, u'@', vecPieces);
    if (vecPieces.size() >= 3) {
        strRootHead = vecPieces[0];
        strRootMid = vecPieces[1];
    } else if (vecPieces.size() == 2) {
        strRootMid = vecPieces[0];
    }
    RenameSubtree(pModel);
}

void CAssembleObj::RenameSubtree(IVrmlNode* pNode) { RenameSubtreeBelow(pNode, 0); }

void CAssembleObj::RenameSubtreeBelow(IVrmlNode* pNode, int nDepth) {
    if (nDepth >= WALK_DEPTH_LIMIT) return;
    // The node comes before its children, and a failed rename does not stop the walk.
    RenameNodeForMode(pNode);
    ComPtr<IVrmlMFNode> pList = Children(pNode);
    LONG nCount = 0;
    if (!pList || FAILED(pList->Count(&nCount))) return;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pChild;
        if (SUCCEEDED(pList->Item(i, pChild.ReleaseAndGetAddressOf())) && pChild)
            RenameSubtreeBelow(pChild, nDepth + 1);
    }
}

void CAssembleObj::RenameNodeForMode(IVrmlNode* pNode) {
    std::u16string strName;
    if (!ReadObjectName(pNode, strName)) return;
    if (nMode == MODE_OPERATE || nMode == MODE_OPERATE_WIRED) {
        std::u16string strNew = OperableName(strName, strRootHead, strRootMid);
        if (!strNew.empty()) WriteObjectName(pNode, strNew);
    }
    // strName still holds the name read before any renaming, so the prefix is tested on the old
    // name. A name shorter than the prefix simply compares unequal.
    if (nMode == MODE_NOAUTOMATION || strName.compare(0, AUTOMATION_PREFIX.size(), AUTOMATION_PREFIX) != 0) return;
    ComPtr<IVrmlMFNode> pList = Children(pNode);
    LONG nCount = 0;
    ComPtr<IVrmlNode> pFirst;
    if (!pList || FAILED(pList->Count(&nCount)) || nCount <= 0 ||
        FAILED(pList->Item(0, pFirst.ReleaseAndGetAddressOf())) || !pFirst)
        return;
    CAutomationRec rec;
    rec.strEleName = strRootMid;
    // "@Automation@3" gives index 3.
    rec.nIndex = AtoI(std::u16string_view(strName).substr(AUTOMATION_PREFIX.size()));
    rec.pNode = pFirst;
    vecAutomations.push_back(std::move(rec));
}

void CAssembleObj::FixDevice(IVrmlNode* pNode) {
    if (!pNode) return;
    for (CAssembleDevice& device : vecDevices) {
        // The argument is compared with the device's site, not its model node, since the drag
        // sensor hangs under the site.
        if (device.pGroup.Get() != pNode) continue;
        ComPtr<IVrmlMFNode> pList;
        LONG nCount = 0;
        if (FAILED(g_FieldHelper.GetMFNode(SITE_FIELD_CHILDREN, pNode, pList.ReleaseAndGetAddressOf())) || !pList ||
            FAILED(pList->Count(&nCount)))
            continue;
        for (LONG i = 0; i < nCount; ++i) {
            ComPtr<IVrmlNode> pChild;
            if (FAILED(pList->Item(i, pChild.ReleaseAndGetAddressOf())) || DefName(pChild) != u"ps") continue;
            // The flag falls only when the sensor is really gone. SaveAssemble then writes FALSE,
            // and a reload attaches no drag sensor.
            if (SUCCEEDED(pList->RemoveAt(i))) device.bDraggable = false;
            // Leaving the loop is needed after a removal, because the later children move up and
            // nCount no longer fits the list.
            break;
        }
    }
}

void CAssembleObj::ExportScene(const std::u16string& strPath) { sceneManage.ExportScene(strPath); }

void CAssembleObj::DeleteSelectedElement() {
    ComPtr<IVrmlNodeArray> pHits;
    LONG nCount = 0;
    if (!PickAt(nLastX, nLastY, pHits, nCount)) return;
    ComBstr bstrObjectName, bstrDefName;
    if (FAILED(sceneManage.FindObjectNode(pHits, bstrObjectName.GetAddress(), bstrDefName.GetAddress()))) return;
    const std::u16string strDefName = bstrDefName.Str();
    // An empty name would match entries registered without a site name, and also devices without a
    // site, for which DefName gives an empty text.
    if (strDefName.empty()) return;
    auto itEntry = std::find_if(vecElementEntries.begin(), vecElementEntries.end(),
                                [&](const CElementEntry& e) { return e.strNodeName == strDefName; });
    // Only a registered device goes; the boards and the weld models are no element.
    if (itEntry == vecElementEntries.end()) return;
    // Copied out first, as erasing the entry destroys its own reference and the model is still
    // needed to find the device record.
    ComPtr<IVrmlNode> pModel = itEntry->pNode;
    vecElementEntries.erase(itEntry);

    ComPtr<IVrmlNode> pSite;
    for (const CAssembleDevice& device : vecDevices)
        if (device.pNode == pModel || DefName(device.pGroup) == strDefName) pSite = device.pGroup;
    // The null checks matter: devices whose model did not load keep empty nodes, and comparing
    // those with an empty pModel or pSite would erase them all.
    std::erase_if(vecDevices, [&](const CAssembleDevice& d) {
        return (pModel && d.pNode == pModel) || (pSite && d.pGroup == pSite);
    });
    if (pSite) std::erase_if(vecTerminalSensors, [&](const CTerminalSensor& s) { return s.pOwner == pSite; });
    sceneManage.RemoveFromRoot(ComVariant(strDefName));
}
