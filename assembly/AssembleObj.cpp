/*
 * Sets up the assembly object and holds the steps its other operations share: picking, remembering
 * the mouse position and removing a root node by name; picks fail until Init has supplied an
 * engine.
 */
#include "assembly/AssembleObj.h"

#include "assembly/AssembleNodes.h"

CAssembleObj::CAssembleObj() = default;

CAssembleObj::~CAssembleObj() = default;

void CAssembleObj::Init(IVrmlEngine* pNewEngine, HWND hWnd, int nNewMode) {
    pEngine = pNewEngine;
    hOwnerWnd = hWnd;
    nMode = nNewMode;
    sceneManage.SetEngine(pNewEngine);
}

void CAssembleObj::SetModelPath(const std::u16string& strPath) { strModelPath = strPath; }

void CAssembleObj::RememberMouse(LONG x, LONG y) {
    nLastX = x;
    nLastY = y;
}

bool CAssembleObj::PickAt(LONG x, LONG y, ComPtr<IVrmlNodeArray>& pHits, LONG& nCount) {
    nCount = 0;
    pHits.Reset();
    if (!pEngine || pEngine->Pick(x, y, pHits.ReleaseAndGetAddressOf()) != S_OK || !pHits) return false;
    return pHits->Count(&nCount) == S_OK;
}

void CAssembleObj::RemoveFromRootByName(IVrmlNode* pNode) {
    std::u16string strName = assemble_nodes::DefName(pNode);
    // Removal goes by DEF name, so a null or unnamed node is left where it is.
    if (!strName.empty()) sceneManage.RemoveFromRoot(ComVariant(strName));
}
