// Shared pieces of the control's tests: a host window that records every message and answers
// file requests, the training fixture (tests/data/control/training) copied into a temp folder
// with its prototype library enciphered, and a test base that starts a control on it.
//
//     class MyTest : public CControlTest {};
//     TEST_F(MyTest, ...) { ASSERT_EQ(StartUp(), S_OK); Drop(u"battery.wrl", u"B1", -0.6f, 0.3f); ... }
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/HostMessages.h"
#include "control/WirebayMain.h"
#include "platform/com/Components.h"
#include "platform/com/ScriptArray.h"
#include "platform/components/ControlLogic.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/vrml/VrmlViewerHooks.h"
#include "platform/win/RecordingUserInterface.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/scene/SceneTestSupport.h"

inline std::string ControlDataPath(const std::string& strName) {
    return std::string(WB_TEST_DATA) + "/control/" + strName;
}

// One message as the host saw it inside the send.
struct CHostMessage {
    UINT uMsg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::u16string strText;  // the name asked for, the name saved, the text shown
};

class CControlHost {
public:
    CControlHost()
        : m_window([this](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) { return OnMessage(uMsg, wParam, lParam); }) {}
    HWND Handle() const { return m_window.Handle(); }
    LONG HandleAsLong() const { return static_cast<LONG>(reinterpret_cast<std::intptr_t>(m_window.Handle())); }

    std::vector<CHostMessage> vecMessages;
    LONG nAnswer = 1;                                          // REQUESTFILE answer for any name
    std::map<std::u16string, LONG> mapAnswers;                 // REQUESTFILE answer by name
    std::map<std::u16string, std::u16string> mapReplaceNames;  // REQUESTFILE: name -> new name

    std::vector<std::u16string> Requests() const { return TextsOf(WM_CIRCUIT_REQUESTFILE); }
    std::vector<std::u16string> TextsOf(UINT uMsg) const {
        std::vector<std::u16string> vec;
        for (const auto& m : vecMessages)
            if (m.uMsg == uMsg) vec.push_back(m.strText);
        return vec;
    }
    // The two counts of every WM_CIRCUIT_VALIDATED, as signed values.
    std::vector<std::pair<LONG, LONG>> Validations() const {
        std::vector<std::pair<LONG, LONG>> vec;
        for (const auto& m : vecMessages)
            if (m.uMsg == WM_CIRCUIT_VALIDATED)
                vec.emplace_back(static_cast<LONG>(static_cast<std::intptr_t>(m.wParam)), static_cast<LONG>(m.lParam));
        return vec;
    }

private:
    LRESULT OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        CHostMessage seen{uMsg, wParam, lParam, {}};
        if (uMsg == WM_CIRCUIT_REQUESTFILE) {
            BSTR* pbstrName = reinterpret_cast<BSTR*>(wParam);
            seen.strText = BstrToU16(*pbstrName);
            auto itAnswer = mapAnswers.find(seen.strText);
            *reinterpret_cast<LONG*>(lParam) = itAnswer == mapAnswers.end() ? nAnswer : itAnswer->second;
            auto itName = mapReplaceNames.find(seen.strText);
            if (itName != mapReplaceNames.end()) {
                SysFreeString(*pbstrName);
                *pbstrName = SysAllocString(itName->second.c_str());
            }
        } else if (uMsg == WM_CIRCUIT_SHOWINFO) {
            const VARIANT* pVar = reinterpret_cast<const VARIANT*>(wParam);
            if (pVar && pVar->vt == VT_BSTR) seen.strText = BstrToU16(pVar->bstrVal);
        } else if (uMsg == WM_CIRCUIT_CONNECTIONSSAVED) {
            seen.strText = *reinterpret_cast<const char16_t* const*>(wParam);
        } else if (uMsg == WM_CIRCUIT_ASSEMBLESAVED || uMsg == WM_CIRCUIT_SETFAULT) {
            seen.strText = BstrToU16(reinterpret_cast<BSTR>(wParam));
        }
        vecMessages.push_back(seen);
        return 0;
    }

    CHostWindow m_window;
};

inline const char* const TRAINING_FILES[] = {"training.txt", "quorvel_board.wrl", "quorvel_Virtualboard.wrl",
                                             "battery.wrl",  "resistor.wrl",      "lamp.wrl",
                                             "chase.wrl"};
inline const char* const TRAINING_PROTOS = "protos.wrl";  // enciphered into the folder

// Copies the training fixture into the folder; the prototype library goes in enciphered with the
// scene tests' key.
inline void CopyTrainingFixture(const CTempFolder& folder) {
    for (const char* pszName : TRAINING_FILES)
        WriteRaw(folder.Path(pszName), ReadRaw(ControlDataPath(std::string("training/") + pszName)));
    WriteBytes(folder.Path(TRAINING_PROTOS),
               Encipher(ReadRaw(ControlDataPath(std::string("training/") + TRAINING_PROTOS))));
}

inline CPoint3 Vec3Field(IVrmlNode* pNode, const char16_t* pszField) {
    ComVariant var;
    CPoint3 p3{-99, -99, -99};
    if (SUCCEEDED(g_FieldHelper.AccessSFVec3f(pszField, pNode, &var, 1)))
        g_FieldHelper.VariantToFloats(&var, p3.data(), 3);
    return p3;
}

inline LONG Int32Field(IVrmlNode* pNode, const char16_t* pszField) {
    int n = -99;
    g_FieldHelper.AccessSFInt32(pszField, pNode, &n, 1);
    return n;
}

// A control on the training fixture with a recording host and user interface. The control is
// made by the fixture and destroyed before everything else.
class CControlTest : public ::testing::Test {
protected:
    CControlTest() {
        RegisterOutsideComponents();
        CopyTrainingFixture(folder);
        VrmlTestSetViewport(engine, 800, 600);
        control = std::make_unique<CWirebayMain>();
    }

