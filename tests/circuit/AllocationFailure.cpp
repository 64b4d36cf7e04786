// The replaceable allocation functions of this test binary, with the failure of
// CAllocationFailure. Every form that pairs with another is replaced, so that allocation and
// release always meet.
#include "AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts the allocations that still succeed before the failing one.
std::atomic<long> g_nCountdown{-1};  // -1: no failure pending
std::atomic<bool> g_bHappened{false};

void* Allocate(std::size_t n) {
    // fetch_sub returns the old value: armed with 2, three calls see 2, 1 and 0, and the third
    // throws. That leaves -1, which the load then lets pass without counting.
    if (g_nCountdown.load(std::memory_order_relaxed) >= 0 && g_nCountdown.fetch_sub(1) == 0) {
        g_bHappened = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory, so one byte is asked for.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

// Shares the countdown with the throwing forms; the failure arrives as nullptr.
void* AllocateNoThrow(std::size_t n) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

CAllocationFailure::CAllocationFailure(long nSucceeding) {
    // Cleared before arming, so a failure right after the next line is not erased.
    g_bHappened = false;
    g_nCountdown = nSucceeding;
}

CAllocationFailure::~CAllocationFailure() { g_nCountdown = -1; }

bool CAllocationFailure::Happened() const { return g_bHappened; }

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
