// wirebay-host: a headless host for the workbench control. It registers a host window, creates
// the in-process engine and one control, and runs a script of host actions, one a line,
// printing in order every result code, host message, message box, dialog and timer tick.
//
//   wirebay-host [--direct] [--module FILE] SCRIPT
//
// The control is made as a real host makes it: the server module is loaded and registered, and
// the control comes from its class factory by its class identifier; every member is called
// through IDispatch::Invoke by name. --direct makes the control as a plain object and calls its
// operations instead. The script format is in the README. Exit codes: 0 every line
// ran, 1 usage, a script that cannot be read or a control that cannot be made, 2 a line that
// cannot be read (reported with its number).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/HostMessages.h"
#include "control/WirebayMain.h"
#include "platform/com/Com.h"
#include "platform/com/ScriptArray.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/vrml/VrmlViewerHooks.h"
#include "platform/win/Numbers.h"
#include "platform/win/Settings.h"
#include "platform/win/UserInterface.h"
#include "resources/RotationDialog.h"
#include "resources/TypeLibrary.h"
#include "scene/SceneManage.h"
#include "scene/VrmlFieldHelper.h"
#include "server/ServerHost.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_BAD_LINE = 2;
constexpr LONG VIEWPORT_WIDTH = 800;
constexpr LONG VIEWPORT_HEIGHT = 600;
constexpr UINT TIMER_TICK_MS = 1000;

