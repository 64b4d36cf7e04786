// The private window messages by which the control tells the host what happened and asks it
// for files. Every message is sent synchronously; the host answers only by writing through the
// addresses the message carries, which live only for the duration of the send.
#pragma once

#include <string>

#include "platform/com/Com.h"
#include "platform/win/Window.h"

constexpr UINT WM_CIRCUIT_ASSEMBLESAVED = WM_USER + 127;     // 0x47F
constexpr UINT WM_CIRCUIT_HOVERNONE = WM_USER + 134;         // 0x486
constexpr UINT WM_CIRCUIT_REQUESTFILE = WM_USER + 142;       // 0x48E
constexpr UINT WM_CIRCUIT_CONNECTIONSSAVED = WM_USER + 148;  // 0x494
constexpr UINT WM_CIRCUIT_SHOWINFO = WM_USER + 157;          // 0x49D
constexpr UINT WM_CIRCUIT_SETFAULT = WM_USER + 164;          // 0x4A4
constexpr UINT WM_CIRCUIT_VALIDATED = WM_USER + 168;         // 0x4A8

// WM_CIRCUIT_REQUESTFILE. wParam: address of a BSTR variable holding fileName; lParam: address
// of a 32-bit answer preset to 0. The host may replace the string; afterwards fileName holds the
// name as the variable holds it after the send (the sender frees that string). Returns the
// answer.
LONG SendRequestFile(HWND host, std::u16string& fileName);

// WM_CIRCUIT_ASSEMBLESAVED. wParam: the address of a BSTR copy of saveName (the BSTR itself);
// lParam: address of a BSTR variable, null before the send, that the host may fill; it is freed unread.
void SendAssembleSaved(HWND host, const std::u16string& saveName);

// WM_CIRCUIT_HOVERNONE with both parameters 0.
void SendHoverNone(HWND host);

// WM_CIRCUIT_CONNECTIONSSAVED. wParam: address of a variable holding a pointer to the
// zero-terminated UTF-16 name; lParam: address of a 32-bit value 0, not read afterwards.
void SendConnectionsSaved(HWND host, const std::u16string& fileName);

// WM_CIRCUIT_SHOWINFO. wParam: address of a VARIANT holding the text as a BSTR; lParam 0.
void SendShowInfo(HWND host, const std::u16string& text);

// WM_CIRCUIT_SETFAULT. wParam: the address of a BSTR holding the text (the BSTR itself); lParam 0.
void SendSetFault(HWND host, const std::u16string& text);

// WM_CIRCUIT_VALIDATED. Both parameters are the signed 32-bit values themselves.
void SendValidated(HWND host, LONG missingLinesLessOne, LONG groupPinsLessOne);
