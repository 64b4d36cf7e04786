/*
 * Puts a model file's nodes into the engine's scene, listens to their fields, finds which terminal
 * a probe touches, and takes the nodes out again. LoadModel stores the engine that the other steps
 * use and the node array that RemoveModel walks. AdviseField records each advice that succeeds, so
 * that UnadviseEvents can withdraw it. Events enter through OnEventOut, which passes the id to the
 * derived class's HandleEvent. FollowProbe has SearchContact build a ray with MakeProbeRay and
 * look for a contact, then keeps or clears the stored one by the outcome.
 */
#include "instruments/Instrument.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Numbers.h"
#include "platform/win/UserInterface.h"
#include "scene/FieldRef.h"
#include "scene/SceneManage.h"
#include "scene/VrmlFieldHelper.h"

namespace {

constexpr const char16_t* OBJECT_NAME_FIELD = u"_object_name_";

bool ReadFloats(const VARIANT& var, float* pOut) { return SUCCEEDED(g_FieldHelper.VariantToFloats(&var, pOut, 3)); }

// Our own marks on terminals: "R1_2@operate" or "U1_group_3@oprate" name the contact R1_2, U1_3.
bool IsMarkedTerminal(const std::u16string& strName) {
    return strName.find(u"@operate") != std::u16string::npos || strName.find(u"@oprate") != std::u16string::npos;
}

std::u16string ContactOfMarked(const std::u16string& strName) {
    // "U1_group_3@oprate" is cut at '@' to U1_group_3; the loop then erases "_group" at index 2,
    // leaving U1_3. Searching on from the same index also finds a further "_group" that moved up
    // there.
    std::u16string strContact = strName.substr(0, strName.find(u'@'));
    const std::u16string strGroup = u"_group";
    for (size_t nAt = strContact.find(strGroup); nAt != std::u16string::npos; nAt = strContact.find(strGroup, nAt))
        strContact.erase(nAt, strGroup.size());
    return strContact;
}

bool ReadObjectName(IVrmlNode* pNode, std::u16string* pstrName) {
    ComBstr bstrName;
    if (!pNode || FAILED(g_FieldHelper.AccessSFString(OBJECT_NAME_FIELD, pNode, bstrName.GetAddress(), 1)))
        return false;
    *pstrName = bstrName.Str();
    return true;
}

// A name that no node of the root carries.
std::u16string FreeRootName(IVrmlNodeCollection* pRoot) {
    for (int n = 0;; ++n) {
        std::u16string strName = u"~leaving~" + FormatInt(n);
        ComPtr<IVrmlNode> pTaken;
        if (FAILED(pRoot->Item(ComVariant(strName), pTaken.ReleaseAndGetAddressOf())) || !pTaken) return strName;
    }
}

// The root collection removes by name only: the node gets a name of its own for the moment,
// so that no other node of that name goes with it, and keeps its own name afterwards.
HRESULT RemoveByIdentity(IVrmlNodeCollection* pRoot, IVrmlNode* pNode) {
    ComBstr bstrOwn;
    HRESULT hr = pNode->GetName(bstrOwn.GetAddress());
    if (FAILED(hr)) return hr;
    std::u16string strLeaving = FreeRootName(pRoot);
    if (FAILED(hr = pNode->SetName(ComBstr(strLeaving)))) return hr;
    hr = pRoot->Remove(ComVariant(strLeaving));
    // The own name goes back whether or not the removal worked, and hr still holds the result of
    // Remove.
    pNode->SetName(bstrOwn);
    return hr;
}

}  // namespace

