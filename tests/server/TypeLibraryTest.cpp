// The type library's description and the control's extent, as the module carries them.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Com.h"
#include "resources/ControlDialog.h"
#include "resources/TypeLibrary.h"

namespace {

// Spells a variant type as an interface definition would. A type without a case still gets a
// readable name, such as "vt11" for VT_BOOL, so an unexpected type shows up in the compared text
// instead of stopping the test.
std::string TypeName(VARTYPE vt) {
    switch (vt) {
        case VT_DISPATCH:
            return "IDispatch*";
        case VT_I4:
            return "long";
        case VT_I2:
            return "short";
        case VT_I1:
            return "char";
        case VT_R4:
            return "float";
        case VT_BSTR:
            return "BSTR";
        case VT_VARIANT:
            return "VARIANT";
        default:
            return "vt" + std::to_string(vt);
    }
}

// One line per member: "id kind name(type arg, ...) [help]".
std::string Describe(const CTypeLibInterface& itf) {
    std::string text;
    // Members are written in the order the library stores them, so moving one changes the text
    // even if its id stays the same.
    for (const CTypeLibMember& m : itf) {
        text += std::to_string(m.id) + " ";
        // A method gets no prefix and a getter gets "get "; whatever remains is written as "put ".
        text += m.eKind == EInvokeKind::Method ? "" : m.eKind == EInvokeKind::PropertyGet ? "get " : "put ";
        text += U16ToUtf8(m.pszName) + "(";
        // The comma goes before each parameter except the first, so button and shift become "short
        // button, short shift" with nothing trailing.
        for (int i = 0; i < m.nParams; ++i)
            text += (i ? ", " : "") + TypeName(m.params[i].vt) + " " + U16ToUtf8(m.params[i].pszName);
        // VT_EMPTY marks a member without a return value. The getters listed below take no
        // parameters, so their return value stands alone between the parentheses.
        if (m.retval.vt != VT_EMPTY)
            text += "[out, retval] " + TypeName(m.retval.vt) + "* " + U16ToUtf8(m.retval.pszName);
        text += ")";
        // A null help text leaves the brackets out altogether, which keeps a member without help
        // apart from one that has it.
        if (m.pszHelp) text += " [" + U16ToUtf8(m.pszHelp) + "]";
        // The last member gets a line break too, so the expected text has to end with one.
        text += "\n";
    }
    return text;
}

// Compares the whole interface as one text, so a changed id, name, type, parameter order or help
// string fails here. Clients may call by id, which makes these numbers part of the contract. The
// ids run from 1 to 35, and nine of them are properties with both a getter and a setter under one
// id, which gives 35 + 9 = 44 lines.
TEST(TypeLibraryTest, IWirebayMainHasThe44MembersOfTheAutomationSurface) {
    const CTypeLibrary& lib = CircuitbayTypeLibrary();
    EXPECT_EQ(Describe(*lib.pInterface),
              "1 putEngineDisp(IDispatch* dispatch)\n"
              "2 InitFunc(long hwnd, long nmode)\n"
              "3 InitProto(BSTR bstrPath)\n"
              "4 MouseMove(short button, short shift, long x, long y)\n"
              "5 MouseDown(short button, short shift, long x, long y)\n"
              "6 PutCurPath(BSTR strCurPath, BSTR bstrSceneFile)\n"
              "7 SaveAssemble(BSTR bstrPath)\n"
              "8 DelElementSelected() [method DelElementSelected]\n"
              "9 DragElementFromList(BSTR bstrPath, BSTR bstrModel, long x, long y)\n"
              "10 PutCableSubLib(VARIANT var)\n"
              "11 SelectLine(long val)\n"
              "12 ReadConnections()\n"
              "13 SaveConnections()\n"
              "14 KeyDown(char ckey)\n"
              "15 get FileName([out, retval] BSTR* pVal) [属性 FileName]\n"
              "15 put FileName(BSTR newVal) [属性 FileName]\n"
              "16 PutCableLib(VARIANT var)\n"
              "17 get UserID([out, retval] BSTR* pVal) [属性 UserID]\n"
              "17 put UserID(BSTR newVal) [属性 UserID]\n"
              "18 get WebRoot([out, retval] BSTR* pVal) [属性 WebRoot]\n"
              "18 put WebRoot(BSTR newVal) [属性 WebRoot]\n"
              "19 get Version([out, retval] char* pVal) [属性 Version]\n"
              "19 put Version(char newVal) [属性 Version]\n"
              "20 get WebServer([out, retval] BSTR* pVal) [属性 WebServer]\n"
              "20 put WebServer(BSTR newVal) [属性 WebServer]\n"
              "21 get WebPort([out, retval] long* pVal) [属性 WebPort]\n"
              "21 put WebPort(long newVal) [属性 WebPort]\n"
              "22 SwitchToConnection()\n"
              "23 ValidateFinally()\n"
              "24 SwitchToControlLogic()\n"
              "25 setOperationMode(short nWorkMode)\n"
              "26 SetElementElectricInfo(BSTR bstrId, float f_R, float f_U, float f_A, float f_C)\n"
              "27 get PageID([out, retval] BSTR* pVal)\n"
              "27 put PageID(BSTR newVal)\n"
              "28 get UserType([out, retval] BSTR* pVal)\n"
              "28 put UserType(BSTR newVal)\n"
              "29 DelAddedMeter()\n"
              "30 SetV(float fValue)\n"
              "31 AddMeter(BSTR bstrPath, long x, long y, short ntype) [method AddMeter]\n"
              "32 get SaveName([out, retval] BSTR* pVal)\n"
              "32 put SaveName(BSTR newVal)\n"
              "33 getThroughBoard()\n"
              "34 DeleteWeld()\n"
              "35 AutoCreateWeldNode()\n");
}

TEST(TypeLibraryTest, TheLibraryNamesItsClassAndInterfaces) {
    const CTypeLibrary& lib = CircuitbayTypeLibrary();
    EXPECT_EQ(U16ToUtf8(lib.pszName), "CircuitbayLib");
    EXPECT_EQ(GuidToString(lib.libid), "{50A7B750-5721-41EA-BB33-E738BCC3367B}");
    // Major 1 and minor 0 form the "1.0" under which registration files the library and which each
    // interface key repeats.
    EXPECT_EQ(lib.wMajor, 1);
    EXPECT_EQ(lib.wMinor, 0);
    EXPECT_EQ(U16ToUtf8(lib.pClass->pszName), "WirebayMain");
    // The same id stands in the class key that the registration tests read, so the two have to
    // change together.
    EXPECT_EQ(GuidToString(lib.pClass->clsid), "{51161891-989D-4D53-A87C-2698E6B58B61}");
    EXPECT_TRUE(lib.pClass->bControl && lib.pClass->bCreatable);
    // Pointers are compared here, not contents: the class must refer to the very descriptions that
    // the library lists as its interface and its events.
    EXPECT_EQ(lib.pClass->pDefault, lib.pInterface);
    EXPECT_EQ(lib.pClass->pDefaultSource, lib.pEvents);
    EXPECT_EQ(GuidToString(lib.pInterface->iid), "{3D056EDB-D650-4B8D-A8FA-C76080F7E6D2}");
    EXPECT_TRUE(lib.pInterface->bDual && lib.pInterface->bNonExtensible && lib.pInterface->bOleAutomation);
    EXPECT_EQ(U16ToUtf8(lib.pEvents->pszName), "_IWirebayMainEvents");
    EXPECT_EQ(GuidToString(lib.pEvents->iid), "{6FAFA883-5B17-4C5E-AF52-22045CFE7B26}");
    // An event interface without members leaves the control nothing to send, which agrees with the
    // sink test's count of 0.
    EXPECT_EQ(lib.pEvents->nMembers, 0);
    // The application id is a constant of its own and not a field of the library; the registration
    // test checks that it appears in no key.
    EXPECT_EQ(GuidToString(APPID_Circuitbay), "{16A1EB8B-5264-4F85-ADC7-C10CFF3602B3}");
}

TEST(TypeLibraryTest, TheControlsExtentIsItsDialogTemplateInHimetric) {
    const CControlDialogTemplate& dlg = ControlDialogTemplate();
    EXPECT_EQ(dlg.nId, 109);
    // Width and height are in dialog units, not pixels, and the extent below is worked out from
    // them, so resizing the template changes both results.
    EXPECT_EQ(dlg.cx, 186);
    EXPECT_EQ(dlg.cy, 95);
    // 186 x 95 units are 372 x 190 pixels; at 96 pixels to 2540 HIMETRIC units to the inch.
    SIZEL size = ControlExtentHimetric();
    // 372 * 2540 / 96 is 9842.5, which has to round up to 9843; cutting off the fraction would
    // give 9842.
    EXPECT_EQ(size.cx, 9843);
    // 190 * 2540 / 96 is about 5027.08, which rounds down, so the two sides together pin rounding
    // to the nearest unit.
    EXPECT_EQ(size.cy, 5027);
}

}  // namespace
