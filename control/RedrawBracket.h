// Suspends the engine's drawing for a scope and resumes it, with a redraw, on every way out.
#pragma once

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

class CRedrawBracket {
public:
    explicit CRedrawBracket(IVrmlEngine* pEngine) : m_pEngine(pEngine) {
        if (m_pEngine) m_pEngine->SetRedraw(0);
    }
    ~CRedrawBracket() {
        if (!m_pEngine) return;
        m_pEngine->SetRedraw(1);
        m_pEngine->Redraw();
    }
    CRedrawBracket(const CRedrawBracket&) = delete;
    CRedrawBracket& operator=(const CRedrawBracket&) = delete;

private:
    ComPtr<IVrmlEngine> m_pEngine;
};
