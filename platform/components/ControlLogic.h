// The control-logic component stand-in: it keeps a record of the calls it receives and fills
// the element list through a callback that a test installs (the list's type is the control's).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/components/ComponentInterfaces.h"

enum class ControlLogicCall { Enter, Leave };

struct ControlLogicRecord {
    std::vector<ControlLogicCall> vecCalls;  // Enter and Leave, in the order received
    int nEnterCount = 0;
    int nLeaveCount = 0;
    // The four addresses of the last Enter.
    void* pArgs1 = nullptr;
    void* pArgs2 = nullptr;
    void* pArgs3 = nullptr;
    void* pElements = nullptr;
};

using ControlLogicFiller = std::function<void(void* args1, void* args2, void* args3, void* elements)>;

class CControlLogic : public ComObject<IControlLogic> {
public:
    CControlLogic();

    HRESULT Enter(void* args1, void* args2, void* args3, void* elements) override;
    HRESULT SetParameter(LONG id, VARIANT value) override;
    HRESULT GetParameter(LONG id, VARIANT* value) override;
    HRESULT Run() override;
    HRESULT Stop() override;
    HRESULT Leave() override;

    // The record of the instance created last (it outlives the instance); null before the first.
    static std::shared_ptr<const ControlLogicRecord> LastRecord();
    // Called by every Enter after it is recorded; an empty function fills nothing.
    static void SetFiller(ControlLogicFiller filler);

private:
    std::shared_ptr<ControlLogicRecord> m_pRecord;
};
