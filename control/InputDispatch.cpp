// The trainee's mouse and keys as the host forwards them: wiring, weld clicks, rotation, the
// camera keys, and the weld points put on every terminal that a wire end touches.
#include "circuit/ConnectPoint.h"
#include "control/RedrawBracket.h"
#include "control/WirebayMain.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"
#include "scene/VrmlFieldHelper.h"

namespace {

constexpr SHORT MOUSE_LEFT = 1;
constexpr SHORT MOUSE_RIGHT = 2;
constexpr SHORT SHIFT_CTRL = 2;
constexpr float KEY_STEP = 0.5f;
constexpr LONG KEY_STEP_MS = 10;
constexpr LONG KEY_VIEW_MS = 1000;
constexpr float ZOOM_IN_Z = 2.0f;
constexpr float ZOOM_OUT_Z = 4.2f;
constexpr float BACK_VIEW_Z = -4.2f;
constexpr float BACK_VIEW_ANGLE = 3.14f;
// Where key B writes the scene when the setting names no file: the current folder.
constexpr const char* SCENE_EXPORT_DEFAULT = "testVrml.wrl";

std::u16string ReadObjectName(IVrmlNode* pNode, bool* pbOk) {
    ComBstr bstrName;
    *pbOk = SUCCEEDED(g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, bstrName.GetAddress(), 1));
    return bstrName.Str();
}

ComPtr<IVrmlNodeArray> PickHits(IVrmlEngine* pEngine, LONG x, LONG y, LONG* pnCount) {
    *pnCount = 0;
    ComPtr<IVrmlNodeArray> pHits;
    if (!pEngine || FAILED(pEngine->Pick(x, y, pHits.ReleaseAndGetAddressOf())) || !pHits) return nullptr;
    if (FAILED(pHits->Count(pnCount))) return nullptr;
    return pHits;
}

}  // namespace

// Walks the hits in the engine's order and stops at the first that tells something: a site node
// with a readable, non-empty name, or a wire, for which the type name is the result. MouseDown
// only asks whether the result is empty, to decide if the click goes to the wiring.
std::u16string CWirebayMain::PickObjectName(LONG x, LONG y) {
    LONG nCount = 0;
    ComPtr<IVrmlNodeArray> pHits = PickHits(pEngine, x, y, &nCount);
    for (LONG i = 0; pHits && i < nCount; ++i) {
        ComPtr<IVrmlNode> pHit;
        if (FAILED(pHits->Item(i, pHit.ReleaseAndGetAddressOf())) || !pHit) continue;
        ComBstr bstrType;
        if (FAILED(pHit->GetTypeName(bstrType.GetAddress()))) continue;
        if (bstrType.Str() == SITE_PROTO_NAME) {
            bool bOk = false;
            std::u16string strName = ReadObjectName(pHit, &bOk);
            if (bOk && !strName.empty()) return strName;
        } else if (bstrType.Str() == u"WireLine") {
            return u"WireLine";
        }
    }
    return std::u16string();
}

// Joins two kinds of hit. A name with @0 or @1 can only set the device; the next other name with
// an underscore supplies the terminal. Hits R3@x@0 and then R_1 give R3 + _1 = R3_1. With no
// device hit before it, R_1 gives just _1; without a terminal the result is empty.
std::u16string CWirebayMain::PickTerminalName(LONG x, LONG y) {
    LONG nCount = 0;
    ComPtr<IVrmlNodeArray> pHits = PickHits(pEngine, x, y, &nCount);
    std::u16string strDevice;
    for (LONG i = 0; pHits && i < nCount; ++i) {
        ComPtr<IVrmlNode> pHit;
        if (FAILED(pHits->Item(i, pHit.ReleaseAndGetAddressOf())) || !pHit) continue;
        if (pAssembleObj) pAssembleObj->FixDevice(pHit);
        bool bOk = false;
        std::u16string strName = ReadObjectName(pHit, &bOk);
        if (!bOk) continue;
        if (strName.find(u"@0") != std::u16string::npos || strName.find(u"@1") != std::u16string::npos) {
            std::vector<std::u16string> vecPieces;
            if (SplitByChar(strName, u'@', vecPieces) && vecPieces.size() >= 3) strDevice = vecPieces[0];
            continue;
        }
        std::size_t nUnderscore = strName.find(u'_');
        if (nUnderscore != std::u16string::npos) return strDevice + strName.substr(nUnderscore);
    }
    return std::u16string();
}

