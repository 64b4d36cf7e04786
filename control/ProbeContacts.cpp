/*
 * Casts a ray through a probe's point and turns the names of what it hits into the contact the
 * probe touches. The public callbacks only choose a row of constants and hand it to
 * FindProbeContact, which builds the ray, lets the engine pick along it and leaves the reading of
 * names to NewContact. The contact held by the instrument is the state that lasts between calls:
 * it is read first, compared with what the ray finds, and replaced only by a different one.
 */
#include "control/ProbeContacts.h"

#include <optional>
#include <string>
#include <vector>

#include "circuit/ConnectPoint.h"
#include "control/HostMessages.h"
#include "control/WirebayMain.h"
#include "platform/win/UserInterface.h"
#include "scene/VrmlFieldHelper.h"

namespace {

// The five bodies are one algorithm; a row says how each differs.
struct CContactBody {
    EProbe eProbe;
    bool bNothingNew;   // the result when no new contact was stored
    bool bDebugOutput;  // each hit's name on the debugger output
};

constexpr CContactBody MULTIMETER_RED = {EProbe::Red, false, false};
constexpr CContactBody MULTIMETER_BLACK = {EProbe::Black, false, false};
// The pointer multimeter has no red row of its own: AddMeter gives it MultimeterRedProbeContact.
constexpr CContactBody POINTER_MULTIMETER_BLACK = {EProbe::Black, false, true};
constexpr CContactBody OSCILLOSCOPE_RED = {EProbe::Red, true, false};
constexpr CContactBody OSCILLOSCOPE_BLACK = {EProbe::Black, true, true};

// A device root: "@0" or "@1" in the name.
bool IsElementName(const std::u16string& strName) {
    return strName.find(u"@0") != std::u16string::npos || strName.find(u"@1") != std::u16string::npos;
}

// The first contact the hits name that is not the stored one.
std::optional<std::u16string> NewContact(IVrmlNodeArray* pHits, const std::u16string& strStored, bool bDebugOutput) {
    LONG nCount = 0;
    if (FAILED(pHits->Count(&nCount))) return std::nullopt;
    std::u16string strElement;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pHit;
        if (FAILED(pHits->Item(i, pHit.ReleaseAndGetAddressOf()))) continue;
        ComBstr bstrName;
        HRESULT hr = g_FieldHelper.AccessSFString(u"_object_name_", pHit, bstrName.GetAddress(), 1);
        const std::u16string strName = bstrName.Str();
        // Written before the result is tested, so hits whose name could not be read leave a line
        // as well.
        if (bDebugOutput) OutputDebugString(strName + u"\r\n");
        if (FAILED(hr)) continue;
        if (IsElementName(strName)) {
            std::vector<std::u16string> vecPieces;
            // Two '@' are needed: a name with one, such as R3@0, leaves strElement as an earlier
            // hit set it.
            if (strName.find(u'@') != strName.rfind(u'@') && SplitByChar(strName, u'@', vecPieces))
                strElement = vecPieces.front();
            continue;
        }
        const size_t nPin = strName.find(u'_');
        if (nPin == std::u16string::npos) continue;
        std::u16string strContact = strElement + strName.substr(nPin);
        // The stored contact is passed over and does not end the search: with R3_1 stored, the
        // hits R3@@0, R_1, C5@@1, C_2 give C5_2.
        if (strContact != strStored) return strContact;
    }
    return std::nullopt;
}

bool FindProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPickIn, const CContactBody& body) {
    // Taken over before the first check, so that the early returns below release the pick as well.
    ComPtr<IVrmlPickInfo> pPick;
    pPick.Attach(pPickIn);  // the caller's reference is ours to release
    if (!pInstrument) return false;
    if (!g_pMainControl) return body.bNothingNew;

    ComPtr<IVrmlEngine> pEngine = pInstrument->GetEngine();
    const bool bRed = body.eProbe == EProbe::Red;
    const std::u16string strStored = bRed ? pInstrument->GetRedPoint() : pInstrument->GetBlackPoint();
    CProbeRay ray;
    if (!pEngine || !MakeProbeRay(pEngine, pPick, PROBE_UP_OFFSET, &ray)) return body.bNothingNew;

    ComVariant varEye, varDirection;
    g_FieldHelper.FloatsToVariant(&varEye, ray.afEye, 3);
    g_FieldHelper.FloatsToVariant(&varDirection, ray.afDirection, 3);
    ComPtr<IVrmlNodeArray> pHits;
    // Any refused ray is one that hits nothing: the hit list would be the last ray's.
    if (FAILED(pEngine->RayPick(varEye, varDirection, nullptr)) ||
        FAILED(pEngine->GetRayPickNodes(pHits.ReleaseAndGetAddressOf())) || !pHits)
        return body.bNothingNew;

    std::optional<std::u16string> strContact = NewContact(pHits, strStored, body.bDebugOutput);
    if (!strContact) return body.bNothingNew;
    if (bRed)
        pInstrument->SetRedPoint(*strContact);
    else
        pInstrument->SetBlackPoint(*strContact);
    // Sent after the contact is stored: the send is synchronous, so a host that reads the
    // instrument while handling it finds the new contact.
    SendShowInfo(g_pMainControl->hHostWnd, *strContact);
    return true;
}

}  // namespace

bool MultimeterRedProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick) {
    return FindProbeContact(pInstrument, pPick, MULTIMETER_RED);
}

bool MultimeterBlackProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick) {
    return FindProbeContact(pInstrument, pPick, MULTIMETER_BLACK);
}

bool PointerMultimeterBlackProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick) {
    return FindProbeContact(pInstrument, pPick, POINTER_MULTIMETER_BLACK);
}

bool OscilloscopeRedProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick) {
    return FindProbeContact(pInstrument, pPick, OSCILLOSCOPE_RED);
}

bool OscilloscopeBlackProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick) {
    return FindProbeContact(pInstrument, pPick, OSCILLOSCOPE_BLACK);
}
