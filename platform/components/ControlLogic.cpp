/*
 * Records Enter and Leave calls and runs an installed callback inside Enter to fill the caller's
 * lists. The record is shared between an instance and one process-wide slot, while the callback
 * sits in a second slot that serves all instances; neither slot is locked.
 */
#include "platform/components/ControlLogic.h"

namespace {
std::shared_ptr<ControlLogicRecord>& LastRecordSlot() {
    static std::shared_ptr<ControlLogicRecord> pRecord;
    return pRecord;
}
ControlLogicFiller& FillerSlot() {
    static ControlLogicFiller filler;
    return filler;
}
}  // namespace

// A newer instance takes over the slot; an older record then lives only through its own instance
// and earlier callers of LastRecord.
CControlLogic::CControlLogic() : m_pRecord(std::make_shared<ControlLogicRecord>()) { LastRecordSlot() = m_pRecord; }

HRESULT CControlLogic::Enter(void* args1, void* args2, void* args3, void* elements) {
    m_pRecord->vecCalls.push_back(ControlLogicCall::Enter);
    ++m_pRecord->nEnterCount;
    m_pRecord->pArgs1 = args1;
    m_pRecord->pArgs2 = args2;
    m_pRecord->pArgs3 = args3;
    m_pRecord->pElements = elements;
    // A copy, so that a filler that replaces itself does not run destroyed.
    ControlLogicFiller filler = FillerSlot();
    // Recording comes first, so the filler already finds this Enter and its addresses in the
    // instance's record.
    if (filler) filler(args1, args2, args3, elements);
    return S_OK;
}

HRESULT CControlLogic::SetParameter(LONG, VARIANT) { return S_OK; }

HRESULT CControlLogic::GetParameter(LONG, VARIANT* value) {
    // Nothing to give, but an out value is never left undefined.
    if (value) VariantInit(value);
    return S_OK;
}

HRESULT CControlLogic::Run() { return S_OK; }
HRESULT CControlLogic::Stop() { return S_OK; }

HRESULT CControlLogic::Leave() {
    m_pRecord->vecCalls.push_back(ControlLogicCall::Leave);
    ++m_pRecord->nLeaveCount;
    return S_OK;
}

std::shared_ptr<const ControlLogicRecord> CControlLogic::LastRecord() { return LastRecordSlot(); }

void CControlLogic::SetFiller(ControlLogicFiller filler) { FillerSlot() = std::move(filler); }
