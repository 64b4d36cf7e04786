// The control's one connection point, for its event interface. It lives inside the control
// object: its references are the object's, so a host that holds the connection point keeps the
// control alive. It holds each advised sink (the sink's answer for the event interface) until
// the sink is unadvised or the control goes. Nothing is ever sent to a sink.
#pragma once

#include <utility>
#include <vector>

#include "server/WirebayInterfaces.h"

class CEventsConnectionPoint : public IConnectionPoint {
public:
    CEventsConnectionPoint(IConnectionPointContainer& container, REFIID iidEvents)
        : m_container(container), m_iidEvents(iidEvents) {}
    CEventsConnectionPoint(const CEventsConnectionPoint&) = delete;
    CEventsConnectionPoint& operator=(const CEventsConnectionPoint&) = delete;
    ~CEventsConnectionPoint() override = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_container.AddRef(); }
    ULONG Release() override { return m_container.Release(); }

    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    const IID& EventsIid() const { return m_iidEvents; }

private:
    IConnectionPointContainer& m_container;
    IID m_iidEvents;
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> m_vecSinks;
    DWORD m_dwNextCookie = 1;
};

// An enumerator over the connection points given.
HRESULT CreateConnectionPointEnum(std::vector<ComPtr<IConnectionPoint>> vecPoints, IEnumConnectionPoints** ppEnum);
