// The control's dual interface through IDispatch: the 44 members by id and by name, names to
// ids, argument conversion, and the dispatch error codes.
#include <gtest/gtest.h>

#include "control/HostMessages.h"
#include "platform/com/ScriptArray.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/win/RecordingUserInterface.h"
#include "tests/server/ServerTestSupport.h"

namespace {

// Short names that keep each table row readable. They are bit flags and may be combined, as the
// property test does with GET | METHOD.
constexpr WORD METHOD = DISPATCH_METHOD;
constexpr WORD GET = DISPATCH_PROPERTYGET;
constexpr WORD PUT = DISPATCH_PROPERTYPUT;

// Gives each test a new control that has no engine yet, so a test that needs one passes it in
// through member 1. Calls go through IDispatch, as a script host makes them.
class ServerDispatchTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        pControl = CreateControl();
        ASSERT_TRUE(pControl);
    }
    // Releases the control while ui and the rest of the fixture still exist.
    void TearDown() override { pControl.Reset(); }

    // A failed lookup is recorded but does not stop the test, since the fatal assertions cannot be
    // used in a function that returns a value. The odd start value then makes the comparison that
    // follows fail too.
    DISPID IdOf(const char16_t* pszName) {
        DISPID id = 12345;
        EXPECT_EQ(DispGetId(pControl.Get(), pszName, &id), S_OK) << U16ToUtf8(pszName);
        return id;
    }

    // Declared before pControl so that it is destroyed after it. The last test reads the recorded
    // message boxes from here.
    CRecordingUiScope ui;
    ComPtr<IDispatch> pControl;
};

// One call in a table. vecArgs is in the order the member declares its arguments, although
// DISPPARAMS holds them last first. A property has two rows with the same id, told apart by
// wFlags.
struct CMemberCall {
    const char16_t* pszName;
    DISPID id;
    WORD wFlags;
    std::vector<ComVariant> vecArgs;
    HRESULT hr;  // before an engine is given
};

