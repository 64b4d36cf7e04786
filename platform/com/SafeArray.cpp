// SAFEARRAY: a header with the bounds, then a block of elements. rgsabound[i] belongs to
// rgIndices[i]; index 0 is the dimension that varies fastest.
#include "platform/com/SafeArray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Bits for fFeatures. Features gives each array FADF_HAVEVARTYPE, plus one more bit when its
// elements own a string, a reference or a VARIANT. Copying and freeing in this file go by vt, not
// by these bits.
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;
// Ceiling for cLocks; SafeArrayLock fails with E_UNEXPECTED once the count reaches it.
constexpr ULONG SA_MAXLOCKS = 0xFFFF;
// Largest element block in bytes that SafeArrayCreate will allocate; the header is not counted.
constexpr unsigned long long SA_MAXBYTES = 0x7FFFFFFFull;

// Doubles as the test for a supported type: 0 means unsupported, and SafeArrayCreate and
// SafeArrayCopy refuse on it. A new element type needs a case here, and also in Features,
// FreeElements, CopyElement and SafeArrayPutElement if its elements own anything.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_VARIANT:
            return sizeof(VARIANT);
        case VT_R4:
            return sizeof(FLOAT);
        case VT_R8:
            return sizeof(DOUBLE);
        case VT_I2:
            return sizeof(SHORT);
        case VT_I4:
            return sizeof(LONG);
        case VT_UI1:
            return sizeof(BYTE);
        case VT_BOOL:
            return sizeof(VARIANT_BOOL);
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_UNKNOWN:
            return sizeof(IUnknown*);
        case VT_DISPATCH:
            return sizeof(IDispatch*);
        default:
            return 0;
    }
}

USHORT Features(VARTYPE vt) {
    switch (vt) {
        case VT_VARIANT:
            return FADF_HAVEVARTYPE | FADF_VARIANT;
        case VT_BSTR:
            return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_HAVEVARTYPE | FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_HAVEVARTYPE | FADF_DISPATCH;
        default:
            return FADF_HAVEVARTYPE;
    }
}

// Through a pointer, so that the trailing one-element array serves any number of dimensions.
SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) { return psa->rgsabound; }

// Counts from the offset of rgsabound, since the struct already contains one bound. Trailing
// padding can make that sum smaller than the struct for one dimension, so the result never drops
// below sizeof(SAFEARRAY).
std::size_t HeaderSize(UINT cDims) {
    std::size_t n = offsetof(SAFEARRAY, rgsabound) + std::size_t(cDims) * sizeof(SAFEARRAYBOUND);
    return n < sizeof(SAFEARRAY) ? sizeof(SAFEARRAY) : n;
}

// A dimension with no elements makes the whole product 0, so loops over the elements then do
// nothing.
unsigned long long ElementCount(SAFEARRAY* psa) {
    unsigned long long n = 1;
    for (UINT i = 0; i < psa->cDims; ++i) n *= Bounds(psa)[i].cElements;
    return n;
}

// Offset of the element at rgIndices, or false outside the bounds.
bool ElementOffset(SAFEARRAY* psa, const LONG* rgIndices, std::size_t& offset) {
    // Stride is the number of elements one step in dimension i skips. With stored bounds {3
    // elements from 1} and {2 elements from 0}, the indices {3, 1} give 2 * 1 + 1 * 3 = 5, the
    // last of six elements; for VT_I4 that is byte offset 20.
    unsigned long long index = 0, stride = 1;
    for (UINT i = 0; i < psa->cDims; ++i) {
        const SAFEARRAYBOUND& b = Bounds(psa)[i];
        // Widened before subtracting, because the difference of two LONGs, such as a large index
        // and a negative lower bound, may not fit in a LONG.
        long long rel = (long long)rgIndices[i] - b.lLbound;
        if (rel < 0 || (unsigned long long)rel >= b.cElements) return false;
        index += (unsigned long long)rel * stride;
        stride *= b.cElements;
    }
    offset = static_cast<std::size_t>(index * psa->cbElements);
    return true;
}

