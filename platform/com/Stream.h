// IStream over a block of global memory, and the global-memory calls that go with it.
#pragma once

#include <cstddef>

#include "platform/com/ComBase.h"

using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);  // null when out of memory
void* GlobalLock(HGLOBAL h);
BOOL GlobalUnlock(HGLOBAL h);
std::size_t GlobalSize(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h);  // null on success
// Number of global blocks alive, for leak tests.
std::size_t GlobalLiveBlocks();

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

struct ISequentialStream : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
    using Base = IUnknown;
    // S_OK with the count actually read, which is short (or 0) at the end of the stream.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
    static constexpr IID iid = MakeGuid("0000000C-0000-0000-C000-000000000046");
    using Base = ISequentialStream;
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
    virtual HRESULT SetSize(ULONGLONG newSize) = 0;
    virtual HRESULT GetSize(ULONGLONG* size) = 0;  // stands in for Stat's cbSize
    virtual HRESULT Clone(IStream** ppstm) = 0;
};

// A stream over the block (or over a new empty block when hGlobal is null). With
// deleteOnRelease the block is freed with the last reference to the stream. The stream's size
// is the block's size.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, IStream** ppstm);
HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal);
