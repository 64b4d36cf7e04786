// What the server tests share: a registry file in a temp folder named by the registry setting,
// a host that loads the built module, and calls through IDispatch with arguments in natural
// order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/win/Settings.h"
#include "platform/win/Window.h"
#include "server/ServerHost.h"
#include "server/WirebayInterfaces.h"
#include "tests/support/TempFolder.h"

// Sets the registry setting for a scope and puts back what was there. pszValue null: unset.
class CRegistrySetting {
public:
    explicit CRegistrySetting(const char* pszValue) : m_old(GetSetting("WIREBAY_REGISTRY")) { Set(pszValue); }
    ~CRegistrySetting() { Set(m_old ? m_old->c_str() : nullptr); }
    CRegistrySetting(const CRegistrySetting&) = delete;
    CRegistrySetting& operator=(const CRegistrySetting&) = delete;
    static void Set(const char* pszValue) {
        if (pszValue)
            setenv("WIREBAY_REGISTRY", pszValue, 1);
        else
            unsetenv("WIREBAY_REGISTRY");
    }

private:
    std::optional<std::string> m_old;
};

inline std::string ModulePath() { return std::filesystem::canonical(WB_SERVER_MODULE_PATH).string(); }
inline std::u16string ModulePathU16() { return Utf8ToU16(ModulePath()); }

inline const std::u16string kClassKey = u"HKCR\\CLSID\\{51161891-989D-4D53-A87C-2698E6B58B61}";
inline const std::u16string kUserClassKey = u"HKCU\\Software\\Classes\\CLSID\\{51161891-989D-4D53-A87C-2698E6B58B61}";

// Every key of the store, parents before children.
inline void CollectKeys(const CRegistryStore& store, const std::u16string& strKey, std::vector<std::u16string>& out) {
    for (const std::u16string& strName : store.SubKeys(strKey)) {
        std::u16string strChild = strKey.empty() ? strName : strKey + u"\\" + strName;
        out.push_back(strChild);
        CollectKeys(store, strChild, out);
    }
}

inline std::vector<std::string> AllKeys(const CRegistryStore& store) {
    std::vector<std::u16string> vecKeys;
    CollectKeys(store, u"", vecKeys);
    std::vector<std::string> vecUtf8;
    for (const auto& strKey : vecKeys) vecUtf8.push_back(U16ToUtf8(strKey));
    return vecUtf8;
}

// The text of a value; "<none>" when it is absent or a number.
inline std::u16string TextValue(const CRegistryStore& store, const std::u16string& strKey,
                                const std::u16string& strName = u"") {
    auto value = store.GetValue(strKey, strName);
    const std::u16string* pText = value ? std::get_if<std::u16string>(&*value) : nullptr;
    return pText ? *pText : u"<none>";
}

// A temp folder with a registry file named by the setting, and the module loaded by a host.
class ServerTest : public ::testing::Test {
protected:
    ServerTest() : m_setting(folder.Path("registry.txt").c_str()) {}

    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        pModule = host.LoadModule(WB_SERVER_MODULE_PATH);
        ASSERT_NE(pModule, nullptr) << host.LastError();
    }

    CRegistryStore Registry() const { return CRegistryStore(folder.Path("registry.txt")); }

    // A new control through the registered class's factory.
    ComPtr<IDispatch> CreateControl() {
        ComPtr<IDispatch> pControl;
        EXPECT_EQ(pModule->RegisterServer(), S_OK);
        EXPECT_EQ(host.CreateInstance(CLSID_WirebayMain, &pControl), S_OK);
        return pControl;
    }

    CTempFolder folder;

private:
    CRegistrySetting m_setting;

protected:
    CServerHost host;  // after the setting, so that it goes before it
    CServerModule* pModule = nullptr;
};

// Calls through Invoke with the arguments in natural order (first argument first). With named
// ids, vecArgs[i] is the argument named vecNamed[i], as they go into rgvarg.
struct CCallResult {
    HRESULT hr = S_OK;
    ComVariant varResult;
    UINT uArgErr = 0xFFFFFFFFu;
};

inline CCallResult Call(IDispatch* pDisp, DISPID id, WORD wFlags, const std::vector<ComVariant>& vecArgs,
                        const std::vector<DISPID>& vecNamed = {}) {
    std::vector<VARIANT> vecReversed(vecArgs.rbegin(), vecArgs.rend());
    if (!vecNamed.empty()) vecReversed.assign(vecArgs.begin(), vecArgs.end());
    std::vector<DISPID> vecNamedIds = vecNamed;
    if (vecNamedIds.empty() && (wFlags & DISPATCH_PROPERTYPUT) && !vecArgs.empty())
        vecNamedIds.push_back(DISPID_PROPERTYPUT);
    DISPPARAMS params{};
    params.rgvarg = vecReversed.empty() ? nullptr : vecReversed.data();
    params.cArgs = static_cast<UINT>(vecReversed.size());
    params.rgdispidNamedArgs = vecNamedIds.empty() ? nullptr : vecNamedIds.data();
    params.cNamedArgs = static_cast<UINT>(vecNamedIds.size());
    CCallResult result;
    EXCEPINFO excep{};
    result.hr = pDisp->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, wFlags, &params, result.varResult.Ptr(), &excep,
                              &result.uArgErr);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return result;
}

inline ComVariant I2(SHORT n) {
    ComVariant v;
    v.vt = VT_I2;
    v.iVal = n;
    return v;
}

inline ComVariant I1(CHAR c) {
    ComVariant v;
    v.vt = VT_I1;
    v.cVal = c;
    return v;
}

inline ComVariant Dispatch(IDispatch* p) {
    ComVariant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = p;
    if (p) p->AddRef();
    return v;
}

inline LONG LongFromHandle(HWND hwnd) { return static_cast<LONG>(reinterpret_cast<std::intptr_t>(hwnd)); }
