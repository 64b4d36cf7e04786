// Running out of memory on purpose: the test binary's operator new can be told to fail once, at
// the n-th allocation from now, as an allocation fails when memory is exhausted.
#pragma once

class CAllocationFailure {
public:
    // The allocation after nSucceeding successful ones throws std::bad_alloc; later ones succeed.
    explicit CAllocationFailure(long nSucceeding);
    ~CAllocationFailure();  // no failure is pending any more
    CAllocationFailure(const CAllocationFailure&) = delete;
    CAllocationFailure& operator=(const CAllocationFailure&) = delete;

    // Whether the failure has happened.
    bool Happened() const;
};
