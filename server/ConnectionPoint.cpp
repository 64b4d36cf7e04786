/*
 * Keeps the list of advised sinks and answers the connection point calls on it. Advise adds a sink
 * under a new cookie, Unadvise takes it out by that cookie, and EnumConnections copies the list
 * into an enumerator. Both kinds of enumerator come from one template that walks an unchanging
 * snapshot, so later changes to the sink list do not disturb an enumeration under way.
 */
#include "server/ConnectionPoint.h"

#include <memory>
#include <new>

#include "server/CircuitbayModule.h"

namespace {

struct CConnection {
    ComPtr<IUnknown> pUnk;
    DWORD dwCookie = 0;
};

void CopyOut(const ComPtr<IConnectionPoint>& from, IConnectionPoint*& to) { from.CopyTo(&to); }

void CopyOut(const CConnection& from, CONNECTDATA& to) {
    from.pUnk.CopyTo(&to.pUnk);
    to.dwCookie = from.dwCookie;
}

// A snapshot of items, shared by an enumerator and its clones.
template <class IEnum, class Item, class Out>
class CEnumerator : public CModuleObject<IEnum> {
public:
    using Items = std::shared_ptr<const std::vector<Item>>;
    CEnumerator(Items pItems, std::size_t nPos) : m_pItems(std::move(pItems)), m_nPos(nPos) {}

    // A null count is accepted only for a request of one item, where S_OK or S_FALSE already tells
    // whether it was filled. With three items and the position at 2, Next(5) fills one, sets the
    // count to 1 and answers S_FALSE.
    HRESULT Next(ULONG celt, Out* rgOut, ULONG* pceltFetched) override {
        if (pceltFetched) *pceltFetched = 0;
        if (!rgOut || (!pceltFetched && celt != 1)) return E_POINTER;
        ULONG n = 0;
        for (; n < celt && m_nPos < m_pItems->size(); ++n) CopyOut((*m_pItems)[m_nPos++], rgOut[n]);
        if (pceltFetched) *pceltFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        // The position does not pass the item count, so this subtraction cannot wrap. Comparing
        // celt with what is left also avoids an overflow in m_nPos + celt.
        std::size_t nLeft = m_pItems->size() - m_nPos;
        if (celt > nLeft) {
            m_nPos = m_pItems->size();
            return S_FALSE;
        }
        m_nPos += celt;
        return S_OK;
    }
    HRESULT Reset() override {
        m_nPos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnum** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        // The clone shares the items and starts at the current position, then moves on its own.
        auto* pClone = new (std::nothrow) CEnumerator(m_pItems, m_nPos);
        if (!pClone) return E_OUTOFMEMORY;
        *ppEnum = pClone;
        return S_OK;
    }

private:
    Items m_pItems;
    std::size_t m_nPos;
};

using CConnectionPointEnum = CEnumerator<IEnumConnectionPoints, ComPtr<IConnectionPoint>, IConnectionPoint*>;
using CConnectionEnum = CEnumerator<IEnumConnections, CConnection, CONNECTDATA>;

template <class Enum, class IEnum, class Item>
HRESULT CreateEnum(std::vector<Item> vecItems, IEnum** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    auto pItems = std::make_shared<const std::vector<Item>>(std::move(vecItems));
    auto* pEnum = new (std::nothrow) Enum(std::move(pItems), 0);
    if (!pEnum) return E_OUTOFMEMORY;
    *ppEnum = pEnum;
    return S_OK;
}

}  // namespace

HRESULT CEventsConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The container's other interfaces are not offered here, although the reference count is the
    // container's.
    if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT CEventsConnectionPoint::GetConnectionInterface(IID* pIID) {
    if (!pIID) return E_POINTER;
    *pIID = m_iidEvents;
    return S_OK;
}

HRESULT CEventsConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    *ppCPC = &m_container;
    m_container.AddRef();
    return S_OK;
}

HRESULT CEventsConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink) return E_POINTER;
    ComPtr<IUnknown> pSink;
    if (FAILED(pUnkSink->QueryInterface(m_iidEvents, pSink.ReleaseAndGetVoidAddressOf())) || !pSink)
        return CONNECT_E_CANNOTCONNECT;
    // Cookies start at 1, so the 0 stored above means no connection. After cookies 1 and 2,
    // unadvising 1 gives the next sink 3, not 1 again.
    DWORD dwCookie = m_dwNextCookie++;
    m_vecSinks.emplace_back(dwCookie, std::move(pSink));
    *pdwCookie = dwCookie;
    return S_OK;
}

HRESULT CEventsConnectionPoint::Unadvise(DWORD dwCookie) {
    for (auto it = m_vecSinks.begin(); it != m_vecSinks.end(); ++it) {
        if (it->first != dwCookie) continue;
        // Releasing a sink may run its code, which could call back into this object while the
        // vector is being changed.
        ComPtr<IUnknown> pSink = std::move(it->second);  // released after the list is whole again
        m_vecSinks.erase(it);
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT CEventsConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    std::vector<CConnection> vecConnections;
    // The copies hold their own references, so a sink unadvised meanwhile lives on while the
    // enumerator or a clone needs it.
    for (const auto& [dwCookie, pSink] : m_vecSinks) vecConnections.push_back({pSink, dwCookie});
    return CreateEnum<CConnectionEnum>(std::move(vecConnections), ppEnum);
}

HRESULT CreateConnectionPointEnum(std::vector<ComPtr<IConnectionPoint>> vecPoints, IEnumConnectionPoints** ppEnum) {
    return CreateEnum<CConnectionPointEnum>(std::move(vecPoints), ppEnum);
}
