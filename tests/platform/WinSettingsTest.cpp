/*
 * Checks how settings are read from environment variables and how the ANSI code page follows from
 * one of them. Each test first makes a CEnvVar, which restores the variable at the end, so values
 * can be changed freely in between. GetSetting sees a change at once, but the code page is kept
 * after it is read, so SetAnsiCodePage(0) must come before GetACP for a new value to count.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win/Settings.h"
#include "platform/win/Text.h"

namespace {

// Restores one environment variable when the test ends.
class CEnvVar {
public:
    explicit CEnvVar(const char* name) : m_name(name) {
        const char* v = std::getenv(name);
        // Copied, because a later setenv may invalidate the pointer from getenv. The flag keeps
        // "set but empty" apart from "not set", which the saved string alone cannot do.
        if (v) m_saved = v;
        m_bHad = v != nullptr;
    }
    ~CEnvVar() {
        if (m_bHad)
            setenv(m_name.c_str(), m_saved.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    void Set(const char* value) { setenv(m_name.c_str(), value, 1); }
    void Unset() { unsetenv(m_name.c_str()); }

private:
    std::string m_name;
    std::string m_saved;
    bool m_bHad = false;
};

TEST(WinSettings, EmptyCountsAsNotSet) {
    CEnvVar var("WIREBAY_SCENE_EXPORT");
    var.Unset();
    EXPECT_FALSE(GetSetting("WIREBAY_SCENE_EXPORT").has_value());
    EXPECT_EQ(GetSettingOr("WIREBAY_SCENE_EXPORT", "fallback"), "fallback");
    var.Set("");
    EXPECT_FALSE(GetSetting("WIREBAY_SCENE_EXPORT").has_value());
    EXPECT_EQ(GetSettingOr("WIREBAY_SCENE_EXPORT", "fallback"), "fallback");
    var.Set("/tmp/scene.wrl");
    EXPECT_EQ(GetSetting("WIREBAY_SCENE_EXPORT"), "/tmp/scene.wrl");
    EXPECT_EQ(GetSettingOr("WIREBAY_SCENE_EXPORT", "fallback"), "/tmp/scene.wrl");
    EXPECT_FALSE(GetSetting(nullptr).has_value());
}

TEST(WinSettings, CodePageComesFromTheSettingWithDefault936) {
    CEnvVar var("WIREBAY_CODEPAGE");
    // The whole text must be a positive number: "12x" gives 936, not 12, and so do "0" and "-5".
    const struct {
        const char* szValue;  // null: not set
        UINT nExpected;
    } cases[] = {{nullptr, 936}, {"", 936},    {"1252", 1252}, {"65001", 65001},
                 {"junk", 936},  {"12x", 936}, {"0", 936},     {"-5", 936}};
    for (const auto& c : cases) {
        if (c.szValue)
            var.Set(c.szValue);
        else
            var.Unset();
        SetAnsiCodePage(0);
        EXPECT_EQ(GetACP(), c.nExpected) << (c.szValue ? c.szValue : "(not set)");
    }
    var.Set("1252");
    SetAnsiCodePage(0);
    EXPECT_EQ(GetACP(), 1252u);
    var.Set("936");
    EXPECT_EQ(GetACP(), 1252u);  // read once
    // Drops the 1252 kept until now, so that later tests in the same process do not inherit it.
    SetAnsiCodePage(0);
}

}  // namespace