void Print(const std::string& strLine) {
    std::fwrite(strLine.data(), 1, strLine.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A text in double quotes, with the line ends and quotes escaped.
std::string Quote(const std::u16string& strText) {
    std::string strOut = "\"";
    for (char c : U16ToUtf8(strText)) {
        switch (c) {
            case '\r':
                strOut += "\\r";
                break;
            case '\n':
                strOut += "\\n";
                break;
            case '\t':
                strOut += "\\t";
                break;
            case '"':
                strOut += "\\\"";
                break;
            case '\\':
                strOut += "\\\\";
                break;
            default:
                strOut += c;
        }
    }
    return strOut + "\"";
}

std::string HresultText(HRESULT hr) {
    switch (hr) {
        case S_OK:
            return "S_OK";
        case S_FALSE:
            return "S_FALSE";
        case E_POINTER:
            return "E_POINTER";
        case E_OUTOFMEMORY:
            return "E_OUTOFMEMORY";
        default: {
            char szHex[16];
            std::snprintf(szHex, sizeof(szHex), "0x%08X", static_cast<unsigned>(hr));
            return szHex;
        }
    }
}

// The host window's handle is the only one a script names.
HWND g_hHostWnd = nullptr;

std::string OwnerText(HWND hwnd) {
    if (!hwnd) return "none";
    if (hwnd == g_hHostWnd) return "host";
    char szHex[32];
    std::snprintf(szHex, sizeof(szHex), "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
    return szHex;
}

std::string AnswerText(int nAnswer) {
    switch (nAnswer) {
        case IDOK:
            return "IDOK";
        case IDCANCEL:
            return "IDCANCEL";
        case IDYES:
            return "IDYES";
        case IDNO:
            return "IDNO";
        default:
            return std::to_string(nAnswer);
    }
}

// ---- The user interface: everything it is asked to show goes into the transcript ----------

class CHostDialog : public IDialog {
public:
    CHostDialog(int nTemplateId, HWND hOwner) : m_nTemplateId(nTemplateId) {
        Print("dialog " + std::to_string(nTemplateId) + " created owner=" + OwnerText(hOwner));
    }
    ~CHostDialog() override { Print("dialog " + std::to_string(m_nTemplateId) + " destroyed"); }
    int TemplateId() const override { return m_nTemplateId; }
    void SetItemText(int nId, const std::u16string& strText) override { m_mapTexts[nId] = strText; }
    std::u16string GetItemText(int nId) const override {
        auto it = m_mapTexts.find(nId);
        return it == m_mapTexts.end() ? std::u16string() : it->second;
    }
    void CheckItem(int nId, bool bChecked) override { m_mapChecks[nId] = bChecked; }
    bool IsItemChecked(int nId) const override {
        auto it = m_mapChecks.find(nId);
        return it != m_mapChecks.end() && it->second;
    }
    void EnableItem(int nId, bool bEnabled) override { m_mapEnabled[nId] = bEnabled; }
    bool IsItemEnabled(int nId) const override {
        auto it = m_mapEnabled.find(nId);
        return it == m_mapEnabled.end() || it->second;
    }
    void Show(bool bVisible) override {
        bool bWasVisible = m_bVisible;
        m_bVisible = bVisible;
        if (!bVisible) {
            if (bWasVisible) Print("dialog " + std::to_string(m_nTemplateId) + " hidden");
            return;
        }
        Print("dialog " + std::to_string(m_nTemplateId) + " shown");
        for (const auto& [nId, strText] : m_mapTexts) PrintItemText(nId, strText);
    }
    bool IsVisible() const override { return m_bVisible; }

    // A modal dialog after its init: its texts, and which of its radio items are checked and
    // which can be changed.
    void ShowModal(const std::vector<int>& vecRadios) {
        std::string strLine = "dialog " + std::to_string(m_nTemplateId) + " shown";
        if (!vecRadios.empty()) {
            std::vector<int> vecEnabled;
            std::copy_if(vecRadios.begin(), vecRadios.end(), std::back_inserter(vecEnabled),
                         [this](int nId) { return IsItemEnabled(nId); });
            strLine += ": checked " + IdList(Checked(vecRadios)) + "; enabled " + IdList(vecEnabled);
        }
        Print(strLine);
        for (const auto& [nId, strText] : m_mapTexts) PrintItemText(nId, strText);
    }
    std::vector<int> Checked(const std::vector<int>& vecItems) const {
        std::vector<int> vecChecked;
        std::copy_if(vecItems.begin(), vecItems.end(), std::back_inserter(vecChecked),
                     [this](int nId) { return IsItemChecked(nId); });
        return vecChecked;
    }
    // "205 206", or "none".
    static std::string IdList(const std::vector<int>& vecIds) {
        if (vecIds.empty()) return "none";
        std::string strList;
        for (int nId : vecIds) strList += (strList.empty() ? "" : " ") + std::to_string(nId);
        return strList;
    }

private:
    // Each line of an item's text after "| ", its line ends left out.
    static void PrintItemText(int nId, const std::u16string& strText) {
        Print("  item " + std::to_string(nId) + ":");
        std::string strUtf8 = U16ToUtf8(strText);
        std::size_t nStart = 0;
        while (nStart < strUtf8.size()) {
            std::size_t nEnd = strUtf8.find("\r\n", nStart);
            if (nEnd == std::string::npos) nEnd = strUtf8.size();
            Print("  | " + strUtf8.substr(nStart, nEnd - nStart));
            nStart = nEnd + 2;
        }
    }

    int m_nTemplateId;
    std::map<int, std::u16string> m_mapTexts;
    std::map<int, bool> m_mapChecks;
    std::map<int, bool> m_mapEnabled;
    bool m_bVisible = false;
};

// The radio items of the modal dialogs the host can answer, by template, in template order.
const std::map<int, std::vector<int>>& ModalRadioItems() {
    static const std::map<int, std::vector<int>> mapItems = [] {
        std::map<int, std::vector<int>> mapMade;
        const CRotationDialogTemplate& rotation = RotationDialogTemplate();
        std::vector<int>& vecRadios = mapMade[rotation.nId];
        for (int i = 0; i < rotation.nItems; ++i)
            if (rotation.pItems[i].eKind == ERotationItemKind::AutoRadioButton)
                vecRadios.push_back(rotation.pItems[i].nId);
        return mapMade;
    }();
    return mapItems;
}

// How the next modal dialog of a template is ended.
struct CDialogAnswer {
    int nAnswer = IDCANCEL;
    std::vector<int> vecChecked;  // the radio items left checked; empty: as the init left them
};

class CHostUserInterface : public IUserInterface {
public:
    std::deque<int> queBoxAnswers;
    std::map<int, std::deque<CDialogAnswer>> mapDialogAnswers;

    int MessageBox(HWND hOwner, const std::u16string& strText, const Caption& caption, UINT uType) override {
        int nAnswer = ((uType & 0x0F) == MB_YESNO || (uType & 0x0F) == MB_YESNOCANCEL) ? IDYES : IDOK;
        if (!queBoxAnswers.empty()) {
            nAnswer = queBoxAnswers.front();
            queBoxAnswers.pop_front();
        }
        Print("box owner=" + OwnerText(hOwner) + " caption=" + (caption ? Quote(*caption) : std::string("none")) +
              " text=" + Quote(strText) + " -> " + AnswerText(nAnswer));
        return nAnswer;
    }
    std::unique_ptr<IDialog> CreateModeless(int nTemplateId, HWND hOwner) override {
        return std::make_unique<CHostDialog>(nTemplateId, hOwner);
    }
    // The dialog is made, filled by its init and shown; then the script's answer for its
    // template checks its radio items and ends it (Cancel without one).
    int RunModal(int nTemplateId, HWND hOwner, const std::function<void(IDialog&)>& init,
                 const std::function<void(IDialog&, int)>& done) override {
        CHostDialog dlg(nTemplateId, hOwner);
        if (init) init(dlg);
        auto itRadios = ModalRadioItems().find(nTemplateId);
        const std::vector<int> vecRadios = itRadios == ModalRadioItems().end() ? std::vector<int>() : itRadios->second;
        dlg.ShowModal(vecRadios);
        std::string strLine = "modal dialog " + std::to_string(nTemplateId) + " owner=" + OwnerText(hOwner) + " -> ";
        std::optional<CDialogAnswer> answer = TakeDialogAnswer(nTemplateId);
        if (!answer) {
            Print(strLine + "IDCANCEL (unanswered)");
            if (done) done(dlg, IDCANCEL);
            return IDCANCEL;
        }
        Print(strLine + AnswerText(answer->nAnswer) + " (" + Click(dlg, vecRadios, answer->vecChecked) + ")");
        if (done) done(dlg, answer->nAnswer);
        return answer->nAnswer;
    }
    void DebugOutput(const std::u16string& strText) override { Print("debug " + Quote(strText)); }

private:
    std::optional<CDialogAnswer> TakeDialogAnswer(int nTemplateId) {
        auto it = mapDialogAnswers.find(nTemplateId);
        if (it == mapDialogAnswers.end() || it->second.empty()) return std::nullopt;
        CDialogAnswer answer = it->second.front();
        it->second.pop_front();
        return answer;
    }

    // Leaves exactly the wanted radio items checked, as far as a user can: a disabled item
    // cannot be clicked, so when one of them is disabled every check stays as it was. Says
    // what is checked then ("206 checked", "208 disabled; 205 checked").
    static std::string Click(CHostDialog& dlg, const std::vector<int>& vecRadios, const std::vector<int>& vecWanted) {
        std::vector<int> vecDisabled;
        std::copy_if(vecWanted.begin(), vecWanted.end(), std::back_inserter(vecDisabled),
                     [&dlg](int nId) { return !dlg.IsItemEnabled(nId); });
        if (vecDisabled.empty() && !vecWanted.empty())
            for (int nId : vecRadios)
                dlg.CheckItem(nId, std::find(vecWanted.begin(), vecWanted.end(), nId) != vecWanted.end());
        std::string strShown = vecDisabled.empty() ? "" : CHostDialog::IdList(vecDisabled) + " disabled; ";
        return strShown + CHostDialog::IdList(dlg.Checked(vecRadios)) + " checked";
    }
};

// ---- The host window ------------------------------------------------------------------------

// How the next host messages of one kind are answered.
struct CAnswerRule {
    int nCount = 1;  // -1: every later message
    LONG nAnswer = 0;
    std::optional<std::u16string> strText;  // REQUESTFILE: the replacement name; ASSEMBLESAVED: the reply
};

class CHost {
public:
    std::deque<CAnswerRule> queRequestFile;
    std::deque<CAnswerRule> queAssembleSaved;

    CHost()
        : m_window([this](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) { return OnMessage(uMsg, wParam, lParam); }) {
        g_hHostWnd = m_window.Handle();
    }
    HWND Handle() const { return m_window.Handle(); }

private:
    static std::optional<CAnswerRule> TakeRule(std::deque<CAnswerRule>& queRules) {
        if (queRules.empty()) return std::nullopt;
        CAnswerRule rule = queRules.front();
        if (queRules.front().nCount > 0 && --queRules.front().nCount == 0) queRules.pop_front();
        return rule;
    }

    LRESULT OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        switch (uMsg) {
            case WM_CIRCUIT_REQUESTFILE:
                OnRequestFile(reinterpret_cast<BSTR*>(wParam), reinterpret_cast<LONG*>(lParam));
                break;
            case WM_CIRCUIT_ASSEMBLESAVED:
                OnAssembleSaved(reinterpret_cast<BSTR>(wParam), reinterpret_cast<BSTR*>(lParam));
                break;
            case WM_CIRCUIT_HOVERNONE:
                Print("message WM_CIRCUIT_HOVERNONE");
                break;
            case WM_CIRCUIT_CONNECTIONSSAVED:
                Print("message WM_CIRCUIT_CONNECTIONSSAVED name=" +
                      Quote(*reinterpret_cast<const char16_t* const*>(wParam)));
                break;
            case WM_CIRCUIT_SHOWINFO: {
                const VARIANT* pVar = reinterpret_cast<const VARIANT*>(wParam);
                Print("message WM_CIRCUIT_SHOWINFO text=" +
                      (pVar && pVar->vt == VT_BSTR ? Quote(BstrToU16(pVar->bstrVal)) : std::string("(not a text)")));
                break;
            }
            case WM_CIRCUIT_SETFAULT:
                Print("message WM_CIRCUIT_SETFAULT text=" + Quote(BstrToU16(reinterpret_cast<BSTR>(wParam))));
                break;
            case WM_CIRCUIT_VALIDATED:
                Print("message WM_CIRCUIT_VALIDATED wParam=" +
                      std::to_string(static_cast<LONG>(static_cast<std::intptr_t>(wParam))) +
                      " lParam=" + std::to_string(static_cast<LONG>(lParam)));
                break;
            default:
                Print("message " + std::to_string(uMsg) + " wParam=" + std::to_string(wParam) +
                      " lParam=" + std::to_string(lParam));
                break;
        }
        return 0;
    }

    void OnRequestFile(BSTR* pbstrName, LONG* pnAnswer) {
        std::string strLine = "message WM_CIRCUIT_REQUESTFILE name=" + Quote(BstrToU16(*pbstrName));
        std::optional<CAnswerRule> rule = TakeRule(queRequestFile);
        if (!rule) {
            Print(strLine + " (unanswered)");
            return;
        }
        *pnAnswer = rule->nAnswer;
        strLine += " -> answer " + std::to_string(rule->nAnswer);
        if (rule->strText) {
            SysFreeString(*pbstrName);
            *pbstrName = SysAllocStringLen(rule->strText->data(), static_cast<UINT>(rule->strText->size()));
            strLine += " name " + Quote(*rule->strText);
        }
        Print(strLine);
    }

    void OnAssembleSaved(BSTR bstrName, BSTR* pbstrReply) {
        std::string strLine = "message WM_CIRCUIT_ASSEMBLESAVED name=" + Quote(BstrToU16(bstrName));
        std::optional<CAnswerRule> rule = TakeRule(queAssembleSaved);
        if (rule && rule->strText && pbstrReply) {
            *pbstrReply = SysAllocStringLen(rule->strText->data(), static_cast<UINT>(rule->strText->size()));
            strLine += " -> reply " + Quote(*rule->strText);
        }
        Print(strLine);
    }

    CHostWindow m_window;
};

// ---- The scene as the host sees it -------------------------------------------------------------

// A host knows the control only by its interface: it finds terminals and lamps in the scene
// through the conventions the models follow.
constexpr int SCENE_WALK_DEPTH_LIMIT = 64;

std::vector<ComPtr<IVrmlNode>> RootNodes(IVrmlEngine* pEngine) {
    std::vector<ComPtr<IVrmlNode>> vecNodes;
    ComPtr<IVrmlNodeCollection> pRoot;
    LONG nCount = 0;
    if (!pEngine || FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || !pRoot ||
        FAILED(pRoot->Count(&nCount)))
        return vecNodes;
    for (LONG i = 1; i <= nCount; ++i) {
        ComPtr<IVrmlNode> pNode;
        if (SUCCEEDED(pRoot->Item(ComVariant(static_cast<int>(i)), pNode.ReleaseAndGetAddressOf())) && pNode)
            vecNodes.push_back(pNode);
    }
    return vecNodes;
}

// The nodes of an MFNode field; none when the node has no such field.
std::vector<ComPtr<IVrmlNode>> NodeList(IVrmlNode* pNode, const char16_t* pszField) {
    std::vector<ComPtr<IVrmlNode>> vecNodes;
    ComPtr<IVrmlMFNode> pList;
    LONG nCount = 0;
    if (FAILED(g_FieldHelper.GetMFNode(pszField, pNode, pList.ReleaseAndGetAddressOf())) || !pList ||
        FAILED(pList->Count(&nCount)))
        return vecNodes;
    for (LONG i = 0; i < nCount; ++i) {
        ComPtr<IVrmlNode> pChild;
        if (SUCCEEDED(pList->Item(i, pChild.ReleaseAndGetAddressOf())) && pChild) vecNodes.push_back(pChild);
    }
    return vecNodes;
}

std::u16string ObjectName(IVrmlNode* pNode) {
    ComBstr bstrName;
    g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, bstrName.GetAddress(), 1);
    return bstrName.Str();
}

std::u16string TypeName(IVrmlNode* pNode) {
    ComBstr bstrType;
    pNode->GetTypeName(bstrType.GetAddress());
    return bstrType.Str();
}

bool ReadVec3(IVrmlNode* pNode, const char16_t* pszField, CPoint3& p3) {
    ComVariant var;
    return SUCCEEDED(g_FieldHelper.AccessSFVec3f(pszField, pNode, &var, 1)) &&
           SUCCEEDED(g_FieldHelper.VariantToFloats(&var, p3.data(), 3));
}

// Calls visit for the node and everything below it through "children", depth first.
void WalkChildren(IVrmlNode* pNode, const std::function<void(IVrmlNode*)>& visit, int nDepth = 0) {
    if (!pNode || nDepth > SCENE_WALK_DEPTH_LIMIT) return;
    visit(pNode);
    for (const ComPtr<IVrmlNode>& pChild : NodeList(pNode, SITE_FIELD_CHILDREN))
        WalkChildren(pChild, visit, nDepth + 1);
}

// The position of a terminal, named as the control's terminal sensors name it: the device
// name (before the first "@" of the device root's object name), then the terminal node's
// object name from its first "_". A placed terminal carries a TransformSensor whose
// "translation_changed" is where it stands.
bool FindTerminal(IVrmlEngine* pEngine, const std::u16string& strWanted, CPoint3& p3) {
    bool bFound = false;
    std::function<void(IVrmlNode*, const std::u16string&, int)> walk = [&](IVrmlNode* pNode, std::u16string strDevice,
                                                                           int nDepth) {
        if (bFound || nDepth > SCENE_WALK_DEPTH_LIMIT) return;
        const std::u16string strName = ObjectName(pNode);
        const std::size_t nAt = strName.find(u'@');
        if (nAt != std::u16string::npos && std::count(strName.begin(), strName.end(), u'@') >= 2 &&
            (strName.find(u"@0") != std::u16string::npos || strName.find(u"@1") != std::u16string::npos))
            strDevice = strName.substr(0, nAt);
        const std::size_t nUnderscore = strName.find(u'_');
        for (const ComPtr<IVrmlNode>& pChild : NodeList(pNode, SITE_FIELD_CHILDREN)) {
            if (!strDevice.empty() && nAt == std::u16string::npos && nUnderscore != std::u16string::npos &&
                TypeName(pChild) == u"TransformSensor" && strDevice + strName.substr(nUnderscore) == strWanted) {
                bFound = ReadVec3(pChild, u"translation_changed", p3);
                return;
            }
            walk(pChild, strDevice, nDepth + 1);
        }
    };
    for (const ComPtr<IVrmlNode>& pRoot : RootNodes(pEngine)) walk(pRoot, std::u16string(), 0);
    return bFound;
}

// ---- What the timer changes: the lamps' animation nodes that get their toggle ----------------

class CLampWatch : public ComObject<IVRMLEventCallback> {
public:
    HRESULT OnEventOut(IUnknown*, VARIANT* pUserData, DOUBLE) override {
        if (!pUserData || pUserData->vt != VT_I4) return S_OK;
        auto it = m_mapNames.find(pUserData->lVal);
        if (it != m_mapNames.end()) vecSeen.push_back(it->second);
        return S_OK;
    }

    // Listens to the "toggle" of every animation node of the scene's lamps: the nodes whose
    // object name begins with "D<n>@" for n from 1 to 12 (a later one of a number replaces an
    // earlier one), and in their "animation" lists below.
    void Watch(IVrmlEngine* pEngine) {
        Forget();
        std::map<int, ComPtr<IVrmlNode>> mapLamps;
        for (const ComPtr<IVrmlNode>& pRoot : RootNodes(pEngine)) {
            WalkChildren(pRoot, [&](IVrmlNode* pNode) {
                const std::u16string strName = ObjectName(pNode);
                for (int nLamp = 1; nLamp <= LAMP_COUNT; ++nLamp)
                    if (strName.rfind(u"D" + Utf8ToU16(std::to_string(nLamp)) + u"@", 0) == 0) mapLamps[nLamp] = pNode;
            });
        }
        for (const auto& [nLamp, pLamp] : mapLamps) {
            const int nLampNumber = nLamp;
            WalkChildren(pLamp, [&](IVrmlNode* pNode) {
                for (const ComPtr<IVrmlNode>& pAnimation : NodeList(pNode, u"animation"))
                    WatchToggle(nLampNumber, pAnimation);
            });
        }
    }
    void Forget() {
        for (auto& pField : m_vecFields) pField->Unadvise(this);
        m_vecFields.clear();
        m_mapNames.clear();
    }

    std::vector<std::string> vecSeen;

private:
    void WatchToggle(int nLamp, IVrmlNode* pNode) {
        ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, u"toggle");
        if (!pField) return;
        const LONG nId = static_cast<LONG>(m_mapNames.size());
        ComBstr bstrName;
        pNode->GetName(bstrName.GetAddress());
        m_mapNames[nId] = "lamp" + std::to_string(nLamp) + "=" + bstrName.Utf8();
        if (SUCCEEDED(pField->Advise(this, ComVariant(static_cast<int>(nId))))) m_vecFields.push_back(pField);
    }

    std::map<LONG, std::string> m_mapNames;
    std::vector<ComPtr<IVrmlField>> m_vecFields;
};

