/*
 * Drives host windows through the message calls: a window is made from a C++ callable, messages
 * reach it by handle, and the callable's result comes back from SendMessage. Some tests let
 * CHostWindow hold the window, others pair CreateHostWindow with DestroyWindow by hand to look at
 * handles whose window is gone. Several callables capture test locals by reference, so they may
 * run only while those locals live.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/Window.h"

namespace {

struct CSeen {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

TEST(WinWindow, SendMessageCallsTheProcedureAtOnce) {
    std::vector<CSeen> seen;
    CHostWindow host([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        EXPECT_TRUE(IsWindow(hwnd));
        seen.push_back({msg, wParam, lParam});
        return 77;
    });
    LONG value = 0;
    // A stack address and -1 show that both parameters arrive at full width and with their sign.
    EXPECT_EQ(SendMessage(host.Handle(), WM_USER + 1, reinterpret_cast<WPARAM>(&value), -1), 77);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, WM_USER + 1);
    EXPECT_EQ(seen[0].wParam, reinterpret_cast<WPARAM>(&value));
    EXPECT_EQ(seen[0].lParam, -1);
}

TEST(WinWindow, DestroyedUnknownAndNullHandlesDeliverNothing) {
    int nCalls = 0;
    HWND hwnd = CreateHostWindow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++nCalls; });
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 1);
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x12345678)), WM_USER, 0, 0), 0);
    EXPECT_EQ(nCalls, 1);
    DestroyWindow(hwnd);  // twice is harmless
    HWND next = CreateHostWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
    EXPECT_NE(next, hwnd);  // handles are not reused
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    DestroyWindow(next);
}

TEST(WinWindow, HandleSurvivesA32BitInteger) {
    CHostWindow host([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    // The cast back widens with the sign, so a handle survives the trip only if it fits in 31 bits
    // and stays positive.
    LONG as32 = static_cast<LONG>(reinterpret_cast<std::intptr_t>(host.Handle()));
    EXPECT_GT(as32, 0);
    HWND back = reinterpret_cast<HWND>(static_cast<std::intptr_t>(as32));
    EXPECT_EQ(back, host.Handle());
    EXPECT_EQ(SendMessage(back, WM_USER, 0, 0), 1);
}

TEST(WinWindow, ProcedureMayDestroyItsOwnWindowAndSendOnwards) {
    HWND self = nullptr;
    int nInner = 0;
    CHostWindow other([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++nInner; });
    self = CreateHostWindow([&](HWND hwnd, UINT, WPARAM, LPARAM) -> LRESULT {
        // The window goes away while its own procedure is running, yet the captured references
        // must still work on the next line: the other window returns 1, plus 10 gives 11.
        DestroyWindow(hwnd);
        return SendMessage(other.Handle(), WM_USER, 0, 0) + 10;
    });
    EXPECT_EQ(SendMessage(self, WM_USER, 0, 0), 11);
    EXPECT_FALSE(IsWindow(self));
    EXPECT_EQ(SendMessage(self, WM_USER, 0, 0), 0);
    EXPECT_EQ(nInner, 1);
}

TEST(WinWindow, WindowWithoutProcedureAnswersZero) {
    CHostWindow host(nullptr);
    EXPECT_TRUE(IsWindow(host.Handle()));
    EXPECT_EQ(SendMessage(host.Handle(), WM_USER, 0, 0), 0);
}

}  // namespace
