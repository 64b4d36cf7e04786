// Shared pieces of the assembly tests: an engine with the scene conventions and a board, a host
// window that records what it is told and answers file requests, device model texts, and small
// readers of what the assembly object put into the scene.
//
//     CAssemblyTest (fixture): folder, recording UI, model key, engine, host, obj (mode 30).
//     std::u16string strPath = PutModel("r.wrl", ResistorModel("R"));
//     DropAt(strPath, u"R1", 0.5f, 0.2f);
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "assembly/AssembleObj.h"
#include "control/HostMessages.h"
#include "platform/com/Components.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/RecordingUserInterface.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/scene/SceneTestSupport.h"

// The site PROTO (with a translation, as the weld models stand in it), a model part with
// children, a leaf part without children, and the weld model with its two forms.
inline std::string AssemblyProtoText() {
    return "#VRML V2.0 utf8\n"
           "PROTO _object_site_ [\n"
           "  exposedField SFString _object_name_ \"\"\n"
           "  exposedField SFNode _parent_site_ NULL\n"
           "  exposedField MFNode children []\n"
           "  exposedField SFVec3f translation 0 0 0\n"
           "] { Transform { translation IS translation children IS children } }\n"
           "PROTO Part [\n"
           "  exposedField SFString _object_name_ \"\"\n"
           "  exposedField SFNode _object_site_ NULL\n"
           "  exposedField SFVec3f translation 0 0 0\n"
           "  exposedField SFRotation rotation 0 0 1 0\n"
           "  exposedField MFNode children []\n"
           "] { Transform { translation IS translation rotation IS rotation children IS children } }\n"
           "PROTO Leaf [\n"
           "  exposedField SFString _object_name_ \"\"\n"
           "] { Shape { geometry Box { size 0.01 0.01 0.01 } } }\n"
           "PROTO " +
           U16ToUtf8(STOCKPROTO_NAMES[STOCKPROTO_WELDPOINT]) +
           " [\n"
           "  exposedField SFString _object_name_ \"\"\n"
           "  exposedField SFNode _object_site_ NULL\n"
           "  exposedField SFInt32 whichChoice 0\n"
           "] { Switch { whichChoice IS whichChoice choice [\n"
           "    Transform { translation 0 0 0.02 children Shape { geometry Sphere { radius 0.02 } } }\n"
           "    Transform { translation 0 0 -0.02 children Shape { geometry Sphere { radius 0.015 } } }\n"
           "] } }\n";
}

// How far a pick point may lie from the point aimed at: pixels of the test viewport are this
// wide at the board.
constexpr float PIXEL_STEP = 0.01f;

// The board: its front face at z = 0.11, so that a click on it counts as the front face.
inline const char* const BOARD_TEXT =
    "DEF Board Transform { translation 0 0 0 children Shape { geometry Box { size 4 4 0.22 } } }\n";

inline std::string Shape(const char* pszSize) { return std::string("Shape { geometry Box { size ") + pszSize + " } }"; }

// A device model: a first top node without an object name, then the device (object name
// pszRoot) with a body and terminals at several depths:
//   <p>_1      a terminal with children, holding <p>P_1 (below a terminal: never visited)
//   <p>_2      a terminal with children
//   body       no "_": the walk goes on below it to <p>_3
//   lead_4     a Leaf: "_" but no "children", so no sensor
inline std::string DeviceModel(const std::string& strRoot, const std::string& strPin = "R",
                               const std::string& strRotation = "0 0 1 0") {
    return "#VRML V2.0 utf8\n"
           "DEF Helper Transform {}\n"
           "DEF Device Part { _object_name_ \"" +
           strRoot + "\" rotation " + strRotation + " children [\n  " + Shape("0.2 0.1 0.04") +
           "\n"
           "  Part { _object_name_ \"" +
           strPin + "_1\" translation -0.15 0 0.02 children [ " + Shape("0.04 0.04 0.04") +
           "\n"
           "      Part { _object_name_ \"" +
           strPin + "P_1\" children [] } ] }\n" + "  Part { _object_name_ \"" + strPin +
           "_2\" translation 0.15 0 0.02 children [ " + Shape("0.04 0.04 0.04") +
           " ] }\n"
           "  Part { _object_name_ \"body\" children [ Part { _object_name_ \"" +
           strPin +
           "_3\" translation 0 0.08 0 children [] } ] }\n"
           "  Leaf { _object_name_ \"lead_4\" }\n"
           "] }\n";
}

// What the host window was told, and how it answers file requests.
struct CHostRecord {
    UINT uMsg = 0;
    std::u16string strText;  // SHOWINFO: the note; REQUESTFILE: the name asked for
};

class CRecordingHost {
public:
    CRecordingHost()
        : window([this](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) { return OnMessage(uMsg, wParam, lParam); }) {}
    HWND Handle() const { return window.Handle(); }