// ---- The script ------------------------------------------------------------------------------

struct CToken {
    std::string strText;
    bool bQuoted = false;
};

// Words separated by blanks; a word in double quotes may hold blanks and \" \\ \n \r \t.
bool Tokenize(const std::string& strLine, std::vector<CToken>& vecTokens, std::string& strError) {
    std::size_t i = 0;
    while (i < strLine.size()) {
        if (strLine[i] == ' ' || strLine[i] == '\t' || strLine[i] == '\r') {
            ++i;
            continue;
        }
        CToken token;
        if (strLine[i] == '"') {
            token.bQuoted = true;
            ++i;
            bool bClosed = false;
            while (i < strLine.size()) {
                char c = strLine[i++];
                if (c == '"') {
                    bClosed = true;
                    break;
                }
                if (c != '\\') {
                    token.strText += c;
                    continue;
                }
                if (i >= strLine.size()) break;
                char e = strLine[i++];
                switch (e) {
                    case 'n':
                        token.strText += '\n';
                        break;
                    case 'r':
                        token.strText += '\r';
                        break;
                    case 't':
                        token.strText += '\t';
                        break;
                    case '"':
                    case '\\':
                        token.strText += e;
                        break;
                    default:
                        strError = std::string("unknown escape \\") + e;
                        return false;
                }
            }
            if (!bClosed) {
                strError = "a quoted word is not closed";
                return false;
            }
        } else {
            while (i < strLine.size() && strLine[i] != ' ' && strLine[i] != '\t' && strLine[i] != '\r')
                token.strText += strLine[i++];
        }
        vecTokens.push_back(std::move(token));
    }
    return true;
}