bool MakeProbeRay(IVrmlEngine* pEngine, IVrmlPickInfo* pPick, float fUpOffset, CProbeRay* pRay) {
    if (!pEngine || !pPick || !pRay) return false;
    float afPoint[3], afEye[3];
    ComVariant varPoint;
    if (FAILED(pPick->GetHitPoint(&varPoint)) || !ReadFloats(varPoint, afPoint)) return false;

    ComVariant varViewpoint;
    ComPtr<IVrmlViewpoint> pViewpoint;
    if (FAILED(pEngine->GetViewpoint(&varViewpoint)) ||
        FAILED(pEngine->GetViewpointObject(varViewpoint, pViewpoint.ReleaseAndGetAddressOf())) || !pViewpoint)
        return false;
    pViewpoint->Attach(varViewpoint);
    ComVariant varEye;
    if (FAILED(pViewpoint->GetPosition(&varEye)) || !ReadFloats(varEye, afEye)) return false;

    // The ray is written only from here on, after every read succeeded. The direction is not
    // normalised: eye (0, 1, 5), point (1, 1, 0) and offset 0.03 give (1, 0.03, -5).
    for (int i = 0; i < 3; ++i) {
        pRay->afEye[i] = afEye[i];
        pRay->afDirection[i] = afPoint[i] - afEye[i];
    }
    pRay->afDirection[1] = static_cast<float>(static_cast<double>(pRay->afDirection[1]) + fUpOffset);
    return true;
}

std::u16string DisplayValueText(float fValue, bool bDC) { return FormatFixed(fValue) + (bDC ? u"@DC" : u"@AC"); }

// Only a reference to the texts is kept, so they must outlive the instrument. When the cipher
// cannot be made the object still exists, with pCipher null.
CInstrument::CInstrument(const CInstrumentTexts& texts) : m_texts(texts) {
    if (FAILED(CoCreateInstanceAs(CLSID_ModelCipher, &pCipher)) || !pCipher) {
        pCipher.Reset();
        ShowBox(u"加解密接口指针初始化错误", u"警告");
    }
}

// Does not leave the scene by itself. RemoveModel belongs in a derived destructor: called from
// here, its ForgetPlacing would reach only the empty base version.
CInstrument::~CInstrument() = default;

void CInstrument::ShowBox(const char16_t* pszText, const char16_t* pszCaption) {
    MessageBox(nullptr, pszText, Caption(pszCaption), MB_OK);
}

HRESULT CInstrument::StampDisplay(IVrmlNode* pDisplayNode) {
    if (!pEngine) return E_FAIL;
    DOUBLE dNow = 0;
    HRESULT hr = pEngine->GetTime(&dNow);
    if (FAILED(hr)) return hr;
    return CFieldRef(pDisplayNode).Select(u"set_reset").SetTime(dNow);
}

ComPtr<IVrmlPickInfo> CInstrument::PickOf(IUnknown* pValue) {
    ComPtr<IVrmlSFVec3f> pVector;
    if (!pValue || FAILED(QueryInterfaceAs(pValue, pVector.ReleaseAndGetAddressOf())) || !pVector) return nullptr;
    return pVector.As<IVrmlPickInfo>();
}

HRESULT CInstrument::OnEventOut(IUnknown* value, VARIANT* userData, DOUBLE) {
    ComPtr<CInstrument> pHold(this);
    ComVariant varId;
    // VariantCopyInd follows a by-reference variant to its value, so the type test sees the id
    // itself. User data of another type is answered with S_OK and goes no further.
    if (!userData || FAILED(VariantCopyInd(&varId, userData)) || varId.vt != VT_I4) return S_OK;
    return HandleEvent(varId.lVal, value);
}