// Every member, in the interface's order, as a host calls it before it gives the engine (an
// object that is no engine leaves the control without one).
std::vector<CMemberCall> EveryMember(const CTempFolder& folder) {
    ComVariant varPath(folder.U16("absent.wrl"));
    // The rows run in this order on one control, and a property is read before it is written. The
    // 26 methods and the 9 properties, counted twice for get and put, make 44 rows over 35 ids.
    // Without an engine only SaveConnections and KeyDown give S_FALSE.
    return {
        {u"putEngineDisp", 1, METHOD, {MakeScriptArray({u"no engine"})}, S_OK},
        {u"InitFunc", 2, METHOD, {ComVariant(0), ComVariant(30)}, S_OK},
        {u"InitProto", 3, METHOD, {varPath}, S_OK},
        {u"MouseMove", 4, METHOD, {I2(1), I2(0), ComVariant(10), ComVariant(20)}, S_OK},
        {u"MouseDown", 5, METHOD, {I2(1), I2(0), ComVariant(10), ComVariant(20)}, S_OK},
        {u"PutCurPath", 6, METHOD, {ComVariant(folder.Folder()), ComVariant(u"scene.wrl")}, S_OK},
        {u"SaveAssemble", 7, METHOD, {ComVariant(u"save.txt")}, S_OK},
        {u"DelElementSelected", 8, METHOD, {}, S_OK},
        {u"DragElementFromList", 9, METHOD, {varPath, ComVariant(u"R1"), ComVariant(5), ComVariant(6)}, S_OK},
        {u"PutCableSubLib", 10, METHOD, {MakeScriptArray({u"1", u"core", u"red", u"", u""})}, S_OK},
        {u"SelectLine", 11, METHOD, {ComVariant(1)}, S_OK},
        {u"ReadConnections", 12, METHOD, {}, S_OK},
        {u"SaveConnections", 13, METHOD, {}, S_FALSE},
        {u"KeyDown", 14, METHOD, {I1('W')}, S_FALSE},
        {u"FileName", 15, GET, {}, S_OK},
        {u"FileName", 15, PUT, {ComVariant(u"circuit.wrl")}, S_OK},
        {u"PutCableLib", 16, METHOD, {ComVariant()}, S_OK},
        {u"UserID", 17, GET, {}, S_OK},
        {u"UserID", 17, PUT, {ComVariant(u"u1")}, S_OK},
        {u"WebRoot", 18, GET, {}, S_OK},
        {u"WebRoot", 18, PUT, {ComVariant(u"/web")}, S_OK},
        {u"Version", 19, GET, {}, S_OK},
        {u"Version", 19, PUT, {I1('E')}, S_OK},
        {u"WebServer", 20, GET, {}, S_OK},
        {u"WebServer", 20, PUT, {ComVariant(u"server")}, S_OK},
        {u"WebPort", 21, GET, {}, S_OK},
        {u"WebPort", 21, PUT, {ComVariant(8080)}, S_OK},
        {u"SwitchToConnection", 22, METHOD, {}, S_OK},
        {u"ValidateFinally", 23, METHOD, {}, S_OK},
        {u"SwitchToControlLogic", 24, METHOD, {}, S_OK},
        {u"setOperationMode", 25, METHOD, {I2(1)}, S_OK},
        {u"SetElementElectricInfo",
         26,
         METHOD,
         {ComVariant(u"R1"), ComVariant(1.0f), ComVariant(2.0f), ComVariant(3.0f), ComVariant(4.0f)},
         S_OK},
        {u"PageID", 27, GET, {}, S_OK},
        {u"PageID", 27, PUT, {ComVariant(u"page")}, S_OK},
        {u"UserType", 28, GET, {}, S_OK},
        {u"UserType", 28, PUT, {ComVariant(u"student")}, S_OK},
        {u"DelAddedMeter", 29, METHOD, {}, S_OK},
        {u"SetV", 30, METHOD, {ComVariant(1.5f)}, S_OK},
        {u"AddMeter", 31, METHOD, {varPath, ComVariant(100), ComVariant(200), I2(0)}, S_OK},
        {u"SaveName", 32, GET, {}, S_OK},
        {u"SaveName", 32, PUT, {ComVariant(u"save.txt")}, S_OK},
        {u"getThroughBoard", 33, METHOD, {}, S_OK},
        {u"DeleteWeld", 34, METHOD, {}, S_OK},
        {u"AutoCreateWeldNode", 35, METHOD, {}, S_OK},
    };
}

TEST_F(ServerDispatchTest, EveryMemberAnswersByIdAndByNameWithTheControlsResult) {
    std::vector<CMemberCall> vecCalls = EveryMember(folder);
    // Catches a row lost from the table, which the loop below would otherwise pass over in
    // silence.
    ASSERT_EQ(vecCalls.size(), 44u);
    for (bool bByName : {false, true}) {
        // The rows change the control's state, so the second pass must not start from what the
        // first one left.
        pControl = CreateControl();  // a fresh control for each way
        ASSERT_TRUE(pControl);
        for (const CMemberCall& call : vecCalls) {
            SCOPED_TRACE(U16ToUtf8(call.pszName) + (bByName ? " by name" : " by id"));
            // In the pass by id the check below holds trivially; in the pass by name it compares
            // the looked-up id with the table.
            DISPID id = bByName ? IdOf(call.pszName) : call.id;
            EXPECT_EQ(id, call.id);
            CCallResult r = Call(pControl.Get(), id, call.wFlags, call.vecArgs);
            EXPECT_EQ(r.hr, call.hr);
            // Version is a char and WebPort a long; the other properties are strings. Methods and
            // property writes must leave the result VT_EMPTY.
            VARTYPE vtRead = call.id == 19 ? VT_I1 : call.id == 21 ? VT_I4 : VT_BSTR;
            EXPECT_EQ(r.varResult.vt, call.wFlags == GET ? vtRead : VARTYPE(VT_EMPTY));
        }
    }
}

