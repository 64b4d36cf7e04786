// Shared pieces of the instrument tests: an engine with the fixture board in its scene, the
// instrument models in their three forms, probe drags through the models' own sensors, a log of
// what reaches a node's fields, and a host window that records what it is sent.
//
// Geometry of the fixtures: the eye stands at (0, 0, 10) looking down -z; the board's face is
// z = 0.1 and terminals are boxes 0.1 wide centred at z = 0.15, the plane the probes move on.
// A probe put at p casts its ray through p + (0, offset, 0), so AimAt puts it below its target.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control/HostMessages.h"
#include "instruments/Multimeter.h"
#include "instruments/Oscilloscope.h"
#include "instruments/PointerMultimeter.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/Numbers.h"
#include "platform/win/RecordingUserInterface.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/scene/SceneTestSupport.h"

struct CBoardPoint {
    float x, y, z;
};

// Terminals of board.wrl.
constexpr CBoardPoint R3_1 = {-1.2f, 0.5f, 0.15f};       // R_1 of R3@@0
constexpr CBoardPoint R3_2 = {-0.8f, 0.5f, 0.15f};       // R_2 of R3@@0
constexpr CBoardPoint LED2_1 = {-1.2f, -0.5f, 0.15f};    // LED_1 of LED2@@0
constexpr CBoardPoint NE555_3 = {0.8f, 0.5f, 0.15f};     // NE555_3@operate
constexpr CBoardPoint NE555_7 = {1.2f, 0.5f, 0.15f};     // NE555_group_7@oprate
constexpr CBoardPoint STACK = {1.0f, -0.5f, 0.15f};      // R1_2@operate holding U1_group_3@oprate
constexpr CBoardPoint BARE_BOARD = {0.0f, 1.5f, 0.15f};  // the board and nothing on it
constexpr CBoardPoint OFF_BOARD = {5.0f, 0.0f, 0.15f};   // nothing at all

// Where a probe goes so that its ray (raised by the offset) meets the target.
inline CBoardPoint AimAt(const CBoardPoint& target, float fUpOffset = PROBE_UP_OFFSET) {
    return {target.x, target.y - fUpOffset, target.z};
}

inline std::string FixtureText(const std::string& strName) {
    return ReadRaw(std::string(WB_TEST_DATA) + "/instruments/" + strName);
}

enum class EModelForm { Plain, Gzip, Enciphered };

inline const char* Describe(EModelForm eForm) {
    return eForm == EModelForm::Plain ? "plain" : eForm == EModelForm::Gzip ? "gzip" : "enciphered";
}

inline std::u16string PutModel(const CTempFolder& folder, const std::string& strFixture, EModelForm eForm) {
    const std::string strText = FixtureText(strFixture);
    std::string strName = strFixture + "." + Describe(eForm);
    std::vector<std::uint8_t> vecBytes = eForm == EModelForm::Plain  ? TextBytes(strText)
                                         : eForm == EModelForm::Gzip ? Gzip(strText)
                                                                     : Encipher(strText);
    WriteBytes(folder.Path(strName), vecBytes);
    return folder.U16(strName);
}

inline ComPtr<IVrmlNode> Named(IVrmlEngine* pEngine, const std::u16string& strName) {
    ComPtr<IVrmlNodeCollection> pNamed;
    ComPtr<IVrmlNode> pNode;
    if (SUCCEEDED(pEngine->GetNamedNodes(pNamed.ReleaseAndGetAddressOf())) && pNamed)
        pNamed->Item(ComVariant(strName), pNode.ReleaseAndGetAddressOf());
    return pNode;
}

// Drags the probe sensor (a DEF name of the model) to p, as the trainee's pointer would.
inline HRESULT DragProbe(IVrmlEngine* pEngine, const std::u16string& strSensor, const CBoardPoint& p) {
    ComPtr<IVrmlNode> pSensor = Named(pEngine, strSensor);
    if (!pSensor) return E_FAIL;
    const float afFrom[3] = {p.x + 0.1f, p.y, p.z};
    const float afTo[3] = {p.x, p.y, p.z};
    return VrmlTestDragPlaneSensor(pEngine, pSensor, afFrom, afTo);
}

// Presses a TouchSensor of the model.
inline HRESULT Press(IVrmlEngine* pEngine, const std::u16string& strSensor) {
    const float afHit[3] = {0, 0, 0}, afNormal[3] = {0, 0, 1};
    return VrmlTestTouch(Named(pEngine, strSensor), afHit, afNormal);
}

// The pixel a world point is seen at.
inline std::pair<LONG, LONG> PixelOf(IVrmlEngine* pEngine, const CBoardPoint& p) {
    const float af[3] = {p.x, p.y, p.z};
    LONG x = -1, y = -1;
    VrmlTestProjectPoint(pEngine, af, &x, &y);
    return {x, y};
}