HRESULT CWirebayMain::MouseMove(SHORT, SHORT, LONG x, LONG y) {
    if (nMode != MODE_ASSEMBLY) return S_OK;
    if (pConnectionManage) {
        if (bThroughBoard)
            pConnectionManage->OnMouseMoveThroughBoard(x, y);
        else
            pConnectionManage->OnMouseMove(x, y);
    }
    if (pAssembleObj) pAssembleObj->ShowHoverInfo(x, y);
    return S_OK;
}

// One click can act several times. On a named object or a wire it goes to the wiring first; a
// pending weld mode then uses it up and returns; otherwise Ctrl with the right button rotates. So
// Ctrl and right click on a wire calls DeleteLine and then RotateDeviceAt.
HRESULT CWirebayMain::MouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
    if (nMode != MODE_ASSEMBLY) return S_OK;
    if (pConnectionManage) {
        if (!PickObjectName(x, y).empty()) {
            if (pConnectionManage->IsCornerMode() && button == MOUSE_LEFT && shift >= 1 && shift <= 3)
                bThroughBoard = false;
            pConnectionManage->OnMouseDown(button, shift);
            if (button == MOUSE_RIGHT) {
                pConnectionManage->DeleteLine(std::u16string());
                bThroughBoard = false;
            }
        }
        // Both weld modes last for one click: nWorkMode returns to normal even when no terminal
        // was found or there is no assembly object.
        if (nWorkMode == WORKMODE_ADDWELD) {
            std::u16string strTerminal = PickTerminalName(x, y);
            if (pAssembleObj) pAssembleObj->AddWeldPointAtPick(strTerminal);
            nWorkMode = WORKMODE_NORMAL;
            return S_OK;
        }
        if (nWorkMode == WORKMODE_DELETEWELD) {
            if (pAssembleObj) pAssembleObj->RemoveWeldPointAt(x, y);
            nWorkMode = WORKMODE_NORMAL;
            return S_OK;
        }
    }
    if (button == MOUSE_RIGHT && shift == SHIFT_CTRL && pAssembleObj) pAssembleObj->RotateDeviceAt(x, y);
    return S_OK;
}