TEST_F(ServerDispatchTest, EveryMemberAnswersWithAnEngineAndAHostWindow) {
    // Declared before the engine and outliving the control, which is given its handle below.
    CHostWindow window([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });  // answers no request
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    ASSERT_TRUE(pEngine);
    std::vector<CMemberCall> vecCalls = EveryMember(folder);
    // The table describes a control without an engine, so the rows that depend on one are changed
    // first. Two get real arguments in place of the dummies and three expect another result:
    // InitProto goes from S_OK to S_FALSE, and KeyDown and SaveConnections from S_FALSE to S_OK.
    for (CMemberCall& call : vecCalls) {
        std::u16string strName = call.pszName;
        if (strName == u"putEngineDisp") call.vecArgs = {Dispatch(pEngine.Get())};
        if (strName == u"InitFunc") call.vecArgs = {ComVariant(LongFromHandle(window.Handle())), ComVariant(30)};
        if (strName == u"InitProto") call.hr = S_FALSE;  // the prototype library is not there
        if (strName == u"KeyDown" || strName == u"SaveConnections") call.hr = S_OK;
    }
    // The table starts with putEngineDisp and InitFunc, so every later row finds the engine and
    // the window in place. Only the HRESULT is compared here; the types of the results are covered
    // by the test above.
    for (const CMemberCall& call : vecCalls) {
        SCOPED_TRACE(U16ToUtf8(call.pszName));
        EXPECT_EQ(Call(pControl.Get(), IdOf(call.pszName), call.wFlags, call.vecArgs).hr, call.hr);
    }
    pControl.Reset();  // before the window and the engine go
}