inline std::vector<float> ReadVec3(IVrmlNode* pNode, const char16_t* pszField) {
    ComVariant var;
    float af[3] = {0, 0, 0};
    if (FAILED(g_FieldHelper.AccessSFVec3f(pszField, pNode, &var, 1)) ||
        FAILED(g_FieldHelper.VariantToFloats(&var, af, 3)))
        return {};
    return {af[0], af[1], af[2]};
}

inline std::string ValueText(const VARIANT& v) {
    if (v.vt == VT_BSTR) return U16ToUtf8(BstrToU16(v.bstrVal));
    if (v.vt == VT_I4) return std::to_string(v.lVal);
    if (v.vt == VT_BOOL) return v.boolVal ? "TRUE" : "FALSE";
    if (v.vt == VT_R4) return U16ToUtf8(FormatGeneral(v.fltVal));
    if (v.vt == VT_R8) return U16ToUtf8(FormatGeneral(v.dblVal));
    float af[3];
    if (SUCCEEDED(g_FieldHelper.VariantToFloats(&v, af, 3)))
        return U16ToUtf8(FormatGeneral(af[0]) + u" " + FormatGeneral(af[1]) + u" " + FormatGeneral(af[2]));
    return "?";
}

// Every value sent through the watched fields, as "field=value", in the order sent.
class CFieldLog : public ComObject<IVRMLEventCallback> {
public:
    void Watch(IVrmlNode* pNode, const std::vector<std::u16string>& vecFields) {
        for (const auto& strField : vecFields) {
            ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, strField);
            if (!pField) {
                ADD_FAILURE() << "no field " << U16ToUtf8(strField);
                continue;
            }
            pField->Advise(this, ComVariant(static_cast<int>(m_vecWatched.size())));
            m_vecWatched.push_back({pField, U16ToUtf8(strField)});
        }
    }
    void Unwatch() {
        for (auto& watched : m_vecWatched) watched.pField->Unadvise(this);
        m_vecWatched.clear();
    }
    HRESULT OnEventOut(IUnknown* value, VARIANT* userData, DOUBLE) override {
        ComPtr<IVrmlSingleValue> pValue;
        ComVariant var;
        if (value && SUCCEEDED(QueryInterfaceAs(value, pValue.ReleaseAndGetAddressOf()))) pValue->GetValue(&var);
        const size_t n = userData && userData->vt == VT_I4 ? static_cast<size_t>(userData->lVal) : 0;
        vecEntries.push_back(m_vecWatched.at(n).strName + "=" + ValueText(var));
        return S_OK;
    }
    std::vector<std::string> vecEntries;

private:
    struct CWatched {
        ComPtr<IVrmlField> pField;
        std::string strName;
    };
    std::vector<CWatched> m_vecWatched;
};

// A host window that keeps the texts of WM_CIRCUIT_SHOWINFO and can answer each with an action.
class CShowInfoHost {
public:
    CShowInfoHost()
        : m_window([this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (msg != WM_CIRCUIT_SHOWINFO) return 0;
              const VARIANT* pText = reinterpret_cast<const VARIANT*>(wParam);
              vecTexts.push_back(pText && pText->vt == VT_BSTR ? BstrToU16(pText->bstrVal) : u"<not a string>");
              bLParamZero = bLParamZero && lParam == 0;
              if (fnAnswer) fnAnswer();
              return 0;
          }) {}
    HWND Handle() const { return m_window.Handle(); }

    std::vector<std::u16string> vecTexts;
    bool bLParamZero = true;
    std::function<void()> fnAnswer;

private:
    CHostWindow m_window;
};

// An engine with the board in its scene, the decipher component registered and the model key
// set, a recording user interface and a temp folder for the models.
class InstrumentTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        VrmlTestSetViewport(pEngine, 800, 600);
        ASSERT_EQ(VrmlTestLoadScene(pEngine, FixtureText("board.wrl")), S_OK);
    }

    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> vec;
        for (const auto& box : ui->vecBoxes) vec.push_back(box.strText);
        return vec;
    }
    // Every box so far had no owner and this caption.
    void ExpectBoxesOwnerless() const {
        for (const auto& box : ui->vecBoxes) {
            EXPECT_EQ(box.hwndOwner, nullptr) << U16ToUtf8(box.strText);
            EXPECT_EQ(box.uType, MB_OK) << U16ToUtf8(box.strText);
        }
    }
    std::vector<std::u16string> Roots() const { return RootNames(pEngine); }

    static bool Register() {
        RegisterOutsideComponents();
        return true;
    }

    ComRegistryScope registry;
    bool bRegistered = Register();
    CModelKeySetting key{SCENE_TEST_KEY};
    CRecordingUiScope ui;
    CTempFolder folder;
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
};

inline const std::vector<std::u16string> BOARD_ROOTS = {u"Board", u"R3", u"LED2", u"NE555", u"Stack"};

// A digital multimeter that tells when it is gone.
class CWatchedMultimeter : public CMultimeter {
public:
    explicit CWatchedMultimeter(bool* pbGone) : m_pbGone(pbGone) {}

protected:
    ~CWatchedMultimeter() override { *m_pbGone = true; }

private:
    bool* m_pbGone;
};
