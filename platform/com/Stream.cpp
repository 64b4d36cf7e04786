// Global memory blocks and a stream over one.
#include "platform/com/Stream.h"

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// A moveable block: the handle stays the same when the memory grows.
struct SGlobalBlock {
    // Its size is the block's size as GlobalSize and the stream report it; capacity beyond that is
    // not visible to callers.
    std::vector<unsigned char> vecData;
    // Raised by GlobalLock and lowered by GlobalUnlock, which reports whether locks remain.
    UINT nLocks = 0;
};

// A stream's block may be freed behind its back; every use checks that the handle still names
// a live block rather than touching freed memory.
std::mutex g_mtxBlocks;
// Holds each block from GlobalAlloc until GlobalFree. Access it only with g_mtxBlocks held.
std::unordered_set<SGlobalBlock*>& LiveBlocks() {
    static auto* pSet = new std::unordered_set<SGlobalBlock*>();  // outlives every static stream
    return *pSet;
}

// Looks the handle up by address and does not dereference it, so a stale or foreign handle gives
// null. The caller must hold g_mtxBlocks and keep it for as long as it uses the block.
SGlobalBlock* FindBlock(HGLOBAL h) {
    auto* p = static_cast<SGlobalBlock*>(h);
    return LiveBlocks().count(p) ? p : nullptr;
}

// The largest stream a block holds (the size is a 32-bit quantity on the platform).
constexpr ULONGLONG STREAM_MAXSIZE = std::numeric_limits<ULONG>::max();

// Reserving one byte gives an empty vector an address while its size stays 0.
unsigned char* BlockData(SGlobalBlock* p) {
    // Never a null pointer, even for an empty block.
    if (p->vecData.capacity() == 0) p->vecData.reserve(1);
    return p->vecData.data();
}

// Shared by a stream and its clones: the block is freed with the last of them.
struct SStreamBlock {
    // Clones hold the same SStreamBlock through a shared_ptr, so the flag and the handle are
    // common to all of them.
    HGLOBAL hGlobal = nullptr;
    bool bDeleteOnRelease = false;
    ~SStreamBlock() {
        // GlobalFree locks g_mtxBlocks, which is not recursive, so the last reference to a stream
        // must not be dropped while that mutex is held.
        if (bDeleteOnRelease) GlobalFree(hGlobal);
    }
};

// Each stream keeps its own position, while contents and size belong to the shared block. The
// methods that touch the block look it up again under the mutex and return E_HANDLE once it has
// been freed.
class CHGlobalStream : public ComObject<IStream> {
public:
    CHGlobalStream(std::shared_ptr<SStreamBlock> pBlock, ULONGLONG nPos) : m_pBlock(std::move(pBlock)), m_nPos(nPos) {}

    HGLOBAL Handle() const { return m_pBlock->hGlobal; }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return E_POINTER;
        std::lock_guard<std::mutex> lock(g_mtxBlocks);
        SGlobalBlock* p = FindBlock(Handle());
        if (!p) return E_HANDLE;
        ULONGLONG nSize = p->vecData.size();
        ULONG n = 0;
        // A position at or past the end reads 0 bytes and still succeeds. A short read succeeds
        // too: with 10 bytes, position 8 and cb 4, n is 2 and the position becomes 10, so callers
        // have to check *pcbRead.
        if (m_nPos < nSize) {
            ULONGLONG nLeft = nSize - m_nPos;
            n = static_cast<ULONG>(nLeft < cb ? nLeft : cb);
            if (n) std::memcpy(pv, p->vecData.data() + m_nPos, n);
            m_nPos += n;
        }
        if (pcbRead) *pcbRead = n;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv && cb) return E_POINTER;
        std::lock_guard<std::mutex> lock(g_mtxBlocks);
        SGlobalBlock* p = FindBlock(Handle());
        if (!p) return E_HANDLE;
        // Returns before any resizing, so an empty write past the end does not grow the block.
        if (cb == 0) return S_OK;
        // The first test keeps the subtraction in the second from wrapping when the position lies
        // beyond the limit.
        if (m_nPos > STREAM_MAXSIZE || cb > STREAM_MAXSIZE - m_nPos) return STG_E_MEDIUMFULL;
        ULONGLONG nEnd = m_nPos + cb;
        try {
            // Growing fills with zeros, including any gap left by seeking past the end: with 3
            // bytes, position 5 and cb 2, the size becomes 7 and bytes 3 and 4 are 0. If memory
            // runs out, contents and position stay as they were.
            if (nEnd > p->vecData.size()) p->vecData.resize(static_cast<std::size_t>(nEnd));
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        std::memcpy(p->vecData.data() + m_nPos, pv, cb);
        m_nPos = nEnd;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }

    // Moves only this stream's position; the block does not grow until a write. From the end of a
    // 10-byte block, a move of -4 gives 6. Positions past the end are accepted, negative ones are
    // refused.
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        std::lock_guard<std::mutex> lock(g_mtxBlocks);
        SGlobalBlock* p = FindBlock(Handle());
        if (!p) return E_HANDLE;
        LONGLONG nBase;
        switch (origin) {
            case STREAM_SEEK_SET:
                nBase = 0;
                break;
            case STREAM_SEEK_CUR:
                nBase = static_cast<LONGLONG>(m_nPos);
                break;
            case STREAM_SEEK_END:
                nBase = static_cast<LONGLONG>(p->vecData.size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        LONGLONG nNew;
        // The sum goes to nNew first, so on overflow or a negative result the position is
        // unchanged.
        if (__builtin_add_overflow(nBase, move, &nNew) || nNew < 0) return STG_E_INVALIDFUNCTION;
        m_nPos = static_cast<ULONGLONG>(nNew);
        if (newPosition) *newPosition = m_nPos;
        return S_OK;
    }

    // Shrinking drops the tail and growing adds zeros, for all clones at once. No position is
    // adjusted, so one may end up past the new end, where Read returns 0 bytes.
    HRESULT SetSize(ULONGLONG newSize) override {
        std::lock_guard<std::mutex> lock(g_mtxBlocks);
        SGlobalBlock* p = FindBlock(Handle());
        if (!p) return E_HANDLE;
        if (newSize > STREAM_MAXSIZE) return STG_E_MEDIUMFULL;
        try {
            p->vecData.resize(static_cast<std::size_t>(newSize));
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

    HRESULT GetSize(ULONGLONG* size) override {
        if (!size) return E_POINTER;
        std::lock_guard<std::mutex> lock(g_mtxBlocks);
        SGlobalBlock* p = FindBlock(Handle());
        if (!p) return E_HANDLE;
        *size = p->vecData.size();
        return S_OK;
    }

    // The clone starts at the current position and moves on its own from there; writes through
    // either stream are seen by both.
    HRESULT Clone(IStream** ppstm) override {
        if (!ppstm) return E_POINTER;
        *ppstm = new CHGlobalStream(m_pBlock, m_nPos);
        return S_OK;
    }

private:
    std::shared_ptr<SStreamBlock> m_pBlock;
    ULONGLONG m_nPos;
};

}  // namespace

// The flags are ignored. A size that cannot be allocated gives null instead of an exception.
HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    // Every block starts zeroed, whether GMEM_ZEROINIT was asked for or not.
    SGlobalBlock* p = new (std::nothrow) SGlobalBlock();
    if (!p) return nullptr;
    try {
        p->vecData.resize(bytes);
    } catch (const std::bad_alloc&) {
        delete p;
        return nullptr;
    } catch (const std::length_error&) {
        delete p;
        return nullptr;
    }
    // Registered only once its memory is in place; from here on FindBlock accepts the handle.
    std::lock_guard<std::mutex> lock(g_mtxBlocks);
    LiveBlocks().insert(p);
    return p;
}

