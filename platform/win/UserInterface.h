// Message boxes, dialogs, the thread timer and debug output go through one replaceable
// interface. The default is headless: boxes and debug output print to standard error and a
// box answers IDOK (or IDYES); a modeless dialog prints its texts when shown; modal dialogs
// answer IDCANCEL. Tests install a recording one (platform/win/RecordingUserInterface.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/win/Window.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A caption may be a text (possibly empty) or absent (a null pointer in the original calls).
using Caption = std::optional<std::u16string>;

// A dialog made from a dialog template (by resource id). Controls are addressed by their ids.
class IDialog {
public:
    virtual ~IDialog() = default;
    virtual int TemplateId() const = 0;
    virtual void SetItemText(int controlId, const std::u16string& text) = 0;
    virtual std::u16string GetItemText(int controlId) const = 0;
    virtual void CheckItem(int controlId, bool checked) = 0;  // check and radio boxes
    virtual bool IsItemChecked(int controlId) const = 0;
    virtual void EnableItem(int controlId, bool enabled) = 0;  // items start enabled
    virtual bool IsItemEnabled(int controlId) const = 0;
    virtual void Show(bool visible) = 0;  // modeless dialogs
    virtual bool IsVisible() const = 0;
};

class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    virtual int MessageBox(HWND owner, const std::u16string& text, const Caption& caption, UINT type) = 0;
    // A modeless dialog, created hidden; null when the template cannot be made.
    virtual std::unique_ptr<IDialog> CreateModeless(int templateId, HWND owner) = 0;
    // A modal dialog: `init` fills it before it shows, `done` reads it when it closes (with the
    // answer). The answer (IDOK, IDCANCEL) is returned.
    virtual int RunModal(int templateId, HWND owner, const std::function<void(IDialog&)>& init,
                         const std::function<void(IDialog&, int answer)>& done) = 0;
    virtual void DebugOutput(const std::u16string& text) = 0;
};

// The interface in force; never null. SetUserInterface(nullptr) puts the headless one back.
IUserInterface& UserInterface();
void SetUserInterface(std::shared_ptr<IUserInterface> ui);

int MessageBox(HWND owner, const std::u16string& text, const Caption& caption, UINT type = MB_OK);
void OutputDebugString(const std::u16string& text);

// ---------------------------------------------------------------------------------------------
// The thread timer: a timer fires only when the host's message loop (or a test) pumps it.

using TIMERPROC = std::function<void(HWND hwnd, UINT msg, UINT_PTR id, DWORD time)>;
constexpr UINT WM_TIMER = 0x0113;

// Starts (or, for an existing id on the same window, restarts) a timer; returns its id, 0 on
// failure. With a null window and id 0 a fresh id is chosen.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Advances the timer clock by ms and fires every due timer once per elapsed period, in order.
// Returns how many calls were made.
int PumpTimers(UINT elapseMs);
int ActiveTimerCount();
