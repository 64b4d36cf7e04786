// The running lights of a clean check: the search for the twelve lamps, the switching of one
// lamp, and the timer that steps the lit pair 1, 2, ..., 6, 5, ..., 1, 2, ... once a second.
//
// A lamp is a node whose "_object_name_" begins with "D<n>@"; below it, in "children", a node
// named "$107", below that one named "$1073", whose "animation" list holds the nodes that the
// states switch on through their SFBool "toggle".
#include "control/WirebayMain.h"
#include "platform/win/Numbers.h"
#include "scene/VrmlFieldHelper.h"

namespace {

constexpr int LAMP_SEARCH_DEPTH_LIMIT = 256;  // a node list that holds an ancestor must not recurse forever
constexpr int LAMP_CHASE_LAST_STEP = LAMP_COUNT / 2;

const char16_t* AnimationOfState(int nState) {
    switch (nState) {
        case 1:
            return LAMP_ANIM_STATE1;
        case 2:
            return LAMP_ANIM_STATE2;
        default:
            return LAMP_ANIM_STATE3;
    }
}

std::u16string DefName(IVrmlNode* pNode, bool* pbOk) {
    ComBstr bstrName;
    *pbOk = SUCCEEDED(pNode->GetName(bstrName.GetAddress()));
    return bstrName.Str();
}

// The first node of the list field named so; empty when it is not there or a call fails.
ComPtr<IVrmlNode> FindChildNamed(IVrmlNode* pParent, std::u16string_view strName) {
    ComPtr<IVrmlMFNode> pChildren;
    LONG nCount = 0;
    if (FAILED(g_FieldHelper.GetMFNode(SITE_FIELD_CHILDREN, pParent, pChildren.ReleaseAndGetAddressOf())) ||
        !pChildren || FAILED(pChildren->Count(&nCount)))
        return nullptr;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pChild;
        if (FAILED(pChildren->Item(i, pChild.ReleaseAndGetAddressOf())) || !pChild) return nullptr;
        bool bOk = false;
        std::u16string strChildName = DefName(pChild, &bOk);
        if (!bOk) return nullptr;
        if (strChildName == strName) return pChild;
    }
    return nullptr;
}

bool BeginsWith(const std::u16string& strText, const std::u16string& strHead) {
    return strText.compare(0, strHead.size(), strHead) == 0;
}

}  // namespace

void CWirebayMain::StartLampChase() {
    if (!pEngine) return;
    ComPtr<IVrmlNodeCollection> pNamed;
    if (FAILED(pEngine->GetNamedNodes(pNamed.ReleaseAndGetAddressOf())) || !pNamed) return;
    LONG nCount = 0;
    if (SUCCEEDED(pNamed->Count(&nCount))) {
        for (LONG i = 1; i <= nCount; ++i) {
            ComPtr<IVrmlNode> pNode;
            if (SUCCEEDED(pNamed->Item(ComVariant(static_cast<int>(i)), pNode.ReleaseAndGetAddressOf())))
                CollectLamps(pNode);
        }
    }
    // A later clean check finds the lamps again but keeps the running timer and its step.
    if (nChaseTimerId == 0)
        nChaseTimerId = SetTimer(nullptr, 0, LAMP_CHASE_PERIOD_MS, &CWirebayMain::LampChaseTimerProc);
}

void CWirebayMain::StopLampChase() {
    if (nChaseTimerId == 0) return;
    KillTimer(nullptr, nChaseTimerId);
    nChaseTimerId = 0;
}

void CWirebayMain::CollectLamps(IVrmlNode* pNode, int nDepth) {
    if (!pNode || nDepth > LAMP_SEARCH_DEPTH_LIMIT) return;
    if (ComPtr<IVrmlSFString> pObjectName = sceneManage.GetField(pNode, SITE_FIELD_OBJECT_NAME).As<IVrmlSFString>()) {
        ComBstr bstrName;
        if (SUCCEEDED(pObjectName->Get(bstrName.GetAddress()))) {
            std::u16string strName = bstrName.Str();
            if (BeginsWith(strName, u"D")) {
                // D1@ and D10@ both begin with D1, so the '@' decides.
                for (int i = 1; i <= LAMP_COUNT; ++i)
                    if (BeginsWith(strName, u"D" + FormatInt(i) + u"@")) pLamps[i - 1] = pNode;
            }
        }
    }
    ComPtr<IVrmlMFNode> pChildren;
    LONG nCount = 0;
    if (FAILED(g_FieldHelper.GetMFNode(SITE_FIELD_CHILDREN, pNode, pChildren.ReleaseAndGetAddressOf())) || !pChildren ||
        FAILED(pChildren->Count(&nCount)))
        return;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pChild;
        if (SUCCEEDED(pChildren->Item(i, pChild.ReleaseAndGetAddressOf()))) CollectLamps(pChild, nDepth + 1);
    }
}

ComPtr<IVrmlMFNode> CWirebayMain::LampAnimations(int nLamp) const {
    if (nLamp < 1 || nLamp > LAMP_COUNT || !pLamps[nLamp - 1]) return nullptr;
    ComPtr<IVrmlNode> pHolder = FindChildNamed(pLamps[nLamp - 1], u"$107");
    ComPtr<IVrmlNode> pAnimated = pHolder ? FindChildNamed(pHolder, u"$1073") : nullptr;
    ComPtr<IVrmlMFNode> pAnimations;
    if (!pAnimated || FAILED(g_FieldHelper.GetMFNode(u"animation", pAnimated, pAnimations.ReleaseAndGetAddressOf())))
        return nullptr;
    return pAnimations;
}

void CWirebayMain::SetLampState(int nLamp, int nState) {
    ComPtr<IVrmlMFNode> pAnimations = LampAnimations(nLamp);
    LONG nCount = 0;
    if (!pAnimations || FAILED(pAnimations->Count(&nCount))) return;
    const char16_t* pszWanted = AnimationOfState(nState);
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pAnimation;
        if (FAILED(pAnimations->Item(i, pAnimation.ReleaseAndGetAddressOf())) || !pAnimation) return;
        bool bOk = false;
        std::u16string strName = DefName(pAnimation, &bOk);
        if (!bOk) return;
        if (strName != pszWanted) continue;
        int bToggle = TRUE;
        if (FAILED(g_FieldHelper.AccessSFBool(u"toggle", pAnimation, &bToggle, 0))) return;
    }
}

void CWirebayMain::LampChaseTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    // A timer that outlives its control finds nothing to step.
    if (g_pMainControl) g_pMainControl->StepLampChase();
}

void CWirebayMain::StepLampChase() {
    if (!bChaseStarted) {
        SetLampState(1, 2);
        SetLampState(2, 2);
        nChaseStep = 1;
        bChaseStarted = true;
        return;
    }
    int s = nChaseStep;
    SetLampState(2 * s, 1);
    SetLampState(2 * s - 1, 1);
    SetLampState(2 * s, 3);
    SetLampState(2 * s - 1, 3);
    if (bChaseForward) {
        SetLampState(2 * s + 2, 2);
        SetLampState(2 * s + 1, 2);
        nChaseStep = s + 1;
        if (nChaseStep == LAMP_CHASE_LAST_STEP) bChaseForward = false;
    } else {
        SetLampState(2 * s - 2, 2);
        SetLampState(2 * s - 3, 2);
        nChaseStep = s - 1;
        if (nChaseStep == 1) bChaseForward = true;
    }
}