bool ParseLong(const std::string& strText, LONG& nValue) {
    if (strText.empty()) return false;
    char* pEnd = nullptr;
    long long n = std::strtoll(strText.c_str(), &pEnd, 0);
    if (*pEnd != 0 || n < INT32_MIN || n > INT32_MAX) return false;
    nValue = static_cast<LONG>(n);
    return true;
}

bool ParseFloat(const std::string& strText, float& fValue) {
    std::size_t nEnd = 0;
    std::u16string strWide = Utf8ToU16(strText);
    double d = WcsToD(strWide, &nEnd);
    if (strText.empty() || nEnd != strWide.size()) return false;
    fValue = static_cast<float>(d);
    return true;
}

// The argument kinds of the automation members.
// PixelX and PixelY are a pixel: two numbers, or one position word that gives both.
enum class EArg { Bstr, Long, Short, Char, Float, Variant, Dispatch, Window, PixelX, PixelY };

struct CArg {
    ComBstr bstr;  // null for the word null
    LONG nValue = 0;
    float fValue = 0;
    CHAR cValue = 0;
    ComVariant var;
    ComPtr<IDispatch> pDispatch;
};

using CMemberCall = std::function<HRESULT(CWirebayMain&, std::vector<CArg>&)>;

struct CMember {
    std::vector<EArg> vecArgs;
    CMemberCall call;
};

const std::map<std::string, CMember>& Members() {
    using A = std::vector<CArg>;
    static const std::map<std::string, CMember> mapMembers = {
        {"putEngineDisp", {{EArg::Dispatch}, [](CWirebayMain& c, A& a) { return c.putEngineDisp(a[0].pDispatch); }}},
        {"InitFunc",
         {{EArg::Window, EArg::Long}, [](CWirebayMain& c, A& a) { return c.InitFunc(a[0].nValue, a[1].nValue); }}},
        {"InitProto", {{EArg::Bstr}, [](CWirebayMain& c, A& a) { return c.InitProto(a[0].bstr); }}},
        {"MouseMove",
         {{EArg::Short, EArg::Short, EArg::PixelX, EArg::PixelY},
          [](CWirebayMain& c, A& a) {
              return c.MouseMove(static_cast<SHORT>(a[0].nValue), static_cast<SHORT>(a[1].nValue), a[2].nValue,
                                 a[3].nValue);
          }}},
        {"MouseDown",
         {{EArg::Short, EArg::Short, EArg::PixelX, EArg::PixelY},
          [](CWirebayMain& c, A& a) {
              return c.MouseDown(static_cast<SHORT>(a[0].nValue), static_cast<SHORT>(a[1].nValue), a[2].nValue,
                                 a[3].nValue);
          }}},
        {"PutCurPath",
         {{EArg::Bstr, EArg::Bstr}, [](CWirebayMain& c, A& a) { return c.PutCurPath(a[0].bstr, a[1].bstr); }}},
        {"SaveAssemble", {{EArg::Bstr}, [](CWirebayMain& c, A& a) { return c.SaveAssemble(a[0].bstr); }}},
        {"DelElementSelected", {{}, [](CWirebayMain& c, A&) { return c.DelElementSelected(); }}},
        {"DragElementFromList",
         {{EArg::Bstr, EArg::Bstr, EArg::PixelX, EArg::PixelY},
          [](CWirebayMain& c, A& a) { return c.DragElementFromList(a[0].bstr, a[1].bstr, a[2].nValue, a[3].nValue); }}},
        {"PutCableSubLib", {{EArg::Variant}, [](CWirebayMain& c, A& a) { return c.PutCableSubLib(a[0].var); }}},
        {"SelectLine", {{EArg::Long}, [](CWirebayMain& c, A& a) { return c.SelectLine(a[0].nValue); }}},
        {"ReadConnections", {{}, [](CWirebayMain& c, A&) { return c.ReadConnections(); }}},
        {"SaveConnections", {{}, [](CWirebayMain& c, A&) { return c.SaveConnections(); }}},
        {"KeyDown", {{EArg::Char}, [](CWirebayMain& c, A& a) { return c.KeyDown(a[0].cValue); }}},
        {"PutCableLib", {{EArg::Variant}, [](CWirebayMain& c, A& a) { return c.PutCableLib(a[0].var); }}},
        {"SwitchToConnection", {{}, [](CWirebayMain& c, A&) { return c.SwitchToConnection(); }}},
        {"ValidateFinally", {{}, [](CWirebayMain& c, A&) { return c.ValidateFinally(); }}},
        {"SwitchToControlLogic", {{}, [](CWirebayMain& c, A&) { return c.SwitchToControlLogic(); }}},
        {"setOperationMode",
         {{EArg::Short}, [](CWirebayMain& c, A& a) { return c.setOperationMode(static_cast<SHORT>(a[0].nValue)); }}},
        {"SetElementElectricInfo",
         {{EArg::Bstr, EArg::Float, EArg::Float, EArg::Float, EArg::Float},
          [](CWirebayMain& c, A& a) {
              return c.SetElementElectricInfo(a[0].bstr, a[1].fValue, a[2].fValue, a[3].fValue, a[4].fValue);
          }}},
        {"DelAddedMeter", {{}, [](CWirebayMain& c, A&) { return c.DelAddedMeter(); }}},
        {"SetV", {{EArg::Float}, [](CWirebayMain& c, A& a) { return c.SetV(a[0].fValue); }}},
        {"AddMeter",
         {{EArg::Bstr, EArg::PixelX, EArg::PixelY, EArg::Short},
          [](CWirebayMain& c, A& a) {
              return c.AddMeter(a[0].bstr, a[1].nValue, a[2].nValue, static_cast<SHORT>(a[3].nValue));
          }}},
        {"getThroughBoard", {{}, [](CWirebayMain& c, A&) { return c.getThroughBoard(); }}},
        {"DeleteWeld", {{}, [](CWirebayMain& c, A&) { return c.DeleteWeld(); }}},
        {"AutoCreateWeldNode", {{}, [](CWirebayMain& c, A&) { return c.AutoCreateWeldNode(); }}},
    };
    return mapMembers;
}

// A property: its reader and writer, over texts, a character or a number.
enum class EProp { Text, Char, Long };

struct CProperty {
    EProp eKind;
    std::function<HRESULT(CWirebayMain&, BSTR*)> getText;
    std::function<HRESULT(CWirebayMain&, BSTR)> putText;
};

const std::map<std::string, CProperty>& Properties() {
    using W = CWirebayMain;
    static const std::map<std::string, CProperty> mapProps = {
        {"FileName",
         {EProp::Text, [](W& c, BSTR* p) { return c.get_FileName(p); },
          [](W& c, BSTR v) { return c.put_FileName(v); }}},
        {"UserID",
         {EProp::Text, [](W& c, BSTR* p) { return c.get_UserID(p); }, [](W& c, BSTR v) { return c.put_UserID(v); }}},
        {"WebRoot",
         {EProp::Text, [](W& c, BSTR* p) { return c.get_WebRoot(p); }, [](W& c, BSTR v) { return c.put_WebRoot(v); }}},
        {"WebServer",
         {EProp::Text, [](W& c, BSTR* p) { return c.get_WebServer(p); },
          [](W& c, BSTR v) { return c.put_WebServer(v); }}},
        {"PageID",
         {EProp::Text, [](W& c, BSTR* p) { return c.get_PageID(p); }, [](W& c, BSTR v) { return c.put_PageID(v); }}},
        {"UserType",
         {EProp::Text, [](W& c, BSTR* p) { return c.get_UserType(p); },
          [](W& c, BSTR v) { return c.put_UserType(v); }}},
        {"SaveName",
         {EProp::Text, [](W& c, BSTR* p) { return c.get_SaveName(p); },
          [](W& c, BSTR v) { return c.put_SaveName(v); }}},
        {"Version", {EProp::Char, nullptr, nullptr}},
        {"WebPort", {EProp::Long, nullptr, nullptr}},
    };
    return mapProps;
}

// ---- The two ways to the control ----------------------------------------------------------------