int CInstrument::GetModelFileType(const std::u16string& strPath) {
    if (strPath.empty() || !FileExists(strPath)) return MODELFILE_NONE;
    // Only a regular file of a model's size is looked at: a FIFO would block the first read.
    std::optional<std::vector<std::uint8_t>> bytes = ReadFileBytes(strPath, FILE_LIMIT_ENCIPHERED_MODEL);
    if (!bytes) return MODELFILE_NONE;
    unsigned char abHead[4] = {0, 0, 0, 0};
    size_t nHead = 0;
    // The first line, at most four characters of it.
    for (std::uint8_t c : *bytes) {
        // A newline is kept and ends the head. A first line of "#V" gives three bytes, so it
        // matches neither signature and counts as MODELFILE_ENCRYPTED, as does an empty file.
        if (nHead == 4) break;
        abHead[nHead++] = c;
        if (c == '\n') break;
    }
    if (nHead == 4 && abHead[0] == '#' && abHead[1] == 'V' && abHead[2] == 'R' && abHead[3] == 'M')
        return MODELFILE_VRML;
    // The gzip signature, the deflate method and a zero flag byte. A gzip file with a flag set,
    // such as one that stores its file name, falls through to MODELFILE_ENCRYPTED.
    if (nHead == 4 && abHead[0] == 0x1F && abHead[1] == 0x8B && abHead[2] == 0x08 && abHead[3] == 0x00)
        return MODELFILE_GZIP;
    return MODELFILE_ENCRYPTED;
}

int CInstrument::LoadModel(const std::u16string& strPath, IVrmlEngine* pNewEngine) {
    pEngine = pNewEngine;
    if (!pEngine) {
        ShowBox(m_texts.pszNoEngine, u"警告");
        return 1;
    }
    if (!FileExists(strPath)) {
        ShowBox(m_texts.pszNoFile, u"警告");
        return 1;
    }
    bool bDecrypt = GetModelFileType(strPath) == MODELFILE_ENCRYPTED;
    ComPtr<IVrmlNodeArray> pNodes = CSceneManage::CreateModelNodes(pEngine, pCipher, strPath, bDecrypt);
    LONG nCount = 0;
    if (!pNodes || FAILED(pNodes->Count(&nCount))) {
        ShowBox(m_texts.pszNoCount, u"警告");
        return 1;
    }
    ComPtr<IVrmlNodeCollection> pRoot;
    if (FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) {
        ShowBox(m_texts.pszNoRoot, u"警告");
        return 1;
    }
    if (FAILED(pRoot->Add(pNodes, VrmlPosition(0)))) {
        ShowBox(m_texts.pszNoAdd, u"警告");
        return 1;
    }
    // Stored as soon as the nodes are in the root, so that RemoveModel can still take them out
    // when the naming loop below returns early.
    m_pModelNodes = pNodes;

    vecNodeNames.clear();
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pNode;
        if (FAILED(pNodes->Item(i, pNode.ReleaseAndGetAddressOf())) || !pNode) {
            ShowBox(m_texts.pszNoItem, u"警告");
            return 1;
        }
        std::u16string strName = m_texts.pszNodePattern + FormatInt(i);
        vecNodeNames.push_back(strName);
        pNode->SetName(ComBstr(strName));
        pEngine->RegisterNode(pNode);
        TakeTopNode(pNode);
    }
    return 0;
}

void CInstrument::AdviseField(IVrmlNode* pNode, const char16_t* pszField, LONG nId, IVRMLEventCallback* pCallback) {
    ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, pszField);
    if (!pField || !pCallback) return;
    // OnEventOut accepts only VT_I4 user data, so the id must reach the engine as that type.
    if (SUCCEEDED(pField->Advise(pCallback, ComVariant(static_cast<int>(nId)))))
        m_vecAdvised.push_back({pField, pCallback});
}

void CInstrument::UnadviseEvents(IVRMLEventCallback* pCallback) {
    std::vector<CAdvised> vecKept;
    std::vector<CAdvised> vecGone;
    for (auto& advised : m_vecAdvised) (advised.pCallback == pCallback ? vecGone : vecKept).push_back(advised);
    // The member list is settled before the first Unadvise, and the loop runs over a local list,
    // so a call back into the instrument meanwhile cannot disturb it.
    m_vecAdvised = std::move(vecKept);
    for (const auto& advised : vecGone) advised.pField->Unadvise(advised.pCallback);
}

int CInstrument::RemoveFromScene() {
    ComPtr<CInstrument> pHold(this);  // withdrawing the advice drops the engine's references
    return RemoveModel();
}