TEST_F(ServerDispatchTest, PropertiesReadBackWhatWasWritten) {
    // varWrite and varRead differ where the write converts its argument: WebPort is written as the
    // text 8080 and read back as the long 8080.
    const struct {
        const char16_t* pszName;
        ComVariant varFresh;  // what a new control reads
        ComVariant varWrite;
        ComVariant varRead;
    } kCases[] = {
        {u"FileName", ComVariant(u""), ComVariant(u"a.wrl"), ComVariant(u"a.wrl")},
        {u"UserID", ComVariant(u""), ComVariant(u"张三"), ComVariant(u"张三")},
        {u"UserType", ComVariant(u""), ComVariant(u"t"), ComVariant(u"t")},
        {u"PageID", ComVariant(u""), ComVariant(u"p7"), ComVariant(u"p7")},
        {u"SaveName", ComVariant(u""), ComVariant(u"s.txt"), ComVariant(u"s.txt")},
        {u"WebRoot", ComVariant(u""), ComVariant(u"/root"), ComVariant(u"/root")},
        {u"WebServer", ComVariant(u""), ComVariant(u"host"), ComVariant(u"host")},
        {u"WebPort", ComVariant(0), ComVariant(u"8080"), ComVariant(8080)},  // text changes to long
        {u"Version", I1('C'), I1('E'), I1('E')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(U16ToUtf8(c.pszName));
        DISPID id = IdOf(c.pszName);
        // Read before the write, so it sees the new control's own value.
        CCallResult fresh = Call(pControl.Get(), id, GET, {});
        ASSERT_EQ(fresh.hr, S_OK);
        // Fatal, because the type decides which member of the VARIANT's union is read below.
        // Reading a long as a BSTR pointer would crash the test.
        ASSERT_EQ(fresh.varResult.vt, c.varFresh.vt);
        EXPECT_EQ(Call(pControl.Get(), id, PUT, {c.varWrite}).hr, S_OK);
        CCallResult read = Call(pControl.Get(), id, GET | METHOD, {});  // as a script reads a property
        ASSERT_EQ(read.hr, S_OK);
        ASSERT_EQ(read.varResult.vt, c.varRead.vt);
        if (c.varRead.vt == VT_BSTR) {
            // BstrToU16 gives the same empty text for a null BSTR as for an empty one, so this
            // cannot tell them apart. The checks after the loop look at the pointer itself.
            EXPECT_EQ(BstrToU16(fresh.varResult.bstrVal), BstrToU16(c.varFresh.bstrVal));
            EXPECT_EQ(BstrToU16(read.varResult.bstrVal), BstrToU16(c.varRead.bstrVal));
        } else if (c.varRead.vt == VT_I4) {
            EXPECT_EQ(fresh.varResult.lVal, c.varFresh.lVal);
            EXPECT_EQ(read.varResult.lVal, c.varRead.lVal);
        } else {
            EXPECT_EQ(fresh.varResult.cVal, c.varFresh.cVal);
            EXPECT_EQ(read.varResult.cVal, c.varRead.cVal);
        }
    }
    // WebRoot and WebServer are null until written; another Version letter changes nothing.
    pControl = CreateControl();
    EXPECT_EQ(Call(pControl.Get(), 18, GET, {}).varResult.bstrVal, nullptr);
    EXPECT_EQ(Call(pControl.Get(), 20, GET, {}).varResult.bstrVal, nullptr);
    // Moves the value off its default C first, so an ignored write can be told from one that
    // resets it.
    EXPECT_EQ(Call(pControl.Get(), 19, PUT, {I1('E')}).hr, S_OK);
    // The refused letter still gives S_OK; a caller learns that it had no effect only by reading
    // the property back.
    EXPECT_EQ(Call(pControl.Get(), 19, PUT, {I1('X')}).hr, S_OK);
    EXPECT_EQ(Call(pControl.Get(), 19, GET, {}).varResult.cVal, 'E');
}

// Writes through the vtable and reads through Invoke, then the other members the same way: both
// routes must reach one object with one state. KeyDown gives S_FALSE here too, as there is no
// engine.
TEST_F(ServerDispatchTest, TheDualInterfaceSharesTheDispatchState) {
    ComPtr<IWirebayMain> pMain = pControl.As<IWirebayMain>();
    ASSERT_TRUE(pMain);
    ComBstr bstrName(u"dual.wrl");
    EXPECT_EQ(pMain->put_FileName(bstrName), S_OK);
    CCallResult r = Call(pControl.Get(), 15, GET, {});
    EXPECT_EQ(BstrToU16(r.varResult.bstrVal), u"dual.wrl");
    EXPECT_EQ(pMain->KeyDown('W'), S_FALSE);
    CHAR c = 0;
    EXPECT_EQ(pMain->get_Version(&c), S_OK);
    EXPECT_EQ(c, 'C');
}

TEST_F(ServerDispatchTest, NamesGiveTheTableIdsWhateverTheirCase) {
    // The ids are written out again instead of being taken from EveryMember, so a renumbering has
    // to be made knowingly in both places. A property appears once, since its get and put share an
    // id. The last three rows spell known names in another case.
    const struct {
        const char16_t* pszName;
        DISPID id;
    } kNames[] = {
        {u"putEngineDisp", 1},
        {u"InitFunc", 2},
        {u"InitProto", 3},
        {u"MouseMove", 4},
        {u"MouseDown", 5},
        {u"PutCurPath", 6},
        {u"SaveAssemble", 7},
        {u"DelElementSelected", 8},
        {u"DragElementFromList", 9},
        {u"PutCableSubLib", 10},
        {u"SelectLine", 11},
        {u"ReadConnections", 12},
        {u"SaveConnections", 13},
        {u"KeyDown", 14},
        {u"FileName", 15},
        {u"PutCableLib", 16},
        {u"UserID", 17},
        {u"WebRoot", 18},
        {u"Version", 19},
        {u"WebServer", 20},
        {u"WebPort", 21},
        {u"SwitchToConnection", 22},
        {u"ValidateFinally", 23},
        {u"SwitchToControlLogic", 24},
        {u"setOperationMode", 25},
        {u"SetElementElectricInfo", 26},
        {u"PageID", 27},
        {u"UserType", 28},
        {u"DelAddedMeter", 29},
        {u"SetV", 30},
        {u"AddMeter", 31},
        {u"SaveName", 32},
        {u"getThroughBoard", 33},
        {u"DeleteWeld", 34},
        {u"AutoCreateWeldNode", 35},
        {u"INITFUNC", 2},
        {u"keydown", 14},
        {u"SETOPERATIONMODE", 25},
    };
    for (const auto& n : kNames) {
        SCOPED_TRACE(U16ToUtf8(n.pszName));
        EXPECT_EQ(IdOf(n.pszName), n.id);
    }
}

TEST_F(ServerDispatchTest, UnknownNamesAndArgumentNamesGiveUnknownName) {
    // Starts at a value that is neither a result nor an error mark, so DISPID_UNKNOWN must have
    // been stored by the lookup. InitFunction begins with a real member name, which shows that a
    // prefix is no match.
    DISPID id = 7;
    EXPECT_EQ(DispGetId(pControl.Get(), u"InitFunction", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(DispGetId(pControl.Get(), u"", &id), DISP_E_UNKNOWNNAME);

    // The first name is the member and the others are its argument names, which give zero-based
    // positions: InitFunc with nmode and hwnd gives 2, 1, 0. One unknown argument name fails the
    // call, but the names after it are still resolved, as in 2, unknown, 0. With an unknown member
    // its argument names are unknown as well.
    const struct {
        std::vector<std::u16string> vecNames;
        HRESULT hr;
        std::vector<DISPID> vecIds;
    } kCases[] = {
        {{u"InitFunc", u"nmode", u"hwnd"}, S_OK, {2, 1, 0}},
        {{u"setOperationMode", u"NWORKMODE"}, S_OK, {25, 0}},
        {{u"FileName", u"newVal"}, S_OK, {15, 0}},
        {{u"SetElementElectricInfo", u"f_C", u"bstrId"}, S_OK, {26, 4, 0}},
        {{u"InitFunc", u"mode", u"hwnd"}, DISP_E_UNKNOWNNAME, {2, DISPID_UNKNOWN, 0}},
        {{u"Nothing", u"hwnd"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(U16ToUtf8(c.vecNames[0]));
        // GetIDsOfNames takes pointers to writable strings, so the const row is copied. vecPtrs
        // points into these copies, which must not change or go before the call.
        std::vector<std::u16string> vecNames = c.vecNames;
        std::vector<LPOLESTR> vecPtrs;
        for (auto& s : vecNames) vecPtrs.push_back(s.data());
        // 99 is no expected id, so a slot the call leaves unwritten fails the comparison.
        std::vector<DISPID> vecIds(vecNames.size(), 99);
        EXPECT_EQ(pControl->GetIDsOfNames(GUID_NULL, vecPtrs.data(), static_cast<UINT>(vecPtrs.size()),
                                          LOCALE_USER_DEFAULT, vecIds.data()),
                  c.hr);
        EXPECT_EQ(vecIds, c.vecIds);
    }
    std::u16string strName = u"InitFunc";
    LPOLESTR psz = strName.data();
    // The name is valid; only the interface id is wrong. The argument is reserved and has to be
    // the null GUID.
    EXPECT_EQ(pControl->GetIDsOfNames(IID_IWirebayMain, &psz, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(ServerDispatchTest, WrongArgumentCountsGiveBadParamCount) {
    // No argument is optional. InitFunc takes two and is refused with one and with three; a
    // property read takes none and a write exactly one.
    const struct {
        DISPID id;
        WORD wFlags;
        std::vector<ComVariant> vecArgs;
    } kCases[] = {
        {2, METHOD, {ComVariant(0)}},
        {2, METHOD, {ComVariant(0), ComVariant(30), ComVariant(1)}},
        {8, METHOD, {ComVariant(1)}},
        {26, METHOD, {ComVariant(u"R1"), ComVariant(1.0f), ComVariant(2.0f), ComVariant(3.0f)}},
        {15, GET, {ComVariant(1)}},
        {15, PUT, {ComVariant(u"a"), ComVariant(u"b")}},
        {21, PUT, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " flags " << c.wFlags << " args " << c.vecArgs.size());
        EXPECT_EQ(Call(pControl.Get(), c.id, c.wFlags, c.vecArgs).hr, DISP_E_BADPARAMCOUNT);
    }
}

// Each argument is converted to its declared type before the member runs, and the failure reports
// both the reason and the argument.
TEST_F(ServerDispatchTest, ArgumentsChangeToTheirTypesOrGiveTheChangesFailure) {
    const struct {
        const char* pszWhat;
        DISPID id;
        WORD wFlags;
        std::vector<ComVariant> vecArgs;
        HRESULT hr;
        // The index runs backwards: with two arguments the first one is at 1, and with four it is
        // at 3. That is where 70000, too large for a short, is reported. 0xFFFFFFFF is expected
        // where no argument is at fault.
        UINT uArgErr;  // index in rgvarg, last argument first
    } kCases[] = {
        {"text for a long", 2, METHOD, {ComVariant(u"abc"), ComVariant(30)}, DISP_E_TYPEMISMATCH, 1},
        {"second argument", 2, METHOD, {ComVariant(0), ComVariant(u"x")}, DISP_E_TYPEMISMATCH, 0},
        {"number for an object", 1, METHOD, {ComVariant(5)}, DISP_E_TYPEMISMATCH, 0},
        {"nothing for an object", 1, METHOD, {ComVariant()}, DISP_E_TYPEMISMATCH, 0},
        {"text for a char", 14, METHOD, {ComVariant(u"W")}, DISP_E_TYPEMISMATCH, 0},
        {"short out of range", 4, METHOD, {ComVariant(70000), I2(0), ComVariant(1), ComVariant(2)}, DISP_E_OVERFLOW, 3},
        {"char out of range", 19, PUT, {ComVariant(300)}, DISP_E_OVERFLOW, 0},
        {"text for a float", 30, METHOD, {ComVariant(u"1,5")}, DISP_E_TYPEMISMATCH, 0},
        {"numbers in text", 2, METHOD, {ComVariant(u"0"), ComVariant(u"30")}, S_OK, 0xFFFFFFFFu},
        {"float in text", 30, METHOD, {ComVariant(u"1.5")}, S_OK, 0xFFFFFFFFu},
        {"double for a float", 30, METHOD, {ComVariant(2.25)}, S_OK, 0xFFFFFFFFu},
        {"long for a char", 14, METHOD, {ComVariant(87)}, S_FALSE, 0xFFFFFFFFu},
        {"long for a short", 25, METHOD, {ComVariant(-1)}, S_OK, 0xFFFFFFFFu},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CCallResult r = Call(pControl.Get(), c.id, c.wFlags, c.vecArgs);
        // The long 87 is the character W, so KeyDown runs and gives its usual S_FALSE without an
        // engine; that is the member's answer and not a failed conversion.
        EXPECT_EQ(r.hr, c.hr);
        EXPECT_EQ(r.uArgErr, c.uArgErr);
    }
}

TEST_F(ServerDispatchTest, IdsAndFlagsThatNameNoMemberGiveMemberNotFound) {
    // The first three ids lie outside 1 to 35. The other rows use a valid id with flags its member
    // does not answer to, including a put by reference and no flag at all.
    const struct {
        DISPID id;
        WORD wFlags;
        std::vector<ComVariant> vecArgs;
    } kCases[] = {
        {0, METHOD, {}},
        {36, METHOD, {}},
        {-1, METHOD, {}},
        {15, METHOD, {}},  // a property is no method
        {2, GET, {}},      // nor a method a property
        {2, PUT, {ComVariant(1)}},
        {15, DISPATCH_PROPERTYPUTREF, {ComVariant(u"a")}},
        {15, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " flags " << c.wFlags);
        EXPECT_EQ(Call(pControl.Get(), c.id, c.wFlags, c.vecArgs).hr, DISP_E_MEMBERNOTFOUND);
    }
    // Left empty although InitFunc takes two arguments: the answer is about the interface id, so
    // that is checked before the argument count.
    DISPPARAMS params{};
    EXPECT_EQ(pControl->Invoke(2, IID_IWirebayMain, 0, METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    // A null DISPPARAMS is refused even for DelElementSelected, which takes no arguments.
    EXPECT_EQ(pControl->Invoke(8, GUID_NULL, 0, METHOD, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ServerDispatchTest, NamedArgumentsMustFitTheMember) {
    // A writer's value must be the named DISPID_PROPERTYPUT argument.
    EXPECT_EQ(Call(pControl.Get(), 15, PUT, {ComVariant(u"a")}, {0}).hr, DISP_E_PARAMNOTFOUND);
    // Positions outside the member, or taken twice.
    EXPECT_EQ(Call(pControl.Get(), 2, METHOD, {ComVariant(1), ComVariant(30)}, {2}).hr, DISP_E_PARAMNOTFOUND);
    // Both arguments claim position 1, so position 0 is never filled. The count alone is right,
    // and the call still has to fail.
    CCallResult r = Call(pControl.Get(), 2, METHOD, {ComVariant(1), ComVariant(30)}, {1, 1});
    EXPECT_EQ(r.hr, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(r.uArgErr, 1u);
    // Each position is named once, which is enough in whatever order they come: the value 1 goes
    // to position 1 and 30 to position 0.
    EXPECT_EQ(Call(pControl.Get(), 2, METHOD, {ComVariant(1), ComVariant(30)}, {1, 0}).hr, S_OK);
}

// Only the control's own interface reports rich errors. IDispatch and IUnknown give S_FALSE
// although the control implements them, and so does the event interface, which its listeners
// implement.
TEST_F(ServerDispatchTest, ErrorInfoIsSupportedForIWirebayMainOnly) {
    ComPtr<ISupportErrorInfo> pErrorInfo = pControl.As<ISupportErrorInfo>();
    ASSERT_TRUE(pErrorInfo);
    EXPECT_EQ(pErrorInfo->InterfaceSupportsErrorInfo(IID_IWirebayMain), S_OK);
    EXPECT_EQ(pErrorInfo->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
    EXPECT_EQ(pErrorInfo->InterfaceSupportsErrorInfo(IUnknown::iid), S_FALSE);
    EXPECT_EQ(pErrorInfo->InterfaceSupportsErrorInfo(DIID__IWirebayMainEvents), S_FALSE);
}

TEST_F(ServerDispatchTest, TypeInformationDescribesTheInterfaceAndTheClass) {
    UINT nCount = 0;
    EXPECT_EQ(pControl->GetTypeInfoCount(&nCount), S_OK);
    EXPECT_EQ(nCount, 1u);
    ComPtr<ITypeInfo> pInfo;
    ASSERT_EQ(pControl->GetTypeInfo(0, 0, pInfo.ReleaseAndGetAddressOf()), S_OK);
    // Reused for three ids that differ from one another, so a call that left the old value in
    // place would fail its comparison.
    GUID guid{};
    EXPECT_EQ(pInfo->GetGuid(&guid), S_OK);
    EXPECT_EQ(guid, IID_IWirebayMain);
    ComBstr bstrName;
    // Type information is asked by member id, the same number Invoke takes. 35 is the last one, so
    // 36 is not found.
    EXPECT_EQ(pInfo->GetName(33, bstrName.GetAddress()), S_OK);
    EXPECT_EQ(bstrName.Str(), u"getThroughBoard");
    EXPECT_EQ(pInfo->GetName(36, bstrName.GetAddress()), TYPE_E_ELEMENTNOTFOUND);
    // There is a single type description, at index 0.
    EXPECT_EQ(pControl->GetTypeInfo(1, 0, pInfo.ReleaseAndGetAddressOf()), DISP_E_BADINDEX);

    ComPtr<IProvideClassInfo2> pClassInfo = pControl.As<IProvideClassInfo2>();
    ASSERT_TRUE(pClassInfo);
    EXPECT_EQ(pClassInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, DIID__IWirebayMainEvents);
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID is 1 and the only kind answered; 2 stands for the kinds
    // that are refused.
    EXPECT_EQ(pClassInfo->GetGUID(2, &guid), E_INVALIDARG);
    // This description is of the class and not of the interface, so its GUID is the CLSID.
    ASSERT_EQ(pClassInfo->GetClassInfo(pInfo.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(pInfo->GetGuid(&guid), S_OK);
    EXPECT_EQ(guid, CLSID_WirebayMain);
    // The older base interface has to be answered in its own right, since a QueryInterface for the
    // derived one does not cover it.
    EXPECT_TRUE(pControl.As<IProvideClassInfo>());
}

// With the engine and the host window, the control inside the module reaches the host's window
// through the host's own platform layer.
TEST_F(ServerDispatchTest, WithAnEngineTheControlTalksToTheHostWindow) {
    // Declared before the window because the window's procedure writes to it by reference.
    std::vector<std::u16string> vecSaved;
    CHostWindow window([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        // wParam carries the address of a string pointer, not the string. The text is copied at
        // once, so nothing here depends on how long the sender keeps it.
        if (msg == WM_CIRCUIT_CONNECTIONSSAVED) vecSaved.push_back(*reinterpret_cast<const char16_t**>(wParam));
        return 0;
    });
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    ASSERT_TRUE(pEngine);
    // Borrowed from pControl without a reference of its own, so it must not be used after the
    // Reset at the end.
    IDispatch* pControlDisp = pControl.Get();

    // The same key is sent before and after the engine is given; the change from S_FALSE to S_OK
    // shows that the engine reached the control.
    EXPECT_EQ(Call(pControlDisp, 14, METHOD, {I1('W')}).hr, S_FALSE);
    EXPECT_EQ(Call(pControlDisp, 1, METHOD, {Dispatch(pEngine.Get())}).hr, S_OK);
    EXPECT_EQ(Call(pControlDisp, 2, METHOD, {ComVariant(LongFromHandle(window.Handle())), ComVariant(30)}).hr, S_OK);
    EXPECT_EQ(Call(pControlDisp, 14, METHOD, {I1('W')}).hr, S_OK);  // the camera service is there now
    EXPECT_EQ(Call(pControlDisp, 15, PUT, {ComVariant(u"circuit.wrl")}).hr, S_OK);
    // PutCurPath by named arguments, the scene file first.
    EXPECT_EQ(Call(pControlDisp, 6, METHOD, {ComVariant(u"scene.wrl"), ComVariant(folder.Folder())}, {1, 0}).hr, S_OK);
    // Needs the steps before it: the engine, the window that gets the message, FileName for the
    // name of the output and PutCurPath for its folder.
    EXPECT_EQ(Call(pControlDisp, 13, METHOD, {}).hr, S_OK);

    // Exactly one message per save. The assertion is fatal because the next line reads the first
    // element.
    ASSERT_EQ(vecSaved.size(), 1u);
    // The name comes from FileName: circuit.wrl becomes circuit_JieXian.wrl. The scene file given
    // to PutCurPath plays no part in it.
    EXPECT_EQ(vecSaved[0], u"circuit_JieXian.wrl");
    EXPECT_TRUE(std::filesystem::exists(folder.Path("circuit_JieXian.wrl")));
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(ui->vecBoxes.empty());
    EXPECT_EQ(ui->vecBoxes.back().strText, u"保存完成");
    // The box is owned by the window whose handle went in through InitFunc, so the handle came
    // through the conversion to a long and back unchanged.
    EXPECT_EQ(ui->vecBoxes.back().hwndOwner, window.Handle());
    pControl.Reset();  // before the window goes
}

}  // namespace
