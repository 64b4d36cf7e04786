// A user interface for tests: it records every message box, dialog and debug output and answers
// from preset answers. Install it for a scope with CRecordingUiScope:
//
//     CRecordingUiScope ui;
//     ui->queBoxAnswers.push_back(IDNO);
//     ... code under test ...
//     ASSERT_EQ(ui->vecBoxes.size(), 1u);
//     EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"提示"));
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win/UserInterface.h"

struct CRecordedBox {
    HWND hwndOwner = nullptr;
    std::u16string strText;
    Caption caption;
    UINT uType = 0;
    int nAnswer = 0;  // what the box answered
};

// What became of one dialog. The record outlives the dialog object.
struct CRecordedDialog {
    int nTemplateId = 0;
    HWND hwndOwner = nullptr;
    bool bModal = false;
    std::map<int, std::u16string> mapTexts;
    std::map<int, bool> mapChecks;
    std::map<int, bool> mapEnabled;  // only items whose state was set; the rest are enabled
    bool bVisible = false;
    int nShowCount = 0;  // calls of Show(true)
    bool bAlive = true;  // false once the dialog object is gone (or the modal run ended)
    int nAnswer = 0;     // modal dialogs: the answer given to `done`

    std::u16string Text(int controlId) const {
        auto it = mapTexts.find(controlId);
        return it == mapTexts.end() ? std::u16string() : it->second;
    }
    bool Checked(int controlId) const {
        auto it = mapChecks.find(controlId);
        return it != mapChecks.end() && it->second;
    }
    bool Enabled(int controlId) const {
        auto it = mapEnabled.find(controlId);
        return it == mapEnabled.end() || it->second;
    }
};

// How the next modal dialog ends: after `init`, the items are set as listed (as if the user had
// clicked and typed; a disabled item cannot be changed), then `done` gets `nAnswer`. The map is
// applied as it stands: choosing one radio button of a group means clearing the others too.
struct CModalAnswer {
    int nAnswer = IDOK;
    std::map<int, bool> mapChecks;
    std::map<int, std::u16string> mapTexts;
};

class CRecordingDialog : public IDialog {
public:
    explicit CRecordingDialog(std::shared_ptr<CRecordedDialog> pRecord) : m_pRecord(std::move(pRecord)) {}
    ~CRecordingDialog() override {
        m_pRecord->bAlive = false;
        m_pRecord->bVisible = false;
    }
    CRecordingDialog(const CRecordingDialog&) = delete;
    CRecordingDialog& operator=(const CRecordingDialog&) = delete;

    int TemplateId() const override { return m_pRecord->nTemplateId; }
    void SetItemText(int controlId, const std::u16string& text) override { m_pRecord->mapTexts[controlId] = text; }
    std::u16string GetItemText(int controlId) const override { return m_pRecord->Text(controlId); }
    void CheckItem(int controlId, bool checked) override { m_pRecord->mapChecks[controlId] = checked; }
    bool IsItemChecked(int controlId) const override { return m_pRecord->Checked(controlId); }
    void EnableItem(int controlId, bool enabled) override { m_pRecord->mapEnabled[controlId] = enabled; }
    bool IsItemEnabled(int controlId) const override { return m_pRecord->Enabled(controlId); }
    void Show(bool visible) override {
        m_pRecord->bVisible = visible;
        if (visible) ++m_pRecord->nShowCount;
    }
    bool IsVisible() const override { return m_pRecord->bVisible; }

private:
    std::shared_ptr<CRecordedDialog> m_pRecord;
};

class CRecordingUserInterface : public IUserInterface {
public:
    // Message boxes, in the order shown, and the answers the next ones give (IDOK when empty).
    std::vector<CRecordedBox> vecBoxes;
    std::deque<int> queBoxAnswers;
    // Every dialog made, modeless and modal, in order; the records stay put.
    std::vector<std::shared_ptr<CRecordedDialog>> vecDialogs;
    // How the next modal dialogs end (IDOK with nothing changed when empty).
    std::deque<CModalAnswer> queModalAnswers;
    // Templates that cannot be made: CreateModeless gives null, RunModal answers IDCANCEL at once.
    std::set<int> setFailingTemplates;
    // Debug output, one entry per call.
    std::vector<std::u16string> vecDebug;

    int MessageBox(HWND owner, const std::u16string& text, const Caption& caption, UINT type) override {
        int answer = IDOK;
        if (!queBoxAnswers.empty()) {
            answer = queBoxAnswers.front();
            queBoxAnswers.pop_front();
        }
        vecBoxes.push_back(CRecordedBox{owner, text, caption, type, answer});
        return answer;
    }

    std::unique_ptr<IDialog> CreateModeless(int templateId, HWND owner) override {
        if (setFailingTemplates.count(templateId)) return nullptr;
        return std::make_unique<CRecordingDialog>(NewRecord(templateId, owner, false));
    }

    int RunModal(int templateId, HWND owner, const std::function<void(IDialog&)>& init,
                 const std::function<void(IDialog&, int answer)>& done) override {
        if (setFailingTemplates.count(templateId)) return IDCANCEL;
        CModalAnswer script;
        if (!queModalAnswers.empty()) {
            script = std::move(queModalAnswers.front());
            queModalAnswers.pop_front();
        }
        auto pRecord = NewRecord(templateId, owner, true);
        {
            CRecordingDialog dlg(pRecord);
            if (init) init(dlg);
            dlg.Show(true);
            for (const auto& [id, checked] : script.mapChecks)
                if (dlg.IsItemEnabled(id)) dlg.CheckItem(id, checked);
            for (const auto& [id, text] : script.mapTexts)
                if (dlg.IsItemEnabled(id)) dlg.SetItemText(id, text);
            pRecord->nAnswer = script.nAnswer;
            if (done) done(dlg, script.nAnswer);
        }
        return script.nAnswer;
    }

    void DebugOutput(const std::u16string& text) override { vecDebug.push_back(text); }

    // Conveniences for assertions.
    const CRecordedBox* LastBox() const { return vecBoxes.empty() ? nullptr : &vecBoxes.back(); }
    // The latest dialog made from a template, or null.
    const CRecordedDialog* LastDialog(int templateId) const {
        for (auto it = vecDialogs.rbegin(); it != vecDialogs.rend(); ++it)
            if ((*it)->nTemplateId == templateId) return it->get();
        return nullptr;
    }
    std::u16string DebugText() const {
        std::u16string all;
        for (const auto& s : vecDebug) all += s;
        return all;
    }

private:
    std::shared_ptr<CRecordedDialog> NewRecord(int templateId, HWND owner, bool modal) {
        auto pRecord = std::make_shared<CRecordedDialog>();
        pRecord->nTemplateId = templateId;
        pRecord->hwndOwner = owner;
        pRecord->bModal = modal;
        vecDialogs.push_back(pRecord);
        return pRecord;
    }
};

// Installs a fresh recording interface for a scope and puts the headless one back afterwards.
class CRecordingUiScope {
public:
    CRecordingUiScope() : m_pUi(std::make_shared<CRecordingUserInterface>()) { SetUserInterface(m_pUi); }
    ~CRecordingUiScope() { SetUserInterface(nullptr); }
    CRecordingUiScope(const CRecordingUiScope&) = delete;
    CRecordingUiScope& operator=(const CRecordingUiScope&) = delete;

    CRecordingUserInterface* operator->() const { return m_pUi.get(); }
    CRecordingUserInterface& Ui() const { return *m_pUi; }

private:
    std::shared_ptr<CRecordingUserInterface> m_pUi;
};
