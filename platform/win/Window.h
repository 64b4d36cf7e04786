// Host windows and synchronous messages. An HWND names a window registered with a window
// procedure; SendMessage calls that procedure at once and returns its result. A handle that
// names no window delivers nothing and returns 0.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com/ComBase.h"

using HWND = struct HWND_opaque*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

constexpr UINT WM_USER = 0x0400;

using WindowProc = std::function<LRESULT(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)>;

// Registers a window; the handle stays valid until DestroyWindow.
HWND CreateHostWindow(WindowProc proc);
void DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A window that exists for a scope (tests and the headless host).
class CHostWindow {
public:
    explicit CHostWindow(WindowProc proc) : m_hwnd(CreateHostWindow(std::move(proc))) {}
    ~CHostWindow() { DestroyWindow(m_hwnd); }
    CHostWindow(const CHostWindow&) = delete;
    CHostWindow& operator=(const CHostWindow&) = delete;
    HWND Handle() const { return m_hwnd; }

private:
    HWND m_hwnd;
};
