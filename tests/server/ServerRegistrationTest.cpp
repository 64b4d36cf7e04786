// Registration of the module into the registry store: the class key with its subkeys, the
// type library, per-user installation and unregistration.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/server/ServerTestSupport.h"

namespace {

using ServerRegistrationTest = ServerTest;

// The library's id followed by its version as major.minor; both must match what the type library
// itself declares.
const std::u16string kLibKey = u"HKCR\\TypeLib\\{50A7B750-5721-41EA-BB33-E738BCC3367B}\\1.0";
// Stands for a class of some other server, which registering and unregistering must leave
// untouched.
const std::u16string kOtherClassKey = u"HKCR\\CLSID\\{0A0B0C0D-1111-2222-3333-444455556666}";

// Looks for the text anywhere in a full key path and minds the case, so one search finds a root
// such as HKCU as well as an id deep inside a path.
bool Contains(const std::vector<std::string>& vecKeys, const std::string& strNeedle) {
    return std::any_of(vecKeys.begin(), vecKeys.end(),
                       [&](const std::string& k) { return k.find(strNeedle) != std::string::npos; });
}

TEST_F(ServerRegistrationTest, RegisterServerWritesTheClassKeyAndItsSubkeys) {
    ASSERT_EQ(pModule->RegisterServer(), S_OK);
    // Opened after RegisterServer, so the checks see what the module wrote to the registry file.
    CRegistryStore store = Registry();
    const std::u16string strPath = ModulePathU16();

    EXPECT_EQ(TextValue(store, kClassKey), u"WirebayMain Class");
    EXPECT_TRUE(store.KeyExists(kClassKey + u"\\Programmable"));
    EXPECT_EQ(TextValue(store, kClassKey + u"\\InprocServer32"), strPath);
    EXPECT_EQ(TextValue(store, kClassKey + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_TRUE(store.KeyExists(kClassKey + u"\\Control"));
    // The module's path and a resource id joined by a comma and a space, in one text value.
    EXPECT_EQ(TextValue(store, kClassKey + u"\\ToolboxBitmap32"), strPath + u", 107");
    EXPECT_EQ(TextValue(store, kClassKey + u"\\MiscStatus"), u"0");
    EXPECT_EQ(TextValue(store, kClassKey + u"\\MiscStatus\\1"), u"131473");
    EXPECT_EQ(TextValue(store, kClassKey + u"\\TypeLib"), u"{50A7B750-5721-41EA-BB33-E738BCC3367B}");
    EXPECT_EQ(TextValue(store, kClassKey + u"\\Version"), u"1.0");

    // No ProgID, nothing under the application id, nothing for the current user.
    std::vector<std::u16string> vecSubKeys = store.SubKeys(kClassKey);
    // Sorted so that the comparison does not depend on the order in which the store lists subkeys.
    // The whole list is compared, so an extra subkey fails the test just as a missing one does.
    std::sort(vecSubKeys.begin(), vecSubKeys.end());
    EXPECT_EQ(vecSubKeys, (std::vector<std::u16string>{u"Control", u"InprocServer32", u"MiscStatus", u"Programmable",
                                                       u"ToolboxBitmap32", u"TypeLib", u"Version"}));
    std::vector<std::string> vecKeys = AllKeys(store);
    EXPECT_FALSE(Contains(vecKeys, "ProgID"));
    // This is the id that APPID_Circuitbay holds; the search covers the whole store and not just
    // the class key.
    EXPECT_FALSE(Contains(vecKeys, "16A1EB8B-5264-4F85-ADC7-C10CFF3602B3"));
    EXPECT_FALSE(Contains(vecKeys, "HKCU"));
}

TEST_F(ServerRegistrationTest, RegisterServerRegistersTheTypeLibraryAndItsInterfaces) {
    ASSERT_EQ(pModule->RegisterServer(), S_OK);
    CRegistryStore store = Registry();

    EXPECT_EQ(TextValue(store, kLibKey), u"CircuitbayLib");
    // The 0 is the language id, meaning neutral, and the value below it is the module's own path
    // because the library is carried inside the module.
    EXPECT_EQ(TextValue(store, kLibKey + u"\\0\\win32"), ModulePathU16());
    EXPECT_EQ(TextValue(store, kLibKey + u"\\FLAGS"), u"0");
    EXPECT_EQ(TextValue(store, kLibKey + u"\\HELPDIR"),
              Utf8ToU16(std::filesystem::path(ModulePath()).parent_path().string()));
    const struct {
        const char16_t* pszKey;
        const char16_t* pszName;
    } kInterfaces[] = {
        {u"HKCR\\Interface\\{3D056EDB-D650-4B8D-A8FA-C76080F7E6D2}", u"IWirebayMain"},
        {u"HKCR\\Interface\\{6FAFA883-5B17-4C5E-AF52-22045CFE7B26}", u"_IWirebayMainEvents"},
    };
    // The event interface is registered like the main one although it has no members. Each key
    // points back to the library by its id and version.
    for (const auto& itf : kInterfaces) {
        SCOPED_TRACE(U16ToUtf8(itf.pszName));
        std::u16string strKey = itf.pszKey;
        EXPECT_EQ(TextValue(store, strKey), itf.pszName);
        EXPECT_EQ(TextValue(store, strKey + u"\\TypeLib"), u"{50A7B750-5721-41EA-BB33-E738BCC3367B}");
        EXPECT_EQ(TextValue(store, strKey + u"\\TypeLib", u"Version"), u"1.0");
    }
}

TEST_F(ServerRegistrationTest, RegisteringAgainReplacesWhatTheOldClassKeyHeld) {
    {
        // This store is saved and closed before the module works on the same file. Without Save
        // the leftovers would never reach the module.
        CRegistryStore store = Registry();
        // Three kinds of leftovers are planted: a subkey that registration does not write, a key
        // nested below one it does write, and an extra value in a key it fills again. Merely
        // overwriting the known values would leave all three in place.
        store.SetValue(kClassKey + u"\\Stale", u"", std::u16string(u"old"));
        store.CreateKey(kClassKey + u"\\Programmable\\Old");
        store.SetValue(kClassKey + u"\\InprocServer32", u"Extra", std::u16string(u"x"));
        store.SetValue(kOtherClassKey, u"", std::u16string(u"Another Class"));
        ASSERT_TRUE(store.Save());
    }
    ASSERT_EQ(pModule->RegisterServer(), S_OK);
    // The second call meets a complete registration of its own and must succeed with the same
    // result.
    ASSERT_EQ(pModule->RegisterServer(), S_OK);

    CRegistryStore store = Registry();
    EXPECT_FALSE(store.KeyExists(kClassKey + u"\\Stale"));
    EXPECT_FALSE(store.KeyExists(kClassKey + u"\\Programmable\\Old"));
    EXPECT_EQ(TextValue(store, kClassKey + u"\\InprocServer32", u"Extra"), u"<none>");
    EXPECT_EQ(TextValue(store, kClassKey + u"\\InprocServer32"), ModulePathU16());
    EXPECT_EQ(TextValue(store, kOtherClassKey), u"Another Class");
}

TEST_F(ServerRegistrationTest, UnregisteringLeavesNoKeyOfTheControlAndKeepsTheOthers) {
    {
        CRegistryStore store = Registry();
        store.SetValue(kOtherClassKey, u"", std::u16string(u"Another Class"));
        ASSERT_TRUE(store.Save());
    }
    ASSERT_EQ(pModule->RegisterServer(), S_OK);
    // Removes the class, library and interface ids while their shared parent keys CLSID, Interface
    // and TypeLib remain, as the full key list below shows.
    ASSERT_EQ(pModule->UnregisterServer(), S_OK);

    // Only the classes root's own keys stay, and the class that was there before.
    EXPECT_EQ(AllKeys(Registry()),
              (std::vector<std::string>{"HKCR", "HKCR\\CLSID", "HKCR\\CLSID\\{0A0B0C0D-1111-2222-3333-444455556666}",
                                        "HKCR\\Interface", "HKCR\\TypeLib"}));
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(pModule->UnregisterServer(), S_OK);
}

TEST_F(ServerRegistrationTest, DllInstallRegistersPerUserOnlyForTheCommandLineUser) {
    const struct {
        const char16_t* pszCmdLine;
        bool bPerUser;
    } kCases[] = {
        {u"USER", true},   {u"user", true}, {u"uSeR", true}, {u"user2", false},
        {u"users", false}, {u"use", false}, {u"", false},    {nullptr, false},
    };
    // The command line must equal "user" as a whole, in any case. "use", "users" and "user2" come
    // close but install for the machine, as do an empty and a null command line.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCmdLine ? U16ToUtf8(c.pszCmdLine) : std::string("(null)"));
        // Each case starts without a registry file, so keys from the case before cannot satisfy
        // its checks.
        std::filesystem::remove(folder.Path("registry.txt"));

        ASSERT_EQ(pModule->Install(true, c.pszCmdLine), S_OK);
        CRegistryStore store = Registry();
        // Exactly one of the two roots may hold the class: for "uSeR" the key is under HKCU and
        // absent from HKCR, and for "users" it is the other way round.
        EXPECT_EQ(store.KeyExists(kUserClassKey), c.bPerUser);
        EXPECT_EQ(store.KeyExists(kClassKey), !c.bPerUser);
        const std::u16string strServer = (c.bPerUser ? kUserClassKey : kClassKey) + u"\\InprocServer32";
        EXPECT_EQ(TextValue(store, strServer), ModulePathU16());
        // The lookup takes no hint about the root, so it has to find the module in either place.
        EXPECT_EQ(CServerHost::RegisteredModule(CLSID_WirebayMain), ModulePath());

        // Uninstalling gets the same command line as installing, so that it works on the same
        // root.
        ASSERT_EQ(pModule->Install(false, c.pszCmdLine), S_OK);
        // The store still holds what it read after the installation, so it is read afresh to see
        // the removal.
        store = Registry();
        EXPECT_FALSE(store.KeyExists(kUserClassKey));
        EXPECT_FALSE(store.KeyExists(kClassKey));
        EXPECT_EQ(CServerHost::RegisteredModule(CLSID_WirebayMain), std::nullopt);
    }
}

TEST_F(ServerRegistrationTest, ARegistryThatCannotBeWrittenFailsEveryWay) {
    // Replaces the fixture's setting until the end of the test and then puts it back. The module
    // was loaded under the old value, so the errors below show that it reads the setting when
    // called and not once at load.
    CRegistrySetting unwritable(folder.Path("no-such-folder/registry.txt").c_str());
    EXPECT_EQ(pModule->RegisterServer(), E_ACCESSDENIED);
    EXPECT_EQ(pModule->UnregisterServer(), E_ACCESSDENIED);
    // Installing unregisters after the failure and still answers with the registration's.
    EXPECT_EQ(pModule->Install(true, u"user"), E_ACCESSDENIED);
    // The failed calls must not create the missing folder on their way.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("no-such-folder")));
}

TEST_F(ServerRegistrationTest, WithoutARegistrySettingNothingRegisters) {
    CRegistrySetting unset(nullptr);
    // No setting at all gives E_FAIL, which keeps it apart from the E_ACCESSDENIED of a registry
    // that is named but cannot be written.
    EXPECT_EQ(pModule->RegisterServer(), E_FAIL);
    EXPECT_EQ(pModule->Install(true, nullptr), E_FAIL);
    EXPECT_EQ(CServerHost::RegisteredModule(CLSID_WirebayMain), std::nullopt);
    ComPtr<IDispatch> pControl;
    // Without a registry no class can be looked up, so the host reports it as not registered even
    // though it already has the module loaded.
    EXPECT_EQ(host.CreateInstance(CLSID_WirebayMain, &pControl), REGDB_E_CLASSNOTREG);
    // The path the fixture named before must not serve as a fallback.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("registry.txt")));
}

TEST_F(ServerRegistrationTest, AHostCreatesOnlyARegisteredClass) {
    ComPtr<IDispatch> pControl;
    // The module is already loaded through pModule, yet creation fails: the host goes by the
    // registry and not by what it has in memory.
    EXPECT_EQ(host.CreateInstance(CLSID_WirebayMain, &pControl), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(pModule->RegisterServer(), S_OK);
    EXPECT_EQ(host.CreateInstance(CLSID_WirebayMain, &pControl), S_OK);
    EXPECT_TRUE(pControl);
    ASSERT_EQ(pModule->UnregisterServer(), S_OK);
    // A separate pointer, as pControl still holds a live control. Unregistering stops new
    // creations but does not take away objects that exist.
    ComPtr<IDispatch> pSecond;
    EXPECT_EQ(host.CreateInstance(CLSID_WirebayMain, &pSecond), REGDB_E_CLASSNOTREG);
}

TEST_F(ServerRegistrationTest, AClassRegisteredForAMissingModuleDoesNotLoad) {
    {
        CRegistryStore store = Registry();
        // This one value is enough for the host to find the class, so the failure moves on from
        // the lookup to the loading and gives CO_E_DLLNOTFOUND instead of REGDB_E_CLASSNOTREG.
        store.SetValue(kClassKey + u"\\InprocServer32", u"", folder.U16("missing.so"));
        ASSERT_TRUE(store.Save());
    }
    ComPtr<IDispatch> pControl;
    EXPECT_EQ(host.CreateInstance(CLSID_WirebayMain, &pControl), CO_E_DLLNOTFOUND);
    EXPECT_FALSE(host.LastError().empty());
}

}  // namespace