// Releases what each slot owns but keeps the block itself, which SafeArrayDestroy frees
// afterwards. Zeroed slots are fine here: they read as VT_EMPTY, a null BSTR or a null pointer.
// That lets a partly filled copy be destroyed like a full one.
void FreeElements(SAFEARRAY* psa) {
    unsigned long long n = ElementCount(psa);
    auto* p = static_cast<unsigned char*>(psa->pvData);
    for (unsigned long long i = 0; i < n; ++i) {
        void* pElem = p + i * psa->cbElements;
        switch (psa->vt) {
            case VT_VARIANT:
                VariantClear(static_cast<VARIANT*>(pElem));
                break;
            case VT_BSTR: {
                BSTR b;
                std::memcpy(&b, pElem, sizeof b);
                SysFreeString(b);
                break;
            }
            case VT_UNKNOWN:
            case VT_DISPATCH: {
                IUnknown* pUnk;
                std::memcpy(&pUnk, pElem, sizeof pUnk);
                if (pUnk) pUnk->Release();
                break;
            }
            default:
                break;
        }
    }
    // Leaves no dangling strings or references in the block.
    std::memset(p, 0, static_cast<std::size_t>(n * psa->cbElements));
}

// Copies by byte length, so embedded nulls and an odd number of bytes survive. A null BSTR stays
// null, which is why callers report E_OUTOFMEMORY only when the source was not null.
BSTR CopyBstr(BSTR b) {
    return b ? SysAllocStringByteLen(reinterpret_cast<const char*>(b), SysStringByteLen(b)) : nullptr;
}

// Copies one element from pFrom (an element slot) to pTo (a zeroed slot).
HRESULT CopyElement(VARTYPE vt, ULONG cb, const void* pFrom, void* pTo) {
    switch (vt) {
        case VT_VARIANT:
            // VariantCopy clears its destination first, so pTo has to be a valid VARIANT already;
            // a zeroed slot counts as VT_EMPTY.
            return VariantCopy(static_cast<VARIANT*>(pTo), static_cast<const VARIANT*>(pFrom));
        case VT_BSTR: {
            BSTR b;
            std::memcpy(&b, pFrom, sizeof b);
            BSTR c = CopyBstr(b);
            if (b && !c) return E_OUTOFMEMORY;
            std::memcpy(pTo, &c, sizeof c);
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* pUnk;
            std::memcpy(&pUnk, pFrom, sizeof pUnk);
            // The copy holds its own reference, which FreeElements or the receiver of the element
            // releases later.
            if (pUnk) pUnk->AddRef();
            std::memcpy(pTo, &pUnk, sizeof pUnk);
            return S_OK;
        }
        default:
            std::memcpy(pTo, pFrom, cb);
            return S_OK;
    }
}

}  // namespace

// Takes the bounds leftmost dimension first and stores them reversed. Gives null for an
// unsupported type, no dimensions, null bounds, too large a block or failed allocation.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
    ULONG cb = ElementSize(vt);
    // The upper limit on cDims is what the USHORT field in the header can hold.
    if (!cb || cDims == 0 || cDims > 0xFFFF || !bounds) return nullptr;
    unsigned long long nTotal = cb;
    for (UINT i = 0; i < cDims; ++i) {
        nTotal *= bounds[i].cElements;
        // Checked after each factor, so the product cannot wrap: before a multiplication it is at
        // most SA_MAXBYTES, and that times a 32-bit count fits in 64 bits.
        if (nTotal > SA_MAXBYTES) return nullptr;
    }
    // Zeroed memory matters for the element block too: FreeElements, CopyElement and
    // SafeArrayPutElement all read a slot's old contents or rely on it being empty.
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, HeaderSize(cDims)));
    if (!psa) return nullptr;
    // Always a block, even for no elements, so that data pointers are never null.
    psa->pvData = std::calloc(1, nTotal ? static_cast<std::size_t>(nTotal) : 1);
    if (!psa->pvData) {
        std::free(psa);
        return nullptr;
    }
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = Features(vt);
    psa->cbElements = cb;
    psa->cLocks = 0;
    psa->vt = vt;
    // bounds[0] is the leftmost dimension, which varies slowest.
    for (UINT i = 0; i < cDims; ++i) Bounds(psa)[i] = bounds[cDims - 1 - i];
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND b{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &b);
}

// A null array counts as success. The lock test comes before anything is freed, so a refused call
// leaves the array whole and it can be destroyed after the last unlock.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    FreeElements(psa);
    std::free(psa->pvData);
    std::free(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    *pvt = psa->vt;
    return S_OK;
}

// Dimensions are numbered from 1 at the left, while the stored bounds run from the right. For two
// dimensions, nDim 1 reads stored entry 1 and nDim 2 reads entry 0.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = Bounds(psa)[psa->cDims - nDim].lLbound;
    return S_OK;
}

