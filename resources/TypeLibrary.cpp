/*
 * Builds a COM type library's description at compile time, as linked constant tables. Three small
 * constexpr builders turn each row of the member table into a full record, the interface record
 * points to that table, the class record to both interfaces, and the library record to all of
 * them. The tables must be defined in that order, because each record takes the address of earlier
 * ones. Callers get the whole graph through one accessor and only read it.
 */
#include "resources/TypeLibrary.h"

namespace {

constexpr EInvokeKind M = EInvokeKind::Method;
constexpr EInvokeKind G = EInvokeKind::PropertyGet;
constexpr EInvokeKind P = EInvokeKind::PropertyPut;

// A null name and VT_EMPTY: fills the retval of members that return nothing.
constexpr CTypeLibParam NONE = {};

// The arguments given are the method's, up to the first one left out.
constexpr CTypeLibMember Method(DISPID id, const char16_t* pszName, CTypeLibParam a = {}, CTypeLibParam b = {},
                                CTypeLibParam c = {}, CTypeLibParam d = {}, CTypeLibParam e = {},
                                const char16_t* pszHelp = nullptr) {
    // The count starts at 0 and the loop below raises it to the first parameter without a name.
    // MouseMove names four, so it stops at 4; SetElementElectricInfo names all five, so the bound
    // stops it at 5 before it reads past the array.
    CTypeLibMember member = {id, pszName, M, 0, {a, b, c, d, e}, NONE, pszHelp};
    while (member.nParams < TYPELIB_MAX_PARAMS && member.params[member.nParams].pszName) ++member.nParams;
    return member;
}

// The value travels in retval, so nParams stays 0 although the accessor has an out argument.
constexpr CTypeLibMember Getter(DISPID id, const char16_t* pszName, VARTYPE vt, const char16_t* pszHelp = nullptr) {
    return {id, pszName, G, 0, {}, {u"pVal", vt}, pszHelp};
}

// The new value is the one [in] argument, hence the fixed count of 1 and an empty retval.
constexpr CTypeLibMember Setter(DISPID id, const char16_t* pszName, VARTYPE vt, const char16_t* pszHelp = nullptr) {
    return {id, pszName, P, 1, {{u"newVal", vt}}, NONE, pszHelp};
}

// A dispatch id alone does not identify a row: 15 matches both FileName accessors, so a lookup
// must compare eKind too. An argument left out before a help string has to be written as {}, as in
// AddMeter, to keep the help text in its own position.
constexpr CTypeLibMember kMembers[] = {
    Method(1, u"putEngineDisp", {u"dispatch", VT_DISPATCH}),
    Method(2, u"InitFunc", {u"hwnd", VT_I4}, {u"nmode", VT_I4}),
    Method(3, u"InitProto", {u"bstrPath", VT_BSTR}),
    Method(4, u"MouseMove", {u"button", VT_I2}, {u"shift", VT_I2}, {u"x", VT_I4}, {u"y", VT_I4}),
    Method(5, u"MouseDown", {u"button", VT_I2}, {u"shift", VT_I2}, {u"x", VT_I4}, {u"y", VT_I4}),
    Method(6, u"PutCurPath", {u"strCurPath", VT_BSTR}, {u"bstrSceneFile", VT_BSTR}),
    Method(7, u"SaveAssemble", {u"bstrPath", VT_BSTR}),
    Method(8, u"DelElementSelected", {}, {}, {}, {}, {}, u"method DelElementSelected"),
    Method(9, u"DragElementFromList", {u"bstrPath", VT_BSTR}, {u"bstrModel", VT_BSTR}, {u"x", VT_I4}, {u"y", VT_I4}),
    Method(10, u"PutCableSubLib", {u"var", VT_VARIANT}),
    Method(11, u"SelectLine", {u"val", VT_I4}),
    Method(12, u"ReadConnections"),
    Method(13, u"SaveConnections"),
    Method(14, u"KeyDown", {u"ckey", VT_I1}),
    Getter(15, u"FileName", VT_BSTR, u"属性 FileName"),
    Setter(15, u"FileName", VT_BSTR, u"属性 FileName"),
    Method(16, u"PutCableLib", {u"var", VT_VARIANT}),
    Getter(17, u"UserID", VT_BSTR, u"属性 UserID"),
    Setter(17, u"UserID", VT_BSTR, u"属性 UserID"),
    Getter(18, u"WebRoot", VT_BSTR, u"属性 WebRoot"),
    Setter(18, u"WebRoot", VT_BSTR, u"属性 WebRoot"),
    Getter(19, u"Version", VT_I1, u"属性 Version"),
    Setter(19, u"Version", VT_I1, u"属性 Version"),
    Getter(20, u"WebServer", VT_BSTR, u"属性 WebServer"),
    Setter(20, u"WebServer", VT_BSTR, u"属性 WebServer"),
    Getter(21, u"WebPort", VT_I4, u"属性 WebPort"),
    Setter(21, u"WebPort", VT_I4, u"属性 WebPort"),
    Method(22, u"SwitchToConnection"),
    Method(23, u"ValidateFinally"),
    Method(24, u"SwitchToControlLogic"),
    Method(25, u"setOperationMode", {u"nWorkMode", VT_I2}),
    Method(26, u"SetElementElectricInfo", {u"bstrId", VT_BSTR}, {u"f_R", VT_R4}, {u"f_U", VT_R4}, {u"f_A", VT_R4},
           {u"f_C", VT_R4}),
    Getter(27, u"PageID", VT_BSTR),
    Setter(27, u"PageID", VT_BSTR),
    Getter(28, u"UserType", VT_BSTR),
    Setter(28, u"UserType", VT_BSTR),
    Method(29, u"DelAddedMeter"),
    Method(30, u"SetV", {u"fValue", VT_R4}),
    Method(31, u"AddMeter", {u"bstrPath", VT_BSTR}, {u"x", VT_I4}, {u"y", VT_I4}, {u"ntype", VT_I2}, {},
           u"method AddMeter"),
    Getter(32, u"SaveName", VT_BSTR),
    Setter(32, u"SaveName", VT_BSTR),
    Method(33, u"getThroughBoard"),
    Method(34, u"DeleteWeld"),
    Method(35, u"AutoCreateWeldNode"),
};
// Ids 1 to 35 give 35 rows, and the nine properties add a second row each: 35 + 9 = 44. Adding or
// removing a member means changing this number too.
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == 44, "IWirebayMain has 44 members");

constexpr CTypeLibInterface kWirebayMain = {
    u"IWirebayMain",
    IID_IWirebayMain,
    true,
    true,
    true,
    kMembers,
    static_cast<int>(sizeof(kMembers) / sizeof(kMembers[0])),
};

// With a null table and a count of 0, begin() equals end(), so a loop over the members runs zero
// times.
constexpr CTypeLibInterface kWirebayMainEvents = {
    u"_IWirebayMainEvents", DIID__IWirebayMainEvents, false, false, false, nullptr, 0,
};

constexpr CTypeLibClass kWirebayMainClass = {
    u"WirebayMain", CLSID_WirebayMain, true, true, &kWirebayMain, &kWirebayMainEvents,
};

constexpr CTypeLibrary kLibrary = {
    u"CircuitbayLib",   LIBID_CircuitbayLib, TYPELIB_VERSION_MAJOR, TYPELIB_VERSION_MINOR,
    &kWirebayMainClass, &kWirebayMain,       &kWirebayMainEvents,
};

}  // namespace

const CTypeLibrary& CircuitbayTypeLibrary() { return kLibrary; }