// A property's value as the script gives and shows it: a text (null for a null string), the
// Version character or the WebPort number.
struct CPropertyValue {
    ComBstr bstr;
    CHAR cValue = 0;
    LONG nValue = 0;
};

class IControlDriver {
public:
    virtual ~IControlDriver() = default;
    // The member's result; the arguments are of the member's kinds (Members()).
    virtual HRESULT Call(const std::string& strMember, std::vector<CArg>& vecArgs) = 0;
    virtual HRESULT Put(const std::string& strProperty, const CPropertyValue& value) = 0;
    virtual HRESULT Get(const std::string& strProperty, CPropertyValue& value) = 0;
};

// The control as a plain object, its operations called as they are.
class CDirectDriver : public IControlDriver {
public:
    HRESULT Call(const std::string& strMember, std::vector<CArg>& vecArgs) override {
        return Members().at(strMember).call(m_control, vecArgs);
    }
    HRESULT Put(const std::string& strProperty, const CPropertyValue& value) override {
        const CProperty& property = Properties().at(strProperty);
        if (property.eKind == EProp::Char) return m_control.put_Version(value.cValue);
        if (property.eKind == EProp::Long) return m_control.put_WebPort(value.nValue);
        return property.putText(m_control, value.bstr);
    }
    HRESULT Get(const std::string& strProperty, CPropertyValue& value) override {
        const CProperty& property = Properties().at(strProperty);
        if (property.eKind == EProp::Char) return m_control.get_Version(&value.cValue);
        if (property.eKind == EProp::Long) return m_control.get_WebPort(&value.nValue);
        return property.getText(m_control, value.bstr.GetAddress());
    }

private:
    CWirebayMain m_control;
};

// The control as a host has it: an IDispatch whose members are called by name. A member's
// failure that the dispatch reports as an exception is shown as the member's own result.
class CDispatchDriver : public IControlDriver {
public:
    explicit CDispatchDriver(ComPtr<IDispatch> pDispatch) : m_pDispatch(std::move(pDispatch)) {}

    HRESULT Call(const std::string& strMember, std::vector<CArg>& vecArgs) override {
        const std::vector<EArg>& vecKinds = Members().at(strMember).vecArgs;
        std::vector<ComVariant> vecValues;
        for (std::size_t i = 0; i < vecArgs.size(); ++i) vecValues.push_back(ToVariant(vecKinds[i], vecArgs[i]));
        return Invoke(strMember, DISPATCH_METHOD, vecValues, nullptr);
    }
    HRESULT Put(const std::string& strProperty, const CPropertyValue& value) override {
        std::vector<ComVariant> vecValues(1);
        switch (Properties().at(strProperty).eKind) {
            case EProp::Char:
                vecValues[0].vt = VT_I1;
                vecValues[0].cVal = value.cValue;
                break;
            case EProp::Long:
                vecValues[0] = ComVariant(static_cast<int>(value.nValue));
                break;
            case EProp::Text:
                vecValues[0].vt = VT_BSTR;
                vecValues[0].bstrVal = value.bstr.Copy();
                break;
        }
        return Invoke(strProperty, DISPATCH_PROPERTYPUT, vecValues, nullptr);
    }
    HRESULT Get(const std::string& strProperty, CPropertyValue& value) override {
        std::vector<ComVariant> vecNone;
        ComVariant varResult;
        HRESULT hr = Invoke(strProperty, DISPATCH_PROPERTYGET, vecNone, &varResult);
        // A null string stays null.
        if (varResult.vt == VT_BSTR && varResult.bstrVal)
            value.bstr.Attach(SysAllocStringLen(varResult.bstrVal, SysStringLen(varResult.bstrVal)));
        if (varResult.vt == VT_I1) value.cValue = varResult.cVal;
        if (varResult.vt == VT_I4) value.nValue = varResult.lVal;
        return hr;
    }

private:
    static ComVariant ToVariant(EArg eKind, const CArg& arg) {
        ComVariant var;
        switch (eKind) {
            case EArg::Bstr:
                var.vt = VT_BSTR;
                var.bstrVal = arg.bstr.Copy();
                break;
            case EArg::Short:
                var.vt = VT_I2;
                var.iVal = static_cast<SHORT>(arg.nValue);
                break;
            case EArg::Char:
                var.vt = VT_I1;
                var.cVal = arg.cValue;
                break;
            case EArg::Float:
                var = ComVariant(arg.fValue);
                break;
            case EArg::Variant:
                var = arg.var;
                break;
            case EArg::Dispatch:
                var.vt = VT_DISPATCH;
                var.pdispVal = arg.pDispatch.Get();
                if (var.pdispVal) var.pdispVal->AddRef();
                break;
            case EArg::Long:
            case EArg::Window:
            case EArg::PixelX:
            case EArg::PixelY:
                var = ComVariant(static_cast<int>(arg.nValue));
                break;
        }
        return var;
    }

    // The arguments in the order of the member's declaration; they go to Invoke last first.
    HRESULT Invoke(const std::string& strName, WORD wFlags, const std::vector<ComVariant>& vecValues,
                   VARIANT* pResult) {
        std::u16string strWide = Utf8ToU16(strName);
        LPOLESTR pszName = strWide.data();
        DISPID id = 0;
        HRESULT hr = m_pDispatch->GetIDsOfNames(GUID_NULL, &pszName, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) return hr;
        std::vector<VARIANT> vecReversed(vecValues.rbegin(), vecValues.rend());
        DISPID idPut = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = vecReversed.empty() ? nullptr : vecReversed.data();
        params.cArgs = static_cast<UINT>(vecReversed.size());
        if (wFlags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &idPut;
            params.cNamedArgs = 1;
        }
        EXCEPINFO excep{};
        UINT uArgErr = 0;
        hr = m_pDispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, wFlags, &params, pResult, &excep, &uArgErr);
        if (hr == DISP_E_EXCEPTION && FAILED(excep.scode)) hr = excep.scode;
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        return hr;
    }

    ComPtr<IDispatch> m_pDispatch;
};

// How the runner makes its control.
struct CHostOptions {
    bool bDirect = false;   // a plain object instead of the server's class
    std::string strModule;  // the server module
};

class CScriptRunner {
public:
    explicit CScriptRunner(std::string strScriptDir) : m_strScriptDir(std::move(strScriptDir)) {
        SetUserInterface(m_pUi);
        RegisterOutsideComponents();
        m_pEngine = CreateVrmlEngine();
        VrmlTestSetViewport(m_pEngine, VIEWPORT_WIDTH, VIEWPORT_HEIGHT);
        m_pWatch = MakeCom<CLampWatch>();
    }
    ~CScriptRunner() {
        m_pWatch->Forget();
        m_pControl.reset();
        m_pEngine.Reset();
        m_host.FreeUnusedModules();
        SetUserInterface(nullptr);
    }
    CScriptRunner(const CScriptRunner&) = delete;
    CScriptRunner& operator=(const CScriptRunner&) = delete;

    // Makes the control; false with the reason when it cannot be made.
    bool MakeControl(const CHostOptions& options, std::string& strError) {
        if (options.bDirect) {
            m_pControl = std::make_unique<CDirectDriver>();
            return true;
        }
        CServerModule* pModule = m_host.LoadModule(options.strModule);
        if (!pModule) {
            strError = "cannot load " + options.strModule + ": " + m_host.LastError();
            return false;
        }
        HRESULT hr = pModule->RegisterServer();
        if (FAILED(hr)) {
            strError = "cannot register " + pModule->Path() + ": " + HresultText(hr);
            return false;
        }
        ComPtr<IDispatch> pDispatch;
        hr = m_host.CreateInstance(CLSID_WirebayMain, &pDispatch);
        if (FAILED(hr) || !pDispatch) {
            strError = "cannot create the control: " + HresultText(hr);
            return false;
        }
        m_pControl = std::make_unique<CDispatchDriver>(std::move(pDispatch));
        return true;
    }

