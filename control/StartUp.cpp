// Start-up: the engine, the host window and mode with the member objects, the working folder,
// and the prototype library with the boards, the schematic and the validator.
#include "control/HostMessages.h"
#include "control/RedrawBracket.h"
#include "control/WirebayMain.h"
#include "platform/com/Components.h"
#include "platform/com/Dispatch.h"
#include "scene/VrmlFieldHelper.h"

const char16_t* const KEYHELP_TEXT =
    u"快捷键'U': 实现板的虚线显示 \n"
    u"快捷键'O': 切换到背面视角\n"
    u"空格: 切换到正面视角 \n"
    u"快捷键'I': 实现线穿过板";
const char16_t* const KEYHELP_CAPTION = u"提示";

namespace {

constexpr float HOME_VIEW_Z = 4.2f;

// Going through intptr_t widens the value to pointer size with its sign, so -2 stays -2 at the
// wider size instead of becoming a large positive number.
HWND HandleFromLong(LONG hwnd) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(hwnd)); }

}  // namespace

// Edits the engine's current viewpoint object, then asks that object for its bind value and binds
// it last, so the engine takes over the new placement in one go. A failure at the orientation
// returns with the position already set but not bound.
bool CWirebayMain::BindViewpointAt(const CPoint3& p3Position, const float* pOrientation) {
    if (!pEngine) return false;
    ComVariant varViewpoint;
    ComPtr<IVrmlViewpoint> pViewpoint;
    if (FAILED(pEngine->GetViewpoint(&varViewpoint)) ||
        FAILED(pEngine->GetViewpointObject(varViewpoint, pViewpoint.ReleaseAndGetAddressOf())) || !pViewpoint)
        return false;
    ComVariant varPosition;
    if (FAILED(g_FieldHelper.FloatsToVariant(&varPosition, p3Position.data(), 3)) ||
        FAILED(pViewpoint->SetPosition(varPosition)))
        return false;
    ComVariant varOrientation;
    // Reads four floats; a null pointer leaves the viewpoint's orientation alone.
    if (pOrientation && (FAILED(g_FieldHelper.FloatsToVariant(&varOrientation, pOrientation, 4)) ||
                         FAILED(pViewpoint->SetOrientation(varOrientation))))
        return false;
    ComVariant varBind;
    if (FAILED(pViewpoint->GetBindValue(&varBind))) return false;
    return SUCCEEDED(pEngine->BindViewpoint(varBind));
}

// The old engine is released first, so a null dispatch or one without IVrmlEngine leaves pEngine
// empty and still returns S_OK. The scene manager and the member objects receive the engine in
// InitFunc, which has to run again after a change of engine.
HRESULT CWirebayMain::putEngineDisp(IDispatch* dispatch) {
    pEngine.Reset();
    if (dispatch) dispatch->QueryInterface(IVrmlEngine::iid, pEngine.ReleaseAndGetVoidAddressOf());
    return S_OK;
}

// Needs putEngineDisp first: without an engine not even the window and the mode are stored.
HRESULT CWirebayMain::InitFunc(LONG hwnd, LONG nmode) {
    if (!pEngine) return S_OK;
    hHostWnd = HandleFromLong(hwnd);
    nMode = nmode;
    sceneManage.SetEngine(pEngine);

    // The new objects are made before the earlier ones go.
    pAssembleObj = std::make_unique<CAssembleObj>();
    pAssembleObj->Init(pEngine, hHostWnd, nMode);
    pConnectionManage = std::make_unique<CConnectionManage>();
    pConnectionManage->Init(pEngine, hHostWnd, bChineseVersion, nMode);

    // Made once; a repeated InitFunc keeps the dialog and its first owner, even if hwnd differs.
    if (!pValidateInfDlg) {
        pValidateInfDlg = std::make_unique<CValidateInfDlg>();
        pValidateInfDlg->Create(hHostWnd);
    }

    // Cleared first so that an engine without IServiceProvider does not leave the camera service
    // of an earlier one in use.
    pCameraService.Reset();
    if (ComPtr<IServiceProvider> pServices = pEngine.As<IServiceProvider>())
        pServices->QueryService(SID_CameraService, ICameraService::iid, pCameraService.ReleaseAndGetVoidAddressOf());

    // The view is moved before the camera is read, so p3HomePos records the home view. Without a
    // camera service p3HomePos keeps its earlier value.
    BindViewpointAt(CPoint3{0.0f, 0.0f, HOME_VIEW_Z}, nullptr);
    if (pCameraService) pCameraService->GetPosition(&p3HomePos[0], &p3HomePos[1], &p3HomePos[2]);
    p3WeldBox = WELD_BOX_DEFAULT;
    return S_OK;
}