    std::vector<CHostRecord> vecMessages;
    std::map<std::u16string, std::u16string> mapReplaceNames;  // REQUESTFILE: name -> new name
    LONG nAnswer = 1;

    std::vector<std::u16string> Requests() const {
        std::vector<std::u16string> vec;
        for (const auto& m : vecMessages)
            if (m.uMsg == WM_CIRCUIT_REQUESTFILE) vec.push_back(m.strText);
        return vec;
    }

private:
    LRESULT OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        CHostRecord record;
        record.uMsg = uMsg;
        if (uMsg == WM_CIRCUIT_SHOWINFO) {
            const VARIANT* pVar = reinterpret_cast<const VARIANT*>(wParam);
            if (pVar && pVar->vt == VT_BSTR) record.strText = BstrToU16(pVar->bstrVal);
        } else if (uMsg == WM_CIRCUIT_REQUESTFILE) {
            BSTR* pbstrName = reinterpret_cast<BSTR*>(wParam);
            record.strText = BstrToU16(*pbstrName);
            auto it = mapReplaceNames.find(record.strText);
            if (it != mapReplaceNames.end()) {
                SysFreeString(*pbstrName);
                *pbstrName = SysAllocString(it->second.c_str());
            }
            *reinterpret_cast<LONG*>(lParam) = nAnswer;
        }
        vecMessages.push_back(record);
        return 0;
    }

    CHostWindow window;
};

inline std::array<float, 3> Vec3Of(IVrmlNode* pNode, const char16_t* pszField) {
    ComVariant var;
    std::array<float, 3> p3{-99, -99, -99};
    if (SUCCEEDED(g_FieldHelper.AccessSFVec3f(pszField, pNode, &var, 1)))
        g_FieldHelper.VariantToFloats(&var, p3.data(), 3);
    return p3;
}

inline std::array<float, 4> RotationOf(IVrmlNode* pNode) {
    ComVariant var;
    std::array<float, 4> p4{-99, -99, -99, -99};
    if (SUCCEEDED(g_FieldHelper.AccessSFRotation(u"rotation", pNode, &var, 1)))
        g_FieldHelper.VariantToFloats(&var, p4.data(), 4);
    return p4;
}

inline std::u16string ObjectName(IVrmlNode* pNode) {
    ComBstr bstr;
    g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, bstr.GetAddress(), 1);
    return bstr.Str();
}

inline int IntField(IVrmlNode* pNode, const char16_t* pszField) {
    int n = -99;
    g_FieldHelper.AccessSFInt32(pszField, pNode, &n, 1);
    return n;
}

// DEF names of a node's children, in order.
inline std::vector<std::u16string> ChildNames(IVrmlNode* pNode) {
    std::vector<std::u16string> vec;
    for (LONG i = 0, n = ChildCount(pNode, u"children"); i < n; ++i)
        vec.push_back(NodeName(ChildOf(pNode, u"children", i)));
    return vec;
}

inline std::vector<std::u16string> SensorNames(const CAssembleObj& obj) {
    std::vector<std::u16string> vec;
    for (const auto& s : obj.vecTerminalSensors) vec.push_back(s.bstrName.Str());
    return vec;
}

class CAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        ASSERT_EQ(VrmlTestLoadScene(pEngine, AssemblyProtoText() + BOARD_TEXT), S_OK);
        VrmlTestSetViewport(pEngine, 800, 600);
        obj.Init(pEngine, host.Handle(), 30);
    }

    // Writes a model file into the folder; the path joined with "\" as the host passes it.
    std::u16string PutModel(const std::string& strName, const std::vector<std::uint8_t>& vecBytes) {
        WriteBytes(folder.Path(strName), vecBytes);
        return Utf8ToU16(folder.Dir()) + u"\\" + Utf8ToU16(strName);
    }
    std::u16string PutModel(const std::string& strName, const std::string& strText) {
        return PutModel(strName, TextBytes(strText));
    }

    bool PixelOf(float x, float y, float z, LONG& nX, LONG& nY) {
        const float p[3] = {x, y, z};
        return VrmlTestProjectPoint(pEngine, p, &nX, &nY);
    }

    // Drops a model with the pick over the board at (x, y).
    void DropAt(const std::u16string& strPath, const std::u16string& strName, float x, float y) {
        LONG nX = 0, nY = 0;
        ASSERT_TRUE(PixelOf(x, y, 0.11f, nX, nY));
        obj.DropDevice(strPath, strName, nX, nY);
    }

    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> vec;
        for (const auto& box : ui->vecBoxes) vec.push_back(box.strText);
        return vec;
    }

    static bool Register() {
        RegisterOutsideComponents();
        return true;
    }

    ComRegistryScope registry;
    bool bRegistered = Register();  // before the scene managers are made
    CModelKeySetting key{SCENE_TEST_KEY};
    CRecordingUiScope ui;
    CTempFolder folder;
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    CRecordingHost host;
    CAssembleObj obj;
};
