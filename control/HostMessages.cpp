#include "control/HostMessages.h"

#include <cstdint>

namespace {

BSTR AllocBstr(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

template <class T>
WPARAM AddressAsWParam(T* p) {
    return reinterpret_cast<WPARAM>(p);
}

template <class T>
LPARAM AddressAsLParam(T* p) {
    return reinterpret_cast<LPARAM>(p);
}

}  // namespace

LONG SendRequestFile(HWND host, std::u16string& fileName) {
    BSTR bstrName = AllocBstr(fileName);
    LONG nAnswer = 0;
    SendMessage(host, WM_CIRCUIT_REQUESTFILE, AddressAsWParam(&bstrName), AddressAsLParam(&nAnswer));
    // The host may have put another string into the variable; whatever is there now is ours,
    // and is freed also when copying it runs out of memory.
    ComBstr bstrAnswered;
    bstrAnswered.Attach(bstrName);
    fileName = bstrAnswered.Str();
    return nAnswer;
}

void SendAssembleSaved(HWND host, const std::u16string& saveName) {
    BSTR bstrSaveName = AllocBstr(saveName);
    BSTR bstrReply = nullptr;
    SendMessage(host, WM_CIRCUIT_ASSEMBLESAVED, reinterpret_cast<WPARAM>(bstrSaveName), AddressAsLParam(&bstrReply));
    SysFreeString(bstrReply);  // unread: the host's answer means nothing to the control
    SysFreeString(bstrSaveName);
}

void SendHoverNone(HWND host) { SendMessage(host, WM_CIRCUIT_HOVERNONE, 0, 0); }

void SendConnectionsSaved(HWND host, const std::u16string& fileName) {
    const char16_t* pszName = fileName.c_str();
    LONG nZero = 0;
    SendMessage(host, WM_CIRCUIT_CONNECTIONSSAVED, AddressAsWParam(&pszName), AddressAsLParam(&nZero));
}

void SendShowInfo(HWND host, const std::u16string& text) {
    VARIANT varText;
    VariantInit(&varText);
    varText.vt = VT_BSTR;
    varText.bstrVal = AllocBstr(text);
    SendMessage(host, WM_CIRCUIT_SHOWINFO, AddressAsWParam(&varText), 0);
    VariantClear(&varText);
}

void SendSetFault(HWND host, const std::u16string& text) {
    BSTR bstrText = AllocBstr(text);
    SendMessage(host, WM_CIRCUIT_SETFAULT, reinterpret_cast<WPARAM>(bstrText), 0);
    SysFreeString(bstrText);
}

void SendValidated(HWND host, LONG missingLinesLessOne, LONG groupPinsLessOne) {
    // Sign-extended, so that the host reads -1 back with (LONG)(intptr_t)wParam.
    SendMessage(host, WM_CIRCUIT_VALIDATED, static_cast<WPARAM>(static_cast<std::intptr_t>(missingLinesLessOne)),
                static_cast<LPARAM>(static_cast<std::intptr_t>(groupPinsLessOne)));
}