    // False with the reason when the line cannot be read.
    bool Run(const std::string& strLine, std::string& strError) {
        std::vector<CToken> vecTokens;
        if (!Tokenize(strLine, vecTokens, strError)) return false;
        if (vecTokens.empty() || (!vecTokens[0].bQuoted && vecTokens[0].strText[0] == '#')) return true;
        for (CToken& token : vecTokens) Expand(token.strText);
        Print("> " + strLine);
        const std::string& strCommand = vecTokens[0].strText;
        std::vector<CToken> vecArgs(vecTokens.begin() + 1, vecTokens.end());
        if (strCommand == "answer") return Answer(vecArgs, strError);
        if (strCommand == "box") return BoxAnswer(vecArgs, strError);
        if (strCommand == "dialog") return DialogAnswer(vecArgs, strError);
        if (strCommand == "timer") return Timer(vecArgs, strError);
        if (strCommand == "show") return Show(vecArgs, strError);
        if (!m_pControl) {
            strError = "the control is destroyed";
            return false;
        }
        if (strCommand == "call") return Call(vecArgs, strError);
        if (strCommand == "set") return Set(vecArgs, strError);
        if (strCommand == "get") return Get(vecArgs, strError);
        if (strCommand == "mouse") return Mouse(vecArgs, strError);
        if (strCommand == "key") return Key(vecArgs, strError);
        if (strCommand == "drag") return Drag(vecArgs, strError);
        if (strCommand == "destroy") {
            m_pWatch->Forget();
            m_pControl.reset();
            Print("control destroyed; timers running: " + std::to_string(ActiveTimerCount()));
            return true;
        }
        strError = "unknown command '" + strCommand + "'";
        return false;
    }

private:
    void Expand(std::string& strText) const {
        static const std::string strVariable = "${SCRIPT_DIR}";
        for (std::size_t nAt = strText.find(strVariable); nAt != std::string::npos;
             nAt = strText.find(strVariable, nAt + m_strScriptDir.size()))
            strText.replace(nAt, strVariable.size(), m_strScriptDir);
    }

    // answer REQUESTFILE COUNT ANSWER [NAME] | answer ASSEMBLESAVED COUNT REPLY
    bool Answer(const std::vector<CToken>& vecArgs, std::string& strError) {
        if (vecArgs.size() < 3) {
            strError = "answer needs a message kind, a count and an answer";
            return false;
        }
        CAnswerRule rule;
        LONG nCount = 0;
        if (vecArgs[1].strText == "*") {
            rule.nCount = -1;
        } else if (!ParseLong(vecArgs[1].strText, nCount) || nCount < 1) {
            strError = "bad count '" + vecArgs[1].strText + "'";
            return false;
        } else {
            rule.nCount = nCount;
        }
        const std::string& strKind = vecArgs[0].strText;
        if (strKind == "REQUESTFILE" || strKind == "WM_CIRCUIT_REQUESTFILE") {
            if (vecArgs.size() > 4 || !ParseLong(vecArgs[2].strText, rule.nAnswer)) {
                strError = "answer REQUESTFILE takes a count, a number and an optional name";
                return false;
            }
            if (vecArgs.size() == 4) rule.strText = Utf8ToU16(vecArgs[3].strText);
            m_hostWindow.queRequestFile.push_back(rule);
            return true;
        }
        if (strKind == "ASSEMBLESAVED" || strKind == "WM_CIRCUIT_ASSEMBLESAVED") {
            if (vecArgs.size() != 3) {
                strError = "answer ASSEMBLESAVED takes a count and a reply";
                return false;
            }
            rule.strText = Utf8ToU16(vecArgs[2].strText);
            m_hostWindow.queAssembleSaved.push_back(rule);
            return true;
        }
        strError = "no answer can be given to '" + strKind + "'";
        return false;
    }

    // box IDOK|IDCANCEL|IDYES|IDNO: the answer of the next message box.
    bool BoxAnswer(const std::vector<CToken>& vecArgs, std::string& strError) {
        static const std::map<std::string, int> mapAnswers = {
            {"IDOK", IDOK}, {"IDCANCEL", IDCANCEL}, {"IDYES", IDYES}, {"IDNO", IDNO}};
        auto it = vecArgs.size() == 1 ? mapAnswers.find(vecArgs[0].strText) : mapAnswers.end();
        if (it == mapAnswers.end()) {
            strError = "box takes one of IDOK, IDCANCEL, IDYES, IDNO";
            return false;
        }
        m_pUi->queBoxAnswers.push_back(it->second);
        return true;
    }

    // dialog TEMPLATE IDOK|IDCANCEL [ITEM...]: how the next modal dialog of the template ends,
    // with exactly those of its radio items checked.
    bool DialogAnswer(const std::vector<CToken>& vecArgs, std::string& strError) {
        if (vecArgs.size() < 2) {
            strError = "dialog takes a template, IDOK or IDCANCEL, and the radio items to check";
            return false;
        }
        LONG nTemplate = 0;
        if (!ParseLong(vecArgs[0].strText, nTemplate)) {
            strError = "bad template '" + vecArgs[0].strText + "'";
            return false;
        }
        auto itRadios = ModalRadioItems().find(nTemplate);
        if (itRadios == ModalRadioItems().end()) {
            strError = "no modal dialog has template " + std::to_string(nTemplate);
            return false;
        }
        CDialogAnswer answer;
        if (vecArgs[1].strText == "IDOK") {
            answer.nAnswer = IDOK;
        } else if (vecArgs[1].strText != "IDCANCEL") {
            strError = "a dialog is ended with IDOK or IDCANCEL, not '" + vecArgs[1].strText + "'";
            return false;
        }
        const std::vector<int>& vecRadios = itRadios->second;
        for (std::size_t i = 2; i < vecArgs.size(); ++i) {
            LONG nItem = 0;
            if (!ParseLong(vecArgs[i].strText, nItem)) {
                strError = "bad item '" + vecArgs[i].strText + "'";
                return false;
            }
            if (std::find(vecRadios.begin(), vecRadios.end(), nItem) == vecRadios.end()) {
                strError = std::to_string(nItem) + " is no radio item of dialog " + std::to_string(nTemplate);
                return false;
            }
            answer.vecChecked.push_back(nItem);
        }
        m_pUi->mapDialogAnswers[nTemplate].push_back(std::move(answer));
        return true;
    }

    bool ReadArg(EArg eArg, const CToken& token, CArg& arg, std::string& strError) {
        const std::string& s = token.strText;
        switch (eArg) {
            case EArg::Bstr:
                if (!token.bQuoted && s == "null") return true;
                arg.bstr = ComBstr(Utf8ToU16(s));
                return true;
            case EArg::Long:
            case EArg::Short:
            case EArg::PixelX:
            case EArg::PixelY:
                if (!ParseLong(s, arg.nValue) || (eArg == EArg::Short && (arg.nValue < -32768 || arg.nValue > 32767))) {
                    strError = "bad number '" + s + "'";
                    return false;
                }
                return true;
            case EArg::Window:
                if (!token.bQuoted && s == "host") {
                    arg.nValue = static_cast<LONG>(reinterpret_cast<std::intptr_t>(m_hostWindow.Handle()));
                    return true;
                }
                return ReadArg(EArg::Long, token, arg, strError);
            case EArg::Char:
                return ReadChar(token, arg.cValue, strError);
            case EArg::Float:
                if (!ParseFloat(s, arg.fValue)) {
                    strError = "bad number '" + s + "'";
                    return false;
                }
                return true;
            case EArg::Variant:
                return ReadVariant(token, arg.var, strError);
            case EArg::Dispatch:
                if (!token.bQuoted && s == "engine") {
                    arg.pDispatch = static_cast<IDispatch*>(m_pEngine.Get());
                    return true;
                }
                if (!token.bQuoted && s == "null") return true;
                strError = "an object argument is engine or null";
                return false;
        }
        return false;
    }

    // A character: one byte, "space", or a code as a number.
    static bool ReadChar(const CToken& token, CHAR& cValue, std::string& strError) {
        const std::string& s = token.strText;
        LONG nCode = 0;
        if (s.size() == 1) {
            cValue = s[0];
        } else if (!token.bQuoted && s == "space") {
            cValue = ' ';
        } else if (ParseLong(s, nCode) && nCode >= -128 && nCode <= 255) {
            cValue = static_cast<CHAR>(nCode);
        } else {
            strError = "bad character '" + s + "'";
            return false;
        }
        return true;
    }