// The upper bound is inclusive: 3 elements from 1 give 3. An empty dimension gives one less than
// its lower bound, so a loop from lower to upper bound runs zero times.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - nDim];
    *plUbound = static_cast<LONG>((long long)b.lLbound + (long long)b.cElements - 1);
    return S_OK;
}

// The caller owns what it receives: a BSTR has to be freed, an interface released, a VARIANT
// cleared.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv) return E_INVALIDARG;
    std::size_t offset;
    if (!ElementOffset(psa, rgIndices, offset)) return DISP_E_BADINDEX;
    const void* pElem = static_cast<unsigned char*>(psa->pvData) + offset;
    // pv is an out slot: whatever it held is not freed.
    if (psa->vt == VT_VARIANT) VariantInit(static_cast<VARIANT*>(pv));
    return CopyElement(psa->vt, psa->cbElements, pElem, pv);
}

// What pv means depends on the type: the address of the value for VARIANTs and plain numbers, but
// the string or interface pointer itself for the others. Only those others accept null, which
// empties the slot.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices) return E_INVALIDARG;
    std::size_t offset;
    if (!ElementOffset(psa, rgIndices, offset)) return DISP_E_BADINDEX;
    void* pElem = static_cast<unsigned char*>(psa->pvData) + offset;
    switch (psa->vt) {
        case VT_VARIANT:
            if (!pv) return E_INVALIDARG;
            return VariantCopy(static_cast<VARIANT*>(pElem), static_cast<const VARIANT*>(pv));
        case VT_BSTR: {
            // The BSTR itself is passed, not its address.
            BSTR c = CopyBstr(static_cast<BSTR>(pv));
            // The copy is made before the old string is touched, so a failed allocation leaves the
            // element as it was, and pv may even be the string now in the slot.
            if (pv && !c) return E_OUTOFMEMORY;
            BSTR old;
            std::memcpy(&old, pElem, sizeof old);
            std::memcpy(pElem, &c, sizeof c);
            SysFreeString(old);
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            // The interface pointer itself is passed.
            // IDispatch derives from IUnknown alone, so both pointers are the same address.
            auto* pNew = static_cast<IUnknown*>(pv);
            // AddRef comes before the old pointer's Release; if both are the same object, the
            // reverse order could destroy it in between.
            if (pNew) pNew->AddRef();
            IUnknown* old;
            std::memcpy(&old, pElem, sizeof old);
            std::memcpy(pElem, &pNew, sizeof pNew);
            if (old) old->Release();
            return S_OK;
        }
        default:
            if (!pv) return E_INVALIDARG;
            std::memcpy(pElem, pv, psa->cbElements);
            return S_OK;
    }
}

// Locks are counted, and each successful call needs its own SafeArrayUnlock. While the count is
// above 0, SafeArrayDestroy refuses.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks >= SA_MAXLOCKS) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // Unlocking an array that is not locked fails rather than wrapping the unsigned count.
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Pairs with SafeArrayUnaccessData. The pointer is handed out only once the lock is taken; on
// failure *ppvData keeps its old value.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Makes a deep copy with its own strings and references, starting unlocked whatever the source's
// lock count. A null source succeeds with a null result.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    if (!ElementSize(psa->vt) || psa->cDims == 0) return E_INVALIDARG;
    std::vector<SAFEARRAYBOUND> vecBounds(psa->cDims);
    // Turned back to leftmost first, the order SafeArrayCreate expects; it reverses them again, so
    // the copy's stored bounds match the source's and elements can be copied block position by
    // block position.
    for (UINT i = 0; i < psa->cDims; ++i) vecBounds[i] = Bounds(psa)[psa->cDims - 1 - i];
    SAFEARRAY* pCopy = SafeArrayCreate(psa->vt, psa->cDims, vecBounds.data());
    if (!pCopy) return E_OUTOFMEMORY;
    unsigned long long n = ElementCount(psa);
    auto* pFrom = static_cast<const unsigned char*>(psa->pvData);
    auto* pTo = static_cast<unsigned char*>(pCopy->pvData);
    for (unsigned long long i = 0; i < n; ++i) {
        HRESULT hr = CopyElement(psa->vt, psa->cbElements, pFrom + i * psa->cbElements, pTo + i * psa->cbElements);
        if (FAILED(hr)) {
            // Slots not reached yet are still zero, so destroying the partial copy releases just
            // the elements copied so far.
            SafeArrayDestroy(pCopy);
            return hr;
        }
    }
    *ppsaOut = pCopy;
    return S_OK;
}
