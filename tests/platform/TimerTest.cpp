/*
 * Tests SetTimer and KillTimer against a clock that moves forward by the milliseconds given to
 * PumpTimers, which fires whatever falls due on the way and returns how many firings there were.
 * Nothing sleeps, so the expected counts are exact. The fixture takes the number of active timers
 * before each test and compares it afterwards, so a test has to kill its timers or destroy the
 * window that owns them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/UserInterface.h"

namespace {

// Timers are shared by the whole process; each test leaves none of its own behind.
class Timer : public testing::Test {
protected:
    void SetUp() override { m_nBefore = ActiveTimerCount(); }
    void TearDown() override { EXPECT_EQ(ActiveTimerCount(), m_nBefore); }
    int m_nBefore = 0;
};

TEST_F(Timer, FiresOnlyWhenPumpedOncePerElapsedPeriod) {
    int nFired = 0;
    UINT_PTR id = SetTimer(nullptr, 0, 1000, [&](HWND, UINT msg, UINT_PTR, DWORD) {
        EXPECT_EQ(msg, WM_TIMER);
        ++nFired;
    });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ActiveTimerCount(), m_nBefore + 1);
    EXPECT_EQ(nFired, 0);
    EXPECT_EQ(PumpTimers(999), 0);
    // The clock reaches exactly 1000 here, and a timer is due at its period, not after it.
    EXPECT_EQ(PumpTimers(1), 1);
    // From 1000 the clock goes to 4500, passing 2000, 3000 and 4000: three firings in one pump,
    // with 500 ms left over.
    EXPECT_EQ(PumpTimers(3500), 3);
    EXPECT_EQ(nFired, 4);
    EXPECT_EQ(KillTimer(nullptr, id), TRUE);
    EXPECT_EQ(PumpTimers(10000), 0);
    EXPECT_EQ(nFired, 4);
    EXPECT_EQ(KillTimer(nullptr, id), FALSE);
}

TEST_F(Timer, NeverFiresAfterKilledInsideItsOwnCallback) {
    int nFired = 0;
    UINT_PTR id = 0;
    // The lambda takes id by reference because SetTimer returns it only after the lambda is made.
    // That works since no callback runs before PumpTimers.
    id = SetTimer(nullptr, 0, 100, [&](HWND, UINT, UINT_PTR fired, DWORD) {
        ++nFired;
        EXPECT_EQ(fired, id);
        KillTimer(nullptr, fired);
    });
    EXPECT_EQ(PumpTimers(10000), 1);
    EXPECT_EQ(nFired, 1);
}

TEST_F(Timer, NeverFiresAfterKilledByAnotherTimersCallback) {
    std::vector<char> order;
    UINT_PTR idB = 0;
    UINT_PTR idA = SetTimer(nullptr, 0, 1000, [&](HWND, UINT, UINT_PTR, DWORD) {
        order.push_back('A');
        KillTimer(nullptr, idB);  // B is due at the same moment
    });
    idB = SetTimer(nullptr, 0, 1000, [&](HWND, UINT, UINT_PTR, DWORD) { order.push_back('B'); });
    ASSERT_NE(idA, idB);
    // A fires at 1000, 2000 and 3000. B, also due at 1000, is killed before its turn and adds
    // nothing to the count.
    EXPECT_EQ(PumpTimers(3000), 3);
    EXPECT_EQ(order, (std::vector<char>{'A', 'A', 'A'}));
    KillTimer(nullptr, idA);
}

TEST_F(Timer, DueTimersFireInTimeOrderWithTheVirtualClock) {
    std::vector<std::pair<char, DWORD>> fired;
    UINT_PTR a = SetTimer(nullptr, 0, 300, [&](HWND, UINT, UINT_PTR, DWORD t) { fired.push_back({'a', t}); });
    UINT_PTR b = SetTimer(nullptr, 0, 200, [&](HWND, UINT, UINT_PTR, DWORD t) { fired.push_back({'b', t}); });
    ASSERT_EQ(PumpTimers(600), 5);
    ASSERT_EQ(fired.size(), 5u);
    std::vector<char> names;
    for (auto& f : fired) names.push_back(f.first);
    EXPECT_EQ(names, (std::vector<char>{'b', 'a', 'b', 'a', 'b'}));  // 200, 300, 400, 600 (a first), 600
    // The starting time is not set by the test, so only the distance is checked: 300 - 200 = 100.
    EXPECT_EQ(fired[1].second - fired[0].second, 100u);
    KillTimer(nullptr, a);
    KillTimer(nullptr, b);
}

TEST_F(Timer, RestartingAnIdChangesItsPeriod) {
    int nFired = 0;
    UINT_PTR id = SetTimer(nullptr, 0, 1000, [&](HWND, UINT, UINT_PTR, DWORD) { ++nFired; });
    // Reusing a live id replaces both period and callback: three firings of the new lambda give
    // 30, and the active count does not grow.
    EXPECT_EQ(SetTimer(nullptr, id, 100, [&](HWND, UINT, UINT_PTR, DWORD) { nFired += 10; }), id);
    EXPECT_EQ(ActiveTimerCount(), m_nBefore + 1);
    EXPECT_EQ(PumpTimers(300), 3);
    EXPECT_EQ(nFired, 30);
    KillTimer(nullptr, id);
}

TEST_F(Timer, WindowTimerWithoutCallbackSendsWmTimer) {
    std::vector<WPARAM> ids;
    CHostWindow host([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        if (msg == WM_TIMER) ids.push_back(wParam);
        return 0;
    });
    EXPECT_EQ(SetTimer(host.Handle(), 7, 50, nullptr), 7u);
    EXPECT_EQ(PumpTimers(100), 2);
    EXPECT_EQ(ids, (std::vector<WPARAM>{7, 7}));
    EXPECT_EQ(KillTimer(host.Handle(), 7), TRUE);
}

TEST_F(Timer, DestroyedWindowTakesItsTimersAlong) {
    int nFired = 0;
    {
        CHostWindow host([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        SetTimer(host.Handle(), 1, 50, [&](HWND, UINT, UINT_PTR, DWORD) { ++nFired; });
        EXPECT_EQ(ActiveTimerCount(), m_nBefore + 1);
    }
    EXPECT_EQ(PumpTimers(1000), 0);
    EXPECT_EQ(nFired, 0);
    HWND gone = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFF0000));
    EXPECT_EQ(SetTimer(gone, 1, 50, [&](HWND, UINT, UINT_PTR, DWORD) { ++nFired; }), 0u);
}

TEST_F(Timer, ZeroPeriodIsClampedAndCannotHang) {
    int nFired = 0;
    UINT_PTR id = SetTimer(nullptr, 0, 0, [&](HWND, UINT, UINT_PTR, DWORD) { ++nFired; });
    // Ten firings in 100 ms mean a zero period is raised to 10 ms. With a true zero the next due
    // time would not advance and the pump would not end.
    EXPECT_EQ(PumpTimers(100), 10);
    KillTimer(nullptr, id);
}

}  // namespace
