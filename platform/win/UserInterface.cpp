/*
 * Sends message boxes, dialogs and debug output to a replaceable object, and runs timers on a
 * clock that stands still between pumps. The object sits in a mutex-guarded slot whose fallback
 * writes to standard error, and the free functions look it up on each call. Timers live in a table
 * with its own lock: SetTimer stamps an entry with a due time, then PumpTimers picks the earliest
 * entry, moves the clock to it and calls its procedure or sends WM_TIMER to its window. Both locks
 * are released before an interface method or timer callback runs, so those may call back in.
 */
#include "platform/win/UserInterface.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/WinDetail.h"

namespace {

void PrintToStderr(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

// The dialog of the headless interface: it keeps what is put into it and prints itself when
// shown, so that a report reaches standard error.
class CHeadlessDialog : public IDialog {
public:
    explicit CHeadlessDialog(int templateId) : m_nTemplateId(templateId) {}
    int TemplateId() const override { return m_nTemplateId; }
    void SetItemText(int controlId, const std::u16string& text) override { m_mapTexts[controlId] = text; }
    std::u16string GetItemText(int controlId) const override {
        auto it = m_mapTexts.find(controlId);
        return it == m_mapTexts.end() ? std::u16string() : it->second;
    }
    void CheckItem(int controlId, bool checked) override { m_mapChecks[controlId] = checked; }
    bool IsItemChecked(int controlId) const override {
        auto it = m_mapChecks.find(controlId);
        return it != m_mapChecks.end() && it->second;
    }
    void EnableItem(int controlId, bool enabled) override { m_mapEnabled[controlId] = enabled; }
    bool IsItemEnabled(int controlId) const override {
        auto it = m_mapEnabled.find(controlId);
        // An id that was never set reads as enabled, whereas IsItemChecked reads such an id as
        // unchecked.
        return it == m_mapEnabled.end() || it->second;
    }
    void Show(bool visible) override {
        m_bVisible = visible;
        if (!visible) return;
        // Texts print in ascending control id, because the map is ordered. Check and enabled
        // states are not printed, and each further call with true prints the texts again.
        for (const auto& [id, text] : m_mapTexts) {
            std::string line = "[dialog " + std::to_string(m_nTemplateId) + "] " + wbwin_detail::Utf16ToUtf8(text);
            if (line.empty() || line.back() != '\n') line += '\n';
            PrintToStderr(line);
        }
    }
    bool IsVisible() const override { return m_bVisible; }

private:
    int m_nTemplateId;
    std::map<int, std::u16string> m_mapTexts;
    std::map<int, bool> m_mapChecks;
    std::map<int, bool> m_mapEnabled;
    bool m_bVisible = false;
};

class CHeadlessUserInterface : public IUserInterface {
public:
    int MessageBox(HWND, const std::u16string& text, const Caption& caption, UINT type) override {
        // Without a caption the system shows its default one.
        std::u16string shown = caption ? *caption : std::u16string(u"Error");
        PrintToStderr("[" + wbwin_detail::Utf16ToUtf8(shown) + "] " + wbwin_detail::Utf16ToUtf8(text) + "\n");
        // The low four bits hold the button set and the icon sits above them: MB_YESNO |
        // MB_ICONQUESTION is 0x24, which masks to 4 and answers IDYES.
        UINT buttons = type & 0x0F;
        return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    }
    std::unique_ptr<IDialog> CreateModeless(int templateId, HWND) override {
        return std::make_unique<CHeadlessDialog>(templateId);
    }
    int RunModal(int templateId, HWND, const std::function<void(IDialog&)>& init,
                 const std::function<void(IDialog&, int answer)>& done) override {
        // Nobody is there to choose: the dialog is dismissed as with its close box.
        CHeadlessDialog dlg(templateId);
        // Show is not called here, so texts set by init reach standard error only if a callback
        // shows the dialog; done can still read them back.
        if (init) init(dlg);
        if (done) done(dlg, IDCANCEL);
        return IDCANCEL;
    }
    void DebugOutput(const std::u16string& text) override { PrintToStderr(wbwin_detail::Utf16ToUtf8(text)); }
};

struct CUiSlot {
    std::mutex mtx;
    // Must stay declared before pCurrent, which is initialised from it.
    std::shared_ptr<IUserInterface> pHeadless = std::make_shared<CHeadlessUserInterface>();
    std::shared_ptr<IUserInterface> pCurrent = pHeadless;
};

CUiSlot& Slot() {
    static CUiSlot* pSlot = new CUiSlot;  // alive for every static destructor that may report
    return *pSlot;
}

}  // namespace

IUserInterface& UserInterface() {
    CUiSlot& s = Slot();
    // Held for the lookup only. The mutex is not recursive, so an interface method that reports
    // through these functions would deadlock if the lock lasted through its call.
    std::lock_guard<std::mutex> lock(s.mtx);
    return *s.pCurrent;
}

void SetUserInterface(std::shared_ptr<IUserInterface> ui) {
    // Being declared before the lock, it is destroyed after it; a destructor of the old interface
    // that reports would otherwise wait on the mutex its own thread holds.
    std::shared_ptr<IUserInterface> pOld;  // released outside the lock
    CUiSlot& s = Slot();
    std::lock_guard<std::mutex> lock(s.mtx);
    pOld = std::move(s.pCurrent);
    s.pCurrent = ui ? std::move(ui) : s.pHeadless;
}

int MessageBox(HWND owner, const std::u16string& text, const Caption& caption, UINT type) {
    return UserInterface().MessageBox(owner, text, caption, type);
}

void OutputDebugString(const std::u16string& text) { UserInterface().DebugOutput(text); }

// ---------------------------------------------------------------------------------------------
// The thread timer on a virtual clock that only PumpTimers moves.

namespace {

constexpr UINT TIMER_MINIMUM_MS = 10;  // as the system clamps: a 0 ms timer would fire forever
constexpr UINT TIMER_MAXIMUM_MS = 0x7FFFFFFF;

// The pair of hwnd and id is the key. A null hwnd marks a thread timer, which must have a proc; a
// window timer may leave proc empty and is then sent WM_TIMER.
struct CTimer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT nElapse = 0;
    TIMERPROC proc;
    std::uint64_t nDue = 0;
    std::uint64_t nSerial = 0;  // creation or restart order, for timers due at the same moment
};

struct CTimerTable {
    std::recursive_mutex mtx;
    std::vector<CTimer> vecTimers;
    std::uint64_t nNow = 0;
    std::uint64_t nSerial = 0;
    UINT_PTR nNextThreadId = 0x7E00;
};

CTimerTable& Timers() {
    static CTimerTable* pTable = new CTimerTable;
    return *pTable;
}

CTimer* FindTimer(CTimerTable& t, HWND hwnd, UINT_PTR id) {
    for (auto& timer : t.vecTimers)
        if (timer.hwnd == hwnd && timer.id == id) return &timer;
    return nullptr;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd && !IsWindow(hwnd)) return 0;
    if (!hwnd && !proc) return 0;  // nothing that could receive it
    if (elapseMs < TIMER_MINIMUM_MS) elapseMs = TIMER_MINIMUM_MS;
    if (elapseMs > TIMER_MAXIMUM_MS) elapseMs = TIMER_MAXIMUM_MS;
    CTimerTable& t = Timers();
    std::lock_guard<std::recursive_mutex> lock(t.mtx);
    CTimer* pTimer = nullptr;
    // Id 0 is searched for only with a window, where it is an ordinary id. Without a window it
    // always makes a new timer.
    if (hwnd || id != 0) pTimer = FindTimer(t, hwnd, id);
    if (!pTimer) {
        if (!hwnd) {
            // A thread timer with an id that names none gets a fresh id.
            do {
                // The caller's id is replaced here: with no thread timer 5 running, a first
                // SetTimer(nullptr, 5, ...) returns 0x7E00, and KillTimer needs that value. Ids
                // still in use are skipped.
                id = t.nNextThreadId++;
                if (t.nNextThreadId == 0) t.nNextThreadId = 0x7E00;
            } while (id == 0 || FindTimer(t, nullptr, id));
        }
        t.vecTimers.push_back(CTimer{});
        pTimer = &t.vecTimers.back();
        pTimer->hwnd = hwnd;
        pTimer->id = id;
    }
    pTimer->nElapse = elapseMs;
    pTimer->proc = std::move(proc);
    pTimer->nDue = t.nNow + elapseMs;
    // A restart takes a new serial too, so the timer then fires after others already due at the
    // same moment.
    pTimer->nSerial = ++t.nSerial;
    // A window timer with id 0 is a valid timer; success must still read as non-zero.
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    CTimerTable& t = Timers();
    std::lock_guard<std::recursive_mutex> lock(t.mtx);
    for (auto it = t.vecTimers.begin(); it != t.vecTimers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id) {
            t.vecTimers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

// Timers of 10 and 25 ms set at clock 0 and pumped by 30 fire at 10, 20, 25 and 30: four calls,
// with the clock left at 30. The target is fixed on entry, so timers started by callbacks also
// fire if they fall due by then.
int PumpTimers(UINT elapseMs) {
    CTimerTable& t = Timers();
    std::uint64_t nTarget;
    {
        std::lock_guard<std::recursive_mutex> lock(t.mtx);
        nTarget = t.nNow + elapseMs;
    }
    int nCalls = 0;
    for (;;) {
        HWND hwnd;
        UINT_PTR id;
        TIMERPROC proc;
        DWORD nTime;
        {
            std::lock_guard<std::recursive_mutex> lock(t.mtx);
            CTimer* pNext = nullptr;
            for (auto& timer : t.vecTimers) {
                if (timer.nDue > nTarget) continue;
                if (!pNext || timer.nDue < pNext->nDue || (timer.nDue == pNext->nDue && timer.nSerial < pNext->nSerial))
                    pNext = &timer;
            }
            if (!pNext) {
                // A callback may pump as well and carry the clock past this target; the
                // comparisons here and below keep it from going back.
                if (t.nNow < nTarget) t.nNow = nTarget;
                break;
            }
            if (pNext->nDue > t.nNow) t.nNow = pNext->nDue;
            // Rescheduled before the callback, so a SetTimer made inside it has the last word.
            // Adding to the due time rather than to the clock keeps the period exact and makes up
            // each missed one.
            pNext->nDue += pNext->nElapse;
            hwnd = pNext->hwnd;
            id = pNext->id;
            proc = pNext->proc;  // a copy: the callback may restart or kill its own timer
            nTime = static_cast<DWORD>(t.nNow);
        }
        // Called without the lock held for the table's contents; the callback may change them.
        ++nCalls;
        if (proc) {
            proc(hwnd, WM_TIMER, id, nTime);
        } else {
            // An empty proc implies a window, as SetTimer refuses a timer with neither. If the
            // window is gone by now, SendMessage returns 0.
            SendMessage(hwnd, WM_TIMER, static_cast<WPARAM>(id), 0);
        }
    }
    return nCalls;
}

void wbwin_detail::KillWindowTimers(HWND hwnd) {
    // Thread timers are stored under a null window, so without this check a null handle would
    // erase them all.
    if (!hwnd) return;
    CTimerTable& t = Timers();
    std::lock_guard<std::recursive_mutex> lock(t.mtx);
    std::erase_if(t.vecTimers, [hwnd](const CTimer& timer) { return timer.hwnd == hwnd; });
}

int ActiveTimerCount() {
    CTimerTable& t = Timers();
    std::lock_guard<std::recursive_mutex> lock(t.mtx);
    return static_cast<int>(t.vecTimers.size());
}