// Letters match as capitals only; 'a' ends in the default case and does nothing. Without a camera
// service every key is refused with S_FALSE, also those that leave the camera alone, such as K or
// X.
HRESULT CWirebayMain::KeyDown(CHAR ckey) {
    if (!pCameraService) return S_FALSE;
    float p[3] = {0.0f, 0.0f, 0.0f};
    pCameraService->GetPosition(&p[0], &p[1], &p[2]);
    switch (static_cast<unsigned char>(ckey)) {
        case ' ':
            pCameraService->MoveTo(p3HomePos[0], p3HomePos[1], p3HomePos[2], KEY_VIEW_MS);
            break;
        case 'A':
        case 'D':
        case 'S':
        case 'W': {
            // A and D move along x, S and W along y, while z is kept. From x = 1.0, D goes to 1.5
            // and A to 0.5.
            int nAxis = (ckey == 'A' || ckey == 'D') ? 0 : 1;
            p[nAxis] += (ckey == 'A' || ckey == 'S') ? -KEY_STEP : KEY_STEP;
            pCameraService->MoveTo(p[0], p[1], p[2], KEY_STEP_MS);
            break;
        }
        case 'E':
        case 'Q': {
            // Without a pick point from the engine q stays 0, 0 and the camera goes in front of
            // the origin. The z is a fixed distance, not a step, so a second E comes no nearer
            // than 2.0.
            float q[3] = {0.0f, 0.0f, 0.0f};
            ComVariant varPick;
            if (pEngine && SUCCEEDED(pEngine->GetPickPoint(&varPick))) g_FieldHelper.VariantToFloats(&varPick, q, 3);
            pCameraService->MoveTo(q[0], q[1], ckey == 'E' ? ZOOM_IN_Z : ZOOM_OUT_Z, KEY_VIEW_MS);
            break;
        }
        case 'O': {
            // Axis and angle: 3.14 radians about y is close to half a turn, so from z = -4.2 the
            // view looks back towards the origin.
            const float afBackOrientation[4] = {0.0f, 1.0f, 0.0f, BACK_VIEW_ANGLE};
            BindViewpointAt(CPoint3{0.0f, 0.0f, BACK_VIEW_Z}, afBackOrientation);
            break;
        }
        case 'U':
            boardSwitch.Toggle();
            break;
        case 'I':
            if (pConnectionManage && pConnectionManage->IsCornerMode()) {
                pConnectionManage->RouteThroughBoard();
                bThroughBoard = true;
            }
            break;
        case 'Z':
            if (pConnectionManage) pConnectionManage->UndoLastPoint();
            bThroughBoard = false;
            break;
        case 'K':
            AutoCreateWeldNode();
            break;
        case 'X':
            SaveAssemble(nullptr);
            break;
        case 'B':
            if (pAssembleObj)
                pAssembleObj->ExportScene(Utf8ToU16(GetSettingOr("WIREBAY_SCENE_EXPORT", SCENE_EXPORT_DEFAULT)));
            break;
        default:
            break;
    }
    return S_OK;
}

// Rebuilds the weld points from the wires as they lie now. A terminal sensor gets one when the
// first or last track point of a wire falls in the weld box around it; track points in between are
// not looked at.
HRESULT CWirebayMain::AutoCreateWeldNode() {
    if (!pEngine) return S_OK;
    CRedrawBracket redraw(pEngine);
    if (!pAssembleObj || pAssembleObj->vecTerminalSensors.empty()) return S_OK;
    // The old weld points go before the wires are checked, so that a board without wires keeps
    // none from earlier.
    if (!pAssembleObj->vecWeldPoints.empty()) pAssembleObj->RemoveAllWeldPoints();
    if (!pConnectionManage || pConnectionManage->listLine.empty()) return S_OK;

    for (std::size_t i = 0; i < pAssembleObj->vecTerminalSensors.size(); ++i) {
        // A copy: adding a weld point may touch the object's lists.
        CTerminalSensor sensor = pAssembleObj->vecTerminalSensors[i];
        CPoint3 p3Sensor{0.0f, 0.0f, 0.0f};
        ComVariant varPosition;
        if (SUCCEEDED(g_FieldHelper.AccessSFVec3f(u"translation_changed", sensor.pSensor, &varPosition, 1)))
            g_FieldHelper.VariantToFloats(&varPosition, p3Sensor.data(), 3);
        for (const CLineData& line : pConnectionManage->listLine) {
            if (line.vecTrackPos.empty()) continue;
            if (!IsPointInWeldBox(line.vecTrackPos.front(), p3Sensor, p3WeldBox) &&
                !IsPointInWeldBox(line.vecTrackPos.back(), p3Sensor, p3WeldBox))
                continue;
            pAssembleObj->AddWeldPoint(sensor.bstrName.Str(), p3Sensor);
            pAssembleObj->FixDevice(sensor.pOwner);
            // One touching wire is enough; going on would add another weld point for each further
            // wire ending at this terminal.
            break;
        }
    }
    return S_OK;
}