void* GlobalLock(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(g_mtxBlocks);
    SGlobalBlock* p = FindBlock(h);
    if (!p) return nullptr;
    ++p->nLocks;
    return BlockData(p);
}

// FALSE covers two cases: the last lock was released, or there was nothing to unlock. After two
// locks, the first unlock returns TRUE and the second FALSE.
BOOL GlobalUnlock(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(g_mtxBlocks);
    SGlobalBlock* p = FindBlock(h);
    if (!p || p->nLocks == 0) return FALSE;
    --p->nLocks;
    return p->nLocks ? TRUE : FALSE;
}

// 0 stands for an empty block as well as for an unknown handle.
std::size_t GlobalSize(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(g_mtxBlocks);
    SGlobalBlock* p = FindBlock(h);
    return p ? p->vecData.size() : 0;
}

// Null means success, as does freeing null; a failure returns the handle itself. A second free of
// the same handle finds no entry and fails without touching memory.
HGLOBAL GlobalFree(HGLOBAL h) {
    if (!h) return nullptr;
    std::lock_guard<std::mutex> lock(g_mtxBlocks);
    SGlobalBlock* p = FindBlock(h);
    if (!p) return h;  // not a block of ours: failure
    // Removed from the set and deleted under one lock, so no stream call can find the block half
    // gone.
    LiveBlocks().erase(p);
    delete p;
    return nullptr;
}

std::size_t GlobalLiveBlocks() {
    std::lock_guard<std::mutex> lock(g_mtxBlocks);
    return LiveBlocks().size();
}

// Existing contents are kept and the stream starts at position 0. For a null handle it makes an
// empty block; without deleteOnRelease that block is the caller's to free, through
// GetHGlobalFromStream.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, IStream** ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    if (hGlobal) {
        // The lock ends with this branch. The other branch must run without it, because
        // GlobalAlloc takes the same mutex.
        std::lock_guard<std::mutex> lock(g_mtxBlocks);
        if (!FindBlock(hGlobal)) return E_INVALIDARG;
    } else {
        hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!hGlobal) return E_OUTOFMEMORY;
    }
    auto pBlock = std::make_shared<SStreamBlock>();
    pBlock->hGlobal = hGlobal;
    pBlock->bDeleteOnRelease = deleteOnRelease != FALSE;
    *ppstm = new CHGlobalStream(std::move(pBlock), 0);
    return S_OK;
}

// Works only for streams made here: the cast gives null for another IStream class or a null pstm.
// The handle is lent, so a stream made with deleteOnRelease still frees it.
HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
    if (!phglobal) return E_INVALIDARG;
    *phglobal = nullptr;
    auto* p = dynamic_cast<CHGlobalStream*>(pstm);
    if (!p) return E_INVALIDARG;
    *phglobal = p->Handle();
    return S_OK;
}
