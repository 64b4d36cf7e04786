#include "platform/win/Window.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/win/WinDetail.h"

namespace {

// Handles are small numbers that are never reused, so a stale handle stays dead and a handle
// survives the trip through a 32-bit integer (the host hands its window over as one).
struct CWindowTable {
    std::mutex mtx;
    std::map<std::uintptr_t, std::shared_ptr<WindowProc>> mapWindows;
    std::uintptr_t nNext = 0x00010010;
};

CWindowTable& Table() {
    static CWindowTable* pTable = new CWindowTable;  // outlives every static that may send
    return *pTable;
}

std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

}  // namespace

HWND CreateHostWindow(WindowProc proc) {
    CWindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mtx);
    std::uintptr_t key = t.nNext;
    t.nNext += 4;
    if (t.nNext >= 0x7FFFFFF0) t.nNext = 0x00010010;  // practically never; keeps handles positive
    t.mapWindows[key] = std::make_shared<WindowProc>(std::move(proc));
    return reinterpret_cast<HWND>(key);
}

void DestroyWindow(HWND hwnd) {
    std::shared_ptr<WindowProc> pProc;  // released after the lock, the procedure may own windows
    {
        CWindowTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mtx);
        auto it = t.mapWindows.find(Key(hwnd));
        if (it == t.mapWindows.end()) return;
        pProc = std::move(it->second);
        t.mapWindows.erase(it);
    }
    wbwin_detail::KillWindowTimers(hwnd);
}

bool IsWindow(HWND hwnd) {
    if (!hwnd) return false;
    CWindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mtx);
    return t.mapWindows.count(Key(hwnd)) != 0;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    std::shared_ptr<WindowProc> pProc;
    {
        CWindowTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mtx);
        auto it = t.mapWindows.find(Key(hwnd));
        if (it == t.mapWindows.end()) return 0;
        pProc = it->second;
    }
    // Called without the lock: the procedure may send, create or destroy windows, itself included.
    if (!pProc || !*pProc) return 0;
    return (*pProc)(hwnd, msg, wParam, lParam);
}
