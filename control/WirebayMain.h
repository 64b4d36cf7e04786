// CWirebayMain: the control the host talks to. Its operations are the 44 automation members of
// IWirebayMain (dispatch ids 1 to 35, a property's reader before its writer); it builds and
// runs without any COM shell.
//
// Contract of every automation member: S_OK, also when it does nothing because the engine or
// a member object is not there yet; S_FALSE only from KeyDown without the camera service,
// SaveConnections without the connection manager and InitProto when the prototype library does
// not load; E_POINTER for a null out pointer, and E_OUTOFMEMORY when a string cannot be copied
// or the final check runs out of memory (then nothing is reported).
// Out parameters are cleared first.
//
// The schematic side (host window, working folder, FileName and the schematic lists) is the
// base class CSchematicHost; the other members below keep the order of the control's data
// model. Every data member is public: the running-light timer and the instrument callbacks
// reach them through g_pMainControl.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assembly/AssembleObj.h"
#include "circuit/SchematicHost.h"
#include "circuit/WiringValidator.h"
#include "control/BoardSwitch.h"
#include "control/ControlModes.h"
#include "control/ValidateInfDlg.h"
#include "instruments/Multimeter.h"
#include "instruments/Oscilloscope.h"
#include "instruments/PointerMultimeter.h"
#include "platform/com/Com.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/vrml/VrmlInterfaces.h"
#include "platform/win/UserInterface.h"
#include "scene/SceneManage.h"
#include "wiring/ConnectionManage.h"
#include "wiring/WeldPairing.h"

// Records of the lists handed to the control-logic component, whose element types are the
// component's: the first list holds two wide strings and a list of plain values per record,
// the second and third two automation strings among plain values.
class CLogicArgText {
public:
    std::u16string strName1;
    std::u16string strName2;
    std::vector<std::int32_t> vecValues;
};

class CLogicArgPair {
public:
    std::int32_t nValue1 = 0;
    ComBstr bstrName1;
    ComBstr bstrName2;
    std::int32_t nValue2 = 0;
};

constexpr int LAMP_COUNT = 12;
constexpr UINT LAMP_CHASE_PERIOD_MS = 1000;
// The animation nodes that a lamp state switches on.
inline constexpr const char16_t* LAMP_ANIM_STATE1 = u"$1091";
inline constexpr const char16_t* LAMP_ANIM_STATE2 = u"$1077";
inline constexpr const char16_t* LAMP_ANIM_STATE3 = u"$1084";

// The key help shown by InitProto in MODE_ASSEMBLY.
extern const char16_t* const KEYHELP_TEXT;
extern const char16_t* const KEYHELP_CAPTION;
inline constexpr const char16_t* BOARD_MODEL_FILE = u"quorvel_board.wrl";
inline constexpr const char16_t* VIRTUAL_BOARD_MODEL_FILE = u"quorvel_Virtualboard.wrl";
// Start-up lays each board model with the centre of its box over the origin at this height.
constexpr float BOARD_CENTRE_Z = 0.02f;

class CWirebayMain : public CSchematicHost {
public:
    CWirebayMain();
    ~CWirebayMain();
    CWirebayMain(const CWirebayMain&) = delete;
    CWirebayMain& operator=(const CWirebayMain&) = delete;

    // ---- The automation members, in the order of the interface ----------------------------
    HRESULT putEngineDisp(IDispatch* dispatch);                                               // 1
    HRESULT InitFunc(LONG hwnd, LONG nmode);                                                  // 2
    HRESULT InitProto(BSTR bstrPath);                                                         // 3
    HRESULT MouseMove(SHORT button, SHORT shift, LONG x, LONG y);                             // 4
    HRESULT MouseDown(SHORT button, SHORT shift, LONG x, LONG y);                             // 5
    HRESULT PutCurPath(BSTR strCurPath, BSTR bstrSceneFile);                                  // 6
    HRESULT SaveAssemble(BSTR bstrPath);                                                      // 7
    HRESULT DelElementSelected();                                                             // 8
    HRESULT DragElementFromList(BSTR bstrPath, BSTR bstrModel, LONG x, LONG y);               // 9
    HRESULT PutCableSubLib(VARIANT var);                                                      // 10
    HRESULT SelectLine(LONG val);                                                             // 11
    HRESULT ReadConnections();                                                                // 12
    HRESULT SaveConnections();                                                                // 13
    HRESULT KeyDown(CHAR ckey);                                                               // 14
    HRESULT get_FileName(BSTR* pVal);                                                         // 15
    HRESULT put_FileName(BSTR newVal);                                                        // 15
    HRESULT PutCableLib(VARIANT var);                                                         // 16
    HRESULT get_UserID(BSTR* pVal);                                                           // 17
    HRESULT put_UserID(BSTR newVal);                                                          // 17
    HRESULT get_WebRoot(BSTR* pVal);                                                          // 18
    HRESULT put_WebRoot(BSTR newVal);                                                         // 18
    HRESULT get_Version(CHAR* pVal);                                                          // 19
    HRESULT put_Version(CHAR newVal);                                                         // 19
    HRESULT get_WebServer(BSTR* pVal);                                                        // 20
    HRESULT put_WebServer(BSTR newVal);                                                       // 20
    HRESULT get_WebPort(LONG* pVal);                                                          // 21
    HRESULT put_WebPort(LONG newVal);                                                         // 21
    HRESULT SwitchToConnection();                                                             // 22
    HRESULT ValidateFinally();                                                                // 23
    HRESULT SwitchToControlLogic();                                                           // 24
    HRESULT setOperationMode(SHORT nNewWorkMode);                                             // 25
    HRESULT SetElementElectricInfo(BSTR bstrId, FLOAT f_R, FLOAT f_U, FLOAT f_A, FLOAT f_C);  // 26
    HRESULT get_PageID(BSTR* pVal);                                                           // 27
    HRESULT put_PageID(BSTR newVal);                                                          // 27
    HRESULT get_UserType(BSTR* pVal);                                                         // 28
    HRESULT put_UserType(BSTR newVal);                                                        // 28
    HRESULT DelAddedMeter();                                                                  // 29
    HRESULT SetV(FLOAT fValue);                                                               // 30
    HRESULT AddMeter(BSTR bstrPath, LONG x, LONG y, SHORT ntype);                             // 31
    HRESULT get_SaveName(BSTR* pVal);                                                         // 32
    HRESULT put_SaveName(BSTR newVal);                                                        // 32
    HRESULT getThroughBoard();                                                                // 33
    HRESULT DeleteWeld();                                                                     // 34
    HRESULT AutoCreateWeldNode();                                                             // 35