    // [a,b,c]: a script array of texts (a word in the brackets is a text, as a page's script
    // hands the cable rows over); anything else a text.
    static bool ReadVariant(const CToken& token, ComVariant& var, std::string& strError) {
        const std::string& s = token.strText;
        if (token.bQuoted || s.empty() || s.front() != '[') {
            var = ComVariant(Utf8ToU16(s));
            return true;
        }
        if (s.back() != ']') {
            strError = "an array is written [a,b,...] without blanks, or in quotes";
            return false;
        }
        std::vector<ComVariant> vecElements;
        std::string strInner = s.substr(1, s.size() - 2);
        std::size_t nStart = 0;
        while (!strInner.empty() && nStart <= strInner.size()) {
            std::size_t nComma = strInner.find(',', nStart);
            if (nComma == std::string::npos) nComma = strInner.size();
            vecElements.emplace_back(Utf8ToU16(strInner.substr(nStart, nComma - nStart)));
            nStart = nComma + 1;
        }
        var = MakeScriptArray(std::move(vecElements));
        return true;
    }

    bool Call(const std::vector<CToken>& vecArgs, std::string& strError) {
        if (vecArgs.empty()) {
            strError = "call needs a member";
            return false;
        }
        auto it = Members().find(vecArgs[0].strText);
        if (it == Members().end()) {
            strError = "unknown member '" + vecArgs[0].strText + "'";
            return false;
        }
        const CMember& member = it->second;
        std::vector<CArg> vecValues(member.vecArgs.size());
        std::size_t nToken = 1;
        for (std::size_t i = 0; i < member.vecArgs.size(); ++i) {
            if (nToken >= vecArgs.size()) {
                strError = vecArgs[0].strText + " takes " + std::to_string(member.vecArgs.size()) + " arguments";
                return false;
            }
            if (member.vecArgs[i] == EArg::PixelX && IsPositionWord(vecArgs[nToken].strText)) {
                if (!ReadPixel(vecArgs, nToken, vecValues[i].nValue, vecValues[i + 1].nValue, strError)) return false;
                ++i;
                continue;
            }
            if (!ReadArg(member.vecArgs[i], vecArgs[nToken], vecValues[i], strError)) return false;
            ++nToken;
        }
        if (nToken != vecArgs.size()) {
            strError = vecArgs[0].strText + " takes " + std::to_string(member.vecArgs.size()) + " arguments";
            return false;
        }
        HRESULT hr = m_pControl->Call(vecArgs[0].strText, vecValues);
        Print(vecArgs[0].strText + " -> " + HresultText(hr));
        return true;
    }

    bool Set(const std::vector<CToken>& vecArgs, std::string& strError) {
        if (vecArgs.size() != 2) {
            strError = "set takes a property and a value";
            return false;
        }
        const CProperty* pProperty = FindProperty(vecArgs[0].strText, strError);
        if (!pProperty) return false;
        CPropertyValue value;
        if (pProperty->eKind == EProp::Text) {
            CArg arg;
            if (!ReadArg(EArg::Bstr, vecArgs[1], arg, strError)) return false;
            value.bstr = arg.bstr;
        } else if (pProperty->eKind == EProp::Char) {
            if (!ReadChar(vecArgs[1], value.cValue, strError)) return false;
        } else if (!ParseLong(vecArgs[1].strText, value.nValue)) {
            strError = "bad number '" + vecArgs[1].strText + "'";
            return false;
        }
        std::string strShown = ShownValue(pProperty->eKind, value);
        HRESULT hr = m_pControl->Put(vecArgs[0].strText, value);
        Print(vecArgs[0].strText + " := " + strShown + " -> " + HresultText(hr));
        return true;
    }

    bool Get(const std::vector<CToken>& vecArgs, std::string& strError) {
        if (vecArgs.size() != 1) {
            strError = "get takes a property";
            return false;
        }
        const CProperty* pProperty = FindProperty(vecArgs[0].strText, strError);
        if (!pProperty) return false;
        CPropertyValue value;
        HRESULT hr = m_pControl->Get(vecArgs[0].strText, value);
        Print(vecArgs[0].strText + " = " + ShownValue(pProperty->eKind, value) + " -> " + HresultText(hr));
        return true;
    }

    static const CProperty* FindProperty(const std::string& strName, std::string& strError) {
        auto it = Properties().find(strName);
        if (it != Properties().end()) return &it->second;
        strError = "unknown property '" + strName + "'";
        return nullptr;
    }

    // A property's value as the transcript shows it.
    static std::string ShownValue(EProp eKind, const CPropertyValue& value) {
        if (eKind == EProp::Text) return value.bstr.IsNull() ? "null" : Quote(value.bstr.Str());
        if (eKind == EProp::Char) return std::string("'") + value.cValue + "'";
        return std::to_string(value.nValue);
    }

    static bool IsPositionWord(const std::string& s) {
        return (!s.empty() && s[0] == '@') || std::count(s.begin(), s.end(), ',') == 2;
    }

    // A pixel: X Y as two words, or one word @NAME or @NAME,Z (the pixel of a terminal as the
    // control's terminal sensors name it, or of a named node's translation, with its height
    // replaced by Z when given), or X,Y,Z (a world point).
    bool ReadPixel(const std::vector<CToken>& vecArgs, std::size_t& nAt, LONG& nX, LONG& nY, std::string& strError) {
        if (nAt >= vecArgs.size()) {
            strError = "a position is missing";
            return false;
        }
        const std::string& s = vecArgs[nAt].strText;
        CPoint3 p3{0, 0, 0};
        if (!s.empty() && s[0] == '@') {
            if (!FindPoint(s.substr(1), p3, strError)) return false;
        } else if (IsPositionWord(s)) {
            std::stringstream ss(s);
            std::string strPart;
            for (int i = 0; i < 3 && std::getline(ss, strPart, ','); ++i)
                if (!ParseFloat(strPart, p3[i])) {
                    strError = "bad point '" + s + "'";
                    return false;
                }
        } else {
            if (nAt + 1 >= vecArgs.size() || !ParseLong(s, nX) || !ParseLong(vecArgs[nAt + 1].strText, nY)) {
                strError = "a position is X Y, @NAME[,Z] or X,Y,Z";
                return false;
            }
            nAt += 2;
            return true;
        }
        ++nAt;
        if (!VrmlTestProjectPoint(m_pEngine, p3.data(), &nX, &nY)) {
            strError = "the point of '" + s + "' is not in view";
            return false;
        }
        return true;
    }

    bool FindPoint(const std::string& strWord, CPoint3& p3, std::string& strError) {
        std::string strName = strWord;
        std::optional<float> fZ;
        std::size_t nComma = strWord.find(',');
        if (nComma != std::string::npos) {
            strName = strWord.substr(0, nComma);
            float f = 0;
            if (!ParseFloat(strWord.substr(nComma + 1), f)) {
                strError = "bad height in '@" + strWord + "'";
                return false;
            }
            fZ = f;
        }
        std::u16string strWide = Utf8ToU16(strName);
        bool bFound = FindTerminal(m_pEngine, strWide, p3);
        if (!bFound) {
            ComPtr<IVrmlNodeCollection> pNamed;
            ComPtr<IVrmlNode> pNode;
            if (SUCCEEDED(m_pEngine->GetNamedNodes(pNamed.ReleaseAndGetAddressOf())) && pNamed &&
                SUCCEEDED(pNamed->Item(ComVariant(strWide), pNode.ReleaseAndGetAddressOf())))
                bFound = ReadVec3(pNode, u"translation", p3);
        }
        if (!bFound) {
            strError = "no terminal or named node '" + strName + "' with a position";
            return false;
        }
        if (fZ) p3[2] = *fZ;
        return true;
    }

