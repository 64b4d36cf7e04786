// Hover notes to the host and the quarter-turn rotation of the device under the cursor.
#include "assembly/AssembleNodes.h"
#include "assembly/AssembleObj.h"
#include "assembly/SetRotationDlg.h"
#include "control/HostMessages.h"

using namespace assemble_nodes;

namespace {

bool IsDeviceRootName(const std::u16string& strName) {
    return strName.find(u"@0") != std::u16string::npos || strName.find(u"@1") != std::u16string::npos;
}

// Parts whose names hold "_" but that are no terminal.
bool IsExcludedFromNotes(const std::u16string& strName) {
    return strName.find(u"Pos_proto") != std::u16string::npos || strName == u"black_pen" ||
           strName.find(u"xuanniu") != std::u16string::npos;
}

}  // namespace

void CAssembleObj::ShowHoverInfo(LONG x, LONG y) {
    RememberMouse(x, y);
    ComPtr<IVrmlNodeArray> pHits;
    LONG nCount = 0;
    if (!PickAt(x, y, pHits, nCount)) return;
    std::u16string strDevice;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pHit;
        if (FAILED(pHits->Item(i, pHit.ReleaseAndGetAddressOf()))) return;
        std::u16string strName;
        if (!ReadObjectName(pHit, strName)) continue;
        if (IsDeviceRootName(strName)) {
            std::size_t nFirst = strName.find(u'@');
            if (nFirst != strName.rfind(u'@')) strDevice = u"元件" + strName.substr(0, nFirst);
            continue;
        }
        if (strName.find(u'_') == std::u16string::npos || IsExcludedFromNotes(strName)) continue;
        SendShowInfo(hOwnerWnd, strDevice + u",<" + strName + u">");
        return;
    }
    SendHoverNone(hOwnerWnd);
}

void CAssembleObj::RotateDeviceAt(LONG x, LONG y) {
    RememberMouse(x, y);
    ComPtr<IVrmlNodeArray> pHits;
    LONG nCount = 0;
    if (!PickAt(x, y, pHits, nCount)) return;
    ComPtr<IVrmlNode> pRoot;
    for (LONG i = 0; i < nCount && !pRoot; ++i) {
        ComPtr<IVrmlNode> pHit;
        if (FAILED(pHits->Item(i, pHit.ReleaseAndGetAddressOf()))) return;
        std::u16string strName;
        if (ReadObjectName(pHit, strName) && IsDeviceRootName(strName)) pRoot = pHit;
    }
    if (!pRoot) return;
    std::size_t nDevice = 0;
    while (nDevice < vecDevices.size() && vecDevices[nDevice].pNode.Get() != pRoot.Get()) ++nDevice;
    if (nDevice == vecDevices.size()) return;

    CSetRotationDlg dlg;
    dlg.SetRotation(vecDevices[nDevice].nRotation, vecDevices[nDevice].bDraggable);
    // This platform has no active window of its own: the dialog belongs to the host window.
    if (dlg.DoModal(hOwnerWnd) == IDCANCEL) return;
    // The list may have changed while the dialog ran.
    if (nDevice >= vecDevices.size() || vecDevices[nDevice].pNode.Get() != pRoot.Get()) return;
    vecDevices[nDevice].nRotation = dlg.GetRotation();
    WriteQuarterTurns(pRoot, vecDevices[nDevice].nRotation);
}
