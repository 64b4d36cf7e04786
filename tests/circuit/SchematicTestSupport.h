// Helpers for the schematic tests: a temp working folder, schematic files written in the ANSI
// code page with CR LF, and a host window that records the messages it gets.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "circuit/SchematicHost.h"
#include "control/HostMessages.h"
#include "platform/com/Bstr.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"
#include "tests/support/TempFolder.h"

inline std::u16string TestDataFolder() {
    const char* env = std::getenv("WB_TEST_DATA");
    std::string s = env ? env : WB_TEST_DATA;
    return Utf8ToU16(s) + u"/circuit/";
}

// The temp working folder of a schematic test.
class CSchematicTempFolder : public CTempFolder {
public:
    // Writes the lines in the ANSI code page, each ended by CR LF.
    void Write(const std::u16string& name, const std::vector<std::u16string>& lines) const {
        std::u16string text;
        for (const auto& line : lines) text += line + u"\r\n";
        std::string bytes = U16ToAnsi(text);
        WriteFileBytes(Folder() + name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
};

// A host window that keeps every message: its number, and the text of the requests and faults.
struct CRecordedHostMessage {
    UINT uMsg = 0;
    std::u16string strText;
};

class CRecordingHost {
public:
    CRecordingHost()
        : m_window([this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
              CRecordedHostMessage rec{msg, {}};
              if (msg == WM_CIRCUIT_SETFAULT) {
                  rec.strText = BstrToU16(reinterpret_cast<BSTR>(wParam));
              } else if (msg == WM_CIRCUIT_REQUESTFILE) {
                  BSTR* pName = reinterpret_cast<BSTR*>(wParam);
                  rec.strText = BstrToU16(*pName);
                  // Answer 0 and a different name: the loader must not care.
                  SysReAllocString(pName, u"other.txt");
                  *reinterpret_cast<LONG*>(lParam) = nAnswer;
              }
              vecMessages.push_back(rec);
              if (onMessage) onMessage(msg);
              return 0;
          }) {}

    HWND Handle() const { return m_window.Handle(); }
    std::vector<CRecordedHostMessage> vecMessages;
    LONG nAnswer = 0;
    std::function<void(UINT)> onMessage;  // called after each message is recorded

    int Count(UINT msg) const {
        int n = 0;
        for (const auto& m : vecMessages) n += m.uMsg == msg;
        return n;
    }

private:
    CHostWindow m_window;
};

// Texts of a group or of pin references, as "R1_2" each.
inline std::vector<std::u16string> Texts(const std::vector<CConnectPoint>& pts) {
    std::vector<std::u16string> out;
    for (const auto& p : pts) out.push_back(p.ToText());
    return out;
}
inline std::vector<std::u16string> Texts(const std::vector<CConnectPair>& pairs) {
    std::vector<std::u16string> out;
    for (const auto& p : pairs) out.push_back(p.ptA.ToText() + u"-" + p.ptB.ToText());
    return out;
}