    // The host's start-up: engine, FileName, window and mode, working folder, prototypes.
    HRESULT StartUp(LONG nMode = MODE_ASSEMBLY) {
        control->putEngineDisp(engine);
        control->put_FileName(ComBstr(u"training.txt"));
        control->InitFunc(host.HandleAsLong(), nMode);
        control->PutCurPath(ComBstr(folder.Folder()), ComBstr(u"scene.wrl"));
        return control->InitProto(ComBstr(folder.U16(TRAINING_PROTOS)));
    }

    // A fresh control on a fresh engine, as a host that starts again; nothing is started yet.
    void Restart() {
        control.reset();
        engine = CreateVrmlEngine();
        VrmlTestSetViewport(engine, 800, 600);
        control = std::make_unique<CWirebayMain>();
    }

    // The pixel at which the viewer sees a world point.
    std::pair<LONG, LONG> PixelOf(float x, float y, float z) {
        const float afPoint[3] = {x, y, z};
        LONG nX = -1, nY = -1;
        EXPECT_TRUE(VrmlTestProjectPoint(engine, afPoint, &nX, &nY)) << x << " " << y << " " << z;
        return {nX, nY};
    }

    // The host drops a component on the board's top face at (x, y). Its model path ends in a
    // backslash and the file name, as a host writes paths.
    void Drop(const std::u16string& strModel, const std::u16string& strDevice, float x, float y) {
        auto [nX, nY] = PixelOf(x, y, 0.12f);
        control->DragElementFromList(ComBstr(Utf8ToU16(folder.Dir()) + u"\\" + strModel), ComBstr(strDevice), nX, nY);
    }

    // The trainee draws a wire on the board's back face from (x0, y0) to (x1, y1), as the mouse
    // does it from the back view: Ctrl and left click at the start, Shift and left click at the end.
    void DrawBackWire(float x0, float y0, float x1, float y1) {
        auto [nX0, nY0] = PixelOf(x0, y0, BOARD_BACK_Z);
        auto [nX1, nY1] = PixelOf(x1, y1, BOARD_BACK_Z);
        control->MouseMove(0, 0, nX0, nY0);
        control->MouseDown(1, 2, nX0, nY0);
        control->MouseMove(0, 0, nX1, nY1);
        control->MouseDown(1, 1, nX1, nY1);
    }

    // The view from behind the board (key O).
    void ViewFromBehind() { ASSERT_EQ(control->KeyDown('O'), S_OK); }

    std::u16string ReportText() const {
        const CRecordedDialog* pDialog = ui->LastDialog(110);
        return pDialog ? pDialog->Text(205) : std::u16string();
    }

    static constexpr float BOARD_BACK_Z = -0.08f;  // the training board spans -0.08 to 0.12

    ComRegistryScope registry;
    CRecordingUiScope ui;
    CModelKeySetting key{SCENE_TEST_KEY};
    CTempFolder folder;
    CControlHost host;
    ComPtr<IVrmlEngine> engine = CreateVrmlEngine();
    std::unique_ptr<CWirebayMain> control;
};

// Where the terminals of the dropped components stand (see tests/data/control/training).
inline constexpr float TERMINAL_Y = 0.3f;
inline float TerminalX(const std::string& strTerminal) {
    static const std::map<std::string, float> mapX = {{"B1_1", -0.75f}, {"B1_2", -0.45f}, {"R1_1", -0.15f},
                                                      {"R1_2", 0.15f},  {"L1_1", 0.45f},  {"L1_2", 0.75f}};
    return mapX.at(strTerminal);
}

class CTrainingTest : public CControlTest {
protected:
    // Start-up, the three components of the schematic on the board, and the view from behind.
    void PlaceTheCircuit() {
        ASSERT_EQ(StartUp(), S_OK);
        Drop(u"battery.wrl", u"B1", -0.6f, TERMINAL_Y);
        Drop(u"resistor.wrl", u"R1", 0.0f, TERMINAL_Y);
        Drop(u"lamp.wrl", u"L1", 0.6f, TERMINAL_Y);
        ASSERT_EQ(control->pAssembleObj->vecTerminalSensors.size(), 6u);
        ViewFromBehind();
    }

    // Wires between terminals, as pairs "B1_1-R1_1", then the weld points of key K.
    void WireAndWeld(const std::vector<std::pair<std::string, std::string>>& vecWires) {
        for (const auto& [strFrom, strTo] : vecWires)
            DrawBackWire(TerminalX(strFrom), TERMINAL_Y, TerminalX(strTo), TERMINAL_Y);
        ASSERT_EQ(control->pConnectionManage->listLine.size(), vecWires.size());
        ASSERT_EQ(control->KeyDown('K'), S_OK);
    }

    // Runs the check and gives what the host saw of it.
    struct CCheck {
        HRESULT hr = E_FAIL;
        std::pair<LONG, LONG> counts{-99, -99};
        std::u16string strReport;
        bool bShown = false;
    };
    CCheck Check() {
        host.vecMessages.clear();
        CCheck check;
        check.hr = control->ValidateFinally();
        auto vecCounts = host.Validations();
        EXPECT_EQ(vecCounts.size(), 1u);
        if (!vecCounts.empty()) check.counts = vecCounts.back();
        check.strReport = ReportText();
        const CRecordedDialog* pDialog = ui->LastDialog(110);
        check.bShown = pDialog && pDialog->bVisible;
        return check;
    }

    std::vector<std::u16string> WeldNames() const {
        std::vector<std::u16string> vec;
        for (const CWeldPoint& w : control->pAssembleObj->vecWeldPoints) vec.push_back(w.bstrName.Str());
        return vec;
    }
};
