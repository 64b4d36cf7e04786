/*
 * Checks the messages the control sends to its host window: their numbers, what the two parameters
 * carry and what comes back through them. The recording host reads a message while the send is
 * still running, keeps a copy of its contents and then lets the test's hook write an answer
 * through the pointers. The tests look at the record and at the returned values after the send has
 * come back, which works because a send does not return before the window procedure has finished.
 * With no window to receive them, the values set before the send must come back unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "control/HostMessages.h"

namespace {

// What a host saw of one message, read inside the send (the addresses die with it).
struct CSeenMessage {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::u16string strText;      // the string the message carries
    // Stays 0 for ConnectionsSaved, whose text has no length prefix, and for ShowInfo, where it is
    // not read.
    UINT nBstrLen = 0;           // its BSTR length prefix, where it is a BSTR
    // The start value differs from the 0 the control presets, so a message whose lParam was never
    // read cannot pass for one with the right preset.
    LONG nPresetAnswer = -99;    // the 32-bit value lParam points at, where it does
    bool bReplyWasNull = false;  // ASSEMBLESAVED: the lParam variable was null
    VARTYPE vt = VT_EMPTY;       // SHOWINFO
};

// A host window that reads every message as the protocol defines it and answers through a
// hook of the test.
class CRecordingHost {
public:
    std::vector<CSeenMessage> vecSeen;
    // Runs after the message is recorded; left empty, the host answers nothing and the presets
    // stand.
    std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)> fnAnswer;

    // The handler keeps the address of this object, so a host must stay where it was built while
    // its window exists.
    CRecordingHost() : m_window([this](HWND, UINT msg, WPARAM w, LPARAM l) { return Receive(msg, w, l); }) {}
    HWND Handle() const { return m_window.Handle(); }

private:
    LRESULT Receive(UINT msg, WPARAM wParam, LPARAM lParam) {
        CSeenMessage seen;
        seen.msg = msg;
        seen.wParam = wParam;
        seen.lParam = lParam;
        switch (msg) {
            case WM_CIRCUIT_REQUESTFILE: {
                // wParam is the address of the caller's BSTR variable, not the string itself; that
                // is what lets the host put another name in its place.
                BSTR name = *reinterpret_cast<BSTR*>(wParam);
                seen.strText = BstrToU16(name);
                seen.nBstrLen = SysStringLen(name);
                seen.nPresetAnswer = *reinterpret_cast<LONG*>(lParam);
                break;
            }
            case WM_CIRCUIT_ASSEMBLESAVED: {
                // Here wParam is the string itself, and lParam is the address of a second BSTR
                // variable meant for the host's reply.
                BSTR name = reinterpret_cast<BSTR>(wParam);
                seen.strText = BstrToU16(name);
                seen.nBstrLen = SysStringLen(name);
                // Read before the hook stores a reply, so it shows the variable as the control
                // handed it over.
                seen.bReplyWasNull = *reinterpret_cast<BSTR*>(lParam) == nullptr;
                break;
            }
            case WM_CIRCUIT_CONNECTIONSSAVED:
                seen.strText = *reinterpret_cast<const char16_t**>(wParam);  // up to its zero
                seen.nPresetAnswer = *reinterpret_cast<LONG*>(lParam);
                break;
            case WM_CIRCUIT_SHOWINFO: {
                const VARIANT* v = reinterpret_cast<const VARIANT*>(wParam);
                seen.vt = v->vt;
                // The union member is a string only under VT_BSTR; reading it under another type
                // would take a different value for a pointer.
                if (v->vt == VT_BSTR) seen.strText = BstrToU16(v->bstrVal);
                break;
            }
            case WM_CIRCUIT_SETFAULT: {
                BSTR text = reinterpret_cast<BSTR>(wParam);
                seen.strText = BstrToU16(text);
                seen.nBstrLen = SysStringLen(text);
                break;
            }
            default:
                break;
        }
        // Recorded before the hook runs, because the hook may free or replace the strings; strText
        // already holds its own copy.
        vecSeen.push_back(seen);
        if (fnAnswer) fnAnswer(msg, wParam, lParam);
        return 12345;  // the control ignores what the procedure returns
    }

    // Declared after the record and the hook, so it is built after them and destroyed before them,
    // and the handler finds both alive.
    CHostWindow m_window;
};

// The numbers are written out because the host's side of the protocol depends on them: a changed
// constant must fail here.
TEST(HostMessages, NumbersAreTheProtocols) {
    EXPECT_EQ(WM_CIRCUIT_ASSEMBLESAVED, 0x47Fu);
    EXPECT_EQ(WM_CIRCUIT_HOVERNONE, 0x486u);
    EXPECT_EQ(WM_CIRCUIT_REQUESTFILE, 0x48Eu);
    EXPECT_EQ(WM_CIRCUIT_CONNECTIONSSAVED, 0x494u);
    EXPECT_EQ(WM_CIRCUIT_SHOWINFO, 0x49Du);
    EXPECT_EQ(WM_CIRCUIT_SETFAULT, 0x4A4u);
    EXPECT_EQ(WM_CIRCUIT_VALIDATED, 0x4A8u);
}

struct RequestCase {
    const char* szName;
    LONG nHostAnswer;  // what the host writes; 0 writes nothing
    // Null leaves the name alone; an empty string is a replacement like any other.
    const char16_t* pszReplacement;
    LONG nExpectedAnswer;
    std::u16string strExpectedName;
};

// Found by the test library through the parameter's type, so a failing case prints its name
// instead of raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.szName; }

class HostMessagesRequestFile : public testing::TestWithParam<RequestCase> {};

TEST_P(HostMessagesRequestFile, AnswerAndNameAfterTheSend) {
    const auto& c = GetParam();
    CRecordingHost host;
    host.fnAnswer = [&](UINT msg, WPARAM wParam, LPARAM lParam) {
        ASSERT_EQ(msg, WM_CIRCUIT_REQUESTFILE);
        // For 0 nothing is written, which makes the expected answer the preset of the control.
        if (c.nHostAnswer) *reinterpret_cast<LONG*>(lParam) = c.nHostAnswer;
        if (c.pszReplacement) {
            BSTR* pName = reinterpret_cast<BSTR*>(wParam);
            SysFreeString(*pName);  // the host releases what was there and stores its own
            *pName = SysAllocString(c.pszReplacement);
        }
    };
    std::u16string name = u"quorvel_board.wrl";
    EXPECT_EQ(SendRequestFile(host.Handle(), name), c.nExpectedAnswer);
    EXPECT_EQ(name, c.strExpectedName);
    ASSERT_EQ(host.vecSeen.size(), 1u);
    // The record holds the name as it was sent, also in the cases where the hook replaced it
    // afterwards.
    EXPECT_EQ(host.vecSeen[0].strText, u"quorvel_board.wrl");
    EXPECT_EQ(host.vecSeen[0].nBstrLen, 17u);
    EXPECT_EQ(host.vecSeen[0].nPresetAnswer, 0);
}

// The answer 2 has to come back as 2, so it is passed on as a number and not reduced to yes or no.
INSTANTIATE_TEST_SUITE_P(Table, HostMessagesRequestFile,
                         testing::Values(RequestCase{"Fetched", 1, nullptr, 1, u"quorvel_board.wrl"},
                                         RequestCase{"AnswersTwo", 2, nullptr, 2, u"quorvel_board.wrl"},
                                         RequestCase{"NotHandled", 0, nullptr, 0, u"quorvel_board.wrl"},
                                         RequestCase{"ReplacesTheName", 1, u"电路板_2.wrl", 1, u"电路板_2.wrl"},
                                         RequestCase{"ReplacesWithEmpty", 1, u"", 1, u""}),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             // The library accepts letters, digits and underscores in such names,
                             // so szName must keep to them.
                             return std::string(info.param.szName);
                         });

// A null BSTR counts as an empty string by convention: the caller's name becomes empty and does
// not keep its old text.
TEST(HostMessages, RequestFileWhoseNameTheHostSetsToNull) {
    CRecordingHost host;
    host.fnAnswer = [](UINT, WPARAM wParam, LPARAM lParam) {
        BSTR* pName = reinterpret_cast<BSTR*>(wParam);
        SysFreeString(*pName);
        *pName = nullptr;
        *reinterpret_cast<LONG*>(lParam) = 1;
    };
    std::u16string name = u"a.wrl";
    EXPECT_EQ(SendRequestFile(host.Handle(), name), 1);
    EXPECT_EQ(name, u"");
}

TEST(HostMessages, NoWindowKeepsEveryPresetValue) {
    // This window would return 1, so the expected 0 also shows that the destroyed window was not
    // reached.
    HWND gone = CreateHostWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    DestroyWindow(gone);
    for (HWND hwnd : {gone, static_cast<HWND>(nullptr)}) {
        std::u16string name = u"circuit.txt";
        EXPECT_EQ(SendRequestFile(hwnd, name), 0);
        EXPECT_EQ(name, u"circuit.txt");
        // The others reach nobody and must not fail either.
        SendAssembleSaved(hwnd, u"save.txt");
        SendHoverNone(hwnd);
        SendConnectionsSaved(hwnd, u"u_JieXian.wrl");
        SendShowInfo(hwnd, u"note");
        SendSetFault(hwnd, u"fault");
        SendValidated(hwnd, -1, 0);
    }
}

TEST(HostMessages, AssembleSavedCarriesTheBstrAndFreesTheReply) {
    CRecordingHost host;
    host.fnAnswer = [](UINT, WPARAM, LPARAM lParam) {
        *reinterpret_cast<BSTR*>(lParam) = SysAllocString(u"host reply that the control frees");
    };
    SendAssembleSaved(host.Handle(), u"user_save.txt");
    SendAssembleSaved(host.Handle(), u"");
    ASSERT_EQ(host.vecSeen.size(), 2u);
    EXPECT_EQ(host.vecSeen[0].msg, WM_CIRCUIT_ASSEMBLESAVED);
    EXPECT_EQ(host.vecSeen[0].strText, u"user_save.txt");
    EXPECT_EQ(host.vecSeen[0].nBstrLen, 13u);
    EXPECT_TRUE(host.vecSeen[0].bReplyWasNull);
    EXPECT_NE(host.vecSeen[0].wParam, 0u);  // an empty name is still a string
    EXPECT_NE(host.vecSeen[1].wParam, 0u);
    // The first reply does not carry over: the second send again begins with a null variable.
    EXPECT_TRUE(host.vecSeen[1].bReplyWasNull);
}

TEST(HostMessages, ConnectionsSavedPointsAtAPointerToTheName) {
    CRecordingHost host;
    SendConnectionsSaved(host.Handle(), u"u1_电路_JieXian.wrl");
    ASSERT_EQ(host.vecSeen.size(), 1u);
    EXPECT_EQ(host.vecSeen[0].msg, WM_CIRCUIT_CONNECTIONSSAVED);
    EXPECT_EQ(host.vecSeen[0].strText, u"u1_电路_JieXian.wrl");
    // lParam points at a LONG preset to 0, as with RequestFile, though here the caller gets no
    // answer back.
    EXPECT_EQ(host.vecSeen[0].nPresetAnswer, 0);
}

TEST(HostMessages, ShowInfoCarriesABstrVariant) {
    CRecordingHost host;
    SendShowInfo(host.Handle(), u"元件R1,<R_1>");
    ASSERT_EQ(host.vecSeen.size(), 1u);
    EXPECT_EQ(host.vecSeen[0].msg, WM_CIRCUIT_SHOWINFO);
    EXPECT_EQ(host.vecSeen[0].vt, VT_BSTR);
    EXPECT_EQ(host.vecSeen[0].strText, u"元件R1,<R_1>");
    EXPECT_EQ(host.vecSeen[0].lParam, 0);
}

TEST(HostMessages, SetFaultCarriesTheBstrItself) {
    CRecordingHost host;
    SendSetFault(host.Handle(), u"K1_1-R1_2");
    ASSERT_EQ(host.vecSeen.size(), 1u);
    EXPECT_EQ(host.vecSeen[0].msg, WM_CIRCUIT_SETFAULT);
    EXPECT_EQ(host.vecSeen[0].strText, u"K1_1-R1_2");
    EXPECT_EQ(host.vecSeen[0].nBstrLen, 9u);
    EXPECT_EQ(host.vecSeen[0].lParam, 0);
}

TEST(HostMessages, HoverNoneHasNoParameters) {
    CRecordingHost host;
    SendHoverNone(host.Handle());
    ASSERT_EQ(host.vecSeen.size(), 1u);
    EXPECT_EQ(host.vecSeen[0].msg, WM_CIRCUIT_HOVERNONE);
    EXPECT_EQ(host.vecSeen[0].wParam, 0u);
    EXPECT_EQ(host.vecSeen[0].lParam, 0);
}

TEST(HostMessages, ValidatedCarriesSignedValues) {
    CRecordingHost host;
    // The last pair holds both ends of the 32-bit range. The lowest value is written as a
    // difference because 2147483648 does not fit an int.
    const std::pair<LONG, LONG> cases[] = {{-1, 0}, {0, 5}, {3, -1}, {2147483647, -2147483647 - 1}};
    for (auto [missing, groups] : cases) SendValidated(host.Handle(), missing, groups);
    ASSERT_EQ(host.vecSeen.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(host.vecSeen[i].msg, WM_CIRCUIT_VALIDATED);
        EXPECT_EQ(static_cast<LONG>(static_cast<std::intptr_t>(host.vecSeen[i].wParam)), cases[i].first);
        EXPECT_EQ(static_cast<LONG>(host.vecSeen[i].lParam), cases[i].second);
    }
    // The sign has to be carried through the whole width of WPARAM; on a 64-bit build a mere
    // 0xFFFFFFFF would not equal this value.
    EXPECT_EQ(host.vecSeen[0].wParam, static_cast<WPARAM>(static_cast<std::intptr_t>(-1)));
}

}  // namespace
