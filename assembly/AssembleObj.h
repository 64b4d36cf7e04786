// The assembly model of the workbench: the devices placed on the board, the weld points and the
// terminal sensors through which the control finds the terminals that wire ends touch.
//
// The control owns one CAssembleObj from InitFunc on and calls every operation on the host's
// user-interface thread. The object works on the engine directly, through g_FieldHelper and
// through a scene manager of its own; it answers the host by window messages and message boxes
// owned by the host window.
//
// Public lists are read by the control's automatic welding (vecTerminalSensors, vecWeldPoints)
// and by the weld pairing (vecWeldPoints). Every record holds its texts and nodes by value.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"
#include "platform/win/Window.h"
#include "scene/SceneManage.h"

// One placed device; one "Device:" line of the assembly file.
struct CAssembleDevice {
    ComPtr<IVrmlNode> pGroup;     // the "EleParent" site, parent of the drag sensor; empty until in the scene
    ComPtr<IVrmlNode> pNode;      // the model node: "translation", "rotation"; empty until in the scene
    std::u16string strName;       // the device name
    std::u16string strModelFile;  // the model file's name without its folder
    float fX = 0;
    float fY = 0;
    float fZ = 0;
    bool bDraggable = false;  // the drag sensor "ps" is attached
    int nRotation = 0;        // quarter turns about z; a file may bring values outside 0..3
};

// One weld point; one "Schweisspunkt:" line of the assembly file.
struct CWeldPoint {
    float fX = 0;
    float fY = 0;
    float fZ = 0;             // 0.12000047 (front) or -0.080000184 (back) when set in the scene
    ComBstr bstrName;         // the terminal, as CTerminalSensor::bstrName; empty for a plain solder point
    ComPtr<IVrmlNode> pNode;  // the weld model's site (a root node); empty until in the scene
};

// The link of one terminal node to the TransformSensor that reports its position.
struct CTerminalSensor {
    ComBstr bstrName;           // device name + the terminal node's name from its first "_"
    ComPtr<IVrmlNode> pSensor;  // "NodeTrans" under the terminal node; "translation_changed"
    ComPtr<IVrmlNode> pOwner;   // the device's site (CAssembleDevice::pGroup)
};

// One registered device as the scene sees it.
struct CElementEntry {
    std::u16string strName;      // the device name
    std::u16string strNodeName;  // DEF name of the device's site, "Node%d"
    ComPtr<IVrmlNode> pNode;     // the model node
};

// An "@Automation@<n>" node met while a device was registered.
struct CAutomationRec {
    std::u16string strEleName;
    int nIndex = 0;
    ComPtr<IVrmlNode> pNode;  // the automation node's first child
};

// Heights of the board faces for weld points.
constexpr double WELD_FRONT_THRESHOLD = 0.10000047;  // compared in double precision
constexpr float WELD_Z_FRONT = 0.12000047f;
constexpr float WELD_Z_BACK = -0.080000184f;
constexpr double ROTATION_QUARTER_TURN = -1.57;  // radians per quarter turn, not -pi/2

class CAssembleObj {
public:
    CAssembleObj();
    ~CAssembleObj();
    CAssembleObj(const CAssembleObj&) = delete;
    CAssembleObj& operator=(const CAssembleObj&) = delete;

    // Set-up.
    void Init(IVrmlEngine* pNewEngine, HWND hWnd, int nNewMode);
    void SetModelPath(const std::u16string& strPath);

    // Placing devices.
    void DropDevice(const std::u16string& strModelFilePath, const std::u16string& strDeviceName, LONG x, LONG y);
    bool PlaceDevice(IVrmlNode* pSite, IVrmlNode* pModel, CAssembleDevice& device);
    void RegisterDevice(IVrmlNode* pModel, const std::u16string& strSiteName, const std::u16string& strDeviceName,
                        IVrmlNode* pSite);
    void AttachTerminalSensors(IVrmlNode* pNode, const std::u16string& strDeviceName, IVrmlNode* pSite);
    bool AttachTerminalSensor(IVrmlNode* pNode, const std::u16string& strDeviceName, IVrmlNode* pSite);
    void SplitRootName(IVrmlNode* pModel);
    void RenameSubtree(IVrmlNode* pNode);
    void RenameNodeForMode(IVrmlNode* pNode);
    // Ends dragging of every device whose site is pNode; null does nothing.
    void FixDevice(IVrmlNode* pNode);
    void ExportScene(const std::u16string& strPath);
    // Removes the device under the last mouse position the object was given (ShowHoverInfo,
    // RotateDeviceAt): its entry, its site, its device record and its terminal sensors.
    void DeleteSelectedElement();

    // Hover notes and rotation.
    void ShowHoverInfo(LONG x, LONG y);
    void RotateDeviceAt(LONG x, LONG y);

    // Weld points.
    void AddWeldPoint(const std::u16string& strTerminalName, const std::array<float, 3>& p3Point);
    void AddWeldPointAtPick(const std::u16string& strTerminalName);
    void RemoveAllWeldPoints();
    void RemoveWeldPointAt(LONG x, LONG y);
    bool EraseWeldPoint(IVrmlNode* pNode);

    // The assembly configuration file. SaveAssemble answers whether the whole file was written.
    bool SaveAssemble(const std::u16string& strPath);
    void LoadAssemble(const std::u16string& strPath);
    void LoadAllDevices(const std::u16string& strLine);
    void LoadAllWeldPoints(const std::u16string& strLine);
    void RebuildDevices();
    void RebuildWeldPoints();

    ComPtr<IVrmlEngine> pEngine;
    HWND hOwnerWnd = nullptr;
    int nMode = 0;
    CSceneManage sceneManage;
    std::vector<CElementEntry> vecElementEntries;
    std::vector<CAutomationRec> vecAutomations;
    std::u16string strRootMid;
    std::u16string strRootHead;
    std::u16string strModelPath;
    std::vector<CAssembleDevice> vecDevices;
    std::vector<CWeldPoint> vecWeldPoints;
    std::vector<CTerminalSensor> vecTerminalSensors;

private:
    // Walks stop this deep, so that a node list that holds one of its ancestors cannot recurse forever.
    static constexpr int WALK_DEPTH_LIMIT = 256;

    void AttachTerminalSensorsBelow(IVrmlNode* pNode, const std::u16string& strDeviceName, IVrmlNode* pSite,
                                    int nDepth);
    void RenameSubtreeBelow(IVrmlNode* pNode, int nDepth);
    // The PlaneSensor "ps" under the site, at p3, routed to the model's "translation".
    void AttachDragSensor(IVrmlNode* pSite, IVrmlNode* pModel, const std::array<float, 3>& p3);
    // Pick at (x, y): true when both the pick and the hit count answer S_OK.
    bool PickAt(LONG x, LONG y, ComPtr<IVrmlNodeArray>& pHits, LONG& nCount);
    void RemoveFromRootByName(IVrmlNode* pNode);
    // A weld model at the scene root: the instance and its site; false without a site.
    bool CreateWeldModel(ComPtr<IVrmlNode>& pInstance, ComPtr<IVrmlNode>& pSite);
    void RememberMouse(LONG x, LONG y);

    LONG nLastX = 0;  // last mouse position given, for DeleteSelectedElement
    LONG nLastY = 0;
};