// File names are appended to this folder as they are, so the text must end in a path separator.
HRESULT CWirebayMain::PutCurPath(BSTR strCurPath, BSTR bstrNewSceneFile) {
    bstrCurPath = std::u16string_view(BstrToU16(strCurPath));
    bstrSceneFile = std::u16string_view(BstrToU16(bstrNewSceneFile));
    return S_OK;
}

// Depends on InitFunc for the mode, the host window and the scene manager's engine, and on
// PutCurPath for the folder of the board models.
HRESULT CWirebayMain::InitProto(BSTR bstrPath) {
    if (!pEngine) return S_OK;
    CRedrawBracket redraw(pEngine);
    // Returning here leaves the boards, the validator and pControlLogic as they were.
    if (!sceneManage.LoadProtoLibrary(BstrToU16(bstrPath))) return S_FALSE;

    if (nMode == MODE_ASSEMBLY) {
        MessageBox(hHostWnd, KEYHELP_TEXT, Caption(KEYHELP_CAPTION), MB_OK);
        LoadBoard();
        LoadVirtualBoard();
        LoadSchematic();
        pValidator = std::make_unique<CWiringValidator>();
        if (pAssembleObj) pAssembleObj->SetModelPath(bstrCurPath.Str());
    }

    pControlLogic.Reset();
    // The result is not reported: on failure pControlLogic stays empty and the call still returns
    // S_OK.
    CoCreateInstance(CLSID_ControlLogic, nullptr, CLSCTX_ALL, IControlLogic::iid,
                     pControlLogic.ReleaseAndGetVoidAddressOf());
    return S_OK;
}

void CWirebayMain::LoadBoard() { LoadBoardModel(BOARD_MODEL_FILE, boardSwitch.pBoard); }

void CWirebayMain::LoadVirtualBoard() { LoadBoardModel(VIRTUAL_BOARD_MODEL_FILE, boardSwitch.pVirtualBoard); }

void CWirebayMain::LoadBoardModel(const char16_t* pszFileName, ComPtr<IVrmlNode>& pTarget) {
    std::u16string strName = pszFileName;
    // The name goes to the host by reference and may come back changed, so the path is built only
    // afterwards. Any answer but 1 skips the load.
    if (SendRequestFile(hHostWnd, strName) != 1) return;
    std::u16string strPath = bstrCurPath.Str() + strName;

    ComBstr bstrNodeName, bstrObjectName;
    ComPtr<IVrmlNode> pNode;
    if (!sceneManage.LoadModel(strPath, bstrNodeName.GetAddress(), bstrObjectName.GetAddress(), &pNode,
                               MODELLOAD_DIRECT) ||
        !pNode)
        return;
    // Stored only after a successful load, so a failed one keeps the previous board. From here on
    // a failed placement still leaves the new node recorded.
    pTarget = pNode;

    // Lay the board's box on the board level: its centre over the origin, its middle at 0.02.
    float afBounds[6] = {0, 0, 0, 0, 0, 0};
    ComVariant varBounds;
    if (SUCCEEDED(pNode->GetBounds(VARIANT_TRUE, &varBounds))) g_FieldHelper.VariantToFloats(&varBounds, afBounds, 6);
    // A box centred at (3, -2, 0.5) gives the translation (-3, 2, -0.48). If GetBounds fails, the
    // zeros give (0, 0, 0.02).
    const float afTranslation[3] = {-afBounds[0], -afBounds[1], BOARD_CENTRE_Z - afBounds[2]};
    ComVariant varTranslation;
    if (FAILED(g_FieldHelper.FloatsToVariant(&varTranslation, afTranslation, 3))) return;
    g_FieldHelper.AccessSFVec3f(u"translation", pNode, &varTranslation, 0);
}