    // ---- Start-up ----------------------------------------------------------------------------
    // Ask the host for the board model, load it and set it on the board's top face (see Load).
    void LoadBoard();
    void LoadVirtualBoard();

    // ---- Input ------------------------------------------------------------------------------
    // The first hit that is a site with an object name (that name) or a wire ("WireLine");
    // empty without an engine, when the pick fails or when no hit qualifies.
    std::u16string PickObjectName(LONG x, LONG y);
    // The terminal under the cursor as terminal sensors name it: the device name followed by
    // the terminal node's name from its first "_"; empty when none. Fixes each hit's device.
    std::u16string PickTerminalName(LONG x, LONG y);

    // ---- Final check and running lights ------------------------------------------------------
    // Rebuilds vecUserConnections from the weld points and wires; empty when nothing is wired.
    void CollectWeldConnections();
    bool IsPointInWeldBox(const CPoint3& p3Point, const CPoint3& p3WeldPos, const CPoint3& p3Box) const;
    // Every node below pNode (itself included) whose object name begins with "D%d@" becomes lamp
    // %d; a later find replaces an earlier one.
    void CollectLamps(IVrmlNode* pNode, int nDepth = 0);
    // The "animation" list of lamp nLamp (1 to 12), below its "$107" and that node's "$1073";
    // empty for a lamp not found, an index outside 1 to 12, or a missing node or field.
    ComPtr<IVrmlMFNode> LampAnimations(int nLamp) const;
    // Switches lamp nLamp (1 to 12) to a state: its animation node of that state gets "toggle"
    // set to TRUE. Nothing for a lamp that was not found or an index outside 1 to 12.
    void SetLampState(int nLamp, int nState);
    // One step of the running lights on the live control; nothing when there is none.
    static void LampChaseTimerProc(HWND hwnd, UINT msg, UINT_PTR idEvent, DWORD dwTime);
    void StepLampChase();
    void StopLampChase();

    // ---- Data members, in the order of the control's data model ------------------------------
    std::u16string strPageID;
    // hHostWnd: CSchematicHost
    LONG nMode = 0;
    ComPtr<IVrmlEngine> pEngine;
    std::u16string strUserID;
    ComBstr bstrWebRoot;
    ComBstr bstrWebServer;
    LONG nWebPort = 0;
    // bstrCurPath: CSchematicHost
    ComBstr bstrSceneFile;
    bool bChineseVersion = true;
    std::unique_ptr<CAssembleObj> pAssembleObj;
    std::unique_ptr<CConnectionManage> pConnectionManage;
    CSceneManage sceneManage;
    ComPtr<ICameraService> pCameraService;
    CPoint3 p3HomePos{0.0f, 0.0f, 0.0f};
    // strFileName: CSchematicHost
    std::u16string strSaveName;
    std::u16string strUserType;
    bool bControlLogic = false;
    // The schematic lists are CSchematicHost's; the logic lists and the model animations are here.
    std::vector<CLogicArgPair> vecLogicArg2;
    std::vector<CLogicArgPair> vecLogicArg3;
    std::vector<CLogicArgText> vecLogicArg1;
    std::vector<CElectricElement*> vecLogicElements;
    std::vector<CAutomationRec> vecModelAnims;
    // The instruments live by their count: the engine holds them through their advice.
    ComPtr<COscilloscope> pOscilloscope;
    ComPtr<CMultimeter> pMultimeter;
    ComPtr<CPointerMultimeter> pPointerMultimeter;
    FLOAT fSetV = 0.0f;
    std::unique_ptr<CValidateInfDlg> pValidateInfDlg;
    LONG nWorkMode = WORKMODE_NORMAL;
    std::unique_ptr<CWiringValidator> pValidator;
    // vecWireMaterials: CSchematicHost
    ComPtr<IControlLogic> pControlLogic;
    CPoint3 p3WeldBox{0.0f, 0.0f, 0.0f};
    std::vector<CWeldPinPair> vecWeldPinPairs;
    CBoardSwitch boardSwitch;
    bool bThroughBoard = false;
    LONG nChaseStep = 0;
    bool bChaseStarted = false;
    std::array<ComPtr<IVrmlNode>, LAMP_COUNT> pLamps;
    bool bChaseForward = true;
    UINT_PTR nChaseTimerId = 0;

private:
    // Puts the viewer at the position (and orientation: axis and angle, when given) and binds it;
    // false at the first step the engine does not give.
    bool BindViewpointAt(const CPoint3& p3Position, const float* pOrientation);
    // Loads one board model (after asking the host) into pTarget and places it.
    void LoadBoardModel(const char16_t* pszFileName, ComPtr<IVrmlNode>& pTarget);
    void RemoveInstruments();
    void StartLampChase();
};

// The live control: set by the constructor, cleared by the destructor of the control it holds.
extern CWirebayMain* g_pMainControl;