    // mouse move|down POSITION [BUTTON SHIFT]
    bool Mouse(const std::vector<CToken>& vecArgs, std::string& strError) {
        if (vecArgs.empty() || (vecArgs[0].strText != "move" && vecArgs[0].strText != "down")) {
            strError = "mouse takes move or down";
            return false;
        }
        std::size_t nAt = 1;
        LONG nX = 0, nY = 0, nButton = 0, nShift = 0;
        if (!ReadPixel(vecArgs, nAt, nX, nY, strError)) return false;
        if (nAt < vecArgs.size()) {
            if (nAt + 2 != vecArgs.size() || !ParseLong(vecArgs[nAt].strText, nButton) ||
                !ParseLong(vecArgs[nAt + 1].strText, nShift)) {
                strError = "after the position come the button and the shift state";
                return false;
            }
        } else if (vecArgs[0].strText == "down") {
            nButton = 1;
        }
        bool bMove = vecArgs[0].strText == "move";
        std::vector<CArg> vecValues(4);
        vecValues[0].nValue = nButton;
        vecValues[1].nValue = nShift;
        vecValues[2].nValue = nX;
        vecValues[3].nValue = nY;
        HRESULT hr = m_pControl->Call(bMove ? "MouseMove" : "MouseDown", vecValues);
        Print(std::string(bMove ? "MouseMove" : "MouseDown") + "(" + std::to_string(nButton) + ", " +
              std::to_string(nShift) + ", " + std::to_string(nX) + ", " + std::to_string(nY) + ") -> " +
              HresultText(hr));
        return true;
    }

    bool Key(const std::vector<CToken>& vecArgs, std::string& strError) {
        CHAR c = 0;
        if (vecArgs.size() != 1 || !ReadChar(vecArgs[0], c, strError)) {
            if (strError.empty()) strError = "key takes one character";
            return false;
        }
        std::vector<CArg> vecValues(1);
        vecValues[0].cValue = c;
        Print("KeyDown('" + std::string(1, c) + "') -> " + HresultText(m_pControl->Call("KeyDown", vecValues)));
        return true;
    }

    // drag POSITION POSITION: press, move and release, as the engine's pointing device.
    bool Drag(const std::vector<CToken>& vecArgs, std::string& strError) {
        std::size_t nAt = 0;
        LONG nX0 = 0, nY0 = 0, nX1 = 0, nY1 = 0;
        if (!ReadPixel(vecArgs, nAt, nX0, nY0, strError) || !ReadPixel(vecArgs, nAt, nX1, nY1, strError)) return false;
        if (nAt != vecArgs.size()) {
            strError = "drag takes two positions";
            return false;
        }
        HRESULT hr = VrmlTestDragAt(m_pEngine, nX0, nY0, nX1, nY1);
        Print("drag (" + std::to_string(nX0) + ", " + std::to_string(nY0) + ") to (" + std::to_string(nX1) + ", " +
              std::to_string(nY1) + ") -> " + HresultText(hr));
        return true;
    }

    // show view|scene|file NAME: what a host can see of the session, the viewer, the scene's
    // root nodes and the files written.
    bool Show(const std::vector<CToken>& vecArgs, std::string& strError) {
        const std::string strWhat = vecArgs.empty() ? std::string() : vecArgs[0].strText;
        if (strWhat == "view" && vecArgs.size() == 1) {
            float afEye[3] = {0, 0, 0}, afTurn[4] = {0, 0, 0, 0};
            VrmlTestViewerPosition(m_pEngine, afEye);
            VrmlTestViewerOrientation(m_pEngine, afTurn);
            char szLine[160];
            std::snprintf(szLine, sizeof(szLine), "view eye=(%.3f, %.3f, %.3f) orientation=(%.3f, %.3f, %.3f, %.3f)",
                          afEye[0], afEye[1], afEye[2], afTurn[0], afTurn[1], afTurn[2], afTurn[3]);
            Print(szLine);
            return true;
        }
        if (strWhat == "scene" && vecArgs.size() == 1) {
            std::string strLine = "scene";
            for (const ComPtr<IVrmlNode>& pNode : RootNodes(m_pEngine)) {
                ComBstr bstrName;
                pNode->GetName(bstrName.GetAddress());
                strLine += " " + (bstrName.Length() ? bstrName.Utf8() : std::string("-"));
            }
            Print(strLine);
            return true;
        }
        if (strWhat == "file" && vecArgs.size() == 2) {
            const std::string& strName = vecArgs[1].strText;
            std::ifstream file(strName.empty() || strName[0] == '/' ? strName : m_strScriptDir + strName,
                               std::ios::binary);
            if (!file) {
                Print("file " + strName + ": missing");
                return true;
            }
            Print("file " + strName + ":");
            std::string strLine;
            while (std::getline(file, strLine)) {
                if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
                Print("  | " + strLine);
            }
            return true;
        }
        strError = "show takes view, scene or file NAME";
        return false;
    }

    // timer N: N periods of the running lights, each with what it switched.
    bool Timer(const std::vector<CToken>& vecArgs, std::string& strError) {
        LONG nTicks = 0;
        if (vecArgs.size() != 1 || !ParseLong(vecArgs[0].strText, nTicks) || nTicks < 1) {
            strError = "timer takes a number of ticks";
            return false;
        }
        m_pWatch->Watch(m_pEngine);
        for (LONG i = 1; i <= nTicks; ++i) {
            m_pWatch->vecSeen.clear();
            int nCalls = PumpTimers(TIMER_TICK_MS);
            std::string strLine = "tick " + std::to_string(i) + ": " + std::to_string(nCalls) + " timer call(s)";
            for (const std::string& strSeen : m_pWatch->vecSeen) strLine += " " + strSeen;
            Print(strLine);
        }
        return true;
    }

    std::string m_strScriptDir;
    std::shared_ptr<CHostUserInterface> m_pUi = std::make_shared<CHostUserInterface>();
    CHost m_hostWindow;
    // Before the control, so that the module outlives it.
    CServerHost m_host;
    ComPtr<IVrmlEngine> m_pEngine;
    std::unique_ptr<IControlDriver> m_pControl;
    ComPtr<CLampWatch> m_pWatch;
};

std::string FolderOf(const std::string& strPath) {
    std::size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? std::string("./") : strPath.substr(0, nSlash + 1);
}

// The registry the server registers into: the setting's, or else a fresh one in a temporary
// folder that goes when the run ends.
class CRegistryPlace {
public:
    CRegistryPlace() {
        if (GetSetting("WIREBAY_REGISTRY")) return;
        std::string strPattern = (std::filesystem::temp_directory_path() / "wirebay-host-XXXXXX").string();
        if (!mkdtemp(strPattern.data())) return;
        m_strFolder = strPattern;
        setenv("WIREBAY_REGISTRY", (m_strFolder + "/registry.txt").c_str(), 1);
    }
    ~CRegistryPlace() {
        if (m_strFolder.empty()) return;
        unsetenv("WIREBAY_REGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }
    CRegistryPlace(const CRegistryPlace&) = delete;
    CRegistryPlace& operator=(const CRegistryPlace&) = delete;

private:
    std::string m_strFolder;
};

int Usage() {
    std::fprintf(stderr, "usage: wirebay-host [--direct] [--module FILE] SCRIPT\n");
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    CHostOptions options;
    options.strModule = WB_SERVER_MODULE_PATH;
    const char* pszScript = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--direct") {
            options.bDirect = true;
        } else if (strArg == "--module" && i + 1 < argc) {
            options.strModule = argv[++i];
        } else if (!strArg.empty() && strArg[0] == '-') {
            return Usage();
        } else if (!pszScript) {
            pszScript = argv[i];
        } else {
            return Usage();
        }
    }
    if (!pszScript) return Usage();
    std::ifstream script(pszScript, std::ios::binary);
    if (!script) {
        std::fprintf(stderr, "wirebay-host: cannot read %s\n", pszScript);
        return EXIT_USAGE;
    }
    CRegistryPlace registry;
    int nExit = EXIT_DONE;
    {
        CScriptRunner runner(FolderOf(pszScript));
        std::string strError;
        if (!runner.MakeControl(options, strError)) {
            std::fprintf(stderr, "wirebay-host: %s\n", strError.c_str());
            return EXIT_USAGE;
        }
        std::string strLine;
        for (int nLine = 1; std::getline(script, strLine); ++nLine) {
            strError.clear();
            if (runner.Run(strLine, strError)) continue;
            std::string strReport = std::string(pszScript) + ":" + std::to_string(nLine) + ": " + strError;
            Print("error: line " + std::to_string(nLine) + ": " + strError);
            std::fprintf(stderr, "wirebay-host: %s\n", strReport.c_str());
            nExit = EXIT_BAD_LINE;
            break;
        }
    }
    return nExit;
}
