// What the three 3D instruments share: their identity as event callbacks of the engine, the
// callbacks the control plugs into them, the reading blocks, the event and type numbers, model
// files told apart by their first bytes, loading into the scene and leaving it again.
//
// Choices of these classes:
// - The engine holds an instrument through its advice, so an instrument lives by its count: the
//   owner calls RemoveFromScene and then Release (or drops its ComPtr). The destructor is not
//   public. An event in progress holds its own reference, so a host that removes the instrument
//   from inside one of its events (answering WM_CIRCUIT_SHOWINFO, say) lets the event finish.
// - Every advice that succeeded is recorded with its field; UnadviseEvents withdraws exactly
//   those, however often the model's range node was met.
// - RemoveFromScene takes out of the root exactly the top nodes its own load added (found by
//   identity, not by name: two instruments name their nodes alike). The node names stay as
//   the load gave them.
// - A probe move whose hit point or eye point cannot be read has no ray: nothing is written to
//   "set_red" or "set_black", no contact is sought and the contact stays; then the instrument
//   measures as usual.
// - A ray pick that fails for any reason counts as one that hits nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/vrml/VrmlInterfaces.h"

// Event ids given to IVrmlField::Advise as the user data (VT_I4).
constexpr LONG METER_EVENT_RED_BOX = 6;        // "red_box": the red probe was moved
constexpr LONG METER_EVENT_BLACK_BOX = 8;      // "black_box": the black probe was moved
constexpr LONG METER_EVENT_POWER = 9;          // "Power_out": the power switch was pressed
constexpr LONG METER_EVENT_SUCCESS = 10;       // "success_out" (digital multimeter; ignored)
constexpr LONG METER_EVENT_DIGIT_OPTION = 10;  // "digitOption_out" (oscilloscope)

// The ntype argument of AddMeter.
constexpr int METER_TYPE_MULTIMETER = 1;
constexpr int METER_TYPE_OSCILLOSCOPE = 2;
constexpr int METER_TYPE_POINTER = 3;

// What GetModelFileType makes of a file.
constexpr int MODELFILE_VRML = 0;       // VRML97 text
constexpr int MODELFILE_GZIP = 1;       // gzip-compressed VRML, read without deciphering
constexpr int MODELFILE_ENCRYPTED = 2;  // anything else: deciphered
constexpr int MODELFILE_NONE = 3;       // the file cannot be accessed

// The eye ray of a probe is raised by this much (single precision) on the y axis.
constexpr float PROBE_UP_OFFSET = 0.03f;

struct CMultimeterReading {
    float fV = 0;  // voltage
    float fR = 0;  // resistance
    float fA = 0;  // current
    bool bConnect = false;
    bool bDC = false;  // direct current (else alternating)
};

struct COscilloscopeReading {
    float fV = 0;
    std::int32_t nFrequency = 0;
    bool bDC = false;
};

enum class EProbe { Red, Black };

class CInstrument;

// Told which terminal the probe under the pick touches. The pick comes with a reference of its
// own that the callee releases. True: the callee stored a contact, the instrument looks no
// further; false: the instrument searches by itself.
using ProbeContactCallback = bool (*)(CInstrument* pInstrument, IVrmlPickInfo* pPick);
// Told where the instrument was placed (the control sets none).
using PlaceCallback = void (*)(CInstrument* pInstrument, VARIANT* pPoint);

// The messages and names of one class's load and removal.
struct CInstrumentTexts {
    const char16_t* pszNoEngine;
    const char16_t* pszNoFile;
    const char16_t* pszNoCount;
    const char16_t* pszNoRoot;
    const char16_t* pszNoAdd;
    const char16_t* pszNoItem;
    const char16_t* pszNodePattern;  // the top nodes' names: the pattern and the index
    bool bStopAtFailedRemoval;       // else a failed removal is passed over
};

// The eye ray through a probe's point: from the eye along (point - eye), its y raised by the
// offset (the sum formed in double precision and stored as a float). False, with the ray left
// as it was, when the pick's point, the viewpoint or the eye position cannot be had as three
// floats.
struct CProbeRay {
    float afEye[3] = {0, 0, 0};
    float afDirection[3] = {0, 0, 0};
};
bool MakeProbeRay(IVrmlEngine* pEngine, IVrmlPickInfo* pPick, float fUpOffset, CProbeRay* pRay);

// A voltage or current as the displays take it: "%f@DC" or "%f@AC" (5.000000@DC).
std::u16string DisplayValueText(float fValue, bool bDC);