// Takes no reference of its own because a destructor may call it, where releasing one could start
// the destruction again. Any other caller must hold a reference, as RemoveFromScene does, since
// members are still used after the advice is gone.
int CInstrument::RemoveModel() {
    UnadviseEvents(this);
    if (!pEngine) return 0;
    ComPtr<IVrmlNodeCollection> pRoot;
    if (FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot) return 1;

    LONG nCount = 0;
    if (m_pModelNodes && FAILED(m_pModelNodes->Count(&nCount))) nCount = 0;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pNode;
        bool bRemoved = SUCCEEDED(m_pModelNodes->Item(i, pNode.ReleaseAndGetAddressOf())) && pNode &&
                        SUCCEEDED(RemoveByIdentity(pRoot, pNode));
        // Stopping here leaves the nodes before i out of the scene, with m_pModelNodes and
        // vecNodeNames kept. Otherwise the loop goes on and the node is forgotten with the others.
        if (!bRemoved && m_texts.bStopAtFailedRemoval) {
            ShowBox(u"移除失败!", u"提示");
            return 1;
        }
    }
    m_pModelNodes.Reset();
    vecNodeNames.clear();
    ForgetPlacing();
    return 0;
}

// Reports how the search ended and sets the contact itself only for Found; clearing is left to
// FollowProbe. The direction is written to the display node first, so the display gets it even
// when the ray then hits nothing.
CInstrument::ESearch CInstrument::SearchContact(EProbe eProbe, const ComPtr<IVrmlPickInfo>& pPick,
                                                IVrmlNode* pDisplayNode, float fUpOffset) {
    CProbeRay ray;
    if (!MakeProbeRay(pEngine, pPick, fUpOffset, &ray)) return ESearch::NoRay;
    ComVariant varDirection;
    g_FieldHelper.FloatsToVariant(&varDirection, ray.afDirection, 3);
    CFieldRef(pDisplayNode).Select(eProbe == EProbe::Red ? u"set_red" : u"set_black").SetValue(varDirection);

    ProbeContactCallback pfnProbe = eProbe == EProbe::Red ? pfnRedProbe : pfnBlackProbe;
    if (pfnProbe) {
        pPick->AddRef();  // the callee's reference
        if (pfnProbe(this, pPick.Get())) return ESearch::Stored;
    }

    ComVariant varEye;
    g_FieldHelper.FloatsToVariant(&varEye, ray.afEye, 3);
    ComPtr<IVrmlNodeArray> pHits;
    if (FAILED(pEngine->RayPick(varEye, varDirection, nullptr)) ||
        FAILED(pEngine->GetRayPickNodes(pHits.ReleaseAndGetAddressOf())) || !pHits)
        return ESearch::Missed;
    LONG nCount = 0;
    if (FAILED(pHits->Count(&nCount))) return ESearch::Missed;
    bool bFound = false;
    // Every hit is looked at: the last marked one decides.
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pHit;
        std::u16string strName;
        if (FAILED(pHits->Item(i, pHit.ReleaseAndGetAddressOf())) || !ReadObjectName(pHit, &strName)) continue;
        if (!IsMarkedTerminal(strName)) continue;
        ContactOf(eProbe) = ContactOfMarked(strName);
        bFound = true;
    }
    return bFound ? ESearch::Found : ESearch::NoMark;
}

void CInstrument::FollowProbe(EProbe eProbe, const ComPtr<IVrmlPickInfo>& pPick, IVrmlNode* pDisplayNode,
                              const CProbeRule& rule) {
    // NoRay keeps the old contact, and after Stored or Found the new one is already in place.
    // NoMark means the hit list holds no marked terminal, which clears the contact; a miss clears
    // it only if the rule says so.
    switch (SearchContact(eProbe, pPick, pDisplayNode, rule.fUpOffset)) {
        case ESearch::NoRay:
        case ESearch::Stored:
        case ESearch::Found:
            return;
        case ESearch::NoMark:
            ContactOf(eProbe).clear();
            return;
        case ESearch::Missed:
            if (rule.bClearWhenRayMisses) ContactOf(eProbe).clear();
            return;
    }
}