class CInstrument : public ComObject<IVRMLEventCallback> {
public:
    // Runs the event with a reference of its own held; ids the class does not handle are ignored.
    HRESULT OnEventOut(IUnknown* value, VARIANT* userData, DOUBLE time) final;

    // Withdraws the recorded advice, then takes the model's top nodes out of the root. 0 on
    // success, 1 when the root cannot be had or (where the class stops at one) a node could not
    // be removed, after the message "移除失败!". Without an engine: the advice only, then 0.
    int RemoveFromScene();
    virtual void AdviseEvents(IVRMLEventCallback* pCallback) = 0;
    void UnadviseEvents(IVRMLEventCallback* pCallback);

    ComPtr<IVrmlEngine> GetEngine() const { return pEngine; }
    std::u16string GetRedPoint() const { return strRedPoint; }
    std::u16string GetBlackPoint() const { return strBlackPoint; }
    void SetRedPoint(const std::u16string& strName) { strRedPoint = strName; }
    void SetBlackPoint(const std::u16string& strName) { strBlackPoint = strName; }

    // MODELFILE_NONE when the file cannot be accessed; else by the first bytes of its first line.
    static int GetModelFileType(const std::u16string& strPath);

    // The top nodes of the last load (until they leave the scene), and the advice still standing.
    const ComPtr<IVrmlNodeArray>& ModelNodes() const { return m_pModelNodes; }
    size_t AdviceCount() const { return m_vecAdvised.size(); }

    ProbeContactCallback pfnRedProbe = nullptr;
    ProbeContactCallback pfnBlackProbe = nullptr;
    PlaceCallback pfnPlace = nullptr;
    ComPtr<IVrmlEngine> pEngine;
    std::vector<std::u16string> vecNodeNames;  // the names the last load gave the top nodes
    std::u16string strRedPoint;                // the red probe's contact, as R3_1, or empty
    std::u16string strBlackPoint;
    ComPtr<IModelCipher> pCipher;

protected:
    // Creates the decipher component (a box when it cannot be made).
    explicit CInstrument(const CInstrumentTexts& texts);
    ~CInstrument() override;

    // Steps of every load up to the class's closing steps: the engine, the file, the nodes into
    // the root, each top node named and handed to TakeTopNode. 0 when all went, else 1 after the
    // class's message.
    int LoadModel(const std::u16string& strPath, IVrmlEngine* pNewEngine);
    virtual void TakeTopNode(IVrmlNode* pNode) = 0;
    virtual HRESULT HandleEvent(LONG nId, IUnknown* pValue) = 0;
    virtual void ForgetPlacing() {}
    // RemoveFromScene without a reference of its own (for a destructor).
    int RemoveModel();

    // Advises the node's field of that name (if there is one) and records the advice.
    void AdviseField(IVrmlNode* pNode, const char16_t* pszField, LONG nId, IVRMLEventCallback* pCallback);

    // How a probe move finds its contact: the ray's offset, and whether a ray that hits
    // nothing (or whose hit list cannot be read) clears the contact or keeps it.
    struct CProbeRule {
        float fUpOffset;
        bool bClearWhenRayMisses;
    };
    // Writes the probe vector to the display node's "set_red"/"set_black", asks the probe's
    // callback, and searches the hit list itself when the callback did not store a contact.
    void FollowProbe(EProbe eProbe, const ComPtr<IVrmlPickInfo>& pPick, IVrmlNode* pDisplayNode,
                     const CProbeRule& rule);

    // "set_reset" of the display node := the engine's time: the failure of GetTime, or the write's.
    HRESULT StampDisplay(IVrmlNode* pDisplayNode);

    static void ShowBox(const char16_t* pszText, const char16_t* pszCaption);
    // The pick that the value of a probe event carries, or empty.
    static ComPtr<IVrmlPickInfo> PickOf(IUnknown* pValue);

private:
    struct CAdvised {
        ComPtr<IVrmlField> pField;
        IVRMLEventCallback* pCallback;
    };
    enum class ESearch { NoRay, Stored, Found, NoMark, Missed };
    ESearch SearchContact(EProbe eProbe, const ComPtr<IVrmlPickInfo>& pPick, IVrmlNode* pDisplayNode, float fUpOffset);
    std::u16string& ContactOf(EProbe eProbe) { return eProbe == EProbe::Red ? strRedPoint : strBlackPoint; }

    const CInstrumentTexts& m_texts;
    ComPtr<IVrmlNodeArray> m_pModelNodes;
    std::vector<CAdvised> m_vecAdvised;
};
